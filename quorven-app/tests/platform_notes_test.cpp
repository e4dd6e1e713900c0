/*
 * Checks two lists that are filled by note calls and live outside the tests: recent documents can
 * be read repeatedly until they are cleared, while dropped files are handed out once and then
 * forgotten.
 */
#include "platform/recent_documents.h"
#include "platform/window.h"

#include <gtest/gtest.h>

namespace quorven::app::platform {
namespace {

using Paths = std::vector<std::string>;

TEST(PlatformNotesTest, RecentDocumentsAreOnlyRecorded)
{
    clear_noted_recent_documents();
    note_recent_document("/a/one.pdf");
    note_recent_document("/b/two é.pdf");
    EXPECT_EQ(noted_recent_documents(), (Paths {"/a/one.pdf", "/b/two é.pdf"}));
    clear_noted_recent_documents();
    EXPECT_TRUE(noted_recent_documents().empty());
}

TEST(PlatformNotesTest, DroppedFilesAreTakenOnceInOrder)
{
    // Empties what an earlier test may have left.
    static_cast<void>(take_dropped_files());
    note_dropped_files({"/x/1.pdf", "/x/2 two.pdf"});
    note_dropped_files({"/x/3.pdf"});
    EXPECT_EQ(take_dropped_files(), (Paths {"/x/1.pdf", "/x/2 two.pdf", "/x/3.pdf"}));
    EXPECT_TRUE(take_dropped_files().empty());
}

} // namespace
} // namespace quorven::app::platform

/*
 * Checks that read_file_bytes yields the same bytes whether it maps a file or reads it, and that
 * its failures compare equal to std::errc values. The tests write their inputs into a scratch
 * directory; one case reads /proc and so needs Linux.
 */
#include <quorven/raw/file.h>
#include <quorven/testing/scratch_dir.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace quorven::raw {
namespace {

TEST(FileBytesTest, SmallFilesAreReadAndLargeOnesMapped)
{
    testkit::ScratchDir const dir("quorven-file");
    std::string text = "%PDF-1.7\n";
    text.append(5000, 'x');
    auto const path = dir.file("a.pdf");
    ASSERT_TRUE(testkit::write_file(path, std::string_view(text)));
    struct Case {
        std::size_t map_from;
        bool mapped;
    };
    // The threshold is inclusive: the text has 9 + 5000 = 5009 bytes, so map_from 5010 reads the
    // file, while 5009 and 1 map it.
    for (Case const c : {Case {text.size() + 1, false}, Case {text.size(), true}, Case {1, true}}) {
        SCOPED_TRACE(c.map_from);
        auto const bytes = read_file_bytes(path, FileReadOptions {.map_from = c.map_from});
        ASSERT_TRUE(bytes.has_value()) << bytes.error().message();
        EXPECT_EQ((*bytes)->mapped(), c.mapped);
        EXPECT_EQ(as_text((*bytes)->view()), text);
    }
    // What the status gives no size for is read to its end.
    auto const status = read_file_bytes("/proc/self/status", FileReadOptions {.map_from = 1});
    ASSERT_TRUE(status.has_value());
    EXPECT_FALSE((*status)->mapped());
    EXPECT_TRUE(as_text((*status)->view()).starts_with("Name:"));
    // A closing newline shows that the read did not stop in the middle of a line.
    EXPECT_EQ(as_text((*status)->view()).back(), '\n');
}

TEST(FileBytesTest, FailuresCarryTheSystemsError)
{
    testkit::ScratchDir const dir("quorven-file");
    EXPECT_EQ(read_file_bytes(dir.file("missing.pdf")).error(), std::errc::no_such_file_or_directory);
    EXPECT_EQ(read_file_bytes(dir.path()).error(), std::errc::is_a_directory);
    auto const path = dir.file("a.pdf");
    ASSERT_TRUE(testkit::write_file(path, std::string_view("%PDF-1.7\n")));
    // Set before the call, so a file that is otherwise readable must still end in
    // operation_canceled.
    std::atomic<bool> const stopped {true};
    EXPECT_EQ(read_file_bytes(path, FileReadOptions {.stopped = &stopped}).error(), std::errc::operation_canceled);
}

} // namespace
} // namespace quorven::raw

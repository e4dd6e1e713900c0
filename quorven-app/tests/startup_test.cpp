/*
 * Runs note_startup_path on a fresh state for no path, a file that exists and a file that does
 * not, and compares the status text and the open_error it leaves.
 */
#include "shell/startup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace quorven::app::shell {
namespace {

TEST(StartupTest, StartupPathThatIsNotThereGivesTheOpeningError)
{
    std::filesystem::path const folder = std::filesystem::temp_directory_path() / "quorven-startup-test";
    std::filesystem::create_directories(folder);
    std::filesystem::path const present = folder / "present.pdf";
    // The unnamed stream closes at the end of this statement, so the file is complete on disk
    // before the cases run.
    std::ofstream {present} << "%PDF-1.7\n";
    std::string const missing = (folder / "missing file.pdf").string();
    struct Case {
        std::optional<std::string> path;
        std::string status;
    } const cases[] = {
        {std::nullopt, "Ready"},
        {present.string(), "Ready"},
        {missing, "Cannot open missing file.pdf: cannot read " + missing + ": No such file or directory"},
    };
    for (Case const& row : cases) {
        SCOPED_TRACE(row.path.value_or("no path"));
        state::AppState state = state::AppState::defaults();
        note_startup_path(state, row.path);
        EXPECT_EQ(state.status, row.status);
        // An error is recorded exactly when the status is not Ready, and holds the same text.
        EXPECT_EQ(state.open_error.has_value(), row.status != "Ready");
        if (state.open_error) {
            EXPECT_EQ(*state.open_error, row.status);
        }
    }
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace quorven::app::shell

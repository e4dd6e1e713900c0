/*
 * Runs data_dir() under chosen values of QUORVEN_DATA_DIR, XDG_DATA_HOME and HOME, and pins down
 * which variable decides the folder and when there is none.
 */
#include "platform/data_dir.h"

#include <quorven/testing/environment.h>

#include <gtest/gtest.h>

namespace quorven::app::platform {
namespace {

TEST(DataDirTest, TheFolderBesideTheVerapdfInstalls)
{
    struct Case {
        char const* what;
        std::optional<std::string> quorven_data_dir;
        std::optional<std::string> xdg_data_home;
        std::optional<std::string> home;
        // Empty when no folder results. A relative QUORVEN_DATA_DIR gives that even with HOME set:
        // it does not fall through to the next variable.
        std::optional<std::filesystem::path> folder;
    } const cases[] = {
        {"QUORVEN_DATA_DIR first", "/data/q", "/xdg", "/home/u", "/data/q"},
        {"the XDG data home", std::nullopt, "/xdg", "/home/u", "/xdg/quorven"},
        {"below HOME", std::nullopt, std::nullopt, "/home/u", "/home/u/.local/share/quorven"},
        {"a relative QUORVEN_DATA_DIR", "data", std::nullopt, "/home/u", std::nullopt},
        {"nothing set", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    for (Case const& row : cases) {
        SCOPED_TRACE(row.what);
        // Each row names all three variables, so the machine's own values cannot decide a result.
        testkit::ScopedEnvironment const environment {
            {"QUORVEN_DATA_DIR", row.quorven_data_dir}, {"XDG_DATA_HOME", row.xdg_data_home}, {"HOME", row.home}};
        EXPECT_EQ(data_dir(), row.folder);
    }
}

} // namespace
} // namespace quorven::app::platform

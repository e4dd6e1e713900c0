#include "platform/launcher.h"

#include "stub_program.h"

#include <quorven/testing/scratch_dir.h>

#include <gtest/gtest.h>

#include <fstream>

namespace quorven::app::platform {
namespace {

using Arguments = std::vector<std::string>;

// Whether a thread of this process carries `name`.
bool has_thread_named(std::string const& name)
{
    for (auto const& task : std::filesystem::directory_iterator {"/proc/self/task"}) {
        std::ifstream comm {task.path() / "comm"};
        std::string line;
        if (std::getline(comm, line) && line == name) {
            return true;
        }
    }
    return false;
}

TEST(LauncherTest, ChildGetsThePathAsItsOneArgumentAndIsReaped)
{
    quorven::testkit::ScratchDir const dir {"quorven-launcher"};
    // The child records its arguments, then waits for the test to let it go
    // so that its waiter can be seen waiting.
    auto const program = quorven::testkit::write_script(
        dir.file("window"), testkit::record_arguments + "while [ ! -e \"$0.go\" ]; do sleep 0.01; done\n");
    ASSERT_FALSE(program.empty());
    struct Case {
        std::optional<std::string> path;
        Arguments arguments;
    } const cases[] = {
        {"a b é.pdf", {"a b é.pdf"}},
        {"/tmp/it's \"quoted\" $HOME;`x`", {"/tmp/it's \"quoted\" $HOME;`x`"}},
        {std::nullopt, {}},
    };
    for (Case const& row : cases) {
        SCOPED_TRACE(row.path.value_or("no path"));
        auto const pid = launch_program(program, row.path);
        ASSERT_TRUE(pid.has_value()) << pid.error().message();
        EXPECT_EQ(testkit::recorded_arguments(program), std::optional {row.arguments});
        // The waiter names itself once it runs.
        EXPECT_TRUE(testkit::wait_until([] { return has_thread_named(window_waiter_name); }));
        ASSERT_TRUE(quorven::testkit::write_file(dir.file("window.go"), ""));
        // A reaped child leaves nothing in /proc; a zombie would stay.
        std::filesystem::path const entry = "/proc/" + std::to_string(*pid);
        EXPECT_TRUE(testkit::wait_until([&] { return !std::filesystem::exists(entry); }));
        std::filesystem::remove(dir.file("window.go"));
    }
}

TEST(LauncherTest, MissingProgramIsTheSystemError)
{
    auto const pid = launch_program("/nonexistent/quorven-app", "a.pdf");
    ASSERT_FALSE(pid.has_value());
    EXPECT_EQ(pid.error(), std::errc::no_such_file_or_directory);
}

TEST(LauncherTest, ExecutablePathIsThisProgram)
{
    auto const path = executable_path();
    ASSERT_TRUE(path.has_value()) << path.error().message();
    EXPECT_TRUE(path->is_absolute());
    EXPECT_EQ(path->filename(), "quorven_app_tests");
    EXPECT_TRUE(std::filesystem::equivalent(*path, "/proc/self/exe"));
}

} // namespace
} // namespace quorven::app::platform

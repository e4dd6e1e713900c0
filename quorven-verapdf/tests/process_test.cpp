/*
 * Runs real programs, mostly small shell scripts, through run() and checks what comes back:
 * captured bytes, truncation flags and exit status, or the kind of error. shell() builds the
 * command and limits() its bounds, so a test states little more than its script and its time.
 * Tests assert that a result holds a value before they read the output, or that it holds none
 * before they read error(). Where a run fails or is stopped early, no_children() looks at the
 * whole test process, so a child left behind by another test would fail it too. The text helpers
 * are checked last, without a process.
 */
#include <quorven/verapdf/process.h>

#include <quorven/testing/scratch_dir.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fstream>

#include <sys/wait.h>

namespace quorven::verapdf::process {
namespace {

using namespace std::chrono_literals;

// The script travels as one argument of `sh -c`, so pipes, redirections and `$` are handled by
// that shell and not by the runner.
Command shell(std::string script)
{
    return Command {.program = "/bin/sh", .args = {"-c", std::move(script)}};
}

// One cap serves both streams; the default, 1 << 20, is 1 MiB for each.
Limits limits(std::chrono::nanoseconds time, std::uint64_t cap = 1 << 20)
{
    return Limits {.time = time, .stdout_cap = cap, .stderr_cap = cap};
}

// True when this process has no child left, reaped or not.
bool no_children()
{
    // With WNOHANG, waitpid returns 0 while a child still runs and a pid for one that ended
    // unreaped (which it then reaps). Only -1 with ECHILD means that neither kind is left.
    return ::waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD;
}

TEST(ProcessRun, OutputPastTheCapKeepsItsFirstBytesAndTheChildRunsToItsEnd)
{
    // The child writes 10 MiB against a cap of 1024 bytes. If the runner stopped reading at the
    // cap, the full pipe would block the script before it reached `echo done`. The five bytes on
    // standard error stay under their own cap of 4096.
    auto const output = run(shell("yes | head -c 10M; echo done >&2"), Limits {10s, 1024, 4096});
    ASSERT_TRUE(output);
    EXPECT_EQ(output->status.code, 0);
    ASSERT_EQ(output->stdout_bytes.size(), 1024U);
    EXPECT_EQ(output->stdout_bytes.substr(0, 4), "y\ny\n");
    EXPECT_TRUE(output->stdout_truncated);
    EXPECT_EQ(output->stderr_bytes, "done\n");
    EXPECT_FALSE(output->stderr_truncated);
}

TEST(ProcessRun, ZeroCapKeepsNothingButDrainsThePipe)
{
    // 1 MiB is more than a pipe normally holds, so head can end with code 0 only if the bytes are
    // read and dropped. Dropped bytes count as truncation even when none were to be kept.
    auto const output = run(shell("head -c 1M /dev/zero"), Limits {10s, 0, 0});
    ASSERT_TRUE(output);
    EXPECT_EQ(output->status.code, 0);
    EXPECT_TRUE(output->stdout_bytes.empty());
    EXPECT_TRUE(output->stdout_truncated);
}

TEST(ProcessRun, ExitCodesSignalsAndStreams)
{
    struct Case {
        char const* script;
        // Empty when a signal ended the child; `signal` is 0 when it exited by itself.
        std::optional<int> code;
        int signal;
        char const* out;
        char const* err;
    };
    Case const cases[] = {
        // Nothing written, code 0.
        {"exit 0", 0, 0, "", ""},
        {"printf out; printf err >&2; exit 3", 3, 0, "out", "err"},
        // Standard input is the null device: cat ends at once.
        {"cat; echo after", 0, 0, "after\n", ""},
        // Ended by a signal: no exit code.
        {"kill -TERM $$", std::nullopt, SIGTERM, "", ""},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.script);
        auto const output = run(shell(c.script), limits(10s));
        ASSERT_TRUE(output);
        EXPECT_EQ(output->status.code, c.code);
        EXPECT_EQ(output->status.signal, c.signal);
        EXPECT_EQ(output->stdout_bytes, c.out);
        EXPECT_EQ(output->stderr_bytes, c.err);
    }
}

TEST(ProcessRun, EnvironmentAndWorkingFolderOfTheCommand)
{
    testkit::ScratchDir const folder;
    // The script prints the value inside double quotes, so its `;` and `$(...)` come back
    // unchanged unless a shell interpreted them on the way. `pwd -P` resolves symbolic links,
    // hence the canonical path in the expected text.
    auto command = shell("printf '%s|%s' \"$QUORVEN_TEST_VALUE\" \"$(pwd -P)\"");
    command.env = {{"QUORVEN_TEST_VALUE", "a value with spaces; $(not run)"}};
    command.working_dir = folder.path();
    auto const output = run(command, limits(10s));
    ASSERT_TRUE(output);
    EXPECT_EQ(
        output->stdout_bytes, "a value with spaces; $(not run)|" + std::filesystem::canonical(folder.path()).native());
}

TEST(ProcessRun, ArgumentsReachTheProgramUnsplitAndUnexpanded)
{
    // A bare program name has to be found on the search path. printf repeats its format for each
    // further argument, so four arguments give four bracket pairs; a split at the space would show
    // as `[two][words]`.
    Command const command {.program = "printf", .args = {"[%s]", "two words", "$HOME", "*", "a;b|c"}};
    auto const output = run(command, limits(10s));
    ASSERT_TRUE(output);
    EXPECT_EQ(output->stdout_bytes, "[two words][$HOME][*][a;b|c]");
}

TEST(ProcessRun, ProgramThatDoesNotExistFailsToStart)
{
    // One absolute path and one name to search for: both must give a spawn error with ENOENT, not
    // an exit code such as a shell's 127.
    for (auto const* program : {"/nonexistent/quorven-no-such-program", "quorven-no-such-program-on-path"}) {
        SCOPED_TRACE(program);
        auto const output = run(Command {.program = program}, limits(10s));
        ASSERT_FALSE(output);
        EXPECT_EQ(output.error().kind, RunErrorKind::Spawn);
        EXPECT_EQ(output.error().error.value(), ENOENT);
    }
    EXPECT_TRUE(no_children());
}

// These runs end only because the runner stops them; a hang would show as a
// test far past the limit, so the bound below is generous on purpose (the
// delay itself is measured in bench/).
TEST(ProcessRun, TimeLimitKillsTheChildAndItsGroup)
{
    struct Case {
        char const* what;
        char const* script;
    };
    Case const cases[] = {
        {"a child that sleeps", "exec sleep 30"},
        // A grandchild inherits the pipes and outlives the shell.
        {"a grandchild that holds the pipes", "sleep 30 & sleep 30"},
        {"a grandchild that writes forever", "yes & wait"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        auto const start = std::chrono::steady_clock::now();
        auto const output = run(shell(c.script), limits(1s));
        auto const took = std::chrono::steady_clock::now() - start;
        ASSERT_FALSE(output);
        EXPECT_EQ(output.error().kind, RunErrorKind::TimedOut);
        // The scripts sleep for 30 s or write without end, so a run that waited for them instead
        // of killing the group would pass this bound.
        EXPECT_LT(took, 10s);
        EXPECT_TRUE(no_children());
    }
}

TEST(ProcessRun, PresetCancelFlagStopsTheChild)
{
    // The flag is set before the run starts, and the 60 s limit is longer than the sleep, so the
    // stop can come only from the flag.
    auto const cancel = std::make_shared<std::atomic<bool>>(true);
    auto const output = run(shell("exec sleep 30"), limits(60s), cancel);
    ASSERT_FALSE(output);
    EXPECT_EQ(output.error().kind, RunErrorKind::Cancelled);
    EXPECT_TRUE(no_children());
}

TEST(ProcessRun, ChildThatEndsFirstIsNotCancelledLater)
{
    auto const cancel = std::make_shared<std::atomic<bool>>(false);
    auto const output = run(shell("echo ok"), limits(60s), cancel);
    // The flag changes only after run() has returned; the output already obtained must stand.
    cancel->store(true);
    ASSERT_TRUE(output);
    EXPECT_EQ(output->stdout_bytes, "ok\n");
}

// A grandchild that leaves the group (a new session) and keeps the pipes
// open cannot be killed with the group; the run still returns once the
// child has ended, with what was written.
TEST(ProcessRun, GrandchildOutsideTheGroupDoesNotKeepTheRunAlive)
{
    testkit::ScratchDir const folder;
    auto const pid_file = folder.file("pid");
    // The path after the inner script becomes its `$0`, which avoids nested quoting. `exec` keeps
    // the process id, so the number written by `echo $$` is that of the sleep.
    auto const script = "setsid sh -c 'echo $$ > \"$0\"; exec sleep 30' '" + pid_file.native() + "' & echo started";
    auto const output = run(shell(script), limits(30s));
    ASSERT_TRUE(output);
    EXPECT_EQ(output->status.code, 0);
    EXPECT_EQ(output->stdout_bytes, "started\n");
    pid_t stray = 0;
    std::ifstream(pid_file) >> stray;
    // The value stays 0 when no id could be read, and kill(0, ...) would signal this test's own
    // process group.
    if (stray > 0) {
        ::kill(stray, SIGKILL);
    }
}

TEST(ProcessText, OutputTextAndFirstLine)
{
    // The stray byte 0xFF is not valid UTF-8 and becomes U+FFFD, the bytes EF BF BD. Trimming also
    // covers U+00A0 and U+3000, and first_line() passes over blank lines, including those that end
    // in a carriage return.
    EXPECT_EQ(output_text("  \n hello \xff world\t\n"), "hello \xEF\xBF\xBD world");
    EXPECT_EQ(output_text("\xC2\xA0 no-break spaces \xE3\x80\x80"), "no-break spaces");
    EXPECT_EQ(first_line("\n  \r\n  first line \r\nsecond"), "first line");
    EXPECT_EQ(first_line(" \n\t\n"), "");
    EXPECT_EQ(first_line(""), "");
}

} // namespace
} // namespace quorven::verapdf::process

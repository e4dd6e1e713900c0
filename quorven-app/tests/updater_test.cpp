/*
 * Checks that only one holder at a time runs the updater, and what happens when it cannot start.
 * updater_state builds an Updater from a data directory, a framework and a clock; start_updater
 * then makes one attempt, which takes an flock on updater.lock before it loads the framework and
 * creates its controller. A busy or unreachable lock is tried again after ten seconds, while a
 * framework that fails ends the attempts for good. The framework is a fake that counts its calls,
 * and the clock moves only when a test moves it.
 */
#include "platform/updater.h"

#include <quorven/testing/scratch_dir.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <thread>

namespace quorven::app::platform {
namespace {

using namespace std::chrono_literals;

// A framework that starts, or fails at the step the test picks.
class FakeFramework final : public UpdaterFramework {
public:
    // Resetting this makes find() report a bundle without the framework.
    std::optional<std::filesystem::path> place = "/bundle/Frameworks/Sparkle.framework";
    std::optional<std::string> load_error;
    bool controller_available = true;
    int loads = 0;
    int controllers = 0;

    std::optional<std::filesystem::path> find() const override { return place; }
    std::expected<void, std::string> load(std::filesystem::path const&) override
    {
        // Counted before the failure, so a test also sees attempts that did not succeed.
        ++loads;
        if (load_error) {
            return std::unexpected(*load_error);
        }
        return {};
    }
    // True once create_controller has succeeded, which is the only place that raises the count.
    bool has_controller() const override { return controllers > 0; }
    bool create_controller() override
    {
        if (!controller_available) {
            return false;
        }
        ++controllers;
        return true;
    }
    void check_for_updates() override { }
};

class UpdaterTest : public testing::Test {
protected:
    Updater make(std::shared_ptr<FakeFramework> framework = std::make_shared<FakeFramework>())
    {
        // The clock reads m_now through `this`, so moving the member moves time for updaters
        // already made; they must not outlive the fixture.
        return updater_state(m_dir.path(), std::move(framework), [this] { return m_now; });
    }

    std::string lock_contents() const
    {
        // flock is advisory, so the file can be read while an updater holds it.
        std::ifstream input {m_dir.file("updater.lock"), std::ios::binary};
        return {std::istreambuf_iterator<char> {input}, {}};
    }

    // Whether another open file could take the lock now.
    bool lock_is_free() const
    {
        // An flock belongs to the open file, not to the process, so opening the file again gives a
        // true answer even when the holder is in this process. Without O_CREAT, a missing file
        // counts as not free.
        int const fd = ::open(m_dir.file("updater.lock").c_str(), O_RDWR | O_CLOEXEC);
        bool const free = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0;
        if (fd >= 0) {
            // Closing also gives up the lock this check may just have taken.
            close(fd);
        }
        return free;
    }

    quorven::testkit::ScratchDir m_dir {"quorven-updater"};
    Clock::time_point m_now = Clock::time_point {} + 1000s;
    std::string const m_pid_line = std::to_string(getpid()) + "\n";
};

TEST_F(UpdaterTest, OneHolderAtATimeAndTheOtherTakesOverAfterTenSeconds)
{
    auto second_framework = std::make_shared<FakeFramework>();
    // Optional, so that the test can destroy the first holder while the second lives on.
    std::optional<Updater> first = make();
    Updater second = make(second_framework);
    start_updater(*first);
    EXPECT_NE(first->lock_fd, -1);
    EXPECT_TRUE(first->item_enabled);
    EXPECT_EQ(lock_contents(), m_pid_line);

    // Two open files conflict as two processes would.
    start_updater(second);
    EXPECT_EQ(second.lock_fd, -1);
    EXPECT_FALSE(second.item_enabled);
    EXPECT_FALSE(second.gave_up);
    EXPECT_EQ(second.next_try, m_now + 10s);
    EXPECT_EQ(lock_contents(), m_pid_line);

    // The holder goes away; the other tries again only 10 seconds after its
    // last attempt.
    first.reset();
    m_now += 9999ms;
    start_updater(second);
    // 9.999 s after the failed attempt the lock is already free, but the attempt is still held
    // back; one millisecond later, at exactly 10 s, it goes through.
    EXPECT_EQ(second.lock_fd, -1);
    m_now += 1ms;
    start_updater(second);
    EXPECT_NE(second.lock_fd, -1);
    EXPECT_TRUE(second.item_enabled);
    EXPECT_EQ(second_framework->controllers, 1);
    EXPECT_EQ(lock_contents(), m_pid_line);
    EXPECT_FALSE(lock_is_free());

    // A running updater is terminal: later attempts do nothing.
    m_now += 1h;
    start_updater(second);
    // One load in all: neither the attempts without the lock nor the one after the start reached
    // the framework.
    EXPECT_EQ(second_framework->loads, 1);
}

TEST_F(UpdaterTest, LockLeftByADeadProcessDoesNotBlock)
{
    // A child takes the lock, writes its id and dies without unlocking.
    pid_t const child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int const fd = ::open(m_dir.file("updater.lock").c_str(), O_RDWR | O_CREAT, 0666);
        // The text is ten digits and a newline, 11 bytes; a shorter write counts as a failure of
        // the child.
        bool const held = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0 && write(fd, "2147483646\n", 11) == 11;
        // _exit skips the destructors and exit handlers copied from the test, which would
        // otherwise run a second time in the child. The kernel closes the file and so releases the
        // lock.
        _exit(held ? 0 : 1);
    }
    int status = 0;
    // The child must be gone before the updater tries, or the lock could still be held.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    Updater updater = make();
    start_updater(updater);
    EXPECT_NE(updater.lock_fd, -1);
    // The longer id of the dead holder is gone without a trace.
    EXPECT_EQ(lock_contents(), m_pid_line);
}

TEST_F(UpdaterTest, FrameworkThatCannotStartIsReportedOnceAndFreesTheLock)
{
    // `break_it` changes the fake before the updater is made; the last row leaves it whole and
    // changes only the thread that calls.
    struct Case {
        char const* name;
        std::function<void(FakeFramework&)> break_it;
        bool off_main_thread = false;
        std::string line;
    } const cases[] = {
        {"not in bundle", [](FakeFramework& f) { f.place.reset(); }, false,
            "the app does not include Sparkle.framework"},
        {"load", [](FakeFramework& f) { f.load_error = "code signature invalid"; }, false,
            "cannot load Sparkle.framework: code signature invalid"},
        {"no controller", [](FakeFramework& f) { f.controller_available = false; }, false,
            "Sparkle.framework has no usable SPUStandardUpdaterController"},
        {"off the main thread", [](FakeFramework&) {}, true, "the updater can only start on the main thread"},
    };
    for (Case const& row : cases) {
        SCOPED_TRACE(row.name);
        auto framework = std::make_shared<FakeFramework>();
        row.break_it(*framework);
        Updater updater = make(framework);
        testing::internal::CaptureStderr();
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (row.off_main_thread) {
                // Joined at once, so the updater is never used by two threads together.
                std::thread {[&] { start_updater(updater); }}.join();
            } else {
                start_updater(updater);
            }
            // Longer than the ten-second wait, so the silence of the second and third attempts
            // comes from having given up and not from the clock.
            m_now += 11s;
        }
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "quorven: the updater did not start: " + row.line + "\n");
        EXPECT_TRUE(updater.gave_up);
        EXPECT_FALSE(updater.item_enabled);
        EXPECT_EQ(updater.lock_fd, -1);
        EXPECT_EQ(framework->controllers, 0);
        // Rows that fail before loading give 0; a failed load is not repeated.
        EXPECT_LE(framework->loads, 1);
        // Asked while the updater still exists: giving up must release the lock without waiting
        // for the destructor.
        EXPECT_TRUE(lock_is_free());
    }
}

TEST_F(UpdaterTest, WithoutDataDirectoryOrFrameworkNothingHappens)
{
    auto framework = std::make_shared<FakeFramework>();
    // The framework is whole here, so the zero loads below are due to the missing directory alone.
    Updater updater = updater_state(std::nullopt, framework, [this] { return m_now; });
    EXPECT_FALSE(updater.lock_path.has_value());
    start_updater(updater);
    EXPECT_EQ(updater.lock_fd, -1);
    EXPECT_FALSE(updater.gave_up);
    EXPECT_EQ(framework->loads, 0);

    // Linux carries no updater framework, so the program makes no updater
    // and offers no "Check for Updates…".
    EXPECT_FALSE(sparkle::framework_path().has_value());
}

TEST_F(UpdaterTest, LockFolderIsCreatedAndUnwritableFolderIsSilent)
{
    // Neither folder exists yet, so both have to be created before the lock file can be.
    std::filesystem::path const nested = m_dir.file("a") / "b";
    Updater updater = updater_state(nested, std::make_shared<FakeFramework>(), [this] { return m_now; });
    start_updater(updater);
    EXPECT_NE(updater.lock_fd, -1);
    EXPECT_TRUE(std::filesystem::is_regular_file(nested / "updater.lock"));

    // A data directory that is a file: the attempt fails without a word and
    // is repeated later.
    ASSERT_TRUE(quorven::testkit::write_file(m_dir.file("plain"), "x"));
    Updater blocked
        = updater_state(m_dir.file("plain") / "sub", std::make_shared<FakeFramework>(), [this] { return m_now; });
    testing::internal::CaptureStderr();
    start_updater(blocked);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(blocked.lock_fd, -1);
    // Unlike a broken framework, an unusable folder may recover, so a next attempt is planned.
    EXPECT_FALSE(blocked.gave_up);
    EXPECT_EQ(blocked.next_try, m_now + 10s);
}

} // namespace
} // namespace quorven::app::platform

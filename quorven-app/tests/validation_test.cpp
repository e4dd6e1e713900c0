/*
 * Tests the jobs that look for veraPDF, install it and validate the open document, and what their
 * answers do to the application state. Starting a job hands the backend to a thread;
 * poll_validation, called once per frame, later takes the answer and updates the state on the
 * calling thread. A fake backend gives the answers, and gates hold a call open so that a test can
 * look at the state in between. The fixture counts references to that backend to know how many job
 * threads are alive, and waits for them all before the next test.
 */
#include "validation.h"

#include "gui_fixture.h"
#include "open.h"
#include "platform/menu.h"
#include "platform/repaint.h"
#include "shell/app.h"
#include "shell/commands.h"
#include "state/app_state.h"

#include <quorven/core/findings.h>
#include <quorven/testing/environment.h>
#include <quorven/testing/scratch_dir.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <stdexcept>
#include <thread>
#include <utility>

namespace quorven::app::validation {

// Found by the failure messages through argument-dependent lookup.
void PrintTo(VerapdfStatus const& status, std::ostream* out);
// The number is printed too because JavaMissing and NotFound have the same text, and a failure
// between those two would otherwise read as equal.
void PrintTo(VerapdfStatus const& status, std::ostream* out)
{
    *out << status_text(status) << " (kind " << static_cast<int>(status.kind) << ")";
}

namespace {

namespace fs = std::filesystem;
using Kind = VerapdfStatus::Kind;
using verapdf::ValidationReport;
using verapdf::backend::ValidateFailure;

// A door the test opens to let a job's backend call go on.
class Gate {
public:
    void open()
    {
        {
            // The flag changes under the mutex, so a waiter cannot test it, miss the change and
            // then sleep through the notification.
            std::lock_guard const lock(m_mutex);
            m_open = true;
        }
        // Wakes all waiters. The gate stays open afterwards, so opening it again, as TearDown
        // does, changes nothing.
        m_opened.notify_all();
    }
    void wait()
    {
        std::unique_lock lock(m_mutex);
        // The condition lets a thread that arrives after open() pass at once and sends one that
        // woke without cause back to sleep.
        m_opened.wait(lock, [this] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_opened;
    bool m_open = false;
};

// The backend with answers the test chooses. Each call runs on a job
// thread; what it records is read back once the job's answer has arrived.
class FakeBackend final : public verapdf::VerapdfBackend {
public:
    // The handlers have defaults, so a test sets only those it cares about. Nothing guards them
    // against a running call, so a test assigns a handler before it starts the job that will use
    // it.
    std::function<verapdf::backend::LocateOutcome(std::optional<fs::path> const&)> on_locate
        = [](auto const&) { return verapdf::locate::NotFound {}; };
    std::function<std::expected<std::string, std::string>(verapdf::install::Progress const&)> on_install
        = [](auto const&) { return std::string("1.30.3"); };
    std::function<std::expected<ValidationReport, ValidateFailure>(
        fs::path const&, verapdf::ValidationProfile const&, verapdf::process::CancelFlag const&)>
        on_validate = [](auto const&, auto const&, auto const&) { return ValidationReport {}; };

    verapdf::backend::LocateOutcome locate(std::optional<fs::path> const& configured) override
    {
        // Runs on the job thread; an exception from the handler passes through and ends the job
        // without an answer.
        return on_locate(configured);
    }
    std::expected<std::string, std::string> install(verapdf::install::Progress const& progress) override
    {
        return on_install(progress);
    }
    std::expected<ValidationReport, ValidateFailure> validate(fs::path const& pdf,
        verapdf::ValidationProfile const& profile, verapdf::process::CancelFlag const& cancel) override
    {
        return on_validate(pdf, profile, cancel);
    }
};

// Gives one failed and one passed finding whatever `compliant` says, so a test can see both the
// verdict and the filtering of findings. The fields of the failed one combine into the rule "ISO
// 14289-1:2014 7.1-3": specification, clause, test number.
ValidationReport report_of(bool compliant)
{
    ValidationReport report;
    report.profile_name = "PDF/UA-1 validation profile";
    report.compliant = compliant;
    report.passed_checks = 7;
    report.failed_checks = 1;
    report.verapdf_version = "1.30.3";
    verapdf::ValidationFinding failed;
    failed.specification = "ISO 14289-1:2014";
    failed.clause = "7.1";
    failed.test_number = 3;
    failed.description = "Content shall be tagged";
    // Pages are counted from 0, so this is the first page.
    failed.location = verapdf::location::Page {0};
    // A copy, so the two findings differ only in the clause and the outcome.
    verapdf::ValidationFinding passed = failed;
    passed.clause = "7.2";
    passed.passed = true;
    report.findings = {failed, passed};
    return report;
}

class ValidationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The second of the two references to the backend that job_threads() subtracts.
        state.verapdf = fake;
        open_sample();
        // A fatal failure here keeps the test body from running, so the tests may use the document
        // without checking it.
        ASSERT_TRUE(state.document);
    }

    void TearDown() override
    {
        // Every job thread ends before the next test: each holds the backend
        // until it has sent its answer.
        for (auto const& gate : gates) {
            // Opened first, because a thread still waiting at a gate would hold its reference to
            // the backend and never end.
            gate->open();
        }
        // After the fixture and the state let go, only job threads can keep the backend alive; the
        // weak pointer expires when the last one has ended.
        std::weak_ptr<FakeBackend> const watch = fake;
        fake.reset();
        state.verapdf.reset();
        // At most 20,000 waits of a millisecond, so a stuck thread fails the test instead of
        // hanging the run.
        for (int i = 0; i < 20000 && !watch.expired(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds {1});
        }
        EXPECT_TRUE(watch.expired());
    }

    void open_sample()
    {
        // With no path given, the sample document is opened. Opening runs in the background as
        // well and finishes only through the polls below; callers check the document afterwards,
        // since the loop can also run out.
        open::start_opening(state, std::nullopt);
        for (int i = 0; i < 60000 && state.opening; ++i) {
            open::poll_opening(state);
            std::this_thread::sleep_for(std::chrono::milliseconds {1});
        }
    }

    // The fixture keeps a reference of its own, so TearDown can open a gate that a test left shut.
    std::shared_ptr<Gate> gate() { return gates.emplace_back(std::make_shared<Gate>()); }

    // Polls as the frame does until `done` holds.
    template<typename Done>
    void poll_until(Done done)
    {
        // The condition is tested before the first poll, so one that already holds leaves the
        // state untouched.
        for (int i = 0; i < 20000 && !done(); ++i) {
            poll_validation(state);
            if (!done()) {
                std::this_thread::sleep_for(std::chrono::milliseconds {1});
            }
        }
        // A fatal assertion leaves only this helper; the calling test goes on, so later lines can
        // still run after a timeout.
        ASSERT_TRUE(done());
    }

    // The references to the backend besides the test's and the state's: one
    // per job thread that has been started and has not ended.
    [[nodiscard]] long job_threads() const { return fake.use_count() - 2; }

    // Declared before `environment`, which uses its path, and therefore destroyed after it.
    quorven::testkit::ScratchDir const scratch {"quorven-validation"};
    // Points the runtime directory at the scratch folder, so the tests do not touch the user's
    // own.
    quorven::testkit::ScopedEnvironment const environment {{"XDG_RUNTIME_DIR", scratch.path().string()}};
    std::shared_ptr<FakeBackend> fake = std::make_shared<FakeBackend>();
    std::vector<std::shared_ptr<Gate>> gates;
    state::AppState state = state::AppState::defaults();
};

TEST(ValidationStatusTest, TextsOfTheFileInfoTooltip)
{
    struct Row {
        VerapdfStatus status;
        char const* text;
    };
    Row const rows[] = {
        {{Kind::JavaMissing}, "veraPDF missing"},
        {{Kind::NotFound}, "veraPDF missing"},
        {{Kind::NotChecked}, "veraPDF · not checked yet"},
        {{Kind::Looking}, "veraPDF · looking for it"},
        {VerapdfStatus::found("1.30.3"), "veraPDF 1.30.3"},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(status_text(row.status), row.text);
    }
    // A fresh state has not looked for veraPDF yet, which is different from having looked in vain.
    EXPECT_EQ(state::AppState::defaults().validation.status, VerapdfStatus {Kind::NotChecked});
}

TEST_F(ValidationTest, LocateAnswersBecomeTheStatus)
{
    struct Row {
        char const* label;
        verapdf::backend::LocateOutcome answer;
        // What the user typed into the path field, and the path the search
        // is given: trimmed of Unicode white space, none when empty.
        std::string typed;
        std::optional<fs::path> configured;
        VerapdfStatus status;
    };
    Row const rows[] = {
        {"found", verapdf::backend::Found {"1.30.3"}, "", std::nullopt, VerapdfStatus::found("1.30.3")},
        {"missing", verapdf::locate::NotFound {}, " /opt/verapdf\u00A0\t", fs::path {"/opt/verapdf"}, {Kind::NotFound}},
        {"no java", verapdf::locate::JavaMissing {}, "\u3000 \u2003", std::nullopt, {Kind::JavaMissing}},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.label);
        // Starts with a path no row expects, so a row that expects none passes only if the backend
        // was really asked.
        std::optional<fs::path> asked {"unset"};
        fake->on_locate = [&](std::optional<fs::path> const& configured) {
            asked = configured;
            return row.answer;
        };
        state.validation.verapdf_path = row.typed;
        state.validation.message = "an earlier problem";
        start_locate(state);
        // Checked before the first poll: starting the search changes the status and clears the old
        // message at once.
        EXPECT_EQ(state.validation.status, VerapdfStatus {Kind::Looking});
        EXPECT_FALSE(state.validation.message);
        // The job is removed by the poll that takes its answer, so from here the status is final
        // and the thread no longer writes `asked`.
        poll_until([&] { return !state.validation.locate_job; });
        EXPECT_EQ(state.validation.status, row.status);
        EXPECT_EQ(asked, row.configured);
        EXPECT_FALSE(state.validation.message);
    }
}

TEST_F(ValidationTest, ASearchThatDiesOrIsReplaced)
{
    // A search thread that ends without an answer leaves veraPDF not found.
    fake->on_locate = [](auto const&) -> verapdf::backend::LocateOutcome { throw std::runtime_error("lost"); };
    // The exception ends the thread before it sends anything; the poll has to notice that no
    // answer can come any more.
    start_locate(state);
    poll_until([&] { return !state.validation.locate_job; });
    EXPECT_EQ(state.validation.status, VerapdfStatus {Kind::NotFound});
    EXPECT_EQ(state.validation.message, "The search for veraPDF stopped unexpectedly.");

    // Of two searches only the newer one's answer counts, and the newer
    // one waits for the older: one Java probe at a time, however often
    // Re-check is pressed.
    auto const first = gate();
    // Shared and captured by value, so the counter and the list outlive the test body if an early
    // failure leaves a job running.
    auto const calls = std::make_shared<std::atomic<int>>(0);
    auto const paths = std::make_shared<std::vector<std::optional<fs::path>>>();
    fake->on_locate = [first, calls, paths](auto const& configured) -> verapdf::backend::LocateOutcome {
        // The list has no lock. That works because the searches run one after the other and the
        // test reads it only when no job thread is left.
        paths->push_back(configured);
        if (calls->fetch_add(1) == 0) {
            first->wait();
            return verapdf::backend::Found {"old"};
        }
        return verapdf::locate::JavaMissing {};
    };
    start_locate(state);
    // Waits until the first search is inside the backend, so the next ones really meet a running
    // search.
    poll_until([&] { return calls->load() == 1; });
    state.validation.verapdf_path = "/opt/verapdf";
    // Two more requests, both with the new path. The first of them is replaced while it waits and
    // never reaches the backend.
    start_locate(state);
    start_locate(state);
    // Gives a wrongly started second search about 50 ms to show itself.
    for (int i = 0; i < 50; ++i) {
        poll_validation(state);
        std::this_thread::sleep_for(std::chrono::milliseconds {1});
    }
    EXPECT_EQ(calls->load(), 1);
    EXPECT_EQ(job_threads(), 1);
    EXPECT_EQ(state.validation.status, VerapdfStatus {Kind::Looking});
    first->open();
    poll_until([&] { return !state.validation.locate_job; });
    // The older search found "old", yet its answer leaves no trace.
    EXPECT_EQ(state.validation.status, VerapdfStatus {Kind::JavaMissing});
    // Three searches were started and two ran: the first and the newest.
    EXPECT_EQ(calls->load(), 2);
    // The job leaves the state when its answer is taken, which can be slightly before its thread
    // ends; `paths` is read only after that.
    poll_until([&] { return job_threads() == 0; });
    ASSERT_EQ(paths->size(), 2U);
    EXPECT_EQ(paths->back(), fs::path("/opt/verapdf"));
}

TEST_F(ValidationTest, AValidationAskedForDuringTheSearchStartsWhenVeraPdfIsFound)
{
    // One gate holds the search and the other the validation, so each stage can be examined while
    // it lasts.
    auto const search = gate();
    auto const run = gate();
    fake->on_locate = [search](auto const&) {
        search->wait();
        return verapdf::backend::Found {"1.30.3"};
    };
    fs::path validated;
    fake->on_validate = [&, run](fs::path const& pdf, auto const&, auto const&) {
        // Written by the job thread through a reference; the test reads it only after the job has
        // ended.
        validated = pdf;
        run->wait();
        return report_of(false);
    };
    // A leftover selection that the new report has to clear.
    state.validation.current_finding = 4;

    // No job, no repaint.
    static_cast<void>(platform::take_repaint_deadline());
    poll_validation(state);
    EXPECT_FALSE(platform::peek_repaint_deadline());

    request_validation(state);
    EXPECT_EQ(state.navigator.tab, state::NavigatorTab::Validation);
    EXPECT_EQ(state.drawer.tab, state::DrawerTab::Validation);
    EXPECT_TRUE(state.drawer.open);
    EXPECT_EQ(state.validation.status, VerapdfStatus {Kind::Looking});
    // The request is remembered as a flag, which the poll acts on when the search succeeds.
    EXPECT_TRUE(state.validation.validate_when_found);
    EXPECT_EQ(job_threads(), 1);

    // Asking again while the search runs starts nothing more.
    request_validation(state);
    EXPECT_EQ(job_threads(), 1);
    EXPECT_TRUE(state.validation.validate_when_found);
    EXPECT_FALSE(state.validation.validation_job);

    // While a job runs the poll keeps the frames coming.
    poll_validation(state);
    EXPECT_TRUE(platform::peek_repaint_deadline());

    search->open();
    // The poll that takes the search's answer also starts the waiting validation, with no second
    // request.
    poll_until([&] { return state.validation.validation_job.has_value(); });
    EXPECT_EQ(state.validation.status, VerapdfStatus::found("1.30.3"));
    // Used up, so a later search does not start a validation nobody asked for.
    EXPECT_FALSE(state.validation.validate_when_found);
    EXPECT_EQ(state.status, "Validating against PDF/UA-1…");
    // The job remembers which file it was started for, so its report can be matched with the open
    // document later.
    EXPECT_EQ(state.validation.validation_job->path, state.document->path);

    run->open();
    poll_until([&] { return !state.validation.validation_job; });
    EXPECT_EQ(validated, state.document->path);
    ASSERT_TRUE(state.document->document.validation);
    core::StoredValidation const& stored = *state.document->document.validation;
    EXPECT_EQ(stored.profile_name, "PDF/UA-1 validation profile");
    EXPECT_FALSE(stored.compliant);
    EXPECT_EQ(stored.verapdf_version, "1.30.3");
    // The passed check is left out; the failed one points at page 1.
    ASSERT_EQ(stored.findings.size(), 1U);
    EXPECT_EQ(stored.findings[0].rule, "ISO 14289-1:2014 7.1-3");
    EXPECT_EQ(stored.findings[0].target, core::SelectionTarget {core::SelectionTarget::Page {0}});
    EXPECT_EQ(state.status, "Validated against PDF/UA-1: not compliant");
    // No profile was chosen, so the default one was used and is remembered.
    EXPECT_EQ(state.validation.last_profile, verapdf::ValidationProfile {});
    EXPECT_TRUE(state.validation.last_run);
    EXPECT_FALSE(state.validation.current_finding);
    EXPECT_FALSE(state.validation.message);
}

TEST_F(ValidationTest, ARequestWhileVeraPdfIsMissingIsDropped)
{
    for (auto const& answer : {verapdf::backend::LocateOutcome {verapdf::locate::JavaMissing {}},
             verapdf::backend::LocateOutcome {verapdf::locate::NotFound {}}}) {
        SCOPED_TRACE(answer.index());
        // Back to not having searched. Otherwise the second round would start with the first
        // round's "missing" status, and the request would be dropped without a search.
        state.validation.status = {};
        fake->on_locate = [answer](auto const&) { return answer; };
        // Atomic because a validation, if one were wrongly started, would count on another thread.
        std::atomic<int> validations {0};
        fake->on_validate = [&](auto const&, auto const&, auto const&) {
            ++validations;
            return report_of(true);
        };
        request_validation(state);
        poll_until([&] { return !state.validation.locate_job; });
        EXPECT_FALSE(state.validation.validate_when_found);
        EXPECT_FALSE(state.validation.validation_job);
        // The status line still has its first text: a dropped request announces nothing there.
        EXPECT_EQ(state.status, "Ready");

        // Once the search has ended, asking again drops the request at once.
        request_validation(state);
        EXPECT_FALSE(state.validation.validate_when_found);
        // The known answer stands, so asking to validate does not start a new search.
        EXPECT_FALSE(state.validation.locate_job);
        EXPECT_FALSE(state.validation.validation_job);
        EXPECT_EQ(validations, 0);
        EXPECT_FALSE(state.document->document.validation);
    }
}

TEST_F(ValidationTest, AValidationStartsOnlyWhenItMay)
{
    auto const run = gate();
    // The gate is captured by value because this test ends with its validation still waiting; the
    // locals are gone by the time TearDown lets the thread go on.
    fake->on_validate = [run](auto const&, auto const&, auto const&) {
        run->wait();
        return report_of(true);
    };
    // Each row takes one condition away and puts it back afterwards.
    struct Row {
        char const* label;
        std::function<void(state::AppState&)> take;
        std::function<void(state::AppState&)> restore;
    };
    // Holds the document while its row runs without one.
    std::optional<state::OpenDocument> kept;
    // Copied beforehand, as one row clears the path in the document itself.
    fs::path const path = state.document->path;
    Row const rows[] = {
        {"veraPDF missing", [](state::AppState& s) { s.validation.status = {Kind::NotFound}; },
            [](state::AppState&) {}},
        {"search under way", [](state::AppState& s) { s.validation.status = {Kind::Looking}; },
            [](state::AppState&) {}},
        {"no document", [&](state::AppState& s) { kept = std::exchange(s.document, std::nullopt); },
            [&](state::AppState& s) { s.document = std::move(kept); }},
        {"no file for the document", [](state::AppState& s) { s.document->path.clear(); },
            [&](state::AppState& s) { s.document->path = path; }},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.label);
        state.status = "unchanged";
        // Set anew for each row, so exactly one condition is missing at a time; that is also why
        // the first two rows have nothing to restore.
        state.validation.status = VerapdfStatus::found("1.30.3");
        row.take(state);
        start_validation(state);
        EXPECT_FALSE(state.validation.validation_job);
        // A refused start must not announce a validation in the status line.
        EXPECT_EQ(state.status, "unchanged");
        EXPECT_EQ(job_threads(), 0);
        row.restore(state);
    }
    ASSERT_TRUE(state.document);

    // A validation under way refuses a second one.
    state.validation.status = VerapdfStatus::found("1.30.3");
    start_validation(state);
    ASSERT_TRUE(state.validation.validation_job);
    // The start time identifies the job: a second start that replaced it would bring a new one.
    auto const started = state.validation.validation_job->started;
    state.status = "unchanged";
    start_validation(state);
    EXPECT_EQ(state.validation.validation_job->started, started);
    EXPECT_EQ(state.status, "unchanged");
    EXPECT_EQ(job_threads(), 1);
}

TEST_F(ValidationTest, FailuresLeaveThePreviousReport)
{
    struct Row {
        char const* label;
        std::function<std::expected<ValidationReport, ValidateFailure>()> answer;
        char const* status;
        std::optional<std::string> message;
    };
    // A failure appears in the status line and as a message, a cancellation only in the status
    // line.
    Row const rows[] = {
        {"failure", [] { return std::unexpected(ValidateFailure {std::string("veraPDF ran out of time")}); },
            "Validation failed: veraPDF ran out of time", "veraPDF ran out of time"},
        {"cancelled", [] { return std::unexpected(ValidateFailure {verapdf::backend::Cancelled {}}); },
            "Validation cancelled", std::nullopt},
        {"thread died", []() -> std::expected<ValidationReport, ValidateFailure> { throw std::runtime_error("lost"); },
            "Validation failed: the validation thread stopped unexpectedly",
            "the validation thread stopped unexpectedly"},
    };
    // The earlier report is compliant, so finding it still compliant afterwards shows that no
    // failure replaced or removed it.
    core::attach_validation(state.document->document, report_of(true));
    state.validation.status = VerapdfStatus::found("1.30.3");
    for (Row const& row : rows) {
        SCOPED_TRACE(row.label);
        // The row is captured by reference, which holds only because each round waits for its job
        // to end.
        fake->on_validate = [&row](auto const&, auto const&, auto const&) { return row.answer(); };
        // Cleared so that the cancelled row cannot show the message of the failure before it.
        state.validation.message.reset();
        start_validation(state);
        poll_until([&] { return !state.validation.validation_job; });
        EXPECT_EQ(state.status, row.status);
        EXPECT_EQ(state.validation.message, row.message);
        ASSERT_TRUE(state.document->document.validation);
        EXPECT_TRUE(state.document->document.validation->compliant);
        // A failed run says nothing about whether veraPDF is installed, so the status stays.
        EXPECT_EQ(state.validation.status, VerapdfStatus::found("1.30.3"));
    }
}

TEST_F(ValidationTest, ACancelledValidationDropsItsReport)
{
    // The backend finishes its report although the flag was set meanwhile.
    fake->on_validate = [](auto const&, auto const&, verapdf::process::CancelFlag const& cancel) {
        // Waits for the flag, with a limit of 20,000 rounds so that a cancel that never arrives
        // cannot hang the thread.
        for (int i = 0; i < 20000 && !cancel->load(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds {1});
        }
        return report_of(true);
    };
    state.validation.status = VerapdfStatus::found("1.30.3");
    start_validation(state);
    ASSERT_TRUE(state.validation.validation_job);
    state.validation.validation_job->cancel->store(true);
    poll_until([&] { return !state.validation.validation_job; });
    // The flag counts for more than the answer: a complete and compliant report arrives and is
    // still dropped.
    EXPECT_EQ(state.status, "Validation cancelled");
    EXPECT_FALSE(state.document->document.validation);
}

TEST_F(ValidationTest, InstallingAnotherDocumentCancelsTheValidation)
{
    auto const run = gate();
    // Watches the cancel flag without keeping it alive, so its end shows that the job thread has
    // let go of it.
    std::weak_ptr<std::atomic<bool>> flag;
    fake->on_validate = [run](auto const&, auto const&, auto const&) {
        run->wait();
        return report_of(true);
    };
    state.validation.status = VerapdfStatus::found("1.30.3");
    start_validation(state);
    ASSERT_TRUE(state.validation.validation_job);
    flag = state.validation.validation_job->cancel;
    // From here the state is filled with values that belong to the old document, each of which has
    // to be gone after the new one is opened.
    state.validation.last_profile = verapdf::ValidationProfile {};
    state.validation.last_run = state::RunInstant {5, 0};
    state.validation.current_finding = 0;
    state.validation.validate_when_found = true;
    state.validation.collapsed_groups = {"ISO 14289-1:2014 7.1-3"};
    state.validation.expanded_groups = {"ISO 14289-1:2014 7.2-1"};

    open_sample();
    ASSERT_TRUE(state.document);
    EXPECT_FALSE(state.validation.validation_job);
    // The state has dropped the job, but its thread still waits at the gate and holds the flag;
    // otherwise the next line would read through a null pointer.
    ASSERT_FALSE(flag.expired());
    EXPECT_TRUE(flag.lock()->load());
    EXPECT_FALSE(state.validation.last_profile);
    EXPECT_FALSE(state.validation.last_run);
    EXPECT_FALSE(state.validation.current_finding);
    EXPECT_FALSE(state.validation.validate_when_found);
    EXPECT_TRUE(state.validation.collapsed_groups.empty());
    EXPECT_TRUE(state.validation.expanded_groups.empty());
    // Knowledge about veraPDF does not depend on the document and survives the change.
    EXPECT_EQ(state.validation.status, VerapdfStatus::found("1.30.3"));

    // The old job's report goes nowhere.
    run->open();
    // The thread has finished with the job by now, so a stray report would have had its chance to
    // reach the new document in the poll that follows.
    poll_until([&] { return flag.expired(); });
    poll_validation(state);
    EXPECT_FALSE(state.document->document.validation);
    EXPECT_EQ(state.status, "Ready");
}

TEST_F(ValidationTest, AReportForAnotherFileIsDropped)
{
    auto const run = gate();
    fake->on_validate = [run](auto const&, auto const&, auto const&) {
        run->wait();
        return report_of(true);
    };
    state.validation.status = VerapdfStatus::found("1.30.3");
    start_validation(state);
    // The path changes while the job runs; the job still carries the one it was started with, and
    // the two no longer match.
    state.document->path = scratch.path() / "elsewhere.pdf";
    run->open();
    poll_until([&] { return !state.validation.validation_job; });
    EXPECT_FALSE(state.document->document.validation);
    // The run is not recorded either, so nothing suggests that this document was validated.
    EXPECT_FALSE(state.validation.last_run);
    EXPECT_EQ(state.status, "Validating against PDF/UA-1…");
}

TEST_F(ValidationTest, AReportOfAFileThatChangedIsDropped)
{
    auto const run = gate();
    fake->on_validate = [run](auto const&, auto const&, auto const&) {
        run->wait();
        return report_of(true);
    };
    state.validation.status = VerapdfStatus::found("1.30.3");
    fs::path const copy = scratch.path() / "changing.pdf";
    // The test works on a copy because it is going to append to the file, and the sample must stay
    // as it is.
    fs::copy_file(state.document->path, copy);
    state.document->path = copy;
    start_validation(state);
    ASSERT_TRUE(state.validation.validation_job);
    // The file grows while veraPDF reads it.
    {
        // The inner block closes the stream, so the added bytes are in the file before the backend
        // is allowed to answer.
        std::ofstream append(copy, std::ios::app | std::ios::binary);
        append << "% appended\n";
    }
    run->open();
    poll_until([&] { return !state.validation.validation_job; });
    EXPECT_FALSE(state.document->document.validation);
    EXPECT_EQ(state.status, file_changed_text);

    // The same when the file had already changed since it was opened.
    fake->on_validate = [](auto const&, auto const&, auto const&) { return report_of(true); };
    // Nothing changes during this run. The report is dropped because the file no longer matches
    // the document that was opened from it.
    start_validation(state);
    poll_until([&] { return !state.validation.validation_job; });
    EXPECT_FALSE(state.document->document.validation);
    EXPECT_EQ(state.status, file_changed_text);
}

TEST_F(ValidationTest, AStoredReportEmptiesTheNavigatorsCaches)
{
    state.validation.status = VerapdfStatus::found("1.30.3");
    // Any entry will do: the test only needs a cache that is not empty.
    state.document->navigator_caches.trees.emplace(
        navigator::TreeKey {true, {}}, std::make_unique<navigator::TreeState>());
    std::uint64_t const before = state.document->navigator_caches.report_counter;
    start_validation(state);
    poll_until([&] { return !state.validation.validation_job; });
    ASSERT_TRUE(state.document->document.validation);
    EXPECT_TRUE(state.document->navigator_caches.trees.empty());
    // The counter must grow as well, so that whatever remembers its old value can tell that a new
    // report has come.
    EXPECT_GT(state.document->navigator_caches.report_counter, before);
}

TEST_F(ValidationTest, ClosingTheWindowStopsTheValidation)
{
    // The backend stops only when told to, as veraPDF's process group is
    // killed on the cancel flag.
    auto const stopped = std::make_shared<std::atomic<bool>>(false);
    // Waits without a limit on purpose: only the cancel flag can end this call, so it returns only
    // if shutting down sets the flag.
    fake->on_validate
        = [stopped](auto const&, auto const&,
              verapdf::process::CancelFlag const& cancel) -> std::expected<ValidationReport, ValidateFailure> {
        while (!cancel->load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds {1});
        }
        stopped->store(true);
        return std::unexpected(ValidateFailure {verapdf::backend::Cancelled {}});
    };
    state.validation.status = VerapdfStatus::found("1.30.3");
    start_validation(state);
    ASSERT_TRUE(state.validation.validation_job);
    // Sets the flag and waits for the thread, here for up to ten seconds. No poll follows, so the
    // next two checks see what this call alone achieved.
    shut_down(state.validation, std::chrono::seconds {10});
    EXPECT_TRUE(stopped->load());
    EXPECT_FALSE(state.validation.validation_job);
}

TEST_F(ValidationTest, InstallProgressThenTheVersion)
{
    // Three gates divide the download into stages, since progress would otherwise run to its end
    // before the test looked.
    auto const first = gate();
    auto const second = gate();
    auto const finish = gate();
    // The gates are captured by value, so they stay valid on the job thread.
    fake->on_install = [=](verapdf::install::Progress const& progress) -> std::expected<std::string, std::string> {
        progress(10, 100);
        first->wait();
        progress(50, std::nullopt);
        progress(70, std::nullopt);
        second->wait();
        progress(80, std::nullopt);
        finish->wait();
        return "1.30.3";
    };
    state.validation.status = {Kind::NotFound};
    state.validation.message = "veraPDF is not installed";
    start_install(state);
    EXPECT_FALSE(state.validation.message);
    ASSERT_TRUE(state.validation.install_job);
    // The thread may already have reported 10 of 100, but progress reaches the state only through
    // a poll, so these values are certain here.
    EXPECT_EQ(state.validation.install_job->done, 0U);
    EXPECT_FALSE(state.validation.install_job->total);
    // A second click while the install runs starts nothing.
    start_install(state);
    EXPECT_EQ(job_threads(), 1);

    // The condition reads through install_job, which is there for certain because the finish gate
    // still holds the install back.
    poll_until([&] { return state.validation.install_job->done == 10; });
    EXPECT_EQ(state.validation.install_job->total, 100U);
    first->open();
    // Progress that piles up between frames is taken at once: the last
    // values count. A download of unknown size reports no total.
    poll_until([&] { return state.validation.install_job->done == 70; });
    // The total of 100 must go when a later report has none, or 70 would be shown against an
    // outdated size.
    EXPECT_FALSE(state.validation.install_job->total);
    second->open();
    poll_until([&] { return state.validation.install_job->done == 80; });
    // Until the install has ended, veraPDF still counts as missing, whatever the progress.
    EXPECT_EQ(state.validation.status, VerapdfStatus {Kind::NotFound});
    finish->open();
    poll_until([&] { return !state.validation.install_job; });
    // The version is the install's own answer: the default search handler would have reported
    // veraPDF as not found.
    EXPECT_EQ(state.validation.status, VerapdfStatus::found("1.30.3"));
    EXPECT_FALSE(state.validation.message);
}

TEST_F(ValidationTest, InstallFailures)
{
    struct Row {
        char const* label;
        std::function<std::expected<std::string, std::string>()> answer;
        char const* message;
    };
    Row const rows[] = {
        {"failure", [] { return std::unexpected(std::string("no network")); }, "Installing veraPDF failed: no network"},
        {"thread died", []() -> std::expected<std::string, std::string> { throw std::runtime_error("lost"); },
            "Installing veraPDF failed: the download stopped unexpectedly"},
    };
    state.validation.status = {Kind::NotFound};
    for (Row const& row : rows) {
        SCOPED_TRACE(row.label);
        fake->on_install = [&row](verapdf::install::Progress const& progress) {
            // Each failure comes after some progress, so it has to be recognised even when a
            // report is still waiting to be taken.
            progress(1, 2);
            return row.answer();
        };
        start_install(state);
        poll_until([&] { return !state.validation.install_job; });
        // A thread that died gives no reason of its own, so a fixed text stands in its place after
        // the same opening words.
        EXPECT_EQ(state.validation.message, row.message);
        EXPECT_EQ(state.validation.status, VerapdfStatus {Kind::NotFound});
    }
}

TEST_F(ValidationTest, TheValidateCommandRunsThroughTheFrame)
{
    // shell::update draws the whole window and needs a frame of the toolkit around it.
    testkit::GuiFrames gui;
    state.platform = platform::build_menu_bar();
    state.queues = std::make_shared<platform::PlatformQueues>();
    fake->on_locate = [](auto const&) { return verapdf::backend::Found {"1.30.3"}; };
    fake->on_validate = [](auto const&, auto const&, auto const&) { return report_of(true); };
    shell::run_command(state, {platform::MenuCommand::Kind::Validate, 0});
    // The command only starts the search, as veraPDF has not been looked for; the validation has
    // to follow by itself.
    EXPECT_EQ(state.validation.status, VerapdfStatus {Kind::Looking});
    for (int i = 0; i < 20000 && !state.document->document.validation; ++i) {
        // The test never calls poll_validation here, so the search and the validation can finish
        // only if the ordinary frame update does the polling.
        gui.frame([this] { shell::update(state); });
        std::this_thread::sleep_for(std::chrono::milliseconds {1});
    }
    ASSERT_TRUE(state.document->document.validation);
    EXPECT_EQ(state.status, "Validated against PDF/UA-1: compliant");
}

} // namespace
} // namespace quorven::app::validation

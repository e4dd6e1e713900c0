#include "validation.h"

#include "platform/system.h"
#include "state/app_state.h"

#include <quorven/core/findings.h>

#include <fmt/format.h>

#include <array>
#include <atomic>
#include <memory>
#include <system_error>
#include <thread>

namespace quorven::app::validation {
namespace fs = std::filesystem;

namespace {

using Kind = VerapdfStatus::Kind;

// Unicode's White_Space characters in UTF-8: a path pasted from a document
// or a web page often carries a no-break or ideographic space at its ends.
constexpr std::array<std::string_view, 25> white_space {
    "\t",
    "\n",
    "\v",
    "\f",
    "\r",
    " ",
    "\u0085",
    "\u00A0",
    "\u1680",
    "\u2000",
    "\u2001",
    "\u2002",
    "\u2003",
    "\u2004",
    "\u2005",
    "\u2006",
    "\u2007",
    "\u2008",
    "\u2009",
    "\u200A",
    "\u2028",
    "\u2029",
    "\u202F",
    "\u205F",
    "\u3000",
};

std::string_view trim_white_space(std::string_view text)
{
    for (bool trimmed = true; trimmed;) {
        trimmed = false;
        for (std::string_view const space : white_space) {
            if (text.starts_with(space)) {
                text.remove_prefix(space.size());
                trimmed = true;
            }
            if (text.ends_with(space)) {
                text.remove_suffix(space.size());
                trimmed = true;
            }
        }
    }
    return text;
}

// Starts `body` on a detached thread named `name` (at most 15 bytes, which
// Linux keeps). When the system refuses a thread, `body` is dropped with the
// sender it holds, so the poll finds the job's channel closed and reports
// the job as stopped.
template<typename Body>
void spawn(char const* name, Body body)
{
    try {
        std::thread([name, body = std::move(body)]() mutable {
            platform::name_this_thread(name);
            platform::yield_to_the_frame_thread();
            body();
        }).detach();
    } catch (std::system_error const&) {
    }
}

state::RunInstant instant_of(std::chrono::steady_clock::time_point when)
{
    auto const since = when.time_since_epoch();
    auto const seconds = std::chrono::floor<std::chrono::seconds>(since);
    return {seconds.count(),
        static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count())};
}

void spawn_locate(state::AppState& state, std::optional<fs::path> configured)
{
    auto [sender, receiver] = channel::make_channel<VerapdfStatus>();
    if (auto backend = state.verapdf) {
        spawn("quorven-locate",
            [sender = std::move(sender), backend = std::move(backend), configured = std::move(configured)]() mutable {
                run_job(std::move(sender), [&] { return status_of(backend->locate(configured)); });
            });
    }
    state.validation.locate_job = std::move(receiver);
}

void poll_locate(state::AppState& state)
{
    state::ValidationState& validation = state.validation;
    if (!validation.locate_job) {
        return;
    }
    auto received = validation.locate_job->try_receive();
    if ((received || received.error() == channel::ReceiveError::Disconnected) && validation.queued_locate) {
        // The search that ran is over; its answer is older than what the
        // user asked for since, so the queued search starts in its place.
        std::optional<fs::path> configured = std::move(*validation.queued_locate);
        validation.queued_locate.reset();
        spawn_locate(state, std::move(configured));
        return;
    }
    if (received) {
        validation.status = std::move(*received);
        validation.locate_job.reset();
    } else if (received.error() == channel::ReceiveError::Disconnected) {
        validation.locate_job.reset();
        validation.status = {Kind::NotFound};
        validation.message = "The search for veraPDF stopped unexpectedly.";
    }
}

void poll_install(state::ValidationState& validation)
{
    // Progress may come faster than frames: all of it is taken, and only the
    // last values count.
    while (validation.install_job) {
        InstallJob& job = *validation.install_job;
        auto received = job.receiver.try_receive();
        if (!received) {
            if (received.error() == channel::ReceiveError::Disconnected) {
                validation.install_job.reset();
                validation.message = fmt::format("Installing veraPDF failed: {}", "the download stopped unexpectedly");
            }
            return;
        }
        if (auto const* progress = std::get_if<JobEvent::Progress>(&received->value)) {
            job.done = progress->done;
            job.total = progress->total;
            continue;
        }
        auto& result = std::get<JobEvent::Finished>(received->value).result;
        validation.install_job.reset();
        if (result) {
            validation.status = VerapdfStatus::found(std::move(*result));
        } else if (result.error()) {
            validation.message = fmt::format("Installing veraPDF failed: {}", *result.error());
        }
        return;
    }
}

void poll_validation_job(state::AppState& state)
{
    state::ValidationState& validation = state.validation;
    if (!validation.validation_job) {
        return;
    }
    auto received = validation.validation_job->receiver.try_receive();
    if (!received && received.error() == channel::ReceiveError::Empty) {
        return;
    }
    ValidationResult outcome = received
        ? std::move(*received)
        : ValidationResult {std::unexpect, "the validation thread stopped unexpectedly"};
    ValidationJob const job = std::move(*validation.validation_job);
    validation.validation_job.reset();
    auto const now = std::chrono::steady_clock::now();
    auto const elapsed = now < job.started ? std::chrono::nanoseconds {} : now - job.started;

    if (!outcome) {
        if (outcome.error()) {
            state.status = fmt::format("Validation failed: {}", *outcome.error());
            validation.message = std::move(*outcome.error());
        } else {
            state.status = "Validation cancelled";
        }
        return;
    }
    // A report that veraPDF finished just as the user cancelled is dropped
    // as well: what the user asked for last wins.
    if (job.cancel && job.cancel->load()) {
        state.status = "Validation cancelled";
        return;
    }
    if (!state.document || state.document->path != job.path) {
        return;
    }
    // A report describes the file as veraPDF read it: when that is no
    // longer the file the window shows, its findings would point at the
    // wrong places.
    if (!job.unchanged_since_opened || !job.stamp || file_stamp(job.path) != job.stamp) {
        state.status = std::string(file_changed_text);
        return;
    }
    core::attach_validation(state.document->document, *outcome);
    state.document->navigator_caches.clear();
    validation.current_finding.reset();
    validation.last_profile = job.profile;
    validation.last_run = instant_of(now);
    validation.last_run_duration = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed);
    state.status = fmt::format(
        "Validated against {}: {}", job.profile.display_name(), outcome->compliant ? "compliant" : "not compliant");
}

bool any_job_runs(state::ValidationState const& validation)
{
    return validation.locate_job || validation.install_job || validation.validation_job;
}

} // namespace

VerapdfStatus status_of(verapdf::backend::LocateOutcome const& outcome)
{
    if (auto const* found = std::get_if<verapdf::backend::Found>(&outcome)) {
        return VerapdfStatus::found(found->version);
    }
    if (std::holds_alternative<verapdf::locate::JavaMissing>(outcome)) {
        return {Kind::JavaMissing};
    }
    return {Kind::NotFound};
}

std::string status_text(VerapdfStatus const& status)
{
    switch (status.kind) {
    case Kind::JavaMissing:
    case Kind::NotFound:
        return "veraPDF missing";
    case Kind::NotChecked:
        return "veraPDF · not checked yet";
    case Kind::Looking:
        return "veraPDF · looking for it";
    case Kind::Found:
        return "veraPDF " + status.version;
    }
    return {};
}

void start_locate(state::AppState& state)
{
    state::ValidationState& validation = state.validation;
    std::string_view const typed = trim_white_space(validation.verapdf_path);
    std::optional<fs::path> configured;
    if (!typed.empty()) {
        configured = fs::path(typed);
    }
    validation.status = {Kind::Looking};
    validation.message.reset();
    if (validation.locate_job) {
        // One Java probe at a time: a press of Re-check during a search
        // waits for it rather than starting a second beside it.
        validation.queued_locate = std::move(configured);
        return;
    }
    spawn_locate(state, std::move(configured));
}

void start_install(state::AppState& state)
{
    state::ValidationState& validation = state.validation;
    if (validation.install_job) {
        return;
    }
    validation.message.reset();
    auto [sender, receiver] = channel::make_channel<JobEvent>();
    if (auto backend = state.verapdf) {
        spawn("quorven-install", [sender = std::move(sender), backend = std::move(backend)]() mutable {
            channel::Sender<JobEvent> progress_sender = sender;
            run_job(std::move(sender), [&] {
                // The progress sender ends with the install, so that a job
                // that dies in it leaves the channel closed.
                channel::Sender<JobEvent> progress = std::move(progress_sender);
                auto installed = backend->install([&progress](std::uint64_t done, std::optional<std::uint64_t> total) {
                    progress.send(JobEvent {JobEvent::Progress {done, total}});
                });
                if (installed) {
                    return JobEvent {JobEvent::Finished {std::move(*installed)}};
                }
                return JobEvent {JobEvent::Finished {std::unexpected(Failure {std::move(installed.error())})}};
            });
        });
    }
    validation.install_job = InstallJob {std::nullopt, std::move(receiver), 0};
}

void start_validation(state::AppState& state)
{
    state::ValidationState& validation = state.validation;
    if (!state.document || !validation.status.is(Kind::Found) || validation.validation_job
        || state.document->path.empty()) {
        return;
    }
    fs::path path = state.document->path;
    verapdf::ValidationProfile profile = validation.profile;
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    auto [sender, receiver] = channel::make_channel<ValidationResult>();
    if (auto backend = state.verapdf) {
        spawn("quorven-verapdf",
            [sender = std::move(sender), backend = std::move(backend), path, profile, cancel]() mutable {
                run_job(std::move(sender), [&]() -> ValidationResult {
                    auto report = backend->validate(path, profile, cancel);
                    if (report) {
                        return std::move(*report);
                    }
                    if (auto* text = std::get_if<std::string>(&report.error())) {
                        return std::unexpected(Failure {std::move(*text)});
                    }
                    return std::unexpected(Failure {});
                });
            });
    }
    validation.message.reset();
    state.status = fmt::format("Validating against {}…", profile.display_name());
    std::optional<FileStamp> stamp = file_stamp(path);
    bool const unchanged
        = stamp && state.document->document.bytes && stamp->size == state.document->document.bytes->size();
    validation.validation_job = ValidationJob {std::move(receiver), std::move(path), std::move(profile),
        std::chrono::steady_clock::now(), std::move(cancel), stamp, unchanged};
}

void request_validation(state::AppState& state)
{
    if (!state.document) {
        return;
    }
    state::set_navigator_tab(state, state::NavigatorTab::Validation);
    state::ValidationState& validation = state.validation;
    if (validation.status.is(Kind::NotChecked)) {
        start_locate(state);
    }
    validation.validate_when_found = true;
    if (validation.status.is(Kind::NotChecked) || validation.status.is(Kind::Looking)) {
        // The poll starts the validation once the search has found veraPDF.
        return;
    }
    validation.validate_when_found = false;
    if (validation.status.is(Kind::Found)) {
        start_validation(state);
    }
}

void poll_validation(state::AppState& state)
{
    // The page cache, the thumbnails and the object previews, in that order,
    // are to take their finished images here first, each draining its own
    // channel, so that every panel of this frame draws with them.
    if (state.document) {
        state.document->thumbnails.poll();
    }

    state::ValidationState& validation = state.validation;
    poll_locate(state);
    poll_install(validation);
    poll_validation_job(state);

    // A request made while the search ran: once the search has ended it is
    // carried out when veraPDF was found, and forgotten when it is missing.
    if (validation.validate_when_found && !validation.status.is(Kind::NotChecked)
        && !validation.status.is(Kind::Looking)) {
        validation.validate_when_found = false;
        if (validation.status.is(Kind::Found)) {
            start_validation(state);
        }
    }

    if (any_job_runs(validation)) {
        platform::request_repaint_after(std::chrono::duration<double>(job_repaint_interval).count());
    }
}

std::optional<FileStamp> file_stamp(fs::path const& path)
{
    std::error_code error;
    std::uintmax_t const size = fs::file_size(path, error);
    if (error) {
        return std::nullopt;
    }
    fs::file_time_type const modified = fs::last_write_time(path, error);
    if (error) {
        return std::nullopt;
    }
    return FileStamp {size, modified};
}

void shut_down(state::ValidationState& validation, std::chrono::milliseconds patience)
{
    if (!validation.validation_job) {
        return;
    }
    ValidationJob& job = *validation.validation_job;
    if (job.cancel) {
        job.cancel->store(true);
    }
    // The job answers once veraPDF's process group is killed and reaped.
    auto const deadline = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < deadline) {
        auto received = job.receiver.try_receive();
        if (received || received.error() == channel::ReceiveError::Disconnected) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds {5});
    }
    validation.validation_job.reset();
}

void reset_for_new_document(state::ValidationState& validation)
{
    if (validation.validation_job) {
        if (validation.validation_job->cancel) {
            validation.validation_job->cancel->store(true);
        }
        validation.validation_job.reset();
    }
    validation.current_finding.reset();
    validation.last_profile.reset();
    validation.last_run.reset();
    validation.last_run_duration = {};
    validation.validate_when_found = false;
    validation.reveal_finding = false;
    validation.collapsed_groups.clear();
    validation.expanded_groups.clear();
}

} // namespace quorven::app::validation

#pragma once

// The veraPDF jobs of a window: finding veraPDF, installing it and running
// it each take seconds to minutes, so each runs on a thread of its own and
// answers over a channel that `poll_validation` drains once per frame. The
// frame thread only starts threads and takes what has arrived; it never
// waits on a job.

#include "channel.h"
#include "platform/repaint.h"
#include "state/validation_jobs.h"

#include <quorven/verapdf/backend.h>
#include <quorven/verapdf/process.h>
#include <quorven/verapdf/profile.h>
#include <quorven/verapdf/report.h>

#include <chrono>
#include <cstdint>
#include <exception>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace quorven::app::state {
struct AppState;
struct ValidationState;
} // namespace quorven::app::state

namespace quorven::app::validation {

// The status a search's answer gives.
[[nodiscard]] VerapdfStatus status_of(verapdf::backend::LocateOutcome const& outcome);

// The status as the status bar's file-info tooltip says it: "veraPDF
// missing", "veraPDF · not checked yet", "veraPDF · looking for it",
// "veraPDF {version}".
[[nodiscard]] std::string status_text(VerapdfStatus const& status);

// The stamp of `path` now; none when it cannot be read.
[[nodiscard]] std::optional<FileStamp> file_stamp(std::filesystem::path const& path);

// The body of every job thread: runs `work` (the job's one backend call),
// sends its result and asks for a repaint. A result whose receiver is gone
// is dropped. When `work` throws, nothing is sent, so the channel closes
// without a result and the poll reports the job as stopped.
template<typename Message, typename Work>
void run_job(channel::Sender<Message> sender, Work&& work)
{
    try {
        sender.send(std::forward<Work>(work)());
    } catch (std::exception const&) {
        // The job ends without an answer; its closed channel says so.
    }
    // The sender goes first, so that the frame this repaint brings sees the
    // channel closed when nothing was sent.
    {
        auto const done = std::move(sender);
    }
    platform::request_repaint();
}

// Starts a search for veraPDF with the path typed into the validation tab
// (trimmed; empty means none). The status becomes Looking and the message
// none. While a search is under way no second one starts beside it: the
// newer request waits for it, its answer is forgotten and only the newer
// search's answer reaches the status.
void start_locate(state::AppState& state);

// Starts installing veraPDF; does nothing while an install runs.
void start_install(state::AppState& state);

// Starts validating the open document's file against the chosen profile
// when a document is open, veraPDF has been found and no validation runs;
// otherwise nothing changes. A document without a file (the sample whose
// copy could not be written) is not validated either.
void start_validation(state::AppState& state);

// The Validate action of the menu and the title bar: with a document open
// it shows the Validation tabs of the navigator and the drawer, and
// validates now when veraPDF is known to be there, or as soon as the search
// finds it (starting the search when nothing is known yet). A request while
// veraPDF is missing is dropped; the Validation tab says what is missing.
void request_validation(state::AppState& state);

// Takes the background work's results for this frame without waiting: the
// veraPDF jobs' answers become the status, the messages, the status-bar
// text and the report kept with the open document; a validation asked for
// during the search starts once veraPDF is found; while any veraPDF job
// runs, a repaint is asked for every 50 ms. A report is dropped when the
// open document is no longer the validated file or the run was cancelled.
// The frame calls it once, after the opening's poll and before any panel
// draws.
void poll_validation(state::AppState& state);

// Forgets the validation of the document that a newly installed one
// replaces: a running validation is cancelled and dropped, so its result
// never reaches the new document; no current finding, no last run, no
// validation waiting for the search, and every finding group in its
// initial state. The status and the other jobs stay.
void reset_for_new_document(state::ValidationState& validation);

// Ends the window's veraPDF work as the window closes: a running
// validation is cancelled, and its job is given up to `patience` to stop
// veraPDF and reap its process group, so that no Java process outlives the
// window.
void shut_down(state::ValidationState& validation, std::chrono::milliseconds patience);

// The status-bar text when a report is dropped because its file changed.
inline constexpr std::string_view file_changed_text
    = "The file changed on disk since it was opened; the validation report was dropped";

// The repaint interval while a veraPDF job runs: keeps progress moving
// without drawing continuously.
inline constexpr std::chrono::milliseconds job_repaint_interval {50};

} // namespace quorven::app::validation

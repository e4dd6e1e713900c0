#pragma once

// Opening a document: the job that loads it on a thread of its own
// ("quorven-open"), the events it sends, the built-in sample, and the
// policies of which name a file is shown under and which window opens it.
// Installing the loaded document in the window is `poll_opening`.

#include "channel.h"
#include "state/opening.h"

#include <quorven/core/document.h>
#include <quorven/core/summary.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

namespace quorven::app::state {
struct AppState;
} // namespace quorven::app::state

namespace quorven::app::open {

// A new unbounded channel.
[[nodiscard]] std::pair<EventSender, EventReceiver> make_event_channel();

// What the "quorven-open" thread owns.
struct OpenJob {
    EventSender events;
    std::optional<std::filesystem::path> path;
    std::shared_ptr<std::atomic<bool>> cancel;
};

// The name the sample is always shown under.
inline constexpr char const* sample_name = "struct-rich.pdf";

// Starts the job for `path` (none: the sample) on a detached thread named
// "quorven-open". When no thread can be started the job is dropped, so the
// returned opening's channel is already disconnected.
[[nodiscard]] Opening spawn_open(std::optional<std::filesystem::path> path);

// The body of the job: the file size, the read, the load with its progress,
// then the summary, the Tags tree, the element summary and the encryption
// facts, and one terminal event. Reads the cancel flag between all of them.
void open_job(OpenJob job);

// Abandons the opening under way (its cancel flag is set and its events are
// dropped) and starts one for `path` (none: the sample).
void start_opening(state::AppState& state, std::optional<std::filesystem::path> path);
// The same with an opening already spawned, as one that started before the
// window existed.
void start_opening(state::AppState& state, Opening opening);

// The text a file is shown under: "struct-rich.pdf" for the sample; the last
// component of the path when it is an ordinary name (invalid UTF-8
// replaced); otherwise (such as "/" or a path ending in "..") the whole path.
[[nodiscard]] std::string display_name(std::optional<std::filesystem::path> const& path);

// The canonical form of the path; when the file system cannot give it, the
// path made absolute against the working directory; else the path itself.
[[nodiscard]] std::filesystem::path resolved_path(std::filesystem::path const& path);

// Whether two paths name the same file: equal component by component, or
// equal once resolved (symbolic links, "." and "..").
[[nodiscard]] bool same_file(std::filesystem::path const& a, std::filesystem::path const& b);

// Opens files handed to the window: a file already being opened is skipped,
// the file already shown gives "{} is already open in this window", and a
// file listed twice is taken once. An idle, empty window opens the first
// file itself; every other file goes to a new window.
void open_paths(state::AppState& state, std::vector<std::filesystem::path> const& paths);

// Asks the window launcher for a new window, empty or for `path`; a failure
// goes to the status bar.
void open_in_new_window(state::AppState& state, std::optional<std::filesystem::path> const& path);

// Where sample copies go: $XDG_RUNTIME_DIR, else $TMPDIR, else "/tmp".
[[nodiscard]] std::filesystem::path sample_base_dir();

// Writes a copy of the sample to "struct-rich.pdf" in a new private folder
// (mode 0700, made with mkdtemp as "quorven-sample-XXXXXX" under `base`),
// created exclusively and without following links, so that no other user
// can plant or read the file. Each call makes its own folder.
[[nodiscard]] std::expected<std::filesystem::path, state::WriteError> write_sample_copy(
    std::filesystem::path const& base);

// Drains the opening's events without waiting: progress goes to the
// `Opening`; a drawable file starts `AppState::opening_page` on its bytes; a
// failure other than a cancel goes to the status bar and
// `AppState::open_error`; a loaded document is installed.
void poll_opening(state::AppState& state);

} // namespace quorven::app::open

#pragma once

// The recent-files list: the last ten files a window opened, kept in
// "recents.json" in the data directory across runs and across windows. Each
// window is a process of its own that reads the file at its start and
// rewrites it whole from its own list; the last writer wins.

#include "state/recent_files.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace quorven::app::state {
struct AppState;
} // namespace quorven::app::state

namespace quorven::app::recents {

inline constexpr std::size_t max_entries = 10;

// Reads "recents.json" in `data_dir` without looking at the listed files
// (every entry not missing). An absent file is an empty list without error;
// an unreadable or malformed one an empty list with `Read` or `Parse`.
[[nodiscard]] RecentFiles read(std::optional<std::filesystem::path> const& data_dir);

// `read` followed by the check of every entry's file. The check may block
// on a hung file system, so the window runs it through `MissingCheck`; this
// form is for threads that may wait.
[[nodiscard]] RecentFiles load(std::optional<std::filesystem::path> const& data_dir);

// Whether each path's metadata cannot be read, in order.
[[nodiscard]] std::vector<bool> missing_flags(std::vector<std::filesystem::path> const& paths);

// Sets the `missing` flag of each entry whose path the result names;
// entries it does not name keep theirs.
void apply_missing(RecentFiles& recents, MissingCheck::Result const& result);

// Whether the entry can be written to the file. A path that is not valid
// UTF-8 cannot be stored in a JSON string without changing it, so `save`
// leaves such an entry out of the file (it stays in the list in memory);
// the caller that adds one says so once in the status bar.
[[nodiscard]] bool is_savable(Recent const& entry);

// Writes the list: creates the data directory when needed, writes a
// temporary file beside "recents.json" and renames it over the old one, so
// that a reader never sees a cut file. Entries that are not savable are left
// out. Clears `RecentFiles::error` on success. Nothing is written, and the
// save succeeds, without a path.
[[nodiscard]] std::expected<void, RecentsError> save(RecentFiles& recents);

// Puts `entry` first, dropping an entry of the same path (compared
// component by component) and any beyond the tenth; saves nothing.
void put_first(RecentFiles& recents, Recent entry);

// `put_first`, then saves, and stores the outcome in `save_error` (none
// after success). The `missing` flags are left as they are: the caller
// refreshes them with a `MissingCheck`.
std::expected<void, RecentsError> add_recent(
    std::optional<RecentsError>& save_error, RecentFiles& recents, Recent entry);

// Saves the state's list on its background save.
void save_later(state::AppState& state);

// Takes the outcome of the state's background saves into
// `recents_save_error` (and clears the list's read error after a success).
// Never waits.
void poll_saved(state::AppState& state);

// The list file's text for `entries` (the savable ones), in the pretty
// layout with two-space indentation and no final line break.
[[nodiscard]] std::string serialize(std::vector<Recent> const& entries);

// Parses the list file's text: the first `max_entries` records, each not
// missing, or the JSON reader's message.
[[nodiscard]] std::expected<std::vector<Recent>, std::string> parse(std::string_view text);

// The window's start: reads the list into the state and starts checking its
// files.
void start_loading(state::AppState& state, std::optional<std::filesystem::path> const& data_dir);

// Restarts the check of the state's listed files, dropping one under way.
void check_missing(state::AppState& state);

// Takes the result of the check under way, if it is done. Never waits.
void poll_missing(state::AppState& state);

} // namespace quorven::app::recents

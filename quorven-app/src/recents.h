#pragma once

// The recent-files list: the last ten files a window opened, kept in
// "recents.json" in the data directory across runs and across windows. Each
// window is a process of its own that reads the file at its start and
// rewrites it whole from its own list; the last writer wins.

#include "state/error_chain.h"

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

// One remembered file.
struct Recent {
    // The absolute path as it was opened.
    std::filesystem::path path;
    // The name it was shown under.
    std::string name;
    std::uint64_t pages = 0;
    bool tagged = false;
    // Seconds since 1970-01-01 00:00 UTC.
    std::uint64_t opened_at = 0;
    // Reading the file's metadata failed when the list was last checked; not
    // stored in the file.
    bool missing = false;
    friend bool operator==(Recent const&, Recent const&) = default;
};

// Why the list could not be read or saved: `Read` "cannot read {path}"
// caused by the I/O error, `Parse` "{path} is not a list of recent files"
// caused by the JSON reader's message, `Write` the I/O error's own text.
class RecentsError final : public state::ChainedError {
public:
    enum class Kind : std::uint8_t { Read, Parse, Write };

    [[nodiscard]] static RecentsError read(std::filesystem::path path, std::error_code io);
    [[nodiscard]] static RecentsError parse(std::filesystem::path path, std::string json_error);
    [[nodiscard]] static RecentsError write(std::error_code io);

    [[nodiscard]] Kind kind() const { return m_kind; }
    [[nodiscard]] std::error_code io() const { return m_io_code; }
    std::string display() const override;
    ChainedError const* cause() const override;

private:
    RecentsError(Kind kind, std::filesystem::path path, std::error_code io, std::string json_error);

    Kind m_kind;
    std::filesystem::path m_path;
    std::error_code m_io_code;
    state::IoError m_io;
    state::MessageError m_json;
};

struct RecentFiles {
    // Why the file failed to load at start; cleared by the first successful
    // save.
    std::optional<RecentsError> error;
    // Newest first, at most `max_entries`, no two with equal paths.
    std::vector<Recent> entries;
    // Where "recents.json" lives; none without a data directory, and then
    // nothing is read or written.
    std::optional<std::filesystem::path> path;
    // HOME at start, when set and valid UTF-8.
    std::optional<std::string> home;
};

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

// The check of the listed files on a thread of its own ("quorven-recents"),
// so that a file on a hung mount cannot stall a frame. The result is taken
// with `poll`, which never waits.
class MissingCheck {
public:
    using Result = std::vector<std::pair<std::filesystem::path, bool>>;

    // Starts checking the entries' paths. When no thread can be started the
    // check runs at once on the calling thread.
    [[nodiscard]] static MissingCheck start(std::vector<Recent> const& entries);

    // The flags by path once the check is done, or none while it runs.
    [[nodiscard]] std::optional<Result> poll();

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
};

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

// Saves of the list on a thread of its own ("quorven-recents-save"), since
// a save waits until the file has reached the disk (tens of milliseconds,
// longer on a busy or remote disk), which would stall a frame. Saves run one
// after the other in the order asked; a save asked for while another runs
// replaces any that has not started, since it writes the newer list. The
// thread holds a worker ticket while it runs, so that the window waits for
// it before the program ends. When no thread can be started the save runs
// at once on the calling thread.
class BackgroundSave {
public:
    // Queues a save of the list as it is now.
    void start(RecentFiles const& recents);
    // The outcome of the latest save that has ended since the last call,
    // or none. Never waits.
    [[nodiscard]] std::optional<std::expected<void, RecentsError>> poll();
    // Whether a save is queued or running.
    [[nodiscard]] bool busy() const;
    // Waits until no save is queued or running; for the tests.
    void wait_for_testing() const;

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
};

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

#pragma once

// The recent-files list as the window holds it, with its background save
// and the check of the listed files under way. Reading and writing
// "recents.json" is recents.h.

#include "state/error_chain.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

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

} // namespace quorven::app::recents

#pragma once

// The software updater. It runs in exactly one of the program's processes,
// the one that holds an exclusive lock on "updater.lock" in the data
// directory; that process enables "Check for Updates…". The updater
// framework sits behind an interface: on Linux there is none (updates come
// with the distribution's package), so the updater is absent and nothing
// ever happens, while the lock algorithm is the same on every system.

#include "platform/repaint.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace quorven::app::platform {

// Why the updater did not start.
struct UpdaterError {
    enum class Kind : std::uint8_t { NotInBundle, NotMainThread, Load, NoController };
    Kind kind = Kind::NotInBundle;
    // Why loading failed, for `Load`.
    std::string detail = {};

    // "the app does not include Sparkle.framework", "the updater can only
    // start on the main thread", "cannot load Sparkle.framework: {detail}",
    // "Sparkle.framework has no usable SPUStandardUpdaterController".
    std::string display() const;
};

// The updater framework of the process. Main thread only.
class UpdaterFramework {
public:
    virtual ~UpdaterFramework() = default;
    // Where the framework is; none when the program carries none.
    virtual std::optional<std::filesystem::path> find() const = 0;
    // Loads the framework found at `path`; the error says why it could not.
    virtual std::expected<void, std::string> load(std::filesystem::path const& path) = 0;
    // Whether the process already keeps a started controller.
    virtual bool has_controller() const = 0;
    // Creates a controller with its updater started and keeps it; false when
    // the framework has no usable controller.
    virtual bool create_controller() = 0;
    // Asks the kept controller to check for updates now; nothing without one.
    virtual void check_for_updates() = 0;
};

// The system's updater framework. Linux has none: it finds nothing.
std::shared_ptr<UpdaterFramework> system_updater_framework();

namespace sparkle {

// Where the system's updater framework is; always none on Linux, so the menu
// has no "Check for Updates…" item and the program makes no `Updater`.
std::optional<std::filesystem::path> framework_path();

// What "Check for Updates…" does: asks the running updater to check now.
// Nothing off the main thread or without a running updater.
void check_for_updates();

} // namespace sparkle

// A monotonic clock; tests move a fake one.
using MonotonicClock = std::function<Clock::time_point()>;

// The updater of a window. Owns the lock file's descriptor while it holds
// the lock, and closes it (releasing the lock) when it goes away.
struct Updater {
    // "updater.lock" in the data directory; none without a data directory,
    // and then the updater never starts.
    std::optional<std::filesystem::path> lock_path;
    // The earliest next attempt; none before the first.
    std::optional<Clock::time_point> next_try;
    // The open lock file while this process holds the lock, else -1.
    int lock_fd = -1;
    // An attempt failed for a reason other than the lock: no more attempts.
    bool gave_up = false;
    // Whether "Check for Updates…" is enabled: only while this process runs
    // the updater.
    bool item_enabled = false;
    std::shared_ptr<UpdaterFramework> framework;
    MonotonicClock clock;

    Updater() = default;
    Updater(Updater const&) = delete;
    Updater& operator=(Updater const&) = delete;
    Updater(Updater&& other) noexcept;
    Updater& operator=(Updater&& other) noexcept;
    ~Updater();
};

// A new updater whose lock lives in `data_dir` (none: no lock, never
// starts), driven by `framework` and `clock`.
Updater updater_state(std::optional<std::filesystem::path> const& data_dir, std::shared_ptr<UpdaterFramework> framework,
    MonotonicClock clock = Clock::now);

// A new updater of the process: its data directory, the system's framework
// and the steady clock.
Updater updater_state();

// One attempt to take the lock and start the updater, cheap when there is
// nothing to do; called at start-up and then every frame. An attempt that
// cannot take the lock (another process holds it) or cannot write the lock
// file is silent and repeated 10 seconds later. When the framework cannot
// be found, loaded or started, or the call is not on the main thread, one
// line "quorven: the updater did not start: {}" goes to standard error, the
// lock is released and the updater gives up for the life of the process.
void start_updater(Updater& updater);

} // namespace quorven::app::platform

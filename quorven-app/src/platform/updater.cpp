/*
 * Lets one process at a time run the updater, by holding a file lock that carries its process id.
 * An Updater comes from updater_state, and start_updater may then be called repeatedly: it returns
 * at once when the updater runs or has given up, and otherwise makes an attempt at most every ten
 * seconds. An attempt takes the lock first and starts the framework second; the Updater then keeps
 * the lock's descriptor until it is destroyed or assigned over.
 */
#include "platform/updater.h"

#include <quorven/verapdf/data_dir.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <utility>

namespace quorven::app::platform {

namespace {

// How long a process waits before it tries again to take the lock that
// another process holds.
constexpr std::chrono::seconds retry_interval {10};

// Stands for a system without the framework: find returns nothing, so a start on the main thread
// ends in NotInBundle and load is not reached.
class AbsentFramework final : public UpdaterFramework {
public:
    std::optional<std::filesystem::path> find() const override { return std::nullopt; }
    std::expected<void, std::string> load(std::filesystem::path const& path) override
    {
        return std::unexpected(path.string() + " is not a bundle");
    }
    bool has_controller() const override { return false; }
    bool create_controller() override { return false; }
    void check_for_updates() override { }
};

// On Linux the first thread's id equals the process id, and every other thread has a different
// one.
bool is_main_thread()
{
    return gettid() == getpid();
}

bool truncate_file(int fd)
{
    while (ftruncate(fd, 0) != 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

// Writes at explicit offsets from the start of the file, going on after a short write. A result of
// 0 counts as failure, since retrying it could loop forever.
bool write_all(int fd, std::string const& text)
{
    std::size_t written = 0;
    while (written < text.size()) {
        ssize_t const result = pwrite(fd, text.data() + written, text.size() - written, static_cast<off_t>(written));
        if (result < 0 && errno == EINTR) {
            continue;
        }
        if (result <= 0) {
            return false;
        }
        written += static_cast<std::size_t>(result);
    }
    return true;
}

// Steps 10 to 14 of an attempt: the lock is held and carries this process's
// id; what is left is starting the framework.
std::expected<void, UpdaterError> start_framework(UpdaterFramework& framework)
{
    using ErrorKind = UpdaterError::Kind;
    if (!is_main_thread()) {
        return std::unexpected(UpdaterError {ErrorKind::NotMainThread});
    }
    // A controller that already exists counts as a successful start, so the framework is not
    // loaded a second time.
    if (framework.has_controller()) {
        return {};
    }
    auto const path = framework.find();
    if (!path) {
        return std::unexpected(UpdaterError {ErrorKind::NotInBundle});
    }
    if (auto loaded = framework.load(*path); !loaded) {
        return std::unexpected(UpdaterError {ErrorKind::Load, std::move(loaded.error())});
    }
    if (!framework.create_controller()) {
        return std::unexpected(UpdaterError {ErrorKind::NoController});
    }
    return {};
}

} // namespace

std::string UpdaterError::display() const
{
    switch (kind) {
    case Kind::NotInBundle:
        return "the app does not include Sparkle.framework";
    case Kind::NotMainThread:
        return "the updater can only start on the main thread";
    case Kind::Load:
        return "cannot load Sparkle.framework: " + detail;
    case Kind::NoController:
        return "Sparkle.framework has no usable SPUStandardUpdaterController";
    }
    return {};
}

std::shared_ptr<UpdaterFramework> system_updater_framework()
{
    static std::shared_ptr<UpdaterFramework> const framework = std::make_shared<AbsentFramework>();
    return framework;
}

namespace sparkle {

std::optional<std::filesystem::path> framework_path()
{
    return system_updater_framework()->find();
}

void check_for_updates()
{
    if (is_main_thread()) {
        system_updater_framework()->check_for_updates();
    }
}

} // namespace sparkle

// Takes the descriptor and leaves -1 behind, so that only one of the two objects closes it and the
// lock outlives the moved-from one.
Updater::Updater(Updater&& other) noexcept
    : lock_path(std::move(other.lock_path))
    , next_try(other.next_try)
    , lock_fd(std::exchange(other.lock_fd, -1))
    , gave_up(other.gave_up)
    , item_enabled(other.item_enabled)
    , framework(std::move(other.framework))
    , clock(std::move(other.clock))
{
}

Updater& Updater::operator=(Updater&& other) noexcept
{
    if (this != &other) {
        // The lock this object held is let go before the other's descriptor replaces it, or it
        // would stay open with no owner.
        if (lock_fd >= 0) {
            close(lock_fd);
        }
        lock_path = std::move(other.lock_path);
        next_try = other.next_try;
        lock_fd = std::exchange(other.lock_fd, -1);
        gave_up = other.gave_up;
        item_enabled = other.item_enabled;
        framework = std::move(other.framework);
        clock = std::move(other.clock);
    }
    return *this;
}

Updater::~Updater()
{
    if (lock_fd >= 0) {
        close(lock_fd);
    }
}

Updater updater_state(std::optional<std::filesystem::path> const& data_dir, std::shared_ptr<UpdaterFramework> framework,
    MonotonicClock clock)
{
    Updater updater;
    // Without a data folder there is no lock path, and start_updater then returns without starting
    // anything or giving up.
    if (data_dir) {
        updater.lock_path = *data_dir / "updater.lock";
    }
    updater.framework = std::move(framework);
    updater.clock = std::move(clock);
    return updater;
}

Updater updater_state()
{
    auto const data_dir = verapdf::data_dir::current();
    return updater_state(data_dir ? std::optional {*data_dir} : std::nullopt, system_updater_framework());
}

void start_updater(Updater& updater)
{
    if (updater.lock_fd != -1 || updater.gave_up) {
        return;
    }
    Clock::time_point const now = updater.clock ? updater.clock() : Clock::now();
    if (updater.next_try && now < *updater.next_try) {
        return;
    }
    // Set before anything can fail, so that each early return below also waits out the interval: a
    // lock found busy at second 0 is tried again from second 10.
    updater.next_try = now + retry_interval;
    if (!updater.lock_path || !updater.framework) {
        return;
    }
    std::error_code error;
    std::filesystem::create_directories(updater.lock_path->parent_path(), error);
    if (error) {
        return;
    }
    // Not truncated on opening: the holder's id must stay readable until
    // this process holds the lock itself.
    int const fd = ::open(updater.lock_path->c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        return;
    }
    // LOCK_NB keeps the caller from blocking while another process holds the lock. The file is
    // emptied only once the lock is held; otherwise writing 678 over an older 12345 would leave a
    // stray 5 on a second line. Closing the descriptor releases the lock.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 || !truncate_file(fd) || !write_all(fd, std::to_string(getpid()) + "\n")) {
        close(fd);
        return;
    }
    if (auto const started = start_framework(*updater.framework); !started) {
        std::fprintf(stderr, "quorven: the updater did not start: %s\n", started.error().display().c_str());
        std::fflush(stderr);
        // Unlike a busy lock, a framework that fails to start is not tried again by this Updater;
        // closing the descriptor leaves the lock free for another process.
        updater.gave_up = true;
        close(fd);
        return;
    }
    // Keeping the descriptor open is what holds the lock, and a value other than -1 also makes
    // later calls return at once.
    updater.lock_fd = fd;
    updater.item_enabled = true;
}

} // namespace quorven::app::platform

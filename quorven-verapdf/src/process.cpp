#include <quorven/verapdf/process.h>

#include "text.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace quorven::verapdf::process {
namespace {

constexpr std::chrono::milliseconds poll_interval {10};
// Once the child has ended (or has been killed), the rest of what sits in
// its pipes is read in far less than this. A reader still waiting after it
// means some other process holds the pipe open: a grandchild in the child's
// group is then killed, and one that left the group is no longer listened
// to.
constexpr std::chrono::milliseconds drain_grace {500};
constexpr std::size_t chunk_size = 16384;

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd)
        : m_fd(fd)
    {
    }
    Fd(Fd&& other) noexcept
        : m_fd(std::exchange(other.m_fd, -1))
    {
    }
    Fd& operator=(Fd&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    Fd(Fd const&) = delete;
    Fd& operator=(Fd const&) = delete;
    ~Fd() { reset(); }

    [[nodiscard]] int get() const { return m_fd; }
    void reset()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        m_fd = -1;
    }

private:
    int m_fd = -1;
};

struct Pipe {
    Fd read;
    Fd write;
};

// Close-on-exec, so that a program started by another thread at the same
// time cannot inherit an end and hold it open past our child's end; the
// spawn's dup2 onto 1 and 2 clears the flag for our child alone.
std::expected<Pipe, std::error_code> make_pipe()
{
    std::array<int, 2> ends {-1, -1};
    if (::pipe2(ends.data(), O_CLOEXEC) != 0) {
        return std::unexpected(std::error_code(errno, std::system_category()));
    }
    return Pipe {Fd(ends[0]), Fd(ends[1])};
}

struct PipeRead {
    Bytes bytes;
    bool truncated = false;
};

// Reads the pipe to its end (or until `stop` becomes readable or hangs up),
// keeping the first `cap` bytes and dropping the rest, so that the writer
// never blocks on a full pipe. A failing read ends the reading; what was
// kept stands.
PipeRead read_pipe(int fd, std::uint64_t cap, int stop)
{
    PipeRead result;
    std::array<char, chunk_size> buffer {};
    std::array<pollfd, 2> fds {{{fd, POLLIN, 0}, {stop, POLLIN, 0}}};
    while (true) {
        fds[0].revents = 0;
        fds[1].revents = 0;
        int const ready = ::poll(fds.data(), fds.size(), -1);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        if (fds[1].revents != 0) {
            // Told to stop listening: whoever still holds the pipe is not ours.
            break;
        }
        auto const got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN) {
                continue;
            }
            break;
        }
        if (got == 0) {
            break;
        }
        auto const length = static_cast<std::uint64_t>(got);
        std::uint64_t const room = cap - std::min<std::uint64_t>(cap, result.bytes.size());
        std::uint64_t const kept = std::min(length, room);
        result.bytes.append(buffer.data(), static_cast<std::size_t>(kept));
        if (kept < length) {
            result.truncated = true;
        }
    }
    return result;
}

// Counts the readers that have finished, so that the runner can wait for
// them with a bound.
class Finished {
public:
    void arrive()
    {
        {
            std::lock_guard const lock(m_mutex);
            ++m_count;
        }
        m_changed.notify_all();
    }
    bool wait_for_all(int count, std::chrono::milliseconds limit)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, limit, [&] { return m_count >= count; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_count = 0;
};

// The inherited environment with the command's variables set.
std::vector<std::string> environment_for(Command const& command)
{
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string_view const text = *entry;
        bool const replaced = std::ranges::any_of(command.env, [&](auto const& variable) {
            return text.size() > variable.first.size() && text.starts_with(variable.first)
                && text[variable.first.size()] == '=';
        });
        if (!replaced) {
            entries.emplace_back(text);
        }
    }
    for (auto const& [name, value] : command.env) {
        entries.push_back(name + "=" + value);
    }
    return entries;
}

class SpawnSetup {
public:
    SpawnSetup()
    {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    SpawnSetup(SpawnSetup const&) = delete;
    SpawnSetup& operator=(SpawnSetup const&) = delete;
    ~SpawnSetup()
    {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }

    posix_spawn_file_actions_t actions {};
    posix_spawnattr_t attributes {};
};

void add_stream(posix_spawn_file_actions_t& actions, int stream, int target, int open_flags)
{
    if (stream == null_stream) {
        posix_spawn_file_actions_addopen(&actions, target, "/dev/null", open_flags, 0);
    } else if (stream >= 0) {
        posix_spawn_file_actions_adddup2(&actions, stream, target);
    }
}

ExitStatus status_from(siginfo_t const& info)
{
    ExitStatus status;
    if (info.si_code == CLD_EXITED) {
        status.code = info.si_status;
    } else {
        status.signal = info.si_status;
        status.core_dumped = info.si_code == CLD_DUMPED;
    }
    return status;
}

// Blocks until the child is reaped; the result is of no interest.
void reap(pid_t pid)
{
    int ignored = 0;
    while (::waitpid(pid, &ignored, 0) < 0 && errno == EINTR) { }
}

// Kills the child's whole group. Called only while the child is not yet
// reaped (alive or a zombie), so the group id cannot have been reused.
void kill_group(pid_t pid)
{
    ::kill(-pid, SIGKILL);
}

// The reader threads of one run and the pipe that tells them to stop.
class Readers {
public:
    Readers(Fd out, Fd err, Pipe stop, Limits const& limits)
        : m_out(std::move(out))
        , m_err(std::move(err))
        , m_stop(std::move(stop))
        , m_limits(limits)
    {
    }
    Readers(Readers const&) = delete;
    Readers& operator=(Readers const&) = delete;
    ~Readers() { join(); }

    // Starts both threads; fails with the system's error when one cannot be
    // created (the other, if started, is stopped and joined).
    [[nodiscard]] std::expected<void, std::error_code> start()
    {
        try {
            m_out_thread = std::thread([this] {
                m_out_result = read_pipe(m_out.get(), m_limits.stdout_cap, m_stop.read.get());
                m_finished.arrive();
            });
            m_err_thread = std::thread([this] {
                m_err_result = read_pipe(m_err.get(), m_limits.stderr_cap, m_stop.read.get());
                m_finished.arrive();
            });
        } catch (std::system_error const& failure) {
            stop();
            join();
            return std::unexpected(failure.code());
        }
        return {};
    }

    // Waits a short while for both pipes to reach their end.
    bool drained() { return m_finished.wait_for_all(2, drain_grace); }

    // Tells the readers to stop listening and joins them.
    void stop() { m_stop.write.reset(); }

    void join()
    {
        if (m_out_thread.joinable()) {
            m_out_thread.join();
        }
        if (m_err_thread.joinable()) {
            m_err_thread.join();
        }
    }

    PipeRead take_out() { return std::move(m_out_result); }
    PipeRead take_err() { return std::move(m_err_result); }

private:
    Fd m_out;
    Fd m_err;
    Pipe m_stop;
    Limits m_limits;
    Finished m_finished;
    PipeRead m_out_result;
    PipeRead m_err_result;
    std::thread m_out_thread;
    std::thread m_err_thread;
};

// Once the child has ended or been killed (and before it is reaped): gives
// the readers the rest of the pipes, kills the group if some member still
// holds them, and stops listening if even that does not end them.
void finish_reading(Readers& readers, pid_t pid)
{
    if (readers.drained()) {
        return;
    }
    kill_group(pid);
    if (readers.drained()) {
        return;
    }
    readers.stop();
}

} // namespace

std::expected<pid_t, std::error_code> spawn(Command const& command, SpawnOptions const& options)
{
    SpawnSetup setup;
    add_stream(setup.actions, options.in, STDIN_FILENO, O_RDONLY);
    add_stream(setup.actions, options.out, STDOUT_FILENO, O_WRONLY);
    add_stream(setup.actions, options.err, STDERR_FILENO, O_WRONLY);
    if (command.working_dir) {
        posix_spawn_file_actions_addchdir_np(&setup.actions, command.working_dir->c_str());
    }
    // The caller may ignore SIGPIPE or block signals on its threads; a child
    // must not inherit that.
    sigset_t defaults;
    sigfillset(&defaults);
    sigdelset(&defaults, SIGKILL);
    sigdelset(&defaults, SIGSTOP);
    sigset_t empty;
    sigemptyset(&empty);
    posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
    posix_spawnattr_setsigmask(&setup.attributes, &empty);
    int flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (options.own_group) {
        posix_spawnattr_setpgroup(&setup.attributes, 0);
        flags |= POSIX_SPAWN_SETPGROUP;
    }
    posix_spawnattr_setflags(&setup.attributes, static_cast<short>(flags));

    std::vector<std::string> arguments;
    arguments.reserve(command.args.size() + 1);
    arguments.push_back(command.program);
    arguments.insert(arguments.end(), command.args.begin(), command.args.end());
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (auto& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    auto environment = environment_for(command);
    std::vector<char*> envp;
    envp.reserve(environment.size() + 1);
    for (auto& entry : environment) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);

    pid_t pid = -1;
    bool const search_path = command.program.find('/') == std::string::npos;
    int const failed = search_path
        ? posix_spawnp(&pid, command.program.c_str(), &setup.actions, &setup.attributes, argv.data(), envp.data())
        : posix_spawn(&pid, command.program.c_str(), &setup.actions, &setup.attributes, argv.data(), envp.data());
    if (failed != 0) {
        return std::unexpected(std::error_code(failed, std::system_category()));
    }
    return pid;
}

std::expected<ProcessOutput, RunError> run(Command const& command, Limits const& limits, CancelFlag const& cancel)
{
    auto fail = [](RunErrorKind kind, std::error_code error = {}) { return std::unexpected(RunError {kind, error}); };
    auto out = make_pipe();
    if (!out) {
        return fail(RunErrorKind::Spawn, out.error());
    }
    auto err = make_pipe();
    if (!err) {
        return fail(RunErrorKind::Spawn, err.error());
    }
    auto stop = make_pipe();
    if (!stop) {
        return fail(RunErrorKind::Spawn, stop.error());
    }
    auto const pid
        = spawn(command, {.in = null_stream, .out = out->write.get(), .err = err->write.get(), .own_group = true});
    if (!pid) {
        return fail(RunErrorKind::Spawn, pid.error());
    }
    // Only the child keeps the write ends, so the pipes end with it.
    out->write.reset();
    err->write.reset();

    Readers readers(std::move(out->read), std::move(err->read), std::move(*stop), limits);
    if (auto started = readers.start(); !started) {
        kill_group(*pid);
        reap(*pid);
        return fail(RunErrorKind::Spawn, started.error());
    }

    using Clock = std::chrono::steady_clock;
    auto const now = Clock::now();
    std::optional<Clock::time_point> deadline;
    if (limits.time <= Clock::time_point::max() - now) {
        deadline = now + std::chrono::duration_cast<Clock::duration>(limits.time);
    }

    std::optional<RunError> failure;
    siginfo_t info {};
    while (true) {
        // WNOWAIT leaves the child a zombie, so its group id stays reserved
        // until it is reaped below, whatever happens meanwhile.
        info = {};
        if (::waitid(P_PID, static_cast<id_t>(*pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
            if (errno == EINTR) {
                continue;
            }
            failure = RunError {RunErrorKind::Wait, std::error_code(errno, std::system_category())};
            break;
        }
        if (info.si_pid == *pid) {
            break;
        }
        if (cancel && cancel->load(std::memory_order_relaxed)) {
            failure = RunError {RunErrorKind::Cancelled, {}};
            break;
        }
        if (deadline && Clock::now() >= *deadline) {
            failure = RunError {RunErrorKind::TimedOut, {}};
            break;
        }
        std::this_thread::sleep_for(poll_interval);
    }

    if (failure) {
        kill_group(*pid);
        finish_reading(readers, *pid);
        reap(*pid);
        readers.join();
        return std::unexpected(*failure);
    }
    finish_reading(readers, *pid);
    reap(*pid);
    readers.join();
    auto stdout_read = readers.take_out();
    auto stderr_read = readers.take_err();
    return ProcessOutput {
        .status = status_from(info),
        .stdout_bytes = std::move(stdout_read.bytes),
        .stderr_bytes = std::move(stderr_read.bytes),
        .stdout_truncated = stdout_read.truncated,
        .stderr_truncated = stderr_read.truncated,
    };
}

std::string output_text(std::string_view bytes)
{
    auto const decoded = text::utf8_lossy(bytes);
    return std::string(text::trim(decoded));
}

std::string first_line(std::string_view text)
{
    for (auto line : text::lines(text)) {
        auto const trimmed = text::trim(line);
        if (!trimmed.empty()) {
            return std::string(trimmed);
        }
    }
    return {};
}

} // namespace quorven::verapdf::process

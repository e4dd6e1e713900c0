/*
 * Starts a program without a shell, collects its standard output and standard error through two
 * pipes, and waits for it to end. The order matters: the pipes exist before the spawn, the parent
 * gives up its write ends before it reads, and the child is reaped only after reading has stopped.
 * A separate lookup tells whether a program can be found on the PATH.
 */
#include <quorven/testing/process.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace quorven::testkit {

namespace {

// The test process's environment without the named variables. The strings
// stay owned by `environ`, which the test does not change while a program
// starts.
std::vector<char*> environment_without(std::vector<std::string> const& names)
{
    std::vector<char*> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string_view const text = *entry;
        // The name must be followed directly by '=': "PATH" drops "PATH=/bin" but keeps "PATHS=x".
        // The size test comes first so that the index is in range.
        bool const dropped = std::ranges::any_of(names, [&](std::string const& name) {
            return text.size() > name.size() && text.starts_with(name) && text[name.size()] == '=';
        });
        if (!dropped) {
            entries.push_back(*entry);
        }
    }
    // posix_spawnp finds the end of the list by this null pointer.
    entries.push_back(nullptr);
    return entries;
}

void close_pipe(std::array<int, 2>& ends)
{
    for (int& end : ends) {
        if (end >= 0) {
            close(end);
        }
        end = -1;
    }
}

} // namespace

// Gives nullopt when `argv` is empty or when the pipes or the spawn fail. A program that started
// and then failed still gives a result, so callers must look at exit_code too.
std::optional<ToolResult> run_tool(std::vector<std::string> const& argv, ToolOptions const& options)
{
    if (argv.empty()) {
        return std::nullopt;
    }
    // Close-on-exec, so that a program started by another thread at the same
    // time does not inherit these pipes and hold them open past our child's
    // end; dup2 onto 1 and 2 clears the flag for our child alone.
    std::array<int, 2> out_pipe {-1, -1};
    std::array<int, 2> err_pipe {-1, -1};
    if (pipe2(out_pipe.data(), O_CLOEXEC) != 0) {
        return std::nullopt;
    }
    if (pipe2(err_pipe.data(), O_CLOEXEC) != 0) {
        close_pipe(out_pipe);
        return std::nullopt;
    }
    // With the read end gone before the child starts, its writes to standard output meet a broken
    // pipe from the first byte on.
    if (options.stdout_mode == StdoutMode::ClosedPipe) {
        close(out_pipe[0]);
        out_pipe[0] = -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], STDERR_FILENO);
    // A child that reads its input gets end of file at once instead of waiting on the terminal.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

    std::vector<char*> args;
    for (auto const& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    // Declared outside the branch because `envp` may point into it and must stay valid until the
    // spawn.
    std::vector<char*> filtered_environment;
    char** envp = environ;
    if (!options.unset_environment.empty()) {
        filtered_environment = environment_without(options.unset_environment);
        envp = filtered_environment.data();
    }
    pid_t pid = 0;
    int const spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp);
    posix_spawn_file_actions_destroy(&actions);
    // As long as the parent held a write end, read would never report end of file and the loop
    // below would not finish.
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (spawned != 0) {
        if (out_pipe[0] >= 0) {
            close(out_pipe[0]);
        }
        close(err_pipe[0]);
        return std::nullopt;
    }

    ToolResult result;
    // Both pipes are watched together. Draining one before the other could leave the child blocked
    // on a full pipe while the parent waits for it.
    std::array<pollfd, 2> fds {{{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}}};
    std::array<std::string*, 2> const sinks {&result.out, &result.err};
    int open_count = out_pipe[0] >= 0 ? 2 : 1;
    bool killed = false;
    std::array<char, 65536> buffer;
    while (open_count > 0 && !killed) {
        // A negative descriptor is skipped by poll.
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        for (std::size_t i = 0; i < fds.size(); ++i) {
            // A pipe closed with nothing left in it may report POLLHUP without POLLIN; the read
            // then returns 0 and the descriptor is retired.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) {
                continue;
            }
            ssize_t const got = read(fds[i].fd, buffer.data(), buffer.size());
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_count;
                continue;
            }
            auto const size = static_cast<std::uint64_t>(got);
            // The limit holds for each stream separately. With max_output 10, 8 bytes held and 5
            // read, `room` is 2: two bytes are kept and the result is marked truncated. Filling
            // the limit exactly does not count as truncated. Unless the mode is Kill, reading goes
            // on and the excess is dropped, so the child is not held up.
            auto const room = options.max_output > sinks[i]->size() ? options.max_output - sinks[i]->size() : 0;
            sinks[i]->append(buffer.data(), static_cast<std::size_t>(std::min(room, size)));
            if (size > room) {
                result.truncated = true;
                if (options.overflow == OverflowMode::Kill) {
                    kill(pid, SIGKILL);
                    killed = true;
                    break;
                }
            }
        }
    }
    // After a kill or a failed poll, descriptors can still be open here.
    for (auto const& fd : fds) {
        if (fd.fd >= 0) {
            close(fd.fd);
        }
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    // A child ended by a signal, such as the SIGKILL above, sets `signal` and leaves exit_code at
    // its initial value.
    if (WIFEXITED(status)) {
        result.exit_code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    return result;
}

std::optional<ToolResult> run_tool(std::vector<std::string> const& argv, std::uint64_t max_output)
{
    return run_tool(argv, ToolOptions {.max_output = max_output});
}

bool has_tool(std::string const& program)
{
    char const* path = std::getenv("PATH");
    if (!path) {
        return false;
    }
    std::string const paths = path;
    std::size_t start = 0;
    // When no colon is left, `end` is clamped to the size and `start` then passes it. For "/a:/b"
    // the starts are 0 and 3, and 6 ends the loop.
    while (start <= paths.size()) {
        std::size_t const end = std::min(paths.find(':', start), paths.size());
        std::string const dir = paths.substr(start, end - start);
        if (!dir.empty() && access((std::filesystem::path(dir) / program).c_str(), X_OK) == 0) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

} // namespace quorven::testkit

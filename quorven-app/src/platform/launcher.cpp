/*
 * Starts a child process from a given executable or from the running one, and leaves a background
 * thread to reap it. launch_window finds the executable and passes it to launch_program, which
 * spawns it and hands the process id to the waiter. A failure in either step comes back as its
 * error code.
 */
#include "platform/launcher.h"

#include "platform/process.h"

#include <unistd.h>

#include <cerrno>
#include <vector>

namespace quorven::app::platform {

static_assert(std::char_traits<char>::length(window_waiter_name) <= max_thread_name);

std::expected<std::filesystem::path, std::error_code> executable_path()
{
    // readlink does not say whether it cut the path short, so the buffer
    // grows until the path fits with room to spare.
    std::vector<char> buffer(256);
    while (true) {
        ssize_t const length = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0) {
            return std::unexpected(std::error_code(errno, std::system_category()));
        }
        // A path of exactly 256 bytes fills the first buffer and looks the same as a cut one, so
        // it is read again with 512.
        if (static_cast<std::size_t>(length) < buffer.size()) {
            return std::filesystem::path {std::string(buffer.data(), static_cast<std::size_t>(length))};
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::expected<pid_t, std::error_code> launch_program(
    std::filesystem::path const& program, std::optional<std::string> const& path)
{
    SpawnRequest request {.program = program.string()};
    if (path) {
        request.arguments.push_back(*path);
    }
    auto const pid = spawn_program(request);
    // Without a waiter, the exited child would stay a zombie while this process runs.
    if (pid) {
        reap_in_background(*pid, window_waiter_name);
    }
    return pid;
}

std::expected<void, std::error_code> launch_window(std::optional<std::string> const& path)
{
    auto const program = executable_path();
    if (!program) {
        return std::unexpected(program.error());
    }
    auto const pid = launch_program(*program, path);
    if (!pid) {
        return std::unexpected(pid.error());
    }
    return {};
}

} // namespace quorven::app::platform

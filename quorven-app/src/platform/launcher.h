#pragma once

// Another window: every window of the desktop program is a process of its
// own, so a new window runs the program's own executable again.

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace quorven::app::platform {

// The name of the threads that wait for launched windows.
inline constexpr char const* window_waiter_name = "quorven-window";

// Starts this program again with `path` as its only argument (no argument
// without a path), inheriting the environment, the working folder and the
// standard streams, and returns as soon as it runs; a detached
// "quorven-window" thread reaps it when it exits. The error is the system's
// reason when the executable cannot be found or started.
std::expected<void, std::error_code> launch_window(std::optional<std::string> const& path);

// `launch_window` with another executable, for tests: returns the child's
// process id.
std::expected<pid_t, std::error_code> launch_program(
    std::filesystem::path const& program, std::optional<std::string> const& path);

// The running executable, from /proc/self/exe.
std::expected<std::filesystem::path, std::error_code> executable_path();

} // namespace quorven::app::platform

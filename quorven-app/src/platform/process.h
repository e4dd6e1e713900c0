#pragma once

// Child processes and helper threads of the window: programs started without
// a shell, so that arguments reach them exactly as given, and detached
// threads that wait for them, so that no child is left a zombie.

#include <sys/types.h>

#include <cstddef>
#include <expected>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

namespace quorven::app::platform {

struct SpawnRequest {
    // A path, or a name without a slash that is looked up on PATH.
    std::string program;
    // The arguments after the program's own name (argv[0] is `program`).
    std::vector<std::string> arguments = {};
    // The descriptor that becomes the child's standard output; -1 inherits
    // the program's.
    int stdout_fd = -1;
    // Standard input and standard error from and to /dev/null instead of
    // the program's own, for helpers whose chatter nobody reads.
    bool quiet = false;
};

// Starts the program with the inherited environment and working folder, the
// default action for every signal the program may have set aside and an
// empty signal mask. The error is the system's reason when it could not be
// started, including a program that is missing or not executable.
std::expected<pid_t, std::error_code> spawn_program(SpawnRequest const& request);

// The longest thread name Linux accepts, without its terminating NUL.
inline constexpr std::size_t max_thread_name = 15;

// Starts `body` on a detached thread named `name` (at most
// `max_thread_name` bytes, or the thread keeps the program's name) with a
// 2 MiB stack. False when the thread could not be started; `body` then never
// runs.
bool start_detached_thread(std::string const& name, std::function<void()> body);

// Waits for `pid` on a detached thread named `name`, so that the child is
// reaped when it exits. When that thread cannot be started the child runs on
// regardless.
void reap_in_background(pid_t pid, std::string const& name);

// Waits for `pid` to exit and returns its wait status, retrying when a
// signal interrupts the wait; -1 when it is not a child of this process.
int wait_for_child(pid_t pid);

} // namespace quorven::app::platform

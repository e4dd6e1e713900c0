#pragma once

// Runs an outside program as a child process: standard input on the null
// device, standard output and standard error captured into memory up to a
// byte cap each, a time limit and an optional cancel flag. The child always
// ends (by itself or killed) and is reaped before a run returns.
//
// The program and its arguments are handed to the operating system as an
// argument vector; nothing goes through a shell, so no argument needs
// quoting and none is ever split or expanded.

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace quorven::verapdf::process {

using Bytes = std::string;
using CancelFlag = std::shared_ptr<std::atomic<bool>>;

// A process to start. The caller prepares it completely; the runner only
// sets the three standard streams.
struct Command {
    // A path, or a bare name that is looked up along PATH.
    std::string program = {};
    std::vector<std::string> args = {};
    // Added to (or replacing entries of) the inherited environment.
    std::vector<std::pair<std::string, std::string>> env = {};
    std::optional<std::filesystem::path> working_dir = {};
};

// How a child ended: an exit code from 0 to 255, or the signal that ended it.
struct ExitStatus {
    std::optional<int> code;
    int signal = 0;
    bool core_dumped = false;

    [[nodiscard]] bool success() const { return code == 0; }
    friend bool operator==(ExitStatus const&, ExitStatus const&) = default;
};

// A run that ended by itself. A stream that went past its cap keeps its
// first cap bytes and says it was cut, so that callers never take a cut
// output for a whole one.
struct ProcessOutput {
    ExitStatus status;
    Bytes stdout_bytes;
    Bytes stderr_bytes;
    bool stdout_truncated = false;
    bool stderr_truncated = false;
};

enum class RunErrorKind : std::uint8_t {
    // The program could not be started.
    Spawn,
    // Asking whether the child had ended failed.
    Wait,
    // The time limit passed before the child ended.
    TimedOut,
    // The cancel flag was found set before the child ended.
    Cancelled,
};

struct RunError {
    RunErrorKind kind = RunErrorKind::Spawn;
    // The system's error for Spawn and Wait; empty otherwise.
    std::error_code error;
};

struct Limits {
    std::chrono::nanoseconds time {};
    std::uint64_t stdout_cap = 0;
    std::uint64_t stderr_cap = 0;
};

// Where a started child's standard stream comes from or goes to: a
// descriptor of this process, the parent's own stream, or the null device.
inline constexpr int inherit_stream = -1;
inline constexpr int null_stream = -2;

struct SpawnOptions {
    int in = inherit_stream;
    int out = inherit_stream;
    int err = inherit_stream;
    // A process group whose id is the child's pid, so that the whole group
    // can be ended at once.
    bool own_group = false;
};

// Starts the command without waiting for it, with the default action for
// every signal and an empty signal mask. The caller reaps the child. The
// error is the system's reason when it could not be started, including a
// program that is missing or not executable.
[[nodiscard]] std::expected<pid_t, std::error_code> spawn(Command const& command, SpawnOptions const& options);

// Starts the command in a process group of its own and waits for it,
// polling every 10 ms: first whether it has ended, then the cancel flag,
// then the deadline, so a child that has ended is never reported cancelled
// or timed out. On a time-out or a cancel the whole group is killed with
// SIGKILL, so a grandchild that holds the pipes cannot keep the run alive;
// the output read so far is discarded. Pipes are drained to their end
// beyond the caps, so a verbose child never blocks. Blocks the calling
// thread; uses two reader threads of its own, joined before it returns.
[[nodiscard]] std::expected<ProcessOutput, RunError> run(
    Command const& command, Limits const& limits, CancelFlag const& cancel = nullptr);

// The bytes as UTF-8 (each invalid sequence replaced by U+FFFD) with white
// space removed at both ends.
[[nodiscard]] std::string output_text(std::string_view bytes);

// The first line of the text that is not blank, trimmed; empty when there is
// none. Lines end at line feeds; a carriage return before one is dropped.
[[nodiscard]] std::string first_line(std::string_view text);

} // namespace quorven::verapdf::process

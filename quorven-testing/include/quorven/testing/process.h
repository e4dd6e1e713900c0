#pragma once

// Runs the programs that tests compare against (qpdf, pdfinfo, mutool) and
// the programs under test. Arguments go to the program as they are, never
// through a shell, so paths need no quoting.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorven::testkit {

struct ToolResult {
    // The exit status, or -1 when the program was ended by a signal.
    int exit_code = -1;
    // The signal that ended the program; 0 when it exited.
    int signal = 0;
    std::string out;
    std::string err;
    // True when a stream passed the output limit, so that `out` or `err`
    // misses its end.
    bool truncated = false;
};

// Where the program's standard output goes.
enum class StdoutMode {
    // Into `ToolResult::out`.
    Capture,
    // Into a pipe whose reading end is closed before the program starts, so
    // that every write fails with EPIPE (or raises SIGPIPE, which the
    // program inherits as the test process has it).
    ClosedPipe,
};

// What happens when a stream passes `max_output`.
enum class OverflowMode {
    // The rest is read and dropped, and the program runs to its end.
    Drop,
    // The program is killed at once; its exit status is then -1.
    Kill,
};

struct ToolOptions {
    // Bytes kept per stream.
    std::uint64_t max_output = 512ull << 20;
    OverflowMode overflow = OverflowMode::Drop;
    StdoutMode stdout_mode = StdoutMode::Capture;
    // Variables left out of the program's environment (the rest is the test
    // process's own).
    std::vector<std::string> unset_environment = {};
};

// Runs `argv[0]` (looked up on PATH unless it holds a slash) with the other
// arguments, standard input from /dev/null, and waits for it. Nothing when
// it could not be started. Safe to call from several threads at once.
[[nodiscard]] std::optional<ToolResult> run_tool(std::vector<std::string> const& argv, ToolOptions const& options);

// The same with default options except for the output limit.
[[nodiscard]] std::optional<ToolResult> run_tool(
    std::vector<std::string> const& argv, std::uint64_t max_output = 512ull << 20);

// True when `program` can be found on PATH.
[[nodiscard]] bool has_tool(std::string const& program);

} // namespace quorven::testkit

#pragma once

// Runs the reference tools (qpdf, pdfinfo, mutool) that tests compare
// against. Arguments go to the program as they are, never through a shell.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorven::testing {

struct ToolResult {
    // The exit status, or -1 when the program was killed by a signal.
    int exit_code = -1;
    std::string out;
    std::string err;
};

// Runs `argv[0]` (looked up on PATH) with the arguments and waits for it.
// Nothing when it could not be started. Output beyond `max_output` bytes per
// stream is dropped.
[[nodiscard]] std::optional<ToolResult> run_tool(
    std::vector<std::string> const& argv, std::uint64_t max_output = 512ull << 20);

// True when `program` can be found on PATH.
[[nodiscard]] bool has_tool(std::string const& program);

} // namespace quorven::testing

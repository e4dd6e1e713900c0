#pragma once

// Standard output as the subcommands write to it, and the two generic output
// writers. Every writer streams its JSON document into the output as it is
// produced, followed by one newline.

#include <quorven/cli/error.h>
#include <quorven/core/json.h>
#include <quorven/core/target.h>

#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace quorven::cli {

// A sink over a file descriptor with a small buffer of its own, so that a
// failed write (a reader that went away: EPIPE once SIGPIPE is ignored) is
// seen as a value. After the first failure nothing more is written.
class Output final : public core::json::Sink {
public:
    explicit Output(int fd)
        : m_fd(fd)
    {
    }
    Output(Output const&) = delete;
    Output& operator=(Output const&) = delete;
    ~Output() override;

    void write(std::string_view text) override;
    // Writes what is buffered; fails with the system's message of the first
    // failed write, now or earlier.
    [[nodiscard]] std::expected<void, Error> flush();

private:
    void drain();

    int m_fd;
    std::string m_buffer;
    int m_error = 0;
};

[[nodiscard]] inline core::json::Layout layout_for(bool pretty)
{
    return pretty ? core::json::Layout::Pretty : core::json::Layout::Compact;
}

// Writes a JSON array of node id strings and the newline, then flushes.
[[nodiscard]] std::expected<void, Error> write_targets(
    Output& out, std::span<core::SelectionTarget const> targets, bool pretty);

// Writes a value built at run time (object members sorted by key) and the
// newline, then flushes.
[[nodiscard]] std::expected<void, Error> write_value(Output& out, core::json::Value const& value, bool pretty);

// A path as JSON text; a path that is not valid UTF-8 fails with "path
// contains invalid UTF-8 characters".
[[nodiscard]] std::expected<std::string, Error> path_text(std::filesystem::path const& path);

} // namespace quorven::cli

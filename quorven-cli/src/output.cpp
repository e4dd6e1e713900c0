#include <quorven/cli/output.h>

#include <cerrno>

#include <unistd.h>

namespace quorven::cli {
namespace {

// Large enough that a record is written in few system calls, small enough
// that output streams out while a long record is being produced.
constexpr std::size_t buffer_limit = 64 * 1024;

} // namespace

Output::~Output()
{
    // A flush failure here has nowhere to go; callers that care flush first.
    drain();
}

void Output::write(std::string_view text)
{
    if (m_error != 0) {
        return;
    }
    m_buffer.append(text);
    if (m_buffer.size() >= buffer_limit) {
        drain();
    }
}

void Output::drain()
{
    std::size_t done = 0;
    while (m_error == 0 && done < m_buffer.size()) {
        auto const written = ::write(m_fd, m_buffer.data() + done, m_buffer.size() - done);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            m_error = errno;
            break;
        }
        done += static_cast<std::size_t>(written);
    }
    m_buffer.clear();
}

std::expected<void, Error> Output::flush()
{
    drain();
    if (m_error != 0) {
        return std::unexpected(Error(system_message(m_error)));
    }
    return {};
}

std::expected<void, Error> write_targets(Output& out, std::span<core::SelectionTarget const> targets, bool pretty)
{
    core::json::Writer writer(out, layout_for(pretty));
    writer.begin_array();
    for (auto const& target : targets) {
        writer.string(core::target_key(target));
    }
    writer.end_array();
    out.write("\n");
    return out.flush();
}

std::expected<void, Error> write_value(Output& out, core::json::Value const& value, bool pretty)
{
    core::json::Writer writer(out, layout_for(pretty));
    value.write(writer);
    out.write("\n");
    return out.flush();
}

std::expected<std::string, Error> path_text(std::filesystem::path const& path)
{
    auto const& native = path.native();
    if (!core::json::is_valid_utf8(native)) {
        return std::unexpected(Error("path contains invalid UTF-8 characters"));
    }
    return native;
}

} // namespace quorven::cli

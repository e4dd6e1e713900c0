/*
 * Tests a start-up path for existence alone and, when that fails, leaves one message in the state
 * twice, as status text and as open error; an existing path, or none, leaves both untouched.
 */
#include "shell/startup.h"

#include <fmt/format.h>

#include <filesystem>
#include <system_error>

namespace quorven::app::shell {

std::optional<std::string> startup_path_error(std::string const& path)
{
    std::error_code error;
    if (std::filesystem::exists(path, error)) {
        return std::nullopt;
    }
    // A path that is merely absent leaves the code clear, so the message's reason is supplied
    // here.
    if (!error) {
        error = std::make_error_code(std::errc::no_such_file_or_directory);
    }
    std::string const name = std::filesystem::path {path}.filename().string();
    return fmt::format("Cannot open {}: cannot read {}: {}", name.empty() ? path : name, path, error.message());
}

void note_startup_path(state::AppState& state, std::optional<std::string> const& path)
{
    if (!path) {
        return;
    }
    if (std::optional<std::string> message = startup_path_error(*path)) {
        state.status = *message;
        state.open_error = std::move(message);
    }
}

} // namespace quorven::app::shell

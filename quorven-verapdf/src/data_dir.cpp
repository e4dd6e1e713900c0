#include <quorven/verapdf/data_dir.h>

#include "text.h"

#include <fmt/format.h>

#include <cstdlib>

namespace quorven::verapdf::data_dir {
namespace fs = std::filesystem;

namespace {

std::optional<std::string> variable(char const* name)
{
    char const* value = std::getenv(name);
    if (value == nullptr || *value == '\0') {
        return std::nullopt;
    }
    return std::string(value);
}

bool present(std::optional<std::string> const& value)
{
    return value && !value->empty();
}

} // namespace

Environment current_environment()
{
    return Environment {
        .quorven_data_dir = variable("QUORVEN_DATA_DIR"),
        .xdg_data_home = variable("XDG_DATA_HOME"),
        .home = variable("HOME"),
    };
}

std::expected<fs::path, Missing> resolve(Environment const& environment)
{
    if (present(environment.quorven_data_dir)) {
        fs::path const data(*environment.quorven_data_dir);
        if (!data.is_absolute()) {
            return std::unexpected(Missing {Missing::Reason::RelativeDataDir, *environment.quorven_data_dir});
        }
        return data;
    }
#ifndef __APPLE__
    // The XDG convention ignores a relative XDG_DATA_HOME, as if it were
    // unset.
    if (present(environment.xdg_data_home)) {
        if (fs::path const xdg(*environment.xdg_data_home); xdg.is_absolute()) {
            return xdg / "quorven";
        }
    }
#endif
    if (!present(environment.home)) {
        return std::unexpected(Missing {});
    }
    fs::path const home(*environment.home);
    if (!home.is_absolute()) {
        return std::unexpected(Missing {Missing::Reason::RelativeHome, *environment.home});
    }
#ifdef __APPLE__
    return home / "Library/Application Support/quorven";
#else
    return home / ".local/share/quorven";
#endif
}

std::expected<fs::path, Missing> current()
{
    return resolve(current_environment());
}

std::optional<std::string> refused_value(Missing const& missing)
{
    switch (missing.reason) {
    case Missing::Reason::Unset:
        break;
    case Missing::Reason::RelativeDataDir:
        return fmt::format("QUORVEN_DATA_DIR must be an absolute path, not `{}`", text::utf8_lossy(missing.value));
    case Missing::Reason::RelativeHome:
        return fmt::format(
            "HOME must be an absolute path, not `{}`; set QUORVEN_DATA_DIR", text::utf8_lossy(missing.value));
    }
    return std::nullopt;
}

std::string missing_text(Missing const& missing)
{
    if (auto refused = refused_value(missing)) {
        return "no data directory; " + *refused;
    }
    return "no data directory; set QUORVEN_DATA_DIR";
}

} // namespace quorven::verapdf::data_dir

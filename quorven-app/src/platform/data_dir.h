#pragma once

// The program's data directory, where "recents.json" and "updater.lock"
// live beside the "verapdf" folder of the veraPDF installs.

#include <filesystem>
#include <optional>

namespace quorven::app::platform {

// The folder that holds the veraPDF folder, as the veraPDF library finds it
// (QUORVEN_DATA_DIR, else the XDG data home's "quorven" folder); none when
// the environment names none or names a relative one.
[[nodiscard]] std::optional<std::filesystem::path> data_dir();

} // namespace quorven::app::platform

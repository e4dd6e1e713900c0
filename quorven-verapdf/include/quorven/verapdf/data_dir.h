#pragma once

// The per-user data directory, where installed veraPDF releases (its
// "verapdf" folder), the command-line program's PDFium folder ("pdfium")
// and the desktop program's recent files and updater lock live. Every
// program and library of the project finds it through this one routine.
//
// QUORVEN_DATA_DIR comes first. Otherwise macOS uses "Library/Application
// Support/quorven" under HOME, and every other system the XDG base-directory
// convention: XDG_DATA_HOME joined with "quorven" when that is an absolute
// path, else HOME joined with ".local/share/quorven". An empty variable
// counts as unset. A relative data directory is refused rather than taken
// relative to the current folder, since the install deletes and runs what it
// finds there.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace quorven::verapdf::data_dir {

// The variables the data directory is made of.
struct Environment {
    std::optional<std::string> quorven_data_dir = std::nullopt;
    std::optional<std::string> xdg_data_home = std::nullopt;
    std::optional<std::string> home = std::nullopt;
};

// Reads the three variables from the process environment.
[[nodiscard]] Environment current_environment();

// Why there is no data directory.
struct Missing {
    enum class Reason : std::uint8_t {
        // Neither QUORVEN_DATA_DIR nor HOME (nor, off macOS, an absolute
        // XDG_DATA_HOME) names one.
        Unset,
        // QUORVEN_DATA_DIR names a relative path.
        RelativeDataDir,
        // HOME names a relative path.
        RelativeHome,
    };
    Reason reason = Reason::Unset;
    // The refused value for the two relative cases.
    std::string value = {};
    friend bool operator==(Missing const&, Missing const&) = default;
};

// The data directory the variables name.
[[nodiscard]] std::expected<std::filesystem::path, Missing> resolve(Environment const& environment);

// The data directory of the process environment.
[[nodiscard]] std::expected<std::filesystem::path, Missing> current();

// Which variable must be absolute and what it holds, e.g. "QUORVEN_DATA_DIR
// must be an absolute path, not `data`"; nothing when none was set.
[[nodiscard]] std::optional<std::string> refused_value(Missing const& missing);

// Why there is no data directory, as a message: "no data directory; set
// QUORVEN_DATA_DIR", or "no data directory; " and the refused value.
[[nodiscard]] std::string missing_text(Missing const& missing);

} // namespace quorven::verapdf::data_dir

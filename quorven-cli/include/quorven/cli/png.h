#pragma once

// PNG output of the command-line program.

#include <quorven/cli/error.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>

namespace quorven::cli::png {

// Checks that `path` names a PNG file by its extension ("png" in any letter
// case). Fails with "unsupported image format `{}`; only png is written" for
// another image extension and "cannot tell the image format of {} from its
// extension" otherwise.
[[nodiscard]] std::expected<void, Error> check_extension(std::filesystem::path const& path);

// Writes straight-alpha RGBA pixels (rows from the top) as an 8-bit RGBA
// PNG. The image goes to a new file beside `path` that replaces it only when
// it is complete, so a failed write leaves the old file in place; a `path`
// that is the same file as `keep` (the input) is refused.
[[nodiscard]] std::expected<void, Error> write_rgba(std::filesystem::path const& path,
    std::span<std::uint8_t const> pixels, std::uint32_t width, std::uint32_t height, std::filesystem::path const& keep);

} // namespace quorven::cli::png

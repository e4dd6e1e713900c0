#pragma once

// Takes one entry out of a zip archive into a file, with a reader of our
// own: the central directory is found and checked, the entry is stored or
// DEFLATE-compressed, its size is capped and its CRC-32 verified. Zip64,
// encrypted entries and multi-part archives are refused; the installer
// archive needs none of them.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace quorven::verapdf::zip {

// The largest entry that is extracted, measured after decompression: it
// bounds the disk space a damaged or hostile archive can make us write.
inline constexpr std::uint64_t entry_cap = 134217728;

enum class ZipErrorKind : std::uint8_t {
    // Reading the archive, writing the output or decompressing failed.
    Io,
    // The archive breaks one of the rules its reading relies on.
    Invalid,
    MissingEntry,
    TooLarge,
    CrcMismatch,
};

struct ZipError {
    ZipErrorKind kind = ZipErrorKind::Io;
    // Io: the system's or the decompressor's message; Invalid: which rule
    // was broken ("too short", "zip64 archives are not supported", ...).
    std::string detail = {};
    // MissingEntry, TooLarge, CrcMismatch: the entry name.
    std::string name = {};
    // TooLarge: the entry cap.
    std::uint64_t limit = 0;
    friend bool operator==(ZipError const&, ZipError const&) = default;
};

// "reading archive failed: {}", "invalid archive: {}", "archive has no entry
// `{}`", "entry `{}` is larger than the allowed {} bytes", "entry `{}` failed
// its CRC-32 check".
[[nodiscard]] std::string zip_error_text(ZipError const& error);

// Writes the uncompressed bytes of the entry whose name equals `name` byte
// for byte to `output` (created with mode 0666 less the umask, truncated).
// The output is created before the archive is examined and is left as far
// as it got when a later check fails: the caller discards it. Only the end
// of the archive (at most 65557 bytes), its central directory and the one
// entry's data are read.
[[nodiscard]] std::expected<void, ZipError> extract_entry(
    std::filesystem::path const& archive, std::string_view name, std::filesystem::path const& output);

} // namespace quorven::verapdf::zip

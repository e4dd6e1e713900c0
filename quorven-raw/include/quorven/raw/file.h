#pragma once

// Reading a file's bytes: small files are read into memory, large regular
// files are mapped read-only.

#include <quorven/raw/object.h>

#include <atomic>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <system_error>

namespace quorven::raw {

// The size from which a regular file is mapped rather than read. A mapping
// costs the process nothing but address space (the pages are the system's
// page cache), but a file cut short while it is mapped faults the reader
// (SIGBUS) when it touches the lost pages; below this size the bytes are
// copied, so ordinary files can change on disk while they are open.
inline constexpr std::size_t mapped_file_threshold = std::size_t {64} << 20;

struct FileReadOptions {
    // Checked between reads: once set, the read stops with
    // std::errc::operation_canceled.
    std::atomic<bool> const* stopped = nullptr;
    // Regular files of at least this many bytes are mapped.
    std::size_t map_from = mapped_file_threshold;
};

// Reads the file at `path` whole, or maps it. Fails with the system's error
// (a directory fails when it is read, like any other file that cannot be).
[[nodiscard]] std::expected<SharedBytes, std::error_code> read_file_bytes(
    std::filesystem::path const& path, FileReadOptions const& options = {});

} // namespace quorven::raw

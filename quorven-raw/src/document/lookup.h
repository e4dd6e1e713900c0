#pragma once

// What the load shares with the lookups: the last steps of reading an object
// from the file.

#include <quorven/raw/document.h>

#include <cstdint>

namespace quorven::raw::document {

// The object parsed from the header at `offset` as `get_object` gives it:
// found through `entry_revision`, its stream marked with its reference for
// `decode_stream`, and its strings decrypted in a file the empty user
// password opens.
[[nodiscard]] IndirectObject in_file_object(
    RawDocument const& raw, ParsedObject parsed, std::uint64_t offset, std::uint64_t entry_revision);

} // namespace quorven::raw::document

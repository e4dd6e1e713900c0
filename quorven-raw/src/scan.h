#pragma once

// The object-header scan over the whole file, and the token-start test that
// the readers of the file's tail and of damaged cross-reference data share.

#include <quorven/raw/object.h>

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace quorven::raw {

// One "N G obj" found anywhere in the file, valid or not as an object.
struct ScannedHeader {
    // Offset of the object number's first digit, and just past "obj".
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::uint32_t number = 0;
    // As written; callers saturate it where the model keeps 16 bits.
    std::uint32_t generation = 0;
};

struct ScannedHeaders {
    // In file order.
    std::vector<ScannedHeader> headers;
    // Every position in `headers`, by object number, then in file order: one
    // sorted array rather than a list per number, which took a heap block
    // for each object of the file.
    std::vector<std::uint64_t> by_number;

    // The positions of the headers of `number`, in file order.
    [[nodiscard]] std::span<std::uint64_t const> positions_of(std::uint32_t number) const;
};

namespace scan {

// Every object header of the file: "obj" followed by a boundary byte or the
// end, preceded by white-space, a generation, white-space and an object
// number (both decimal, both within 32 bits), the number preceded by a
// boundary byte or the start of the file. Comments between the parts are not
// allowed. One linear pass.
[[nodiscard]] ScannedHeaders scan_object_headers(ByteView bytes);

// True when `position` could start a token: it is 0, or the byte before it
// is a boundary byte. False when the byte before it lies past the end.
[[nodiscard]] bool at_token_start(ByteView bytes, std::uint64_t position);

// Every occurrence of `needle` from left to right, a search resuming just
// past each hit.
[[nodiscard]] std::vector<std::uint64_t> find_all(ByteView bytes, std::string_view needle);

} // namespace scan
} // namespace quorven::raw

#pragma once

// Byte searches over file data. Forward searches use glibc's memmem (a
// linear two-way search); the backward search is our own.

#include <quorven/raw/object.h>

#include <cstdint>
#include <optional>
#include <string_view>

namespace quorven::raw {

// True when `needle` occurs in `bytes` exactly at `pos`.
bool starts_with_at(ByteView bytes, std::uint64_t pos, std::string_view needle);

// The first occurrence of `needle` at or after `from`.
std::optional<std::uint64_t> find_forward(ByteView bytes, std::uint64_t from, std::string_view needle);

// The last occurrence of `needle` that ends at or before `before`.
std::optional<std::uint64_t> find_backward(ByteView bytes, std::uint64_t before, std::string_view needle);

} // namespace quorven::raw

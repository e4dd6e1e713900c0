#pragma once

// Bytes written as hexadecimal, the way published test vectors give them.

#include <quorven/raw/object.h>

#include <string>
#include <string_view>

namespace quorven::testkit {

// The bytes of hex digit pairs (either case); every other character, such as
// spaces between groups, is skipped, and an odd last digit is dropped.
[[nodiscard]] raw::Bytes from_hex(std::string_view hex);

// Two lower-case hex digits a byte.
[[nodiscard]] std::string to_hex(raw::ByteView bytes);

} // namespace quorven::testkit

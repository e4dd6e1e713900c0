#pragma once

// The text forms of operand values that the capture keeps and writes back
// into rewritten content.

#include <quorven/raw/object.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quorven::core::capture {

// An operand as text; containers deeper than nine levels end in "...".
[[nodiscard]] std::string operand_text(raw::Object const& value, std::size_t depth = 0);

// Decodes #xx escapes; nothing when a "#" is not followed by two hex digits.
[[nodiscard]] std::optional<raw::Bytes> decode_name_escapes(std::string_view text);

// A name's bytes as text: themselves when UTF-8, else "{non-ascii key}".
[[nodiscard]] std::string name_text(raw::ByteView bytes);

// The value as a name's text; nothing when it is no name.
[[nodiscard]] std::optional<std::string> name_of(raw::Object const& value);

// The number in the shortest decimal form that reads back as the same
// double, never in exponent form ("100", "0.5").
[[nodiscard]] std::string plain_number(double value);

// A real as operand text: decimal with at least one digit after the point
// for magnitudes in [1e-4, 1e16) and zero, else exponent form ("1e-5").
[[nodiscard]] std::string real_text(double value);

} // namespace quorven::core::capture

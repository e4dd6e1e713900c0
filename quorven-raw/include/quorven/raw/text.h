#pragma once

// Text forms of raw values, as shown to the user: close to PDF syntax, but a
// stream's data is summarised, not reproduced.

#include <quorven/raw/object.h>

#include <string>
#include <string_view>

namespace quorven::raw::object {

// The first entry of `dict` whose key bytes equal `key` exactly, or null.
[[nodiscard]] Object const* dict_get(Dict const& dict, std::string_view key);

// The bytes as UTF-8, each invalid sequence replaced by U+FFFD.
[[nodiscard]] std::string text_lossy(ByteView bytes);

// Appends `code` as UTF-8; a value beyond U+10FFFF appends nothing.
void append_utf8(std::string& out, char32_t code);

// "/" and the name's bytes, with #xx for every byte outside "!".."~" and for
// the delimiters and "#".
[[nodiscard]] std::string write_name(ByteView bytes);

// The shortest decimal text that reads back to the same double, never with an
// exponent, always with a ".": 3.0 is "3.0". A value that is not finite is
// written "0.0".
[[nodiscard]] std::string write_real(double value);

// A literal string's bytes in parentheses, escaped.
[[nodiscard]] std::string write_literal_string(ByteView bytes);

// The PDF-like text of a value; a stream is written as its dictionary and
// "stream[N bytes]".
[[nodiscard]] std::string write_syntax(ObjectValue const& value);

// "12 0 R".
[[nodiscard]] std::string write_reference(ObjRef reference);

} // namespace quorven::raw::object

#pragma once

// Small text helpers shared by the modules of this library.

#include <string>
#include <string_view>
#include <vector>

namespace quorven::verapdf::text {

// The bytes as UTF-8, each invalid sequence replaced by U+FFFD (one per
// maximal invalid subpart, as the Unicode standard recommends).
[[nodiscard]] std::string utf8_lossy(std::string_view bytes);

// The text without Unicode white space (the White_Space property) at either
// end. Expects valid UTF-8.
[[nodiscard]] std::string_view trim(std::string_view text);

// The text without ASCII white space at either end: what XML and the Java
// property listing count as blanks.
[[nodiscard]] std::string_view trim_ascii(std::string_view text);

// The lines of the text, split at line feeds, each without a carriage return
// just before its line feed. A final line feed ends the last line.
[[nodiscard]] std::vector<std::string_view> lines(std::string_view text);

// An optional "+", then one or more ASCII digits whose value fits `max`.
[[nodiscard]] bool parse_unsigned(std::string_view text, unsigned long long max, unsigned long long& out);

} // namespace quorven::verapdf::text

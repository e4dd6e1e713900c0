#pragma once

#include <cstddef>
#include <string>

namespace quorven::core::tags {

// `text` when it has at most `max_chars` characters (code points); otherwise
// its first `max_chars` - 1 characters followed by "…".
[[nodiscard]] std::string cut_text(std::string text, std::size_t max_chars);

} // namespace quorven::core::tags

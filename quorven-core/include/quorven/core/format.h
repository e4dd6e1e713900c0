#pragma once

// Number and rectangle texts shared by messages and inspector rows.

#include <quorven/core/page_box.h>

#include <string>

namespace quorven::core {

// Four decimals, then trailing zeros and a trailing "." removed; "-0"
// becomes "0". So 612.0 is "612", 0.5 is "0.5", -0.00001 is "0".
[[nodiscard]] std::string format_number(double value);

// "[x0 y0 x1 y1]", each written by format_number.
[[nodiscard]] std::string format_rect(Rect const& rect);

} // namespace quorven::core

#pragma once

// The core writes every length of its inspector rows in points ("12 pt",
// "595.28 × 841.89 pt"); the inspector shows them in the unit chosen in the
// status bar. Only the numbers in front of " pt" change; every other
// character of a value stays as the core wrote it.

#include "units.h"

#include <string>
#include <string_view>

namespace quorven::app::units {

// `text` with every point length, and every size of numbers joined by
// " × " in front of " pt", rewritten in `unit` with the unit's decimals. A
// " pt" that begins a word ("ptr"), starts the text or follows no number is
// left as it is; so is a number that does not read (a lone "-", two
// points). For pt the text comes back unchanged.
[[nodiscard]] std::string convert_pt_lengths(std::string_view text, LengthUnit unit);

} // namespace quorven::app::units

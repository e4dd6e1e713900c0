#pragma once

// The short texts of numbers that every panel shows: lengths in the unit
// chosen in the status bar, plain decimals without trailing zeros, and
// counts with thousands separators. Lengths are held in PDF points
// everywhere; only the text shown is converted.

#include <quorven/core/format.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace quorven::app::state {
struct AppState;
} // namespace quorven::app::state

namespace quorven::app::units {

enum class LengthUnit : std::uint8_t { Pt, Mm, In, Px };

// "pt", "mm", "in", "px".
[[nodiscard]] std::string_view suffix(LengthUnit unit);
// How many of the unit one point is: 1, 25.4 / 72, 1 / 72, 4 / 3.
[[nodiscard]] double per_point(LengthUnit unit);
// The digits shown after the point: 3 for inches, 2 for the others.
[[nodiscard]] std::uint16_t decimals(LengthUnit unit);

// Plain decimals are the core's: the value rounded to a number of digits
// after the point, without trailing zeros.
using core::format_decimal;

// A length in points, in `unit`: "612 pt", "210 mm", "8.5 in", "816 px".
[[nodiscard]] std::string format_length(LengthUnit unit, double points);
// The same without the unit's name: "612", "210", "8.5", "816".
[[nodiscard]] std::string format_bare_length(double points, LengthUnit unit);

// "1,234,567": decimal digits with a comma between groups of three.
[[nodiscard]] std::string format_count(std::uint64_t count);

} // namespace quorven::app::units

namespace quorven::app::state {

// The unit chosen in the status bar and the /UserUnit of the current page:
// 1 without a document, for a page out of range, and for a value that is
// not above 0.
[[nodiscard]] std::pair<units::LengthUnit, double> display_unit(AppState const& state);

} // namespace quorven::app::state

#pragma once

// Number, rectangle and label texts shared by messages, inspector rows and
// navigation trees.

#include <quorven/core/capture.h>
#include <quorven/core/page_box.h>

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quorven::core {

// The value rounded to `max_decimals` digits after the point (exact ties to
// the even digit), then trailing zeros and a trailing point removed; a text
// without a point keeps its zeros. A result of "-0" is "0". Never an
// exponent: 1e21 is written out in full. Values that are not finite are
// "NaN", "inf" and "-inf". Never fails.
[[nodiscard]] std::string format_decimal(double value, std::uint16_t max_decimals);

// format_decimal with four decimals: 612.0 is "612", 0.5 is "0.5", -0.00001
// is "0".
[[nodiscard]] std::string format_number(double value);

// "[x0 y0 x1 y1]", each written by format_number.
[[nodiscard]] std::string format_rect(Rect const& rect);

// The text when it has at most `max` characters (code points); otherwise its
// first `max` - 1 characters and "…", `max` characters in all.
[[nodiscard]] std::string truncate_text(std::string_view text, std::size_t max);

// A single value for a row: more than 160 characters become the first 160
// and "…".
[[nodiscard]] std::string truncate_value(std::string_view text);

// " /{Type}" and " /{Subtype}" for those the artifact names; "" for neither.
[[nodiscard]] std::string artifact_kind_text(capture::ArtifactInfo const& artifact);

// The label of a marked-content sequence: "Artifact" and its kind for an
// artifact, "{tag} MCID {mcid}" for one with an MCID, the tag alone else.
[[nodiscard]] std::string mc_label(capture::MarkedSequence const& sequence);

// `one` for a count of 1, `many` for any other: by default the "" or "s"
// that ends an English noun ("1 page", "0 pages", "2 pages").
template<std::integral Count>
[[nodiscard]] constexpr std::string_view plural(Count count, std::string_view one = "", std::string_view many = "s")
{
    return count == 1 ? one : many;
}

} // namespace quorven::core

/*
 * Computes where a ruler's ticks go and which of them carry a label, and builds the text of its
 * tooltip. Page extents are first multiplied by the user unit, the tick distance is then chosen in
 * the display unit, and each tick is mapped back to the screen.
 */
#include "center/canvas/rulers.h"

#include <quorven/core/format.h>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace quorven::app::scroll {

namespace {

constexpr double epsilon = std::numeric_limits<double>::epsilon();

// The length in the unit that `want` rounds up to among 1, 2 and 5 times a
// power of ten; 1 when `want` is no usable length.
double tick_step(double want)
{
    if (!std::isnormal(want)) {
        return 1.0;
    }
    double const base = std::pow(10.0, std::floor(std::log10(want)));
    // The small allowance absorbs rounding: a length a hair above 2 still gives 2 and not 5. A
    // length of 37 has base 10 and gives 50; one of 7 passes all three factors and gives 10.
    double const limit = want * 0.999999999;
    for (double const factor : {1.0, 2.0, 5.0}) {
        if (factor * base >= limit) {
            return factor * base;
        }
    }
    return 10.0 * base;
}

} // namespace

std::vector<Tick> ruler_ticks(
    units::LengthUnit unit, float screen_start, float screen_end, double page_start, double page_end, double user_unit)
{
    std::vector<Tick> ticks;
    double const span = static_cast<double>(screen_end) - static_cast<double>(screen_start);
    // Written as a negation so that a NaN span is refused too.
    if (!(std::abs(span) >= 1.0)) {
        return ticks;
    }
    double const p0 = page_start * user_unit;
    double const p1 = page_end * user_unit;
    if (!(p1 - p0 != 0.0) || !std::isfinite(p1 - p0)) {
        return ticks;
    }
    double const per_point = units::per_point(unit);
    double const scale = span / (p1 - p0);
    // The length in the display unit that covers 56 screen points, rounded up. With one unit per
    // point at scale 1, 56 becomes 100, and half is 50: a page from 0 to 612 gets k from 0 to 12,
    // labelled at 0, 100 and so on to 600.
    double const step = tick_step(per_point * 56.0 / std::abs(scale));
    double const half = step / per_point * 0.5;
    double const first = std::ceil(std::min(p0, p1) / half);
    double const last = std::floor(std::max(p0, p1) / half);
    if (!std::isfinite(first) || !std::isfinite(last)) {
        return ticks;
    }
    std::uint16_t const decimals = units::decimals(unit);
    for (double k = first; k <= last && ticks.size() < max_ruler_ticks; k += 1.0) {
        // Multiplied out from the whole number k, so that rounding errors do not add up along the
        // ruler.
        double const at = half * k;
        Tick tick;
        tick.position = static_cast<float>(static_cast<double>(screen_start) + scale * (at - p0));
        // Even k are the whole steps and get the label. The test holds for negative k too: -3
        // leaves -1 and stays unlabelled.
        if (std::abs(k - 2.0 * std::trunc(k / 2.0)) < epsilon) {
            tick.label = units::format_decimal(at * per_point, decimals);
        }
        ticks.push_back(std::move(tick));
    }
    return ticks;
}

std::string ruler_tooltip(double user_unit)
{
    std::string text = "Ruler origin: the top-left corner of the page as shown (its CropBox, turned by /Rotate). x "
                       "grows to the right and y downwards, like the display coordinates in the status bar. Values "
                       "are in the unit chosen in the status bar.";
    if (!(std::abs(user_unit - 1.0) < epsilon)) {
        std::string const value = core::format_number(user_unit);
        text += fmt::format(
            " This page has /UserUnit {}: lengths are the coordinates in the file times {}.", value, value);
    }
    return text;
}

} // namespace quorven::app::scroll

/*
 * Converts lengths from points to the chosen unit and formats them, and groups the digits of
 * counts. Both length formatters share one factor and one digit count per unit, so their numbers
 * agree. The page's user unit is handed back beside the chosen unit and is not applied here.
 */
#include "units.h"

#include "state/app_state.h"

#include <fmt/format.h>

namespace quorven::app::units {

std::string_view suffix(LengthUnit unit)
{
    switch (unit) {
    case LengthUnit::Pt:
        return "pt";
    case LengthUnit::Mm:
        return "mm";
    case LengthUnit::In:
        return "in";
    case LengthUnit::Px:
        return "px";
    }
    return "pt";
}

double per_point(LengthUnit unit)
{
    switch (unit) {
    case LengthUnit::Pt:
        return 1.0;
    case LengthUnit::Mm:
        return 25.4 / 72.0;
    case LengthUnit::In:
        return 1.0 / 72.0;
    case LengthUnit::Px:
        // A pixel here is 1/96 inch and a point 1/72 inch, hence 96 / 72.
        return 4.0 / 3.0;
    }
    return 1.0;
}

std::uint16_t decimals(LengthUnit unit)
{
    // A hundredth of an inch is already 0.254 mm, so inches need the extra digit for similar
    // precision.
    return unit == LengthUnit::In ? 3 : 2;
}

std::string format_length(LengthUnit unit, double points)
{
    return fmt::format("{} {}", format_decimal(points * per_point(unit), decimals(unit)), suffix(unit));
}

std::string format_bare_length(double points, LengthUnit unit)
{
    return format_decimal(points * per_point(unit), decimals(unit));
}

std::string format_count(std::uint64_t count)
{
    std::string const digits = std::to_string(count);
    std::string out;
    out.reserve(digits.size() + digits.size() / 3);
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in where a multiple of three digits remains: 1234567 gets one at i = 1 and
        // i = 4. Excluding i = 0 keeps 123456 from starting with a comma.
        if (i != 0 && (digits.size() - i) % 3 == 0) {
            out += ',';
        }
        out += digits[i];
    }
    return out;
}

} // namespace quorven::app::units

namespace quorven::app::state {

std::pair<units::LengthUnit, double> display_unit(AppState const& state)
{
    double user_unit = 1.0;
    if (state.document && state.document->view.page < state.document->document.pages.size()) {
        double const value = state.document->document.pages[state.document->view.page].user_unit;
        // NaN fails the comparison and keeps 1.
        if (value > 0) {
            user_unit = value;
        }
    }
    return {state.unit, user_unit};
}

} // namespace quorven::app::state

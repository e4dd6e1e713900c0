#pragma once

// The comparison of two selected nodes: the gap between their boxes, how
// their edges line up, and the print boxes of the current page.

#include "inspector/header.h"
#include "inspector/object_sections.h"

#include <quorven/core/document.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorven::app::inspector {

inline constexpr double touch_tolerance = 0.001;

enum class GapKind : std::uint8_t { Vertical, Horizontal, Diagonal, Touch, Overlap };

struct Gap {
    GapKind kind = GapKind::Touch;
    // Vertical: A lies wholly above B; horizontal: B lies wholly right of A.
    bool side = false;
    double distance = 0.0;
    friend bool operator==(Gap, Gap) = default;
};

// Lengths are points times `factor`, written in `unit`.
struct LengthScale {
    double factor = 1.0;
    units::LengthUnit unit = units::LengthUnit::Pt;
};

[[nodiscard]] Gap measure_gap(core::Rect const& a, core::Rect const& b);
[[nodiscard]] std::string_view gap_wording(Gap const& gap);
// The distance in the three units other than the chosen one, in the order
// pt, mm, in, px: each value and unit name.
[[nodiscard]] std::vector<std::pair<std::string, std::string>> unit_chips(double points, LengthScale scale);
[[nodiscard]] std::string edge_delta_text(double delta, LengthScale scale);
[[nodiscard]] std::vector<RowSpec> alignment_rows(core::Rect const& a, core::Rect const& b, LengthScale scale);
// "Bleed", "Trim size" and "Safe area" of a page.
[[nodiscard]] std::vector<RowSpec> print_box_rows(core::PageInfo const& page, LengthScale scale);

// The crumbs that name both nodes: A's structure path from the root down
// to A, then B.
[[nodiscard]] std::vector<Crumb> compare_crumb_list(
    state::AppState const& state, SelectionTarget const& a, SelectionTarget const& b);
// The crumbs row: A's path with A selected, "+" and B; a click on a crumb
// asks to select it.
void compare_crumbs(
    state::AppState const& state, SelectionTarget const& a, SelectionTarget const& b, InspectorRequests& requests);

// The body of the comparison: the note that both nodes need a box on one
// page, or the three sections.
void compare_body(std::optional<std::pair<core::Rect, core::Rect>> const& boxes, LengthScale scale,
    state::AppState const& state, InspectorRequests& requests);

} // namespace quorven::app::inspector

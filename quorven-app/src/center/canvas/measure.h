#pragma once

// The measuring tool: a drag across a page, or two clicks, measures a
// distance, with Shift keeping the line on a multiple of 45 degrees; the
// Measure card's lines; and the pointer readout that names the position
// under the pointer and the page boxes around it.

#include "state/app_state.h"
#include "units.h"

#include <quorven/core/document.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct ImDrawList;
struct ImVec2;
struct ImRect;

namespace quorven::app::center::canvas::measure {

using Point = std::array<double, 2>;

// `point` snapped against `start`: projected onto the nearest of the eight
// rays at multiples of 45 degrees (the angle in eighths of a turn rounded
// half away from zero), which may point backwards; a point on the start
// stays where it is.
[[nodiscard]] Point snapped(Point start, Point point);

// The pointer's dealings with a page in one frame, as the measuring tool
// reads them; each part is optional and they apply in this order.
struct PointerEvents {
    std::uint32_t page = 0;
    std::optional<Point> drag_start;
    std::optional<Point> drag;
    std::optional<Point> click;
    bool shift = false;
};

// Applies the events to the measurement: a drag start begins a measurement
// at the press point, a drag moves its end; a click places the first point,
// or the second on the same page.
void apply(state::Measure& measure, PointerEvents const& events);

// The keys of one frame for the keyboard's measuring: the arrow presses
// (Right less Left, Down less Up), whether Ctrl made them long steps, and a
// Return with or without Shift.
struct KeyEvents {
    int right = 0;
    int down = 0;
    bool long_steps = false;
    bool place = false;
    bool shift = false;
};

// One point of page space a press, ten with Ctrl.
inline constexpr double key_step = 1.0;
inline constexpr double long_key_step = 10.0;

// The keyboard's way to measure on `page`: its point (put at `from` when it
// is on no page or another one) moves by the arrow presses along `right`
// and `down`, the page-space directions of the screen's right and down (of
// any length but 0), then a Return places it as a click there would, with
// Shift snapping the second point.
void apply_keys(
    state::DocumentView& view, std::uint32_t page, Point from, Point right, Point down, KeyEvents const& keys);

// The Measure card's content: the title, then "Distance: …", "Δx: …" and
// "Δy: …" for a measurement (components signed), else the hint.
[[nodiscard]] std::vector<std::string> card_lines(
    state::Measure const& measure, units::LengthUnit unit, double user_unit);

inline constexpr char const* card_hint
    = "Measure: drag across the page, or click two points. Hold Shift to snap to 45\u00B0.";

// The Measure card's body in the current window: its title and lines, as a
// labelled group whose lines accessibility reads.
void show_card_body(state::Measure const& measure, units::LengthUnit unit, double user_unit);

// The two texts of the pointer readout: the position ("x 1  y 2 in") and
// the page boxes around it ("inside Trim · Crop", "outside every box").
[[nodiscard]] std::array<std::string, 2> pointer_readout(
    core::PageInfo const& page, units::LengthUnit unit, Point point, double user_unit);

// The short ticks across both ends of a measured segment (screen points).
void paint_end_ticks(ImDrawList* draw_list, ImVec2 start, ImVec2 end);

} // namespace quorven::app::center::canvas::measure

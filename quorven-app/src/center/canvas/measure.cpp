/*
 * Turns pointer and key input into a two-point measurement and shows it as card text, a pointer
 * readout and end ticks. Changes to the Measure go through apply; apply_keys moves a cursor of its
 * own and hands its point to apply, so keys and mouse share one measurement. Points stay in page
 * coordinates, and the user unit is multiplied in only when text is made. The ticks alone work on
 * screen positions.
 */
#include "center/canvas/measure.h"

#include "components/draw.h"
#include "components/response.h"
#include "platform/a11y.h"
#include "platform/probe.h"
#include "theme/theme.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quorven::app::center::canvas::measure {

namespace {

constexpr double root_half = 0.7071067811865476;
// Ordered by eighth turns from the positive x axis, because snapped uses the rounded angle as the
// index. Each has length 1, so a dot product with it gives a distance along it directly.
constexpr std::array<Point, 8> snap_directions {{
    {1.0, 0.0},
    {root_half, root_half},
    {0.0, 1.0},
    {-root_half, root_half},
    {-1.0, 0.0},
    {-root_half, -root_half},
    {0.0, -1.0},
    {root_half, -root_half},
}};

// Indexed by the numeric value of the box kind, so the order must follow that enum.
constexpr std::array<char const*, 5> box_names {"Media", "Crop", "Bleed", "Trim", "Art"};

// Points on an edge count as inside. A rectangle with its corners swapped would contain nothing.
bool contains(core::Rect const& rect, Point point)
{
    return point[0] >= rect.x0 && point[0] <= rect.x1 && point[1] >= rect.y0 && point[1] <= rect.y1;
}

// A component of the measurement: signed when above 0.
std::string signed_length(units::LengthUnit unit, double points)
{
    std::string text = units::format_length(unit, points);
    if (points > 0.0 && !text.starts_with('-')) {
        text.insert(text.begin(), '+');
    }
    return text;
}

} // namespace

// Picks the nearest of the eight directions and projects the point onto it. From (0, 0), the point
// (10, 4) lies at about 22 degrees and becomes (10, 0); (10, 6) lies at about 31 degrees and
// becomes (8, 8).
Point snapped(Point start, Point point)
{
    double const dx = point[0] - start[0];
    double const dy = point[1] - start[1];
    if (dx == 0.0 && dy == 0.0) {
        return point;
    }
    // std::round takes halves away from zero.
    auto eighth = static_cast<long>(std::round(std::atan2(dy, dx) / (std::numbers::pi / 4.0))) % 8;
    // atan2 gives negative angles below the x axis and % keeps the sign, so straight down comes
    // out as -2 and becomes index 6.
    if (eighth < 0) {
        eighth += 8;
    }
    Point const u = snap_directions[static_cast<std::size_t>(eighth)];
    double const t = dx * u[0] + dy * u[1];
    return {start[0] + t * u[0], start[1] + t * u[1]};
}

// The start is handled before the drag, so one call may carry both. Starting a drag puts both ends
// on the same point and counts as measured at once, with length 0.
void apply(state::Measure& measure, PointerEvents const& events)
{
    if (events.drag_start) {
        measure.state = state::MeasureState::Measured;
        measure.start = *events.drag_start;
        measure.end = *events.drag_start;
        measure.page = events.page;
    }
    if (events.drag && !measure.empty()) {
        measure.end = events.shift ? snapped(measure.start, *events.drag) : *events.drag;
        measure.state = state::MeasureState::Measured;
    }
    if (events.click) {
        // The second click on the same page completes the measurement and a third begins a new
        // one. A click on another page starts over there, since the two points would lie in
        // different coordinates. `end` keeps its old value after a first click, so read it only in
        // the Measured state.
        if (measure.state != state::MeasureState::FirstPoint || measure.page != events.page) {
            measure.state = state::MeasureState::FirstPoint;
            measure.start = *events.click;
            measure.page = events.page;
        } else {
            measure.end = events.shift ? snapped(measure.start, *events.click) : *events.click;
            measure.state = state::MeasureState::Measured;
        }
    }
}

// `right` and `down` are directions in page coordinates and may have any length: each is scaled to
// length 1 first, so three presses along (2, 0) move three steps, not six.
void apply_keys(
    state::DocumentView& view, std::uint32_t page, Point from, Point right, Point down, KeyEvents const& keys)
{
    if (keys.right == 0 && keys.down == 0 && !keys.place) {
        return;
    }
    // `from` is used only when there is no cursor yet or it belongs to another page; the moves of
    // this same call then start from it.
    if (!view.measure_cursor || view.measure_cursor->first != page) {
        view.measure_cursor = std::make_pair(page, from);
    }
    Point& point = view.measure_cursor->second;
    double const step = keys.long_steps ? long_key_step : key_step;
    for (auto const& [presses, direction] : {std::pair {keys.right, right}, std::pair {keys.down, down}}) {
        double const length = std::hypot(direction[0], direction[1]);
        // Written as a negated comparison so that NaN is skipped too, along with zero and infinite
        // lengths, which would spoil the cursor when divided by.
        if (presses == 0 || !(length > 0.0) || !std::isfinite(length)) {
            continue;
        }
        double const scale = presses * step / length;
        point = {point[0] + direction[0] * scale, point[1] + direction[1] * scale};
    }
    // Comes after the moves, so a call that both moves and places uses the new position.
    if (keys.place) {
        apply(view.measure, {page, {}, {}, point, keys.shift});
    }
}

// The title comes first, then either the hint alone or three values; show_card_body relies on this
// order for its fonts and colours. From (0, 0) to (30, 40) the distance is 50 points at user unit
// 1 and 100 at user unit 2.
std::vector<std::string> card_lines(state::Measure const& measure, units::LengthUnit unit, double user_unit)
{
    std::vector<std::string> lines {"Measure"};
    if (measure.state != state::MeasureState::Measured) {
        lines.emplace_back(card_hint);
        return lines;
    }
    double const dx = measure.end[0] - measure.start[0];
    double const dy = measure.end[1] - measure.start[1];
    lines.push_back(fmt::format("Distance: {}", units::format_length(unit, std::hypot(dx, dy) * user_unit)));
    lines.push_back(fmt::format("\u0394x: {}", signed_length(unit, dx * user_unit)));
    lines.push_back(fmt::format("\u0394y: {}", signed_length(unit, dy * user_unit)));
    return lines;
}

void show_card_body(state::Measure const& measure, units::LengthUnit unit, double user_unit)
{
    std::vector<std::string> const lines = card_lines(measure, unit, user_unit);
    ImGui::PushID("measure-card");
    ImVec2 const origin = ImGui::GetCursorScreenPos();
    ImDrawList* draw_list = ImGui::GetWindowDrawList();
    theme::FontRef const title_font = theme::font(theme::Face::InterSemiBold, 12.0F);
    theme::FontRef const row_font = theme::font(theme::Face::InterRegular, 11.0F);
    constexpr float width = 156.0F;
    constexpr float spacing = 4.0F;
    float y = origin.y;
    // Starts at the full width, so short lines don't shrink the card; only a line measured wider
    // than that extends it.
    float right = origin.x + width;
    // Kept until all lines are laid out, because the accessibility group needs the final body
    // rectangle before its labels can be reported inside it.
    std::vector<std::pair<ImRect, std::string>> placed;
    for (std::size_t index = 0; index < lines.size(); ++index) {
        bool const title = index == 0;
        bool const hint = !title && measure.state != state::MeasureState::Measured;
        theme::FontRef const font = title ? title_font : row_font;
        theme::Color32 const colour
            = title ? theme::palette::strong_text : (hint ? theme::palette::muted_text : theme::palette::text);
        ImVec2 const size = components::text_size(font, lines[index], width);
        components::draw_text(draw_list, font, {origin.x, y}, colour, lines[index], width);
        placed.emplace_back(ImRect {{origin.x, y}, {origin.x + size.x, y + size.y}}, lines[index]);
        right = std::max(right, origin.x + size.x);
        y += size.y + spacing;
    }
    // The loop adds spacing after the last line as well, which is taken off here. The text was
    // drawn straight to the draw list, so ItemSize below is what makes the layout advance.
    ImRect const body {origin, {right, y - spacing}};
    ImGui::ItemSize(body);
    components::open_group(ImGui::GetID("group"), platform::a11y::Role::Group, "Measure", body);
    for (std::size_t index = 0; index < placed.size(); ++index) {
        platform::a11y::report(components::node_over(ImGui::GetID(static_cast<int>(index)), platform::a11y::Role::Label,
            placed[index].second, placed[index].first));
    }
    platform::a11y::close_group();
    ImGui::PopID();
    std::string joined;
    for (std::size_t index = 1; index < lines.size(); ++index) {
        joined += (index > 1 ? "\n" : "") + lines[index];
    }
    platform::probe::record_value("measure.card", joined);
}

std::array<std::string, 2> pointer_readout(
    core::PageInfo const& page, units::LengthUnit unit, Point point, double user_unit)
{
    std::uint16_t const digits = units::decimals(unit);
    double const scale = user_unit * units::per_point(unit);
    std::array<std::string, 2> texts;
    texts[0] = fmt::format("x {}  y {} {}", units::format_decimal(point[0] * scale, digits),
        units::format_decimal(point[1] * scale, digits), units::suffix(unit));
    std::vector<std::string_view> names;
    // Names come out in the reverse of the page's box order. The size test guards the name table
    // against a kind it has no entry for.
    for (auto it = page.boxes.rbegin(); it != page.boxes.rend(); ++it) {
        auto const kind = static_cast<std::size_t>(it->kind);
        if (it->is_set() && kind < box_names.size() && contains(it->rect, point)) {
            names.emplace_back(box_names[kind]);
        }
    }
    // Media is dropped once another box is named: Trim, Crop and Media become "inside Trim ·
    // Crop", while Media alone stays.
    if (names.size() >= 2) {
        std::erase(names, std::string_view {"Media"});
    }
    if (!names.empty()) {
        texts[1] = fmt::format("inside {}", fmt::join(names, " \u00B7 "));
    } else {
        // Reached when no set box holds the point. The page's media_box is tested by itself, so it
        // still counts when its entry in `boxes` isn't set.
        texts[1] = contains(page.media_box, point) ? "inside Media" : "outside every box";
    }
    return texts;
}

// Each tick runs 4 to either side of its end, at right angles to the line: from (0, 0) to (100, 0)
// the offset is (0, 4). With equal ends there is no direction and the offset stays zero; a NaN
// length draws nothing.
void paint_end_ticks(ImDrawList* draw_list, ImVec2 start, ImVec2 end)
{
    float const dx = end.x - start.x;
    float const dy = end.y - start.y;
    float const length = std::hypot(dx, dy);
    ImVec2 normal {0.0F, 0.0F};
    if (length > 0.0F) {
        normal = {-dy / length * 4.0F, dx / length * 4.0F};
    } else if (!std::isfinite(length)) {
        return;
    }
    ImU32 const colour = theme::to_imgui(theme::palette::accent);
    for (ImVec2 const at : {start, end}) {
        draw_list->AddLine(at - normal, at + normal, colour, 1.5F);
    }
}

} // namespace quorven::app::center::canvas::measure

#pragma once

// The structure of one page over its image: a box for every tagged element
// in the colour of its role class, a clickable chip naming it, the
// artifacts, and the reading order as numbered badges joined by connectors
// that draw themselves in. Chips and badges select what they stand for; the
// element under the pointer is emphasised. Also the label placement rule
// that keeps chips, badges and pills of a page clear of each other.

#include "center/canvas/overlay.h"
#include "center/canvas/paint.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quorven::app::center::canvas {

// The rectangles that chips, badges and labels took on a page this frame.
using Placed = std::vector<ImRect>;

// How the pointer dealt with a clickable overlay item this frame.
struct Sensed {
    bool hovered = false;
    bool clicked = false;
};

// Makes `rect` a clickable item under `id` (assistive technology sees a
// button named `name` and may click it), with the pointing hand on hover.
Sensed sense(ImGuiID id, ImRect const& rect, std::string const& name);

// A line from `a` to `b`, dashed (`dash` on, `gap` off) when `dash` > 0.
void dashed_line(ImDrawList* draw_list, ImVec2 a, ImVec2 b, ImU32 colour, float width, float dash, float gap);

// A filled triangle with its tip at `tip`, 7 points long back towards
// `from` and 7 wide; nothing when the direction is not finite.
void arrowhead(ImDrawList* draw_list, ImU32 colour, ImVec2 tip, ImVec2 from);

// Which side of a label goes at its anchor, across and then down: the
// start (left, top), the centre or the end (right, bottom). The value is
// the halves of the label's size that lie before the anchor.
enum class ChipAlign : std::uint8_t { Start = 0, Centre = 1, End = 2 };

// A short label in a small rounded box anchored by the sides `align` names
// at `anchor`, kept inside the clip rectangle. Returns the box.
ImRect label_chip(ImDrawList* draw_list, std::array<ChipAlign, 2> align, std::string const& text, ImU32 fill, ImU32 ink,
    ImVec2 anchor);

// A clickable label centred on `centre`, placed clear of `placed`.
Sensed pill(ImDrawList* draw_list, Placed& placed, std::string const& text, theme::Color32 colour, ImGuiID id,
    ImVec2 centre, std::string const& name);

} // namespace quorven::app::center::canvas

namespace quorven::app::center::canvas::tag_overlay {

// `rect` moved down by its height plus 1 point while it overlaps (or
// touches) a placed rectangle, at most 8 times.
[[nodiscard]] ImRect place_clear_of(Placed const& placed, ImRect rect);

// Where a tag chip of `wanted`'s size goes: inside `page` and clear of
// every rectangle `taken` reports (touching counts), tried at `wanted`, then
// inside `box`'s top-left corner, then just above it, each moved into the
// page and then down or up a chip's height plus 1 point at a time, nearest
// first; none when no such place is near (the chip is then left out rather
// than drawn over another or cut at the page's edge).
[[nodiscard]] std::optional<ImRect> place_chip(
    ImRect const& wanted, ImRect const& box, ImRect const& page, std::function<bool(ImRect const&)> const& taken);

// The tag box under a page-space point that the overlay shows: the deepest,
// then the smallest, then the first; none when no shown box holds it.
[[nodiscard]] core::view::TagBox const* item_at(TagPart const& part, double x, double y);

// Paints the tag part of `page` over its image and returns what a click on
// a chip or badge selected this frame. `pointer` is the pointer's screen
// position while it is over the page.
std::optional<core::SelectionTarget> paint(ImDrawList* draw_list, std::uint32_t page, PageView const& view,
    TagPart const& part, std::optional<ImVec2> pointer, Placed& placed);

} // namespace quorven::app::center::canvas::tag_overlay

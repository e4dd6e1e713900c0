/*
 * Draws a prepared page overlay on top of the page image with Dear ImGui and turns mouse and
 * keyboard input over the page into page-space events. The overlay holds page coordinates only,
 * and the page view maps them to the screen on each paint. sense_page fills the hover, click and
 * drag of the page's Interaction, and the painters add what was clicked among their own marks to
 * the same record. paint_page_overlay therefore has to run after sense_page: it fetches the cached
 * overlay, paints it, and uses a plain click to pick a tag box only when no mark has set a target.
 */
#include "center/canvas/overlay_paint.h"

#include "center/canvas/measure.h"
#include "center/canvas/tag_overlay.h"
#include "components/draw.h"
#include "components/icons.h"
#include "components/keyboard.h"
#include "components/response.h"
#include "components/tooltip.h"
#include "platform/probe.h"
#include "theme/motion.h"
#include "theme/theme.h"

#include <quorven/render/options.h>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <span>

namespace quorven::app::center::canvas {

namespace {

using theme::Color32;

constexpr Color32 accent = theme::palette::accent;
constexpr Color32 magenta = theme::palette::compare;
constexpr Color32 red = theme::palette::error;
constexpr Color32 light_red = theme::palette::error_hovered;
constexpr Color32 amber = theme::palette::warning;
constexpr Color32 violet = theme::palette::structure;
constexpr Color32 muted = theme::palette::muted_text;
constexpr Color32 text_colour = theme::palette::text;
constexpr Color32 panel = theme::palette::control;
// Indexed in paint_overlay by the numeric value of core::BoxKind, so the order here has to follow
// that enum. A kind whose value is 5 or more has no colour and is not drawn.
constexpr std::array<Color32, 5> box_colours {theme::palette::box_media, theme::palette::box_crop,
    theme::palette::box_bleed, theme::palette::box_trim, theme::palette::box_art};

// Where a stroke lies against the sides of its rectangle. Boxes that touch can be told apart only
// if their strokes keep to a known side.
enum class Edge : std::uint8_t { Inside, Centred, Outside };

void outline(ImDrawList* draw_list, ImRect rect, ImU32 colour, float width, Edge edge)
{
    // A stroke is centred on its path, so the path moves by half the width to put the whole stroke
    // on one side. With a width of 2, Inside moves each side in by 1 and Outside moves it out by
    // 1.
    float const grow = edge == Edge::Inside ? -width / 2.0F : (edge == Edge::Outside ? width / 2.0F : 0.0F);
    draw_list->AddRect(rect.Min - ImVec2 {grow, grow}, rect.Max + ImVec2 {grow, grow}, colour, 0.0F, width);
}

void filled(ImDrawList* draw_list, ImRect rect, ImU32 colour)
{
    draw_list->AddRectFilled(rect.Min, rect.Max, colour);
}

// Thousands of boxes a frame (the operators the stepper has not reached),
// each filled and outlined one pixel wide across its edges: the outline is
// four rectangles rather than an anti-aliased line around the corners, the
// page's map to the screen is worked out once, and the vertices are written
// straight into reservations of many boxes at a time. Drawn one by one, as
// the other boxes are, 4,000 of them cost about half a frame.
void paint_box_field(
    ImDrawList* draw_list, PageView const& view, std::span<core::Rect const> boxes, ImU32 fill, ImU32 line)
{
    // The six numbers are an affine map from page space to the pixels of the rendered image: t[0]
    // to t[3] scale and turn, t[4] and t[5] shift. The screen rectangle may differ in size from
    // that image, hence the second scale below.
    render::Transform const& t = view.page_to_pixel;
    // Screen points per image pixel: an image 800 pixels wide shown 400 points wide gives 0.5. The
    // lower bound of 1 keeps an image of no size from dividing by zero.
    double const sx = static_cast<double>(view.rect.GetWidth()) / std::max<double>(view.width, 1);
    double const sy = static_cast<double>(view.rect.GetHeight()) / std::max<double>(view.height, 1);
    auto const screen = [&](double x, double y) {
        return ImVec2 {view.rect.Min.x + static_cast<float>((t[0] * x + t[2] * y + t[4]) * sx),
            view.rect.Min.y + static_cast<float>((t[1] * x + t[3] * y + t[5]) * sy)};
    };
    // One quad for the fill and four for the sides of the outline.
    constexpr int quads_per_box = 5;
    // Below 2^16 vertices a reservation, which 16-bit indices can address.
    constexpr std::size_t boxes_per_reservation = 3000;
    // The font atlas has a white texel for untextured shapes. Using it at each corner leaves the
    // vertex colour as it is and needs no change of texture, so the boxes stay in the same draw
    // command.
    ImVec2 const uv = draw_list->_Data->TexUvWhitePixel;
    // Writes one axis-aligned rectangle from its top-left corner a to its bottom-right corner c,
    // as the triangles 0-1-2 and 0-2-3. It moves ImGui's write pointers by hand and checks no
    // space, so it may only run inside a reservation with 4 vertices and 6 indices left for it.
    auto const quad = [&](ImVec2 a, ImVec2 c, ImU32 colour) {
        auto const index = static_cast<ImDrawIdx>(draw_list->_VtxCurrentIdx);
        ImDrawIdx* indices = draw_list->_IdxWritePtr;
        indices[0] = index;
        indices[1] = static_cast<ImDrawIdx>(index + 1);
        indices[2] = static_cast<ImDrawIdx>(index + 2);
        indices[3] = index;
        indices[4] = static_cast<ImDrawIdx>(index + 2);
        indices[5] = static_cast<ImDrawIdx>(index + 3);
        ImDrawVert* vertices = draw_list->_VtxWritePtr;
        vertices[0] = {a, uv, colour};
        vertices[1] = {{c.x, a.y}, uv, colour};
        vertices[2] = {c, uv, colour};
        vertices[3] = {{a.x, c.y}, uv, colour};
        draw_list->_VtxWritePtr += 4;
        draw_list->_VtxCurrentIdx += 4;
        draw_list->_IdxWritePtr += 6;
    };
    constexpr float half = 0.5F;
    // The boxes go in groups, as one reservation must not outgrow the index type: 4,000 boxes
    // become one group of 3,000 and one of 1,000.
    for (std::size_t first = 0; first < boxes.size(); first += boxes_per_reservation) {
        std::span<core::Rect const> const some
            = boxes.subspan(first, std::min(boxes_per_reservation, boxes.size() - first));
        // Room for the case that no box is skipped. A full group takes 15,000 quads, which is
        // 60,000 vertices and 90,000 indices.
        auto const reserved = static_cast<int>(some.size()) * quads_per_box;
        draw_list->PrimReserve(reserved * 6, reserved * 4);
        int drawn = 0;
        for (core::Rect const& box : some) {
            ImVec2 const a = screen(box.x0, box.y0);
            ImVec2 const b = screen(box.x1, box.y1);
            ImRect const rect {{std::min(a.x, b.x), std::min(a.y, b.y)}, {std::max(a.x, b.x), std::max(a.y, b.y)}};
            // Left out only when it is under half a point in both directions. A long, thin box,
            // such as that of a ruled line, still shows.
            if (rect.GetWidth() < 0.5F && rect.GetHeight() < 0.5F) {
                continue;
            }
            ImVec2 const outer_min = rect.Min - ImVec2 {half, half};
            ImVec2 const outer_max = rect.Max + ImVec2 {half, half};
            quad(rect.Min, rect.Max, fill);
            // The top and bottom strips take in the corners and the side strips run between them,
            // so the translucent line colour is not blended twice at a corner. For a box from 10
            // to 20 in both directions the top strip spans x 9.5 to 20.5 and y 9.5 to 10.5, and
            // the left strip spans y 10.5 to 19.5.
            quad(outer_min, {outer_max.x, rect.Min.y + half}, line);
            quad({outer_min.x, rect.Max.y - half}, outer_max, line);
            quad({outer_min.x, rect.Min.y + half}, {rect.Min.x + half, rect.Max.y - half}, line);
            quad({rect.Max.x - half, rect.Min.y + half}, {outer_max.x, rect.Max.y - half}, line);
            drawn += quads_per_box;
        }
        // Gives back the room of the skipped boxes. The reservation has already been counted into
        // the draw command, so indices that were never written would otherwise be drawn. Two
        // skipped boxes return 10 quads, that is 60 indices and 40 vertices.
        draw_list->PrimUnreserve((reserved - drawn) * 6, (reserved - drawn) * 4);
    }
}

// A closed dashed outline whose pattern runs on around the corners.
void dashed_rect(ImDrawList* draw_list, ImRect rect, ImU32 colour, float width, float dash, float gap)
{
    // Lines lie half a point below and right of their ends, rectangles half a
    // point inside their corners: this puts the dashes on the solid outlines.
    rect.Max -= ImVec2 {1.0F, 1.0F};
    // The first corner comes again at the end so that the loop also draws the closing side.
    std::array<ImVec2, 5> const corners {
        rect.Min, ImVec2 {rect.Max.x, rect.Min.y}, rect.Max, ImVec2 {rect.Min.x, rect.Max.y}, rect.Min};
    // The distance walked along the outline so far. It is not reset at a corner, which is what
    // carries a dash around it.
    float phase = 0.0F;
    for (std::size_t i = 0; i + 1 < corners.size(); ++i) {
        ImVec2 const a = corners[i];
        ImVec2 const d = corners[i + 1] - a;
        float const length = std::hypot(d.x, d.y);
        // A side without length has no direction, and dividing by its length would give no usable
        // unit vector.
        if (!(length > 0.0F)) {
            continue;
        }
        ImVec2 const u = d / length;
        float at = 0.0F;
        while (at < length) {
            float const period = dash + gap;
            float const in_period = std::fmod(phase, period);
            // The rest of the current dash or gap, cut below at the end of the side. With a dash
            // of 6 and a gap of 4, a side of 13 gets dashes at 0 to 6 and 10 to 13; the phase is
            // then 13, so the next side starts 3 into the period and draws the remaining 3 of that
            // dash first.
            float const step = in_period < dash ? dash - in_period : period - in_period;
            float const end = std::min(at + step, length);
            if (in_period < dash) {
                draw_list->AddLine(a + u * at, a + u * end, colour, width);
            }
            phase += end - at;
            at = end;
        }
    }
}

// Maps page rectangles to the screen for the painters below. It refers to the view without owning
// it, so it must not outlive the view.
struct Mapper {
    PageView const& view;
    [[nodiscard]] ImRect rect(core::Rect const& r) const
    {
        // The map may flip or turn the page, so the corner with the lower page coordinates need
        // not be the top left on the screen. Sorting the coordinates keeps Min at or below Max, as
        // ImRect expects.
        ImVec2 const a = view.to_screen(r.x0, r.y0);
        ImVec2 const b = view.to_screen(r.x1, r.y1);
        return {{std::min(a.x, b.x), std::min(a.y, b.y)}, {std::max(a.x, b.x), std::max(a.y, b.y)}};
    }
    [[nodiscard]] ImVec2 point(double x, double y) const { return view.to_screen(x, y); }
};

// Where the segment from the centre of `rect` towards `towards` leaves it.
ImVec2 cut_at_edge(ImRect const& rect, ImVec2 from, ImVec2 towards)
{
    // `from` has to be the centre of `rect`, because the half sizes below are measured from it.
    // The same point for both ends has no direction and is returned as it is.
    ImVec2 const d = towards - from;
    if (d.x == 0.0F && d.y == 0.0F) {
        return from;
    }
    // The share of the way to `towards` at which the first side is met. For a rectangle of 40 by
    // 20 and an offset of (100, 20), the sides are met at 20/100 = 0.2 and 10/20 = 0.5; the
    // smaller wins and the cut lies at (20, 4) from the centre. Starting at 1 keeps the result
    // from passing `towards` when that lies inside.
    float t = 1.0F;
    float const hx = rect.GetWidth() / 2.0F;
    float const hy = rect.GetHeight() / 2.0F;
    if (d.x != 0.0F) {
        t = std::min(t, hx / std::abs(d.x));
    }
    if (d.y != 0.0F) {
        t = std::min(t, hy / std::abs(d.y));
    }
    return from + d * t;
}

// A label in the accent frame with its bottom centre 4 points above `at`.
void accent_label(ImDrawList* draw_list, ImVec2 at, std::string const& text)
{
    theme::FontRef const font = theme::font(theme::Face::MonoRegular, 11.0F);
    // The padding is 6 on the left and right and 1 above and below; the text offset further down
    // is half of this sum and has to change with it.
    ImVec2 const size = components::text_size(font, text) + ImVec2 {12.0F, 2.0F};
    ImVec2 const min {at.x - size.x / 2.0F, at.y - 4.0F - size.y};
    draw_list->AddRectFilled(min, min + size, theme::to_imgui(accent), 4.0F);
    draw_list->AddText(
        font.font, font.size, min + ImVec2 {6.0F, 1.0F}, theme::to_imgui(theme::palette::near_black), text.c_str());
}

// The id of one mark among many of its sort. The salt and the page keep equal indices of other
// sorts and pages apart. The same arguments give the same id under the same ImGui id stack, which
// paint_table relies on when it asks for a connector's id a second time for the tooltip.
ImGuiID numbered_id(char const* salt, std::uint32_t page, std::size_t index)
{
    ImGui::PushID(salt);
    ImGui::PushID(static_cast<int>(page));
    ImGuiID const id = ImGui::GetID(static_cast<int>(index));
    ImGui::PopID();
    ImGui::PopID();
    return id;
}

// Shows a tooltip for a mark that has no Response of its own, by filling one in by hand. It is
// marked hovered without a test, so callers must call this only while the mark is hovered.
void hint(ImGuiID id, ImRect const& rect, std::string const& text)
{
    components::Response response;
    response.id = id;
    response.rect = rect;
    response.interact_rect = rect;
    response.window = ImGui::GetCurrentWindow();
    response.hovered = true;
    components::hint_tooltip(response, text);
}

// Draws the grid, then the cells without a header, then the selected cell with its links, so that
// the later and more specific marks lie on top. The screen rectangles are kept in the order of
// table.cells: the selected index and the cell of each header link index both lists and have to be
// below the number of cells.
void paint_table(
    ImDrawList* draw_list, Mapper const& map, PageOverlay const& overlay, Placed& placed, Interaction& interaction)
{
    TablePart const& table = overlay.table;
    if (!table.on || table.cells.empty()) {
        return;
    }
    std::vector<ImRect> cells;
    cells.reserve(table.cells.size());
    // Starts from a real cell, as an empty rectangle at the origin would stretch the bounds to the
    // corner of the screen.
    ImRect bounds = map.rect(table.cells.front().rect);
    for (TableCellEntry const& cell : table.cells) {
        cells.push_back(map.rect(cell.rect));
        bounds.Add(cells.back());
        outline(draw_list, cells.back(), theme::to_imgui(table.colour, 0.55F), 1.0F, Edge::Outside);
    }
    // One point of room, so that the table's frame runs around the outlines of the outer cells,
    // which are themselves one point wide and lie outside the cells.
    bounds.Expand(1.0F);
    outline(draw_list, bounds, theme::to_imgui(table.colour), 1.5F, Edge::Outside);
    for (std::size_t i = 0; i < table.cells.size(); ++i) {
        TableCellEntry const& cell = table.cells[i];
        if (!cell.note) {
            continue;
        }
        outline(draw_list, cells[i], theme::to_imgui(amber), 1.5F, Edge::Outside);
        filled(draw_list, cells[i], theme::to_imgui(amber, 0.1F));
        // A square of 14 points centred on the bottom right corner of the cell. It is both the
        // area that takes the pointer and the bounds of the warning disc.
        ImRect const square {cells[i].Max - ImVec2 {7.0F, 7.0F}, cells[i].Max + ImVec2 {7.0F, 7.0F}};
        std::string const text = fmt::format("No header: {}", cell.text.empty() ? "empty cell" : cell.text);
        ImGuiID const id = numbered_id("table-no-header", overlay.page, i);
        Sensed const sensed = sense(id, square, text);
        draw_list->AddCircleFilled(square.GetCenter(), 7.0F, theme::to_imgui(theme::palette::near_black, 0.9F));
        if (sensed.hovered) {
            draw_list->AddCircleFilled(square.GetCenter(), 7.0F, theme::to_imgui(amber, 0.25F));
            hint(id, square, text);
        }
        // One point less on each side leaves 12 points, the size the icon is drawn at.
        ImRect inner = square;
        inner.Expand(-1.0F);
        icons::paint_icon(
            draw_list, icons::Icon::TriangleAlert, inner.Min.x, inner.Min.y, inner.Max.x, inner.Max.y, 12.0F, amber);
        if (sensed.clicked) {
            interaction.target = cell.target;
        }
    }
    if (!table.selected) {
        return;
    }
    ImRect const selected = cells[*table.selected];
    outline(draw_list, selected, theme::to_imgui(accent), 2.0F, Edge::Outside);
    filled(draw_list, selected, theme::to_imgui(accent, 0.18F));
    constexpr std::array<char const*, 3> names {"Headers", "Scope", "position"};
    constexpr std::array<char const*, 3> explanations {"Named by this cell's /Headers list",
        "The header's /Scope reaches this cell", "A header without /Scope, found by where it sits"};
    for (std::size_t r = 0; r < table.header_links.size(); ++r) {
        HeaderLink const link = table.header_links[r];
        // Held to the last entry, because the value indexes the two arrays of three above.
        std::size_t const kind = std::min<std::size_t>(static_cast<std::size_t>(link.kind), 2);
        ImRect const header = cells[link.cell];
        // Both ends stop at the edge of their cell, so the connector does not run across the text
        // of either.
        ImVec2 const from = cut_at_edge(selected, selected.GetCenter(), header.GetCenter());
        ImVec2 const to = cut_at_edge(header, header.GetCenter(), selected.GetCenter());
        ImU32 const colour = theme::to_imgui(accent);
        // The line style tells the kinds apart: solid for a /Headers entry, dashes of 6 for /Scope
        // and short dots of 1.5 for a header found by position.
        if (kind == 0) {
            draw_list->AddLine(from, to, colour, 1.5F);
        } else {
            dashed_line(draw_list, from, to, colour, 1.5F, kind == 1 ? 6.0F : 1.5F, 4.0F);
        }
        draw_list->AddCircleFilled(from, 2.5F, colour);
        arrowhead(draw_list, colour, to, from);
        ImVec2 const d = to - from;
        float const length = std::hypot(d.x, d.y);
        // The label sits at 85 per cent of the way to the header, where connectors that start at
        // the same cell have spread apart. It then moves 11 points at right angles to the line so
        // as not to cover it: for a line of 100 to the right, the label goes to 85 across and 11
        // down. With no length there is no direction to turn, and the label stays on the point.
        ImVec2 at = from + d * 0.85F;
        if (length > 0.0F) {
            at += ImVec2 {-d.y / length, d.x / length} * 11.0F;
        }
        std::string const& header_text = table.cells[link.cell].text;
        Sensed const sensed
            = pill(draw_list, placed, names[kind], accent, numbered_id("table-connector", overlay.page, r), at,
                fmt::format("Header via {}: {}", names[kind], header_text.empty() ? "empty cell" : header_text));
        // The last entry of `placed` is taken as the rectangle of the pill just drawn, so this has
        // to come before another pill is added.
        if (sensed.hovered) {
            hint(numbered_id("table-connector", overlay.page, r), placed.back(), explanations[kind]);
        }
        if (sensed.clicked) {
            interaction.target = table.cells[link.cell].target;
        }
    }
}

void paint_markers(ImDrawList* draw_list, Mapper const& map, PageOverlay const& overlay, ImRect const& page_rect,
    Interaction& interaction)
{
    theme::FontRef const font = theme::font(theme::Face::InterMedium, 11.0F);
    std::vector<ImRect> badges;
    // Two passes, so that the current finding is drawn after the others and lies on top. Its badge
    // is also placed last and gives way to those already there.
    for (bool const current : {false, true}) {
        for (std::size_t i = 0; i < overlay.markers.size(); ++i) {
            FindingMarker const& marker = overlay.markers[i];
            if (marker.current != current) {
                continue;
            }
            ImRect const rect = map.rect(marker.rect);
            outline(draw_list, rect, theme::to_imgui(red), current ? 2.5F : 1.5F, Edge::Outside);
            filled(draw_list, rect, theme::to_imgui(red, 0.07F));
            ImVec2 const size = components::text_size(font, marker.label) + ImVec2 {12.0F, 6.0F};
            // The badge stands 2 points above the top left corner of the finding's box.
            ImRect badge {{rect.Min.x, rect.Min.y - 2.0F - size.y}, {rect.Min.x + size.x, rect.Min.y - 2.0F}};
            // A box at the top of the page leaves no room above it, and the badge would be
            // clipped; it moves down to the page's edge and covers part of the box instead.
            if (badge.Min.y < page_rect.Min.y) {
                badge.Translate({0.0F, page_rect.Min.y - badge.Min.y});
            }
            auto overlapping = [&] {
                return std::ranges::any_of(badges, [&](ImRect const& other) {
                    return badge.Min.x <= other.Max.x && other.Min.x <= badge.Max.x && badge.Min.y <= other.Max.y
                        && other.Min.y <= badge.Max.y;
                });
            };
            // Climbs by one badge height and a gap of 2 until it is free: a badge 18 high at y 100
            // goes to 80, then 60. Edges that touch count as overlapping, which is why the gap is
            // needed. Reaching the top of the page ends the climb even if the place is taken, so
            // the loop always finishes.
            while (overlapping() && badge.Min.y > page_rect.Min.y) {
                badge.Translate({0.0F, -(size.y + 2.0F)});
            }
            badges.push_back(badge);
            ImGuiID const id = numbered_id("badge", 0, marker.finding);
            Sensed const sensed = sense(id, badge, marker.label);
            draw_list->AddRectFilled(badge.Min, badge.Max, theme::to_imgui(sensed.hovered ? light_red : red), 4.0F);
            draw_list->AddText(font.font, font.size, badge.Min + ImVec2 {6.0F, 3.0F},
                theme::to_imgui(theme::palette::near_black), marker.label.c_str());
            if (sensed.clicked) {
                interaction.finding = marker.finding;
            }
        }
    }
}

// Draws each footnote link as a dashed arrow with a label in its middle. With both ends on the
// page the arrow joins the two boxes; with one, it runs from that box straight up or down towards
// the page that holds the other end. At least one end has to be set, because the second case reads
// whichever is there.
void paint_footnotes(ImDrawList* draw_list, Mapper const& map, PageOverlay const& overlay, ImRect const& page_rect,
    Placed& placed, Interaction& interaction)
{
    for (std::size_t i = 0; i < overlay.footnotes.size(); ++i) {
        FootnoteLink const& link = overlay.footnotes[i];
        std::optional<ImRect> const note = link.note_end ? std::optional {map.rect(*link.note_end)} : std::nullopt;
        std::optional<ImRect> const other = link.other_end ? std::optional {map.rect(*link.other_end)} : std::nullopt;
        ImVec2 from;
        ImVec2 to;
        if (note && other) {
            from = cut_at_edge(*note, note->GetCenter(), other->GetCenter());
            to = cut_at_edge(*other, other->GetCenter(), note->GetCenter());
        } else {
            // The far end lies on another page: above or below this one.
            if (page_rect.GetHeight() < 20.0F) {
                // The arrow's far end is kept 10 points inside the page, and on a page lower than
                // 20 points the insets from the top and the bottom would cross.
                continue;
            }
            ImRect const here = note ? *note : *other;
            bool const later = link.other_page > overlay.page;
            // Later pages lie below this one and earlier pages above. The x of the box is kept, so
            // the arrow is vertical.
            float const far_y = later ? page_rect.Max.y - 10.0F : page_rect.Min.y + 10.0F;
            ImVec2 const far {here.GetCenter().x, far_y};
            from = cut_at_edge(here, here.GetCenter(), far);
            to = far;
        }
        dashed_line(draw_list, from, to, theme::to_imgui(violet), 1.5F, 6.0F, 4.0F);
        draw_list->AddCircleFilled(from, 2.5F, theme::to_imgui(violet));
        arrowhead(draw_list, theme::to_imgui(violet), to, from);
        std::string text;
        if (link.kind == FootnoteEnds::NoteOnly) {
            // Pages count from 0 inside and from 1 for the reader, so an other_page of 4 reads p5.
            // Widening to 64 bits first keeps the addition from wrapping at the largest 32-bit
            // number.
            text = fmt::format("p{} \u00B7 {} apart", std::uint64_t {link.other_page} + 1, link.items_apart);
        } else if (link.kind == FootnoteEnds::OtherOnly) {
            text = fmt::format("from p{} \u00B7 {} apart", std::uint64_t {link.other_page} + 1, link.items_apart);
        } else {
            text = fmt::format("{} apart", link.items_apart);
        }
        ImGuiID const id = numbered_id("footnote-connector", overlay.page, i);
        Sensed const sensed
            = pill(draw_list, placed, text, violet, id, (from + to) / 2.0F, fmt::format("Footnote link: {}", text));
        if (sensed.hovered) {
            hint(id, placed.back(), "Click to go to the other end of the footnote link");
        }
        if (sensed.clicked) {
            interaction.go_to = link.target;
        }
    }
}

// Measures the free space between the two boxes of the pair, separately across and up the page.
// Boxes that lie diagonally to each other get both gaps, and boxes that overlap in a direction get
// none there.
void paint_gaps(ImDrawList* draw_list, Mapper const& map, PageOverlay const& overlay)
{
    if (!overlay.pair) {
        return;
    }
    auto const& [a, b] = *overlay.pair;
    constexpr double tiny = 0.001;
    // Each direction is sorted on its own, since the left box need not be the lower one. The gap
    // then runs from the end of the first box to the start of the second and is negative when they
    // overlap.
    core::Rect const& left = a.x0 <= b.x0 ? a : b;
    core::Rect const& right = a.x0 <= b.x0 ? b : a;
    core::Rect const& low = a.y0 <= b.y0 ? a : b;
    core::Rect const& high = a.y0 <= b.y0 ? b : a;
    double const x_gap = right.x0 - left.x1;
    double const y_gap = high.y0 - low.y1;
    auto segment = [&](double x0, double y0, double x1, double y1) {
        ImVec2 const p = map.point(x0, y0);
        ImVec2 const q = map.point(x1, y1);
        draw_list->AddLine(p, q, theme::to_imgui(accent), 1.5F);
        measure::paint_end_ticks(draw_list, p, q);
        // A segment runs along one axis, so one of the two differences is zero and the larger is
        // its length. The user unit scales it: 20 units on a page with a user unit of 2 are shown
        // as a length of 40.
        double const length = std::max(std::abs(x1 - x0), std::abs(y1 - y0)) * overlay.user_unit;
        accent_label(draw_list, (p + q) / 2.0F, fmt::format("gap {}", units::format_length(overlay.unit, length)));
    };
    // The threshold keeps boxes that touch from showing a gap that is only rounding.
    if (x_gap > tiny) {
        double const shared_low = std::max(a.y0, b.y0);
        double const shared_high = std::min(a.y1, b.y1);
        // Runs through the middle of the heights the two boxes share: 0 to 40 and 20 to 60 share
        // 20 to 40, so y is 30. Without a shared height it lies halfway between them: for 0 to 10
        // and 30 to 50 that is 20.
        double const y = shared_low <= shared_high ? (shared_low + shared_high) / 2.0 : (low.y1 + high.y0) / 2.0;
        segment(left.x1, y, right.x0, y);
    }
    if (y_gap > tiny) {
        double const shared_left = std::max(a.x0, b.x0);
        double const shared_right = std::min(a.x1, b.x1);
        double const x = shared_left <= shared_right ? (shared_left + shared_right) / 2.0 : (left.x1 + right.x0) / 2.0;
        segment(x, low.y1, x, high.y0);
    }
}

void paint_measurement(
    ImDrawList* draw_list, Mapper const& map, PageOverlay const& overlay, std::optional<ImVec2> pointer, bool shift)
{
    state::Measure const& m = overlay.measurement;
    if (m.empty()) {
        return;
    }
    measure::Point end = m.end;
    // With only the first point placed, the end follows the pointer, and Shift snaps it relative
    // to the start. Without a pointer the end falls back to the start, giving a length of zero. In
    // the other states the stored end is drawn as it is, whatever Shift says now.
    if (m.state == state::MeasureState::FirstPoint) {
        end = pointer ? map.view.to_page(*pointer) : m.start;
        if (shift) {
            end = measure::snapped(m.start, end);
        }
    }
    ImVec2 const p = map.point(m.start[0], m.start[1]);
    ImVec2 const q = map.point(end[0], end[1]);
    draw_list->AddLine(p, q, theme::to_imgui(accent), 1.5F);
    measure::paint_end_ticks(draw_list, p, q);
    // Taken in page space, so neither the zoom nor the rounding to screen points changes the
    // figure.
    double const length = std::hypot(end[0] - m.start[0], end[1] - m.start[1]) * overlay.user_unit;
    std::string const text = units::format_length(overlay.unit, length);
    // The foreground list is drawn over all windows and is not cut by the page's clip rectangle,
    // so the label stays readable when the line runs along the page's edge.
    accent_label(ImGui::GetForegroundDrawList(), (p + q) / 2.0F, text);
    platform::probe::record_value("canvas.measure_label", text);
}

void paint_readout(PageOverlay const& overlay, PageView const& view, ImVec2 pointer)
{
    ImDrawList* draw_list = ImGui::GetWindowDrawList();
    // A wide dark cross first and a thin white one on top of it, so that it can be seen on light
    // and dark pages alike.
    for (float const width : {3.0F, 1.0F}) {
        ImU32 const colour = width > 1.0F ? theme::to_imgui(theme::palette::near_black, 0.63F) : IM_COL32_WHITE;
        draw_list->AddLine(pointer - ImVec2 {10.0F, 0.0F}, pointer + ImVec2 {10.0F, 0.0F}, colour, width);
        draw_list->AddLine(pointer - ImVec2 {0.0F, 10.0F}, pointer + ImVec2 {0.0F, 10.0F}, colour, width);
    }
    std::array<std::string, 2> const lines
        = measure::pointer_readout(overlay.page_info, overlay.unit, view.to_page(pointer), overlay.user_unit);
    theme::FontRef const font = theme::font(theme::Face::MonoRegular, 11.0F);
    ImVec2 const first = components::text_size(font, lines[0]);
    ImVec2 const second = components::text_size(font, lines[1]);
    // Room of 8 at the left and right, 5 above and below, and 2 between the lines. The text
    // offsets further down repeat these numbers.
    ImVec2 const size {std::max(first.x, second.x) + 16.0F, first.y + 2.0F + second.y + 10.0F};
    ImVec2 const min = pointer + ImVec2 {16.0F, 16.0F};
    ImDrawList* top = ImGui::GetForegroundDrawList();
    components::draw_soft_shadow(top, {min, min + size}, 8.0F, {0.0F, 18.0F}, 44.0F, theme::black_alpha(204));
    platform::probe::record_rect("canvas.readout", min.x, min.y, min.x + size.x, min.y + size.y);
    top->AddRectFilled(min, min + size, theme::to_imgui(theme::palette::raised, 0.97F), 8.0F);
    top->AddRect(min, min + size, theme::to_imgui(theme::white_alpha(255), 0.09F), 8.0F, 1.0F);
    top->AddText(font.font, font.size, min + ImVec2 {8.0F, 5.0F}, theme::to_imgui(theme::palette::strong_text),
        lines[0].c_str());
    top->AddText(
        font.font, font.size, min + ImVec2 {8.0F, 5.0F + first.y + 2.0F}, theme::to_imgui(muted), lines[1].c_str());
    // Read out too, for the keyboard's measuring above all.
    platform::a11y::report(components::node_over(ImGui::GetID("canvas-readout"), platform::a11y::Role::Label,
        fmt::format("{}, {}", lines[0], lines[1]), {min, min + size}));
    platform::probe::record_value("canvas.readout", lines[0] + "\n" + lines[1]);
}

} // namespace

// Paints the layers from back to front; the order of the calls decides what covers what and, for
// marks that write the same field of `interaction`, whose click counts. `pop_in` runs from 0 to 1
// and drives the selection box alone. No return may be added between the push and the pop of the
// clip rectangle, or the clip would stay on the window's list.
void paint_overlay(PageOverlay const& overlay, PageView const& view, std::optional<ImVec2> pointer, bool shift,
    float pop_in, Interaction& interaction)
{
    ImDrawList* draw_list = ImGui::GetWindowDrawList();
    ImRect clip = view.rect;
    // Two points beyond the page, so that outlines lying on or outside its edge are not cut off.
    clip.Expand(2.0F);
    draw_list->PushClipRect(clip.Min, clip.Max, true);
    Mapper const map {view};
    // Shared by the table, the tag overlay and the footnotes, so that a later label can take
    // account of those placed before it on this page.
    Placed placed;

    for (core::BoxKind const kind : overlay.box_kinds) {
        auto const found = std::ranges::find(overlay.page_info.boxes, kind, &core::PageBox::kind);
        auto const index = static_cast<std::size_t>(kind);
        if (found == overlay.page_info.boxes.end() || index >= box_colours.size()) {
            continue;
        }
        ImRect const rect = map.rect(found->rect);
        if (found->is_set()) {
            outline(draw_list, rect, theme::to_imgui(box_colours[index]), 1.5F, Edge::Centred);
        } else {
            dashed_rect(draw_list, rect, theme::to_imgui(box_colours[index]), 1.5F, 6.0F, 4.0F);
        }
    }
    ImU32 const not_painted_fill = theme::to_imgui(muted, 0.07F);
    ImU32 const not_painted_line = theme::to_imgui(muted, 0.8F);
    paint_box_field(draw_list, view, overlay.not_painted, not_painted_fill, not_painted_line);
    if (overlay.not_painted_label) {
        ImRect const rect = map.rect(overlay.not_painted_label->first);
        label_chip(draw_list, {ChipAlign::Start, ChipAlign::Start}, overlay.not_painted_label->second,
            theme::to_imgui(panel), theme::to_imgui(text_colour), {rect.Min.x, rect.Max.y + 4.0F});
    }
    if (overlay.compare_box) {
        ImRect const rect = map.rect(*overlay.compare_box);
        filled(draw_list, rect, theme::to_imgui(magenta, 0.12F));
        outline(draw_list, rect, theme::to_imgui(magenta), 2.0F, Edge::Inside);
    }
    if (overlay.selection_box) {
        ImRect rect = map.rect(*overlay.selection_box);
        // The selection box grows into place around its centre: at a `pop_in` of 0.5 the scale is
        // 0.97, and a box 100 wide is drawn 97 wide. At 1 it has its exact size.
        float const scale = 0.94F + 0.06F * pop_in;
        ImVec2 const half = rect.GetSize() * (scale / 2.0F);
        rect = {rect.GetCenter() - half, rect.GetCenter() + half};
        Color32 const shown = theme::scaled(accent, pop_in);
        filled(draw_list, rect, theme::to_imgui(shown, 0.12F));
        outline(draw_list, rect, theme::to_imgui(shown), 2.0F, Edge::Inside);
    }
    // Painted after the selection box, so the grid stays visible through a selected table, and
    // before the highlights, which mark single items on top of it.
    paint_table(draw_list, map, overlay, placed, interaction);
    for (Highlight const& highlight : overlay.highlights) {
        ImRect const rect = map.rect(highlight.rect);
        switch (highlight.kind) {
        case HighlightKind::Hovered:
            outline(draw_list, rect, theme::to_imgui(accent), 1.5F, Edge::Outside);
            break;
        case HighlightKind::LinkedHover:
            filled(draw_list, rect, theme::to_imgui(accent, 0.08F));
            outline(draw_list, rect, theme::to_imgui(accent), 1.5F, Edge::Outside);
            platform::probe::record_rect(fmt::format("canvas.page{}.linked_hover", overlay.page), rect.Min.x,
                rect.Min.y, rect.Max.x, rect.Max.y);
            break;
        case HighlightKind::PaintedBySelected:
            outline(draw_list, rect, theme::to_imgui(theme::palette::content, 0.9F), 1.0F, Edge::Outside);
            break;
        case HighlightKind::SelectedGlyph:
            filled(draw_list, rect, theme::to_imgui(accent, 0.18F));
            outline(draw_list, rect, theme::to_imgui(accent), 1.5F, Edge::Outside);
            break;
        case HighlightKind::Untagged:
            filled(draw_list, rect, theme::to_imgui(red, 0.08F));
            outline(draw_list, rect, theme::to_imgui(red), 1.5F, Edge::Outside);
            break;
        }
    }
    if (overlay.baseline) {
        Baseline const& line = *overlay.baseline;
        ImVec2 const a = map.point(line.x0, line.y);
        ImVec2 const b = map.point(line.x1, line.y);
        draw_list->AddLine(a, b, theme::to_imgui(magenta), 1.0F);
        label_chip(draw_list, {ChipAlign::End, ChipAlign::Start}, line.label, theme::to_imgui(magenta),
            theme::to_imgui(theme::palette::near_black), {b.x, b.y + 4.0F});
    }
    if (overlay.caption) {
        ImRect const rect = map.rect(overlay.caption->rect);
        label_chip(draw_list, {ChipAlign::Start, ChipAlign::End}, overlay.caption->text,
            theme::to_imgui(overlay.caption->warning ? red : accent), theme::to_imgui(theme::palette::near_black),
            {rect.Min.x, rect.Min.y - 2.0F});
        platform::probe::record_value(fmt::format("canvas.page{}.caption", overlay.page), overlay.caption->text);
    }
    paint_markers(draw_list, map, overlay, view.rect, interaction);
    // Comes after the table, so if both report a click in the same frame the target from the tag
    // overlay replaces the one from the table.
    if (std::optional<core::SelectionTarget> const chosen
        = tag_overlay::paint(draw_list, overlay.page, view, overlay.tags, pointer, placed)) {
        interaction.target = chosen;
    }
    paint_footnotes(draw_list, map, overlay, view.rect, placed, interaction);
    paint_gaps(draw_list, map, overlay);
    paint_measurement(draw_list, map, overlay, pointer, shift);
    // The pointer may also be the keyboard's measuring point, so the readout appears without a
    // mouse over the page.
    if (overlay.measure_tool_on && pointer) {
        paint_readout(overlay, view, *pointer);
    }
    draw_list->PopClipRect();
}

} // namespace quorven::app::center::canvas

namespace quorven::app::center::canvas {

namespace {

// The rectangle alone would also match where another window covers the page, hence the window
// test. The flag keeps that test true while the page itself is held down; without it the hover
// would be lost as soon as a drag begins.
bool over_page(PageView const& view)
{
    return ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem)
        && view.rect.Contains(ImGui::GetIO().MousePos);
}

// The window's overlays of the pages on screen, made on first use.
OverlayCache& live_overlays(state::AppState& state)
{
    if (!state.overlays) {
        state.overlays = std::make_shared<OverlayCache>();
    }
    return *state.overlays;
}

} // namespace

// Reads the state of the last ImGui item, so it has to be called straight after the page's item is
// submitted and before any other. A press ends up as either a click or a drag, never both, and all
// points are given in page space.
void sense_page(state::AppState const& state, ImGuiID id, PaintedPage& painted, bool clicked)
{
    ImGuiIO const& io = ImGui::GetIO();
    Interaction& interaction = painted.interaction;
    PageView const& view = painted.view;
    // Whether a drag is under way has to outlast the frame, so it is kept in the window's storage
    // under a key next to the page's id. The reference points into that storage and holds only
    // until a new key is added to it.
    bool& dragging = *ImGui::GetStateStorage()->GetBoolRef(id + 1, false);
    bool const active = ImGui::IsItemActive();
    ImVec2 const pressed_at = io.MouseClickedPos[ImGuiMouseButton_Left];
    if (state.view.measure_tool_on && active && ImGui::IsMouseDragging(ImGuiMouseButton_Left)) {
        if (!dragging) {
            dragging = true;
            // The start is where the button went down, not where the pointer is now; otherwise the
            // distance covered before ImGui calls it a drag would be missing from the measurement.
            interaction.drag_start = view.to_page(pressed_at);
        }
        interaction.drag = view.to_page(io.MousePos);
    }
    if (clicked || ImGui::IsItemDeactivated()) {
        // The release ends a drag where the pointer is, over the page or
        // not; it is no click. The moves of a drag may reach the frame of
        // the release together with it: a release past the drag threshold
        // from the press ends a drag that no frame saw under way.
        float const threshold = io.MouseDragThreshold;
        // Squared distances are compared, which saves the root: with a threshold of 6, a move of
        // (4, 5) gives 41 against 36 and counts as a drag.
        if (!dragging && state.view.measure_tool_on && ImLengthSqr(io.MousePos - pressed_at) >= threshold * threshold) {
            dragging = true;
            interaction.drag_start = view.to_page(pressed_at);
        }
        if (dragging) {
            interaction.drag = view.to_page(io.MousePos);
        } else if (clicked) {
            interaction.click = view.to_page(io.MousePos);
        }
        dragging = false;
    } else if (!active) {
        // The item may lose its hold without passing through the branch above. Clearing the flag
        // here lets the next press start a new drag with its own start point.
        dragging = false;
    }
    if (over_page(view)) {
        interaction.hover = view.to_page(io.MousePos);
        // In points from the page's top-left corner as shown.
        render::Transform const& m = view.page_to_pixel;
        // The length of the mapped x unit, which stays right when the page is turned: a scale of 2
        // with a quarter turn has m[0] = 0 and m[1] = 2 and still gives 2. Zero would mean no
        // scale to divide by.
        double const pixels_per_point = std::hypot(m[0], m[1]);
        if (pixels_per_point > 0.0) {
            // First the image pixel under the pointer, then points. With the pointer 100 into a
            // page shown 400 wide from an image of 800 pixels, u is 200, and at 2 pixels per point
            // that is 100 points. The small lower bound avoids dividing by zero.
            double const u = (io.MousePos.x - view.rect.Min.x) / std::max(view.rect.GetWidth(), 1e-6F)
                * static_cast<double>(view.width);
            double const v = (io.MousePos.y - view.rect.Min.y) / std::max(view.rect.GetHeight(), 1e-6F)
                * static_cast<double>(view.height);
            interaction.display = std::array<double, 2> {u / pixels_per_point, v / pixels_per_point};
        }
    }
}

// Moves and places the measuring point from the keyboard while the page has the focus. It needs an
// open document, as it reads the document's view without a test.
void sense_measure_keys(state::AppState& state, std::uint32_t page, ImGuiID id, PageView const& view)
{
    state::ViewState& view_state = state.view;
    state::DocumentView& doc_view = state.document->view;
    ImGuiIO const& io = ImGui::GetIO();
    bool const moved = io.MouseDelta.x != 0.0F || io.MouseDelta.y != 0.0F;
    // Only a real movement over this page ends the keyboard's point; a mouse that merely rests
    // there does not. This stands before the focus test so that it works without the focus too.
    if (doc_view.measure_cursor && doc_view.measure_cursor->first == page && moved && over_page(view)) {
        doc_view.measure_cursor.reset();
    }
    if (!view_state.measure_tool_on || ImGui::GetFocusID() != id || components::text_field_active()) {
        return;
    }
    // Owned every frame the page has the keyboard, so that the keyboard
    // navigation neither moves the focus away on an arrow nor takes Return
    // for a click of the page.
    constexpr std::array<ImGuiKey, 6> keys {ImGuiKey_LeftArrow, ImGuiKey_RightArrow, ImGuiKey_UpArrow,
        ImGuiKey_DownArrow, ImGuiKey_Enter, ImGuiKey_KeypadEnter};
    for (ImGuiKey const key : keys) {
        ImGui::SetKeyOwner(key, id);
    }
    // Arrow keys repeat while held, so the point keeps moving; Enter below does not, so holding it
    // places one point. The id is passed because the keys are now owned and a query with another
    // owner would not see them.
    auto const pressed = [id](ImGuiKey key) { return ImGui::IsKeyPressed(key, ImGuiInputFlags_Repeat, id) ? 1 : 0; };
    measure::KeyEvents events;
    // Opposite arrows held together cancel out, leaving -1, 0 or 1 for each direction.
    events.right = pressed(ImGuiKey_RightArrow) - pressed(ImGuiKey_LeftArrow);
    events.down = pressed(ImGuiKey_DownArrow) - pressed(ImGuiKey_UpArrow);
    events.long_steps = io.KeyCtrl;
    events.place = ImGui::IsKeyPressed(ImGuiKey_Enter, ImGuiInputFlags_None, id)
        || ImGui::IsKeyPressed(ImGuiKey_KeypadEnter, ImGuiInputFlags_None, id);
    events.shift = io.KeyShift;
    ImVec2 start = io.MousePos;
    // With the mouse elsewhere, the starting point is the middle of the part of the page that can
    // be seen, not of the whole page, whose centre may be scrolled out of view.
    if (!over_page(view)) {
        ImRect shown = view.rect;
        shown.ClipWithFull(ImGui::GetCurrentWindow()->InnerClipRect);
        start = shown.GetCenter();
    }
    measure::Point const origin = view.to_page(start);
    // Maps the points one to the right and one below, so that the differences from the origin are
    // the page-space steps of one screen point. The arrows thus follow the screen even on a turned
    // page. At two screen points per page unit on an upright page, the step to the right is (0.5,
    // 0).
    measure::Point const right = view.to_page(start + ImVec2 {1.0F, 0.0F});
    measure::Point const down = view.to_page(start + ImVec2 {0.0F, 1.0F});
    measure::apply_keys(doc_view, page, origin, {right[0] - origin[0], right[1] - origin[1]},
        {down[0] - origin[0], down[1] - origin[1]}, events);
}

void paint_page_overlay(state::AppState& state, std::uint32_t page, PaintedPage& painted,
    std::optional<core::SelectionTarget> const& linked_hover)
{
    if (!state.document || page >= state.document->document.pages.size()) {
        return;
    }
    // A reference into the cache, used to the end of this function. Nothing below may rebuild or
    // remove this page's entry while it is in use.
    PageOverlay const& overlay
        = cached_page_overlay(live_overlays(state), state, page, state.document->document.pages[page], linked_hover);
    state::ViewState& view = state.view;
    state::DocumentView& doc_view = state.document->view;
    ImGuiID const tween = ImGui::GetID("canvas-pop-in");
    // The selection last animated is remembered in the view state, so the animation starts over
    // once for each change and not in each frame. With reduced motion the box has its full size at
    // once.
    if (view.pop_in_selection != state.document->selection) {
        view.pop_in_selection = state.document->selection;
        theme::motion::forget(tween);
    }
    float const pop_in = theme::motion::reduce_motion()
        ? 1.0F
        : theme::motion::animate(tween, 1.0F, 0.12F, theme::motion::ease_out_cubic, true);
    ImGuiIO const& io = ImGui::GetIO();
    std::optional<ImVec2> pointer = over_page(painted.view) ? std::optional {io.MousePos} : std::nullopt;
    // The keyboard's measuring point stands in for the pointer until it moves.
    if (auto const& cursor = doc_view.measure_cursor; cursor && cursor->first == page && view.measure_tool_on) {
        pointer = painted.view.to_screen(cursor->second[0], cursor->second[1]);
    }
    Interaction& interaction = painted.interaction;
    paint_overlay(overlay, painted.view, pointer, io.KeyShift, pop_in, interaction);
    bool const plain = std::ranges::none_of(interaction.modifiers, [](std::uint8_t held) { return held != 0; });
    // Has to follow paint_overlay, so that a click on a mark that chose a target goes before the
    // tag box beneath it. Clicks of the measuring tool and clicks with a modifier held do not
    // select here.
    if (!interaction.target && interaction.click && !overlay.measure_tool_on && plain) {
        if (core::view::TagBox const* box
            = tag_overlay::item_at(overlay.tags, (*interaction.click)[0], (*interaction.click)[1])) {
            interaction.target = box->id;
        }
    }
    // For tests: where page space lies on the screen (an affine map).
    ImVec2 const origin = painted.view.to_screen(0.0, 0.0);
    // The origin and the two units describe the whole affine map. For a page at twice its size
    // with its origin at (100, 900) and y running upwards, the record reads 100 900 2 0 0 -2.
    ImVec2 const x_unit = painted.view.to_screen(1.0, 0.0);
    ImVec2 const y_unit = painted.view.to_screen(0.0, 1.0);
    platform::probe::record_value(fmt::format("canvas.page{}.map", page),
        fmt::format("{} {} {} {} {} {}", origin.x, origin.y, x_unit.x - origin.x, x_unit.y - origin.y,
            y_unit.x - origin.x, y_unit.y - origin.y));
    // Rises only when an overlay is built anew, so a test can tell whether the cached one was
    // used.
    platform::probe::record_value("canvas.overlay_builds", static_cast<double>(live_overlays(state).builds));
    // The list of tag boxes may be absent, which is recorded as zero, the same as an empty list.
    std::size_t const tag_boxes = overlay.tags.tag_boxes ? overlay.tags.tag_boxes->size() : 0;
    platform::probe::record_value(fmt::format("canvas.page{}.overlay", page),
        fmt::format("tags={} order={} cells={} links={} markers={} notes={} not_painted={}", tag_boxes,
            overlay.tags.reading_order ? overlay.tags.reading_order->steps.size() : 0, overlay.table.cells.size(),
            overlay.table.header_links.size(), overlay.markers.size(), overlay.footnotes.size(),
            overlay.not_painted.size()));
}

} // namespace quorven::app::center::canvas

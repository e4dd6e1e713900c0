/*
 * Lays out one frame of the page area: a toolbar strip, a damage banner below it, then either a
 * centred message or the scrolling pages framed by two rulers. `show_page_view` drives this,
 * cutting each strip off the rectangle it was given and handing on what is left. `show_canvas` has
 * to run before the grid, rulers, cards and action bar, since its output (scroll offset, current
 * page and view, page rectangles) places them. The helpers keep no state of their own. They read
 * the application state, draw into the current ImGui window and record rectangles and texts
 * through `platform::probe`.
 */
#include "center/canvas/page_view.h"

#include "center/canvas/action_bar.h"
#include "center/canvas/cards.h"
#include "center/canvas/damage_banner.h"
#include "center/canvas/rulers.h"
#include "center/canvas/scroll.h"
#include "center/canvas/toolbar.h"
#include "components/draw.h"
#include "components/tooltip.h"
#include "platform/probe.h"
#include "theme/theme.h"

#include <quorven/core/document.h>
#include <quorven/core/engine.h>
#include <quorven/core/view.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <cmath>

namespace quorven::app::center::canvas {

namespace {

constexpr theme::Color32 toolbar_fill = theme::palette::toolbar_fill;
// Both the height of the top ruler and the width of the left one, so the corner between them is a
// square of this side. The labelled tick length below has to stay under it, or ticks would be cut
// off by the band's clip rectangle.
constexpr float ruler_band = 26.0F;
constexpr float grid_step = 24.0F;
constexpr theme::Color32 grid_line {5, 5, 5, 5};
constexpr theme::Color32 ruler_fill = theme::palette::screen_background;
constexpr theme::Color32 ruler_line = theme::palette::control_hovered;
constexpr float minor_tick = 7.8F;
constexpr float major_tick = 14.3F;

theme::FontRef ruler_font()
{
    return theme::font(theme::Face::MonoRegular, 9.0F);
}

// Where the first grid line lies from the page area's edge, so that the
// grid moves with the pages.
float grid_phase(float scroll)
{
    // `fmod` keeps the sign of its first argument, so scrolling forward gives a negative remainder
    // that is moved up by one step. A scroll of 30 gives -6 and then 18; a scroll of -10 gives 10
    // directly. An infinite or NaN scroll makes the remainder NaN, and 0 is returned so that the
    // loops in `paint_grid` start from a usable coordinate.
    float const phase = std::fmod(-scroll, grid_step);
    return std::isfinite(phase) ? (phase < 0.0F ? phase + grid_step : phase) : 0.0F;
}

void paint_grid(ImDrawList* draw_list, ImRect const& area, state::Vec2 scroll)
{
    // The toolkit puts a line's ends on pixel centres itself, so a line at
    // a whole coordinate covers that pixel column or row.
    ImU32 const colour = theme::to_imgui(grid_line);
    // The running coordinate keeps its fraction and is floored just for drawing, so rounding does
    // not add up from line to line.
    for (float x = area.Min.x + grid_phase(scroll.x); x < area.Max.x; x += grid_step) {
        draw_list->AddLine({std::floor(x), area.Min.y}, {std::floor(x), area.Max.y}, colour, 1.0F);
    }
    for (float y = area.Min.y + grid_phase(scroll.y); y < area.Max.y; y += grid_step) {
        draw_list->AddLine({area.Min.x, std::floor(y)}, {area.Max.x, std::floor(y)}, colour, 1.0F);
    }
}

// One ruler band along the page: `horizontal` for the top band, whose
// inner edge is its bottom; the left band's is its right.
void paint_ruler(ImDrawList* draw_list, ImRect const& band, bool horizontal, std::vector<scroll::Tick> const& ticks)
{
    components::fill_rect(draw_list, band, ruler_fill, 0.0F);
    ImU32 const line = theme::to_imgui(ruler_line);
    theme::FontRef const font = ruler_font();
    std::vector<std::string> labels;
    // Clips ticks and labels to the band, since a label that starts near the end would otherwise
    // run past it. The edge line is drawn after the clip is popped.
    draw_list->PushClipRect(band.Min, band.Max, true);
    for (scroll::Tick const& tick : ticks) {
        float const at = std::floor(tick.position);
        float const from = horizontal ? band.Min.x : band.Min.y;
        float const to = horizontal ? band.Max.x : band.Max.y;
        // Written as a negated range test so that a NaN position is skipped too. Ticks outside the
        // band are expected: the page's edges can lie beyond it when the page is scrolled or
        // larger than the area.
        if (!(tick.position >= from && tick.position <= to)) {
            continue;
        }
        float const length = tick.label ? major_tick : minor_tick;
        // Ticks grow outward from the inner edge. The toolkit shifts a line's ends by half a
        // pixel, and the 0.5 taken off here cancels that along the tick's length. With the inner
        // edge at 126, a labelled tick runs from 126 to 111.7 and a plain one to 118.2.
        if (horizontal) {
            draw_list->AddLine({at, band.Max.y - 0.5F}, {at, band.Max.y - 0.5F - length}, line, 1.0F);
        } else {
            draw_list->AddLine({band.Max.x - 0.5F, at}, {band.Max.x - 0.5F - length, at}, line, 1.0F);
        }
        if (tick.label) {
            ImVec2 const origin = horizontal ? ImVec2 {tick.position + 2.0F, band.Min.y + 1.0F}
                                             : ImVec2 {band.Min.x + 1.0F, tick.position + 1.0F};
            components::draw_text(draw_list, font, origin, theme::palette::muted_text, *tick.label);
            // Collected after the range test, so the recorded list names the labels of ticks
            // within the band, not each one passed in.
            labels.push_back(*tick.label);
        }
    }
    draw_list->PopClipRect();
    if (horizontal) {
        // One pixel inside the band, so the line covers the band's last pixel row and not the
        // first row of the pages.
        draw_list->AddLine({band.Min.x, band.Max.y - 1.0F}, {band.Max.x, band.Max.y - 1.0F}, line, 1.0F);
    } else {
        draw_list->AddLine({band.Max.x - 1.0F, band.Min.y}, {band.Max.x - 1.0F, band.Max.y}, line, 1.0F);
    }
    char const* name = horizontal ? "ruler.top" : "ruler.left";
    platform::probe::record_rect(name, band.Min.x, band.Min.y, band.Max.x, band.Max.y);
    platform::probe::record_value(fmt::format("{}.labels", name), fmt::format("{}", fmt::join(labels, ",")));
}

// The two rulers along the current page as shown, and the corner square
// that names their unit and explains their origin.
void show_rulers(state::AppState& state, ImRect const& area, ImRect const& pages, CanvasOutput const& output)
{
    if (!output.current_view || !output.current_page || !state.document
        || *output.current_page >= state.document->document.pages.size()) {
        return;
    }
    auto const [unit, user_unit] = state::display_unit(state);
    PageSize const size = shown_page_size(state.document->document.pages[*output.current_page]);
    ImRect const& page = output.current_view->rect;
    ImDrawList* draw_list = ImGui::GetWindowDrawList();
    // Each band starts where the pages start along its own axis, which leaves the corner square
    // free for the unit.
    ImRect const top {{pages.Min.x, area.Min.y}, {area.Max.x, pages.Min.y}};
    ImRect const left {{area.Min.x, pages.Min.y}, {pages.Min.x, area.Max.y}};
    // The page's edges on the screen are paired with 0 and its shown size, so zero lies at the
    // page's left and top edges and the rulers follow scrolling and zooming.
    paint_ruler(draw_list, top, true, scroll::ruler_ticks(unit, page.Min.x, page.Max.x, 0.0, size.width, user_unit));
    paint_ruler(draw_list, left, false, scroll::ruler_ticks(unit, page.Min.y, page.Max.y, 0.0, size.height, user_unit));

    ImRect const corner {area.Min, pages.Min};
    std::string const text = fmt::format("0 {}", units::suffix(unit));
    ImVec2 const text_size = components::text_size(ruler_font(), text);
    components::draw_text(
        draw_list, ruler_font(), corner.GetCenter() - text_size / 2.0F, theme::palette::muted_text, text);
    platform::probe::record_rect("ruler.corner", corner.Min.x, corner.Min.y, corner.Max.x, corner.Max.y);
    platform::probe::record_value("ruler.corner", text);
    ImGuiID const id = ImGui::GetID("ruler-corner");
    ImGui::SetCursorScreenPos(corner.Min);
    ImGui::ItemSize(corner);
    // The corner is registered as an item without any button behaviour, just so that it can be
    // hovered; `NoNav` keeps keyboard navigation from stopping on it. The tooltip call reads the
    // last item, so it has to come right after this.
    if (ImGui::ItemAdd(corner, id, nullptr, ImGuiItemFlags_NoNav)) {
        std::string const tooltip = scroll::ruler_tooltip(user_unit);
        components::hint_tooltip(components::last_item_response(false, false), tooltip);
        std::optional<components::ShownTooltip> const& shown = components::last_shown_tooltip();
        // The last shown tooltip may belong to another widget, so the text is recorded only when
        // the ids match.
        platform::probe::record_value("ruler.tooltip", shown && shown->widget == id ? tooltip : std::string());
    }
}

void toolbar_panel(state::AppState& state, ImRect const& rect)
{
    ImGui::SetCursorScreenPos(rect.Min);
    ImGui::PushStyleColor(ImGuiCol_ChildBg, theme::to_imgui(toolbar_fill));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0.0F, 0.0F});
    ImGui::BeginChild("canvas-toolbar", rect.GetSize(), ImGuiChildFlags_NavFlattened,
        ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoSavedSettings);
    // Both styles matter to `BeginChild` alone. Popping them here keeps the toolbar's own widgets
    // and child windows from inheriting them.
    ImGui::PopStyleVar();
    ImGui::PopStyleColor();
    std::uint32_t const pages = state.document ? shown_page_count(state.document->document) : 0;
    toolbar::show_toolbar(state, pages);
    // ImGui wants `EndChild` after each `BeginChild`, whatever that returned, which is why its
    // result is not tested.
    ImGui::EndChild();
    platform::probe::record_rect("canvas-toolbar", rect.Min.x, rect.Min.y, rect.Max.x, rect.Max.y);
}

// The selection's box on the current page, on the screen.
std::optional<ImRect> selection_box(state::AppState const& state, CanvasOutput const& output)
{
    if (!state.document || !state.document->selection || !output.current_view || !output.current_page) {
        return std::nullopt;
    }
    auto const bounds = state::ready_node_bounds(state.document->document, *state.document->selection);
    // A selection on another page gives no box, because `current_view` maps the coordinates of the
    // current page only.
    if (!bounds || bounds->page != *output.current_page) {
        return std::nullopt;
    }
    ImVec2 const a = output.current_view->to_screen(bounds->rect.x0, bounds->rect.y0);
    ImVec2 const b = output.current_view->to_screen(bounds->rect.x1, bounds->rect.y1);
    // Mapping to the screen may swap which corner is the smaller, so the corners are sorted per
    // axis. Points (50, 300) and (120, 200) become the rectangle from (50, 200) to (120, 300).
    return ImRect {ImMin(a, b), ImMax(a, b)};
}

} // namespace

// An engine that opened the document but reports no pages overrides the document's own page list.
// When `engine` holds something else, such as an error, the list's size is returned.
std::uint32_t shown_page_count(core::Document const& document)
{
    auto const* engine = std::get_if<core::EngineDocument>(&document.engine);
    if (engine != nullptr && engine->page_count() == 0) {
        return 0;
    }
    return static_cast<std::uint32_t>(document.pages.size());
}

// Returns the message to show in place of the pages, or nothing when they can be drawn. An engine
// error is tested before the page count, so a document that failed to load is told apart from one
// that is really empty.
std::optional<std::string> empty_centre_text(state::AppState const& state)
{
    if (!state.document) {
        return "Open a PDF to see its pages.";
    }
    core::Document const& document = state.document->document;
    if (core::EngineError const* error = document.engine_error()) {
        switch (*error) {
        case core::EngineError::Encrypted:
            return "Encrypted: not rendered in v1";
        case core::EngineError::TooManyKeys:
            // The reason `render` gives for every page, when the load
            // found which dictionary it is.
            if (std::optional<std::string> reason = core::dictionary_keys_refusal(document);
                reason && !reason->empty()) {
                return fmt::format("Not rendered: {}", *reason);
            }
            return "Not rendered: this document's dictionaries hold too many keys for the rendering engine.";
        case core::EngineError::Invalid:
            // Leaves the switch for the general message below it, still inside the error branch,
            // so an engine error does not reach the page count test.
            break;
        }
        return "The rendering engine could not read this document.";
    }
    if (shown_page_count(document) == 0) {
        return "This document has no pages.";
    }
    return std::nullopt;
}

void show_page_view(state::AppState& state, ImRect const& rect)
{
    ImRect const bar {rect.Min, {rect.Max.x, rect.Min.y + toolbar::toolbar_height}};
    toolbar_panel(state, bar);
    ImRect below {{rect.Min.x, bar.Max.y}, rect.Max};
    ImGui::SetCursorScreenPos(below.Min);
    // The banner returns the height it took, and everything after this, the centred message
    // included, is laid out in what remains.
    below.Min.y += show_damage_banner(state, below);
    platform::probe::record_value("drawer.sorted_by_severity", state.document->validation_by_severity);
    if (std::optional<std::string> const text = empty_centre_text(state)) {
        centred_message(below, *text);
        return;
    }
    // The stored page index may be past the end of the page list, in which case nothing more is
    // drawn. The size tests here and below are negated comparisons, so a NaN size also stops the
    // frame.
    if (state.document->view.page >= state.document->document.pages.size() || !(below.GetHeight() > 0.0F)) {
        return;
    }
    // The rulers take a band on the left and one at the top; the pages get
    // the rest.
    ImRect const pages {below.Min + ImVec2 {ruler_band, ruler_band}, below.Max};
    if (!(pages.GetWidth() > 0.0F) || !(pages.GetHeight() > 0.0F)) {
        return;
    }
    // Stored before `show_canvas` is called, so that the state holds this frame's size by then.
    // The early returns above leave the previous size in place.
    state.view.canvas_size = {pages.GetWidth(), pages.GetHeight()};
    platform::probe::record_rect("canvas.pages", pages.Min.x, pages.Min.y, pages.Max.x, pages.Max.y);
    CanvasOutput const output = show_canvas(state, pages);
    // This window's drawing lies under the canvas's own windows, so the
    // grid is drawn after them, at this frame's scroll offset.
    ImDrawList* draw_list = ImGui::GetWindowDrawList();
    // The fill covers the ruler bands as well as the pages, so it has to come before the grid and
    // the rulers in this draw list.
    components::fill_rect(draw_list, below, theme::palette::deepest, 0.0F);
    paint_grid(draw_list, pages, output.scroll_offset);
    show_rulers(state, below, pages, output);
    cards::page_cards(state, pages, output.page_rects);
    // The floating action bar is held back while the measuring tool is on or the navigator shows
    // its Validation tab, even if the selection has a box on this page.
    bool const offered = !state.view.measure_tool_on && state.navigator.tab != state::NavigatorTab::Validation;
    if (std::optional<ImRect> const box = selection_box(state, output); box && offered) {
        action_bar::show_floating(state, *box, pages);
    }
}

} // namespace quorven::app::center::canvas

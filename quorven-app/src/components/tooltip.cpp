/*
 * Decides whether a widget's tooltip shows in this frame, then measures, places, paints and
 * records it. Pointer times gathered at the start of the frame feed a rule that each tooltip call
 * consults before it draws on the foreground layer. What was shown goes into one shared record,
 * which turns over at the first call of a new frame, so the rule can see what was open on the same
 * window in the frame before. The ready-made forms supply only a measuring and a painting
 * function, and all go through the same routine. The last function is separate: it reads Dear
 * ImGui's own hover timers and asks for a repaint.
 */
#include "components/tooltip.h"

#include "components/buttons.h"
#include "components/draw.h"
#include "components/shaped_text.h"
#include "platform/memory.h"
#include "platform/repaint.h"
#include "theme/motion.h"
#include "theme/theme.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

namespace quorven::app::components {

namespace {

using theme::Color32;
namespace palette = theme::palette;

constexpr double delay = 0.4;
constexpr double grace = 0.2;
// The widest box, with margin and stroke included: content gets at most 500 - 2 * (8 + 1) = 482
// points.
constexpr float box_width = 500.0F;
constexpr float margin = 8.0F;
constexpr float stroke = 1.0F;
constexpr float fade_seconds = 0.14F;
constexpr float smallest_scale = 0.97F;

// Times in seconds on the clock of `ImGui::GetTime`. The far past as a start value makes a new
// record look long quiet; with 0 the first moments of a run would count as just after a scroll and
// within the grace period.
struct PointerHistory {
    double last_move = -1e9;
    double last_click = -1e9;
    double last_scroll = -1e9;
    double last_shown = -1e9;
};

// Which widget had its tooltip open on each drawing layer, last frame and
// this frame, with the widgets' rectangles.
struct LayerRecord {
    ImGuiID widget = 0;
    ImRect rect;
};

// Everything the rule remembers between calls and frames. Each function that reads or writes the
// per-frame members calls `roll_frame` first or runs after a call that did, else it would see the
// frame before as the current one.
struct TooltipBook {
    ImGuiContext* context = nullptr;
    PointerHistory pointer;
    int frame = -1;
    std::map<ImGuiWindow*, LayerRecord> previous;
    std::map<ImGuiWindow*, LayerRecord> current;
    // Tooltips shown per widget this frame, and the union of their boxes.
    std::map<ImGuiID, std::pair<int, ImRect>> per_widget;
    std::optional<ShownTooltip> shown;
};

TooltipBook book;

// Size of each tooltip area when last shown.
struct AreaSize {
    // The defaults serve a widget with no stored size: the first placement is chosen for a box of
    // full width and no height.
    float width = box_width;
    float height = 0.0F;
};

// Turns the record over once a frame. Later calls in the same frame find the number unchanged and
// do nothing, so any entry point may call it first.
void roll_frame()
{
    // A new GUI context starts with a clean record (a context made anew may
    // reuse the old one's address, but its frames count from the start).
    if (book.context != GImGui || ImGui::GetFrameCount() < book.frame) {
        // This also drops the pointer history, and it sets `frame` back to -1, so that the test
        // below starts a new frame at once.
        book = {};
        book.context = GImGui;
    }
    int const frame = ImGui::GetFrameCount();
    if (book.frame != frame) {
        book.previous = std::move(book.current);
        book.current.clear();
        book.per_widget.clear();
        book.shown.reset();
        book.frame = frame;
    }
}

// Widgets in child windows share the layer of their root window. A response without a window gets
// null, which still works as a key in the layer maps.
ImGuiWindow* layer_of(Response const& response)
{
    return response.window != nullptr ? response.window->RootWindow : nullptr;
}

// The order of the tests matters: popups, scrolling and clicks close even an open tooltip, since
// they come before the test that keeps one open. A refusal for lack of rest is the one that asks
// for a later frame.
bool rule_allows(Response const& response)
{
    ImGuiIO const& io = ImGui::GetIO();
    double const now = ImGui::GetTime();
    PointerHistory const& pointer = book.pointer;
    ImGuiWindow* layer = layer_of(response);
    bool const in_popup = layer != nullptr && (layer->Flags & ImGuiWindowFlags_Popup) != 0;
    if (!in_popup && ImGui::IsPopupOpen(ImGuiID {0}, ImGuiPopupFlags_AnyPopupId)) {
        return false;
    }
    if (now - pointer.last_scroll < delay) {
        return false;
    }
    // After a click no tooltip shows until the pointer moves again. With the last move at 10.0 s,
    // a click at 10.05 s passes and one at 10.3 s blocks, until a new move brings `last_move` up.
    if (pointer.last_click > pointer.last_move + 0.1) {
        return false;
    }
    // Dear ImGui clips this test to the current window's visible area by default, so a part of the
    // widget that is scrolled away does not count.
    bool const pointer_inside = ImGui::IsMouseHoveringRect(response.interact_rect.Min, response.interact_rect.Max);
    if (auto const open = book.previous.find(layer); open != book.previous.end()) {
        // The open tooltip's own widget keeps it without a new rest, so small moves inside do not
        // close it. Another widget on the layer has to wait, unless it lies wholly within the open
        // one's rectangle, as a button inside a row does.
        if (open->second.widget == response.id) {
            if (pointer_inside) {
                return true;
            }
        } else if (!open->second.rect.Contains(response.rect)) {
            return false;
        }
    }
    // A disabled widget is judged by the pointer's position alone, so it can show a tooltip
    // whatever its `hovered` flag says.
    bool const hovered = response.enabled ? response.hovered : pointer_inside;
    if (!hovered) {
        return false;
    }
    if (io.MouseDown[0] && ImGui::IsMouseDragging(ImGuiMouseButton_Left)) {
        return false;
    }
    // `last_shown` is renewed in each frame that draws a tooltip, so the grace period runs from
    // the last frame one was visible, not from when it opened.
    if (now - pointer.last_shown <= grace) {
        return true;
    }
    double const quiet_since = std::max({pointer.last_move, pointer.last_scroll, pointer.last_click});
    double const waited = now - quiet_since;
    if (waited < delay) {
        // An idle window draws no frames, so the end of the wait has to be asked for. With the
        // last input 0.1 s ago, the request is for 0.3 s from now.
        platform::request_repaint_after(delay - waited);
        return false;
    }
    return true;
}

// The widget's ID seeds the hash, which gives each widget its own key, and the differing strings
// keep the fade and the stored size apart.
ImGuiID fade_id(ImGuiID widget)
{
    return ImHashStr("quorven-tooltip-fade", 0, widget);
}
ImGuiID area_id(ImGuiID widget)
{
    return ImHashStr("quorven-tooltip-area", 0, widget);
}

theme::FontRef body()
{
    return theme::text_style(theme::TextStyle::Body);
}

void paint_chip(ImDrawList* draw_list, ImVec2 pos, std::string const& text, float opacity)
{
    ImVec2 const size = chip_size(text);
    ImRect const rect {pos, pos + size};
    fill_rect(draw_list, rect, theme::scaled(palette::light_overlay, opacity), 4.0F);
    stroke_rect_inside(draw_list, rect, theme::scaled(palette::border_white, opacity), 4.0F);
    theme::FontRef const font = theme::font(theme::Face::MonoRegular, 10.0F);
    ImVec2 const extent = text_size(font, text);
    draw_text(draw_list, font, rect.GetCenter() - extent / 2.0F, theme::scaled(palette::text, opacity), text);
}

// A row of a label and an optional chip, centred vertically.
ImVec2 row_size(theme::FontRef font, std::string const& label, std::optional<std::string> const& shortcut)
{
    ImVec2 size = text_size(font, label);
    if (shortcut) {
        ImVec2 const chip_extent = chip_size(*shortcut);
        size.x += ImGui::GetStyle().ItemSpacing.x + chip_extent.x;
        size.y = std::max(size.y, chip_extent.y);
    }
    return size;
}

void paint_row(ImDrawList* draw_list, ImVec2 origin, theme::FontRef font, Color32 colour, std::string const& label,
    std::optional<std::string> const& shortcut, float opacity)
{
    ImVec2 const size = row_size(font, label, shortcut);
    ImVec2 const label_extent = text_size(font, label);
    draw_text(draw_list, font, {origin.x, origin.y + (size.y - label_extent.y) / 2.0F}, theme::scaled(colour, opacity),
        label);
    if (shortcut) {
        float const x = origin.x + label_extent.x + ImGui::GetStyle().ItemSpacing.x;
        // The chip's top is worked out for a height of 16, so a change to the chip's height has to
        // be made here too.
        paint_chip(draw_list, {x, origin.y + (size.y - 16.0F) / 2.0F}, *shortcut, opacity);
    }
}

} // namespace

void track_pointer_for_tooltips()
{
    roll_frame();
    ImGuiIO const& io = ImGui::GetIO();
    double const now = ImGui::GetTime();
    if (io.MouseDelta.x != 0.0F || io.MouseDelta.y != 0.0F) {
        book.pointer.last_move = now;
    }
    for (bool const clicked : io.MouseClicked) {
        if (clicked) {
            book.pointer.last_click = now;
        }
    }
    if (io.MouseWheel != 0.0F || io.MouseWheelH != 0.0F) {
        book.pointer.last_scroll = now;
    }
}

TooltipPlacement tooltip_placement(Response const& response)
{
    ImGuiWindow* layer = layer_of(response);
    Rect const widget {response.rect.Min.x, response.rect.Min.y, response.rect.Max.x, response.rect.Max.y};
    if (layer != nullptr && (layer->Flags & (ImGuiWindowFlags_Popup | ImGuiWindowFlags_ChildMenu)) != 0) {
        // Edges are rounded to 1/32 of a point: 10.02 becomes 321 / 32 = 10.03125.
        auto round32 = [](float value) { return std::round(value * 32.0F) / 32.0F; };
        float const left = round32(layer->Pos.x);
        float const width = round32(layer->Size.x);
        return {TooltipPlacement::Kind::BesideMenu, {left, widget.y0, left + width, widget.y1}};
    }
    return {TooltipPlacement::Kind::Below, widget};
}

// The order of the candidates is the order of preference. For an anchor from (100, 40) to (180,
// 60), a box of 120 by 30 and an area 200 wide, the first candidate (100, 64) would end at 220, so
// the second, right-aligned at (60, 64), is taken.
Point place_tooltip(TooltipPlacement::Kind kind, Rect anchor, float width, float height, Rect area)
{
    float const cx = (anchor.x0 + anchor.x1) / 2.0F;
    float const cy = (anchor.y0 + anchor.y1) / 2.0F;
    std::vector<Point> candidates;
    switch (kind) {
    case TooltipPlacement::Kind::Below: {
        float const gap = 4.0F;
        candidates = {
            {anchor.x0, anchor.y1 + gap},
            {anchor.x1 - width, anchor.y1 + gap},
            {anchor.x0, anchor.y0 - gap - height},
            {anchor.x1 - width, anchor.y0 - gap - height},
            {anchor.x1 + gap, anchor.y1 - height},
            {anchor.x1 + gap, anchor.y0},
            {anchor.x0 - gap - width, anchor.y1 - height},
            {anchor.x0 - gap - width, anchor.y0},
            {cx - width / 2.0F, anchor.y0 - gap - height},
            {anchor.x1 + gap, cy - height / 2.0F},
            {cx - width / 2.0F, anchor.y1 + gap},
            {anchor.x0 - gap - width, cy - height / 2.0F},
        };
        break;
    }
    case TooltipPlacement::Kind::BesideMenu:
        candidates = {{anchor.x1 + 8.0F, anchor.y0}, {anchor.x0 - 8.0F - width, anchor.y0}};
        break;
    case TooltipPlacement::Kind::Right:
        candidates = {{anchor.x1 + 8.0F, cy - height / 2.0F}, {anchor.x0 - 8.0F - width, anchor.y0}};
        break;
    }
    Point chosen = candidates.front();
    for (Point const& candidate : candidates) {
        if (candidate.x >= area.x0 && candidate.y >= area.y0 && candidate.x + width <= area.x1
            && candidate.y + height <= area.y1) {
            chosen = candidate;
            break;
        }
    }
    // The lower bound is applied last, so a box larger than the area starts at its left or top
    // edge and runs over the far side.
    chosen.x = std::max(std::min(chosen.x, area.x1 - width), area.x0);
    chosen.y = std::max(std::min(chosen.y, area.y1 - height), area.y0);
    return chosen;
}

TooltipFrameColours tooltip_frame_colours(float t)
{
    return {theme::scaled(palette::raised, t), theme::scaled(palette::border_white, t),
        theme::scaled(theme::black_alpha(89), t)};
}

Response const& tooltip(Response const& response, TooltipPlacement const& placement, TooltipContent const& content)
{
    roll_frame();
    platform::UiMemory& memory = platform::ui_memory();
    ImGuiID const fade = fade_id(response.id);
    if (response.id == 0 || !rule_allows(response)) {
        // A widget may show several tooltips in one frame. The fade is forgotten only when none
        // has shown yet, else a refused call would restart the fade of one already drawn.
        if (book.per_widget.find(response.id) == book.per_widget.end()) {
            theme::motion::forget(fade);
        }
        return response;
    }
    float t = 1.0F;
    if (!theme::motion::reduce_motion()) {
        t = theme::motion::animate(fade, 1.0F, fade_seconds, theme::motion::ease_out_cubic, true);
    }

    // The box: content measured at the largest width the box allows.
    float const max_content = box_width - 2.0F * (margin + stroke);
    ImVec2 const content_size = content.measure(max_content);
    float const width = std::min(content_size.x + 2.0F * (margin + stroke), box_width);
    float const height = content_size.y + 2.0F * (margin + stroke);

    Rect anchor = placement.anchor;
    // For this kind the anchor passed in is replaced by the interaction rectangle; the one passed
    // in still sets the point the box grows from.
    if (placement.kind == TooltipPlacement::Kind::Below) {
        anchor = {response.interact_rect.Min.x, response.interact_rect.Min.y, response.interact_rect.Max.x,
            response.interact_rect.Max.y};
    }
    // A further tooltip of the same widget is placed around the earlier ones. With a widget from
    // (100, 40) to (180, 60) and a first box from (100, 64) to (218, 102), the joint anchor ends
    // at 102, so the next box starts at 106.
    auto stacked = book.per_widget.find(response.id);
    if (stacked != book.per_widget.end()) {
        ImRect const& previous = stacked->second.second;
        anchor = {std::min(anchor.x0, previous.Min.x), std::min(anchor.y0, previous.Min.y),
            std::max(anchor.x1, previous.Max.x), std::max(anchor.y1, previous.Max.y)};
    }
    AreaSize const last_size = [&] {
        AreaSize const* stored = memory.find<AreaSize>(area_id(response.id));
        return stored != nullptr ? *stored : AreaSize {};
    }();
    ImGuiViewport const* viewport = ImGui::GetMainViewport();
    Rect const area {
        viewport->Pos.x, viewport->Pos.y, viewport->Pos.x + viewport->Size.x, viewport->Pos.y + viewport->Size.y};
    // The side is chosen with the size from the last showing, and the corner is then kept inside
    // the viewport with the size just measured.
    Point const spot = place_tooltip(placement.kind, anchor, last_size.width, last_size.height, area);
    Point const origin {
        std::max(std::min(spot.x, area.x1 - width), area.x0), std::max(std::min(spot.y, area.y1 - height), area.y0)};
    memory.store(area_id(response.id), AreaSize {width, height});
    ImRect const box {{origin.x, origin.y}, {origin.x + width, origin.y + height}};

    ImDrawList* draw_list = ImGui::GetForegroundDrawList();
    // The foreground list is shared, so this marks where the tooltip's own vertices begin.
    // Whatever should grow with the box has to be drawn between here and the loop below.
    int const first_vertex = draw_list->VtxBuffer.Size;
    TooltipFrameColours const colours = tooltip_frame_colours(t);
    draw_soft_shadow(draw_list, box, 8.0F, {0.0F, 4.0F}, 12.0F, colours.shadow);
    fill_rect(draw_list, box, colours.fill, 8.0F);
    stroke_rect_inside(draw_list, box, colours.stroke, 8.0F);
    float const opacity = std::isfinite(t) ? std::clamp(t, 0.0F, 1.0F) : 1.0F;
    content.paint(draw_list, {box.Min.x + margin + stroke, box.Min.y + margin + stroke}, max_content, opacity);

    // Grow from 97 % about the point of the box nearest the widget's middle.
    float const scale = smallest_scale + (1.0F - smallest_scale) * t;
    if (t < 1.0F) {
        // The widget's middle is clamped into the box: a middle of (140, 50) and a box from (100,
        // 64) to (218, 102) give (140, 64), so the box grows away from its top edge.
        ImVec2 const middle {
            (placement.anchor.x0 + placement.anchor.x1) / 2.0F, (placement.anchor.y0 + placement.anchor.y1) / 2.0F};
        ImVec2 const pivot {std::clamp(middle.x, box.Min.x, box.Max.x), std::clamp(middle.y, box.Min.y, box.Max.y)};
        for (int index = first_vertex; index < draw_list->VtxBuffer.Size; ++index) {
            ImVec2& pos = draw_list->VtxBuffer[index].pos;
            pos = pivot + (pos - pivot) * scale;
        }
    }

    book.pointer.last_shown = ImGui::GetTime();
    book.current[layer_of(response)] = {response.id, response.rect};
    auto& record = book.per_widget[response.id];
    record.first += 1;
    // The first box is taken as it is, because a new entry holds a rectangle at zero and joining
    // with that would stretch the union to the screen's origin.
    record.second
        = record.first == 1 ? box : ImRect {ImMin(record.second.Min, box.Min), ImMax(record.second.Max, box.Max)};
    book.shown = ShownTooltip {response.id, {box.Min.x, box.Min.y, box.Max.x, box.Max.y}, t, t < 1.0F ? scale : 1.0F};
    return response;
}

// Rolling the frame first clears a tooltip left from an earlier frame. The reference is to the
// shared record, so its content changes with later tooltips and frames.
std::optional<ShownTooltip> const& last_shown_tooltip()
{
    roll_frame();
    return book.shown;
}

Response const& hint_tooltip(Response const& response, std::string const& text)
{
    // Capturing by reference works because `tooltip` calls both functions before it returns. Both
    // get the same maximum width, so the text breaks where it was measured to break.
    TooltipContent const content {
        [&text](float max_width) { return shaped::text_size(body(), text, max_width); },
        [&text](ImDrawList* draw_list, ImVec2 origin, float max_width, float opacity) {
            shaped::draw_text(draw_list, body(), origin, theme::scaled(palette::strong_text, opacity), text, max_width);
        },
    };
    return tooltip(response, tooltip_placement(response), content);
}

Response const& shortcut_tooltip(Response const& response, std::string const& label, std::string const& shortcut)
{
    std::optional<std::string> const chip_text = shortcut;
    TooltipContent const content {
        [&](float) { return row_size(body(), label, chip_text); },
        [&](ImDrawList* draw_list, ImVec2 origin, float, float opacity) {
            paint_row(draw_list, origin, body(), palette::strong_text, label, chip_text, opacity);
        },
    };
    return tooltip(response, tooltip_placement(response), content);
}

Response const& help_tooltip(Response const& response, std::string const& title, std::string const& description,
    std::optional<std::string> const& shortcut)
{
    constexpr float help_width = 260.0F;
    theme::FontRef const title_font = theme::font(theme::Face::InterSemiBold, 12.0F);
    TooltipContent const content {
        [&](float) {
            ImVec2 const row = row_size(title_font, title, shortcut);
            ImVec2 const text = text_size(body(), description, help_width);
            // The width is that of the wider part, up to 260, and the heights add up with a gap of
            // 2: a title row of 90 by 16 over text of 240 by 30 gives 240 by 48. The painting
            // function repeats the row height and the gap, so both have to change together.
            return ImVec2 {std::min(std::max(row.x, text.x), help_width), row.y + 2.0F + text.y};
        },
        [&](ImDrawList* draw_list, ImVec2 origin, float, float opacity) {
            paint_row(draw_list, origin, title_font, palette::strong_text, title, shortcut, opacity);
            float const below = origin.y + row_size(title_font, title, shortcut).y + 2.0F;
            draw_text(
                draw_list, body(), {origin.x, below}, theme::scaled(palette::text, opacity), description, help_width);
        },
    };
    return tooltip(response, tooltip_placement(response), content);
}

void schedule_toolkit_tooltip_wait()
{
    ImGuiContext const& g = *GImGui;
    // The widget that asked this frame whether it has rested long enough.
    if (g.HoverItemDelayId == 0) {
        return;
    }
    ImGuiStyle const& style = g.Style;
    float wait = std::numeric_limits<float>::infinity();
    // Takes the nearest wait still running; the frame it brings asks for the next. With the timer
    // at 0.1 and delays of 0.15 and 0.4, the first request is for 0.05. The loop's `delay` hides
    // the constant of that name.
    for (float const delay : {style.HoverDelayShort, style.HoverDelayNormal}) {
        if (g.HoverItemDelayTimer < delay) {
            wait = std::min(wait, delay - g.HoverItemDelayTimer);
        }
    }
    // The pointer also has to rest on the widget for a while, unless Dear ImGui has already noted
    // that it did.
    if (g.HoverItemUnlockedStationaryId != g.HoverItemDelayId && g.MouseStationaryTimer < style.HoverStationaryDelay) {
        wait = std::min(wait, style.HoverStationaryDelay - g.MouseStationaryTimer);
    }
    // Infinity means that no wait is left, so no frame is requested and an idle window stays idle.
    if (std::isfinite(wait)) {
        // A little past the end, so that the frame finds the wait over.
        constexpr double past_the_end = 0.004;
        platform::request_repaint_after(static_cast<double>(wait) + past_the_end);
    }
}

} // namespace quorven::app::components

/*
 * Turns a click on a button into a popup under it and draws the rows inside. popup_below reads the
 * button's response, opens or closes the popup held under the button's own id in Dear ImGui's
 * popup stack, and while it is open runs the caller's content in a fading window. The content gets
 * the opacity as an argument and can hand it to popup_list, whose callback draws rows with
 * popup_row. The fade's progress lives in theme::motion, so popup_below has to run in every frame
 * in which the button is drawn.
 */
#include "components/dropdown.h"

#include "components/draw.h"
#include "components/popup.h"
#include "components/tooltip.h"
#include "theme/motion.h"
#include "theme/theme.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

namespace quorven::app::components {

namespace {

constexpr float popup_fade_seconds = 0.14F;
constexpr float popup_gap = 4.0F;

// Dear ImGui closes popups by their level in the stack, not by id, so the level is looked up
// first. Popups opened from this one sit above it and close with it. An id that is not open
// changes nothing.
void close_popup(ImGuiID id)
{
    ImGuiContext const& g = *GImGui;
    for (int level = 0; level < g.OpenPopupStack.Size; ++level) {
        if (g.OpenPopupStack[level].PopupId == id) {
            ImGui::ClosePopupToLevel(level, true);
            return;
        }
    }
}

} // namespace

// Half way, at t = 0.5, this gives 0.985; the clamp keeps a t outside 0 to 1 from shrinking or
// enlarging the popup further.
float popup_scale(float t)
{
    return 0.97F + 0.03F * std::clamp(t, 0.0F, 1.0F);
}

// Works on vertices already in the window's draw list, so it must come after the content and
// before the popup ends. With the centre at 100 and a scale of 0.97, a vertex at 200 moves to 197.
// Item rectangles for the mouse keep their full size.
void scale_window_drawing(float scale)
{
    if (scale >= 1.0F) {
        return;
    }
    ImGuiWindow const* window = ImGui::GetCurrentWindow();
    ImVec2 const centre = window->Rect().GetCenter();
    for (ImDrawVert& vertex : window->DrawList->VtxBuffer) {
        vertex.pos = {centre.x + (vertex.pos.x - centre.x) * scale, centre.y + (vertex.pos.y - centre.y) * scale};
    }
}

float popup_opacity(float t)
{
    return std::clamp(t, 0.0F, 1.0F);
}

void popup_below(
    Response const& anchor, float width, PopupAlign align, std::function<void(float opacity)> const& content)
{
    ImGuiID const id = anchor.id;
    // Seeding the hash with the button's id gives each button a fade of its own.
    ImGuiID const fade_id = ImHashStr("popup-fade", 0, id);
    // A press on the button while the popup is open lands outside the
    // popup, which closes it; the button, covered by the popup at the press,
    // takes no click then. A click or the keyboard opens it again.
    if (anchor.clicked) {
        if (ImGui::IsPopupOpen(id, ImGuiPopupFlags_None)) {
            close_popup(id);
        } else {
            ImGui::OpenPopupEx(id);
        }
    }
    // This also catches a popup closed by a click outside it. Its fade is dropped so that the next
    // opening starts anew.
    if (!ImGui::IsPopupOpen(id, ImGuiPopupFlags_None)) {
        theme::motion::forget(fade_id);
        return;
    }
    float const t = theme::motion::reduce_motion()
        ? 1.0F
        : theme::motion::animate(fade_id, 1.0F, popup_fade_seconds, theme::motion::ease_out_cubic, true);
    float const opacity = popup_opacity(t);
    ImRect const& button = anchor.rect;
    if (align == PopupAlign::Left) {
        ImGui::SetNextWindowPos({button.Min.x, button.Max.y + popup_gap}, ImGuiCond_Always, {0.0F, 0.0F});
    } else {
        // The pivot of 1 puts the popup's right edge at this point: a popup 200 wide under a
        // button ending at 300 spans 100 to 300.
        ImGui::SetNextWindowPos({button.Max.x, button.Max.y + popup_gap}, ImGuiCond_Always, {1.0F, 0.0F});
    }
    // The extra 16 is the padding of 8 on both sides, so the content itself gets at least the
    // asked width.
    ImGui::SetNextWindowSizeConstraints({width + 16.0F, 28.0F}, {FLT_MAX, FLT_MAX});
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {8.0F, 8.0F});
    ImGui::PushStyleVar(ImGuiStyleVar_PopupRounding, 8.0F);
    ImGui::PushStyleVar(ImGuiStyleVar_PopupBorderSize, 1.0F);
    ImGui::PushStyleVar(ImGuiStyleVar_Alpha, opacity);
    ImGui::PushStyleColor(ImGuiCol_PopupBg, theme::to_imgui(theme::palette::window_fill));
    ImGui::PushStyleColor(ImGuiCol_Border, theme::to_imgui(theme::palette::border_white));
    bool const shown = ImGui::BeginPopupEx(
        id, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoSavedSettings);
    ImGui::PopStyleColor(2);
    // The newest values come off first: alpha, border size and rounding. The content therefore
    // starts from the outer alpha and must apply the opacity itself, as popup_list does; left in
    // place, alpha would fade a list twice. The padding stays until the last pop.
    ImGui::PopStyleVar(3);
    if (shown) {
        draw_window_shadow();
        content(opacity);
        // It grows from 97 % to its full size as it fades in.
        scale_window_drawing(popup_scale(t));
        ImGui::EndPopup();
    }
    ImGui::PopStyleVar();
}

void popup_list(float opacity, float width, std::string const& name, std::function<void()> const& rows)
{
    ImGui::PushStyleVar(ImGuiStyleVar_Alpha, ImGui::GetStyle().Alpha * popup_opacity(opacity));
    ImGui::PushStyleVarY(ImGuiStyleVar_ItemSpacing, 0.0F);
    // An item without height stretches the self-sizing window, and with it the rows, which take
    // the width available.
    ImGui::Dummy({width, 0.0F});
    open_group(ImGui::GetID(name.c_str()), platform::a11y::Role::Group, name, {});
    rows();
    platform::a11y::close_group();
    ImGui::PopStyleVar(2);
}

// The label also makes the row's id, so rows under the same id scope need different labels.
PopupRow popup_row(std::string const& label, float height, platform::a11y::Role role, bool on, bool enabled,
    theme::Color32 on_fill, std::string const& tooltip)
{
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    ImGuiID const id = window->GetID(label.c_str());
    ImVec2 const at = window->DC.CursorPos;
    float const width = std::max(ImGui::GetContentRegionAvail().x, 1.0F);
    PopupRow row;
    row.rect = {at, {at.x + width, at.y + height}};
    ImGui::ItemSize(row.rect);
    platform::a11y::Node states;
    states.selected = on;
    states.toggled = on;
    states.disabled = !enabled;
    // Reported before the clipping test below, so that a row scrolled out of view still reaches
    // accessibility. Such a row returns its rectangle with hovered and clicked false.
    report_widget(std::move(states), id, role, label, row.rect);
    if (!ImGui::ItemAdd(row.rect, id)) {
        return row;
    }
    bool held = false;
    bool clicked = ImGui::ButtonBehavior(row.rect, id, &row.hovered, &held);
    // An action from accessibility counts as a click and passes the same check of enabled below.
    if (take_accessibility_actions(id, enabled)) {
        clicked = true;
    }
    row.clicked = enabled && clicked;
    ImDrawList* draw_list = window->DrawList;
    if (on) {
        fill_rect(draw_list, row.rect, on_fill, 4.0F);
    } else if (enabled && row.hovered) {
        fill_rect(draw_list, row.rect, theme::palette::hairline, 4.0F);
    }
    if (has_keyboard_focus(id)) {
        stroke_rect_inside(draw_list, row.rect, theme::palette::accent, 4.0F);
    }
    if (!tooltip.empty()) {
        // A disabled row takes no hover from the toolkit; its tooltip still
        // says why.
        Response response = last_item_response(false, false);
        response.enabled = enabled;
        response.hovered = row.hovered || ImGui::IsMouseHoveringRect(row.rect.Min, row.rect.Max);
        hint_tooltip(response, tooltip);
    }
    if (enabled && row.hovered) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    }
    return row;
}

} // namespace quorven::app::components

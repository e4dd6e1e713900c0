/*
 * Sizes, draws and handles buttons, chips, pills and switches on Dear ImGui's low-level item
 * calls. A widget measures its text, settles its rectangle and id, and registers them with
 * ItemAdd; when that returns false, it hands back a bare Response and paints nothing. Buttons and
 * switches report their accessibility node before that test, then merge pointer, keyboard and
 * accessibility clicks into one result. The Response is read from ImGui's last item data, so it
 * has to be taken before another item is added. Colours come from small functions that depend only
 * on their arguments.
 */
#include "components/buttons.h"

#include "components/draw.h"
#include "components/layout.h"
#include "platform/a11y.h"
#include "theme/theme.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quorven::app::components {

namespace {

using theme::Color32;
namespace palette = theme::palette;

// Reads the flags in force for items about to be added, so the answer follows the disabled scope
// around the call and not the last item.
bool ui_enabled()
{
    return (GImGui->CurrentItemFlags & ImGuiItemFlags_Disabled) == 0;
}

theme::FontRef mono(float size)
{
    return theme::font(theme::Face::MonoRegular, size);
}

// Scales the channels by the same 0.6 as the alpha (153 of 255), as premultiplied colour needs: a
// channel of 200 becomes 120. The alpha passed in is ignored, so the input is taken as opaque.
Color32 dimmed(Color32 colour)
{
    auto scale = [](std::uint8_t channel) {
        return static_cast<std::uint8_t>(std::min(255.0F, std::floor(static_cast<float>(channel) * 0.6F + 0.5F)));
    };
    return {scale(colour.r), scale(colour.g), scale(colour.b), 153};
}

// The rounded body with its vertical gradient, as a fan from the centre to
// the outline, and an anti-aliased fringe as wide as Dear ImGui's own: the
// outline's colour fades to nothing across it, half a fringe inside the edge
// to half a fringe outside.
void draw_primary_body(ImDrawList* draw_list, ImRect rect, float radius)
{
    // Seven points at steps of 15 degrees cover a quarter circle with both ends included, so the
    // straight edges need no points of their own.
    constexpr int points_per_corner = 7;
    constexpr int outline = points_per_corner * 4;
    ImVec2 const centre = rect.GetCenter();
    // Keeps the division in colour_at defined for a rectangle without height.
    float const height = std::max(rect.GetHeight(), FLT_MIN);
    float const half_fringe = draw_list->_FringeScale * 0.5F;
    auto colour_at = [&](float y) { return theme::to_imgui(primary_gradient((y - rect.Min.y) / height)); };
    // Corner centres and start angles, clockwise from the top-left corner.
    struct Corner {
        ImVec2 centre;
        float start;
    } const corners[4] = {
        {{rect.Min.x + radius, rect.Min.y + radius}, std::numbers::pi_v<float>},
        {{rect.Max.x - radius, rect.Min.y + radius}, std::numbers::pi_v<float> * 1.5F},
        {{rect.Max.x - radius, rect.Max.y - radius}, 0.0F},
        {{rect.Min.x + radius, rect.Max.y - radius}, std::numbers::pi_v<float> * 0.5F},
    };
    ImVec2 const uv = draw_list->_Data->TexUvWhitePixel;
    // The centre, then each outline point inside and outside the edge.
    draw_list->PrimReserve(outline * 9, outline * 2 + 1);
    // Read after PrimReserve, which may restart the index count for a large draw list, and before
    // the first PrimWriteVtx, which advances it.
    auto const base = static_cast<ImDrawIdx>(draw_list->_VtxCurrentIdx);
    draw_list->PrimWriteVtx(centre, uv, colour_at(centre.y));
    for (Corner const& corner : corners) {
        for (int step = 0; step < points_per_corner; ++step) {
            // Screen y grows downwards, so rising angles run clockwise: the first corner starts at
            // its left end and finishes at its top.
            float const angle = corner.start + static_cast<float>(step) * std::numbers::pi_v<float> / 12.0F;
            ImVec2 const normal {std::cos(angle), std::sin(angle)};
            ImVec2 const inner {corner.centre.x + normal.x * (radius - half_fringe),
                corner.centre.y + normal.y * (radius - half_fringe)};
            ImVec2 const outer {corner.centre.x + normal.x * (radius + half_fringe),
                corner.centre.y + normal.y * (radius + half_fringe)};
            // Both points take the colour at the inner height, so only the alpha changes across
            // the fringe.
            ImU32 const colour = colour_at(inner.y);
            draw_list->PrimWriteVtx(inner, uv, colour);
            draw_list->PrimWriteVtx(outer, uv, colour & ~IM_COL32_A_MASK);
        }
    }
    // Vertex 0 is the centre and each outline point holds two, inner then outer. Index 27 gives
    // base + 55, with its outer point at base + 56; index 28 wraps to base + 1 and closes the
    // outline.
    auto inner_of = [base](int index) { return static_cast<ImDrawIdx>(base + 1 + 2 * (index % outline)); };
    // Each pass writes one triangle of the fan and two of the fringe. The 28 passes fill exactly
    // the 252 indices reserved above, and the two counts must stay equal.
    for (int index = 0; index < outline; ++index) {
        ImDrawIdx const inner = inner_of(index);
        ImDrawIdx const next_inner = inner_of(index + 1);
        draw_list->PrimWriteIdx(base);
        draw_list->PrimWriteIdx(inner);
        draw_list->PrimWriteIdx(next_inner);
        draw_list->PrimWriteIdx(inner);
        draw_list->PrimWriteIdx(static_cast<ImDrawIdx>(inner + 1));
        draw_list->PrimWriteIdx(static_cast<ImDrawIdx>(next_inner + 1));
        draw_list->PrimWriteIdx(inner);
        draw_list->PrimWriteIdx(static_cast<ImDrawIdx>(next_inner + 1));
        draw_list->PrimWriteIdx(next_inner);
    }
}

} // namespace

// A mouse click can set NavId too, so the cursor must also be visible before a widget counts as
// focused and shows its ring.
bool has_keyboard_focus(ImGuiID id)
{
    return GImGui->NavId == id && GImGui->NavCursorVisible;
}

namespace {

// Touches only identity and bounds, so state flags the caller has already set on the node survive.
void name_and_place(
    platform::a11y::Node& node, ImGuiID id, platform::a11y::Role role, std::string name, ImRect const& rect)
{
    node.id = id;
    node.role = role;
    node.name = std::move(name);
    node.x0 = rect.Min.x;
    node.y0 = rect.Min.y;
    node.x1 = rect.Max.x;
    node.y1 = rect.Max.y;
}

} // namespace

platform::a11y::Node node_over(ImGuiID id, platform::a11y::Role role, std::string name, ImRect const& rect)
{
    platform::a11y::Node node;
    name_and_place(node, id, role, std::move(name), rect);
    return node;
}

void open_group(ImGuiID id, platform::a11y::Role role, std::string name, ImRect const& rect)
{
    platform::a11y::open_group(node_over(id, role, std::move(name), rect));
}

// Callers fill in only states such as disabled or toggled; the id, role, name, bounds and focus
// are overwritten here.
void report_widget(
    platform::a11y::Node node, ImGuiID id, platform::a11y::Role role, std::string name, ImRect const& rect)
{
    name_and_place(node, id, role, std::move(name), rect);
    node.focused = has_keyboard_focus(id);
    platform::a11y::report(std::move(node));
}

// A focus request moves ImGui's keyboard focus and shows its cursor, so has_keyboard_focus holds
// from then on. Call it while the widget's window is current. The click is taken before enabled is
// tested, so a disabled widget takes it as well but returns false.
bool take_accessibility_actions(ImGuiID id, bool enabled)
{
    if (platform::a11y::take_focus(id)) {
        ImGuiWindow* window = ImGui::GetCurrentWindow();
        ImGui::FocusWindow(window);
        ImGui::SetFocusID(id, window);
        ImGui::SetNavCursorVisible(true);
    }
    return platform::a11y::take_click(id) && enabled;
}

// ImGui's last item data does not hold the click result, so the caller passes clicked and held;
// chips and pills pass false for both.
Response last_item_response(bool clicked, bool held)
{
    ImGuiContext const& g = *GImGui;
    Response response;
    response.id = g.LastItemData.ID;
    response.rect = g.LastItemData.Rect;
    response.interact_rect = g.LastItemData.Rect;
    response.window = g.CurrentWindow;
    response.enabled = ui_enabled();
    // Hover, and with it the right click below, is also reported for a disabled widget;
    // response.enabled tells the two cases apart.
    response.hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled);
    response.clicked = clicked;
    response.held = held;
    response.secondary_clicked = response.hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Right);
    response.has_focus = has_keyboard_focus(response.id);
    return response;
}

// The natural width, without min_width. A compact button with an icon and a label 40 wide needs 40
// + 8 + 17 = 65. The icon steps and the gap of 8 are repeated where icon_button draws, so change
// both together.
float icon_button_width(IconButton const& button)
{
    float width = text_size(theme::button_font(button.strong), button.label).x;
    width += button.strong ? 22.0F : button.compact ? 8.0F : 14.0F;
    if (button.icon) {
        width += button.strong ? 20.0F : button.compact ? 17.0F : 19.0F;
    }
    if (button.secondary) {
        width += text_size(mono(10.0F), *button.secondary).x + 8.0F;
    }
    return width;
}

ImVec2 icon_button_size(IconButton const& button)
{
    float const height = button.strong ? 30.0F : 26.0F;
    // An icon-only button is a square and ignores min_width and its label's width.
    if (button.icon_only) {
        return {height, height};
    }
    return {std::max(button.min_width, icon_button_width(button)), height};
}

// Only Ghost looks at selected, and there pressed wins over hovered. Primary leaves fill unset
// because icon_button paints its gradient itself. An idle Ghost has no fill either, so nothing is
// drawn behind its text.
ButtonLook button_look(ButtonVariant variant, bool selected, bool hovered, bool pressed, bool enabled)
{
    ButtonLook look {};
    switch (variant) {
    case ButtonVariant::Ghost:
        if (selected) {
            look.fill = theme::white_alpha(pressed ? 40 : hovered ? 30 : 20);
            look.text = theme::palette::white;
        } else if (pressed) {
            look.fill = palette::light_overlay;
            look.text = theme::palette::white;
        } else if (hovered) {
            look.fill = palette::hairline;
            look.text = palette::strong_text;
        } else {
            look.text = palette::text;
        }
        break;
    case ButtonVariant::Primary:
        look.text = palette::ink_on_accent;
        break;
    case ButtonVariant::Secondary:
        look.fill = hovered || pressed ? palette::control_hovered : palette::control;
        look.text = palette::strong_text;
        break;
    }
    // Comes last so that it overrides the text colour of every variant; the fill stays as chosen.
    if (!enabled) {
        look.text = palette::muted_text;
    }
    return look;
}

// Runs from (111, 227, 249) at 0 to (44, 198, 232) at 1, and values outside that range are
// clamped. Halfway, red is 111 - 33.5 = 77.5, rounded to 78.
Color32 primary_gradient(float t)
{
    float const u = std::clamp(t, 0.0F, 1.0F);
    auto channel = [u](float top, float span) { return static_cast<std::uint8_t>(std::lround(top - span * u)); };
    return {channel(111.0F, 67.0F), channel(227.0F, 29.0F), channel(249.0F, 17.0F), 255};
}

// The label also serves as the id, so two buttons with the same label in one ID scope would share
// their state.
Response icon_button(IconButton const& button)
{
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    ImGuiID const id = window->GetID(button.label.c_str());
    ImVec2 const size = icon_button_size(button);
    ImRect const rect = place_item(size);
    bool const enabled = ui_enabled();
    platform::a11y::Node states;
    states.disabled = !enabled;
    states.selected = button.selected;
    states.toggle = button.toggle;
    states.toggled = button.toggle && button.selected;
    // A button that opens a popup below it tells whether it is open.
    states.expandable = button.popup;
    // The popup is looked up under the button's own id, so it has to be opened with that id, which
    // the Response carries, for this state and the pressed look to follow it.
    states.expanded = button.popup && ImGui::IsPopupOpen(id, ImGuiPopupFlags_None);
    // Reported before ItemAdd, so a button scrolled out of view still has its node.
    report_widget(std::move(states), id, platform::a11y::Role::Button, button.label, rect);
    if (!ImGui::ItemAdd(rect, id)) {
        return {id, rect, rect, window, enabled};
    }
    bool hovered = false;
    bool held = false;
    bool clicked = ImGui::ButtonBehavior(rect, id, &hovered, &held);
    // Runs before last_item_response, so a focus request shows its ring in this same frame. The
    // node above was reported earlier and tells of the focus a frame later.
    if (take_accessibility_actions(id, enabled)) {
        clicked = true;
    }
    Response response = last_item_response(clicked, held);
    response.hovered = hovered || ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled);

    bool const is_hovered = hovered && enabled;
    // An open popup keeps its button looking pressed after the mouse is released.
    bool const pressed = (held && enabled) || (button.popup && ImGui::IsPopupOpen(id, 0));
    float const radius = button.strong ? 7.0F : 6.0F;
    ImDrawList* draw_list = window->DrawList;
    ButtonLook const look = button_look(button.variant, button.selected, is_hovered, pressed, enabled);
    if (button.variant == ButtonVariant::Primary) {
        // Limits the radius to half the shorter side; beyond that the corner centres in
        // draw_primary_body would cross.
        float const corner = std::min(radius, std::min(rect.GetWidth(), rect.GetHeight()) / 2.0F);
        draw_soft_shadow(draw_list, rect, corner, {0.0F, 4.0F}, 14.0F, theme::with_alpha(palette::accent, 51));
        draw_primary_body(draw_list, rect, corner);
        float const line_corner = std::min(radius, rect.GetWidth() / 2.0F);
        draw_list->AddLine({rect.Min.x + line_corner, rect.Min.y + 0.5F}, {rect.Max.x - line_corner, rect.Min.y + 0.5F},
            theme::to_imgui(theme::white_alpha(64)), 1.0F);
        // Tests held and not pressed, so an open popup does not darken a primary button.
        if (held && enabled) {
            fill_rect(draw_list, rect, theme::black_alpha(40), corner);
        } else if (is_hovered) {
            fill_rect(draw_list, rect, theme::white_alpha(28), corner);
        }
    } else if (look.fill) {
        fill_rect(draw_list, rect, *look.fill, radius);
    }
    // Drawn after the fills, which would otherwise cover the ring.
    if (response.has_focus) {
        stroke_rect_inside(draw_list, rect, palette::accent, radius);
    }

    float const cy = rect.GetCenter().y;
    if (button.icon_only) {
        if (button.icon) {
            icons::paint_icon(
                draw_list, *button.icon, rect.Min.x, rect.Min.y, rect.Max.x, rect.Max.y, 14.0F, look.text);
        }
    } else {
        float const inset = button.strong ? 10.0F : button.compact ? 4.0F : 7.0F;
        // Shares out the room beyond the natural width: content of 60 in a button 100 wide starts
        // 20 further right, which keeps it centred.
        float x = rect.Min.x + inset + (rect.GetWidth() - icon_button_width(button)) / 2.0F;
        if (button.icon) {
            icons::paint_icon(draw_list, *button.icon, x, cy - 7.0F, x + 14.0F, cy + 7.0F, 14.0F, look.text);
            x += button.strong ? 20.0F : button.compact ? 17.0F : 19.0F;
        }
        theme::FontRef const font = theme::button_font(button.strong);
        ImVec2 const label_size = text_size(font, button.label);
        draw_text(draw_list, font, {x, cy - label_size.y / 2.0F}, look.text, button.label);
        x += label_size.x;
        if (button.secondary) {
            theme::FontRef const small = mono(10.0F);
            ImVec2 const secondary_size = text_size(small, *button.secondary);
            draw_text(draw_list, small, {x + 8.0F, cy - secondary_size.y / 2.0F}, dimmed(look.text), *button.secondary);
        }
    }
    if (is_hovered) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    }
    return response;
}

// Leaves 5 on each side of the text: 20 wide gives 30. The minimum equals the height, so a chip
// with very short text is a square.
ImVec2 chip_size(std::string const& text)
{
    return {std::max(text_size(mono(10.0F), text).x + 10.0F, 16.0F), 16.0F};
}

namespace {

// The chip in `rect`, which the caller has laid out or placed.
Response chip_in(ImRect const& rect, std::string const& text, bool muted)
{
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    ImGuiID const id = window->GetID(text.c_str());
    // NoNav keeps keyboard navigation from stopping on a chip. With no button behaviour here
    // either, its Response never has clicked or held set.
    if (!ImGui::ItemAdd(rect, id, nullptr, ImGuiItemFlags_NoNav)) {
        return {id, rect, rect, window, ui_enabled()};
    }
    Response response = last_item_response(false, false);
    ImDrawList* draw_list = window->DrawList;
    if (muted) {
        stroke_rect_inside(draw_list, rect, palette::hairline, 4.0F);
    } else {
        fill_rect(draw_list, rect, palette::light_overlay, 4.0F);
        stroke_rect_inside(draw_list, rect, palette::border_white, 4.0F);
    }
    theme::FontRef const font = mono(10.0F);
    ImVec2 const size_of_text = text_size(font, text);
    draw_text(
        draw_list, font, rect.GetCenter() - size_of_text / 2.0F, muted ? palette::muted_text : palette::text, text);
    return response;
}

} // namespace

Response chip(std::string const& text, bool muted)
{
    ImVec2 const size = chip_size(text);
    ImRect const rect = place_item(size);
    return chip_in(rect, text, muted);
}

// Here x is the left edge but y is the vertical centre: y = 100 spans 92 to 108.
Response chip_at(float x, float y, std::string const& text, bool muted)
{
    // Placed without taking part in the layout, so that the chip neither
    // moves the cursor nor grows the window's content; it still takes the
    // pointer as an item of the window.
    ImVec2 const size = chip_size(text);
    ImRect const rect {{x, y - size.y / 2.0F}, {x + size.x, y + size.y / 2.0F}};
    return chip_in(rect, text, muted);
}

Response pill(Pill const& pill)
{
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    theme::ToneColors const colours = theme::tone_colors(pill.tone);
    theme::FontRef const font = mono(10.0F);
    ImVec2 const text_extent = text_size(font, pill.text);
    constexpr float gap = 5.0F;
    // Adds up the same steps the drawing below takes. Text 30 wide with a dot and an icon gives 30
    // + 11 + 15 = 56, and the padding of 7 on each side makes 70.
    float row_width = text_extent.x;
    if (pill.dot) {
        row_width += 6.0F + gap;
    }
    if (pill.icon.has_value()) {
        row_width += 10.0F + gap;
    }
    float const row_height = std::max(text_extent.y, pill.outlined ? 16.0F : 20.0F);
    ImVec2 const size {row_width + 14.0F, row_height};
    ImRect const rect = place_item(size);
    // The prefix keeps the id apart from that of a chip or button with the same text in the same
    // scope.
    ImGuiID const id = window->GetID(("pill-" + pill.text).c_str());
    if (!ImGui::ItemAdd(rect, id, nullptr, ImGuiItemFlags_NoNav)) {
        return {id, rect, rect, window, ui_enabled()};
    }
    Response response = last_item_response(false, false);
    ImDrawList* draw_list = window->DrawList;
    // The tone changes the background only for an outlined warning; otherwise it shows in the text
    // and icon colour alone.
    if (!pill.outlined) {
        fill_rect(draw_list, rect, palette::control, 4.0F);
    } else if (pill.tone.kind == theme::Tone::Kind::Warn) {
        fill_rect(draw_list, rect, theme::with_alpha(palette::warning, 26), 4.0F);
        stroke_rect_inside(draw_list, rect, theme::with_alpha(palette::warning, 64), 4.0F);
    } else {
        fill_rect(draw_list, rect, palette::hairline, 4.0F);
        stroke_rect_inside(draw_list, rect, theme::white_alpha(18), 4.0F);
    }
    float x = rect.Min.x + 7.0F;
    float const cy = rect.GetCenter().y;
    if (pill.dot) {
        fill_rect(draw_list, {{x, cy - 3.0F}, {x + 6.0F, cy + 3.0F}}, *pill.dot, 2.0F);
        x += 6.0F + gap;
    }
    if (pill.icon.has_value()) {
        icons::paint_icon(draw_list, *pill.icon, x, cy - 5.0F, x + 10.0F, cy + 5.0F, 10.0F, colours.text);
        x += 10.0F + gap;
    }
    draw_text(draw_list, font, {x, cy - text_extent.y / 2.0F}, colours.text, pill.text);
    return response;
}

// knob_x is the knob's centre measured from the track's left edge. The track is 26 wide and the
// centre stays 7 from either end, so it sits at 7 when off and 19 when on.
SwitchLook switch_look(bool on, bool hovered)
{
    SwitchLook look {};
    if (on) {
        look.track = hovered ? palette::accent : theme::with_alpha(palette::accent, 217);
        look.knob_x = 26.0F - 7.0F;
    } else {
        look.track = hovered ? palette::control_hovered : palette::control;
        look.knob_x = 7.0F;
    }
    look.label = hovered ? palette::strong_text : palette::text;
    return look;
}

// The caller owns `on`; a click flips it in place and sets response.changed.
Response toggle_switch(bool& on, std::string const& label)
{
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    theme::FontRef const font = theme::font(theme::Face::InterRegular, 12.0F);
    ImVec2 const label_size = text_size(font, label);
    // The 32 covers the track of 26 and a gap of 6 before the label, and is kept even when the
    // label is empty.
    ImVec2 const size {label_size.x + 32.0F, std::max(label_size.y, 20.0F)};
    ImRect const rect = place_item(size);
    ImGuiID const id = window->GetID(("switch-" + label).c_str());
    platform::a11y::Node states;
    // Holds the value from before this frame's click, so a flip reaches the accessibility node on
    // the next frame.
    states.toggled = on;
    report_widget(std::move(states), id, platform::a11y::Role::Switch, label, rect);
    if (!ImGui::ItemAdd(rect, id)) {
        return {id, rect, rect, window, ui_enabled()};
    }
    bool hovered = false;
    bool held = false;
    bool clicked = ImGui::ButtonBehavior(rect, id, &hovered, &held);
    if (take_accessibility_actions(id, ui_enabled())) {
        clicked = true;
    }
    Response response = last_item_response(clicked, held);
    if (clicked) {
        on = !on;
        response.changed = true;
        // Lets the caller learn of the flip through ImGui::IsItemEdited as well.
        ImGui::MarkItemEdited(id);
    }
    // Worked out after the flip, so the knob is drawn on its new side in the same frame.
    SwitchLook const look = switch_look(on, hovered);
    ImDrawList* draw_list = window->DrawList;
    float const cy = rect.GetCenter().y;
    ImRect const track {{rect.Min.x, cy - 7.0F}, {rect.Min.x + 26.0F, cy + 7.0F}};
    fill_rect(draw_list, track, look.track, 7.0F);
    if (response.has_focus) {
        stroke_rect_inside(draw_list, track, palette::accent, 7.0F);
    }
    draw_list->AddCircleFilled({track.Min.x + look.knob_x, cy}, 5.0F, theme::to_imgui(palette::near_black), 20);
    if (!label.empty()) {
        draw_text(draw_list, font, {rect.Min.x + 32.0F, cy - label_size.y / 2.0F}, look.label, label);
    }
    if (hovered) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    }
    return response;
}

} // namespace quorven::app::components

/*
 * Draws one row of a navigator list and reports what the user did to it, then handles the context
 * menu such a row can ask for. `nav_row` reserves space, reports the row to accessibility, reads
 * input and paints, in that order, and returns the outcome. `request_menu` copies a row's result
 * and target into a slot when a menu is wanted, and `show_requested_menu` takes that slot and
 * keeps the menu alive over later frames. A text field that edits a `std::string` in place stands
 * apart from the rows.
 */
#include "navigator/nav_row.h"

#include "components/draw.h"
#include "components/icons.h"
#include "components/object_menu.h"
#include "components/shaped_text.h"
#include "components/tooltip.h"
#include "platform/probe.h"
#include "theme/theme.h"

#include <imgui_internal.h>

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <utility>

namespace quorven::app::navigator {

namespace {

namespace palette = theme::palette;
namespace a11y = platform::a11y;

// Horizontal layout of a row: at depth 2 the arrow starts at 6 + 2 * 14 = 34, ends at 50, and the
// text begins 2 further, at 52.
constexpr float indent_step = 14.0F;
constexpr float arrow_size = 16.0F;
constexpr float row_left = 6.0F;
// Deeper rows are indented as far as this depth.
constexpr std::uint32_t deepest_indent = 65535;
// The least of the label that stays in view next to the badges.
constexpr float label_min_width = 10.0F;

// The room a badge takes in the row, its gap to the next included.
float badge_width(NavBadge const& badge, theme::FontRef mono)
{
    // These widths must equal what `draw_badges` subtracts for the same kind. `nav_row` uses them
    // to decide which badges fit, so a difference would let badges run over the text or drop out
    // too early.
    switch (badge.kind) {
    case NavBadge::Kind::Dot:
        return 8.0F + 6.0F;
    case NavBadge::Kind::Warning:
        return components::text_size(mono, badge.text).x + 13.0F + 6.0F;
    case NavBadge::Kind::Tinted:
    case NavBadge::Kind::Plain:
        break;
    }
    return components::text_size(mono, badge.text).x + 6.0F;
}

// Draws the badges from the right edge leftwards; returns the left edge of
// the leftmost one.
float draw_badges(ImDrawList* draw_list, ImGuiID id, ImRect const& rect, std::span<NavBadge const* const> all)
{
    theme::FontRef const mono = theme::font(theme::Face::MonoRegular, 10.0F);
    float right = rect.Max.x - 8.0F;
    float const cy = rect.GetCenter().y;
    // Counts down on an unsigned index: the test comes before the decrement, so an empty span runs
    // no step and index 0 is still visited.
    for (std::size_t i = all.size(); i-- > 0;) {
        NavBadge const& badge = *all[i];
        switch (badge.kind) {
        case NavBadge::Kind::Dot: {
            ImVec2 const centre {right - 4.0F, cy};
            draw_list->AddCircleFilled(centre, 4.0F, theme::to_imgui(badge.colour));
            // The hover area reaches one unit past the circle on each side, which makes the small
            // dot easier to hit.
            ImRect const area {{centre.x - 5.0F, cy - 5.0F}, {centre.x + 5.0F, cy + 5.0F}};
            if (ImGui::IsMouseHoveringRect(area.Min, area.Max) && ImGui::IsWindowHovered()) {
                components::Response response;
                // A dot is no item of its own, so a response is built by hand for the tooltip.
                // Hashing the index with the row's id gives several dots in one row different ids.
                response.id = ImHashData(&i, sizeof(i), id);
                response.rect = area;
                response.interact_rect = area;
                response.window = ImGui::GetCurrentWindow();
                response.hovered = true;
                components::hint_tooltip(response, badge.text);
            }
            right -= 8.0F + 6.0F;
            break;
        }
        case NavBadge::Kind::Warning:
        case NavBadge::Kind::Tinted:
        case NavBadge::Kind::Plain: {
            theme::Color32 const colour
                = badge.kind == NavBadge::Kind::Plain ? palette::muted_text : theme::tone_colors(badge.tone).text;
            ImVec2 const size = components::text_size(mono, badge.text);
            float const left = right - size.x;
            components::draw_text(draw_list, mono, {left, cy - size.y / 2.0F}, colour, badge.text);
            right = left;
            if (badge.kind == NavBadge::Kind::Warning) {
                // The triangle goes to the left of the text, within the 13 units that are then
                // taken off.
                icons::paint_icon(draw_list, icons::Icon::TriangleAlert, right - 13.0F, cy - 6.0F, right - 2.0F,
                    cy + 6.0F, 11.0F, colour);
                right -= 13.0F;
            }
            right -= 6.0F;
            break;
        }
        }
    }
    return right;
}

} // namespace

std::string accessible_name(std::string const& label, std::optional<std::string> const& detail)
{
    return detail ? fmt::format("{} {}", label, *detail) : label;
}

NavRowResult nav_row(ImGuiID id, NavRow const& row)
{
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    ImVec2 const cursor = window->DC.CursorPos;
    // At least 1, so that a very narrow window does not give an empty or inverted rectangle.
    float const width = std::max(ImGui::GetContentRegionAvail().x, 1.0F);
    ImRect const rect {cursor, {cursor.x + width, cursor.y + row_height}};
    // Moves the layout cursor on before any early return, so a row out of view still takes up its
    // height and the scroll range stays right.
    ImGui::ItemSize(rect);
    NavRowResult result;
    result.response.id = id;
    result.response.rect = rect;
    result.response.interact_rect = rect;
    result.response.window = window;

    float const indent = row_left + static_cast<float>(std::min(row.depth, deepest_indent)) * indent_step;
    ImRect const arrow {
        {rect.Min.x + indent, rect.Min.y + 6.0F}, {rect.Min.x + indent + arrow_size, rect.Max.y - 6.0F}};
    bool const has_arrow = row.disclosure != NavRow::Disclosure::None;

    // Reported ahead of the visibility test below, so rows scrolled out of view are described as
    // well. The level counts from 1 where `depth` counts from 0.
    a11y::Node node;
    node.selected = row.selected;
    node.level = row.depth + 1;
    node.expandable = has_arrow;
    node.expanded = row.disclosure == NavRow::Disclosure::Expanded;
    node.disabled = row.inert;
    components::report_widget(std::move(node), id, row.role,
        accessible_name(row.label, row.full_detail ? row.full_detail : row.detail), rect);
    // The disclosure arrow is a button of its own inside the row, named by
    // what it does to which row.
    ImGuiID const arrow_id = ImHashStr("arrow", 0, id);
    if (has_arrow) {
        a11y::Node arrow_node;
        arrow_node.parent = id;
        components::report_widget(std::move(arrow_node), arrow_id, a11y::Role::Button,
            fmt::format("{} {}", row.disclosure == NavRow::Disclosure::Expanded ? "Collapse" : "Expand", row.label),
            arrow);
    }

    // An inert row is kept out of keyboard navigation even when the caller asks for a tab stop.
    bool const tab_stop = row.tab_stop && !row.inert;
    // False for a row that is clipped away. The result then carries the id, rectangles and window,
    // with no hover, focus or click set here.
    if (!ImGui::ItemAdd(rect, id, nullptr, tab_stop ? ImGuiItemFlags_None : ImGuiItemFlags_NoNav)) {
        return result;
    }
    if (tab_stop && ImGui::IsItemFocused()) {
        result.response.has_focus = true;
        // The list moves through its rows itself; the toolkit's navigation
        // would otherwise take the same press to another widget.
        for (ImGuiKey const key : {ImGuiKey_UpArrow, ImGuiKey_DownArrow, ImGuiKey_LeftArrow, ImGuiKey_RightArrow}) {
            ImGui::SetKeyOwner(key, id);
        }
    }
    bool hovered = false;
    bool held = false;
    bool clicked = false;
    if (!row.inert) {
        constexpr ImGuiButtonFlags flags = static_cast<ImGuiButtonFlags>(ImGuiButtonFlags_PressedOnClickRelease)
            | static_cast<ImGuiButtonFlags>(ImGuiButtonFlags_MouseButtonLeft)
            | static_cast<ImGuiButtonFlags>(ImGuiButtonFlags_MouseButtonRight);
        // Both mouse buttons go through one call, which reports a press on release of either;
        // which button it was is sorted out below.
        clicked = ImGui::ButtonBehavior(rect, id, &hovered, &held, flags);
        // An action from assistive technology counts as a click on the row. The arrow has its own
        // id, so its action is taken separately and does not select the row.
        if (components::take_accessibility_actions(id, true)) {
            clicked = true;
        }
        if (has_arrow && platform::a11y::take_click(arrow_id)) {
            result.arrow_clicked = true;
        }
    } else {
        // Without button handling the hover state has to come from the item itself; the tooltip of
        // an inert row depends on it.
        hovered = ImGui::IsItemHovered();
    }
    // The press is reported in the frame of the release, so the released button can still be asked
    // for here. A right click is taken out of `clicked` and must not select or toggle.
    bool const right_click = clicked && ImGui::IsMouseReleased(ImGuiMouseButton_Right);
    if (right_click) {
        clicked = false;
        result.response.secondary_clicked = true;
    }
    // A click on the arrow toggles the row and is not passed on as a click on the row as well.
    if (clicked && has_arrow && ImGui::IsMouseHoveringRect(arrow.Min, arrow.Max)) {
        result.arrow_clicked = true;
        clicked = false;
    }
    result.response.hovered = hovered;
    result.response.held = held;
    result.response.clicked = clicked;
    // Set on the second press of the button, whereas `clicked` waits for the release, so the two
    // come in different frames.
    result.double_clicked = !row.inert && hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);

    ImDrawList* draw_list = window->DrawList;
    ImRect const back {{rect.Min.x + 2.0F, rect.Min.y + 1.0F}, {rect.Max.x - 2.0F, rect.Max.y - 1.0F}};
    // Backgrounds and outlines are added first because later shapes in the draw list cover earlier
    // ones. Selection takes precedence over the hover fill.
    if (row.selected) {
        components::fill_rect(draw_list, back, palette::selection, 6.0F);
        components::stroke_rect_inside(draw_list, back, theme::with_alpha(palette::accent, 115), 6.0F);
    } else if (hovered && !row.inert) {
        components::fill_rect(draw_list, back, palette::badge_fill, 6.0F);
    }
    if (result.response.has_focus && components::has_keyboard_focus(id)) {
        components::stroke_rect_inside(draw_list, back, palette::accent, 6.0F);
    }
    if (hovered && !row.inert) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    }
    if (has_arrow) {
        icons::paint_icon(draw_list,
            row.disclosure == NavRow::Disclosure::Expanded ? icons::Icon::ChevronDown : icons::Icon::ChevronRight,
            arrow.Min.x, arrow.Min.y, arrow.Max.x, arrow.Max.y, 12.0F, palette::muted_text);
    } else if (row.inert) {
        // A reference, not a node of its own: the arrow's place shows where
        // it hangs from.
        icons::paint_icon(draw_list, icons::Icon::CornerDownRight, arrow.Min.x, arrow.Min.y, arrow.Max.x, arrow.Max.y,
            11.0F, palette::muted_text);
    }
    float x = rect.Min.x + indent + arrow_size + 2.0F;
    float const cy = rect.GetCenter().y;
    // The dot is 6 wide with a gap of 6, so the label moves right by 12.
    if (row.dot) {
        draw_list->AddCircleFilled({x + 3.0F, cy}, 3.0F, theme::to_imgui(*row.dot));
        x += 12.0F;
    }
    theme::FontRef const label_font
        = row.code_font ? theme::font(theme::Face::MonoRegular, 12.0F) : theme::font(theme::Face::InterRegular, 13.0F);
    ImVec2 const label_size = components::shaped::text_size(label_font, row.label);
    // A selected row shows the hover detail too; without one, the normal detail stays. The choice
    // is made before measuring, so the badges are fitted against the text that is really drawn.
    std::optional<std::string> const& detail
        = (hovered || row.selected) && row.hover_detail ? row.hover_detail : row.detail;
    theme::FontRef const detail_font = theme::font(theme::Face::MonoRegular, 10.0F);
    ImVec2 const detail_size = detail ? components::shaped::text_size(detail_font, *detail) : ImVec2 {};

    // Joins both badge lists, `badges` before `more_badges`, as pointers into the caller's row,
    // which has to outlive this call.
    std::vector<NavBadge const*> badges;
    for (std::span<NavBadge const> const part : {row.badges, row.more_badges}) {
        for (NavBadge const& badge : part) {
            badges.push_back(&badge);
        }
    }
    // A whole detail keeps its place: the badges nearest the text give way
    // first, the rightmost stay longest.
    std::string left_out;
    if (row.whole_detail && detail) {
        float const text_end = x + label_size.x + 8.0F + detail_size.x + 6.0F;
        float right = rect.Max.x - 8.0F;
        // Starts as "none kept", which is the result when even the rightmost badge does not fit.
        // Example: the row ends at 300, the text at 200, and the badges are 40, 30 and 50 wide.
        // From 292 the left edges are 242 and 212; the next would be 172, so `kept` is 1 and the
        // first badge is left out.
        std::size_t kept = badges.size();
        for (std::size_t i = badges.size(); i-- > 0;) {
            float const next = right - badge_width(*badges[i], theme::font(theme::Face::MonoRegular, 10.0F));
            if (next < text_end) {
                break;
            }
            right = next;
            kept = i;
        }
        for (std::size_t i = 0; i < kept; ++i) {
            // The texts of the dropped badges are collected for the tooltip, so their information
            // can still be reached.
            left_out += left_out.empty() ? "" : " \u00b7 ";
            left_out += badges[i]->text;
        }
        badges.erase(badges.begin(), badges.begin() + static_cast<std::ptrdiff_t>(kept));
    }
    // The badges are drawn before the label because their left edge decides where the label is cut
    // off.
    float const badges_left = draw_badges(draw_list, id, rect, badges);
    // However many badges there are, some of the label stays in view.
    float const text_right = std::max(badges_left, x + label_min_width);
    // Label and detail share one clip, narrowed further by the one already in force. The detail is
    // placed after the full label width, so a long label pushes it out of view first.
    ImGui::PushClipRect({x, rect.Min.y}, {text_right, rect.Max.y}, true);
    components::shaped::draw_text(draw_list, label_font, {x, cy - label_size.y / 2.0F},
        row.inert ? palette::muted_text : palette::strong_text, row.label);
    if (detail) {
        components::shaped::draw_text(
            draw_list, detail_font, {x + label_size.x + 8.0F, cy - detail_size.y / 2.0F}, palette::muted_text, *detail);
    }
    ImGui::PopClipRect();
    if (hovered) {
        std::string tooltip;
        if (row.inert) {
            tooltip = inert_tooltip;
        } else if (row.tooltip) {
            tooltip = *row.tooltip;
        }
        // Dropped badges go on a line of their own below the row's tooltip, or stand alone when it
        // has none.
        if (!left_out.empty()) {
            tooltip += tooltip.empty() ? "" : "\n";
            tooltip += left_out;
        }
        if (!tooltip.empty()) {
            components::hint_tooltip(result.response, tooltip);
        }
    }
    if (detail && platform::probe::test_dir()) {
        // For tests: as much of the detail as the row shows.
        float const room = text_right - (x + label_size.x + 8.0F);
        std::size_t shown = detail->size();
        // Shortens from the end until the rest fits. With no room at all this stops at zero and
        // records an empty text.
        while (shown > 0 && components::text_size(detail_font, std::string_view(*detail).substr(0, shown)).x > room) {
            --shown;
        }
        platform::probe::record_value("nav-row-detail:" + row.label, detail->substr(0, shown));
    }
    return result;
}

// Meant to be called for a row right after it is drawn. The slot is written just when this row
// asks, by right click or by the menu key while focused, so calls for other rows leave an earlier
// request in place.
void request_menu(MenuSlot& slot, NavRowResult const& result, core::SelectionTarget const& target)
{
    if (result.response.secondary_clicked || (result.response.has_focus && components::menu_key_pressed())) {
        slot.target = target;
        slot.response = result.response;
    }
}

void show_requested_menu(MenuSlot const& slot, state::AppState& state)
{
    // The target of each list's open menu, by the list's window: the menu
    // stays open over the frames after the one that asked for it.
    static std::map<std::pair<ImGuiContext const*, ImGuiID>, std::pair<core::SelectionTarget, ImGuiID>> open;
    ImGuiWindow const* window = ImGui::GetCurrentWindow();
    // The map outlives a single toolkit context, and window ids can repeat between contexts, so
    // the context is part of the key.
    std::pair<ImGuiContext const*, ImGuiID> const key {GImGui, window->ID};
    // A new request replaces the menu remembered for this window.
    if (slot.target) {
        open.insert_or_assign(key, std::pair {*slot.target, slot.response.id});
        components::object_menu(slot.response, state, *slot.target);
    } else if (auto const found = open.find(key); found != open.end()) {
        // A popup has to be submitted again in each frame it is to stay open, but the slot is
        // filled just in the frame of the request. The remembered row id and target stand in for
        // it, so the menu goes on even if the row has been scrolled away.
        components::Response response;
        response.id = found->second.second;
        response.window = ImGui::GetCurrentWindow();
        components::object_menu(response, state, found->second.first);
    }
    if (auto const found = open.find(key); found != open.end()) {
        // The popup as `components::object_menu` names it.
        std::string const popup = "object-menu##" + std::to_string(found->second.second);
        // Checked after the menu was submitted, so one opened in this frame already counts as
        // open. Once it is closed the entry goes; otherwise the menu would be submitted in all
        // later frames.
        if (!ImGui::IsPopupOpen(popup.c_str())) {
            open.erase(found);
        }
    }
}

} // namespace quorven::app::navigator

namespace quorven::app::navigator {

// Lets the toolkit edit `text` directly, with the string growing as the user types. The string
// must stay alive for the whole call, as the callback gets a pointer to it.
bool input_text(char const* label, char const* hint, std::string& text)
{
    // Captures nothing, so that it converts to the plain function pointer the toolkit expects; the
    // string arrives through `UserData` instead.
    auto grow = [](ImGuiInputTextCallbackData* data) {
        if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
            auto* string = static_cast<std::string*>(data->UserData);
            // Sets the string to the new length, which may move its storage. `Buf` must therefore
            // be pointed at the new data, or the toolkit would write to the old memory.
            string->resize(static_cast<std::size_t>(data->BufTextLen));
            data->Buf = string->data();
        }
        return 0;
    };
    // The size passed includes the terminating zero: a capacity of 15 gives a buffer of 16.
    return ImGui::InputTextWithHint(
        label, hint, text.data(), text.capacity() + 1, ImGuiInputTextFlags_CallbackResize, grow, &text);
}

} // namespace quorven::app::navigator

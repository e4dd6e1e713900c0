#include "navigator/nav_row.h"

#include "components/draw.h"
#include "components/icons.h"
#include "components/tooltip.h"
#include "theme/theme.h"

#include <imgui_internal.h>

#include <fmt/format.h>

#include <algorithm>

namespace quorven::app::navigator {

namespace {

namespace palette = theme::palette;
namespace a11y = platform::a11y;

constexpr float indent_step = 14.0F;
constexpr float arrow_size = 16.0F;
constexpr float row_left = 6.0F;

// Draws the badges from the right edge leftwards; returns the left edge of
// the leftmost one.
float draw_badges(ImDrawList* draw_list, ImGuiID id, ImRect const& rect, std::span<NavBadge const> first,
    std::span<NavBadge const> second)
{
    theme::FontRef const mono = theme::font(theme::Face::MonoRegular, 10.0F);
    std::vector<NavBadge const*> all;
    for (NavBadge const& badge : first) {
        all.push_back(&badge);
    }
    for (NavBadge const& badge : second) {
        all.push_back(&badge);
    }
    float right = rect.Max.x - 8.0F;
    float const cy = rect.GetCenter().y;
    for (std::size_t i = all.size(); i-- > 0;) {
        NavBadge const& badge = *all[i];
        switch (badge.kind) {
        case NavBadge::Kind::Dot: {
            ImVec2 const centre {right - 4.0F, cy};
            draw_list->AddCircleFilled(centre, 4.0F, theme::to_imgui(badge.colour));
            ImRect const area {{centre.x - 5.0F, cy - 5.0F}, {centre.x + 5.0F, cy + 5.0F}};
            if (ImGui::IsMouseHoveringRect(area.Min, area.Max) && ImGui::IsWindowHovered()) {
                components::Response response;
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
    float const width = std::max(ImGui::GetContentRegionAvail().x, 1.0F);
    ImRect const rect {cursor, {cursor.x + width, cursor.y + row_height}};
    ImGui::ItemSize(rect);
    NavRowResult result;
    result.response.id = id;
    result.response.rect = rect;
    result.response.interact_rect = rect;
    result.response.window = window;

    float const indent = row_left + static_cast<float>(std::min<std::uint32_t>(row.depth, 40)) * indent_step;
    ImRect const arrow {
        {rect.Min.x + indent, rect.Min.y + 6.0F}, {rect.Min.x + indent + arrow_size, rect.Max.y - 6.0F}};
    bool const has_arrow = row.disclosure != NavRow::Disclosure::None;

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

    bool const tab_stop = row.tab_stop && !row.inert;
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
        clicked = ImGui::ButtonBehavior(rect, id, &hovered, &held, flags);
        if (components::take_accessibility_actions(id, true)) {
            clicked = true;
        }
        if (has_arrow && platform::a11y::take_click(arrow_id)) {
            result.arrow_clicked = true;
        }
    } else {
        hovered = ImGui::IsItemHovered();
    }
    bool const right_click = clicked && ImGui::IsMouseReleased(ImGuiMouseButton_Right);
    if (right_click) {
        clicked = false;
        result.response.secondary_clicked = true;
    }
    if (clicked && has_arrow && ImGui::IsMouseHoveringRect(arrow.Min, arrow.Max)) {
        result.arrow_clicked = true;
        clicked = false;
    }
    result.response.hovered = hovered;
    result.response.held = held;
    result.response.clicked = clicked;
    result.double_clicked = !row.inert && hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);

    ImDrawList* draw_list = window->DrawList;
    ImRect const back {{rect.Min.x + 2.0F, rect.Min.y + 1.0F}, {rect.Max.x - 2.0F, rect.Max.y - 1.0F}};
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
    }
    float x = rect.Min.x + indent + arrow_size + 2.0F;
    float const cy = rect.GetCenter().y;
    if (row.dot) {
        draw_list->AddCircleFilled({x + 3.0F, cy}, 3.0F, theme::to_imgui(*row.dot));
        x += 12.0F;
    }
    float const badges_left = draw_badges(draw_list, id, rect, row.badges, row.more_badges);
    ImGui::PushClipRect({x, rect.Min.y}, {std::max(x, badges_left), rect.Max.y}, true);
    theme::FontRef const label_font
        = row.code_font ? theme::font(theme::Face::MonoRegular, 12.0F) : theme::font(theme::Face::InterRegular, 13.0F);
    ImVec2 const label_size = components::text_size(label_font, row.label);
    components::draw_text(draw_list, label_font, {x, cy - label_size.y / 2.0F},
        row.inert ? palette::muted_text : palette::strong_text, row.label);
    std::optional<std::string> const& detail
        = (hovered || row.selected) && row.hover_detail ? row.hover_detail : row.detail;
    if (detail) {
        theme::FontRef const detail_font = theme::font(theme::Face::MonoRegular, 10.0F);
        ImVec2 const detail_size = components::text_size(detail_font, *detail);
        components::draw_text(
            draw_list, detail_font, {x + label_size.x + 8.0F, cy - detail_size.y / 2.0F}, palette::muted_text, *detail);
    }
    ImGui::PopClipRect();
    if (hovered && row.tooltip) {
        components::hint_tooltip(result.response, *row.tooltip);
    }
    return result;
}

} // namespace quorven::app::navigator

namespace quorven::app::navigator {

bool input_text(char const* label, char const* hint, std::string& text)
{
    auto grow = [](ImGuiInputTextCallbackData* data) {
        if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
            auto* string = static_cast<std::string*>(data->UserData);
            string->resize(static_cast<std::size_t>(data->BufTextLen));
            data->Buf = string->data();
        }
        return 0;
    };
    return ImGui::InputTextWithHint(
        label, hint, text.data(), text.capacity() + 1, ImGuiInputTextFlags_CallbackResize, grow, &text);
}

} // namespace quorven::app::navigator

/*
 * Draws the collapsible frames, fact rows, warning cards and notes of the panel, both on screen
 * and as accessibility nodes. group_section picks the default open state for the tab, section
 * draws the header and runs the body, and the body goes through group_rows to row. Open states
 * live in the UI memory under a hash of the section key. Two pieces of state are shared:
 * current_section names the section whose body is running, and panel_dump collects what was drawn.
 * A click on a row's link changes nothing here but is left in InspectorRequests.
 */
#include "inspector/sections.h"

#include "components/buttons.h"
#include "components/draw.h"
#include "components/icons.h"
#include "components/response.h"
#include "inspector/lengths.h"
#include "platform/a11y.h"
#include "platform/memory.h"
#include "theme/theme.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace quorven::app::inspector {

namespace {

namespace palette = theme::palette;
namespace a11y = platform::a11y;
using theme::Color32;

// One table of titles; the lists per tab and the group filters are slices.
constexpr std::array<std::string_view, 26> titles {// Tags (0, 3)
    "Image", "Font", "Text state",
    // Content (3, 2)
    "Structure", "Accessibility",
    // Artifacts (5, 4)
    "Structure", "Accessibility", "Font", "Text state",
    // Pages (9, 6)
    "Graphics state", "Image", "Font", "Text state", "Structure", "Accessibility",
    // Objects and Revisions (15, 5)
    "Geometry", "Graphics state", "Text state", "Structure", "Accessibility",
    // Operator filter (20, 3)
    "Geometry", "Graphics state", "Text state",
    // Glyph filter (23, 2)
    "Glyph", "Text state",
    // Padding, never read.
    ""};

// The start and count must match the numbers in the table's comments, so a title added in the
// middle shifts the ranges after it. The span points into a constant array and stays valid after
// the call.
std::span<std::string_view const> slice(std::size_t start, std::size_t count)
{
    return std::span<std::string_view const>(titles).subspan(start, count);
}

// Hashes the title with a fixed seed and leaves out ImGui's window and ID stack, so one title
// gives the same key wherever it is drawn.
ImGuiID section_id(std::string_view title)
{
    return ImHashStr(title.data(), title.size(), ImHashStr("quorven-section"));
}

Color32 channels_times(Color32 colour, float k, std::uint8_t alpha)
{
    auto scale = [k](std::uint8_t channel) {
        return static_cast<std::uint8_t>(std::clamp(std::lround(static_cast<float>(channel) * k), 0L, 255L));
    };
    return {scale(colour.r), scale(colour.g), scale(colour.b), alpha};
}

// Title of the section whose body is running, or null outside one. It points at a local string in
// section, which must put the outer value back before it returns. row and note_text read it to
// file their dump rows.
std::string const* current_section = nullptr;

} // namespace

Color32 tone_colour(CardTone tone)
{
    switch (tone) {
    case CardTone::Warning:
        return palette::warning;
    case CardTone::Error:
        return palette::error;
    case CardTone::Info:
        break;
    }
    return palette::accent;
}

// The alpha follows from the factor, as 0.08 × 255 is about 20 here and 0.35 × 255 about 89 in
// card_border; change the two together.
Color32 card_fill(Color32 colour)
{
    return channels_times(colour, 0.08F, 20);
}

Color32 card_border(Color32 colour)
{
    return channels_times(colour, 0.35F, 89);
}

std::span<std::string_view const> collapsed_sections(NavigatorTab tab)
{
    switch (tab) {
    case NavigatorTab::Tags:
        return slice(0, 3);
    case NavigatorTab::Content:
        return slice(3, 2);
    case NavigatorTab::Artifacts:
        return slice(5, 4);
    case NavigatorTab::Pages:
        return slice(9, 6);
    case NavigatorTab::Objects:
    case NavigatorTab::Revisions:
        return slice(15, 5);
    case NavigatorTab::Validation:
        break;
    }
    return {};
}

std::span<std::string_view const> operator_group_filter()
{
    return slice(20, 3);
}

std::span<std::string_view const> glyph_group_filter()
{
    return slice(23, 2);
}

// Comparing the result of one call with the end of another works because both calls return the
// same slice of the same array. On Tags, "Font" is in the list and starts closed, while "Glyph" is
// not and starts open.
bool default_open(NavigatorTab tab, std::string_view title)
{
    return std::ranges::find(collapsed_sections(tab), title) == collapsed_sections(tab).end();
}

bool section_open(std::string_view title, bool default_open)
{
    bool const* stored = platform::ui_memory().find<bool>(section_id(title));
    return stored ? *stored : default_open;
}

void set_section_open(std::string_view title, bool open)
{
    platform::ui_memory().store(section_id(title), open);
}

std::string caption_text(std::string_view title)
{
    std::string text(title);
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return text;
}

void section(std::string_view title, bool default_open, std::function<void()> const& body)
{
    section(title, title, default_open, body);
}

// The key carries the stored state and the widget IDs; the title carries the caption, the
// accessible name and the dump entry.
void section(std::string_view section_key, std::string_view title, bool default_open, std::function<void()> const& body)
{
    // Read once, so the header, the body and the dump agree for the whole frame even when a click
    // below stores the opposite.
    bool const open = section_open(section_key, default_open);
    std::string const name(title);
    std::string const key(section_key);
    panel_dump().sections.emplace_back(name, open);
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    // ImGui adds ItemSpacing.y after an item, so it is taken off here to make the gap come out at
    // 14 pixels. With a spacing of 4 the dummy is 10 high.
    ImGui::Dummy({0.0F, 14.0F - ImGui::GetStyle().ItemSpacing.y});
    float const width = ImGui::GetContentRegionAvail().x;
    ImVec2 const origin = window->DC.CursorPos;
    ImRect const header {origin, {origin.x + width, origin.y + 18.0F}};
    // The clickable area reaches 4 pixels beyond the 18-pixel header at top and bottom, 26 in all,
    // but ItemSize below advances the layout by the header alone.
    ImRect const area {{header.Min.x, header.Min.y - 4.0F}, {header.Max.x, header.Max.y + 4.0F}};
    ImGuiID const id = window->GetID(key.c_str());
    ImGui::ItemSize(header.GetSize());
    // The group needs an ID of its own, since the header button uses id. It stays open until
    // close_group, so that what the body reports is nested in it.
    a11y::Node group = components::node_over(ImHashStr("group", 0, id), a11y::Role::Group, name, {});
    group.expandable = true;
    group.expanded = open;
    a11y::open_group(group);
    a11y::Node states;
    states.expandable = true;
    states.expanded = open;
    states.selected = open;
    components::report_widget(states, id, a11y::Role::Button, name, area);
    bool clicked = false;
    bool hovered = false;
    if (ImGui::ItemAdd(area, id)) {
        bool held = false;
        clicked = ImGui::ButtonBehavior(area, id, &hovered, &held);
        ImDrawList* draw_list = window->DrawList;
        if (hovered) {
            components::fill_rect(draw_list, area, theme::white_alpha(10), 4.0F);
            ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        }
        if (components::has_keyboard_focus(id)) {
            components::stroke_rect_inside(draw_list, area, palette::accent, 4.0F);
        }
        Color32 const chevron = hovered ? palette::text : theme::scaled(palette::muted_text, 0.7F);
        icons::paint_icon(draw_list, open ? icons::Icon::ChevronDown : icons::Icon::ChevronRight, header.Min.x + 2.0F,
            header.Min.y, header.Min.x + 18.0F, header.Max.y, 12.0F, chevron);
        theme::FontRef const font = theme::font(theme::Face::InterSemiBold, 10.0F);
        std::string const caption = caption_text(title);
        ImVec2 const extent = components::text_size(font, caption);
        components::draw_text(draw_list, font, {header.Min.x + 20.0F, header.GetCenter().y - extent.y / 2.0F},
            hovered ? palette::text : palette::muted_text, caption);
    }
    // Stands outside the ItemAdd branch, which is skipped when the header is scrolled out of view,
    // so that an assistive tool can still toggle it.
    if (components::take_accessibility_actions(id, true)) {
        clicked = true;
    }
    if (clicked) {
        set_section_open(section_key, !open);
    }
    if (open) {
        ImGui::Dummy({0.0F, 4.0F - ImGui::GetStyle().ItemSpacing.y});
        std::string const* outer = current_section;
        current_section = &name;
        ImGui::PushID(key.c_str());
        ImGui::BeginGroup();
        body();
        ImGui::EndGroup();
        ImGui::PopID();
        current_section = outer;
    }
    a11y::close_group();
    ImGui::Dummy({0.0F, 14.0F - ImGui::GetStyle().ItemSpacing.y});
}

components::prop_row::PropRowResult row(components::prop_row::PropRowView const& view)
{
    panel_dump().rows.push_back({current_section ? *current_section : std::string {}, view.key, view.value, true});
    components::prop_row::PropRowResult result = components::prop_row::prop_row(view);
    // The row reads as "label: value"; its link and copy button report
    // themselves.
    ImRect const rect {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
    // The rectangle is that of the last item, so nothing may be drawn between prop_row and its
    // reading. Without the separator, key "a" with value "bc" and key "ab" with value "c" would
    // give one ID.
    platform::a11y::report(components::node_over(ImGui::GetID(("row-label-" + view.key + "\x1f" + view.value).c_str()),
        a11y::Role::Label, view.key + ": " + view.value, rect));
    return result;
}

void group_rows(core::PropGroup const& group, units::LengthUnit unit, InspectorRequests& requests)
{
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {ImGui::GetStyle().ItemSpacing.x, 1.0F});
    for (core::PropRow const& prop : group.rows) {
        components::prop_row::PropRowView view = components::prop_row::PropRowView::of(
            prop.key, unit == units::LengthUnit::Pt ? prop.value : units::convert_pt_lengths(prop.value, unit));
        view.value_size = 11.0F;
        view.link = prop.link.has_value();
        if (row(view).value.clicked && prop.link) {
            requests.select = *prop.link;
        }
    }
    ImGui::PopStyleVar();
}

// Repeats the unit conversion of group_rows, so that a row reads the same in the dump whether
// shown or hidden.
void dump_hidden_rows(std::string_view section, core::PropGroup const& group, units::LengthUnit unit)
{
    for (core::PropRow const& prop : group.rows) {
        panel_dump().rows.push_back({std::string(section), prop.key,
            unit == units::LengthUnit::Pt ? prop.value : units::convert_pt_lengths(prop.value, unit), false});
    }
}

void group_section(core::PropGroup const& group, units::LengthUnit unit, NavigatorTab tab, InspectorRequests& requests)
{
    // Read before section runs, because a click inside it changes the stored state. Read
    // afterwards, a section just clicked shut would have its rows in the dump twice, once as shown
    // and once as hidden.
    bool const open = section_open(group.name, default_open(tab, group.name));
    section(group.name, default_open(tab, group.name), [&] { group_rows(group, unit, requests); });
    if (!open) {
        dump_hidden_rows(group.name, group, unit);
    }
}

// Returns the number held in the pressed warning's details, not the card's position in the span.
std::optional<std::uint32_t> warning_cards(std::span<NodeWarning const> warnings)
{
    std::optional<std::uint32_t> pressed;
    for (std::size_t i = 0; i < warnings.size(); ++i) {
        NodeWarning const& warning = warnings[i];
        Color32 const colour = tone_colour(warning.tone);
        ImGui::PushID(static_cast<int>(i));
        ImGuiWindow* window = ImGui::GetCurrentWindow();
        ImDrawList* draw_list = window->DrawList;
        float const outer = 12.0F;
        float const inner = 10.0F;
        ImGui::Dummy({0.0F, 4.0F - ImGui::GetStyle().ItemSpacing.y});
        float const full = ImGui::GetContentRegionAvail().x - 2.0F * outer;
        ImVec2 const top_left = window->DC.CursorPos + ImVec2 {outer, 0.0F};
        // The card's height is known only after its text has been wrapped, so the text goes to
        // channel 1 first and the fill to channel 0 afterwards; the merge puts the fill
        // underneath. ImGui does not nest such splits, so nothing before ChannelsMerge may split
        // this draw list again.
        draw_list->ChannelsSplit(2);
        draw_list->ChannelsSetCurrent(1);
        ImGui::SetCursorScreenPos(top_left + ImVec2 {inner, inner});
        ImGui::BeginGroup();
        float const inner_width = full - 2.0F * inner;
        // Leaves room for the icon (14), the gap (8) and, if present, the button (64), but never
        // goes below 80. With 300 pixels available, full is 276 and inner_width 256, so the column
        // is 234, or 170 with a button.
        float const column = std::max(inner_width - 14.0F - 8.0F - (warning.details ? 64.0F : 0.0F), 80.0F);
        ImVec2 const icon_at = window->DC.CursorPos;
        icons::paint_icon(draw_list, icons::Icon::TriangleAlert, icon_at.x, icon_at.y, icon_at.x + 14.0F,
            icon_at.y + 14.0F, 14.0F, colour);
        ImGui::SetCursorScreenPos(icon_at + ImVec2 {22.0F, 0.0F});
        ImGui::BeginGroup();
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + column);
        theme::FontRef const title_font = theme::font(theme::Face::InterSemiBold, 12.0F);
        ImGui::PushFont(title_font.font, title_font.size);
        ImGui::PushStyleColor(ImGuiCol_Text, theme::to_imgui(palette::strong_text));
        ImGui::TextWrapped("%s", warning.title.c_str());
        ImGui::PopStyleColor();
        ImGui::PopFont();
        theme::FontRef const body_font = theme::font(theme::Face::InterRegular, 11.0F);
        ImGui::PushFont(body_font.font, body_font.size);
        ImGui::PushStyleColor(ImGuiCol_Text, theme::to_imgui(palette::text));
        ImGui::TextWrapped("%s", warning.body.c_str());
        ImGui::PopStyleColor();
        ImGui::PopFont();
        ImGui::PopTextWrapPos();
        ImGui::EndGroup();
        ImRect const text_rect {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
        platform::a11y::report(components::node_over(
            ImGui::GetID("warning"), a11y::Role::Label, warning.title + ": " + warning.body, text_rect));
        if (warning.details) {
            ImGui::SameLine();
            components::IconButton button;
            button.label = "Details";
            button.variant = components::ButtonVariant::Secondary;
            if (components::icon_button(button).clicked) {
                pressed = *warning.details;
            }
        }
        ImGui::EndGroup();
        ImVec2 const bottom = ImGui::GetItemRectMax();
        ImRect const card {top_left, {top_left.x + full, bottom.y + inner}};
        draw_list->ChannelsSetCurrent(0);
        components::fill_rect(draw_list, card, card_fill(colour), 8.0F);
        components::stroke_rect_inside(draw_list, card, card_border(colour), 8.0F);
        draw_list->ChannelsMerge();
        // Goes back to the card's top and submits the whole card as one dummy, so that the layout
        // continues below its padding and not right below its text.
        ImGui::SetCursorScreenPos({window->DC.CursorStartPos.x, card.Min.y});
        ImGui::Dummy({1.0F, card.GetHeight() + 4.0F});
        ImGui::PopID();
    }
    return pressed;
}

void note_text(std::string const& text, Color32 colour, float size)
{
    theme::FontRef const font
        = size > 0.0F ? theme::font(theme::Face::InterRegular, size) : theme::text_style(theme::TextStyle::Body);
    ImGui::Indent(8.0F);
    ImGui::Dummy({0.0F, 4.0F - ImGui::GetStyle().ItemSpacing.y});
    ImGui::PushFont(font.font, font.size);
    ImGui::PushStyleColor(ImGuiCol_Text, theme::to_imgui(colour));
    // The wrap position is relative to the window, so the cursor's x is added to the width, which
    // is at least 20.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + std::max(ImGui::GetContentRegionAvail().x - 8.0F, 20.0F));
    ImGui::TextWrapped("%s", text.c_str());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    ImGui::PopFont();
    ImRect const rect {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
    platform::a11y::report(components::node_over(ImGui::GetID(text.c_str()), a11y::Role::Label, text, rect));
    panel_dump().rows.push_back({current_section ? *current_section : std::string {}, "note", text, true});
    ImGui::Dummy({0.0F, 4.0F - ImGui::GetStyle().ItemSpacing.y});
    ImGui::Unindent(8.0F);
}

// One object for the whole program, created on the first call. The functions here only add to it,
// so a caller that wants the rows of one frame must clear it before drawing.
PanelDump& panel_dump()
{
    static PanelDump dump;
    return dump;
}

} // namespace quorven::app::inspector

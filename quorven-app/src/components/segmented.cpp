/*
 * Lays out a row of mutually exclusive text buttons in two passes and takes their input while
 * drawing. The first pass measures each segment and fixes its left edge; the second registers each
 * with ImGui, reports it to accessibility, reads its clicks and paints it. The caller owns the
 * current value and the changed flag, which is set here but not cleared. The style functions
 * supply the sizes, faces and colours that measuring and drawing share.
 */
#include "components/segmented.h"

#include "components/draw.h"
#include "components/response.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <string>
#include <vector>

namespace quorven::app::components {

namespace {

namespace palette = theme::palette;

constexpr float swatch_room = 12.0F;

// With a label 30 wide, side space 7 and a swatch, the width is 30 + 14 + 12 = 56. The selected
// state picks the face, and with it the label's width.
float segment_width(SegmentOption const& option, SegmentStyle const& style, bool selected)
{
    float const label = text_size(style.font(selected), option.label).x;
    return label + 2.0F * style.side_space + (option.swatch == 1 ? swatch_room : 0.0F);
}

} // namespace

SegmentStyle unit_chooser_style()
{
    SegmentStyle style;
    style.font = [](bool selected) {
        return theme::font(selected ? theme::Face::MonoMedium : theme::Face::MonoRegular, 10.0F);
    };
    style.height = 18.0F;
    style.side_space = 7.0F;
    style.text_colour = palette::muted_text;
    style.background = palette::deepest;
    style.inner_margin = 2;
    style.outer_radius = 5;
    return style;
}

SegmentStyle view_options_style()
{
    SegmentStyle style;
    style.font = [](bool selected) {
        return theme::font(selected ? theme::Face::InterMedium : theme::Face::InterRegular, 12.0F);
    };
    style.height = 24.0F;
    style.side_space = 10.0F;
    style.text_colour = palette::text;
    style.background = palette::panel;
    style.inner_margin = 3;
    style.outer_radius = 8;
    return style;
}

float segmented_width(std::span<SegmentOption const> options, SegmentStyle const& style, float spacing)
{
    float width = 0.0F;
    for (SegmentOption const& option : options) {
        // A selected label may be set in a wider face; the row is measured
        // as drawn, with no segment selected.
        width += segment_width(option, style, false);
    }
    // Spacing lies between segments only. Without the check an empty row would compute 0 - 1 in an
    // unsigned type and gain a huge width.
    if (!options.empty()) {
        width += spacing * static_cast<float>(options.size() - 1);
    }
    return width;
}

void segmented(std::span<SegmentOption const> options, std::uint8_t& current, SegmentStyle const& style, bool& changed,
    RowDirection direction, float spacing)
{
    if (options.empty()) {
        return;
    }
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    ImVec2 const start = window->DC.CursorPos;
    // A right-to-left row ends where a left-to-right one of the same
    // segments would end.
    std::vector<float> widths;
    widths.reserve(options.size());
    float total = 0.0F;
    for (SegmentOption const& option : options) {
        // Widths are fixed before any input is read, so a click further down cannot shift segments
        // within the same frame.
        widths.push_back(segment_width(option, style, current == option.value));
        total += widths.back();
    }
    total += spacing * static_cast<float>(options.size() - 1);
    ImGui::BeginGroup();
    std::vector<float> lefts(options.size());
    // With widths 20 and 30, spacing 2 and a start at 100, the total is 52: right-to-left puts the
    // first segment at 132 and the second at 100, left-to-right puts them at 100 and 122.
    float left = direction == RowDirection::LeftToRight ? start.x : start.x + total;
    for (std::size_t index = 0; index < options.size(); ++index) {
        if (direction == RowDirection::RightToLeft) {
            left -= widths[index];
        }
        lefts[index] = left;
        left = direction == RowDirection::LeftToRight ? left + widths[index] + spacing : left - spacing;
    }
    // The corners follow the frame's, less the margin between them: 5 - 2 = 3 for the unit
    // chooser, 8 - 3 = 5 for the view options.
    float const radius = static_cast<float>(style.outer_radius) - static_cast<float>(style.inner_margin);
    // The segments are drawn in the order in which they read, from the
    // left, so that Tab and accessibility meet them in that order.
    for (std::size_t step = 0; step < options.size(); ++step) {
        std::size_t const index = direction == RowDirection::LeftToRight ? step : options.size() - 1 - step;
        SegmentOption const& option = options[index];
        bool const selected = current == option.value;
        float const width = widths[index];
        ImRect const rect {{lefts[index], start.y}, {lefts[index] + width, start.y + style.height}};
        ImGui::SetCursorScreenPos(rect.Min);
        // The copy supplies the terminating null that a string_view lacks. The label is the
        // identity, so labels must differ within one ID scope.
        ImGuiID const id = window->GetID(std::string(option.label).c_str());
        ImGui::ItemSize(rect);
        platform::a11y::Node states;
        states.selected = selected;
        states.toggled = selected;
        report_widget(std::move(states), id, platform::a11y::Role::RadioButton, std::string(option.label), rect);
        // A clipped segment skips input and drawing, but it has already been reported to
        // accessibility and counted in the layout.
        if (!ImGui::ItemAdd(rect, id)) {
            continue;
        }
        bool hovered = false;
        bool held = false;
        bool clicked = ImGui::ButtonBehavior(rect, id, &hovered, &held);
        if (take_accessibility_actions(id, true)) {
            clicked = true;
        }
        ImDrawList* draw_list = window->DrawList;
        if (selected) {
            fill_rect(draw_list, rect, theme::white_alpha(20), radius);
        } else if (hovered) {
            fill_rect(draw_list, rect, palette::hairline, radius);
        }
        if (has_keyboard_focus(id)) {
            stroke_rect_inside(draw_list, rect, palette::accent, radius);
        }
        float x = rect.Min.x + style.side_space;
        if (option.swatch == 1) {
            float const cy = rect.GetCenter().y;
            fill_rect(draw_list, {{x, cy - 3.0F}, {x + 6.0F, cy + 3.0F}}, option.swatch_colour, 2.0F);
            x += swatch_room;
        }
        theme::FontRef const font = style.font(selected);
        ImVec2 const label = text_size(font, option.label);
        theme::Color32 const colour = selected ? theme::palette::white
            : hovered                          ? palette::strong_text
                                               : style.text_colour;
        draw_text(draw_list, font, {x, rect.GetCenter().y - label.y / 2.0F}, colour, option.label);
        if (hovered) {
            ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        }
        if (clicked && !selected) {
            current = option.value;
            changed = true;
        }
    }
    // The segments moved the cursor one by one; going back and submitting the whole row as one
    // item makes the layout advance by exactly its total size.
    ImGui::SetCursorScreenPos({start.x, start.y});
    ImGui::ItemSize(ImRect {start, {start.x + total, start.y + style.height}});
    ImGui::EndGroup();
}

} // namespace quorven::app::components

/*
 * Draws the rows of a popup that change the canvas's view state, along with the caption and
 * switch-row pieces those rows are built from. show_popup hands popup_rows to the popup list, and
 * popup_rows lays out the mode switches, then captioned groups of segmented choices and option
 * rows. Each control writes straight into the state it is given, so a change needs no separate
 * apply step. The controls place their parts by absolute screen position and then report one
 * rectangle to ImGui, which moves the layout on to the next control.
 */
#include "center/canvas/view_options.h"

#include "center/canvas/render_modes.h"
#include "components/buttons.h"
#include "components/draw.h"
#include "components/dropdown.h"
#include "components/icons.h"
#include "components/segmented.h"
#include "platform/probe.h"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cctype>

namespace quorven::app::center::canvas::view_options {

namespace {

namespace a11y = platform::a11y;
namespace palette = theme::palette;
using render_modes::CanvasMode;

constexpr float mode_row_height = 28.0F;
constexpr float option_row_height = 24.0F;
constexpr float letter_spacing = 0.9F;
constexpr float section_gap = 10.0F;

// One render mode as a row that switches it.
void mode_row(state::AppState& state, CanvasMode mode)
{
    // The mode's name, key and description come from render_modes, as do the tests for on and
    // enabled, so this row holds no state of its own and a click goes back through toggle_mode.
    render_modes::ModeInfo const& info = render_modes::info(mode);
    bool const on = render_modes::mode_on(state, mode);
    bool const enabled = render_modes::mode_enabled(state, mode);
    std::string const label {info.label};
    components::PopupRow const row = components::popup_row(
        label, mode_row_height, a11y::Role::Switch, on, enabled, theme::white_alpha(20), std::string(info.description));
    ImRect const& rect = row.rect;
    ImDrawList* draw_list = ImGui::GetWindowDrawList();
    // Disabled is tested before on, so a mode that is on but not available is drawn muted, not
    // white.
    theme::Color32 const colour = !enabled ? palette::muted_text : on ? theme::palette::white : palette::strong_text;
    float const cy = rect.GetCenter().y;
    // This is the icon's centre: the 14-point icon spans 7 to 21 from the row's left edge, and the
    // label starts at 30, which leaves 9 points between them.
    float const icon_x = rect.Min.x + 14.0F;
    icons::paint_icon(
        draw_list, render_modes::icon(mode), icon_x - 7.0F, cy - 7.0F, icon_x + 7.0F, cy + 7.0F, 14.0F, colour);
    theme::FontRef const font = theme::font(theme::Face::InterMedium, 12.0F);
    ImVec2 const text = components::text_size(font, label);
    components::draw_text(draw_list, font, {rect.Min.x + 30.0F, cy - text.y / 2.0F}, colour, label);
    components::chip_at(rect.Min.x + 30.0F + text.x + 8.0F, cy, std::string(info.key), true);
    if (row.clicked) {
        render_modes::toggle_mode(state, mode);
    }
}

// A segmented choice in the popup's frame; the options' values are the
// codes of `value`'s enumerators.
bool segmented_choice(char const* name, std::span<components::SegmentOption const> options, std::uint8_t& value)
{
    // The frame is sized before anything is drawn, because its background has to lie under the
    // segments. With an inner width of 200 and a margin of 3, it is 206 wide.
    components::SegmentStyle const style = components::view_options_style();
    float const margin = static_cast<float>(style.inner_margin);
    float const inner = components::segmented_width(options, style, 2.0F);
    ImVec2 const at = ImGui::GetCursorScreenPos();
    ImRect const frame {at, {at.x + inner + 2.0F * margin, at.y + style.height + 2.0F * margin}};
    ImDrawList* draw_list = ImGui::GetWindowDrawList();
    components::fill_rect(draw_list, frame, palette::deepest, 8.0F);
    components::stroke_rect_inside(draw_list, frame, palette::hairline, 8.0F);
    // The group's id is taken before PushID(name), and close_group comes after the segments are
    // drawn, so that they are reported inside the group.
    components::open_group(ImGui::GetID(name), a11y::Role::Group, name, frame);
    ImGui::SetCursorScreenPos({frame.Min.x + margin, frame.Min.y + margin});
    bool changed = false;
    ImGui::PushID(name);
    components::segmented(options, value, style, changed);
    ImGui::PopID();
    a11y::close_group();
    // Drawing the segments moved the cursor. Going back to the frame's corner and submitting the
    // whole frame makes the next row start below the frame, margin included.
    ImGui::SetCursorScreenPos(frame.Min);
    ImGui::ItemSize(frame);
    return changed;
}

// Adapts an enum to the byte that the segmented control edits. The byte is written back even when
// nothing changed, which leaves the value as it was. The enumerators must fit in 8 bits for the
// round trip to hold.
template<typename Choice>
bool choice(char const* name, std::span<components::SegmentOption const> options, Choice& value)
{
    auto code = static_cast<std::uint8_t>(value);
    bool const changed = segmented_choice(name, options, code);
    value = static_cast<Choice>(code);
    return changed;
}

// The code of `value` as a segment's value.
template<typename Choice>
constexpr std::uint8_t code(Choice value)
{
    return static_cast<std::uint8_t>(value);
}

} // namespace

std::string caption_text(std::string_view text)
{
    // The captions are ASCII; upper-casing them byte by byte leaves other
    // UTF-8 sequences as they are.
    std::string upper {text};
    // The parameter is an unsigned char because std::toupper is undefined for negative values,
    // which a plain char can hold for bytes above 0x7F. "Colour by" becomes "COLOUR BY".
    std::ranges::transform(upper, upper.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return upper;
}

// Draws the text one code point at a time and advances by each one's own width plus the spacing.
// The spacing also follows the last letter, so the nine characters of "COLOUR BY" add 8.1 points
// to the reported width.
void caption(std::string_view text)
{
    std::string const shown = caption_text(text);
    theme::FontRef const font = theme::font(theme::Face::InterSemiBold, 10.0F);
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    ImVec2 const at = window->DC.CursorPos;
    float x = at.x;
    float height = 0.0F;
    ImDrawList* draw_list = window->DrawList;
    // Letter by letter, for the extra spacing between letters.
    for (std::size_t index = 0; index < shown.size();) {
        // The lead byte gives the length of the UTF-8 sequence, so that a multi-byte character is
        // measured and drawn whole: 0xE2 starts one of three bytes. A sequence cut short at the
        // end is harmless, since substr stops at the end of the string and the loop then ends.
        std::size_t length = 1;
        auto const lead = static_cast<unsigned char>(shown[index]);
        if (lead >= 0xF0) {
            length = 4;
        } else if (lead >= 0xE0) {
            length = 3;
        } else if (lead >= 0xC0) {
            length = 2;
        }
        std::string_view const letter = std::string_view(shown).substr(index, length);
        ImVec2 const size = components::text_size(font, letter);
        components::draw_text(draw_list, font, {x, at.y}, palette::muted_text, letter);
        x += size.x + letter_spacing;
        height = std::max(height, size.y);
        index += length;
    }
    ImRect const rect {at, {x, at.y + height}};
    ImGui::ItemSize(rect);
    ImGui::ItemAdd(rect, 0);
    a11y::Node node;
    components::report_widget(node, window->GetID(shown.c_str()), a11y::Role::Label, shown, rect);
    // The probe key keeps the text as passed in, while the value is the capitals that were drawn.
    platform::probe::record_value(fmt::format("view_options.caption.{}", text), shown);
    ImGui::Dummy({0.0F, 4.0F});
}

// Lays an invisible button over a real checkbox: the checkbox serves the keyboard, the button
// serves the pointer. Both can see the same click, so the checkbox's pointer flip is undone before
// the row applies its own.
bool option_row(bool& flag, std::string const& label, std::string_view shortcut)
{
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    ImVec2 const at = window->DC.CursorPos;
    float const width = std::max(ImGui::GetContentRegionAvail().x, 1.0F);
    ImRect const rect {at, {at.x + width, at.y + option_row_height}};
    ImDrawList* draw_list = window->DrawList;
    // The background goes behind the checkbox, drawn once the row's state
    // is known.
    draw_list->ChannelsSplit(2);
    // Channel 1 takes the checkbox and the chip, channel 0 later takes the hover fill. Merging
    // puts channel 0 underneath, although it is drawn last.
    draw_list->ChannelsSetCurrent(1);
    // The label scopes the ids, which keeps the "option" button of one row apart from that of the
    // next. Two rows with the same label under one parent would clash.
    ImGui::PushID(label.c_str());
    float const box = ImGui::GetFrameHeight();
    ImGui::SetCursorScreenPos({at.x, rect.GetCenter().y - box / 2.0F});
    // Without this the checkbox would keep the hover to itself, and the row button submitted over
    // it later could not take the pointer there.
    ImGui::SetNextItemAllowOverlap();
    bool keyboard_flip = ImGui::Checkbox(label.c_str(), &flag);
    // Read at once, because GetItemID refers to the latest item and the chip or the row button
    // would replace it.
    ImGuiID const checkbox = ImGui::GetItemID();
    if (!shortcut.empty()) {
        ImGui::SameLine();
        ImGui::SetCursorScreenPos({ImGui::GetCursorScreenPos().x, rect.GetCenter().y - 8.0F});
        components::chip(std::string(shortcut), true);
    }
    // The row covers the checkbox and takes the pointer: a click anywhere
    // flips the flag once, so the checkbox's own flip by the pointer is
    // undone.
    ImGui::SetCursorScreenPos(at);
    ImGuiID const id = window->GetID("option");
    ImGui::ItemSize(rect);
    bool flipped = false;
    // NoNav keeps keyboard navigation on the checkbox, so a row is one stop and not two. ItemAdd
    // returns false for a clipped row, which then skips pointer handling but still reaches the
    // channel merge and PopID below.
    if (ImGui::ItemAdd(rect, id, nullptr, ImGuiItemFlags_NoNav)) {
        bool hovered = false;
        bool held = false;
        bool const clicked = ImGui::ButtonBehavior(rect, id, &hovered, &held);
        // NavVisible tells the two sources apart: with the navigation highlight showing, the flip
        // counts as a keyboard one and stands. Otherwise a false flag that the checkbox made true
        // goes back to false here, and `clicked` makes it true once.
        if (keyboard_flip && !ImGui::GetIO().NavVisible) {
            // The pointer's own flip of the checkbox.
            flag = !flag;
            keyboard_flip = false;
        }
        if (clicked) {
            flag = !flag;
            flipped = true;
        }
        draw_list->ChannelsSetCurrent(0);
        if (held) {
            components::fill_rect(draw_list, rect, theme::white_alpha(20), 4.0F);
        } else if (hovered) {
            components::fill_rect(draw_list, rect, palette::hairline, 4.0F);
        }
        if (hovered) {
            ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        }
    }
    draw_list->ChannelsMerge();
    ImGui::PopID();
    // Assistive technology acts on the checkbox's id but is shown the whole row's rectangle, with
    // the flag's state after any flip in this frame.
    if (components::take_accessibility_actions(checkbox, true)) {
        flag = !flag;
        flipped = true;
    }
    a11y::Node states;
    states.toggled = flag;
    components::report_widget(std::move(states), checkbox, a11y::Role::Switch, label, rect);
    return flipped || keyboard_flip;
}

namespace {

void popup_rows(state::AppState& state)
{
    // The modes listed here get a switch row, in this order; a further mode needs an entry in this
    // list to appear.
    for (CanvasMode const mode : {CanvasMode::XRay, CanvasMode::PaintOrder, CanvasMode::Clip, CanvasMode::Alpha}) {
        mode_row(state, mode);
    }
    state::ViewOptions& options = state.view.options;

    ImGui::Dummy({0.0F, section_gap});
    caption("Colour by");
    constexpr std::array<components::SegmentOption, 3> colourings {{
        {0, {}, "Kind", code(render::xray::XrayColouring::Kind)},
        {0, {}, "Tag role", code(render::xray::XrayColouring::Role)},
        {0, {}, "Artifact", code(render::xray::XrayColouring::Artifact)},
    }};
    static_cast<void>(choice("Colour by", colourings, options.colour_by));

    ImGui::Dummy({0.0F, section_gap});
    caption("Show on page");
    static_cast<void>(option_row(options.all_tag_boxes, "All tag boxes", "\u21e7T"));
    static_cast<void>(option_row(options.tag_labels, "Tag labels", "L"));
    static_cast<void>(option_row(options.reading_order, "Reading order", "R"));
    static_cast<void>(option_row(options.nesting, "Nesting", {}));
    static_cast<void>(option_row(options.artifacts, "Artifacts", {}));
    static_cast<void>(option_row(options.invisible_items, "Invisible items", {}));

    ImGui::Dummy({0.0F, section_gap});
    caption("Reading order from");
    constexpr std::array<components::SegmentOption, 3> orders {{
        {0, {}, "Structure tree", code(state::ReadingOrderFrom::Structure)},
        {0, {}, "Paint order", code(state::ReadingOrderFrom::Paint)},
        {0, {}, "Speech", code(state::ReadingOrderFrom::Speech)},
    }};
    // The drawer opens only when the choice reports a change that ends on Speech, so a user who
    // closes the drawer afterwards does not get it reopened on each frame.
    if (choice("Reading order from", orders, options.reading_order_from)
        && options.reading_order_from == state::ReadingOrderFrom::Speech) {
        state.drawer.open = true;
        state.drawer.tab = state::DrawerTab::Speech;
    }
}

} // namespace

void show_popup(float opacity, float width, state::AppState& state)
{
    // The lambda holds `state` by reference, so it must not outlive the caller's state.
    components::popup_list(opacity, width, "View options", [&state] { popup_rows(state); });
}

} // namespace quorven::app::center::canvas::view_options

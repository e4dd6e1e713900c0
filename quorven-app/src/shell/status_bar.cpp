/*
 * Measures the right-hand controls first, gives the left group the width that remains and then
 * draws everything in reading order, anew in each frame. An item takes a rectangle, hands it to
 * ImGui for layout and focus, and is reported to the accessibility tree, some also to the probe.
 * Widths are computed apart from the painting, so a measuring function and its painter have to use
 * the same offsets, or neighbours overlap. Clicks write straight into the shared state: the
 * diagnostics count opens the drawer, the chooser sets the length unit. The text functions draw
 * nothing and merely format what they are given or find in the state.
 */
#include "shell/status_bar.h"

#include "center/canvas/coverage.h"
#include "components/draw.h"
#include "components/response.h"
#include "components/segmented.h"
#include "components/tooltip.h"
#include "platform/probe.h"
#include "shell/commands.h"
#include "theme/theme.h"
#include "units.h"
#include "validation.h"

#include <fmt/format.h>

#include <imgui.h>

#include <array>
#include <cmath>
#include <limits>

namespace quorven::app::shell::status_bar {

namespace {

namespace palette = theme::palette;
namespace a11y = platform::a11y;
using state::LengthUnit;

// The gap follows an item in the left group and also separates the groups at the right.
constexpr float group_spacing = 18.0F;
// Fixed rather than measured, so that the items after the pointer box stay put while the
// coordinates change in length.
constexpr float pointer_box_width = 360.0F;

theme::FontRef mono10()
{
    return theme::font(theme::Face::MonoRegular, 10.0F);
}

// An 11-point icon and a text in the monospace face at 10, at `origin`;
// returns the width.
float paint_icon_label(ImDrawList* draw_list, ImVec2 origin, float height, icons::Icon icon, std::string const& text,
    theme::Color32 colour)
{
    // Icon and text are both centred on the middle of the height: the icon reaches 5.5 to either
    // side, and the text starts at 17, which is the icon's 11 and a gap of 6.
    float const cy = origin.y + height / 2.0F;
    icons::paint_icon(draw_list, icon, origin.x, cy - 5.5F, origin.x + 11.0F, cy + 5.5F, 11.0F, colour);
    ImVec2 const size = components::text_size(mono10(), text);
    components::draw_text(draw_list, mono10(), {origin.x + 17.0F, cy - size.y / 2.0F}, colour, text);
    return 17.0F + size.x;
}

// The width that paint_icon_label will return for the same text, for callers that must place an
// item before they paint it. The 17 has to stay equal in both.
float icon_label_width(std::string const& text)
{
    return 17.0F + components::text_size(mono10(), text).x;
}

// Reserves an item of `width` over the bar's height at the cursor of a
// left-to-right group.
ImRect reserve(ImVec2& cursor, float width, float height)
{
    // The cursor moves on by the width and the gap, while its y stays. With the cursor at 12, a
    // box 360 wide covers 12 to 372 and the next item starts at 390. Nothing here stops at the
    // area's right edge; the caller's clip rectangle cuts off what runs past it.
    ImRect const rect {cursor, {cursor.x + width, cursor.y + height}};
    cursor.x += width + group_spacing;
    return rect;
}

// The dot before the veraPDF line: found, missing, or not known yet.
theme::Color32 verapdf_dot(validation::VerapdfStatus const& status)
{
    using Kind = validation::VerapdfStatus::Kind;
    // A missing Java and a missing veraPDF give the same warning colour; the text beside the dot
    // tells them apart. Any kind not named here counts as not known yet.
    if (status.is(Kind::Found)) {
        return palette::good;
    }
    if (status.is(Kind::JavaMissing) || status.is(Kind::NotFound)) {
        return palette::warning;
    }
    return palette::muted_text;
}

// The rows of the file-info tooltip, top to bottom: an icon and a text, or
// the veraPDF line's dot and its text.
struct InfoRow {
    // An empty icon is what selects the dot. The dot's colour is not kept in the row, so all rows
    // without an icon would share one colour.
    std::optional<icons::Icon> icon;
    std::string text;
};

// Collects the rows first, since both the size and the painting depend on them. The two callbacks
// hold their own copies of the rows and the colour and so do not refer to this function's locals.
void file_info_tooltip(components::Response const& response, std::optional<std::string> const& coverage,
    std::chrono::nanoseconds load_time, validation::VerapdfStatus const& verapdf)
{
    std::vector<InfoRow> rows;
    if (coverage) {
        rows.push_back({icons::Icon::Layers, *coverage});
    }
    rows.push_back({icons::Icon::Timer, load_time_text(load_time)});
    rows.push_back({std::nullopt, validation::status_text(verapdf)});
    theme::Color32 const dot = verapdf_dot(verapdf);
    constexpr float row_gap = 4.0F;
    constexpr float row_height = 11.0F;
    components::TooltipContent const content {
        [rows](float) {
            float width = 0.0F;
            for (InfoRow const& row : rows) {
                width = std::max(width, icon_label_width(row.text));
            }
            auto const count = static_cast<float>(rows.size());
            // There is one gap fewer than there are rows: three rows take 11 * 3 + 4 * 2 = 41, and
            // two, without the coverage, take 26. The load time and the veraPDF line are added
            // unconditionally, so the count is at least 2 and the height cannot turn negative.
            return ImVec2 {width, row_height * count + row_gap * (count - 1.0F)};
        },
        [rows, dot](ImDrawList* draw_list, ImVec2 origin, float, float opacity) {
            ImVec2 line = origin;
            for (InfoRow const& row : rows) {
                if (row.icon) {
                    paint_icon_label(
                        draw_list, line, row_height, *row.icon, row.text, theme::scaled(palette::text, opacity));
                } else {
                    // The centre at 5.5 is the middle of the 11-point box an icon would fill, and
                    // the text again starts at 17, so this row lines up with the others and
                    // icon_label_width measures it correctly.
                    draw_list->AddCircleFilled(
                        {line.x + 5.5F, line.y + 5.5F}, 3.0F, theme::to_imgui(theme::scaled(dot, opacity)));
                    ImVec2 const size = components::text_size(mono10(), row.text);
                    components::draw_text(draw_list, mono10(), {line.x + 17.0F, line.y + 5.5F - size.y / 2.0F},
                        theme::scaled(palette::text, opacity), row.text);
                }
                line.y += row_height + row_gap;
            }
        },
    };
    components::tooltip(response, components::tooltip_placement(response), content);
}

// Places the items from left to right with one running cursor, so an item that is left out gives
// its room to those after it. The order of the blocks is therefore the order on the screen and for
// Tab.
void left_group(state::AppState& state, ImRect const& area)
{
    ImDrawList* draw_list = ImGui::GetWindowDrawList();
    ImVec2 cursor = area.Min;
    float const height = area.GetHeight();
    // The order of the tests matters: the document is dereferenced only after
    // document_commands_apply has said yes. The pointer box also gives way while the encryption
    // notice is up for a document that has encryption.
    bool const document_view = document_commands_apply(state, std::chrono::steady_clock::now())
        && !(state.encrypted_notice && state.document->encryption);
    if (document_view) {
        ImRect const box = reserve(cursor, pointer_box_width, height);
        auto const [unit, user_unit] = state::display_unit(state);
        std::string const text = position_text(state.document->view.pointer_position, unit, user_unit);
        paint_icon_label(draw_list, box.Min, height, icons::Icon::MousePointer2, text, palette::muted_text);
        platform::probe::record_value("status.pointer", text);
        // Window managers often keep Alt-clicks for moving windows, so the
        // hint names Ctrl+Alt-click as well.
        ImGui::SetCursorScreenPos(box.Min);
        // ItemSize moves ImGui's layout on, and ItemAdd below registers the box for hovering and
        // focus. ItemAdd returns false for a clipped box, which then has no tooltip, though its
        // node is reported all the same.
        ImGui::ItemSize(box);
        char const* const hint
            = "Click selects what is on the page \u00B7 Alt-click or Ctrl+Alt-click goes one deeper at the same "
              "spot (also \u201C.\u201D) \u00B7 Shift-click compares";
        // Tab stops here too: the node is what the keyboard's focus reads.
        ImGuiID const pointer_id = ImGui::GetID("status-pointer");
        a11y::Node pointer;
        pointer.description = hint;
        components::report_widget(std::move(pointer), pointer_id, a11y::Role::Label, text, box);
        if (ImGui::ItemAdd(box, pointer_id)) {
            components::hint_tooltip(components::last_item_response(false, false), hint);
        }
    }
    // The chip and the rendering note read the document, so without one the group ends here, the
    // status message included.
    if (!state.document) {
        return;
    }
    std::string const chip = "file info";
    ImRect const chip_rect = reserve(cursor, icon_label_width(chip), height);
    ImGui::SetCursorScreenPos(chip_rect.Min);
    ImGuiID const chip_id = ImGui::GetID("status-file-info");
    ImGui::ItemSize(chip_rect);
    a11y::Node node;
    components::report_widget(node, chip_id, a11y::Role::Label, chip, chip_rect);
    if (ImGui::ItemAdd(chip_rect, chip_id)) {
        paint_icon_label(draw_list, chip_rect.Min, height, icons::Icon::Info, chip, palette::muted_text);
        components::Response response = components::last_item_response(false, false);
        // The coverage is looked up only while the chip is hovered; a page
        // not captured yet has none.
        std::optional<std::string> coverage;
        if (response.hovered) {
            coverage = coverage_text(state);
            // A page without coverage is recorded as an empty string, so a value from an earlier
            // page does not linger while the chip is hovered.
            platform::probe::record_value("status.coverage", coverage.value_or(std::string()));
        }
        file_info_tooltip(response, coverage, state.document->load_time, state.validation.status);
    }
    if (!state.document->page_cache.pending.empty()) {
        std::string const rendering = "Rendering...";
        ImVec2 const size = components::text_size(mono10(), rendering);
        ImRect const rect = reserve(cursor, size.x, height);
        components::draw_text(
            draw_list, mono10(), {rect.Min.x, rect.GetCenter().y - size.y / 2.0F}, palette::muted_text, rendering);
        a11y::Node label;
        components::report_widget(label, ImGui::GetID("status-rendering"), a11y::Role::Label, rendering, rect);
        platform::probe::record_rect("status-rendering", rect.Min.x, rect.Min.y, rect.Max.x, rect.Max.y);
    }
    // The literal "Ready" stands for nothing to say and is not drawn. Whoever words the idle
    // status differently has to change this comparison too, or the idle text appears in the bar.
    if (state.status != "Ready") {
        // Can be negative in a narrow window: if the area runs from 12 to 400, the pointer box
        // takes the cursor to 390 and the chip takes it past 400. The message is then left out,
        // node and all.
        float const room = area.Max.x - cursor.x;
        if (room > 0.0F) {
            // Measured in the font that is pushed below, because RenderTextEllipsis takes this
            // size as the text's own when it decides whether to shorten it.
            ImVec2 const size = components::text_size(mono10(), state.status);
            ImGui::SetCursorScreenPos({cursor.x, area.GetCenter().y - size.y / 2.0F});
            ImGui::PushFont(mono10().font, mono10().size);
            ImGui::PushStyleColor(ImGuiCol_Text, theme::to_imgui(palette::muted_text));
            ImGui::RenderTextEllipsis(draw_list, {cursor.x, area.Min.y}, {area.Max.x, area.Max.y}, area.Max.x,
                state.status.c_str(), nullptr, &size);
            ImGui::PopStyleColor();
            ImGui::PopFont();
            a11y::Node label;
            // The node carries the whole message even when the bar shortens it, but its rectangle
            // stops at the visible part: a text 200 wide at 500 in an area that ends at 640 is
            // reported up to 640.
            components::report_widget(label, ImGui::GetID("status-message"), a11y::Role::Label, state.status,
                {{cursor.x, area.Min.y}, {std::min(area.Max.x, cursor.x + size.x), area.Max.y}});
        }
    }
}

// Dereferences the document without a test, as do the two functions after it, so callers check
// first that there is one.
std::string diagnostics_text(state::AppState const& state)
{
    return fmt::format("{} diagnostics", state.document->document.diagnostics.size());
}

// The 6 is the inset at which diagnostics_count paints its icon. show_status_bar uses this width
// to decide where the left group ends, so both must get it from here.
float diagnostics_width(state::AppState const& state)
{
    return icon_label_width(diagnostics_text(state)) + 6.0F;
}

// The diagnostics count: opens the drawer on Diagnostics. Returns its left
// edge.
float diagnostics_count(state::AppState& state, float right, ImRect const& bar)
{
    std::size_t const count = state.document->document.diagnostics.size();
    std::string const text = diagnostics_text(state);
    ImRect const rect {{right - diagnostics_width(state), bar.Min.y}, {right, bar.Max.y}};
    ImGuiID const id = ImGui::GetID("status-diagnostics");
    ImGui::SetCursorScreenPos(rect.Min);
    ImGui::ItemSize(rect);
    a11y::Node node;
    // Reported before ItemAdd can turn the button away, so the accessibility tree keeps it even
    // while it is clipped.
    components::report_widget(node, id, a11y::Role::Button, text, rect);
    platform::probe::record_rect("status-diagnostics", rect.Min.x, rect.Min.y, rect.Max.x, rect.Max.y);
    if (!ImGui::ItemAdd(rect, id)) {
        return rect.Min.x;
    }
    bool hovered = false;
    bool held = false;
    bool clicked = ImGui::ButtonBehavior(rect, id, &hovered, &held);
    // The call stands to the left of the "or" so that it also runs in a frame with an ordinary
    // click; the other way round, a click would skip it.
    clicked = components::take_accessibility_actions(id, true) || clicked;
    ImDrawList* draw_list = ImGui::GetWindowDrawList();
    // Hover fill and focus outline share this shape, 3 in from the top and the bottom: in a bar 24
    // high it is 18 high. The outline is drawn second, so the fill does not cover it.
    ImRect const fill {{rect.Min.x, rect.Min.y + 3.0F}, {rect.Max.x, rect.Max.y - 3.0F}};
    if (hovered) {
        components::fill_rect(draw_list, fill, palette::hairline, 4.0F);
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    }
    if (components::has_keyboard_focus(id)) {
        components::stroke_rect_inside(draw_list, fill, palette::accent, 4.0F);
    }
    // A count above zero keeps the warning colour even under the pointer; hovering brightens the
    // text just when there are no diagnostics.
    theme::Color32 const colour = count > 0 ? palette::warning : hovered ? palette::text : palette::muted_text;
    paint_icon_label(
        draw_list, {rect.Min.x + 6.0F, rect.Min.y}, rect.GetHeight(), icons::Icon::TriangleAlert, text, colour);
    if (clicked) {
        state.drawer.open = true;
        state.drawer.tab = state::DrawerTab::Diagnostics;
        // With the notice put away, left_group may show the pointer box again. It has already run
        // in this frame, so the change shows in the next.
        state.encrypted_notice = false;
    }
    return rect.Min.x;
}

// The last field is the LengthUnit's number, which unit_chooser casts back when the choice
// changes. A unit without an entry here cannot be chosen in the bar, and a new entry also needs
// the array's size raised.
constexpr std::array<components::SegmentOption, 4> unit_choices {{
    {0, {}, "px", static_cast<std::uint8_t>(LengthUnit::Px)},
    {0, {}, "in", static_cast<std::uint8_t>(LengthUnit::In)},
    {0, {}, "mm", static_cast<std::uint8_t>(LengthUnit::Mm)},
    {0, {}, "pt", static_cast<std::uint8_t>(LengthUnit::Pt)},
}};

// The row of segments with the frame's margin on both sides: a row of 100 with a margin of 2 gives
// 104. The gap of 2 between segments must be the one unit_chooser passes on, or the frame no
// longer fits its row.
float unit_chooser_width()
{
    components::SegmentStyle const style = components::unit_chooser_style();
    return components::segmented_width(unit_choices, style, 2.0F) + 2.0F * static_cast<float>(style.inner_margin);
}

// The unit chooser in its frame, ending at `right`; returns its left edge.
float unit_chooser(state::AppState& state, float right, ImRect const& bar)
{
    auto const& choices = unit_choices;
    components::SegmentStyle const style = components::unit_chooser_style();
    float const margin = static_cast<float>(style.inner_margin);
    // Built leftwards from the right edge and centred on the bar: with a height of 18, a margin of
    // 2 and the bar's centre at 12, it reaches from 1 to 23.
    ImRect const frame {{right - unit_chooser_width(), bar.GetCenter().y - style.height / 2.0F - margin},
        {right, bar.GetCenter().y + style.height / 2.0F + margin}};
    ImDrawList* draw_list = ImGui::GetWindowDrawList();
    components::fill_rect(draw_list, frame, style.background, static_cast<float>(style.outer_radius));
    components::stroke_rect_inside(draw_list, frame, palette::hairline, static_cast<float>(style.outer_radius));
    platform::probe::record_rect("unit-chooser", frame.Min.x, frame.Min.y, frame.Max.x, frame.Max.y);
    // The segments work on this copy, and the state is written only after a change has been
    // signalled.
    auto current = static_cast<std::uint8_t>(state.unit);
    bool changed = false;
    ImGui::SetCursorScreenPos({frame.Min.x + margin, frame.Min.y + margin});
    // What is drawn before close_group becomes a child of this node, so the two calls must stay in
    // a pair around the segments.
    components::open_group(ImGui::GetID("unit-chooser"), a11y::Role::Group, "Length unit", frame);
    components::segmented(choices, current, style, changed, components::RowDirection::RightToLeft, 2.0F);
    a11y::close_group();
    if (changed) {
        state.unit = static_cast<LengthUnit>(current);
    }
    // Recorded after the assignment, so that a change shows in the same frame's dump.
    platform::probe::record_value("unit", static_cast<double>(static_cast<int>(state.unit)));
    return frame.Min.x;
}

} // namespace

std::string position_text(std::optional<std::array<double, 4>> const& position, LengthUnit unit, double user_unit)
{
    if (!position) {
        return "x \u2013  y \u2013";
    }
    // Scales by the UserUnit to reach points and then to the chosen unit: 72 at a UserUnit of 2 is
    // 144 points, shown as 2 in inches. The page and display coordinates pass through the same
    // scaling.
    auto shown = [&](double value) {
        return units::format_decimal(value * user_unit * units::per_point(unit), units::decimals(unit));
    };
    std::string text = fmt::format("x {}  y {} {} \u00B7 display {}, {}", shown((*position)[0]), shown((*position)[1]),
        units::suffix(unit), shown((*position)[2]), shown((*position)[3]));
    // Compared with a tolerance, so a value that differs from 1 by mere rounding adds nothing to
    // the text, while 2 or 0.5 does.
    if (std::abs(user_unit - 1.0) >= std::numeric_limits<double>::epsilon()) {
        text += fmt::format(" \u00B7 UserUnit {}", units::format_decimal(user_unit, 4));
    }
    return text;
}

std::optional<std::string> coverage_text(state::AppState& state)
{
    if (!state.document) {
        return std::nullopt;
    }
    app::canvas::PageCoverage const* coverage
        = state::page_coverage(state.document->views, state.document->document, state.document->view.page);
    if (coverage == nullptr) {
        return std::nullopt;
    }
    return fmt::format(
        "{} tagged \u00B7 {} artifacts \u00B7 {} untagged", coverage->tagged, coverage->artifact, coverage->untagged);
}

std::string load_time_text(std::chrono::nanoseconds load_time)
{
    // The conversion to seconds in double keeps the fraction: 1,250,000,000 ns gives 1.25. Two
    // decimals are shown, so 4 ms reads as 0.00.
    return fmt::format("opened in {:.2f} s", std::chrono::duration<double>(load_time).count());
}

void show_status_bar(state::AppState& state, ImRect const& area)
{
    ImDrawList* draw_list = ImGui::GetWindowDrawList();
    draw_list->AddLine(
        {area.Min.x, area.Min.y + 0.5F}, {area.Max.x, area.Min.y + 0.5F}, theme::to_imgui(palette::hairline), 1.0F);
    // The right-hand groups are placed first and drawn after the left one,
    // so that Tab meets the bar's controls in the order in which they read.
    float const units_left = area.Max.x - 12.0F - unit_chooser_width();
    float left_edge = units_left;
    if (state.document) {
        left_edge -= group_spacing + diagnostics_width(state);
    }
    // In a window too narrow for everything, the end is held at the start, so the left area
    // becomes empty instead of getting a negative width.
    float const end = std::max(left_edge - group_spacing, area.Min.x + 12.0F);
    ImRect const left {{area.Min.x + 12.0F, area.Min.y}, {end, area.Max.y}};
    // The left group's items do not check the area's edge themselves, so this clip keeps them from
    // running under the controls at the right. It is popped before those are drawn, as they lie
    // outside it.
    ImGui::PushClipRect(left.Min, left.Max, true);
    left_group(state, left);
    ImGui::PopClipRect();
    if (state.document) {
        diagnostics_count(state, units_left - group_spacing, area);
    }
    unit_chooser(state, area.Max.x - 12.0F, area);
}

} // namespace quorven::app::shell::status_bar

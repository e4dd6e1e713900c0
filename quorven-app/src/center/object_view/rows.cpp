/*
 * Lays out a list of equal-height rows in a Dear ImGui child window whose own scrolling is
 * switched off. begin_rows finds the list's stored offset, applies the jump, wheel, keys and
 * scroll bar drag in that order, then bounds the result and turns it into a range of visible rows.
 * The caller draws those rows at RowList::top and calls end_rows, which undoes the clip rectangle
 * and child window that begin_rows leaves open. Offsets stay in doubles until a screen position is
 * needed.
 */
#include "center/object_view/rows.h"

#include "components/draw.h"
#include "components/keyboard.h"
#include "components/response.h"
#include "platform/probe.h"
#include "theme/theme.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace quorven::app::center::object_view {

namespace {

constexpr float scrollbar_width = 10.0F;
constexpr float min_thumb = 20.0F;
constexpr double wheel_rows = 3.0;

} // namespace

std::pair<std::uint64_t, std::uint64_t> visible_rows(double offset, double height, double pitch, std::uint64_t count)
{
    if (count == 0 || pitch <= 0.0) {
        return {0, 0};
    }
    // Negative values are raised to zero before the cast, because converting a negative double to
    // an unsigned integer is undefined.
    auto const first = static_cast<std::uint64_t>(std::max(std::floor(offset / pitch), 0.0));
    // The extra one makes the end exclusive with a row to spare: offset 50, height 100 and pitch
    // 20 give rows 2 to 9, cut to count below.
    auto const last = static_cast<std::uint64_t>(std::max(std::ceil((offset + height) / pitch), 0.0)) + 1;
    return {std::min(first, count), std::min(last, count)};
}

double max_offset(double height, double pitch, std::uint64_t count)
{
    // Ten rows of 20 in a height of 150 give 50; five rows give -50, raised to 0, which begin_rows
    // takes as no scroll bar.
    return std::max(static_cast<double>(count) * pitch - height, 0.0);
}

RowList begin_rows(std::unordered_map<std::uint32_t, double>& offsets, char const* id, ImRect const& rect,
    std::uint64_t count, double pitch, std::optional<double> jump)
{
    ImGui::SetCursorScreenPos(rect.Min);
    ImGui::BeginChild(id, rect.GetSize(), ImGuiChildFlags_None,
        ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoSavedSettings);
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    // A list seen for the first time starts at 0.0. This is a reference into the map, so each
    // change below is kept for the next frame.
    double& offset = offsets[window->ID];
    double const height = rect.GetHeight();
    double const limit = max_offset(height, pitch, count);
    // The jump may lie out of range here; the clamp further down bounds it.
    if (jump) {
        offset = *jump;
    }
    ImGuiIO const& io = ImGui::GetIO();
    RowList list;
    list.area = rect;
    list.pitch = pitch;
    list.count = count;
    ImRect const track {{rect.Max.x - scrollbar_width, rect.Min.y}, rect.Max};
    bool bar_focused = false;
    bool bar_active = false;
    bool bar_hovered = false;
    if (limit > 0.0) {
        // The scroll bar is a control of its own, so that the keyboard
        // reaches the list through it.
        list.area.Max.x -= scrollbar_width;
        ImGui::SetCursorScreenPos(track.Min);
        ImGui::InvisibleButton("scrollbar", track.GetSize());
        bar_focused = ImGui::IsItemFocused();
        bar_active = ImGui::IsItemActive();
        bar_hovered = ImGui::IsItemHovered();
        platform::a11y::report(components::node_over(
            ImGui::GetItemID(), platform::a11y::Role::Splitter, fmt::format("Scroll {}", id), track));
    }
    if (ImGui::IsWindowHovered() && io.MouseWheel != 0.0F) {
        offset -= static_cast<double>(io.MouseWheel) * pitch * wheel_rows;
    }
    if ((ImGui::IsWindowFocused() || bar_focused) && !components::text_field_active()) {
        // A page keeps one row of overlap: height 200 and pitch 20 move by 180. A very low window
        // still moves by one row.
        double const page = std::max(height - pitch, pitch);
        bool const ctrl = io.KeyCtrl;
        // The Ctrl pairs are tested before the plain arrows, which would otherwise take the key
        // and move one row.
        if (ImGui::IsKeyPressed(ImGuiKey_Home) || (ctrl && ImGui::IsKeyPressed(ImGuiKey_UpArrow))) {
            offset = 0.0;
        } else if (ImGui::IsKeyPressed(ImGuiKey_End) || (ctrl && ImGui::IsKeyPressed(ImGuiKey_DownArrow))) {
            offset = limit;
        } else if (ImGui::IsKeyPressed(ImGuiKey_DownArrow)) {
            offset += pitch;
        } else if (ImGui::IsKeyPressed(ImGuiKey_UpArrow)) {
            offset -= pitch;
        } else if (ImGui::IsKeyPressed(ImGuiKey_PageDown)) {
            offset += page;
        } else if (ImGui::IsKeyPressed(ImGuiKey_PageUp)) {
            offset -= page;
        }
    }
    if (limit > 0.0) {
        // The sum height + limit is the full content height, so 200 visible of 1000 gives a thumb
        // of 40. The upper bound is raised to min_thumb because std::clamp needs ordered bounds.
        float const thumb = std::clamp(
            static_cast<float>(height * height / (height + limit)), min_thumb, std::max(track.GetHeight(), min_thumb));
        float const travel = std::max(track.GetHeight() - thumb, 1.0F);
        if (bar_active) {
            // Puts the thumb's centre under the pointer, so pressing anywhere on the track moves
            // the list there.
            double const at = (io.MousePos.y - track.Min.y - thumb / 2.0F) / travel;
            offset = std::clamp(at, 0.0, 1.0) * limit;
        }
        // Must follow all input and precede the thumb's position, which relies on an offset within
        // 0 to limit.
        offset = std::clamp(offset, 0.0, limit);
        float const thumb_top = track.Min.y + static_cast<float>(offset / limit) * travel;
        ImDrawList* draw_list = ImGui::GetWindowDrawList();
        components::fill_rect(draw_list, track, theme::white_alpha(5), 0.0F);
        components::fill_rect(draw_list, {{track.Min.x + 2.0F, thumb_top}, {track.Max.x - 2.0F, thumb_top + thumb}},
            bar_hovered || bar_active ? theme::white_alpha(60) : theme::white_alpha(36), 3.0F);
        if (bar_focused && components::has_keyboard_focus(ImGui::GetID("scrollbar"))) {
            components::stroke_rect_inside(draw_list, track, theme::palette::accent, 3.0F);
        }
    } else {
        offset = 0.0;
    }
    list.offset = offset;
    std::tie(list.first, list.last) = visible_rows(offset, height, pitch, count);
    ImGui::PushClipRect(list.area.Min, list.area.Max, true);

    std::string const name(id);
    platform::probe::record_value(name + ".offset", offset);
    platform::probe::record_value(name + ".max_offset", limit);
    platform::probe::record_value(name + ".rows", static_cast<double>(count));
    platform::probe::record_value(name + ".first", static_cast<double>(list.first));
    platform::probe::record_value(name + ".last", static_cast<double>(list.last));
    platform::probe::record_rect(name, list.area.Min.x, list.area.Min.y, list.area.Max.x, list.area.Max.y);
    return list;
}

void end_rows()
{
    // The clip rectangle was pushed inside the child window, so it is popped before that window
    // ends.
    ImGui::PopClipRect();
    ImGui::EndChild();
}

} // namespace quorven::app::center::object_view

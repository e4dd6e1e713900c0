#pragma once

// The long lists of the object view (value lines, operators, decoded text,
// raw byte rows) lay out only their visible rows. Each keeps its scroll
// offset in doubles and places a row from its index, so that the last of
// four million rows sits exactly where the first would: a float height of
// the whole list would be off by several points there.

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

namespace quorven::app::center::object_view {

struct RowList {
    // Where rows are drawn, left of the scroll bar.
    ImRect area;
    double offset = 0.0;
    double pitch = 1.0;
    std::uint64_t count = 0;
    // The rows to lay out: first to last, end exclusive.
    std::uint64_t first = 0;
    std::uint64_t last = 0;

    // The top of row `row` on screen.
    [[nodiscard]] float top(std::uint64_t row) const
    {
        return area.Min.y + static_cast<float>(static_cast<double>(row) * pitch - offset);
    }
};

// The first and last (exclusive) rows that show in a window of `height`
// at `offset`.
[[nodiscard]] std::pair<std::uint64_t, std::uint64_t> visible_rows(
    double offset, double height, double pitch, std::uint64_t count);

// The largest offset: the last row's bottom at the window's bottom.
[[nodiscard]] double max_offset(double height, double pitch, std::uint64_t count);

// Starts a list over `rect` in a child window `id` that the toolkit never
// scrolls: the wheel, the scroll bar and, while the list has the keyboard
// focus, Up, Down, Page Up, Page Down, Home and End move it. `jump`, when
// given, sets the offset first. The dump records the list's figures under
// `id`. Ends with `end_rows`. `offsets` keeps each list's offset by its
// window's id: the window's state holds them, since the toolkit's own
// memory holds floats only.
RowList begin_rows(std::unordered_map<std::uint32_t, double>& offsets, char const* id, ImRect const& rect,
    std::uint64_t count, double pitch, std::optional<double> jump = std::nullopt);
void end_rows();

} // namespace quorven::app::center::object_view

/*
 * Keeps a stack of open rows, pushed and popped by the lifetime of `Row`, from which `place_item`
 * takes the height to reserve and the centre line to place a widget on.
 */
#include "components/layout.h"

#include <algorithm>
#include <vector>

namespace quorven::app::components {

namespace {

struct OpenRow {
    ImGuiWindow* window;
    float height;
};

// GUI thread only, like Dear ImGui itself.
std::vector<OpenRow> rows;

} // namespace

Row::Row(float height)
{
    rows.push_back({ImGui::GetCurrentWindow(), height});
}

Row::~Row()
{
    rows.pop_back();
}

ImRect place_item(ImVec2 size)
{
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    ImVec2 const cursor = window->DC.CursorPos;
    if (rows.empty() || rows.back().window != window || rows.back().height <= size.y) {
        ImGui::ItemSize(size);
        return {cursor, cursor + size};
    }
    float const height = rows.back().height;
    // Floored to whole points: a 25-point widget in a 30-point row moves down 2, not 2.5.
    ImVec2 const min {cursor.x, cursor.y + std::floor((height - size.y) / 2.0F)};
    ImGui::ItemSize({size.x, height});
    return {min, min + size};
}

} // namespace quorven::app::components

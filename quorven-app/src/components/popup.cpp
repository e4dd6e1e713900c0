/*
 * Wraps Dear ImGui popups so that they open with one padding, a minimum size and a soft shadow.
 * The size constraint and padding are set ahead of BeginPopup because it reads both while it
 * starts the window. The shadow follows only for an open popup, since it is drawn for whatever
 * window is current.
 */
#include "components/popup.h"

#include "components/draw.h"
#include "theme/theme.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace quorven::app::components {

bool begin_popup(char const* id, ImGuiWindowFlags flags)
{
    ImGui::SetNextWindowSizeConstraints({24.0F, 28.0F}, {FLT_MAX, FLT_MAX});
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {8.0F, 8.0F});
    bool const open = ImGui::BeginPopup(id, flags);
    // Popped whether or not the popup opened, so the style stack stays balanced and windows begun
    // inside do not inherit the padding.
    ImGui::PopStyleVar();
    if (open) {
        draw_window_shadow();
    }
    return open;
}

void end_popup()
{
    ImGui::EndPopup();
}

void draw_window_shadow()
{
    draw_window_shadow({0.0F, 18.0F}, 44.0F, theme::palette::shadow);
}

void draw_window_shadow(ImVec2 offset, float blur, theme::Color32 colour)
{
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    ImDrawList* draw_list = window->DrawList;
    ImRect const rect = window->Rect();
    // Four bands around the window, each a clip of the one shadow, so that
    // the translucent window fill is not darkened from below.
    float const reach = 1.5F * blur + std::max(std::abs(offset.x), std::abs(offset.y));
    // The top and bottom bands take the corners and the side bands only the window's height, so no
    // shadow pixel is blended twice. With blur 44 and offset 18, reach is 1.5 * 44 + 18 = 84.
    ImRect const bands[] = {
        {{rect.Min.x - reach, rect.Min.y - reach}, {rect.Max.x + reach, rect.Min.y}},
        {{rect.Min.x - reach, rect.Max.y}, {rect.Max.x + reach, rect.Max.y + reach}},
        {{rect.Min.x - reach, rect.Min.y}, {rect.Min.x, rect.Max.y}},
        {{rect.Max.x, rect.Min.y}, {rect.Max.x + reach, rect.Max.y}},
    };
    for (ImRect const& band : bands) {
        // The false replaces the window's clip rectangle instead of intersecting with it, which
        // would cut the shadow away outside the window.
        draw_list->PushClipRect(band.Min, band.Max, false);
        draw_soft_shadow(draw_list, rect, window->WindowRounding, offset, blur, colour);
        draw_list->PopClipRect();
    }
}

} // namespace quorven::app::components

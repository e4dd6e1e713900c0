#pragma once

// Drawing pieces that Dear ImGui lacks: blurred shadows and glows
// (approximated by stacked translucent rounded rectangles), colours from the
// premultiplied palette, and text in a chosen font.

#include "theme/color.h"
#include "theme/theme.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <string_view>

namespace quorven::app::components {

// A soft shadow of `rect` moved by `offset`, blurred over `blur` points (a
// Gaussian of blur / 2), in `colour` (premultiplied) where it is deepest.
// The blur rounds its corners, so `rounding` only matters without a blur.
void draw_soft_shadow(
    ImDrawList* draw_list, ImRect rect, float rounding, ImVec2 offset, float blur, theme::Color32 colour);

void fill_rect(ImDrawList* draw_list, ImRect rect, theme::Color32 colour, float rounding);
// A one-point outline drawn just inside the rectangle's edge.
void stroke_rect_inside(ImDrawList* draw_list, ImRect rect, theme::Color32 colour, float rounding, float width = 1.0F);

ImVec2 text_size(theme::FontRef font, std::string_view text, float wrap_width = 0.0F);
void draw_text(ImDrawList* draw_list, theme::FontRef font, ImVec2 pos, theme::Color32 colour, std::string_view text,
    float wrap_width = 0.0F);

} // namespace quorven::app::components

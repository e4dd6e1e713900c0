#include "components/draw.h"

#include <algorithm>
#include <cfloat>

namespace quorven::app::components {

void draw_soft_shadow(
    ImDrawList* draw_list, ImRect rect, float rounding, ImVec2 offset, float blur, theme::Color32 colour)
{
    constexpr int steps = 8;
    ImRect const moved {rect.Min + offset, rect.Max + offset};
    // Each layer adds an equal share; together they ramp from nothing at
    // blur / 2 outside the edge to the full colour blur / 2 inside it.
    theme::Color32 const share = theme::scaled(colour, 1.0F / static_cast<float>(steps));
    for (int step = 0; step < steps; ++step) {
        float const grow = blur / 2.0F - blur * (static_cast<float>(step) + 0.5F) / static_cast<float>(steps);
        ImRect layer = moved;
        layer.Expand(grow);
        if (layer.GetWidth() <= 0.0F || layer.GetHeight() <= 0.0F) {
            continue;
        }
        draw_list->AddRectFilled(layer.Min, layer.Max, theme::to_imgui(share), std::max(rounding + grow, 0.0F));
    }
}

void fill_rect(ImDrawList* draw_list, ImRect rect, theme::Color32 colour, float rounding)
{
    if (colour.a != 0) {
        draw_list->AddRectFilled(rect.Min, rect.Max, theme::to_imgui(colour), rounding);
    }
}

void stroke_rect_inside(ImDrawList* draw_list, ImRect rect, theme::Color32 colour, float rounding, float width)
{
    if (colour.a != 0) {
        // Dear ImGui already moves a stroke half a pixel inwards onto pixel
        // centres; only the rest of a wider stroke's half-width is added.
        float const half = width / 2.0F;
        float const inset = half - 0.5F;
        draw_list->AddRect(rect.Min + ImVec2 {inset, inset}, rect.Max - ImVec2 {inset, inset}, theme::to_imgui(colour),
            std::max(rounding - half, 0.0F), width);
    }
}

ImVec2 text_size(theme::FontRef font, std::string_view text, float wrap_width)
{
    if (font.font == nullptr) {
        return {};
    }
    return font.font->CalcTextSizeA(font.size, FLT_MAX, wrap_width, text.data(), text.data() + text.size());
}

void draw_text(ImDrawList* draw_list, theme::FontRef font, ImVec2 pos, theme::Color32 colour, std::string_view text,
    float wrap_width)
{
    if (font.font == nullptr || text.empty()) {
        return;
    }
    draw_list->AddText(
        font.font, font.size, pos, theme::to_imgui(colour), text.data(), text.data() + text.size(), wrap_width);
}

} // namespace quorven::app::components

#include "components/draw.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>
#include <vector>

namespace quorven::app::components {

namespace {

// How much of a span from `a` to `b` blurred with a Gaussian of `sigma`
// covers `x`: 1 well inside, a half on an edge, 0 well outside.
float blurred_span(float x, float a, float b, float sigma)
{
    float const k = 1.0F / (sigma * std::numbers::sqrt2_v<float>);
    return 0.5F * (std::erf((x - a) * k) - std::erf((x - b) * k));
}

// Where a blurred span's shading is sampled: closely across each of its two
// edges, where it changes, and not at all in between, where it does not.
std::vector<float> shadow_samples(float a, float b, float sigma)
{
    constexpr int per_edge = 16;
    float const reach = 3.0F * sigma;
    std::vector<float> samples;
    samples.reserve(2 * (per_edge + 1));
    for (float const edge : {a, b}) {
        for (int step = 0; step <= per_edge; ++step) {
            samples.push_back(edge - reach + 2.0F * reach * static_cast<float>(step) / per_edge);
        }
    }
    std::ranges::sort(samples);
    auto const close = std::ranges::unique(samples, [](float p, float q) { return q - p < 0.25F; });
    samples.erase(close.begin(), close.end());
    return samples;
}

} // namespace

void draw_soft_shadow(
    ImDrawList* draw_list, ImRect rect, float rounding, ImVec2 offset, float blur, theme::Color32 colour)
{
    ImRect const moved {rect.Min + offset, rect.Max + offset};
    if (colour.a == 0 || !(moved.GetWidth() > 0.0F) || !(moved.GetHeight() > 0.0F)) {
        return;
    }
    if (!(blur >= 1.0F) || !std::isfinite(blur)) {
        draw_list->AddRectFilled(moved.Min, moved.Max, theme::to_imgui(colour), rounding);
        return;
    }
    // The rectangle blurred as a Gaussian of half the blur width would blur
    // it, drawn as a mesh whose corners carry the shade: the shade of a
    // rectangle blurred so is the product of its blurred spans across and
    // down, and the toolkit blends smoothly between the corners, so the
    // shadow fades without bands and is no darker than the blur makes it
    // (a thin box casts a faint one).
    float const sigma = blur / 2.0F;
    std::vector<float> const xs = shadow_samples(moved.Min.x, moved.Max.x, sigma);
    std::vector<float> const ys = shadow_samples(moved.Min.y, moved.Max.y, sigma);
    std::vector<float> across(xs.size());
    std::vector<float> down(ys.size());
    for (std::size_t i = 0; i < xs.size(); ++i) {
        across[i] = blurred_span(xs[i], moved.Min.x, moved.Max.x, sigma);
    }
    for (std::size_t j = 0; j < ys.size(); ++j) {
        down[j] = blurred_span(ys[j], moved.Min.y, moved.Max.y, sigma);
    }
    auto const columns = static_cast<int>(xs.size());
    auto const rows = static_cast<int>(ys.size());
    draw_list->PrimReserve((columns - 1) * (rows - 1) * 6, columns * rows);
    auto const first = static_cast<ImDrawIdx>(draw_list->_VtxCurrentIdx);
    ImVec2 const uv = draw_list->_Data->TexUvWhitePixel;
    for (int j = 0; j < rows; ++j) {
        for (int i = 0; i < columns; ++i) {
            float const shade
                = std::clamp(across[static_cast<std::size_t>(i)] * down[static_cast<std::size_t>(j)], 0.0F, 1.0F);
            draw_list->PrimWriteVtx({xs[static_cast<std::size_t>(i)], ys[static_cast<std::size_t>(j)]}, uv,
                theme::to_imgui(theme::scaled(colour, shade)));
        }
    }
    for (int j = 0; j + 1 < rows; ++j) {
        for (int i = 0; i + 1 < columns; ++i) {
            auto const at = static_cast<ImDrawIdx>(first + j * columns + i);
            auto const below = static_cast<ImDrawIdx>(at + columns);
            draw_list->PrimWriteIdx(at);
            draw_list->PrimWriteIdx(static_cast<ImDrawIdx>(at + 1));
            draw_list->PrimWriteIdx(static_cast<ImDrawIdx>(below + 1));
            draw_list->PrimWriteIdx(at);
            draw_list->PrimWriteIdx(static_cast<ImDrawIdx>(below + 1));
            draw_list->PrimWriteIdx(below);
        }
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

/*
 * Draws the preview of one document object, small in the inspector or large in the object view.
 * show_compact_preview and show_preview_panel ask for the object's preview status, draw their card
 * and hand the status to paint_stage. That function paints the background, opens a child window
 * and picks a layout from the status and from the kind of visual the object has. A layout reserves
 * the area it needs, which sets the scroll range, and then draws at absolute positions inside it.
 * The StageResult that comes back carries an image's scale, from which the compact chip is made.
 * The compact_stage flag and the last tooltip text are shared by both views and outlive a call.
 */
#include "components/object_preview/preview_panel.h"

#include "components/buttons.h"
#include "components/draw.h"
#include "components/icons.h"
#include "components/object_preview/preview_facts.h"
#include "components/response.h"
#include "components/segmented.h"
#include "components/tooltip.h"
#include "platform/probe.h"
#include "platform/repaint.h"
#include "theme/theme.h"
#include "theme/tone.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <span>

namespace quorven::app::components::object_preview {

namespace {

namespace palette = theme::palette;
namespace probe = platform::probe;
namespace visual = core::visual;

// The stage's figures for tests come from the object view's panel; the
// inspector's compact preview, drawn in the same frame, leaves them alone.
bool compact_stage = false;

// show_compact_preview raises compact_stage just around its paint_stage call, and the shared
// layouts record under the same names for both views, so the flag decides whose figures are kept.
template<typename Value>
void stage_value(char const* name, Value const& value)
{
    if (!compact_stage) {
        probe::record_value(name, value);
    }
}

void stage_rect(char const* name, float x0, float y0, float x1, float y1)
{
    if (!compact_stage) {
        probe::record_rect(name, x0, y0, x1, y1);
    }
}

constexpr theme::Color32 card_fill = theme::palette::dock_fill;
constexpr theme::Color32 stage_fill = theme::palette::panel;
// Used for a font's stage whatever the status is, since paint_stage looks at the visual and not at
// the preview: a pending or failed font has it too.
constexpr theme::Color32 font_stage_fill = theme::palette::near_black;
constexpr theme::Color32 check_light = theme::palette::preview_check_light;
// Multiplied into the glyph textures by glyph_image, and also the fill of the stop markers under a
// shading ramp.
constexpr theme::Color32 glyph_tint = theme::palette::preview_glyph_tint;

// A zero or negative framebuffer scale counts as 1, because callers divide by the result. The
// horizontal scale stands for both axes.
float pixels_per_point()
{
    float const scale = ImGui::GetIO().DisplayFramebufferScale.x;
    return scale > 0.0F ? scale : 1.0F;
}

float to_pixels(float value)
{
    float const ppp = pixels_per_point();
    return std::round(value * ppp) / ppp;
}

theme::FontRef mono(float size)
{
    return theme::font(theme::Face::MonoRegular, size);
}

// Text wider than max_width is cut, not wrapped. The clip is intersected with the current one, so
// a caption that is scrolled half out of the stage stays inside it.
void caption(ImVec2 at, std::string const& text, float size, float max_width)
{
    ImGui::PushClipRect(at, at + ImVec2(max_width, 40.0F), true);
    draw_text(ImGui::GetWindowDrawList(), mono(size), at, palette::muted_text, text);
    ImGui::PopClipRect();
}

// The text of the stage tooltip shown in the last frame, for tests.
std::string& shown_tooltip_text()
{
    // hover_tooltip writes this when a tip of its own is shown, and nothing clears it, so the text
    // stays after the pointer has left.
    static std::string text;
    return text;
}

// A hover-only area over `rect` under the id `id` that shows `text` as a
// tooltip by the usual rule; it takes no clicks or drags.
void hover_tooltip(ImRect const& rect, ImGuiID id, std::string const& text)
{
    // ItemAdd returns false for an area that is clipped away, for example scrolled out of the
    // stage, and then there is nothing to hover. NoNav keeps keyboard navigation from stopping on
    // an area that can't be activated.
    if (!ImGui::ItemAdd(rect, id, nullptr, ImGuiItemFlags_NoNav)) {
        return;
    }
    Response response = last_item_response(false, false);
    response.id = id;
    response.rect = rect;
    response.interact_rect = rect;
    // Dear ImGui lets the first area that claims the pointer in a frame keep it. Areas that lie
    // inside a larger one must therefore be submitted before it, as the swatch and glyph grids do;
    // in the other order the enclosing area would win each time.
    response.hovered = ImGui::ItemHoverable(rect, id, ImGuiItemFlags_None);
    // Only the area the pointer is on shows its tip: a swatch inside the
    // grid's area takes over from the grid's.
    if (!response.hovered) {
        return;
    }
    hint_tooltip(response, text);
    // The text is recorded only if the tooltip reported as shown carries this id, so hovering
    // without a visible tip changes nothing.
    if (std::optional<ShownTooltip> const& shown = last_shown_tooltip(); shown && shown->widget == id) {
        shown_tooltip_text() = text;
        probe::record_value("preview.tooltip", text);
    }
}

// The id depends on the object's number and generation, so another object drawn in the same place
// is a new hover target. GetID seeds the hash with the current window, which keeps the same object
// apart in two windows.
ImGuiID preview_id(object_facts::PreviewVisual const& target)
{
    std::array<std::uint32_t, 2> const reference {target.object.num, target.object.generation};
    return ImHashData(reference.data(), sizeof(reference), ImGui::GetID("object-preview"));
}

std::string preview_name(object_facts::PreviewVisual const& target)
{
    // Object 12 of generation 0 gives "Preview of 12 0 R", the way PDF writes an indirect
    // reference.
    return fmt::format("Preview of {} {} R", target.object.num, target.object.generation);
}

// How the picture's texture is sampled: an image's pixels stay squares.
enum class Sampling : std::uint8_t { Smooth, Nearest };

void outlined_image(ImRect const& rect, ImTextureID texture, Sampling sampling,
    object_facts::PreviewVisual const& target, std::string const& caption_text)
{
    hover_tooltip(rect, preview_id(target), preview_name(target));
    ImDrawList* draw_list = ImGui::GetWindowDrawList();
    // The renderer binds a sampler of its own, which outranks the filter the
    // texture was made with: nearest sampling is asked of it for this draw,
    // and its smooth default given back after.
    ImGuiPlatformIO const& platform_io = ImGui::GetPlatformIO();
    // Both callbacks have to exist. With only the nearest one, there would be no way to switch
    // back and later draws in the list would lose their smooth sampling. If either is missing, the
    // picture is drawn with the renderer's default.
    bool const nearest = sampling == Sampling::Nearest && platform_io.DrawCallback_SetSamplerNearest != nullptr
        && platform_io.DrawCallback_SetSamplerLinear != nullptr;
    if (nearest) {
        draw_list->AddCallback(platform_io.DrawCallback_SetSamplerNearest, nullptr);
    }
    draw_list->AddImage(ImTextureRef(texture), rect.Min, rect.Max);
    if (nearest) {
        draw_list->AddCallback(platform_io.DrawCallback_SetSamplerLinear, nullptr);
    }
    // The outline lies one point outside the picture, so it covers none of the picture's edge
    // pixels.
    draw_list->AddRect(
        rect.Min - ImVec2(1.0F, 1.0F), rect.Max + ImVec2(1.0F, 1.0F), theme::to_imgui(theme::white_alpha(64)));
    // The picture reports itself as an image named by its caption.
    platform::a11y::report(node_over(ImGui::GetID("preview-picture"), platform::a11y::Role::Canvas,
        caption_text.empty() ? preview_name(target) : caption_text, rect));
    stage_rect("preview-picture", rect.Min.x, rect.Min.y, rect.Max.x, rect.Max.y);
}

// Here s counts device pixels per image pixel, while positions are in points, hence the division
// by ppp. An image 100 pixels wide at s = 3 with two pixels per point is 150 points wide. The size
// follows the image's own dimensions, not those of the rendered picture, which may differ.
StageResult image_layout(previews::Picture const& picture, visual::ImageVisual const& image,
    object_facts::PreviewVisual const& target, StageMode mode, ImVec2 origin, float width, float height)
{
    float const ppp = pixels_per_point();
    float const s = image_scale(mode, picture.width, image.width, image.height, width, height, ppp);
    ImVec2 const shown {s * static_cast<float>(image.width) / ppp, s * static_cast<float>(image.height) / ppp};
    std::string const text = image_caption(image.width, image.height, s);
    float const caption_width = text_size(mono(9.5F), text).x;
    // The 48 is a 24-point margin on each side; the 57 is 18 above, 21 for the caption and 18
    // below. image_scale takes off the same two amounts, so they must change together, or a fitted
    // picture would start to scroll. A caption wider than the picture can still widen the area.
    ImVec2 const area {std::max(std::max(shown.x, caption_width) + 48.0F, width), std::max(shown.y + 57.0F, height)};
    ImGui::SetCursorScreenPos(origin);
    // The Dummy gives the child window its content size and so its scroll range. What is drawn
    // afterwards goes straight to the draw list and doesn't extend it.
    ImGui::Dummy(area);
    float const x = to_pixels(std::max(origin.x + area.x / 2.0F - shown.x / 2.0F, origin.x + 24.0F));
    // Picture and caption are centred as one block: in an area 400 high, a picture 200 high starts
    // (400 - 200 - 21) / 2 = 89.5 points down. Snapping the corner to a device pixel keeps the
    // enlarged pixels even, which nearest sampling would otherwise show as squares of unequal
    // size.
    float const y = to_pixels(origin.y + std::max((area.y - shown.y - 21.0F) / 2.0F, 18.0F));
    ImRect const rect {{x, y}, {x + shown.x, y + shown.y}};
    // Without a texture the picture is left out, but the layout, the caption and the recorded
    // figures stay the same.
    if (picture.texture) {
        outlined_image(rect, picture.texture->id(), Sampling::Nearest, target, text);
    }
    caption({rect.Min.x, rect.Max.y + 8.0F}, text, 9.5F, caption_width + 4.0F);
    stage_value("preview.caption", text);
    stage_value("preview.scale", static_cast<double>(s));
    return {true, s};
}

// Lays out a rendered picture that is neither an image nor a ramp. Unlike the scale in
// image_layout, k is in points per picture pixel.
void plain_layout(previews::Picture const& picture, object_facts::PreviewVisual const& target, StageMode mode,
    ImVec2 origin, float width, float height)
{
    float const ppp = pixels_per_point();
    auto const w = static_cast<float>(picture.width);
    auto const h = static_cast<float>(picture.height);
    // A fitted picture is shrunk but never enlarged beyond one point per pixel. At 800 by 400 in a
    // stage of 436 by 236, both ratios are 400 / 800 and 200 / 400, so k is 0.5. At 1:1 one
    // picture pixel covers one device pixel, which is also 0.5 with two pixels per point.
    float const k
        = mode == StageMode::OneToOne ? 1.0F / ppp : std::min({(width - 36.0F) / w, (height - 36.0F) / h, 1.0F});
    ImVec2 const area {std::max(w * k + 36.0F, width), std::max(h * k + 36.0F, height)};
    ImGui::SetCursorScreenPos(origin);
    ImGui::Dummy(area);
    ImVec2 const at {to_pixels(origin.x + (area.x - w * k) / 2.0F), to_pixels(origin.y + (area.y - h * k) / 2.0F)};
    if (picture.texture) {
        outlined_image(
            {at, at + ImVec2(w * k, h * k)}, picture.texture->id(), Sampling::Smooth, target, preview_name(target));
    }
    stage_value("preview.caption", std::string());
    stage_value("preview.scale", static_cast<double>(k));
}

// The bar is stretched to the stage, so Fit and OneToOne look the same here; only Compact differs,
// with a lower bar and no labels. The reserved area is the stage itself, so a ramp adds nothing to
// scroll.
void ramp_layout(previews::Picture const& picture, visual::ShadingVisual const& shading,
    object_facts::PreviewVisual const& target, StageMode mode, ImVec2 origin, float width, float height)
{
    bool const compact = mode == StageMode::Compact;
    ImGui::SetCursorScreenPos(origin);
    ImGui::Dummy({width, height});
    // The bar keeps 24 points on each side and is at least 16 wide, even if the stage is narrower
    // than its margins.
    ImRect const ramp {{origin.x + 24.0F, origin.y + (compact ? 24.0F : 36.0F)},
        {origin.x + 24.0F + std::max(width - 48.0F, 16.0F),
            origin.y + (compact ? 24.0F : 36.0F) + (compact ? 36.0F : 56.0F)}};
    hover_tooltip(ramp, preview_id(target), preview_name(target));
    ImDrawList* draw_list = ImGui::GetWindowDrawList();
    if (picture.texture) {
        draw_list->AddImageRounded(
            ImTextureRef(picture.texture->id()), ramp.Min, ramp.Max, {0, 0}, {1, 1}, IM_COL32_WHITE, 6.0F);
    }
    stroke_rect_inside(draw_list, ramp, theme::white_alpha(26), 6.0F);
    platform::a11y::report(
        node_over(ImGui::GetID("preview-picture"), platform::a11y::Role::Canvas, preview_name(target), ramp));
    stage_rect("preview-picture", ramp.Min.x, ramp.Min.y, ramp.Max.x, ramp.Max.y);
    float const y = ramp.Max.y + 4.0F;
    for (std::size_t i = 0; i < shading.stops.size(); ++i) {
        visual::ShadingStop const& stop = shading.stops[i];
        // The marker goes by the stop's position, a fraction of the bar's width: 0.25 on a bar 200
        // points wide is 50 points from its left end. Clamping keeps a position outside 0 to 1 on
        // the end of the bar. The label shows stop.t instead.
        float const x = ramp.Min.x + ramp.GetWidth() * static_cast<float>(std::clamp(stop.position, 0.0, 1.0));
        // A diamond that reaches 6 points from its centre. As the centre is 4 points below the
        // bar, its tip overlaps the bar by 2 and points at the colour it belongs to.
        std::array<ImVec2, 4> const points {ImVec2 {x, y - 6.0F}, {x + 6.0F, y}, {x, y + 6.0F}, {x - 6.0F, y}};
        draw_list->AddConvexPolyFilled(points.data(), 4, theme::to_imgui(glyph_tint));
        draw_list->AddPolyline(points.data(), 4, theme::to_imgui(theme::palette::near_black), 1.0F, ImDrawFlags_Closed);
        if (compact) {
            continue;
        }
        // The stop value comes first, then the colour components as they are in the shading: t = 0
        // with components 0.5, 0 and 1 reads "0 · .50 0 1". A stop without components shows its
        // value alone.
        std::string text = short_number(stop.t);
        if (!stop.color.empty()) {
            text += " ·";
            for (double const component : stop.color) {
                text += ' ';
                text += short_number(component);
            }
        }
        float const label_width = text_size(mono(9.5F), text).x;
        float left = x - label_width / 2.0F;
        // The first label begins at its marker's left tip and the last one ends at its marker's
        // right tip, so a stop at an end of the bar doesn't push its text further out. The others
        // are centred. A single stop counts as the first.
        if (i == 0) {
            left = x - 6.0F;
        } else if (i + 1 == shading.stops.size()) {
            left = x + 6.0F - label_width;
        }
        caption({left, y + 14.0F}, text, 9.5F, label_width + 2.0F);
    }
}

// Squares start at 40 points, or 28 in the compact view, and shrink until the grid fits the stage.
// OneToOne skips the shrinking and leaves a tall grid to the scroll bar.
void swatch_layout(previews::Swatches const& swatches, visual::ColorSpaceVisual const& space,
    object_facts::PreviewVisual const& target, StageMode mode, ImVec2 origin, float width, float height)
{
    bool const compact = mode == StageMode::Compact;
    float const top = compact ? 18.0F : 36.0F;
    float const uw = width - 48.0F;
    float const uh = height - top - 18.0F;
    auto const n = static_cast<float>(swatches.colours.size());
    float side = compact ? 28.0F : 40.0F;
    float label_row = 0.0F;
    float columns = 1.0F;
    float grid = 0.0F;
    // Derives the label row, the column count and the grid height from side. It has to run again
    // after each change of side, or the drawing below would use columns and heights of another
    // size. Labels are dropped once the squares are smaller than 24.
    auto layout = [&] {
        label_row = !compact && side >= 24.0F ? 16.0F : 0.0F;
        // One gap is added to the width because the last column has none after it. With uw = 352
        // and side = 40 that is 360 / 48 = 7.5, so 7 columns. Nine swatches then take 2 rows of
        // 64, less the last gap: 120 points. At least one column remains in a very narrow stage.
        columns = std::max(std::floor((uw + 8.0F) / (side + 8.0F)), 1.0F);
        grid = std::ceil(n / columns) * (side + 8.0F + label_row) - 8.0F;
    };
    layout();
    // Shrinking ends at 10 points even if the grid is still too tall. The rest is then reached by
    // scrolling in Fit and is cut off in Compact, which can't scroll.
    while (mode != StageMode::OneToOne && grid > uh && side > 10.0F) {
        side -= 1.0F;
        layout();
    }
    ImGui::SetCursorScreenPos(origin);
    ImGui::Dummy({width, std::max(top + grid + 18.0F, height)});
    // "I" is the short form PDF allows for Indexed in inline images. An indexed space is labelled
    // by palette index, other families by their components.
    bool const indexed = space.family == "I" || space.family == "Indexed";
    if (!compact) {
        caption(origin + ImVec2(24.0F, 18.0F),
            fmt::format("{} · {}", indexed ? std::string("Indexed palette") : space.family, swatch_count_text(space)),
            9.5F, width);
    }
    ImDrawList* draw_list = ImGui::GetWindowDrawList();
    auto const c = static_cast<std::size_t>(columns);
    // Starts inside out so that the first swatch sets its top-left corner. With no swatches it
    // stays that way, which is why it is only used below after a check for an empty list.
    ImRect bounds {{std::numeric_limits<float>::max(), std::numeric_limits<float>::max()}, {0.0F, 0.0F}};
    for (std::size_t i = 0; i < swatches.colours.size(); ++i) {
        // The grid fills row by row: with 7 columns, swatch 9 is in column 2 of row 1, counted
        // from 0.
        ImVec2 const at {origin.x + 24.0F + (side + 8.0F) * static_cast<float>(i % c),
            origin.y + top + (side + 8.0F + label_row) * static_cast<float>(i / c)};
        ImRect const rect {at, at + ImVec2(side, side)};
        auto const& [r, g, b, a] = swatches.colours[i];
        // The corner radius shrinks with the square: 5 at 40 points, 3.5 rounded to 4 at 28, and
        // never under 2.
        float const radius = std::min(std::round(std::max(side * 5.0F / 40.0F, 2.0F)), 255.0F);
        fill_rect(draw_list, rect, theme::Color32 {r, g, b, a}, radius);
        stroke_rect_inside(draw_list, rect, theme::white_alpha(26), radius);
        // The id comes from the index and not from the colour, so two swatches of the same colour
        // remain separate hover targets.
        hover_tooltip(rect, ImHashData(&i, sizeof(i), ImGui::GetID("swatch")),
            fmt::format("Swatch {} · #{:02X}{:02X}{:02X}", i, r, g, b));
        if (label_row > 0.0F) {
            std::string text = std::to_string(i);
            if (!indexed) {
                text.clear();
                // The drawn colours and the space's own component lists are separate vectors. A
                // colour with no matching list gets an empty label instead of a read past the end.
                if (i < space.swatches.size()) {
                    for (double const component : space.swatches[i]) {
                        text += text.empty() ? "" : " ";
                        text += short_number(component);
                    }
                }
            }
            caption({rect.Min.x + 2.0F, rect.Max.y + 4.0F}, text, 9.0F, side);
        }
        bounds.Add(rect);
    }
    if (!swatches.colours.empty()) {
        // The gaps between the swatches name the object; each swatch its colour.
        hover_tooltip(bounds, preview_id(target), preview_name(target));
        platform::a11y::report(
            node_over(ImGui::GetID("preview-picture"), platform::a11y::Role::Canvas, preview_name(target), bounds));
        stage_rect("preview-picture", bounds.Min.x, bounds.Min.y, bounds.Max.x, bounds.Max.y);
    }
    stage_value("preview.swatches", static_cast<double>(swatches.colours.size()));
}

// The texture has a margin around the glyph, in texture pixels, and text_top_left is where the
// text itself should begin. The image is moved up and left by the scaled margin: 4 pixels at a
// scale of 0.5 move it by 2 points. A glyph without a texture draws nothing.
void glyph_image(previews::GlyphTexture const& glyph, ImVec2 text_top_left, float scale)
{
    if (!glyph.texture) {
        return;
    }
    ImVec2 const corner {
        to_pixels(text_top_left.x - glyph.margin * scale), to_pixels(text_top_left.y - glyph.margin * scale)};
    ImGui::GetWindowDrawList()->AddImage(ImTextureRef(glyph.texture->id()), corner,
        corner + ImVec2(static_cast<float>(glyph.width) * scale, static_cast<float>(glyph.height) * scale), {0, 0},
        {1, 1}, theme::to_imgui(glyph_tint));
}

// Puts the specimen line on top and the grid of used glyphs below it; either may be absent. z is
// the specimen's em size in points, and the lengths taken from its texture are converted by z /
// em_pixels.
void font_layout(previews::Glyphs const& glyphs, object_facts::PreviewVisual const& target, StageMode mode,
    ImVec2 origin, float width, float height)
{
    float const uw = width - 48.0F;
    float z = 0.0F;
    float block = 18.0F;
    float shown_width = 0.0F;
    if (glyphs.specimen) {
        previews::GlyphTexture const& specimen = *glyphs.specimen;
        float const p = specimen.em_pixels;
        float const q = specimen.margin;
        // The specimen's length in ems, without its margins: a texture 816 wide with a margin of 8
        // and 100 pixels per em is 8 ems long.
        float const ems = (static_cast<float>(specimen.width) - 2.0F * q) / p;
        // A specimen of 8 ems in 352 points gets an em of 44 in Fit, but at most 30 in Compact. At
        // 1:1 a texture pixel is a device pixel, so 100 pixels per em become 50 points with two
        // pixels per point. The lower bound of 0.1 avoids dividing by zero for a specimen of no
        // width.
        z = mode == StageMode::Fit       ? std::min(uw / std::max(ems, 0.1F), 56.0F)
            : mode == StageMode::Compact ? std::min(uw / std::max(ems, 0.1F), 30.0F)
                                         : p / pixels_per_point();
        // The text height in points with 18 above and 18 below. Without a specimen block stays 18,
        // and the grid moves up to take its place.
        block = z * (static_cast<float>(specimen.height) - 2.0F * q) / p + 36.0F;
        shown_width = z * static_cast<float>(specimen.width) / p;
    }
    // A cell is 44 by 56 points with a gap of 8, hence steps of 52 and 64. The last column needs
    // no gap after it, so 352 points give 360 / 52, which is 6 columns.
    float const columns = std::max(std::floor((uw + 8.0F) / 52.0F), 1.0F);
    float const rows = std::ceil(static_cast<float>(glyphs.cells.size()) / columns);
    // No cells at all give -8 here, so the height reserved below takes the larger of this and
    // zero.
    float const grid = rows * 64.0F - 8.0F;
    ImGui::SetCursorScreenPos(origin);
    ImGui::Dummy(
        {std::max(shown_width + 48.0F, width), std::max(block + 18.0F + std::max(grid, 0.0F) + 18.0F, height)});
    if (glyphs.specimen) {
        float const scale = z / glyphs.specimen->em_pixels;
        ImVec2 const at = origin + ImVec2(24.0F, 18.0F);
        glyph_image(*glyphs.specimen, at, scale);
        ImRect const rect {at, at + ImVec2(shown_width, z)};
        hover_tooltip(rect, preview_id(target), preview_name(target));
        platform::a11y::report(
            node_over(ImGui::GetID("preview-picture"), platform::a11y::Role::Canvas, preview_name(target), rect));
        stage_rect("preview-picture", rect.Min.x, rect.Min.y, rect.Max.x, rect.Max.y);
    }
    stage_value("preview.glyph_cells", static_cast<double>(glyphs.cells.size()));
    // Leaves after the count is recorded, so an empty grid still reports 0. Everything below can
    // rely on at least one cell, including the bounds used when there is no specimen.
    if (glyphs.cells.empty()) {
        return;
    }
    caption(origin + ImVec2(24.0F, block), "GLYPHS USED IN THIS FILE", 9.5F, uw);
    ImDrawList* draw_list = ImGui::GetWindowDrawList();
    auto const c = static_cast<std::size_t>(columns);
    ImRect cells {{std::numeric_limits<float>::max(), std::numeric_limits<float>::max()}, {0.0F, 0.0F}};
    for (std::size_t i = 0; i < glyphs.cells.size(); ++i) {
        previews::GlyphCell const& cell = glyphs.cells[i];
        ImVec2 const at {origin.x + 24.0F + 52.0F * static_cast<float>(i % c),
            origin.y + block + 18.0F + 64.0F * static_cast<float>(i / c)};
        ImRect const rect {at, at + ImVec2(44.0F, 56.0F)};
        fill_rect(draw_list, rect, theme::white_alpha(5), 6.0F);
        stroke_rect_inside(draw_list, rect, theme::white_alpha(20), 6.0F);
        // Scales each glyph so that its em is 24 points, whatever size it was rasterised at. The
        // width used for centring leaves out the margins, because glyph_image moves the texture by
        // the margin itself.
        float const scale = 24.0F / cell.texture.em_pixels;
        float const text_width = (static_cast<float>(cell.texture.width) - 2.0F * cell.texture.margin) * scale;
        glyph_image(cell.texture, {rect.GetCenter().x - text_width / 2.0F, rect.Min.y + 7.0F}, scale);
        float const label_width = text_size(mono(9.0F), cell.code.text).x;
        caption(
            {rect.GetCenter().x - label_width / 2.0F, rect.Min.y + 38.0F}, cell.code.text, 9.0F, label_width + 2.0F);
        hover_tooltip(rect, ImHashStr(cell.code.text.c_str(), cell.code.text.size(), ImGui::GetID("glyph-cell")),
            "Glyph " + cell.code.text);
        cells.Add(rect);
    }
    if (!glyphs.specimen) {
        // Without a specimen the grid is the picture of the font.
        hover_tooltip(cells, preview_id(target), preview_name(target));
        platform::a11y::report(
            node_over(ImGui::GetID("preview-picture"), platform::a11y::Role::Canvas, preview_name(target), cells));
        probe::record_rect("preview-picture", cells.Min.x, cells.Min.y, cells.Max.x, cells.Max.y);
    }
}

// Chooses a layout from the kind of preview first and the kind of visual second, since the same
// Picture is laid out differently for an image, a ramp and anything else. Only image_layout
// returns a filled result; the empty one makes compact_chip show the object's status.
StageResult show_ready(previews::Preview const& preview, object_facts::PreviewVisual const& target, StageMode mode,
    ImVec2 origin, float width, float height)
{
    visual::ObjectVisual const* object = target.visual ? &*target.visual : nullptr;
    if (auto const* picture = std::get_if<previews::Picture>(&preview)) {
        if (object) {
            if (auto const* image = std::get_if<visual::ImageVisual>(object)) {
                return image_layout(*picture, *image, target, mode, origin, width, height);
            }
            // A shading is drawn as a ramp only if it has an axis. Without one it falls through to
            // plain_layout like any other picture.
            if (auto const* shading = std::get_if<visual::ShadingVisual>(object); shading && shading->axis) {
                ramp_layout(*picture, *shading, target, mode, origin, width, height);
                return {};
            }
        }
        plain_layout(*picture, target, mode, origin, width, height);
        return {};
    }
    if (auto const* glyphs = std::get_if<previews::Glyphs>(&preview)) {
        font_layout(*glyphs, target, mode, origin, width, height);
        return {};
    }
    // std::get throws on any other alternative, so a new kind of preview has to be handled above
    // this line.
    auto const& swatches = std::get<previews::Swatches>(preview);
    if (object) {
        if (auto const* space = std::get_if<visual::ColorSpaceVisual>(object)) {
            swatch_layout(swatches, *space, target, mode, origin, width, height);
            return {};
        }
    }
    return {};
}

void centred_label(ImVec2 origin, float width, float height, std::string const& text)
{
    theme::FontRef const font = mono(12.0F);
    ImVec2 const size = text_size(font, text);
    ImVec2 const at = origin + ImVec2((width - size.x) / 2.0F, (height - size.y) / 2.0F);
    draw_text(ImGui::GetWindowDrawList(), font, at, palette::muted_text, text);
    platform::a11y::report(
        node_over(ImGui::GetID("preview-pending"), platform::a11y::Role::Label, text, {at, at + size}));
}

// The sentence wraps at the card's inner width, but at no less than 40 points, so a very narrow
// stage still gets readable lines. Title and sentence are reported to accessibility as one label.
void failed_card(ImVec2 origin, float width, std::string const& sentence)
{
    ImDrawList* draw_list = ImGui::GetWindowDrawList();
    ImVec2 const at = origin + ImVec2(16.0F, 16.0F);
    icons::paint_icon(
        draw_list, icons::Icon::TriangleAlert, at.x, at.y, at.x + 13.0F, at.y + 13.0F, 13.0F, palette::warning);
    theme::FontRef const title = theme::font(theme::Face::InterSemiBold, 12.0F);
    draw_text(draw_list, title, at + ImVec2(19.0F, 0.0F), palette::strong_text, "No preview");
    theme::FontRef const body = theme::font(theme::Face::InterRegular, 12.0F);
    float const wrap = std::max(width - 32.0F, 40.0F);
    draw_text(
        draw_list, body, at + ImVec2(0.0F, text_size(title, "No preview").y + 4.0F), palette::text, sentence, wrap);
    platform::a11y::report(node_over(ImGui::GetID("preview-failed"), platform::a11y::Role::Label,
        "No preview. " + sentence, {origin, origin + ImVec2(width, 60.0F)}));
}

// One line of `text` at `at`, cut short at `max_width`; returns its size.
ImVec2 clipped_line(ImVec2 at, theme::FontRef font, theme::Color32 colour, std::string_view text, float max_width)
{
    // Measured before clipping, so the returned width is that of the whole text even when it is
    // cut. The callers use the height to find where the next line begins.
    ImVec2 const size = text_size(font, text);
    ImGui::PushClipRect(at, at + ImVec2(std::max(max_width, 0.0F), size.y), true);
    draw_text(ImGui::GetWindowDrawList(), font, at, colour, text);
    ImGui::PopClipRect();
    return size;
}

} // namespace

// Lists the card's texts from top to bottom. not_embedded_card draws them one by one but builds
// its accessible name from this list, so the two must be kept in step, including the note that
// Compact leaves out.
std::vector<std::string> not_embedded_texts(StageMode mode)
{
    std::vector<std::string> texts {"Not embedded"};
    if (mode != StageMode::Compact) {
        texts.emplace_back(not_embedded_note);
    }
    texts.emplace_back(fallback_specimen);
    texts.emplace_back(fallback_caption);
    return texts;
}

namespace {

// A font whose program is not in the file: the warning, what readers do
// instead, and the look of a fallback font that stands in for it.
void not_embedded_card(ImVec2 origin, float width, float height, StageMode mode)
{
    bool const compact = mode == StageMode::Compact;
    // The lower edge is at least 60 points below the stage's top, which leaves a card 48 high in a
    // very low stage.
    ImRect const card {origin + ImVec2(12.0F, 12.0F), origin + ImVec2(width - 12.0F, std::max(height - 12.0F, 60.0F))};
    ImDrawList* draw_list = ImGui::GetWindowDrawList();
    fill_rect(draw_list, card, theme::palette::warning_card_fill, 8.0F);
    stroke_rect_inside(draw_list, card, theme::palette::warning_card_stroke, 8.0F);
    ImVec2 const icon = card.Min + ImVec2(16.0F, 16.0F);
    icons::paint_icon(
        draw_list, icons::Icon::TriangleAlert, icon.x, icon.y, icon.x + 16.0F, icon.y + 16.0F, 16.0F, palette::warning);
    float const size = compact ? 13.0F : 14.0F;
    float const text_left = card.Min.x + 40.0F;
    float const text_width = card.Max.x - 16.0F - text_left;
    // Places the title by the middle of the 16-point icon: 8 points down to its centre, then up by
    // 0.62 of the font size, which is 8.68 at 14 points.
    ImVec2 const title_at {text_left, icon.y + 8.0F - 0.62F * size};
    float y = title_at.y
        + clipped_line(
            title_at, theme::font(theme::Face::InterSemiBold, size), palette::warning, "Not embedded", text_width)
              .y
        + 6.0F;
    if (!compact) {
        theme::FontRef const body = theme::font(theme::Face::InterRegular, 12.5F);
        float const wrap = std::max(text_width, 1.0F);
        draw_text(draw_list, body, {text_left, y}, palette::text, not_embedded_note, wrap);
        // The height is measured with the same font and wrap width as the text just drawn. If they
        // differed, the specimen would overlap the note or leave a hole under it.
        y += text_size(body, not_embedded_note, wrap).y + 18.0F;
    }
    theme::FontRef const specimen = theme::font(theme::Face::InterRegular, compact ? 30.0F : 48.0F);
    // The specimen and its caption begin at the icon's edge, not at the title's, so they have
    // nearly the full card to themselves before being cut.
    y += clipped_line(
             {icon.x, y}, specimen, theme::with_alpha(palette::text, 102), fallback_specimen, card.GetWidth() - 32.0F)
             .y
        + 6.0F;
    clipped_line({icon.x, y}, mono(9.5F), palette::muted_text, fallback_caption, card.Max.x - 16.0F - icon.x);
    std::string name;
    for (std::string const& text : not_embedded_texts(mode)) {
        name += name.empty() ? "" : "\n";
        name += text;
    }
    platform::a11y::report(node_over(ImGui::GetID("preview-not-embedded"), platform::a11y::Role::Label, name, card));
}

} // namespace

// Returns device pixels per image pixel; Compact is fitted like Fit. Image sizes of zero count as
// 1, so there is no division by zero.
float image_scale(StageMode mode, std::uint32_t picture_width, std::uint32_t image_width, std::uint32_t image_height,
    float stage_width, float stage_height, float pixels_per_point)
{
    if (mode == StageMode::OneToOne) {
        // One picture pixel per device pixel: a picture rendered 500 wide from an image 1000 wide
        // is shown at 0.5.
        return static_cast<float>(picture_width) / static_cast<float>(std::max(image_width, 1U));
    }
    // The tighter of the two directions decides. An image of 100 by 50 in a stage of 448 by 257
    // allows 400 / 100 = 4 and 200 / 50 = 4 points per pixel, which is 8 device pixels with two
    // pixels per point.
    float s = std::min((stage_width - 48.0F) / static_cast<float>(std::max(image_width, 1U)),
                  (stage_height - 57.0F) / static_cast<float>(std::max(image_height, 1U)))
        * pixels_per_point;
    // A stage smaller than the margins makes the scale negative or zero; the smallest positive
    // value keeps the size from turning inside out.
    s = std::max(s, std::numeric_limits<float>::min());
    // Enlarging uses whole factors, so 2.67 becomes 2 and each image pixel is a square of the same
    // size. Below 1 the fraction has to stay, as rounding down would give 0.
    return s >= 1.0F ? std::floor(s) : s;
}

std::string const& stage_tooltip_text()
{
    return shown_tooltip_text();
}

PreviewChip compact_chip(StageResult const& stage, PreviewFacts const& facts)
{
    // An image tells at which scale it is shown; everything else its status.
    if (!stage.image_shown) {
        return facts.status;
    }
    // Rounded to two decimals before formatting, so 0.3333 reads ×0.33 while 1.5 stays ×1.5.
    // image_caption rounds in the same way, so chip and caption agree on the same scale.
    double const rounded = std::round(static_cast<double>(stage.scale) * 100.0) / 100.0;
    return {fmt::format("×{} · nearest", rounded), false};
}

std::string image_caption(std::uint32_t width, std::uint32_t height, float scale)
{
    double const rounded = std::round(static_cast<double>(scale) * 100.0) / 100.0;
    return fmt::format("{} × {} px · shown ×{} · nearest", width, height, rounded);
}

// The first Dummy takes up the stage's place in the caller's window. The background is then
// painted into that window's draw list, and the child is opened on top, so the content scrolls
// while the background stays still.
StageResult paint_stage(previews::PreviewStatus const& status, object_facts::PreviewVisual const& visual,
    StageMode mode, float width, float height)
{
    ImVec2 const origin = ImGui::GetCursorScreenPos();
    ImRect const stage {origin, origin + ImVec2(width, height)};
    ImGui::Dummy({width, height});
    stage_rect("preview-stage", stage.Min.x, stage.Min.y, stage.Max.x, stage.Max.y);
    ImDrawList* draw_list = ImGui::GetWindowDrawList();
    bool const font
        = visual.visual && std::holds_alternative<std::shared_ptr<visual::FontVisual const>>(*visual.visual);
    bool const compact = mode == StageMode::Compact;
    // In the compact card the stage is the topmost part, so its upper corners follow the card's
    // rounding. In the panel a header strip lies above it and the corners are square.
    ImDrawFlags const corners = compact ? ImDrawFlags_RoundCornersTop : ImDrawFlags_RoundCornersNone;
    draw_list->AddRectFilled(
        stage.Min, stage.Max, theme::to_imgui(font ? font_stage_fill : stage_fill), compact ? 9.0F : 0.0F, corners);
    auto const* ready = std::get_if<previews::Ready>(&status);
    bool const picture = ready && std::holds_alternative<previews::Picture>(ready->preview);
    // The ramp covers its own bar with colour, so it gets the plain background. Other pictures get
    // the check pattern, against which their transparent parts can be told apart.
    bool const ramp = picture && visual.visual && std::holds_alternative<visual::ShadingVisual>(*visual.visual)
        && std::get<visual::ShadingVisual>(*visual.visual).axis.has_value();
    if (picture && !ramp) {
        // Ten-point squares, the darker in the top-left corner.
        ImGui::PushClipRect(stage.Min, stage.Max, true);
        // The square at (0, 0) has an even sum and keeps the stage colour; the one at (10, 0) is
        // odd and drawn light. Squares in the last row and column can run past the stage, where
        // the clip cuts them.
        for (float y = 0.0F; y < height; y += 10.0F) {
            for (float x = 0.0F; x < width; x += 10.0F) {
                auto const odd = (static_cast<int>(x / 10.0F) + static_cast<int>(y / 10.0F)) % 2;
                if (odd == 1) {
                    draw_list->AddRectFilled(
                        origin + ImVec2(x, y), origin + ImVec2(x + 10.0F, y + 10.0F), theme::to_imgui(check_light));
                }
            }
        }
        ImGui::PopClipRect();
    }
    StageResult result;
    ImGui::SetCursorScreenPos(origin);
    // With spacing and padding at zero, the content begins at the stage's corner and the scroll
    // range is just what the layout reserves. The clear child background lets the pattern painted
    // above show through.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {0.0F, 0.0F});
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0.0F, 0.0F});
    ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(0, 0, 0, 0));
    // In the compact view the wheel is passed on to the surrounding window, so the inspector keeps
    // scrolling with the pointer over a preview.
    ImGuiWindowFlags const flags = compact ? ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse
                                           : ImGuiWindowFlags_HorizontalScrollbar;
    ImGui::BeginChild("preview-stage", {width, height}, ImGuiChildFlags_None, flags | ImGuiWindowFlags_NoSavedSettings);
    // This position already includes the child's scroll offset. Layouts that start from it move
    // with the scroll bars without handling them.
    ImVec2 const content = ImGui::GetCursorScreenPos();
    std::string status_name;
    // Swatches are the picture of a colour space only; for anything else
    // they are no picture yet.
    bool const swatches_elsewhere = ready && std::holds_alternative<previews::Swatches>(ready->preview)
        && !(visual.visual && std::holds_alternative<visual::ColorSpaceVisual>(*visual.visual));
    if (ready && !swatches_elsewhere) {
        status_name = "ready";
        result = show_ready(ready->preview, visual, mode, content, width, height);
    } else if (auto const* failed = std::get_if<previews::Failed>(&status)) {
        status_name = "failed";
        failed_card(content, width, failed->sentence);
        stage_value("preview.sentence", failed->sentence);
    } else if (std::holds_alternative<previews::NotEmbedded>(status)) {
        status_name = "not-embedded";
        not_embedded_card(content, width, height, mode);
    } else {
        status_name = "pending";
        centred_label(content, width, height, "Rendering preview…");
    }
    stage_value("preview.status", status_name);
    // The scroll figures are those of the current window, so they have to be read before EndChild.
    stage_value("preview.scroll_max_x", static_cast<double>(ImGui::GetScrollMaxX()));
    stage_value("preview.scroll_max_y", static_cast<double>(ImGui::GetScrollMaxY()));
    // The toolkit sizes a scroll area from the content of the frame before:
    // when the content changed, one more frame brings the scroll bars.
    ImGuiWindow const* window = ImGui::GetCurrentWindow();
    ImVec2 const extent = window->DC.CursorMaxPos - window->DC.CursorStartPos;
    // Both sides are whole numbers after truncation and must differ by at least one, so a stage
    // whose content is steady asks for no further frames.
    if (std::abs(std::trunc(extent.x) - window->ContentSize.x) >= 1.0F
        || std::abs(std::trunc(extent.y) - window->ContentSize.y) >= 1.0F) {
        platform::request_repaint();
    }
    // EndChild is due whatever BeginChild returned. The pops then undo the one colour and the two
    // style variables pushed for the child.
    ImGui::EndChild();
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(2);
    return result;
}

namespace {

// A row of chips left to right from `top_left`, centred in `height` and cut
// at 12 points inside `width`; returns their texts for the test dump, a
// warning marked with "!".
std::string chip_row(std::span<PreviewChip const> chips, ImVec2 top_left, float width, float height)
{
    float x = top_left.x + 12.0F;
    float const centre = top_left.y + height / 2.0F;
    std::vector<std::string> texts;
    ImGui::PushClipRect({x, top_left.y}, {top_left.x + width - 12.0F, top_left.y + height}, true);
    // Chips past the right edge are cut from view by the clip but still drawn and listed, so the
    // returned text names the full row: a warning A followed by B gives "!A | B".
    for (PreviewChip const& chip : chips) {
        Pill pill;
        pill.text = chip.text;
        pill.outlined = true;
        pill.tone = chip.warning ? theme::Tone::warn() : theme::Tone::neutral();
        if (chip.warning) {
            pill.icon = icons::Icon::TriangleAlert;
        }
        ImGui::SetCursorScreenPos({x, centre - 8.0F});
        Response const drawn = components::pill(pill);
        // A pill's width depends on its text and icon, so the next one starts 6 points after the
        // rectangle actually drawn.
        x = drawn.rect.Max.x + 6.0F;
        std::string text = chip.warning ? "!" : "";
        text += chip.text;
        texts.push_back(std::move(text));
    }
    ImGui::PopClipRect();
    return fmt::format("{}", fmt::join(texts, " | "));
}

previews::PreviewStatus request(state::AppState& state, object_facts::PreviewVisual const& visual)
{
    return previews::request_preview(state.document->previews,
        state.document ? state.document->document.bytes : nullptr, visual,
        [&state] { return previews::document_renderer(state.document->share()); });
}

} // namespace

void show_compact_preview(state::AppState& state, object_facts::PreviewVisual const& visual, float width)
{
    constexpr float stage_height = 160.0F;
    constexpr float chips_height = 34.0F;
    previews::PreviewStatus const status = request(state, visual);
    // One point is left on each side for the card's outline, and the stage never gets narrower
    // than 16 points.
    float const inner = std::max(width - 2.0F, 16.0F);
    ImVec2 const origin = ImGui::GetCursorScreenPos();
    ImRect const card {origin, origin + ImVec2(inner + 2.0F, stage_height + 1.0F + chips_height)};
    ImDrawList* draw_list = ImGui::GetWindowDrawList();
    fill_rect(draw_list, card, card_fill, 10.0F);
    stroke_rect_inside(draw_list, card, theme::white_alpha(15), 10.0F);
    ImVec2 const top = origin + ImVec2(1.0F, 0.0F);
    ImGui::SetCursorScreenPos(top);
    // The flag must be down again before the panel paints its stage, or the panel's figures would
    // be dropped as well.
    compact_stage = true;
    StageResult const stage = paint_stage(status, visual, StageMode::Compact, inner, stage_height);
    compact_stage = false;
    float const chips_top = top.y + stage_height;
    fill_rect(draw_list, {{top.x, chips_top}, {top.x + inner, chips_top + 1.0F}}, palette::hairline, 0.0F);
    // Made after painting, because an image's chip needs the scale that paint_stage chose.
    PreviewChip const chip = compact_chip(stage, preview_facts(visual));
    probe::record_value("preview.compact_chip", chip_row({&chip, 1}, {top.x, chips_top + 1.0F}, inner, chips_height));
    // Stage and chips have moved the cursor. Going back and reserving the whole card makes the
    // caller's next item start below it.
    ImGui::SetCursorScreenPos(origin);
    ImGui::Dummy(card.GetSize());
}

// Draws into a given rectangle. A rectangle that leaves less than 16 points inside its margins
// draws nothing and requests no preview.
void show_preview_panel(state::AppState& state, object_facts::PreviewVisual const& visual, ImRect const& rect)
{
    ImRect const inner {rect.Min + ImVec2(14.0F, 14.0F), rect.Max - ImVec2(14.0F, 14.0F)};
    if (inner.GetWidth() < 16.0F || inner.GetHeight() < 16.0F) {
        return;
    }
    previews::PreviewStatus const status
        = previews::request_preview(state.document->previews, state.document ? state.document->document.bytes : nullptr,
            visual, [&state] { return previews::document_renderer(state.document->share()); });
    PreviewFacts const facts = preview_facts(visual);
    // Header and chip row take 34 points each and the two lines between them 1 each, 70 in all;
    // the other 16 stay free below the card. An inner height of 500 gives a stage of 414 and a
    // card of 484. Under 206 the stage stays at 120 and the card outgrows the rectangle.
    float const stage_height = std::max(inner.GetHeight() - 86.0F, 120.0F);
    float const width = std::max(inner.GetWidth() - 2.0F, 16.0F);
    ImDrawList* draw_list = ImGui::GetWindowDrawList();
    ImRect const card {
        inner.Min, {inner.Min.x + width + 2.0F, inner.Min.y + 34.0F + 1.0F + stage_height + 1.0F + 34.0F}};
    fill_rect(draw_list, card, card_fill, 10.0F);
    stroke_rect_inside(draw_list, card, theme::white_alpha(15), 10.0F);
    ImVec2 const top = inner.Min + ImVec2(1.0F, 0.0F);

    // The header strip: the title, the headline and the zoom switch.
    theme::FontRef const title_font = theme::font(theme::Face::InterSemiBold, 12.0F);
    ImVec2 const title_size = text_size(title_font, "Preview");
    draw_text(
        draw_list, title_font, {top.x + 12.0F, top.y + 17.0F - title_size.y / 2.0F}, palette::strong_text, "Preview");
    // Each segment carries the number of its PreviewZoom value, so the number chosen in the switch
    // can be cast straight back.
    std::array<SegmentOption, 2> const options {
        SegmentOption {0, {}, "Fit", static_cast<std::uint8_t>(state::PreviewZoom::Fit)},
        SegmentOption {0, {}, "1:1", static_cast<std::uint8_t>(state::PreviewZoom::OneToOne)}};
    SegmentStyle style;
    style.font = [](bool) { return theme::font(theme::Face::InterRegular, 10.5F); };
    style.height = 16.0F;
    style.side_space = 6.0F;
    style.text_colour = palette::muted_text;
    // The extra 4 is a rim of 2 points on each side of the segments, matched by the offset of 2 at
    // which they are placed.
    float const switch_width = segmented_width(options, style, 2.0F) + 4.0F;
    ImRect const switch_rect {
        {top.x + width - 12.0F - switch_width, top.y + 7.0F}, {top.x + width - 12.0F, top.y + 27.0F}};
    fill_rect(draw_list, switch_rect, palette::badge_fill, 5.0F);
    ImGui::SetCursorScreenPos(switch_rect.Min + ImVec2(2.0F, 2.0F));
    bool changed = false;
    // The switch edits this copy, and the stage below already reads it, so a click takes effect in
    // the same frame. The document's own value is written at the end.
    auto zoom = static_cast<std::uint8_t>(state.document->object_view.preview_zoom);
    segmented(options, zoom, style, changed);
    float const gap_left = top.x + 12.0F + title_size.x + 8.0F;
    float const gap_right = switch_rect.Min.x - 8.0F;
    // The headline gets only the gap between title and switch, with 8 points kept free at both
    // ends. A long one is cut there, and in a narrow panel with no gap it isn't drawn at all.
    if (gap_right > gap_left) {
        theme::FontRef const headline_font = mono(10.0F);
        ImVec2 const size = text_size(headline_font, facts.headline);
        ImGui::PushClipRect({gap_left, top.y}, {gap_right, top.y + 34.0F}, true);
        draw_text(
            draw_list, headline_font, {gap_left, top.y + 17.0F - size.y / 2.0F}, palette::muted_text, facts.headline);
        ImGui::PopClipRect();
    }
    probe::record_value("preview.headline", facts.headline);
    fill_rect(draw_list, {{top.x, top.y + 34.0F}, {top.x + width, top.y + 35.0F}}, palette::hairline, 0.0F);

    ImGui::SetCursorScreenPos({top.x, top.y + 35.0F});
    // The result is dropped because the chips below come from the object's facts; an image's scale
    // is already in its caption on the stage.
    static_cast<void>(paint_stage(status, visual,
        static_cast<state::PreviewZoom>(zoom) == state::PreviewZoom::OneToOne ? StageMode::OneToOne : StageMode::Fit,
        width, stage_height));
    float const chips_top = top.y + 35.0F + stage_height;
    fill_rect(draw_list, {{top.x, chips_top}, {top.x + width, chips_top + 1.0F}}, palette::hairline, 0.0F);

    probe::record_value("preview.chips", chip_row(facts.chips, {top.x, chips_top + 1.0F}, width, 34.0F));
    probe::record_value("preview.zoom", static_cast<double>(zoom));
    probe::record_value("preview.sent", static_cast<double>(state.document->previews.sent));
    state.document->object_view.preview_zoom = static_cast<state::PreviewZoom>(zoom);
}

} // namespace quorven::app::components::object_preview

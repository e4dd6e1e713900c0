#pragma once

// The preview panel of the object view: a card titled "Preview" with the
// Fit / 1:1 switch, the stage that holds the rendered picture (or the
// swatches, or the font's specimen and glyphs, or why there is none) and
// the fact chips below it.

#include "components/object_preview/preview_facts.h"
#include "object_facts/object_facts.h"
#include "previews.h"
#include "state/app_state.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorven::app::components::object_preview {

enum class StageMode : std::uint8_t { Fit, OneToOne, Compact };

// Draws the full panel over `rect`; reads and writes the zoom choice.
void show_preview_panel(state::AppState& state, object_facts::PreviewVisual const& visual, ImRect const& rect);

// The inspector's small preview at the cursor: a stage 160 points tall of
// `width` and the status chip under it. The zoom choice is not touched.
void show_compact_preview(state::AppState& state, object_facts::PreviewVisual const& visual, float width);

struct StageResult {
    bool image_shown = false;
    float scale = 0.0F;
};

// The stage of `width` by `height` points at the cursor: its background and
// what the status shows.
StageResult paint_stage(previews::PreviewStatus const& status, object_facts::PreviewVisual const& visual,
    StageMode mode, float width, float height);

// The image's scale in physical pixels per image pixel: at 1:1 the
// picture's own pixels, else the largest that fits (whole multiples when
// enlarged).
[[nodiscard]] float image_scale(StageMode mode, std::uint32_t picture_width, std::uint32_t image_width,
    std::uint32_t image_height, float stage_width, float stage_height, float pixels_per_point);

// The chip under the compact stage: "×2 · nearest" with the scale of an
// image the stage showed, else the status chip of the facts.
[[nodiscard]] PreviewChip compact_chip(StageResult const& stage, PreviewFacts const& facts);

// The texts of the card that stands in for the picture of a font whose
// program is not in the file, top to bottom; the compact stage leaves out
// the explanation.
inline constexpr std::string_view not_embedded_note
    = "Readers substitute their own font, so text can reflow or lose glyphs.";
inline constexpr std::string_view fallback_specimen = "Aa Bb Cc 0123";
inline constexpr std::string_view fallback_caption = "fallback specimen \u00B7 not the file's font";
[[nodiscard]] std::vector<std::string> not_embedded_texts(StageMode mode);

// The text of the last tooltip a stage showed (kept after it closes), for
// tests.
[[nodiscard]] std::string const& stage_tooltip_text();

// "640 × 480 px · shown ×0.5 · nearest".
[[nodiscard]] std::string image_caption(std::uint32_t width, std::uint32_t height, float scale);

} // namespace quorven::app::components::object_preview

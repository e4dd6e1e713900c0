#pragma once

// The operator stepper bar at the bottom of the canvas: previous operator,
// the position slider, "step {} / {}" and next operator. The bar only
// reports what the user did; the page cards act on it.

#include "state/app_state.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace quorven::app::center::canvas {

struct SliderParams {
    // Position and whether it is emphasised.
    std::vector<std::pair<std::uint32_t, bool>> markers;
    std::uint32_t value = 0;
    std::uint32_t largest = 0;
    float height = 20.0F;
};

struct SliderResult {
    bool changed = false;
    std::uint32_t position = 0;
};

// The position a pointer at `x` asks for on a track from `left` that is
// `width` long: the nearest whole step, pinned to 0 and `largest`.
[[nodiscard]] std::uint32_t slider_position(float x, float left, float width, std::uint32_t largest);

// The custom-painted position slider, the full available width at the
// given height; reported to accessibility as the slider "Paint order
// position".
SliderResult position_slider(SliderParams const& params);

struct StepperBarInput {
    bool can_back = false;
    bool can_forward = false;
    std::uint32_t position = 0;
    std::uint32_t largest = 0;
};

// The step a stepper bar's buttons asked for.
enum class BarStep : std::uint8_t { Back = 0, Forward = 1, None = 2 };

struct StepperBarOutput {
    BarStep step = BarStep::None;
    SliderResult slider;
};

// The operators captured on the current page; 0 without a document or a
// capture.
[[nodiscard]] std::uint32_t page_operator_count(state::AppState const& state);

// Draws the bar's row at the cursor of the current window.
StepperBarOutput stepper_bar(StepperBarInput const& input, state::AppState const& state);

} // namespace quorven::app::center::canvas

#pragma once

// The six render modes of the canvas: what each is called and drawn with,
// when it counts as on, when it may be switched, the switching itself, and
// the split button of the toolbar that shows the modes that are on.

#include "components/icons.h"
#include "components/response.h"
#include "state/app_state.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorven::app::center::canvas::render_modes {

enum class CanvasMode : std::uint8_t { XRay, Isolate, Hide, PaintOrder, Clip, Alpha };
inline constexpr std::size_t mode_count = 6;

struct ModeInfo {
    std::string_view label;
    std::string_view description;
    std::string_view key;
};

[[nodiscard]] ModeInfo const& info(CanvasMode mode);
// The icon of a mode: the icon set places them in mode order from Scan on.
[[nodiscard]] icons::Icon icon(CanvasMode mode);

// Whether the mode is on: the flag of X-ray, Clip and Alpha; Paint order
// while the stepper is on; Isolate and Hide while an isolation in that mode
// applies to the current page.
[[nodiscard]] bool mode_on(state::AppState const& state, CanvasMode mode);

// X-ray, Paint order, Clip and Alpha, those that are on, in that order.
[[nodiscard]] std::vector<CanvasMode> active_modes(state::AppState const& state);

// "View" with no mode on, the one mode's label, or "{first} +{others}".
[[nodiscard]] std::string modes_label(state::AppState const& state);

// Whether the mode may be switched now: a mode that is on may always be
// turned off; Isolate and Hide need an isolation target that owns marked
// content; Paint order needs captured operators on the current page.
[[nodiscard]] bool mode_enabled(state::AppState const& state, CanvasMode mode);

// Switches the mode: Isolate and Hide drop an isolation of that mode on the
// current page or isolate the current target anew.
void toggle_mode(state::AppState& state, CanvasMode mode);

// The icon-only button of one mode, drawn disabled unless `enabled`; the
// caller adds the tooltip and acts on the click.
components::Response mode_button(bool enabled, CanvasMode mode, state::AppState const& state);

// The toolbar's split button: the main button toggles the first active
// mode (X-ray when none is on), the chevron opens the view options.
void split_button(state::AppState& state, bool icon_only);

} // namespace quorven::app::center::canvas::render_modes

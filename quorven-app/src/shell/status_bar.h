#pragma once

// The status bar along the bottom edge: where the pointer is on the page, a
// "file info" chip, the status message; at the right the diagnostics count
// and the chooser of the length unit every panel uses.

#include "components/icons.h"
#include "state/app_state.h"

#include <imgui_internal.h>

#include <optional>
#include <string>

namespace quorven::app::shell::status_bar {

// Draws the bar into its panel `area`.
void show_status_bar(state::AppState& state, ImRect const& area);

// The pointer box's text: "x –  y –" without a position, else the page and
// display coordinates in the chosen unit, with the page's UserUnit noted
// when it is not 1.
[[nodiscard]] std::string position_text(
    std::optional<std::array<double, 4>> const& position, state::LengthUnit unit, double user_unit);

// The file-info tooltip's coverage line of the current page, "{} tagged ·
// {} artifacts · {} untagged"; none without a document or for a page not
// captured.
[[nodiscard]] std::optional<std::string> coverage_text(state::AppState& state);

// "opened in 1.25 s".
[[nodiscard]] std::string load_time_text(std::chrono::nanoseconds load_time);

} // namespace quorven::app::shell::status_bar

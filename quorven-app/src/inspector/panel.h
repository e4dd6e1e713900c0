#pragma once

// The body of the right-hand inspector panel: the facts of the pinned node
// or the selection, a comparison of two nodes, a validation finding, or an
// object of the file, drawn once per frame from the application state.

#include "state/app_state.h"

#include <imgui.h>
#include <imgui_internal.h>

namespace quorven::app::inspector {

// Draws the panel body into `rect` of the current window. It changes the
// state only through the Pin button and through the requests its blocks
// leave (select a target, step to an operator, open a finding), which it
// carries out after drawing.
void show_inspector(state::AppState& state, ImRect const& rect);

} // namespace quorven::app::inspector

#pragma once

// The centre of the document window: the page canvas, or, while the
// navigator is on Objects, the object view of the selected object.

#include "state/app_state.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <optional>

namespace quorven::app::center {

// Draws the centre over `rect` for one frame.
void show_center(state::AppState& state, ImRect const& rect);

// Shows the raw bytes of the inspected object, with `scope` highlighted and
// scrolled into view when given: the object view in Raw bytes mode, the
// drawer on References (opened when the navigator comes from another tab).
void open_raw_bytes(state::AppState& state, std::optional<raw::Span> scope);

} // namespace quorven::app::center

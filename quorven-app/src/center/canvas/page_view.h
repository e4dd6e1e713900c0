#pragma once

// The centre of the document view while it shows pages: the canvas
// toolbar, the damage banner, the empty-centre messages, the page canvas
// and what floats over it (the page cards, the stepper bar and the action
// bar of the selection).

#include "state/app_state.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <optional>
#include <string>

namespace quorven::app::center::canvas {

// The pages the canvas can show: the document's pages, and none when the
// renderer's page list has none (a page tree whose pages the renderer
// cannot find), as for a document without pages.
[[nodiscard]] std::uint32_t shown_page_count(core::Document const& document);

// The sentence the centre shows instead of pages, or none when it shows
// pages.
[[nodiscard]] std::optional<std::string> empty_centre_text(state::AppState const& state);

// Draws the page view into `rect` of the current window.
void show_page_view(state::AppState& state, ImRect const& rect);

} // namespace quorven::app::center::canvas

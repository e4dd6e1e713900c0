#pragma once

// How the items of a page's overlay look on screen and what clicking them
// does: page boxes, the stepper's not-painted operators, the comparison and
// selection boxes, the table grid with its header connectors, highlights,
// the glyph baseline, the selection caption, finding markers, the tag
// overlay, footnote links, the gaps between compared nodes, the
// measurement, and while the measuring tool is on the crosshair and the
// pointer readout.

#include "center/canvas/overlay.h"
#include "center/canvas/paint.h"
#include "state/app_state.h"

#include <imgui.h>

#include <optional>

namespace quorven::app::center::canvas {

// Paints `overlay` over the page image shown by `view` and notes in
// `interaction` what its items chose this frame. `pointer` is the pointer's
// screen position while it is over the page; `pop_in` the selection box's
// pop-in progress.
void paint_overlay(PageOverlay const& overlay, PageView const& view, std::optional<ImVec2> pointer, bool shift,
    float pop_in, Interaction& interaction);

// Reads the page widget `id` just laid out: its click, and while the
// measuring tool is on its drags (a drag is no click), and the pointer over
// it in page and display coordinates.
void sense_page(state::AppState const& state, ImGuiID id, PaintedPage& painted, bool clicked);

// While the measuring tool is on and the page widget `id` has the keyboard,
// the arrow keys and Return are the page's own and measure as
// `measure::apply_keys` says, from the pointer when it is over the page or
// else the middle of what shows of it; moving the pointer over the page
// hands the measuring back to the pointer.
void sense_measure_keys(state::AppState& state, std::uint32_t page, ImGuiID id, PageView const& view);

// Builds the overlay of `page` and paints it over the page's image; a plain
// click on a tag box the overlay shows chooses that box's element.
void paint_page_overlay(state::AppState& state, std::uint32_t page, PaintedPage& painted,
    std::optional<core::SelectionTarget> const& linked_hover);

} // namespace quorven::app::center::canvas

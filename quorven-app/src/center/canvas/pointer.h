#pragma once

// What a click or the pointer does on a page: the hit stack under a point,
// a plain click that selects the most specific hit, Alt-click (or
// Ctrl+Alt-click, as window managers often take Alt-drags) that cycles
// through the stack, Shift-click that sets the comparison, and hovering.
// Each changes the application state only; the panels show the result on
// the next frame.

#include "center/canvas/scroll.h"
#include "state/app_state.h"

#include <array>
#include <cstdint>
#include <optional>
#include <utility>

namespace quorven::app::center::canvas {

// The hit stack at a page-space point of the current page under the pick
// mode: each hit with its facts' title and kind (its key text and no kind
// when it has none). None without a document.
[[nodiscard]] std::optional<state::PickList> pick_list(state::AppState const& state, double x, double y);

// A plain click: keeps the hit stack, opens the drawer on it and selects
// its first entry, clearing the comparison; an empty stack keeps the
// selection. The view is not re-centred.
void pick_at(state::AppState& state, double x, double y);

// A Shift-click: the hit stack as for a plain click, then its first entry
// toggles the comparison.
void compare_at(state::AppState& state, double x, double y);

// An Alt-click: within two screen points of the last click on this page it
// selects the entry after the selection in the kept stack (wrapping) and
// reveals it; elsewhere it picks afresh.
void click_page(state::AppState& state, double x, double y);

// The target under the pointer: the first hit that is not the page itself
// (nor a page box unless the pick mode is Boxes); none for no point.
void hover_at(state::AppState& state, std::optional<std::pair<std::uint32_t, std::array<double, 2>>> point);

// Sets, replaces or clears the comparison with `target`; with nothing
// selected it selects it instead.
void toggle_compare(state::AppState& state, core::SelectionTarget const& target);

// The keyboard's way to the same: "." selects the next entry of the hit
// stack, as an Alt-click on its point does; Shift+"." makes that entry the
// comparison. Acts only while no text field has the keyboard.
void handle_pointer_keys(state::AppState& state);

// The centre view's part after the canvas drew: makes the page of any
// activity current, runs the measuring tool or the picking clicks, selects
// what an overlay reported, keeps the pointer position and the hovered
// target.
void act_on_pointer(state::AppState& state, CanvasOutput const& output);

// The page's object menu, after the page widget `page_id` was laid out: a
// secondary click picks at the pointer as a plain click does and opens the
// menu of the first hit; the Menu key or Shift+F10 while the page has the
// keyboard opens the menu of the selection when it lies on the page, else
// of the page. The menu of the view state's context-menu target is drawn
// while it is open and runs the chosen action.
void page_menu(state::AppState& state, std::uint32_t page, PageView const& view, ImGuiID page_id, bool secondary_click);

// "Figure, page 1": how the canvas describes the selection to assistive
// technology; empty without a selection on a page.
[[nodiscard]] std::string selection_description(state::AppState const& state);
// The same when the selection lies on `page`, else empty.
[[nodiscard]] std::string selection_description(state::AppState const& state, std::uint32_t page);

} // namespace quorven::app::center::canvas

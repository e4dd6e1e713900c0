#pragma once

// The window's keyboard shortcuts: Ctrl chords that act whatever has the
// focus, single keys that act while no text field takes the keyboard, and
// Escape.

#include "state/app_state.h"

#include <imgui.h>

#include <span>

namespace quorven::app::shell {

// The drawer's tabs in the strip it shows for the navigator tab and the
// stepper: Ctrl+1 to Ctrl+5 pick the first to fifth.
[[nodiscard]] std::span<state::DrawerTab const> drawer_strip(state::AppState const& state);

// Ctrl+N, O, W (the window's own, there being no native menu), F, 1 to 5,
// [ and ].
void handle_command_keys(state::AppState& state);

// Pick modes 1 to 6 (4 offers nothing), X, C, A, Shift+T, L, R, M, B; only
// while no text field has the keyboard focus and no modal dialog is open.
void handle_plain_keys(state::AppState& state);

// True when `key` was pressed in this frame with no modifier held.
[[nodiscard]] bool plain_key_pressed(ImGuiKey key);

// I isolates and H hides the selection's content on its page, or turns the
// isolation off when it already does so on the current page; P switches the
// stepper. Only while no text field has the keyboard focus.
void handle_isolation_and_stepper_keys(state::AppState& state);

// The vertical band of the stepper bar, which the page cards keep in the
// GUI memory under `stepper_bar_band_id`: the stepper's arrow keys belong to
// the bar's own slider while the pointer is over it.
struct StepperBarBand {
    float top = 0.0F;
    float bottom = 0.0F;
};
inline constexpr char const* stepper_bar_band_id = "stepper-bar-band";

// Shift+Left and Shift+Right to the previous and next operator that paints,
// Left and Right one step, Space plays or pauses; only while the stepper is
// on and the pointer is not within the stepper bar's band.
void handle_stepper_keys(state::AppState& state);

// Escape drops the measurement, else the comparison, else the selection;
// nothing while a popup is open.
void handle_escape(state::AppState& state);

// The part of the window where the pages are (the canvas with its toolbar),
// which the shell keeps in the GUI memory under `page_keys_area_id` each
// frame, and the central area around it with the side panels and the
// drawer, under `central_area_id`.
inline constexpr char const* page_keys_area_id = "page-keys-area";
inline constexpr char const* central_area_id = "page-keys-central";

// Page Down and Page Up go to the next and previous page, Home and End to
// the first and last; the arrow keys Down and Up scroll the canvas a step,
// Right and Left go to the next and previous page (not while the stepper
// has them). They act while the canvas shows a document and neither a text
// field nor a popup has the keyboard, whichever panel was clicked last. A
// key that a widget has claimed stays the widget's; the arrow keys also
// stay with the keyboard navigation while it shows its cursor on a widget,
// and with the lists of the side panels and the drawer while the pointer is
// over them.
void handle_page_keys(state::AppState& state);

} // namespace quorven::app::shell

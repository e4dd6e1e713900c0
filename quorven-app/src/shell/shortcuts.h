#pragma once

// The window's keyboard shortcuts: Ctrl chords that act whatever has the
// focus, single keys that act while no text field takes the keyboard, and
// Escape.

#include "state/app_state.h"

#include <span>

namespace quorven::app::shell {

// The drawer's tabs in the strip it shows for the navigator tab and the
// stepper: Ctrl+1 to Ctrl+5 pick the first to fifth.
[[nodiscard]] std::span<state::DrawerTab const> drawer_strip(state::AppState const& state);

// Ctrl+N, O, W (the window's own, there being no native menu), F, 1 to 5,
// [ and ].
void handle_command_keys(state::AppState& state);

// Pick modes 1 to 6 (4 offers nothing), X, C, A, Shift+T, L, R, M, B; only
// while no text field has the keyboard focus.
void handle_plain_keys(state::AppState& state);

// Escape drops the measurement, else the comparison, else the selection;
// nothing while a popup is open.
void handle_escape(state::AppState& state);

} // namespace quorven::app::shell

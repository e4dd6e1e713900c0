#pragma once

// The window's menu bar, drawn as a strip of its own across the top: the
// menus of the state's menu model, their items with key equivalents, and the
// About window. Choosing an item queues its command for the next frame.

#include "state/app_state.h"

namespace quorven::app::shell {

// The strip's height in points.
inline constexpr float menu_strip_height = 24.0F;

// Draws the strip at the top of the window when the state has a menu model
// and reports it to accessibility as a menu bar; returns the height used
// (0 without a model).
float draw_menu_strip(state::AppState& state);

// The key equivalents of the menu items that the shell's own shortcut
// table does not handle (zoom, Validate, Quit, full screen), whatever has
// the keyboard focus.
void handle_menu_keys(state::AppState& state);

// Draws the About window when it is open.
void draw_about(state::AppState& state);

} // namespace quorven::app::shell

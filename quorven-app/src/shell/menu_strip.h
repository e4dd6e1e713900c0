#pragma once

// The window's menu bar, drawn as a strip of its own across the top: the
// menus of the state's menu model, their items with key equivalents, and the
// About window. Choosing an item queues its command for the next frame.

#include "state/app_state.h"

#include <imgui.h>

namespace quorven::app::shell {

// The strip's height in points.
inline constexpr float menu_strip_height = 24.0F;

// The frame padding that gives the window's menu bar its height; the window
// that holds the strip is begun with it.
ImVec2 menu_strip_padding();

// Draws the strip as the current window's menu bar when the state has a
// menu model, and reports it to accessibility as a menu bar. Being the
// focused window's menu bar, Alt moves the keyboard into it.
void draw_menu_strip(state::AppState& state);

// The key equivalents of the menu items that the shell's own shortcut
// table does not handle (zoom, Validate, Quit, full screen), whatever has
// the keyboard focus.
void handle_menu_keys(state::AppState const& state);

// Draws the About window when it is open.
void draw_about(state::AppState& state);

} // namespace quorven::app::shell

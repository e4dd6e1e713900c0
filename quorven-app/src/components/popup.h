#pragma once

// Popups and menus in the theme's frame: an inner margin of 8 on every side,
// a minimum size of 24 by 28, and the shadow that windows and popups cast.
// Dear ImGui takes one window padding for every kind of window and draws no
// shadows.

#include "theme/color.h"

#include <imgui.h>

namespace quorven::app::components {

// Dear ImGui's BeginPopup with the theme's margin, minimum size and shadow;
// call `end_popup` when it returns true.
bool begin_popup(char const* id, ImGuiWindowFlags flags = 0);
void end_popup();

// The window and popup shadow behind the current window: moved 18 down,
// blurred over 44, black at alpha 204. It is drawn in the window's own layer
// around the window, never over it.
void draw_window_shadow();
// The same around the current window with another offset, blur and colour.
void draw_window_shadow(ImVec2 offset, float blur, theme::Color32 colour);

} // namespace quorven::app::components

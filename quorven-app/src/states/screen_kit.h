#pragma once

// What the central screens (welcome, opening, encrypted file) draw with:
// their faces, the rounding of their card positions, and their reports to
// the test dump and to accessibility.

#include "theme/theme.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <string>

namespace quorven::app::states {

// Positions on a 1/32-point grid, so that a card does not shimmer as the
// window is resized.
[[nodiscard]] float round_to_32nd(float value);

[[nodiscard]] theme::FontRef inter(float size);
[[nodiscard]] theme::FontRef mono(float size);

// Records `rect` in the test dump under `name`.
void record(std::string const& name, ImRect const& rect);

// A line of text reported as a label, so that a screen reader reads what
// the card shows.
void report_label(ImGuiID id, std::string text, ImRect const& rect);
void report_label(char const* id, std::string text, ImRect const& rect);

} // namespace quorven::app::states

#pragma once

// The "View options" popup of the canvas toolbar: the render modes without
// a button of their own, how X-ray colours what it outlines, the overlays
// shown on the page and the order the reading-order overlay follows. Also
// the caption style of section headings.

#include "state/app_state.h"

#include <string>
#include <string_view>

namespace quorven::app::center::canvas::view_options {

inline constexpr float popup_width = 300.0F;

// The caption text as drawn: the text in capitals.
[[nodiscard]] std::string caption_text(std::string_view text);

// A section caption: upper case, Inter SemiBold 10 with 0.9 points between
// letters, muted; followed by 4 points of space.
void caption(std::string_view text);

// One switch row 24 points high: the checkbox, its label and the shortcut
// chip; a click anywhere on the row flips `flag` once. Returns whether it
// flipped.
bool option_row(bool& flag, std::string const& label, std::string_view shortcut);

// The popup's content at `opacity`, at least `width` wide.
void show_popup(float opacity, float width, state::AppState& state);

} // namespace quorven::app::center::canvas::view_options

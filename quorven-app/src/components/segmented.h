#pragma once

// A row of mutually exclusive text segments: the unit chooser of the status
// bar, the view options' choices and the reader buttons of the Speech tab.
// Each caller gives its choices and looks and draws the frame around the
// row itself.

#include "theme/color.h"
#include "theme/theme.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

namespace quorven::app::components {

struct SegmentOption {
    // 1 when the choice shows a colour swatch before its label.
    std::uint32_t swatch = 0;
    theme::Color32 swatch_colour;
    std::string_view label;
    std::uint8_t value = 0;
};

struct SegmentStyle {
    std::function<theme::FontRef(bool selected)> font;
    float height = 18.0F;
    float side_space = 7.0F;
    theme::Color32 text_colour;
    theme::Color32 background;
    std::uint8_t inner_margin = 2;
    std::uint8_t outer_radius = 5;
    std::uint8_t flags = 1;
};

// The status bar's unit chooser: 18 high, 7 aside, JetBrains Mono Medium at
// 10 when selected.
SegmentStyle unit_chooser_style();
// The canvas's view options: 24 high, 10 aside, Inter Medium at 12 when
// selected.
SegmentStyle view_options_style();

enum class RowDirection : std::uint8_t { LeftToRight, RightToLeft };

// The row's width with `spacing` between segments.
float segmented_width(std::span<SegmentOption const> options, SegmentStyle const& style, float spacing);

// Draws the segments at the cursor, the first choice at the left end of a
// left-to-right row and at the right end of a right-to-left one, each a
// radio button for accessibility. A click on a segment other than the
// selected one makes its value `current` (at once, for the segments drawn
// after it) and sets `changed`.
void segmented(std::span<SegmentOption const> options, std::uint8_t& current, SegmentStyle const& style, bool& changed,
    RowDirection direction = RowDirection::LeftToRight, float spacing = 2.0F);

} // namespace quorven::app::components

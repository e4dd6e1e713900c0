#pragma once

// What the canvas's rulers along the current page show: the ticks with their
// labels, and the tooltip that explains where they start and what they
// measure. Pure functions; the centre view draws them.

#include "units.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace quorven::app::scroll {

struct Tick {
    // Present on the major ticks.
    std::optional<std::string> label;
    // Screen coordinate along the ruler's axis.
    float position = 0.0F;
    friend bool operator==(Tick const&, Tick const&) = default;
};

// However small the zoom and large the page.
inline constexpr std::size_t max_ruler_ticks = 2000;

// The ticks of a ruler over the screen span `screen_start`..`screen_end`
// that shows the page from `page_start` to `page_end` (the page's extent
// along the axis as shown, in the file's units) of a page whose /UserUnit is
// `user_unit`, in increasing page coordinate. Labelled ticks lie at least
// 56 screen points apart, an unlabelled one halfway between. No ticks for a
// span under one screen point or an empty page span; never more than
// `max_ruler_ticks`.
[[nodiscard]] std::vector<Tick> ruler_ticks(
    units::LengthUnit unit, float screen_start, float screen_end, double page_start, double page_end, double user_unit);

// Where the rulers start and what they measure, with a sentence on the
// /UserUnit when it is not 1.
[[nodiscard]] std::string ruler_tooltip(double user_unit);

} // namespace quorven::app::scroll

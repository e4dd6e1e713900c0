#pragma once

// The colour roles of pills and badges.

#include "theme/color.h"

#include <cstdint>

namespace quorven::app::theme {

struct Tone {
    enum class Kind : std::uint8_t { Neutral, Custom, Good, Warn, Bad };
    Kind kind = Kind::Neutral;
    // The colour of a Custom tone.
    Color32 color {};

    static constexpr Tone neutral() { return {}; }
    static constexpr Tone good() { return {Kind::Good, {}}; }
    static constexpr Tone warn() { return {Kind::Warn, {}}; }
    static constexpr Tone bad() { return {Kind::Bad, {}}; }
    static constexpr Tone custom(Color32 color) { return {Kind::Custom, color}; }
};

struct ToneColors {
    Color32 fill;
    Color32 stroke;
    Color32 text;
};

// Neutral: the badge fill and stroke and the text colour; any other tone
// with colour c: c scaled by 0.12 and by 0.35, and c itself.
ToneColors tone_colors(Tone tone);

} // namespace quorven::app::theme

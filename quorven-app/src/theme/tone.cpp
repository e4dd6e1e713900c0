/*
 * Gives a pill or badge its three colours: a neutral tone returns fixed palette entries straight
 * away, while the other kinds settle on one base colour that the last line scales into fill and
 * stroke.
 */
#include "theme/tone.h"

#include "theme/theme.h"

namespace quorven::app::theme {

ToneColors tone_colors(Tone tone)
{
    Color32 base {};
    switch (tone.kind) {
    case Tone::Kind::Neutral:
        return {palette::badge_fill, palette::badge_stroke, palette::text};
    case Tone::Kind::Custom:
        base = tone.color;
        break;
    case Tone::Kind::Good:
        base = palette::good;
        break;
    case Tone::Kind::Warn:
        base = palette::warning;
        break;
    case Tone::Kind::Bad:
        base = palette::error;
        break;
    }
    return {scaled(base, 0.12F), scaled(base, 0.35F), base};
}

} // namespace quorven::app::theme

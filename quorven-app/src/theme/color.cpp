/*
 * Turns premultiplied colours into the packed straight-alpha form; a factor is applied to the
 * premultiplied bytes first, and the division by alpha comes last.
 */
#include "theme/color.h"

#include <algorithm>
#include <cmath>

namespace quorven::app::theme {

Color32 scaled(Color32 color, float factor)
{
    auto scale = [factor](std::uint8_t channel) {
        float const product = std::floor(static_cast<float>(channel) * factor + 0.5F);
        return static_cast<std::uint8_t>(std::clamp(product, 0.0F, 255.0F));
    };
    return {scale(color.r), scale(color.g), scale(color.b), scale(color.a)};
}

Color32 straight(Color32 color)
{
    if (color.a == 0) {
        return {};
    }
    auto divide = [alpha = unsigned {color.a}](std::uint8_t channel) {
        // Adding half of alpha rounds to nearest: 5 at alpha 10 gives (1275 + 5) / 10 = 128. The
        // cap stops a channel above alpha from wrapping in the cast.
        return static_cast<std::uint8_t>(std::min(255U, (unsigned {channel} * 255U + alpha / 2U) / alpha));
    };
    return {divide(color.r), divide(color.g), divide(color.b), color.a};
}

std::uint32_t to_imgui(Color32 color)
{
    Color32 const plain = straight(color);
    return unsigned {plain.r} | (unsigned {plain.g} << 8) | (unsigned {plain.b} << 16) | (unsigned {plain.a} << 24);
}

std::uint32_t to_imgui(Color32 color, float factor)
{
    return to_imgui(factor == 1.0F ? color : scaled(color, factor));
}

} // namespace quorven::app::theme

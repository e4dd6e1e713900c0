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

std::uint32_t to_imgui(Color32 color)
{
    if (color.a == 0) {
        return 0;
    }
    auto straight = [alpha = unsigned {color.a}](std::uint8_t channel) {
        return std::min(255U, (unsigned {channel} * 255U + alpha / 2U) / alpha);
    };
    return straight(color.r) | (straight(color.g) << 8) | (straight(color.b) << 16) | (unsigned {color.a} << 24);
}

} // namespace quorven::app::theme

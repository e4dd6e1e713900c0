#pragma once

// Colours of the desktop program: 8-bit sRGB kept premultiplied, as the
// palette tables give them (white at alpha 10 is stored 0A 0A 0A 0A). Dear
// ImGui blends straight alpha, so a colour is converted when it is drawn.

#include <cstdint>

namespace quorven::app::theme {

struct Color32 {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 0;

    friend bool operator==(Color32, Color32) = default;
};

// An opaque colour from 0xRRGGBB.
constexpr Color32 rgb(std::uint32_t hex)
{
    return {
        static_cast<std::uint8_t>(hex >> 16), static_cast<std::uint8_t>(hex >> 8), static_cast<std::uint8_t>(hex), 255};
}

// White or black at the given alpha, premultiplied.
constexpr Color32 white_alpha(std::uint8_t alpha)
{
    return {alpha, alpha, alpha, alpha};
}
constexpr Color32 black_alpha(std::uint8_t alpha)
{
    return {0, 0, 0, alpha};
}

// An opaque colour at the given alpha, premultiplied (channels rounded to
// nearest).
constexpr Color32 with_alpha(Color32 opaque, std::uint8_t alpha)
{
    auto scale = [alpha](std::uint8_t channel) {
        return static_cast<std::uint8_t>((static_cast<unsigned>(channel) * alpha + 127U) / 255U);
    };
    return {scale(opaque.r), scale(opaque.g), scale(opaque.b), alpha};
}

// Every stored byte, alpha included, multiplied by `factor`, rounded half up
// and capped at 255: how tones and fades scale a colour.
Color32 scaled(Color32 color, float factor);

// The colour with its channels divided by alpha again (straight alpha);
// alpha 0 gives all zeros.
Color32 straight(Color32 color);

// The colour as Dear ImGui's straight-alpha ImU32 (red in the low byte).
std::uint32_t to_imgui(Color32 color);
// The same of the colour scaled by `factor` (a factor of 1 keeps it whole).
std::uint32_t to_imgui(Color32 color, float factor);

// The colour as 0xRRGGBBAA of the stored bytes.
constexpr std::uint32_t rrggbbaa(Color32 color)
{
    return (std::uint32_t {color.r} << 24) | (std::uint32_t {color.g} << 16) | (std::uint32_t {color.b} << 8)
        | std::uint32_t {color.a};
}

} // namespace quorven::app::theme

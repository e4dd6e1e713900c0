#pragma once

// The size and placement rules of a rendered page, shared by the renderer
// and its tests.

#include <quorven/core/page_box.h>
#include <quorven/render/options.h>

#include <array>
#include <cstdint>
#include <optional>

namespace quorven::render::detail {

struct PageFrame {
    // The crop box intersected with the media box.
    core::Rect visible;
    Transform page_to_pixel {1, 0, 0, 1, 0, 0};
    // Before the size check: may be 0 or beyond the largest side.
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The product truncated towards zero; negative or NaN gives 0, values beyond
// the 32-bit range saturate.
[[nodiscard]] std::uint32_t saturating_pixels(float value);

// The crop box intersected with the media box.
[[nodiscard]] core::Rect visible_box(core::Rect media, core::Rect crop);

// The width and height in points at which a visible box is drawn: an A4
// page for a box without area, otherwise each side at least 1 point.
[[nodiscard]] std::array<float, 2> drawn_size(core::Rect const& visible);

// The visible box, the image size and the page-to-pixel transform of a page
// with these boxes and rotation at `scale` pixels per point.
[[nodiscard]] PageFrame page_frame(core::Rect media, core::Rect crop, std::uint16_t rotation, float scale);

// Nothing when the determinant is not finite or is zero.
[[nodiscard]] std::optional<Transform> inverse(Transform const& transform);

} // namespace quorven::render::detail

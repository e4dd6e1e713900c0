#pragma once

// The Pages tab: the strip of page thumbnails matching the search, the
// current page's boxes with their outline switches and its transform; and
// the coverage box of the Content and Artifacts tabs.

#include <cstdint>
#include <string>

namespace quorven::app::state {
struct AppState;
}

namespace quorven::app::navigator::pages {

// "1", or "3 ↻90°" for a rotated page.
[[nodiscard]] std::string page_label(std::uint32_t page, std::uint16_t rotation);

// The thumbnail frame of a page whose display box is `width` by `height`
// points: at most 56 by 56 in the page's proportions.
struct FrameSize {
    float width = 56.0F;
    float height = 56.0F;
};
[[nodiscard]] FrameSize thumbnail_frame(double width, double height);

// The widths of the coverage bar's segments (tagged, artifact, untagged)
// for a bar `width` wide.
struct Segments {
    float tagged = 0;
    float artifact = 0;
    float untagged = 0;
};
[[nodiscard]] Segments coverage_segments(
    float width, std::uint32_t tagged, std::uint32_t artifact, std::uint32_t untagged);

void show_pages(state::AppState& state);

void coverage_box(std::uint32_t page, std::uint32_t tagged, std::uint32_t artifact, std::uint32_t untagged);

} // namespace quorven::app::navigator::pages

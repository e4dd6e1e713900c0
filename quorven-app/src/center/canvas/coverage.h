#pragma once

// The tag coverage of a page: how many of the items it paints lie in tagged
// content, in artifacts or in neither, which operators paint the untagged
// ones and where, and the page's counts of items by kind, of tagged
// sequences, of operators and of content origins. Computed from the page's
// capture once per page and kept with the document's derived views.

#include <quorven/core/capture.h>
#include <quorven/core/page_box.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace quorven::core {
struct Document;
}

namespace quorven::app::state {
struct DerivedViews;
}

namespace quorven::app::canvas {

struct UntaggedBox {
    std::uint32_t op = 0;
    // The union of the operator's painting items' boxes, page space.
    core::Rect rect;
    friend bool operator==(UntaggedBox, UntaggedBox) = default;
};

struct PageCoverage {
    // In execution order, each once.
    std::vector<std::uint32_t> untagged_ops;
    // Painted items in a sequence with an MCID and in no artifact.
    std::uint32_t tagged = 0;
    // Painted items in an artifact, whatever encloses it.
    std::uint32_t artifact = 0;
    std::uint32_t untagged = 0;
    // tagged + artifact + untagged.
    std::uint32_t painted = 0;
    std::vector<UntaggedBox> untagged_boxes;
    // Items by kind, tagged or not; clips are not counted.
    std::uint32_t glyphs = 0;
    std::uint32_t images = 0;
    std::uint32_t paths = 0;
    std::uint32_t shadings = 0;
    // The next three saturate.
    // Sequences that carry an MCID.
    std::uint32_t marked = 0;
    std::uint32_t operators = 0;
    // Distinct content origins: a page content stream with the chain of
    // forms run in it.
    std::uint32_t sources = 0;
    friend bool operator==(PageCoverage const&, PageCoverage const&) = default;
};

// The coverage of one captured page; the pure computation behind
// `state::page_coverage`.
[[nodiscard]] PageCoverage compute_coverage(core::CapturedPage const& page);

} // namespace quorven::app::canvas

namespace quorven::app::state {

// The cached coverage of page `page`, computed on the first request; null
// (cached as well) when the page is not below the page count or was not
// captured. The pointer stays valid until another document is installed.
[[nodiscard]] canvas::PageCoverage const* page_coverage(
    DerivedViews& views, core::Document const& document, std::uint32_t page);

} // namespace quorven::app::state

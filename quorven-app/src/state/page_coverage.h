#pragma once

// How much of a page's content is tagged, as the derived views keep it;
// center/canvas/coverage.h computes it.

#include <quorven/core/capture.h>
#include <quorven/core/page_box.h>

#include <cstdint>
#include <optional>
#include <vector>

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

} // namespace quorven::app::canvas

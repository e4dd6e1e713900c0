#pragma once

// The tag coverage of a page: how many of the items it paints lie in tagged
// content, in artifacts or in neither, which operators paint the untagged
// ones and where, and the page's counts of items by kind, of tagged
// sequences, of operators and of content origins. Computed from the page's
// capture once per page and kept with the document's derived views.

#include "state/page_coverage.h"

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

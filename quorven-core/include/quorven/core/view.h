#pragma once

// Where selectable things are drawn.

#include <quorven/core/document.h>
#include <quorven/core/page_box.h>
#include <quorven/core/target.h>

#include <cstdint>
#include <optional>

namespace quorven::core::view {

// A page and a rectangle on it, in page space (points).
struct NodeBounds {
    std::uint32_t page = 0;
    Rect rect;
    friend bool operator==(NodeBounds, NodeBounds) = default;
};

// Where `target` is drawn: a page by its crop box (the media box when it
// sets none), a page box by the first box of that kind. Nothing for targets
// without geometry and for pages the document does not have.
[[nodiscard]] std::optional<NodeBounds> node_bounds(Document const& document, SelectionTarget const& target);

} // namespace quorven::core::view

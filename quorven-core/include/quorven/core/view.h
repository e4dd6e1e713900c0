#pragma once

// Where selectable things are drawn, the text that structure elements stand
// for, and the tags tree of the navigator.

#include <quorven/core/document.h>
#include <quorven/core/page_box.h>
#include <quorven/core/target.h>
#include <quorven/core/tree_node.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// Appends the text painted in the element's marked content, kid by kid and
// depth first, white space collapsed, while `count` (characters appended,
// spaces included) is below `limit`; the glyph that passes the limit is
// appended whole. `element` must be an index of the tag tree.
void element_text(TagTree const& tags, Document const& document, std::size_t element, std::string& out,
    std::uint64_t& count, std::uint64_t limit);

// The /Subtype name of an object, else its /Type name, else "object".
[[nodiscard]] std::string objr_subtype(Document const& document, ObjRef object);

// The structure tree as a navigation tree: the root ("StructTreeRoot") with
// the elements below it in document order, their marked-content and object
// references, and the tag findings as badges. Empty for an untagged file.
[[nodiscard]] std::vector<TreeNode> tags_tree(Document const& document);

} // namespace quorven::core::view

namespace quorven::core::text {

// The words of the text (runs between Unicode white space) joined by single
// spaces.
[[nodiscard]] std::string collapse_whitespace(std::string_view text);

// Appends the text, cut to `max` characters with "…" when it is longer and
// `max` is at least 2; `max` 0 appends it whole.
void push_truncated(std::string& out, std::string_view text, std::size_t max);

} // namespace quorven::core::text

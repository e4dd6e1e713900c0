#pragma once

// The counts and lookups of a document's structure elements that the
// navigator, the inspector and the drawer read every frame, built once per
// document from its Tags navigation tree.

#include <quorven/core/document.h>
#include <quorven/core/target.h>
#include <quorven/core/tree_node.h>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace quorven::app::state {

// One distinct pair of a declared role and the standard type it maps to.
struct RoleMapping {
    std::string role;
    std::string standard_type;
    // "pdf2 ns", "pdf ns" or the element's namespace as written.
    std::optional<std::string> namespace_label;
    friend bool operator==(RoleMapping const&, RoleMapping const&) = default;
};

struct ElementSummary {
    std::uint64_t element_count = 0;
    // In first-seen order.
    std::vector<RoleMapping> role_mappings;
    // The Figure elements without /Alt, by the objects that hold them.
    std::set<raw::ObjRef> figures_without_alt;
    // The nearest enclosing structure element of each marked-content
    // sequence, by page and MCID.
    std::map<std::pair<std::uint32_t, std::uint32_t>, core::SelectionTarget> marked_content_owner;
    friend bool operator==(ElementSummary const&, ElementSummary const&) = default;
};

// Adds `node` and its descendants to `summary`; `enclosing` is the nearest
// structure element above the node, if any. Inspector rows are asked for
// only for Figure elements and for role mappings not yet listed.
void element_summary(ElementSummary& summary, core::Document const& document, core::TreeNode const& node,
    std::optional<core::SelectionTarget> const& enclosing);

// The summary of a whole Tags navigation tree.
[[nodiscard]] ElementSummary summarize_elements(
    core::Document const& document, std::vector<core::TreeNode> const& tags);

} // namespace quorven::app::state

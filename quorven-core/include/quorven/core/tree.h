#pragma once

// The navigation trees of a loaded document: its pages with their boxes, its
// objects and revisions, its structure tree, the operators of one page
// nested by marked content and forms, its artifacts, its resources, and its
// diagnostics and validation results.

#include <quorven/core/document.h>
#include <quorven/core/target.h>
#include <quorven/core/tree_node.h>

#include <cstddef>
#include <set>
#include <vector>

namespace quorven::core {

// The top-level nodes of one tree; empty when there is nothing to show (the
// content of a page that was not captured or does not exist). The objects,
// tags and resources trees are built once per document and copied out.
// When the document holds a validation, every node whose target a finding
// names carries a "validation" badge. Never fails; safe from several
// threads at once.
[[nodiscard]] std::vector<TreeNode> navigation_tree(Document const& document, TreeKind kind);

// Builds the objects, tags and resources trees now, in parallel, unless
// they are built already.
void build_cached_trees(Document const& document);

// Builds one of the cached trees (objects, tags or resources) unless it is
// built already; nothing for the other kinds. The load calls it for large
// documents, one job a tree on its capture pool. Only an allocation failure
// can throw, and the tree is then built on its next request instead.
void fill_tree_cache(Document const& document, TreeKind::Tree tree);

// Documents with at least this many objects get their cached trees built
// during the load, so that the first look at them does not wait.
inline constexpr std::size_t eager_tree_object_count = 1000;

// For each page in order that has artifact sequences, a "Page {n}" node with
// one node per artifact.
[[nodiscard]] std::vector<TreeNode> artifact_nodes(Document const& document);

// Appends `node` to the children of the open node at depth - 1 of `open`, or
// to `top` at depth 0 (or when `open` is shorter than the depth asks).
void push_tree_node(std::vector<TreeNode>& top, std::vector<TreeNode*> const& open, std::size_t depth, TreeNode node);

// The trees that are cached; each is built by the routine that fills its
// cache.
[[nodiscard]] std::vector<TreeNode> objects_tree(Document const& document);

} // namespace quorven::core

#pragma once

// The checks that compare the parsed structure tree with itself and with the
// captured pages (through their marks): IDs against the /IDTree, references against the
// /ParentTree, marked-content references against the content, artifacts and
// untagged painting, then reading order, alternate texts and tables. Each
// records its findings through checks::push_finding, in the order the
// analysis runs them.

#include "tags/marks.h"
#include "tags/parse/parse.h"

#include <quorven/core/document.h>

#include <cstdint>
#include <map>
#include <vector>

namespace quorven::core::checks {

// Ascending by key.
using McidRefs = std::vector<parse::McidRef>;

// Slot visits the ParentTree comparison may make over all pages: MCID
// arrays that many pages share could otherwise cost pages × slots.
inline constexpr std::uint64_t parent_tree_slot_budget = 4'000'000;

// Elements whose /ID repeats or that the /IDTree does not list, and /IDTree
// entries that name no element with that /ID.
void id_checks(TagTree& tree);

// Fills `parent_tree_refs` from the /ParentTree.
void parent_tree_back_references(TagTree& tree);

// Pages' /StructParents and OBJR targets' /StructParent against the
// /ParentTree; MCIDs missing from a captured page's content are left to
// the content checks.
void parent_tree_checks(
    TagTree& tree, Document const& document, McidRefs const& mcid_refs, tags::DocumentMarks const& marks);

// Marked-content references against the captured content; orphan and
// repeated MCIDs, marked content inside artifacts and untagged painting of
// every captured page.
void content_checks(
    TagTree& tree, Document const& document, McidRefs const& mcid_refs, tags::DocumentMarks const& marks);

// Steps of each page's structure order that jump back up the page.
void reading_order_check(TagTree& tree, Document const& document, tags::DocumentMarks const& marks);

// Alternate and replacement texts that hide content or structure, figures
// without either, Private elements that hold content; then the role-hop
// check.
void semantic_checks(TagTree& tree);

// Header cells and grid of every table.
void table_checks(TagTree& tree);

} // namespace quorven::core::checks

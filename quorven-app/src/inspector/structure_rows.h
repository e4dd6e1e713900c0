#pragma once

// The "Accessibility" section of a structure element and the "Structure"
// section of content that belongs to one: which element owns the
// selection, its language, its alternate text, and whether the parent tree
// leads the marked content back to it.

#include "inspector/object_sections.h"

#include <quorven/core/props.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quorven::app::inspector {

struct StructureFacts {
    // The element's own facts.
    core::NodeProps props;
    core::ObjRef element;
    // The element was found as the owner of a marked-content sequence.
    bool through_marked_content = false;
    std::int32_t mcid = 0;
};

// The element of a structure-element target, or the owner of the innermost
// marked-content sequence on the structure path of other content; none
// when there is no such element or no facts of it.
[[nodiscard]] std::optional<StructureFacts> structure_facts(
    state::AppState const& state, SelectionTarget const& target);

// "Accessibility" for an element selected itself, else "Structure".
[[nodiscard]] std::string_view structure_title(SelectionTarget const& target);

// The values of the rows keyed "ParentTree" in the groups named
// "Structure", in order.
[[nodiscard]] std::vector<std::string> parent_tree_values(core::NodeProps const& props);

// `flagged` is the structure index's set of elements that lack an
// alternate text; null without the index.
[[nodiscard]] std::vector<RowSpec> structure_rows(
    StructureFacts const& facts, SelectionTarget const& target, std::set<core::ObjRef> const* flagged);

// Draws the rows; a parent-tree entry that was found carries a check.
void structure_section(std::vector<RowSpec> const& rows, InspectorRequests& requests);

} // namespace quorven::app::inspector

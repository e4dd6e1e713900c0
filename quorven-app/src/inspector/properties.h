#pragma once

// The facts of a selection shown in the inspector's target mode: the
// warning cards, the page's reading order against its paint order, the
// table around a cell, the page-content sections and the core's groups.

#include "inspector/order_comparison.h"
#include "inspector/sections.h"
#include "state/tables.h"

#include <quorven/core/order.h>
#include <quorven/core/props.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorven::app::inspector {

// What the inspector tells about a page's reading order.
struct PageOrderFacts {
    state::ReadingOrderFrom source = state::ReadingOrderFrom::Structure;
    std::shared_ptr<core::order::ReadingOrder const> shown;
    std::shared_ptr<core::order::ReadingOrder const> structure;
    std::shared_ptr<core::order::ReadingOrder const> paint;
    OrderComparison comparison;
    // The standard type (else the role) of each element drawn on the page.
    std::map<std::string, std::string> roles;
};

// The facts of page `page` of a tagged document; none otherwise.
[[nodiscard]] std::optional<PageOrderFacts> page_order_facts(state::AppState& state, std::uint32_t page);

// The rows and columns of a table's grid that the picture shows: at most
// ten rows and eight columns around the selected cell.
struct GridWindow {
    std::uint32_t first_row = 0;
    std::uint32_t rows = 0;
    std::uint32_t first_col = 0;
    std::uint32_t cols = 0;
    friend bool operator==(GridWindow, GridWindow) = default;
};
[[nodiscard]] GridWindow grid_window(
    std::uint32_t rows, std::uint32_t cols, std::optional<std::pair<std::uint32_t, std::uint32_t>> selected);

// The accessible label of a grid cell.
[[nodiscard]] std::string cell_label(core::TableCell const& cell, std::string_view text);

// The body of the "Table" section.
void table_section(state::tables::CellTable const& table, InspectorRequests& requests);

// The bodies of "Reading order" and "Vs paint order".
void reading_order_section(bool overlay_shown, PageOrderFacts const& facts, InspectorRequests& requests);
void order_comparison_section(PageOrderFacts const& facts);

// "Step {}: {}" with the role, the preview and " · goes back up".
[[nodiscard]] std::string step_label(core::order::ReadingStep const& step, std::string const& role);

// The sections of page content (a structure element, marked content, an
// artifact, an operator or a glyph), then the core's other groups.
void section_rows(state::AppState& state, SelectionTarget const& target, std::vector<core::PropGroup> const& groups,
    InspectorRequests& requests);

void properties_block(state::AppState& state, SelectionTarget const& target,
    std::optional<core::NodeProps> const& props, std::vector<NodeWarning> const& warnings,
    std::optional<PageOrderFacts> const& order, std::optional<state::tables::CellTable> const& table,
    InspectorRequests& requests);

} // namespace quorven::app::inspector

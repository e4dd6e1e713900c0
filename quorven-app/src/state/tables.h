#pragma once

// The table around a selected cell, as the inspector and the canvas show it.

#include <quorven/core/table.h>
#include <quorven/core/target.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorven::app::state {

struct AppState;

struct TableView {
    core::TableModel model;
    // One per cell in cell order: the cell element's text, at most 24
    // characters; absent for cells that are no element or have no text.
    std::vector<std::optional<std::string>> previews;
};

} // namespace quorven::app::state

namespace quorven::app::state::tables {

struct CellTable {
    // The target lies in a cell of the table.
    bool in_cell = false;
    // The cell's index in the table's cell list; 0 when in no cell.
    std::uint32_t cell = 0;
    std::shared_ptr<TableView const> table;
};

// The nearest table around a structure element, or around the element that
// owns a marked-content target; none without a document, for other targets
// and when no element on the way up is a table.
[[nodiscard]] std::optional<CellTable> cell_table(AppState& state, core::SelectionTarget const& target);

// Why a cell has no header: the /Headers IDs no cell of the table has, or
// that none was found.
[[nodiscard]] std::string headers_text(std::optional<std::vector<std::string>> const& missing_ids);

} // namespace quorven::app::state::tables

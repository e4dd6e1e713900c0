/*
 * Finds the table that encloses a structure element or a marked-content target, and the cell the
 * target lies in. `cell_table` turns the target into a starting element, walks its path from the
 * deepest entry upwards and asks `table_of` about each structure element on it. `table_of` builds
 * a view on the first request and keeps it in the open document's views, where later requests find
 * it. `headers_text` stands apart and only words a message.
 */
#include "state/tables.h"

#include "state/app_state.h"

#include <quorven/core/hit.h>
#include <quorven/core/view.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace quorven::app::state::tables {

namespace {

constexpr std::size_t cell_preview_chars = 24;

// The table of a structure element, stored absent when the element is not
// found or is no table.
std::shared_ptr<TableView const> table_of(AppState& state, core::SelectionTarget const& element)
{
    // Needs an open document and an element that is a `StructElem`; `cell_table` makes sure of
    // both before it calls.
    auto& tables = state.document->views.tables;
    if (auto const found = tables.find(element); found != tables.end()) {
        return found->second;
    }
    core::Document const& document = state.document->document;
    core::TagTree const& tags = document.tags;
    std::shared_ptr<TableView const> stored;
    auto const index = tags.element_index.find(element.get_if<core::SelectionTarget::StructElem>()->ref);
    if (index != tags.element_index.end()) {
        if (auto model = core::build_table(tags, index->second, core::table_rules(tags))) {
            TableView view;
            view.previews.reserve(model->cells.size());
            for (core::TableCell const& cell : model->cells) {
                std::optional<std::string> preview;
                if (auto const* elem = cell.node.get_if<core::SelectionTarget::StructElem>()) {
                    if (auto const at = tags.element_index.find(elem->ref); at != tags.element_index.end()) {
                        preview = core::view::element_preview(tags, document, at->second, cell_preview_chars);
                    }
                }
                // An absent preview is pushed too, so that `previews[i]` always belongs to
                // `cells[i]`.
                view.previews.push_back(std::move(preview));
            }
            // The loop above reads `model->cells`, so the model is moved out only after it.
            view.model = std::move(*model);
            stored = std::make_shared<TableView const>(std::move(view));
        }
    }
    // A null pointer is stored as well, so that an element that is no table is not looked up again
    // on the next call.
    tables.emplace(element, stored);
    return stored;
}

} // namespace

std::optional<CellTable> cell_table(AppState& state, core::SelectionTarget const& target)
{
    if (!state.document) {
        return std::nullopt;
    }
    std::optional<core::SelectionTarget> start;
    if (target.is<core::SelectionTarget::StructElem>()) {
        start = target;
    } else if (auto const* marked = target.get_if<core::SelectionTarget::MarkedContent>()) {
        // A negative `mcid` has to be ruled out before the cast, which would turn -1 into
        // 4294967295. Until the element summary exists, marked content has no start and the answer
        // is none.
        if (state.document->views.element_summary && marked->mcid >= 0) {
            auto const& owners = state.document->views.element_summary->marked_content_owner;
            if (auto const owner = owners.find({marked->page, static_cast<std::uint32_t>(marked->mcid)});
                owner != owners.end()) {
                start = owner->second;
            }
        }
    }
    if (!start) {
        return std::nullopt;
    }
    std::vector<core::SelectionTarget> const path = core::view::target_path(state.document->document, *start);
    // A path of 4 entries is visited as 3, 2, 1, 0, so the innermost of nested tables wins.
    for (std::size_t at = path.size(); at-- > 0;) {
        if (!path[at].is<core::SelectionTarget::StructElem>()) {
            continue;
        }
        std::shared_ptr<TableView const> table = table_of(state, path[at]);
        if (!table) {
            continue;
        }
        // With the table at index 2 of a path of 6, entries 5, 4 and 3 are compared with its
        // cells. When the start is the table itself, no entry is left to compare and `in_cell`
        // stays false.
        CellTable result {false, 0, table};
        // The deepest entry below the table that is one of its cells.
        for (std::size_t below = path.size(); below-- > at + 1;) {
            auto const& cells = table->model.cells;
            for (std::size_t cell = 0; cell < cells.size(); ++cell) {
                if (cells[cell].node == path[below]) {
                    result.in_cell = true;
                    result.cell = static_cast<std::uint32_t>(cell);
                    return result;
                }
            }
        }
        // The walk ends at the nearest table even when no cell matched, so a cell of an outer
        // table is not reported in its place.
        return result;
    }
    return std::nullopt;
}

std::string headers_text(std::optional<std::vector<std::string>> const& missing_ids)
{
    if (!missing_ids) {
        return "No header cell was found for this cell";
    }
    return fmt::format("/Headers names {}, which no cell of the table has", fmt::join(*missing_ids, ", "));
}

} // namespace quorven::app::state::tables

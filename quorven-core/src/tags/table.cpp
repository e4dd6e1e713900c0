/*
 * Builds a grid model of a Table element and finds the header cells of each of its cells.
 * build_table first gathers the rows through nested row groups, then places the cells row by row
 * so that spans from earlier rows push later cells aside, and flattens the result into one
 * row-major slot array. Only then can headers be assigned: by following listed IDs where a cell
 * has them, otherwise by scanning the finished grid upwards and leftwards. Slot and scan budgets
 * bound the work, and flags in the model tell when either cut the result short.
 */
#include <quorven/core/table.h>

#include <algorithm>
#include <array>
#include <limits>

namespace quorven::core {
namespace {

// Group elements nested this deep are not entered.
constexpr std::uint32_t max_group_depth = 4;

// Caps at the 32-bit maximum instead of wrapping, so an oversized count cannot turn into a small
// one.
std::uint32_t saturate(std::uint64_t value)
{
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(value, std::numeric_limits<std::uint32_t>::max()));
}

// A missing, zero or negative span counts as 1, and a larger one is held to table_max_span, so
// every cell claims at least one column and one row.
std::uint32_t clamp_span(std::optional<std::int64_t> span)
{
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(span.value_or(1), 1, table_max_span));
}

SelectionTarget element_target(TagTree const& tags, std::size_t element)
{
    return SelectionTarget::StructElem {tags.elements[element].object};
}

// What one build keeps per cell besides the model.
struct CellWork {
    // Absent and empty differ here: a header whose list is present but empty still ends a PDF 2.0
    // scan, though for its own headers it is searched by position like a cell without a list.
    std::optional<std::vector<std::string>> headers;
    // Whether the cell's row holds any TD, which decides the direction of a header without a
    // scope.
    bool row_has_td = false;
};

// Finds headers by position in the finished grid. One instance serves all cells of a table,
// because the visit count it carries is the budget of the whole table. `work` must run parallel to
// model.cells.
class HeaderSearch {
public:
    HeaderSearch(TableModel& model, std::vector<CellWork> const& work)
        : m_model(model)
        , m_work(work)
    {
    }

    // Runs the chosen rule set for cell `x`; false once the scan budget is
    // spent.
    bool run(std::size_t x, std::set<std::size_t>& taken, std::vector<HeaderRef>& out)
    {
        TableCell const& cell = m_model.cells[x];
        // The stored span is not trimmed to the grid, so the end is limited here. A cell at column
        // 3 spanning 4 in a grid of 5 columns scans columns 3 and 4.
        std::uint64_t const col_end = std::min<std::uint64_t>(m_model.cols, std::uint64_t {cell.col} + cell.col_span);
        for (std::uint64_t c = cell.col; c < col_end; ++c) {
            if (!scan(x, cell.row, c, true, taken, out)) {
                return false;
            }
        }
        std::uint64_t const row_end = std::min<std::uint64_t>(m_model.rows, std::uint64_t {cell.row} + cell.row_span);
        // Column headers were collected first, so row headers follow them in the output.
        for (std::uint64_t r = cell.row; r < row_end; ++r) {
            if (!scan(x, r, cell.col, false, taken, out)) {
                return false;
            }
        }
        return true;
    }

private:
    std::optional<std::uint32_t> slot(std::uint64_t row, std::uint64_t col) const
    {
        // Row-major: in a grid of 4 columns, row 2, column 1 is slot 9. The callers keep both
        // values inside the grid.
        return m_model.slots[row * m_model.cols + col];
    }

    bool column_header(std::size_t h) const
    {
        TableCell const& cell = m_model.cells[h];
        if (cell.scope) {
            return *cell.scope == CellScope::Column || *cell.scope == CellScope::Both;
        }
        // Without a scope, a header heads its column if it sits in the head group or in a row
        // without any TD.
        return cell.group == RowGroup::Head || !m_work[h].row_has_td;
    }

    bool row_header(std::size_t h) const
    {
        TableCell const& cell = m_model.cells[h];
        if (cell.scope) {
            return *cell.scope == CellScope::Row || *cell.scope == CellScope::Both;
        }
        // The exact opposite of the rule for columns, so a header without a scope works in one
        // direction only.
        return cell.group != RowGroup::Head && m_work[h].row_has_td;
    }

    void take(std::size_t h, std::set<std::size_t>& taken, std::vector<HeaderRef>& out) const
    {
        // A header that spans several scanned lines is met more than once but listed once.
        if (taken.insert(h).second) {
            TableCell const& cell = m_model.cells[h];
            out.push_back({cell.node, cell.scope ? HeaderVia::Scope : HeaderVia::Position});
        }
    }

    // One column upwards from the row above `row` (`upwards`), or one row
    // leftwards from the column left of `col`.
    bool scan(std::size_t x, std::uint64_t row, std::uint64_t col, bool upwards, std::set<std::size_t>& taken,
        std::vector<HeaderRef>& out)
    {
        bool accepted = false;
        // A cell placed past the edge of a cut grid has a column beyond the last one, so the
        // leftward scan then starts at the last column that exists.
        std::uint64_t const steps = upwards ? row : std::min<std::uint64_t>(col, m_model.cols);
        for (std::uint64_t step = 1; step <= steps; ++step) {
            // Headers found up to this point stay in `out`. The flag tells readers of the model
            // that the search is incomplete.
            if (++m_visits > table_scan_budget) {
                m_model.headers_cut = true;
                return false;
            }
            // The nearest slot comes first in both directions: from column 3 the leftward scan
            // visits 2, 1, 0.
            auto const covering = upwards ? slot(row - step, col) : slot(row, steps - step);
            // A gap in an irregular row is passed over and does not end the scan.
            if (!covering || *covering == x) {
                continue;
            }
            std::size_t const h = *covering;
            TableCell const& found = m_model.cells[h];
            // The PDF 1.7 rules take every fitting header up to the table's edge, whatever data
            // cells lie between.
            if (m_model.rules == HeaderRules::Pdf17) {
                if (found.header && (upwards ? column_header(h) : row_header(h))) {
                    take(h, taken, out);
                }
                continue;
            }
            // Under the PDF 2.0 rules, data cells before the first header are skipped, but one
            // after an accepted header ends the scan. Going up through TD, TH b, TH a, TD, TH z
            // takes b and a, and never reaches z.
            if (!found.header) {
                if (accepted) {
                    break;
                }
                continue;
            }
            // A header with its own headers list ends the scan and is not taken itself.
            if (m_work[h].headers) {
                break;
            }
            // A header scoped to the other direction is skipped without ending the scan or
            // counting as accepted.
            if (found.scope && *found.scope == (upwards ? CellScope::Row : CellScope::Column)) {
                continue;
            }
            take(h, taken, out);
            accepted = true;
        }
        return true;
    }

    TableModel& m_model;
    std::vector<CellWork> const& m_work;
    std::uint64_t m_visits = 0;
};

} // namespace

std::string_view header_via_name(HeaderVia via)
{
    static constexpr std::array<std::string_view, 3> names {"headers", "scope", "position"};
    // The names must stay in the order of the enumerators' values. The remainder keeps a value
    // outside the enumeration from reading past the array.
    return names[static_cast<std::size_t>(via) % names.size()];
}

std::string_view row_group_name(RowGroup group)
{
    static constexpr std::array<std::string_view, 3> names {"head", "body", "foot"};
    return names[static_cast<std::size_t>(group) % names.size()];
}

std::string_view cell_scope_name(CellScope scope)
{
    static constexpr std::array<std::string_view, 3> names {"row", "column", "both"};
    return names[static_cast<std::size_t>(scope) % names.size()];
}

std::string_view header_rules_name(HeaderRules rules)
{
    return rules == HeaderRules::Pdf2 ? "pdf2" : "pdf17";
}

HeaderRules table_rules(TagTree const& tags)
{
    return tags.pdf2_rules ? HeaderRules::Pdf2 : HeaderRules::Pdf17;
}

namespace table {

// Appends the rows in document order, each with the group that directly encloses it. Kids of other
// types are not entered, so rows of a table nested in a cell stay out.
void collect_rows(
    TagTree const& tags, std::size_t element, RowGroup group, std::uint32_t depth, std::vector<FoundRow>& out)
{
    for (auto const& kid : tags.elements[element].kids) {
        auto const* child = std::get_if<StructKidElement>(&kid);
        // Kids come after their parent in the element list; anything else
        // is a damaged link that could loop.
        if (!child || child->index >= tags.elements.size() || child->index <= element) {
            continue;
        }
        StructElem const& elem = tags.elements[child->index];
        if (has_standard_type(elem, "TR")) {
            out.push_back({child->index, group});
            continue;
        }
        // Tested after the TR case, so rows inside the deepest permitted group are still
        // collected. The table itself is depth 0, so a fifth nested group is the first one not
        // entered.
        if (depth >= max_group_depth) {
            continue;
        }
        if (has_standard_type(elem, "THead")) {
            collect_rows(tags, child->index, RowGroup::Head, depth + 1, out);
        } else if (has_standard_type(elem, "TBody")) {
            collect_rows(tags, child->index, RowGroup::Body, depth + 1, out);
        } else if (has_standard_type(elem, "TFoot")) {
            collect_rows(tags, child->index, RowGroup::Foot, depth + 1, out);
        }
    }
}

// Follows a cell's listed IDs, and the lists of the headers they name, appending to `out` and
// `missing`. The caller must put the cell itself into `taken` beforehand, or a loop of references
// could list it as its own header.
void resolve_headers(std::vector<TableCell> const& cells,
    std::vector<std::optional<std::vector<std::string>>> const& headers_of, std::size_t cell,
    std::map<std::string, std::size_t> const& ids, std::set<std::size_t>& taken, std::vector<HeaderRef>& out,
    std::vector<std::string>& missing)
{
    // Gives list_of something lasting to return by reference for cells without a list.
    static std::vector<std::string> const none;
    auto const list_of = [&](std::size_t index) -> std::vector<std::string> const& {
        return index < headers_of.size() && headers_of[index] ? *headers_of[index] : none;
    };
    // With no IDs in the table, each listed one is missing, and there is nothing to follow.
    if (ids.empty()) {
        auto const& list = list_of(cell);
        missing.insert(missing.end(), list.begin(), list.end());
        return;
    }
    // Depth first without recursion: a chain of cells each naming the next
    // is as long as the table.
    struct Frame {
        std::size_t cell = 0;
        std::size_t next = 0;
    };
    std::vector<Frame> stack {{cell, 0}};
    while (!stack.empty()) {
        Frame& frame = stack.back();
        auto const& list = list_of(frame.cell);
        if (frame.next >= list.size()) {
            stack.pop_back();
            continue;
        }
        // `next` advances before the push below, which may move the stack and leave `frame`
        // dangling. `id` stays valid because it refers into headers_of.
        std::string const& id = list[frame.next++];
        auto const found = ids.find(id);
        if (found == ids.end()) {
            // IDs missing from the list of a header reached on the way are charged to the starting
            // cell too, and repeats are kept.
            missing.push_back(id);
            continue;
        }
        std::size_t const k = found->second;
        // A cell already taken is not entered again, which ends loops such as a naming b and b
        // naming a.
        if (k >= cells.size() || !taken.insert(k).second) {
            continue;
        }
        out.push_back({cells[k].node, HeaderVia::Headers});
        // Its own list is followed before the rest of the current one: for a cell listing b and c,
        // where b lists a, the order is b, a, c.
        stack.push_back({k, 0});
    }
}

} // namespace table

std::optional<TableModel> build_table(TagTree const& tags, std::size_t element, HeaderRules rules)
{
    if (element >= tags.elements.size() || !has_standard_type(tags.elements[element], "Table")) {
        return std::nullopt;
    }
    TableModel model;
    model.table = element_target(tags, element);
    model.rules = rules;

    std::vector<table::FoundRow> rows;
    table::collect_rows(tags, element, RowGroup::Body, 0, rows);
    model.rows = saturate(rows.size());
    std::uint64_t const row_count = rows.size();
    // The widest the budget lets the grid be.
    std::uint64_t const col_limit
        = std::max<std::uint64_t>(1, table_slot_budget / std::max<std::uint64_t>(1, row_count));

    // Rows grow separately because the table's width is known only after the last cell is placed.
    std::vector<std::vector<std::optional<std::uint32_t>>> row_slots(rows.size());
    std::vector<CellWork> work;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        StructElem const& tr = tags.elements[rows[r].element];
        std::vector<std::size_t> row_cells;
        bool has_td = false;
        for (auto const& kid : tr.kids) {
            auto const* child = std::get_if<StructKidElement>(&kid);
            if (!child || child->index >= tags.elements.size()) {
                continue;
            }
            StructElem const& elem = tags.elements[child->index];
            if (has_standard_type(elem, "TH") || has_standard_type(elem, "TD")) {
                row_cells.push_back(child->index);
                // Settled for the whole row before any cell is built, so a TH that precedes the
                // first TD also sees it.
                has_td = has_td || has_standard_type(elem, "TD");
            }
        }
        std::uint64_t cursor = 0;
        for (std::size_t const cell_element : row_cells) {
            // Steps over slots claimed by row spans from above. If the first cell of row 0 spans
            // two rows, the first cell of row 1 lands in column 1.
            while (cursor < row_slots[r].size() && row_slots[r][cursor]) {
                ++cursor;
            }
            StructElem const& elem = tags.elements[cell_element];
            TableCell cell;
            CellWork cell_work;
            std::optional<std::int64_t> row_span;
            std::optional<std::int64_t> col_span;
            for (auto const& attribute : elem.attributes) {
                // The first attribute object that sets a property wins, and each property is
                // decided on its own, so the row span and the scope may come from different
                // objects.
                if (!row_span && attribute.row_span) {
                    row_span = attribute.row_span;
                }
                if (!col_span && attribute.col_span) {
                    col_span = attribute.col_span;
                }
                if (!cell.scope && attribute.scope) {
                    cell.scope = attribute.scope;
                }
                if (!cell_work.headers && attribute.headers) {
                    cell_work.headers = attribute.headers;
                }
            }
            cell.row_span = clamp_span(row_span);
            cell.col_span = clamp_span(col_span);
            auto const index = static_cast<std::uint32_t>(model.cells.size());
            std::uint64_t const wanted_end = cursor + cell.col_span;
            model.wanted_cols = std::max(model.wanted_cols, wanted_end);
            // With a limit of 10 columns, a cell at column 8 spanning 4 wants to end at 12 but
            // fills only 8 and 9, and the grid is marked as cut. A cell starting past the limit
            // fills no slot but still enters the model.
            std::uint64_t const end = std::min(wanted_end, col_limit);
            if (end < wanted_end) {
                model.grid_cut = true;
            }
            // Row spans stop at the last row of the table but may run on from one row group into
            // the next.
            std::uint64_t const last_row = std::min<std::uint64_t>(row_count, r + std::uint64_t {cell.row_span});
            for (std::uint64_t covered = r; covered < last_row; ++covered) {
                auto& slots = row_slots[covered];
                if (slots.size() < end) {
                    slots.resize(end);
                }
                for (std::uint64_t c = cursor; c < end; ++c) {
                    // Where spans overlap, the cell placed first keeps the slot.
                    if (!slots[c]) {
                        slots[c] = index;
                    }
                }
            }
            cell.node = element_target(tags, cell_element);
            cell.header = has_standard_type(elem, "TH");
            cell.group = rows[r].group;
            cell.row = saturate(r);
            cell.col = saturate(cursor);
            cell.id = elem.id;
            cell_work.row_has_td = has_td;
            model.cells.push_back(std::move(cell));
            // Pushed together with the cell, so one index serves both lists.
            work.push_back(std::move(cell_work));
            cursor = wanted_end;
        }
    }

    std::size_t cols = 0;
    for (auto const& slots : row_slots) {
        cols = std::max(cols, slots.size());
    }
    model.cols = saturate(cols);
    model.slots.reserve(rows.size() * cols);
    for (std::size_t r = 0; r < row_slots.size(); ++r) {
        auto& slots = row_slots[r];
        // Pads each row to the full width, without which the row-major lookup would land in the
        // wrong row. The added slots are empty and count as gaps below.
        slots.resize(cols);
        model.slots.insert(model.slots.end(), slots.begin(), slots.end());
        if (cols != 0) {
            auto const width
                = static_cast<std::size_t>(std::ranges::count_if(slots, [](auto const& s) { return s.has_value(); }));
            if (width != cols) {
                model.irregular.push_back({saturate(r), saturate(width)});
            }
        }
        // Frees each row once copied, so the grid is not held twice in full.
        slots = {};
    }

    std::map<std::string, std::size_t> ids;
    for (std::size_t i = 0; i < model.cells.size(); ++i) {
        if (model.cells[i].id) {
            // When an ID repeats, the last cell carrying it is the one references lead to.
            ids[*model.cells[i].id] = i;
        }
    }
    std::vector<std::optional<std::vector<std::string>>> headers_of;
    headers_of.reserve(work.size());
    for (auto const& cell_work : work) {
        headers_of.push_back(cell_work.headers);
    }

    HeaderSearch search(model, work);
    bool searching = true;
    for (std::size_t x = 0; x < model.cells.size(); ++x) {
        // Starting with the cell itself keeps it out of its own headers.
        std::set<std::size_t> taken {x};
        std::vector<HeaderRef> found;
        // Listed IDs take the place of the positional search and do not draw on the scan budget,
        // so they are resolved even after it is spent.
        if (work[x].headers && !work[x].headers->empty()) {
            table::resolve_headers(model.cells, headers_of, x, ids, taken, found, model.cells[x].missing_header_ids);
        } else if (searching) {
            // Once the budget is spent, later cells without listed IDs get no headers, while this
            // one keeps what it had found.
            searching = search.run(x, taken, found);
        }
        model.cells[x].headers = std::move(found);
    }
    return model;
}

} // namespace quorven::core

#pragma once

// The grid of a Table structure element: its rows and cells placed with
// their spans, the slots each cell covers, the rows whose width differs from
// the table's, and for every cell the header cells a screen reader would
// announce with it, by the PDF 1.7 rules or the ISO 32000-2 algorithm.
// Built on demand from the finished tag tree; types are always the resolved
// standard types.

#include <quorven/core/tags.h>
#include <quorven/core/target.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quorven::core {

enum class HeaderVia : std::uint8_t { Headers, Scope, Position };
enum class RowGroup : std::uint8_t { Head, Body, Foot };
enum class HeaderRules : std::uint8_t { Pdf17, Pdf2 };

// "headers", "scope", "position"; "head", "body", "foot"; "row", "column",
// "both"; "pdf17", "pdf2".
[[nodiscard]] std::string_view header_via_name(HeaderVia via);
[[nodiscard]] std::string_view row_group_name(RowGroup group);
[[nodiscard]] std::string_view cell_scope_name(CellScope scope);
[[nodiscard]] std::string_view header_rules_name(HeaderRules rules);

struct HeaderRef {
    SelectionTarget cell;
    HeaderVia via = HeaderVia::Position;
    friend bool operator==(HeaderRef const&, HeaderRef const&) = default;
};

struct TableCell {
    SelectionTarget node;
    bool header = false;
    RowGroup group = RowGroup::Body;
    std::uint32_t row = 0;
    std::uint32_t col = 0;
    // After clamping to 1..1000.
    std::uint32_t row_span = 1;
    std::uint32_t col_span = 1;
    std::optional<CellScope> scope;
    std::optional<std::string> id;
    // In the order found, no repeats.
    std::vector<HeaderRef> headers;
    // /Headers ids that no cell of the table has.
    std::vector<std::string> missing_header_ids;
};

struct IrregularRow {
    std::uint32_t row = 0;
    std::uint32_t width = 0;
    friend bool operator==(IrregularRow, IrregularRow) = default;
};

// Slots a table's grid may hold in all (rows × columns). A table whose
// cells would make it wider is cut at the column where the budget ends, as
// a row span is cut at the last row, and says so in `grid_cut`.
inline constexpr std::uint64_t table_slot_budget = 1'000'000;
// Slot visits the header search of one table may make; past it the
// remaining cells get their /Headers only, and `headers_cut` is set.
inline constexpr std::uint64_t table_scan_budget = 20'000'000;
// The span clamp.
inline constexpr std::int64_t table_max_span = 1000;

struct TableModel {
    SelectionTarget table;
    HeaderRules rules = HeaderRules::Pdf17;
    std::uint32_t rows = 0;
    std::uint32_t cols = 0;
    // Row by row, then kid order within the row.
    std::vector<TableCell> cells;
    // rows × cols entries, row by row: the index of the covering cell.
    std::vector<std::optional<std::uint32_t>> slots;
    std::vector<IrregularRow> irregular;
    // The grid reached `table_slot_budget` and was cut; the widest row's
    // width before the cut is `wanted_cols`.
    bool grid_cut = false;
    std::uint64_t wanted_cols = 0;
    // The header search reached `table_scan_budget`.
    bool headers_cut = false;
};

// The model of element `element` (an index of the tree), or nothing when
// its standard type is not "Table".
[[nodiscard]] std::optional<TableModel> build_table(TagTree const& tags, std::size_t element, HeaderRules rules);

// The rules a table of this tree is read by: pdf2 exactly when the tree
// follows the PDF 2.0 rules.
[[nodiscard]] HeaderRules table_rules(TagTree const& tags);

namespace table {

struct FoundRow {
    std::size_t element = 0;
    RowGroup group = RowGroup::Body;
};

// Appends the TR elements below `element`, entering THead, TBody and TFoot
// (with their group) while `depth` is below 4.
void collect_rows(
    TagTree const& tags, std::size_t element, RowGroup group, std::uint32_t depth, std::vector<FoundRow>& out);

// Follows the /Headers ids of cell `cell`, depth first: each id that names a
// cell not yet taken adds it (via headers) and then that cell's own ids; an
// id no cell has goes to `missing`.
void resolve_headers(std::vector<TableCell> const& cells,
    std::vector<std::optional<std::vector<std::string>>> const& headers_of, std::size_t cell,
    std::map<std::string, std::size_t> const& ids, std::set<std::size_t>& taken, std::vector<HeaderRef>& out,
    std::vector<std::string>& missing);

} // namespace table

} // namespace quorven::core

/*
 * Builds small structure trees in memory, runs build_table on them and compares the grid, spans
 * and header cells it returns with expected text. The cell helper adds a TH or TD with its
 * attributes to a row, and summary flattens a TableModel into lines, so a case is a builder
 * function plus a list of strings. Cell numbers in those lines are positions in model.cells, which
 * match the order in which the cases add their cells. Two further tests cover which elements yield
 * a model at all and how the grid is cut at the slot budget.
 */
#include <quorven/core/table.h>

#include "structure_fixtures.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>
#include <string>
#include <vector>

namespace quorven::core {
namespace {

using fixtures::TreeBuilder;

// The fields default to nullopt, so a case names just what it sets. Designated initializers must
// follow the declaration order, so swapping two fields here can stop cases below from compiling.
struct CellSpec {
    std::optional<std::int64_t> row_span = std::nullopt;
    std::optional<std::int64_t> col_span = std::nullopt;
    std::optional<CellScope> scope = std::nullopt;
    std::optional<std::string> id = std::nullopt;
    std::optional<std::vector<std::string>> headers = std::nullopt;
};

std::size_t cell(TreeBuilder& b, std::size_t row, std::string type, CellSpec spec = {})
{
    std::size_t const index = b.add(std::move(type), row);
    StructAttribute attribute;
    attribute.row_span = spec.row_span;
    attribute.col_span = spec.col_span;
    attribute.scope = spec.scope;
    attribute.headers = spec.headers;
    // The attribute is attached even for an empty spec, so a plain cell carries one with no spans,
    // scope or headers set.
    b.attribute(index, attribute);
    b[index].id = spec.id;
    return index;
}

// One line per cell: "r,c rs x cs [group] <- header cells (index and via)
// ! missing ids", then the slots row by row ("." for empty) and the
// irregular rows: the whole model in a form a table of cases can state.
std::vector<std::string> summary(TableModel const& model)
{
    std::vector<std::string> lines;
    lines.push_back(fmt::format("{}x{} {}", model.rows, model.cols, header_rules_name(model.rules)));
    // A header is recorded by its node, not by a cell index, so it is looked up again in
    // model.cells. A "?" in a line would mean a header that is not a cell of this model; no
    // expected list has one.
    auto const index_of = [&](SelectionTarget const& target) {
        for (std::size_t i = 0; i < model.cells.size(); ++i) {
            if (model.cells[i].node == target) {
                return fmt::format("{}", i);
            }
        }
        return std::string("?");
    };
    for (auto const& c : model.cells) {
        std::string line = fmt::format("{}{},{} {}x{} {}", c.header ? "TH " : "TD ", c.row, c.col, c.row_span,
            c.col_span, row_group_name(c.group));
        for (auto const& h : c.headers) {
            line += fmt::format(" <{}:{}", index_of(h.cell), header_via_name(h.via));
        }
        // Missing IDs print after the headers that were found, whatever their place in /Headers.
        for (auto const& m : c.missing_header_ids) {
            line += " !" + m;
        }
        lines.push_back(line);
    }
    // Slot rows are printed for up to 8 columns. A wider model, such as the 2x1000 case, is stated
    // by its cells and irregular rows alone.
    for (std::uint32_t r = 0; r < model.rows && model.cols <= 8; ++r) {
        std::string row = "|";
        for (std::uint32_t c = 0; c < model.cols; ++c) {
            // Slots are row-major: with 3 columns, row 1, column 2 is slot 1 * 3 + 2 = 5. Each
            // filled slot holds an index into model.cells.
            auto const& slot = model.slots[std::size_t {r} * model.cols + c];
            row += slot ? fmt::format("{}", *slot) : ".";
        }
        lines.push_back(row);
    }
    for (auto const& irregular : model.irregular) {
        lines.push_back(fmt::format("irregular {} {}", irregular.row, irregular.width));
    }
    return lines;
}

TEST(TableTest, GridsAndHeaders)
{
    struct Case {
        char const* name;
        HeaderRules rules;
        std::function<std::size_t(TreeBuilder&)> build;
        std::vector<std::string> expected;
    };
    // Run under both rule sets, which differ on the last cell. For TD 3, pdf17 collects both
    // headers above it, nearest first (2, then 0), while pdf2 keeps 2 alone.
    auto const column_of_four = [](TreeBuilder& b) {
        auto const t = b.add("Table");
        for (auto const* type : {"TH", "TD", "TH", "TD"}) {
            cell(b, b.add("TR", t), type);
        }
        return t;
    };
    // TH 1 gets cell 0 through its /Headers. TD 2 has none and looks upwards: pdf17 gives it 1 and
    // 0, while under pdf2 the scan ends at TH 1 without taking it, so TD 2 has no header.
    auto const own_headers_above = [](TreeBuilder& b) {
        auto const t = b.add("Table");
        cell(b, b.add("TR", t), "TH", {.id = "a"});
        cell(b, b.add("TR", t), "TH", {.headers = std::vector<std::string> {"a"}});
        cell(b, b.add("TR", t), "TD");
        return t;
    };
    // The row scope keeps TH 1 from heading column 0, so TD 3 in the body finds TH 0 alone, while
    // TD 2 beside TH 1 gets it by scope. Rows 0 and 2 fill one of the two columns and are
    // irregular.
    auto const scoped_row_in_head = [](TreeBuilder& b) {
        auto const t = b.add("Table");
        auto const head = b.add("THead", t);
        cell(b, b.add("TR", head), "TH");
        auto const second = b.add("TR", head);
        cell(b, second, "TH", {.scope = CellScope::Row});
        cell(b, second, "TD");
        cell(b, b.add("TR", b.add("TBody", t)), "TD");
        return t;
    };
    Case const cases[] = {
        {"spans below 1 and above 1000", HeaderRules::Pdf17,
            [](TreeBuilder& b) {
                auto const t = b.add("Table");
                cell(b, b.add("TR", t), "TD", {.row_span = 0});
                // Spans are clamped to 1..1000: 0 and -3 become 1, and 5000 becomes 1000. Row 0
                // then covers 1 column of 1000, hence the irregular line.
                cell(b, b.add("TR", t), "TD", {.row_span = -3, .col_span = 5000});
                return t;
            },
            {"2x1000 pdf17", "TD 0,0 1x1 body", "TD 1,0 1x1000 body", "irregular 0 1"}},
        {"a row span past the last row is cut there", HeaderRules::Pdf17,
            [](TreeBuilder& b) {
                auto const t = b.add("Table");
                cell(b, b.add("TR", t), "TD");
                // The cell keeps its declared span (3x1), but row 1 is the last row, so it fills
                // one slot and the table does not grow.
                cell(b, b.add("TR", t), "TD", {.row_span = 3});
                return t;
            },
            {"2x1 pdf17", "TD 0,0 1x1 body", "TD 1,0 3x1 body", "|0", "|1"}},
        {"two cells claim one slot: the first keeps it", HeaderRules::Pdf17,
            [](TreeBuilder& b) {
                auto const t = b.add("Table");
                auto const first = b.add("TR", t);
                cell(b, first, "TD");
                cell(b, first, "TD", {.row_span = 2});
                // This cell starts in free column 0 and would also cover column 1, which cell 1
                // holds from the row above. The slot stays with cell 1, giving "|21", though cell
                // 2 still reports a 1x2 span.
                cell(b, b.add("TR", t), "TD", {.col_span = 2});
                return t;
            },
            {"2x2 pdf17", "TD 0,0 1x1 body", "TD 0,1 2x1 body", "TD 1,0 1x2 body", "|01", "|21"}},
        {"rows of widths 3, 2 and 3", HeaderRules::Pdf17,
            [](TreeBuilder& b) {
                auto const t = b.add("Table");
                for (int width : {3, 2, 3}) {
                    auto const row = b.add("TR", t);
                    for (int i = 0; i < width; ++i) {
                        cell(b, row, "TD");
                    }
                }
                return t;
            },
            {"3x3 pdf17", "TD 0,0 1x1 body", "TD 0,1 1x1 body", "TD 0,2 1x1 body", "TD 1,0 1x1 body", "TD 1,1 1x1 body",
                "TD 2,0 1x1 body", "TD 2,1 1x1 body", "TD 2,2 1x1 body", "|012", "|34.", "|567", "irregular 1 2"}},
        {"row groups: nested groups, and rows too deep to find", HeaderRules::Pdf17,
            [](TreeBuilder& b) {
                auto const t = b.add("Table");
                // With a TBody inside a THead the inner group decides, so the row is body and not
                // head.
                cell(b, b.add("TR", b.add("TBody", b.add("THead", t))), "TD");
                cell(b, b.add("TR", b.add("TFoot", t)), "TD");
                std::size_t group = t;
                for (int depth = 0; depth < 4; ++depth) {
                    group = b.add("TBody", group);
                }
                // Below four nested groups a row is still found and becomes row 2. The next one
                // sits a group deeper and is left out, so the model has 3 rows, not 4.
                cell(b, b.add("TR", group), "TD");
                cell(b, b.add("TR", b.add("TBody", group)), "TD");
                return t;
            },
            {"3x1 pdf17", "TD 0,0 1x1 body", "TD 1,0 1x1 foot", "TD 2,0 1x1 body", "|0", "|1", "|2"}},
        {"/Headers depth first, a missing id listed", HeaderRules::Pdf17,
            [](TreeBuilder& b) {
                auto const t = b.add("Table");
                auto const row = b.add("TR", t);
                cell(b, row, "TH", {.id = "h0"});
                cell(b, row, "TH", {.id = "h1", .headers = std::vector<std::string> {"h0"}});
                // Following h1 leads on to the h0 that h1 lists itself, so this cell gets 1 and
                // then 0. The unknown ID does not stop the search.
                cell(b, row, "TD", {.headers = std::vector<std::string> {"h1", "nope"}});
                return t;
            },
            {"1x3 pdf17", "TH 0,0 1x1 body", "TH 0,1 1x1 body <0:headers",
                "TD 0,2 1x1 body <1:headers <0:headers !nope", "|012"}},
        {"/Headers naming the cell itself", HeaderRules::Pdf17,
            [](TreeBuilder& b) {
                auto const t = b.add("Table");
                auto const row = b.add("TR", t);
                cell(b, row, "TH");
                // The ID exists, so it is not reported missing, but a cell never becomes its own
                // header. The TH to its left is not picked up either, since the cell has /Headers
                // of its own.
                cell(b, row, "TD", {.id = "me", .headers = std::vector<std::string> {"me"}});
                return t;
            },
            {"1x2 pdf17", "TH 0,0 1x1 body", "TD 0,1 1x1 body", "|01"}},
        {"/Headers in a table without ids", HeaderRules::Pdf17,
            [](TreeBuilder& b) {
                auto const t = b.add("Table");
                cell(b, b.add("TR", t), "TD", {.headers = std::vector<std::string> {"a", "b"}});
                return t;
            },
            {"1x1 pdf17", "TD 0,0 1x1 body !a !b", "|0"}},
        {"one column TH TD TH TD by pdf17", HeaderRules::Pdf17, column_of_four,
            {"4x1 pdf17", "TH 0,0 1x1 body", "TD 1,0 1x1 body <0:position", "TH 2,0 1x1 body <0:position",
                "TD 3,0 1x1 body <2:position <0:position", "|0", "|1", "|2", "|3"}},
        {"one column TH TD TH TD by pdf2", HeaderRules::Pdf2, column_of_four,
            {"4x1 pdf2", "TH 0,0 1x1 body", "TD 1,0 1x1 body <0:position", "TH 2,0 1x1 body <0:position",
                "TD 3,0 1x1 body <2:position", "|0", "|1", "|2", "|3"}},
        {"a header above with /Headers of its own, pdf17", HeaderRules::Pdf17, own_headers_above,
            {"3x1 pdf17", "TH 0,0 1x1 body", "TH 1,0 1x1 body <0:headers", "TD 2,0 1x1 body <1:position <0:position",
                "|0", "|1", "|2"}},
        {"a header above with /Headers of its own ends the pdf2 scan", HeaderRules::Pdf2, own_headers_above,
            {"3x1 pdf2", "TH 0,0 1x1 body", "TH 1,0 1x1 body <0:headers", "TD 2,0 1x1 body", "|0", "|1", "|2"}},
        {"a row-scoped TH in the head, pdf17", HeaderRules::Pdf17, scoped_row_in_head,
            {"3x2 pdf17", "TH 0,0 1x1 head", "TH 1,0 1x1 head <0:position", "TD 1,1 1x1 head <1:scope",
                "TD 2,0 1x1 body <0:position", "|0.", "|12", "|3.", "irregular 0 1", "irregular 2 1"}},
        {"a row-scoped TH in the head, pdf2", HeaderRules::Pdf2, scoped_row_in_head,
            {"3x2 pdf2", "TH 0,0 1x1 head", "TH 1,0 1x1 head <0:position", "TD 1,1 1x1 head <1:scope",
                "TD 2,0 1x1 body <0:position", "|0.", "|12", "|3.", "irregular 0 1", "irregular 2 1"}},
        {"no rows", HeaderRules::Pdf17, [](TreeBuilder& b) { return b.add("Table"); }, {"0x0 pdf17"}},
        {"rows without cells", HeaderRules::Pdf17,
            [](TreeBuilder& b) {
                auto const t = b.add("Table");
                b.add("TR", t);
                // A P in a row is not a cell, so both rows count but the table has no columns.
                b.add("P", b.add("TR", t));
                return t;
            },
            {"2x0 pdf17", "|", "|"}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        TreeBuilder builder;
        std::size_t const table = c.build(builder);
        auto const model = build_table(builder.tree(), table, c.rules);
        // Fatal, because the model is dereferenced from here on.
        ASSERT_TRUE(model.has_value());
        EXPECT_EQ(summary(*model), c.expected);
        EXPECT_EQ(model->table, SelectionTarget::StructElem {fixtures::object_of(table)});
        EXPECT_EQ(model->slots.size(), std::size_t {model->rows} * model->cols);
        EXPECT_FALSE(model->grid_cut);
    }
}

TEST(TableTest, OnlyTablesHaveAModel)
{
    TreeBuilder builder;
    auto const table = builder.add("Table");
    auto const row = builder.add("TR", table);
    auto const td = cell(builder, row, "TD");
    auto const mapped = builder.add("Tabelle");
    // The standard type decides, not the role name, so a "Tabelle" mapped to Table has a model
    // even without rows.
    builder[mapped].standard_type = "Table";
    auto const unmapped = builder.add("Figure");
    builder[unmapped].standard_type.reset();
    EXPECT_TRUE(build_table(builder.tree(), table, HeaderRules::Pdf17).has_value());
    EXPECT_TRUE(build_table(builder.tree(), mapped, HeaderRules::Pdf17).has_value());
    // A row, a cell, an element without a standard type and an index past the end of the tree all
    // give an empty result.
    for (auto const index : {row, td, unmapped, std::size_t {999}}) {
        EXPECT_FALSE(build_table(builder.tree(), index, HeaderRules::Pdf17).has_value()) << index;
    }
}

// One row of 10,000 cells spanning 1,000 columns each, in 100 rows, would ask
// for 10^9 slots; the grid stops at the slot budget and says it was cut.
TEST(TableTest, HostileSpansStayWithinTheSlotBudget)
{
    TreeBuilder builder;
    auto const table = builder.add("Table");
    std::size_t const rows = 100;
    for (std::size_t r = 0; r < rows; ++r) {
        auto const row = builder.add("TR", table);
        // The first row wants 10,000 * 1,000 = 10,000,000 columns, each 100 rows deep. The other
        // 99 rows add one cell each, which makes 10,099 cells.
        for (int i = 0; i < (r == 0 ? 10'000 : 1); ++i) {
            cell(builder, row, i == 0 ? "TH" : "TD", {.row_span = r == 0 ? 100 : 1, .col_span = 1000});
        }
    }
    auto const model = build_table(builder.tree(), table, HeaderRules::Pdf17);
    ASSERT_TRUE(model.has_value());
    EXPECT_TRUE(model->grid_cut);
    EXPECT_EQ(model->wanted_cols, 10'000'000u);
    EXPECT_EQ(model->rows, rows);
    // Widened before multiplying, so that a product too big for 32 bits could not wrap and pass
    // the check.
    EXPECT_LE(std::uint64_t {model->rows} * model->cols, table_slot_budget);
    EXPECT_EQ(model->slots.size(), std::size_t {model->rows} * model->cols);
    EXPECT_EQ(model->cells.size(), 10'000u + rows - 1);
    // Every cell keeps its declared spans; cells past the cut cover nothing.
    EXPECT_EQ(model->cells.back().col_span, 1000u);
    // The cells of the first row reach down through all 100 rows, so each row covers every column
    // that was kept.
    EXPECT_TRUE(model->irregular.empty());
}

} // namespace
} // namespace quorven::core

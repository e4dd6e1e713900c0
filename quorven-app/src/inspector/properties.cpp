/*
 * Draws the properties body of the inspector for one target: warning cards, then the reading order
 * and table sections the caller supplies facts for, then the property groups. Rows are built anew
 * each frame, and a click only writes into the InspectorRequests handed down, so nothing drawn
 * later in the frame sees a changed selection. page_order_facts has to run before the order
 * sections, as it fetches the orders they read and caches their comparison by page. Content
 * targets pass through section_rows, which adds sections of its own and then leaves out the core
 * groups these replace.
 */
#include "inspector/properties.h"

#include "components/draw.h"
#include "components/shaped_text.h"
#include "components/tooltip.h"
#include "inspector/content_facts.h"
#include "inspector/damage.h"
#include "inspector/geometry.h"
#include "inspector/header.h"
#include "inspector/object_sections.h"
#include "inspector/paint_order.h"
#include "inspector/state_rows.h"
#include "inspector/structure_rows.h"
#include "platform/a11y.h"
#include "theme/theme.h"

#include <quorven/core/format.h>
#include <quorven/core/view.h>

#include <fmt/format.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

namespace quorven::app::inspector {

namespace {

namespace palette = theme::palette;
namespace a11y = platform::a11y;
using T = SelectionTarget;
using core::order::ReadingStep;
using theme::Color32;

// Indexed by the numeric value of a step's role class, so the entries must keep the order of that
// enum. The drawing code clamps the index to 10, the last entry, which makes role_other the colour
// of any larger value.
constexpr std::array<Color32, 11> role_class_colours {theme::palette::role_heading, theme::palette::role_paragraph,
    theme::palette::role_figure, theme::palette::role_caption, theme::palette::role_table, theme::palette::role_list,
    theme::palette::role_link, theme::palette::role_inline, theme::palette::role_group, theme::palette::role_artifact,
    theme::palette::role_other};

Color32 scaled_all(Color32 colour, float k)
{
    return theme::scaled(colour, k);
}

std::string_view via_label(core::HeaderVia via)
{
    // With no default case a compiler can warn when an enumerator is added. The return after the
    // switch serves values outside the enum.
    switch (via) {
    case core::HeaderVia::Headers:
        return "Headers";
    case core::HeaderVia::Scope:
        return "Scope";
    case core::HeaderVia::Position:
        return "position";
    }
    return "position";
}

std::string_view via_tooltip(core::HeaderVia via)
{
    switch (via) {
    case core::HeaderVia::Headers:
        return "Named by this cell's /Headers list";
    case core::HeaderVia::Scope:
        return "The header's /Scope reaches this cell";
    case core::HeaderVia::Position:
        return "A header without /Scope, found by where it sits";
    }
    return {};
}

// The previews run parallel to the model's cells, but the list may be shorter or hold unset
// entries. Both give empty text.
std::string cell_text(state::TableView const& view, std::size_t index)
{
    if (index < view.previews.size() && view.previews[index]) {
        return *view.previews[index];
    }
    return {};
}

// A data cell is a problem when no header was found for it. A header cell may go without headers,
// but either kind is a problem when its list names an ID that no cell has.
bool header_problem(core::TableCell const& cell)
{
    return (!cell.header && cell.headers.empty()) || !cell.missing_header_ids.empty();
}

// Draws the visible part of the table as clickable boxes placed by hand. Each cell is cut to the
// window that grid_window chose, and a click asks for the cell's node to be selected.
void table_grid(state::tables::CellTable const& context, InspectorRequests& requests)
{
    core::TableModel const& model = context.table->model;
    // An empty table has to stop here: the column width divides by the number of columns, and the
    // unsigned `rows - 1` would wrap.
    if (model.rows == 0 || model.cols == 0) {
        return;
    }
    std::optional<std::pair<std::uint32_t, std::uint32_t>> selected;
    if (context.in_cell && context.cell < model.cells.size()) {
        selected = std::pair {model.cells[context.cell].row, model.cells[context.cell].col};
    }
    GridWindow const window = grid_window(model.rows, model.cols, selected);
    ImGuiWindow* imgui_window = ImGui::GetCurrentWindow();
    ImDrawList* draw_list = imgui_window->DrawList;
    float const width = ImGui::GetContentRegionAvail().x;
    // Each row is 24 high with gaps of 2 between rows, so 10 rows take 240 + 18 = 258. The step of
    // 26 used for placing the cells is the sum of the two.
    float const height = static_cast<float>(window.rows) * 24.0F + static_cast<float>(window.rows - 1) * 2.0F;
    ImVec2 const origin = imgui_window->DC.CursorPos;
    // The dummy reserves the whole grid in the layout. The cells are then placed from the saved
    // `origin` and registered without moving the cursor, so what follows lands below the grid.
    ImGui::Dummy({width, height});
    // The gaps are taken off before dividing: a width of 300 with 8 columns gives (300 - 14) / 8 =
    // 35.75. In a narrow panel the minimum of 18 wins, and the grid may then be wider than the
    // space.
    float const column
        = std::max((width - static_cast<float>(window.cols - 1) * 2.0F) / static_cast<float>(window.cols), 18.0F);
    for (std::size_t i = 0; i < model.cells.size(); ++i) {
        core::TableCell const& cell = model.cells[i];
        // A span is cut to the window. A cell at row 3 that is 4 rows tall, in a window starting
        // at row 5, gives r0 = 5 and r1 = 7 and is drawn two rows tall. A cell wholly outside ends
        // with an empty range and is skipped.
        std::uint32_t const r0 = std::max(cell.row, window.first_row);
        std::uint32_t const r1 = std::min(cell.row + cell.row_span, window.first_row + window.rows);
        std::uint32_t const c0 = std::max(cell.col, window.first_col);
        std::uint32_t const c1 = std::min(cell.col + cell.col_span, window.first_col + window.cols);
        if (r0 >= r1 || c0 >= c1) {
            continue;
        }
        ImVec2 const min {origin.x + static_cast<float>(c0 - window.first_col) * (column + 2.0F),
            origin.y + static_cast<float>(r0 - window.first_row) * 26.0F};
        // A merged cell covers the gaps inside it but not the one after it: two rows give 2 * 26 -
        // 2 = 50, which is 24 + 2 + 24.
        ImRect const rect {min,
            min
                + ImVec2 {
                    static_cast<float>(c1 - c0) * (column + 2.0F) - 2.0F, static_cast<float>(r1 - r0) * 26.0F - 2.0F}};
        std::string const text = cell_text(*context.table, i);
        // The ID follows the index in the model rather than the place on screen, so a cell keeps
        // it when the window moves over the table.
        ImGuiID const id = ImGui::GetID(static_cast<int>(i));
        // The report comes before ItemAdd, so a cell scrolled out of view is still announced to
        // assistive technology.
        components::report_widget({}, id, a11y::Role::Button, cell_label(cell, text), rect);
        bool hovered = false;
        bool clicked = false;
        if (ImGui::ItemAdd(rect, id)) {
            bool held = false;
            clicked = ImGui::ButtonBehavior(rect, id, &hovered, &held);
        }
        // Also asked outside the ItemAdd branch, so that a press through assistive technology
        // works on a cell that is clipped.
        if (components::take_accessibility_actions(id, true)) {
            clicked = true;
        }
        bool const is_selected = context.in_cell && i == context.cell;
        bool const problem = header_problem(cell);
        // Selection takes precedence over the problem border. A selected problem cell is outlined
        // in the accent colour, though its tooltip below still tells of the problem.
        if (is_selected) {
            components::fill_rect(draw_list, rect, theme::with_alpha(palette::accent, 31), 4.0F);
            components::stroke_rect_inside(draw_list, rect, palette::accent, 4.0F, 1.5F);
        } else if (hovered) {
            components::fill_rect(draw_list, rect, palette::control, 4.0F);
            components::fill_rect(draw_list, rect, theme::white_alpha(10), 4.0F);
            components::stroke_rect_inside(
                draw_list, rect, problem ? palette::warning : palette::control_hovered, 4.0F, problem ? 2.0F : 1.0F);
        } else {
            components::fill_rect(draw_list, rect, cell.header ? palette::control : palette::badge_fill, 4.0F);
            components::stroke_rect_inside(
                draw_list, rect, problem ? palette::warning : palette::badge_stroke, 4.0F, problem ? 1.5F : 1.0F);
        }
        if (hovered) {
            ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        }
        theme::FontRef const font
            = cell.header ? theme::font(theme::Face::InterBold, 11.0F) : theme::font(theme::Face::InterRegular, 11.0F);
        ImVec2 const extent = components::text_size(font, text);
        // The clip is 3 pixels narrower than the cell on each side, so long text is cut before it
        // reaches the border. Passing true intersects it with the current clip, which keeps the
        // text inside the panel.
        draw_list->PushClipRect({rect.Min.x + 3.0F, rect.Min.y}, {rect.Max.x - 3.0F, rect.Max.y}, true);
        components::draw_text(draw_list, font, {rect.Min.x + 6.0F, rect.GetCenter().y - extent.y / 2.0F},
            cell.header ? palette::strong_text : palette::text, text);
        draw_list->PopClipRect();
        // When no ID is missing, the cell is here because no header was found for it, so nullopt
        // is passed in place of a list.
        if (problem) {
            components::Response response {id, rect, rect, imgui_window};
            response.hovered = hovered;
            components::hint_tooltip(response,
                state::tables::headers_text(cell.missing_header_ids.empty()
                        ? std::nullopt
                        : std::optional<std::vector<std::string>> {cell.missing_header_ids}));
        }
        if (clicked) {
            // The selection is only requested, so `context` and the model go on describing the
            // same table for the rest of the loop.
            requests.select = cell.node;
        }
    }
    // The limits must match those of grid_window, since the label is wanted only when something
    // was left out. With 30 rows and the cell at index 12 selected, the window starts at 7 and the
    // label reads "rows 8–17 of 30".
    if (model.rows > 10 || model.cols > 8) {
        ImGui::Dummy({0.0F, 4.0F - ImGui::GetStyle().ItemSpacing.y});
        theme::FontRef const font = theme::font(theme::Face::InterRegular, 10.0F);
        std::string const label = fmt::format("rows {}\u2013{} of {}, columns {}\u2013{} of {}", window.first_row + 1,
            window.first_row + window.rows, model.rows, window.first_col + 1, window.first_col + window.cols,
            model.cols);
        ImGui::PushFont(font.font, font.size);
        ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(theme::to_imgui(palette::muted_text)), "%s", label.c_str());
        ImGui::PopFont();
        panel_dump().rows.push_back({"Table", "window", label, true});
    }
}

// The element target of index `element` of the tag tree.
SelectionTarget element_target(core::Document const& document, std::size_t element)
{
    // The index is not checked here. page_order_facts drops steps beyond the element list before
    // they can reach this call.
    return T::StructElem {document.tags.elements[element].object};
}

} // namespace

// Collects what the two order sections draw for a page. The result is all or nothing: without a
// document, without tags, or when a needed order is unavailable, it is nullopt, so the drawing
// code can dereference the orders freely.
std::optional<PageOrderFacts> page_order_facts(state::AppState& state, std::uint32_t page)
{
    if (!state.document || state.document->document.tags.elements.empty()) {
        return std::nullopt;
    }
    core::Document const& document = state.document->document;
    PageOrderFacts facts;
    // Both orders are fetched whichever one is shown, because the comparison section reads steps
    // from each.
    facts.structure = state::page_reading_order(state, page, core::order::OrderSource::Structure);
    facts.paint = state::page_reading_order(state, page, core::order::OrderSource::Paint);
    if (!facts.structure || !facts.paint) {
        return std::nullopt;
    }
    // The comparison is worked out once for a page and then taken from the views. Nothing here
    // drops an entry, so code that changes the tags or the captured content must see to the cache.
    auto found = state.document->views.order_comparisons.find(page);
    if (found == state.document->views.order_comparisons.end()) {
        auto indices = [&](core::order::OrderSource source) {
            std::vector<std::size_t> list;
            for (core::order::OrderedStep const& step :
                core::order::page_reading_order(document.tags, document, page, source)) {
                // A step without a valid element is left out of the lists, which keeps the
                // callback given to compare_orders within the element list.
                if (step.element < document.tags.elements.size()) {
                    list.push_back(step.element);
                }
            }
            return list;
        };
        std::vector<std::size_t> const a = indices(core::order::OrderSource::Structure);
        std::vector<std::size_t> const b = indices(core::order::OrderSource::Paint);
        // emplace returns the new entry, so `found` points at the comparison whether it was cached
        // or has just been made.
        found = state.document->views.order_comparisons
                    .emplace(page,
                        compare_orders(a, b, [&](std::size_t element) { return element_target(document, element); }))
                    .first;
    }
    facts.comparison = found->second;
    facts.source = state.view.options.reading_order_from;
    // Structure and paint order are at hand already; only the speech order needs another fetch,
    // and that is why `shown` is tested again below.
    switch (facts.source) {
    case state::ReadingOrderFrom::Structure:
        facts.shown = facts.structure;
        break;
    case state::ReadingOrderFrom::Paint:
        facts.shown = facts.paint;
        break;
    case state::ReadingOrderFrom::Speech:
        facts.shown = state::page_order(state, page, state::ReadingOrderFrom::Speech);
        break;
    }
    if (!facts.shown) {
        return std::nullopt;
    }
    for (core::view::TagBox const& box : *state::page_tag_boxes(state, page)) {
        // `standard` wins when it is filled in: a box with role "Heading1" and standard "H1" is
        // listed as H1. The key is the same one reading_order_section builds from a step's target.
        facts.roles[core::target_key(box.id)] = box.standard.empty() ? box.role : box.standard;
    }
    return facts;
}

// Chooses which part of a table to draw, at most 10 rows by 8 columns. It starts at the first row
// and column unless the table is larger and a cell is selected, in which case the window is moved
// to contain that cell.
GridWindow grid_window(
    std::uint32_t rows, std::uint32_t cols, std::optional<std::pair<std::uint32_t, std::uint32_t>> selected)
{
    GridWindow window;
    window.rows = std::min(rows, 10U);
    window.cols = std::min(cols, 8U);
    if (rows > 10 && selected) {
        // Five rows are kept before the selected one where possible. Of 30 rows, index 12 starts
        // the window at 7, index 3 at 0, and index 28 at 20 rather than 23, so that the window
        // stays full. The test before the subtraction keeps the unsigned value from wrapping.
        std::uint32_t const r = std::min(selected->first, rows - 1);
        window.first_row = std::min(r >= 5 ? r - 5 : 0U, rows - 10);
    }
    if (cols > 8 && selected) {
        // The same rule with four columns before the selected one: of 12 columns, index 6 starts
        // the window at 2 and shows indices 2 to 9.
        std::uint32_t const c = std::min(selected->second, cols - 1);
        window.first_col = std::min(c >= 4 ? c - 4 : 0U, cols - 8);
    }
    return window;
}

// The spoken name of a cell, with positions counted from one and spans named only when larger than
// one: "Header cell row 1, column 2, 3 columns wide: Total".
std::string cell_label(core::TableCell const& cell, std::string_view text)
{
    std::string label
        = fmt::format("{} row {}, column {}", cell.header ? "Header cell" : "Cell", cell.row + 1, cell.col + 1);
    if (cell.col_span > 1) {
        label += fmt::format(", {} columns wide", cell.col_span);
    }
    if (cell.row_span > 1) {
        label += fmt::format(", {} rows tall", cell.row_span);
    }
    if (!text.empty()) {
        label += ": ";
        label += text;
    }
    return label;
}

// Shows the table's size and header rules, any irregular rows and the grid; when a cell is
// selected, its headers follow, each as a link to the header cell.
void table_section(state::tables::CellTable const& context, InspectorRequests& requests)
{
    core::TableModel const& model = context.table->model;
    std::vector<RowSpec> rows;
    rows.push_back({"Grid",
        fmt::format("{} row{} \u00D7 {} column{}", model.rows, core::plural(model.rows), model.cols,
            core::plural(model.cols))});
    draw_rows(rows, requests);
    bool const pdf2 = model.rules == core::HeaderRules::Pdf2;
    // This row is drawn on its own rather than through draw_rows, because its response is needed
    // to attach the tooltip.
    components::Response const rules
        = row(components::prop_row::PropRowView::of("Rules", pdf2 ? "PDF 2.0 algorithm" : "PDF 1.7 rules")).value;
    components::hint_tooltip(rules,
        pdf2 ? "ISO 32000-2: from the cell, search up each column and left along each row; /Headers wins"
             : "PDF 1.7: /Headers, else a header's /Scope, else where it sits; no search");
    // Irregular rows are gathered into one warning row and counted from one: indices 1 and 4 read
    // "row 2, 5".
    if (!model.irregular.empty()) {
        std::string list;
        for (core::IrregularRow const& irregular : model.irregular) {
            list += list.empty() ? "" : ", ";
            list += std::to_string(irregular.row + 1);
        }
        draw_rows({{"Irregular", "row " + list, true}}, requests);
    }
    ImGui::Dummy({0.0F, 6.0F - ImGui::GetStyle().ItemSpacing.y});
    ImGui::Indent(8.0F);
    ImGui::PushItemWidth(-8.0F);
    table_grid(context, requests);
    ImGui::PopItemWidth();
    ImGui::Unindent(8.0F);
    // The rest is about a single cell. It is skipped when the selection is the table itself, or
    // when the index no longer fits the model.
    if (!context.in_cell || context.cell >= model.cells.size()) {
        return;
    }
    core::TableCell const& cell = model.cells[context.cell];
    ImGui::Dummy({0.0F, 10.0F - ImGui::GetStyle().ItemSpacing.y});
    ImGui::Indent(8.0F);
    theme::FontRef const caption = theme::font(theme::Face::InterSemiBold, 10.0F);
    ImGui::PushFont(caption.font, caption.size);
    ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(theme::to_imgui(palette::muted_text)), "HEADERS OF THE CELL");
    ImGui::PopFont();
    ImGui::Unindent(8.0F);
    ImGui::Dummy({0.0F, 4.0F - ImGui::GetStyle().ItemSpacing.y});
    if (cell.headers.empty()) {
        // Having no headers is normal for a header cell, so the row is a warning only for a data
        // cell.
        draw_rows({{"Headers", cell.header ? "none: a header cell" : "none found", !cell.header}}, requests);
    }
    for (core::HeaderRef const& header : cell.headers) {
        // A header is known by its node, so its place in the model has to be searched for. That
        // place also serves as the index of its preview text.
        auto const found = std::ranges::find(model.cells, header.cell, &core::TableCell::node);
        std::string text;
        std::uint32_t r = 0;
        std::uint32_t c = 0;
        if (found != model.cells.end()) {
            text = cell_text(*context.table, static_cast<std::size_t>(found - model.cells.begin()));
            r = found->row;
            c = found->col;
        }
        components::prop_row::PropRowView view
            = components::prop_row::PropRowView::of(std::string(via_label(header.via)),
                fmt::format("{} \u00B7 row {}, col {}", text.empty() ? "empty cell" : text, r + 1, c + 1));
        // The row is marked as a link because a click on it asks for the header cell to be
        // selected.
        view.link = true;
        components::Response const response = row(view).value;
        components::hint_tooltip(response, std::string(via_tooltip(header.via)));
        if (response.clicked) {
            requests.select = header.cell;
        }
    }
    for (std::string const& id : cell.missing_header_ids) {
        draw_rows({{"/Headers", id + ": no cell has this ID", true}}, requests);
    }
}

// One line that serves as the row's accessible name, its dump entry and its tooltip: "Step 3: P ·
// Some text · goes back up".
std::string step_label(ReadingStep const& step, std::string const& role)
{
    std::string label = fmt::format("Step {}: {}", step.index, role);
    if (!step.preview.empty()) {
        label += " \u00B7 " + step.preview;
    }
    if (step.backtrack || step.kind == core::order::StepKind::Backtrack) {
        label += " \u00B7 goes back up";
    }
    return label;
}

// Lists the steps of the order shown, each as a clickable row with number, role and preview, and
// closes with an explanatory card if any step goes back up the page. `facts.shown` must be set,
// which page_order_facts guarantees.
void reading_order_section(bool overlay_shown, PageOrderFacts const& facts, InspectorRequests& requests)
{
    core::order::ReadingOrder const& order = *facts.shown;
    if (!overlay_shown) {
        note_text(reading_order_summary(facts.source, order.steps.size(), static_cast<std::uint32_t>(order.backtracks)),
            palette::muted_text, 10.0F);
    }
    // This return sits before the style push, so the push and the pop after the loop stay
    // balanced.
    if (order.steps.empty()) {
        note_text("No structure element draws on this page.", palette::muted_text);
        return;
    }
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    ImDrawList* draw_list = window->DrawList;
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {ImGui::GetStyle().ItemSpacing.x, 1.0F});
    theme::FontRef const bold = theme::font(theme::Face::InterBold, 11.0F);
    theme::FontRef const preview_font = theme::font(theme::Face::InterRegular, 12.0F);
    bool any_backtrack = false;
    for (ReadingStep const& step : order.steps) {
        // A step counts as going back if either its flag or its kind says so; step_label uses the
        // same test, so colour and text agree.
        bool const back = step.backtrack || step.kind == core::order::StepKind::Backtrack;
        any_backtrack = any_backtrack || back;
        // The role gathered from the tag boxes is preferred. A step without a box on the page
        // falls back on the role it carries itself.
        auto const role_found = facts.roles.find(core::target_key(step.id));
        std::string const role = role_found != facts.roles.end() ? role_found->second : step.role;
        std::string const label = step_label(step, role);
        float const width = ImGui::GetContentRegionAvail().x;
        ImVec2 const origin = window->DC.CursorPos;
        ImRect const rect {origin, origin + ImVec2 {width, 28.0F}};
        ImGuiID const id = ImGui::GetID(static_cast<int>(step.index));
        // The layout space is taken before ItemAdd and whether or not the row is visible, so the
        // scroll height does not change as rows are clipped.
        ImGui::ItemSize(rect.GetSize());
        components::report_widget({}, id, a11y::Role::Button, label, rect);
        bool hovered = false;
        bool clicked = false;
        if (ImGui::ItemAdd(rect, id)) {
            bool held = false;
            clicked = ImGui::ButtonBehavior(rect, id, &hovered, &held);
        }
        // As in the table grid, an accessibility press is accepted even for a row outside the
        // visible area.
        if (components::take_accessibility_actions(id, true)) {
            clicked = true;
        }
        panel_dump().rows.push_back({"Reading order", std::to_string(step.index), label, true});
        if (back) {
            components::fill_rect(draw_list, rect, scaled_all(palette::warning, hovered ? 0.20F : 0.12F), 4.0F);
        } else if (hovered) {
            components::fill_rect(draw_list, rect, theme::white_alpha(10), 4.0F);
        }
        if (components::has_keyboard_focus(id)) {
            components::stroke_rect_inside(draw_list, rect, palette::accent, 4.0F);
        }
        if (hovered) {
            ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        }
        float const cy = rect.GetCenter().y;
        ImVec2 const badge {rect.Min.x + 14.0F, cy};
        draw_list->AddCircleFilled(badge, 8.0F, theme::to_imgui(back ? palette::warning : palette::accent));
        std::string const number = std::to_string(step.index);
        ImVec2 const number_extent = components::text_size(bold, number);
        components::draw_text(draw_list, bold, badge - number_extent * 0.5F, palette::ink_on_accent, number);
        ImVec2 const role_extent = components::text_size(bold, role);
        // The pill is the role text plus 10 in width and 4 in height, raised by 2: a text of 30 by
        // 14 gives a pill of 40 by 18 centred 2 pixels above the middle of the row.
        ImRect const pill {{rect.Min.x + 30.0F, cy - (role_extent.y + 4.0F) / 2.0F - 2.0F},
            {rect.Min.x + 30.0F + role_extent.x + 10.0F, cy + (role_extent.y + 4.0F) / 2.0F - 2.0F}};
        auto const role_class = static_cast<std::size_t>(step.role_class);
        components::fill_rect(draw_list, pill, role_class_colours[std::min<std::size_t>(role_class, 10)], 4.0F);
        components::stroke_rect_inside(draw_list, pill, palette::near_black, 4.0F);
        components::draw_text(draw_list, bold, pill.Min + ImVec2 {5.0F, 2.0F}, palette::near_black, role);
        float const preview_x = pill.Max.x + 8.0F;
        // A step that goes back keeps 24 pixels free at the right for its icon, which spans from
        // 18 to 6 pixels before the edge. A long role in a narrow panel could make the room
        // negative, hence the floor of zero.
        float const room = std::max(rect.Max.x - (back ? 24.0F : 6.0F) - preview_x, 0.0F);
        ImVec2 const preview_extent = components::shaped::text_size(preview_font, step.preview);
        if (components::shaped::needs_shaping(step.preview)) {
            // Right-to-left and complex-script text, cut between clusters.
            components::shaped::draw_text(draw_list, preview_font, {preview_x, cy - preview_extent.y / 2.0F},
                palette::text, components::shaped::fit(preview_font, step.preview, room).text);
        } else if (!step.preview.empty()) {
            // RenderTextEllipsis takes its font and colour from the current ImGui state rather
            // than from arguments, so both are pushed around the call.
            ImGui::PushFont(preview_font.font, preview_font.size);
            ImGui::PushStyleColor(ImGuiCol_Text, theme::to_imgui(palette::text));
            ImGui::RenderTextEllipsis(draw_list, {preview_x, cy - preview_extent.y / 2.0F},
                {preview_x + room, cy + preview_extent.y / 2.0F}, preview_x + room, step.preview.c_str(),
                step.preview.c_str() + step.preview.size(), &preview_extent);
            ImGui::PopStyleColor();
            ImGui::PopFont();
        }
        if (back) {
            icons::paint_icon(draw_list, icons::Icon::TriangleAlert, rect.Max.x - 18.0F, cy - 6.0F, rect.Max.x - 6.0F,
                cy + 6.0F, 12.0F, palette::warning);
        }
        // The tooltip is needed only when the preview was cut, and it then gives the whole label.
        if (preview_extent.x > room) {
            components::Response response {id, rect, rect, window};
            response.hovered = hovered;
            components::hint_tooltip(response, label);
        }
        if (clicked) {
            requests.select = step.id;
        }
    }
    ImGui::PopStyleVar();
    if (!any_backtrack) {
        return;
    }
    ImGui::Dummy({0.0F, 6.0F - ImGui::GetStyle().ItemSpacing.y});
    constexpr core::TagFindingKind kind = core::TagFindingKind::ReadingOrderBacktrack;
    std::string_view const code = core::finding_code(kind);
    // A kind without an explanation shows its code in place of the text, so the card is not left
    // blank.
    std::string const text(damage_explanation(kind).value_or(code));
    float const full = ImGui::GetContentRegionAvail().x - 24.0F;
    ImVec2 const top_left = window->DC.CursorPos + ImVec2 {12.0F, 0.0F};
    // The height of the card is known only once its text has been laid out, yet its background
    // must lie beneath. The text therefore goes into channel 1 and the background afterwards into
    // channel 0, and the merge puts them in the right order.
    draw_list->ChannelsSplit(2);
    draw_list->ChannelsSetCurrent(1);
    ImGui::SetCursorScreenPos(top_left + ImVec2 {10.0F, 10.0F});
    ImGui::BeginGroup();
    theme::FontRef const code_font = theme::font(theme::Face::MonoMedium, 11.0F);
    ImGui::PushFont(code_font.font, code_font.size);
    ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(theme::to_imgui(palette::warning)), "%.*s",
        static_cast<int>(code.size()), code.data());
    ImGui::PopFont();
    ImGui::Dummy({0.0F, 2.0F - ImGui::GetStyle().ItemSpacing.y});
    // The text starts 10 pixels inside the card and wraps 10 before its right edge: with 300
    // available the card is 276 wide and the text 256.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + full - 20.0F);
    ImGui::PushStyleColor(ImGuiCol_Text, theme::to_imgui(palette::text));
    ImGui::TextWrapped("%s", text.c_str());
    ImGui::PopStyleColor();
    ImGui::PopTextWrapPos();
    // Grouping turns the code and the explanation into one item, so the item rectangle read below
    // encloses both.
    ImGui::EndGroup();
    a11y::report(components::node_over(ImGui::GetID("backtrack-card"), a11y::Role::Label,
        std::string(code) + ": " + text, {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()}));
    panel_dump().rows.push_back({"Reading order", std::string(code), text, true});
    // GetItemRectMax refers to the last item submitted, so no other item may come between EndGroup
    // and this line.
    ImRect const card {top_left, {top_left.x + full, ImGui::GetItemRectMax().y + 10.0F}};
    draw_list->ChannelsSetCurrent(0);
    components::fill_rect(draw_list, card, card_fill(palette::warning), 8.0F);
    components::stroke_rect_inside(draw_list, card, card_border(palette::warning), 8.0F);
    draw_list->ChannelsMerge();
    // The cursor returns to the left edge under the card. The small dummy makes ImGui count the
    // card's height as content, which moving the cursor alone does not do.
    ImGui::SetCursorScreenPos({window->DC.CursorStartPos.x, card.Max.y});
    ImGui::Dummy({1.0F, 1.0F});
}

void order_comparison_section(PageOrderFacts const& facts)
{
    OrderComparison const& comparison = facts.comparison;
    std::vector<RowSpec> rows;
    // The last flag is set when the two orders agree on every element, which includes 0 of 0.
    rows.push_back({"Same order", fmt::format("{} of {} elements", comparison.matching, comparison.structure_len),
        false, comparison.matching == comparison.structure_len});
    // `position` counts from one and 0 means there is none, so the subtraction is guarded against
    // wrapping. Position 4 reads index 3 of both lists, and as these may differ in length, each is
    // checked below.
    std::size_t const at = comparison.position == 0 ? 0 : comparison.position - 1;
    if (comparison.first_difference && comparison.position > 0 && at < facts.structure->steps.size()
        && at < facts.paint->steps.size()) {
        rows.push_back({"Differs at",
            fmt::format("#{} {} (painted after {})", comparison.position, facts.structure->steps[at].role,
                facts.paint->steps[at].role),
            true});
    }
    // draw_rows needs somewhere to leave requests; these rows ask for nothing the caller has to
    // carry out, so the object is dropped.
    InspectorRequests ignored;
    draw_rows(rows, ignored);
}

// Draws the sections for a target that is part of the content. Each section built here that
// replaces a core group notes the group's name, and the loop at the end draws the remaining
// groups.
void section_rows(state::AppState& state, SelectionTarget const& target, std::vector<core::PropGroup> const& groups,
    InspectorRequests& requests)
{
    if (!state.document) {
        return;
    }
    NavigatorTab const tab = state.navigator.tab;
    core::Document const& document = state.document->document;
    auto const [unit, user_unit] = state::display_unit(state);
    bool const op_or_glyph = target.is<T::Operator>() || target.is<T::Glyph>();
    // The core's groups that a section of the inspector's own already shows
    // are not drawn a second time.
    std::vector<std::string_view> shown_by_sections;
    // The paint order is shown only while the stepper stands on this very operator, so both the
    // page and the position must match.
    if (auto const* op = target.get_if<T::Operator>(); op && state::stepper_on(state)
        && op->page == state.document->view.page && op->exec_index == state.document->view.stepper.position) {
        auto const page = document.captured.ready(op->page);
        // The overlaps are asked for only when the page is captured, so the section below can
        // dereference `page` as soon as `overlaps` is set.
        auto const overlaps
            = page ? core::capture::paint_overlaps(document.captured, op->page, op->exec_index) : std::nullopt;
        if (overlaps) {
            section("Paint order", default_open(tab, "Paint order"),
                [&] { paint_order_section(*overlaps, *page, op->exec_index, requests); });
        }
    }
    if (auto const bounds = state::ready_node_bounds(document, target)) {
        GeometryFacts const geometry = geometry_facts(document, target, bounds->rect, unit, user_unit, state.view.zoom);
        section("Geometry", default_open(tab, "Geometry"), [&] { geometry_rows(geometry, requests); });
        // Only for an operator or a glyph does this section replace the core's group. For the
        // other kinds that group, if there is one, is still drawn below.
        if (op_or_glyph) {
            shown_by_sections.emplace_back("Geometry");
        }
    }
    // The operator of an operator or glyph target, when the capture holds it
    // at its own execution index.
    core::capture::CapturedOp const* op = nullptr;
    // Holds the page that `op` and `ops` lie in.
    core::CapturedPageRef op_page;
    std::span<core::capture::CapturedOp const> ops;
    if (op_or_glyph) {
        // One of the two kinds is certain here, so the get_if that is chosen cannot return null.
        std::uint32_t const page
            = target.is<T::Operator>() ? target.get_if<T::Operator>()->page : target.get_if<T::Glyph>()->page;
        std::uint32_t const index = target.is<T::Operator>() ? target.get_if<T::Operator>()->exec_index
                                                             : target.get_if<T::Glyph>()->exec_index;
        op_page = document.captured.ready(page);
        if (op_page) {
            ops = op_page->ops;
            // Besides the index, the graphics state must be present, because the sections below
            // dereference it without another test. Otherwise `op` stays null and they are skipped.
            if (index < ops.size() && ops[index].exec_index == index && ops[index].state) {
                op = &ops[index];
            }
        }
    }
    if (op) {
        core::capture::GraphicsState const& graphics = *op->state;
        std::vector<RowSpec> const rows = graphics_state_rows(graphics, ops, op->exec_index, unit, user_unit);
        std::vector<DefaultEntry> const defaults = graphics_state_defaults(graphics);
        section("Graphics state", default_open(tab, "Graphics state"),
            [&] { state_section_body("Graphics state", rows, defaults, &graphics, requests); });
        // For a glyph the core's group of this name is not hidden, unlike for the operator itself.
        if (target.is<T::Operator>()) {
            shown_by_sections.emplace_back("Graphics state");
        }
    }
    ContentFacts const& content = content_facts(state, target);
    content_sections(content, tab, unit, user_unit, requests);
    if (content.glyph && target.is<T::Glyph>()) {
        shown_by_sections.emplace_back("Glyph");
    }
    if (op) {
        core::capture::GraphicsState const& graphics = *op->state;
        // A glyph always has a text state worth showing. An operator gets the section only if its
        // content has a font or one is set in its graphics state, so a path drawn before any font
        // was chosen goes without.
        if (target.is<T::Glyph>() || content.font || graphics.font_name) {
            std::vector<RowSpec> const text_rows
                = text_state_rows(graphics, core::capture::text_matrix_or_identity(op->text_matrix), unit, user_unit);
            std::vector<DefaultEntry> const text_defaults = text_state_defaults(graphics);
            section("Text state", default_open(tab, "Text state"),
                [&] { state_section_body("Text state", text_rows, text_defaults, nullptr, requests); });
            shown_by_sections.emplace_back("Text state");
        }
    }
    if (content.structure) {
        std::optional<state::ElementSummary> const& index = state.document->views.element_summary;
        // Without a summary a null pointer is passed, which tells structure_rows that the set of
        // figures is unknown rather than empty.
        std::vector<RowSpec> const rows
            = structure_rows(*content.structure, target, index ? &index->figures_without_alt : nullptr);
        std::string_view const title = structure_title(target);
        section(title, default_open(tab, title), [&] { structure_section(rows, requests); });
    }
    for (core::PropGroup const& group : groups) {
        // Groups are matched by their exact name, so the titles noted above must stay equal to the
        // core's group names, or a section appears twice.
        if (std::ranges::find(shown_by_sections, group.name) != shown_by_sections.end()) {
            continue;
        }
        group_section(group, unit, tab, requests);
    }
}

void properties_block(state::AppState& state, SelectionTarget const& target,
    std::optional<core::NodeProps> const& props, std::vector<NodeWarning> const& warnings,
    std::optional<PageOrderFacts> const& order, std::optional<state::tables::CellTable> const& table,
    InspectorRequests& requests)
{
    // The cards come before the test for properties, so warnings are seen even for a node that has
    // none available.
    if (std::optional<std::uint32_t> const details = warning_cards(warnings)) {
        requests.open_finding = details;
    }
    if (!props) {
        note_text(
            fmt::format("No properties are available for {} yet.", core::target_key(target)), palette::muted_text);
        return;
    }
    NavigatorTab const tab = state.navigator.tab;
    if (order) {
        bool const overlay = state.view.options.reading_order;
        // Both order sections start open when the overlay is on or the Tags tab is in front, the
        // two situations in which the order is being looked at.
        bool const start_open = overlay || tab == NavigatorTab::Tags;
        section("Reading order", start_open, [&] { reading_order_section(overlay, *order, requests); });
        section("Vs paint order", start_open, [&] { order_comparison_section(*order); });
    }
    // Two tests are needed: the context itself may be missing, and it may also hold no table.
    if (table && table->table) {
        section("Table", true, [&] { table_section(*table, requests); });
    }
    bool const content = target.is<T::StructElem>() || target.is<T::MarkedContent>() || target.is<T::Artifact>()
        || target.is<T::Operator>() || target.is<T::Glyph>();
    if (content) {
        section_rows(state, target, props->groups, requests);
    } else {
        // Pages, boxes and other targets outside the content have no sections of their own here,
        // so their core groups are drawn as they come. group_section takes the unit but not the
        // user unit.
        auto const [unit, user_unit] = state::display_unit(state);
        (void)user_unit;
        for (core::PropGroup const& group : props->groups) {
            group_section(group, unit, tab, requests);
        }
    }
    // The note appears only when nothing else does: a warning card alone is enough to keep it
    // away.
    if (props->groups.empty() && warnings.empty()) {
        note_text("This node has no properties.", palette::muted_text);
    }
}

} // namespace quorven::app::inspector

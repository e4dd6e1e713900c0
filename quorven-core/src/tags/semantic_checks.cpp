// The structure as assistive technology meets it: reading order that jumps
// back up a page, alternate and replacement texts (ISO 32000-2, 14.9.3 and
// 14.9.4) that hide content or structure, figures without either, Private
// elements that hold content, and tables without usable header cells or
// with an irregular grid.

#include "tags/structure_checks.h"

#include "tags/checks.h"
#include "tags/roles.h"

#include <quorven/core/order.h>
#include <quorven/core/table.h>
#include <quorven/core/view.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace quorven::core::checks {
namespace {

// Selects which TableTooLarge message finding_message builds: GridCut (0) for a grid narrowed to
// the slot budget, HeadersCut (1) for a header search that stopped early.
enum TableTooLargeWording : std::uint8_t { GridCut, HeadersCut };

// A finding held back while a check still reads the tree through references. `element` is an index
// into tree.elements, and the object reference is looked up from it only when the finding is
// recorded.
struct Kept {
    TagFindingKind code;
    Severity severity;
    std::size_t element;
    std::string message;
};

// Records the findings in the order they were kept. The messages are moved out, so the list is
// spent afterwards.
void record_kept(TagTree& tree, std::vector<Kept>& kept)
{
    for (Kept& finding : kept) {
        push_finding(tree, finding.code, finding.severity, std::move(finding.message),
            tree.elements[finding.element].object, FindingTarget::on_element(finding.element));
    }
}

// Takes the severity from the finding's spec. A check whose severity depends on the element, as
// AltHidesContent does, has to fill a Kept itself.
template<class... Args>
void keep(std::vector<Kept>& kept, TagFindingKind code, std::size_t element, std::size_t wording, Args const&... args)
{
    kept.push_back({code, finding_spec(code).severity, element, finding_message(code, wording, args...)});
}

// Text made only of whitespace counts as absent, so a blank /Alt neither hides content nor
// describes a figure.
bool non_blank(std::optional<std::string> const& text)
{
    return text && !core::text::collapse_whitespace(*text).empty();
}

// Uses the role as written in the document, not the standard type it resolves to.
std::string semantic_label(StructElem const& element)
{
    return element.role.empty() ? std::string("(no type)") : element.role.str();
}

// Adds the resolved type only where it differs from the role: "Heading" mapped to H1 gives
// "Heading (H1)", while a plain "H1" stays "H1".
std::string order_label(StructElem const& element)
{
    std::string label = semantic_label(element);
    if (element.standard_type && *element.standard_type != element.role) {
        label = fmt::format("{} ({})", label, *element.standard_type);
    }
    return label;
}

// Compares the resolved type, so a custom role mapped to `type` matches too, and an element whose
// role did not resolve matches nothing.
bool is_type(StructElem const& element, std::string_view type)
{
    return element.standard_type && *element.standard_type == type;
}

// "H" followed by one or more decimal digits.
bool is_numbered_heading(std::string_view type)
{
    return type.size() >= 2 && type.front() == 'H'
        && std::ranges::all_of(type.substr(1), [](char c) { return c >= '0' && c <= '9'; });
}

// True only when the element has a standard type. semantic_checks relies on that when it
// dereferences standard_type for the message.
bool replaces_structure(TagTree const& tree, std::size_t index)
{
    StructElem const& element = tree.elements[index];
    if (!element.standard_type) {
        return false;
    }
    // A bare "H" has to be listed because is_numbered_heading asks for at least one digit.
    static constexpr std::array<std::string_view, 7> listed {"TH", "TD", "LI", "L", "Title", "Figure", "H"};
    std::string_view const type = *element.standard_type;
    return std::ranges::find(listed, type) != listed.end() || is_numbered_heading(type)
        || order::role_class(tree, index) == order::RoleClass::Group;
}

// Looks at direct kids only. Content held by descendants is counted by content_owners_below.
bool owns_content(StructElem const& element)
{
    return std::ranges::any_of(element.kids, [](StructKid const& kid) {
        return std::holds_alternative<StructKidMarkedContent>(kid) || std::holds_alternative<StructKidObject>(kid);
    });
}

bool has_element_kid(StructElem const& element)
{
    return std::ranges::any_of(
        element.kids, [](StructKid const& kid) { return std::holds_alternative<StructKidElement>(kid); });
}

// For each element, the elements below it (itself not counted) that own
// content directly. Elements are in document order, every kid after its
// parent, so one backward pass adds each subtree into its parent.
std::vector<std::uint64_t> content_owners_below(TagTree const& tree)
{
    std::size_t const count = tree.elements.size();
    std::vector<std::uint64_t> below(count, 0);
    for (std::size_t i = count; i-- > 0;) {
        auto const parent = tree.elements[i].parent;
        // A parent that does not come before its kid has already been passed in this backward
        // walk, so adding to it would no longer reach its own ancestors. With a chain 0 > 1 > 2
        // where only 2 owns content, below[1] becomes 1, then below[0] becomes 1, and below[2]
        // stays 0.
        if (parent && *parent < i) {
            below[*parent] += below[i] + (owns_content(tree.elements[i]) ? 1 : 0);
        }
    }
    return below;
}

// Whether an ancestor of the element (itself not counted) passes `test`.
template<class Test>
bool any_ancestor(TagTree const& tree, std::size_t index, Test test)
{
    std::optional<std::size_t> at = tree.elements[index].parent;
    // The step count is capped at the number of elements, so parent links that form a loop still
    // end the walk.
    for (std::size_t steps = 0; at && *at < tree.elements.size() && steps < tree.elements.size(); ++steps) {
        if (test(tree.elements[*at])) {
            return true;
        }
        at = tree.elements[*at].parent;
    }
    return false;
}

// Gives an empty string for a target that is not a structure element.
std::string target_text(SelectionTarget const& target)
{
    if (auto const* element = target.get_if<SelectionTarget::StructElem>()) {
        return ref_text(element->ref);
    }
    return {};
}

// Leads from a cell's object reference back to its position in tree.elements, which findings need.
// Empty when the target is of another kind or its reference is not indexed.
std::optional<std::size_t> element_of(TagTree const& tree, SelectionTarget const& target)
{
    if (auto const* element = target.get_if<SelectionTarget::StructElem>()) {
        if (auto const found = tree.element_index.find(element->ref); found != tree.element_index.end()) {
            return found->second;
        }
    }
    return std::nullopt;
}

void table_findings(TagTree const& tree, std::size_t table, TableModel const& model, std::vector<Kept>& kept)
{
    std::string const table_text = target_text(model.table);
    bool const any_header = std::ranges::any_of(model.cells, &TableCell::header);
    // A single row or a single column is not expected to have header cells, so both dimensions
    // must reach 2.
    if (!any_header && model.rows >= 2 && model.cols >= 2) {
        keep(kept, TagFindingKind::TableHeaderMissing, table, 0, table_text, model.rows, model.cols);
    }
    for (TableCell const& cell : model.cells) {
        auto const element = element_of(tree, cell.node);
        // Without an element there is nothing to attach a finding to, so all checks of this cell
        // are skipped.
        if (!element) {
            continue;
        }
        std::string const cell_text = target_text(cell.node);
        for (std::string const& id : cell.missing_header_ids) {
            keep(kept, TagFindingKind::TableHeadersIdMissing, *element, 0, cell_text, id);
        }
        // Past a cut header search a cell's headers are not all known.
        if (any_header && !model.headers_cut && !cell.header && cell.headers.empty()
            && cell.missing_header_ids.empty()) {
            // Reported only if the table has some header and the cell lists no missing ID, so one
            // cause does not raise two findings. Positions are stored from zero: row 0, column 2
            // reads as row 1, column 3.
            keep(kept, TagFindingKind::TableHeaderUnresolved, *element, 0, cell_text, cell.row + 1, cell.col + 1);
        }
    }
    if (!model.irregular.empty()) {
        std::string rows;
        for (IrregularRow const& row : model.irregular) {
            // Widened before adding 1, because a saturated 32-bit row number would otherwise wrap
            // to 0. The list reads like "row 2 covers 3, row 5 covers 1".
            rows += fmt::format("{}row {} covers {}", rows.empty() ? "" : ", ", std::uint64_t {row.row} + 1, row.width);
        }
        keep(kept, TagFindingKind::TableIrregular, table, 0, table_text, model.cols, rows);
    }
    if (model.grid_cut) {
        keep(kept, TagFindingKind::TableTooLarge, table, GridCut, table_text, model.wanted_cols, model.cols,
            table_slot_budget);
    }
    if (model.headers_cut) {
        keep(kept, TagFindingKind::TableTooLarge, table, HeadersCut, table_text);
    }
}

} // namespace

void reading_order_check(TagTree& tree, Document const& document, tags::DocumentMarks const& marks)
{
    // Yields no box for a page that lies beyond the marks or was not captured.
    auto const boxes = [&marks](std::uint32_t page, std::int32_t mcid, std::optional<ObjRef> stream) {
        return page < marks.size() && marks[page] ? marks[page]->box(mcid, stream) : std::nullopt;
    };
    std::vector<Kept> kept;
    for (auto const& [page, elements] : order::content_elements(tree, std::nullopt)) {
        auto const steps = order::order_steps(tree, document, page, elements, order::OrderSource::Structure, boxes);
        // Starts at 1 because each step is judged against the one before it. The message counts
        // from one: at j = 3 the jump is from step 3 to step 4.
        for (std::size_t j = 1; j < steps.size(); ++j) {
            if (steps[j].kind != order::StepKind::Backtrack) {
                continue;
            }
            std::size_t const before = steps[j - 1].element;
            std::size_t const after = steps[j].element;
            // The finding is attached to the element jumped to, not the one left behind.
            keep(kept, TagFindingKind::ReadingOrderBacktrack, after, 0, order_label(tree.elements[before]), j,
                order_label(tree.elements[after]), j + 1, std::uint64_t {page} + 1);
        }
    }
    record_kept(tree, kept);
}

void semantic_checks(TagTree& tree)
{
    // Counted once for the whole tree, so the loop below need not walk each subtree again.
    std::vector<std::uint64_t> const below = content_owners_below(tree);
    std::vector<Kept> kept;
    for (std::size_t i = 0; i < tree.elements.size(); ++i) {
        StructElem const& element = tree.elements[i];
        std::string const label = semantic_label(element);
        std::string const object = ref_text(element.object);
        bool const alt = non_blank(element.alt);
        bool const actual = non_blank(element.actual_text);
        // Text on an element that holds only its own content is the normal case. The finding needs
        // both an element kid and content somewhere below.
        if ((alt || actual) && has_element_kid(element) && below[i] > 0) {
            // On a root, Document or Part the text stands in for a large share of the document,
            // which raises the finding from warning to error.
            bool const whole = !element.parent || is_type(element, "Document") || is_type(element, "Part");
            kept.push_back({TagFindingKind::AltHidesContent, whole ? Severity::Error : Severity::Warning, i,
                finding_message(
                    TagFindingKind::AltHidesContent, 0, label, object, alt ? "/Alt" : "/ActualText", below[i])});
        }
        if (alt && actual) {
            keep(kept, TagFindingKind::AltAndActualtext, i, 0, label, object);
        }
        if (actual && replaces_structure(tree, i)) {
            keep(kept, TagFindingKind::ActualtextOnStructure, i, 0, label, object, *element.standard_type);
        }
        // Only the outermost Private is reported, since nested ones lie inside the same hidden
        // part.
        if (is_type(element, "Private") && (owns_content(element) || below[i] > 0)
            && !any_ancestor(tree, i, [](StructElem const& up) { return is_type(up, "Private"); })) {
            keep(kept, TagFindingKind::PrivateHidesContent, i, 0, object);
        }
        // Text on any ancestor already speaks for the figure, so the figure needs none of its own.
        if (is_type(element, "Figure") && !alt && !actual && !any_ancestor(tree, i, [](StructElem const& up) {
                return non_blank(up.alt) || non_blank(up.actual_text);
            })) {
            keep(kept, TagFindingKind::FigureAltMissing, i, 0, object);
        }
    }
    record_kept(tree, kept);
    // Runs after record_kept so that the role-hop findings follow those of this pass.
    roles::check_role_hops(tree);
}

void table_checks(TagTree& tree)
{
    HeaderRules const rules = table_rules(tree);
    std::vector<Kept> kept;
    // The flat walk over all elements also reaches tables nested inside cells of other tables, and
    // each gets a model of its own.
    for (std::size_t i = 0; i < tree.elements.size(); ++i) {
        if (!is_type(tree.elements[i], "Table")) {
            continue;
        }
        if (auto const model = build_table(tree, i, rules)) {
            table_findings(tree, i, *model, kept);
        }
    }
    record_kept(tree, kept);
}

} // namespace quorven::core::checks

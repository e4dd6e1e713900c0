// The tag findings judged against veraPDF's PDF/UA-1 rules where the two
// overlap, on every tagged corpus file, with one veraPDF run for them all.
// Each rule is compared unit by unit (a page, an element or a file); every
// disagreement must have an explanation drawn from the document itself, and
// the test prints a table of agreements and disagreements per rule.

#include <quorven/core/document.h>
#include <quorven/core/table.h>
#include <quorven/testing/corpus.h>
#include <quorven/testing/verapdf.h>
#include <quorven/verapdf/report.h>

#include "capture/pool.h"
#include "tags/roles.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quorven::core {
namespace {

// The key on which the two sides are matched. Both must fill in the same field for the same thing:
// a page finding is {file, 3, none} on either side and an element finding {file, none, ref}. Units
// that differ in shape never meet in a set and would count as two disagreements.
struct Unit {
    std::string file;
    // A page index, an element's object, or neither for the whole file.
    std::optional<std::uint32_t> page;
    std::optional<ObjRef> element;

    // std::set needs this ordering; the defaulted comparison goes by file, then page, then
    // element, and also supplies equality.
    friend auto operator<=>(Unit const&, Unit const&) = default;
};

// Page indices count from zero and are printed from one, so index 0 reads "page 1". An element is
// written as a PDF reference, such as "12 0 R".
std::string unit_text(Unit const& unit)
{
    if (unit.page) {
        return fmt::format("{} page {}", unit.file, *unit.page + 1);
    }
    if (unit.element) {
        return fmt::format("{} {} {} R", unit.file, unit.element->num, unit.element->generation);
    }
    return unit.file;
}

// What one side says of a unit.
struct Verdicts {
    std::set<Unit> verapdf;
    std::set<Unit> ours;
    // Units either side could speak of; the failing ones are added.
    std::set<Unit> checked;
};

// Why the two sides differ on a unit, or nothing when no reason is known.
using Explain = std::function<std::optional<std::string>(Document const&, Unit const&, bool verapdf_fails)>;

// One row of the comparison. Its place in the vector from rules() must match its RuleIndex,
// because the verdicts are filed by that number.
struct Rule {
    std::string name;
    // Text for the table and the messages only. The clauses that are matched stand in add_verapdf,
    // so a change here must be made there too.
    std::string verapdf_rules;
    std::string ours;
    Explain explain;
    // Holds one file's results at a time; the test empties it before each job.
    Verdicts verdicts;
};

// Returns a view into the argument, so the caller's string must outlive it. "a/b.pdf" gives
// "b.pdf", and a path without a slash comes back whole.
std::string_view file_name(std::string_view path)
{
    auto const slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The page a check's context names ("pages[N]"), if any.
std::optional<std::uint32_t> context_page(std::string_view context)
{
    auto const at = context.find("pages[");
    if (at == std::string_view::npos) {
        return std::nullopt;
    }
    std::uint32_t page = 0;
    // Tells "pages[0]" from "pages[]": both leave the number at 0, but only the first names a
    // page.
    bool digits = false;
    // Starts after the six characters of "pages[" and stops at the first non-digit. For
    // "pages[12]" the number goes from 1 to 12.
    for (std::size_t i = at + 6; i < context.size() && context[i] >= '0' && context[i] <= '9'; ++i) {
        page = page * 10 + static_cast<std::uint32_t>(context[i] - '0');
        digits = true;
    }
    return digits ? std::optional<std::uint32_t>(page) : std::nullopt;
}

// Gives nothing when the finding is located by something other than a structure element, or when
// that element has no object reference.
std::optional<ObjRef> context_element(verapdf::ValidationFinding const& finding)
{
    if (auto const* element = std::get_if<verapdf::location::StructElement>(&finding.location)) {
        if (element->ref) {
            return ObjRef {element->ref->num, element->ref->generation};
        }
    }
    return std::nullopt;
}

std::optional<std::uint32_t> page_of_object(Document const& document, std::optional<ObjRef> object)
{
    for (auto const& page : document.pages) {
        // The test for an empty object matters: a page without an object would otherwise compare
        // equal to it, and a finding tied to no object would land on that page.
        if (object && page.object == object) {
            return page.index;
        }
    }
    return std::nullopt;
}

// Counts only findings whose object is the page object itself. A finding tied to an element
// resolves to no page, and an empty optional never equals a page number.
bool has_code_on_page(Document const& document, std::uint32_t page, std::initializer_list<std::string_view> codes)
{
    return std::ranges::any_of(document.tags.findings, [&](TagFinding const& finding) {
        return std::ranges::find(codes, finding.code()) != codes.end()
            && page_of_object(document, finding.object) == page;
    });
}

// Leads from a unit back to the element's position in tags.elements. Page units, file units and
// objects the tag tree does not know give nothing.
std::optional<std::size_t> element_index(Document const& document, Unit const& unit)
{
    if (!unit.element) {
        return std::nullopt;
    }
    auto const found = document.tags.element_index.find(*unit.element);
    return found == document.tags.element_index.end() ? std::nullopt : std::optional(found->second);
}

// Every element whose finding list holds a finding of `code`.
void elements_with(Document const& document, std::string const& file, std::string_view code, std::set<Unit>& out)
{
    auto const& tags = document.tags;
    for (auto const& element : tags.elements) {
        // The indices point into tags.findings. Several findings of one code on the same element
        // collapse into one unit, since the output is a set.
        for (std::size_t const index : element.finding_indices) {
            if (tags.findings[index].code() == code) {
                out.insert({file, std::nullopt, element.object});
            }
        }
    }
}

// The MCIDs of the page's content that no element references.
std::vector<std::int32_t> orphan_mcids(Document const& document, std::uint32_t page)
{
    // Stays empty for a page that is out of range or has no capture as well as for one whose MCIDs
    // all have owners, so an empty result alone proves nothing about ownership.
    std::vector<std::int32_t> out;
    if (page < document.captured.size() && document.captured[page]) {
        for (auto const& entry : document.captured.at(page)->by_mcid) {
            if (!document.tags.mcid_owners.contains({page, entry.first})) {
                out.push_back(entry.first);
            }
        }
    }
    return out;
}

// Whether the page's /ParentTree array names an object for the MCID.
bool parent_tree_names(Document const& document, std::uint32_t page, std::int32_t mcid)
{
    // The lookup takes three steps: the page gives its key, the key gives the parent tree entry,
    // and the MCID picks a slot in that entry. A miss at any step means that no object is named.
    auto const key = document.tags.page_struct_parents.find(page);
    if (key == document.tags.page_struct_parents.end()) {
        return false;
    }
    auto const entry = document.tags.parent_tree.find(key->second);
    if (entry == document.tags.parent_tree.end()) {
        return false;
    }
    // An entry can hold something other than an array of MCID slots, in which case this pointer is
    // null and the answer is false.
    auto const* array = std::get_if<ParentTreeMcids>(&entry->second);
    // The range is checked before the slot is read, and a slot may be present but empty. With
    // three slots, MCID 2 is looked at and MCID 3 is not.
    return array && mcid >= 0 && static_cast<std::size_t>(mcid) < array->slots.size()
        && array->slots[static_cast<std::size_t>(mcid)].has_value();
}

bool has_code(Document const& document, std::string_view code)
{
    return std::ranges::any_of(document.tags.findings, [&](TagFinding const& f) { return f.code() == code; });
}

std::optional<std::string> explain_content(Document const& document, Unit const& unit, bool verapdf_fails)
{
    // Safe to dereference because both sides file this rule under page units only.
    std::uint32_t const page = *unit.page;
    if (!verapdf_fails) {
        auto const orphans = orphan_mcids(document, page);
        // The parent tree must account for the whole report. Untagged content is a separate ground
        // for it, and a single orphan MCID that the tree does not name also leaves the
        // disagreement unexplained.
        if (!orphans.empty() && !has_code_on_page(document, page, {"untagged-content"})
            && std::ranges::all_of(orphans, [&](std::int32_t m) { return parent_tree_names(document, page, m); })) {
            return fmt::format("the /ParentTree names an element for MCID {} but no element's /K references it; "
                               "veraPDF takes the parent tree's word, we report orphan content",
                orphans.front());
        }
        return std::nullopt;
    }
    // Asked of the whole document, because these findings belong to elements and do not say which
    // pages' content is affected.
    if (has_code(document, "struct-elem-cycle") || has_code(document, "struct-elem-multiple-parents")) {
        return std::string("the structure tree has a /K cycle or an element with two parents: veraPDF loses the "
                           "owner of the page's content there, we keep each element at its first position");
    }
    return std::nullopt;
}

// Whether a sequence, or one that encloses it, carries an MCID.
bool in_tagged(CapturedPage const& page, capture::MarkedSequence const& sequence)
{
    // Starts at the sequence itself, so one that carries its own MCID counts as tagged.
    // inside_artifact starts at the parent instead.
    std::optional<std::uint32_t> at = sequence.index;
    // The step limit ends the walk even if parent links form a loop, and the index test guards
    // against a parent outside the list.
    for (std::size_t steps = 0; at && *at < page.marked.size() && steps <= page.marked.size(); ++steps) {
        if (page.marked[*at].properties.mcid) {
            return true;
        }
        at = page.marked[*at].parent;
    }
    return false;
}

bool inside_artifact(CapturedPage const& page, capture::MarkedSequence const& sequence)
{
    // Starting at the parent keeps a top-level artifact from counting as inside itself, while an
    // artifact nested in another one does count.
    std::optional<std::uint32_t> at = sequence.parent;
    for (std::size_t steps = 0; at && *at < page.marked.size() && steps <= page.marked.size(); ++steps) {
        if (page.marked[*at].is_artifact()) {
            return true;
        }
        at = page.marked[*at].parent;
    }
    return false;
}

std::optional<std::string> explain_artifacts(Document const& document, Unit const& unit, bool verapdf_fails)
{
    std::uint32_t const page = *unit.page;
    if (page >= document.captured.size() || !document.captured[page]) {
        return std::nullopt;
    }
    // Keeps the handle in a named variable for as long as the reference on the next line points
    // into it.
    auto const captured_ref = document.captured[page];
    auto const& captured = *captured_ref;
    if (!verapdf_fails) {
        // One sequence with an MCID below an artifact is enough to withdraw this reason, since
        // veraPDF would then have had tagged content to count.
        bool const untagged_only = std::ranges::none_of(captured.marked, [&](auto const& sequence) {
            return inside_artifact(captured, sequence) && sequence.properties.mcid.has_value();
        });
        if (untagged_only) {
            return std::string("the sequences opened inside artifacts carry no MCID: veraPDF counts only tagged "
                               "content there, we report any marked content");
        }
        return std::nullopt;
    }
    // This is the opposite nesting, with the artifact as the inner sequence. in_tagged looks at
    // the artifact's own MCID too, which is why the message names both cases.
    bool const artifact_in_tagged = std::ranges::any_of(
        captured.marked, [&](auto const& sequence) { return sequence.is_artifact() && in_tagged(captured, sequence); });
    if (artifact_in_tagged) {
        return std::string("an artifact is opened inside tagged content or carries an MCID itself; the finding covers "
                           "marked content inside artifacts only, not artifacts inside tagged content");
    }
    return std::nullopt;
}

std::optional<std::string> explain_non_standard(Document const& document, Unit const& unit, bool verapdf_fails)
{
    auto const index = element_index(document, unit);
    // Only a failure on veraPDF's side can be explained here. If we alone report the type, the
    // disagreement stays unexplained.
    if (!index || !verapdf_fails) {
        return std::nullopt;
    }
    StructElem const& element = document.tags.elements[*index];
    // Both must be present: the type shows that the role was resolved, and the namespace shows by
    // which set of names.
    if (element.standard_type && element.standard_namespace) {
        return fmt::format("/{} resolves to {} in the namespace {}, a PDF 2.0 namespace that the PDF/UA-1 rules do "
                           "not follow",
            element.role, *element.standard_type, *element.standard_namespace);
    }
    return std::nullopt;
}

// The role map's chain from a standard role that leads back to it.
std::optional<std::string> standard_role_loop(TagTree const& tags, std::string const& role)
{
    if (!roles::is_standard_type(role)) {
        return std::nullopt;
    }
    std::string chain = role;
    std::string at = role;
    // The limit is needed for loops that never return to the start. With P -> A, A -> B and B -> A
    // the walk circles between A and B without meeting P, and ends with no result.
    for (std::size_t hops = 0; hops <= tags.role_map.size(); ++hops) {
        auto const next = tags.role_map.find(at);
        if (next == tags.role_map.end()) {
            return std::nullopt;
        }
        chain += " -> " + next->second;
        // With P -> Foo and Foo -> P the second hop returns "P -> Foo -> P". A type mapped to
        // itself is a loop of one hop.
        if (next->second == role) {
            return chain;
        }
        at = next->second;
    }
    return std::nullopt;
}

// Applies when veraPDF sees a cycle and our role_cycle flag is not set. The loop must start at a
// standard type; any other role leaves the disagreement open.
std::optional<std::string> explain_cycle(Document const& document, Unit const& unit, bool verapdf_fails)
{
    auto const index = element_index(document, unit);
    if (!index || !verapdf_fails) {
        return std::nullopt;
    }
    std::string const& role = document.tags.elements[*index].role;
    if (auto const loop = standard_role_loop(document.tags, role)) {
        return fmt::format("the role map leads the standard type {} round to itself ({}); a standard type resolves "
                           "before the role map is read, so the elements are not in a cycle",
            role, *loop);
    }
    return std::nullopt;
}

// A standard type that ISO 32000-1 lists: PDF 2.0's additions and headings
// past H6 are standard only in ISO 32000-2.
bool iso32000_1_type(std::string_view name)
{
    static constexpr std::array<std::string_view, 8> pdf2_only {
        "DocumentFragment", "Aside", "Title", "FENote", "Sub", "Em", "Strong", "Artifact"};
    if (!roles::is_standard_type(name) || std::ranges::find(pdf2_only, name) != pdf2_only.end()) {
        return false;
    }
    // Matches H followed by digits. Plain "H" is too short to be a numbered heading and stays
    // accepted as a standard type.
    bool const heading = name.size() >= 2 && name[0] == 'H'
        && std::ranges::all_of(name.substr(1), [](char c) { return c >= '0' && c <= '9'; });
    // Only H1 to H6 pass. "H7" and "H0" fail on the digit and "H10" on its length.
    return !heading || (name.size() == 2 && name[1] >= '1' && name[1] <= '6');
}

// The unit is the whole file, so the reason has to be gathered from all its elements instead of
// from one.
std::optional<std::string> explain_remapped(Document const& document, Unit const&, bool verapdf_fails)
{
    if (verapdf_fails) {
        return std::nullopt;
    }
    std::set<std::string> remapped;
    for (auto const& element : document.tags.elements) {
        auto const entry = document.tags.role_map.find(element.role);
        // The same test as in add_ours, without the roles whose chain loops back; those are left
        // for the second reason below. A type mapped to itself is not a remapping.
        if (roles::is_standard_type(element.role) && entry != document.tags.role_map.end()
            && entry->second != element.role && !standard_role_loop(document.tags, element.role)) {
            remapped.insert(element.role);
        }
    }
    // Every remapped type must be outside ISO 32000-1. {Aside, Title} is explained, but {Aside, P}
    // is not, because P is standard there as well. The empty set is excluded since none_of holds
    // for it.
    if (!remapped.empty() && std::ranges::none_of(remapped, iso32000_1_type)) {
        return fmt::format("the remapped types ({}) are standard only in ISO 32000-2, so PDF/UA-1 lets the role map "
                           "map them",
            fmt::join(remapped, ", "));
    }
    std::vector<std::string> loops;
    for (auto const& element : document.tags.elements) {
        if (auto const loop = standard_role_loop(document.tags, element.role)) {
            loops.push_back(*loop);
        }
    }
    if (!loops.empty()) {
        return fmt::format("the remapping leads round to the standard type itself ({}), which veraPDF reports as a "
                           "circular mapping (7.1-6) instead",
            loops.front());
    }
    return std::nullopt;
}

// The table model of the cell's table and the cell in it.
std::optional<std::pair<TableModel, std::size_t>> cell_model(Document const& document, std::size_t element)
{
    auto const& tags = document.tags;
    // The climb starts at the parent and stops at the nearest Table, so a cell of a nested table
    // is judged in the inner one. It gives up after eight levels.
    std::optional<std::size_t> at = tags.elements[element].parent;
    for (std::size_t steps = 0; at && steps < 8; ++steps) {
        if (tags.elements[*at].standard_type == "Table") {
            auto model = build_table(tags, *at, table_rules(tags));
            if (!model) {
                return std::nullopt;
            }
            for (std::size_t c = 0; c < model->cells.size(); ++c) {
                // Cells are matched by the element's object. An element below the table for which
                // the model has no cell gives nothing.
                if (model->cells[c].node
                    == SelectionTarget {SelectionTarget::StructElem {tags.elements[element].object}}) {
                    // The model is handed over together with the index, since the index means
                    // something only within this model's cell list.
                    return std::pair {std::move(*model), c};
                }
            }
            return std::nullopt;
        }
        at = tags.elements[*at].parent;
    }
    return std::nullopt;
}

bool owns_no_content(TagTree const& tags, std::size_t element)
{
    // Elements are in document order with their descendants right after.
    std::size_t end = element + 1;
    // Finds the end of the subtree. For each later element it climbs to the first ancestor at or
    // before `element`. If 5 is a child of 4, 6 a child of 5 and 7 a child of 2, the subtree of 4
    // ends before 7, because 7 climbs to 2. A root has no ancestor and ends it too.
    while (end < tags.elements.size()) {
        std::optional<std::size_t> up = tags.elements[end].parent;
        while (up && *up > element) {
            up = tags.elements[*up].parent;
        }
        if (up != element) {
            break;
        }
        ++end;
    }
    for (std::size_t i = element; i < end; ++i) {
        for (auto const& kid : tags.elements[i].kids) {
            // Any kid that is not a child element counts as content. An element without kids, or
            // with only empty elements below it, owns none.
            if (!std::holds_alternative<StructKidElement>(kid)) {
                return false;
            }
        }
    }
    return true;
}

std::optional<std::string> explain_header(Document const& document, Unit const& unit, bool verapdf_fails)
{
    auto const index = element_index(document, unit);
    if (!index) {
        return std::nullopt;
    }
    auto const found = cell_model(document, *index);
    if (!found) {
        return std::nullopt;
    }
    auto const& [model, c] = *found;
    TableCell const& cell = model.cells[c];
    if (verapdf_fails) {
        // The empty list is ruled out first, because all_of would hold for it. One header found in
        // another way than by position is enough to drop this reason.
        if (!cell.headers.empty()
            && std::ranges::all_of(cell.headers, [](HeaderRef const& h) { return h.via == HeaderVia::Position; })) {
            return fmt::format("its {} header cell(s) are found by position, under the PDF 1.7 rules; the PDF/UA-1 "
                               "rule accepts only /Headers or a TH with /Scope",
                cell.headers.size());
        }
        return std::nullopt;
    }
    if (owns_no_content(document.tags, *index)) {
        return std::string("an empty cell (no content below it), which veraPDF does not ask a header of");
    }
    // The comparison is strict, so a header cell in the same row as this cell rules the title row
    // out. A table without header cells meets the condition.
    bool const above_headers = std::ranges::all_of(
        model.cells, [&](TableCell const& other) { return !other.header || other.row > cell.row; });
    // In a table of four columns, a cell in row 0 with a column span of 4 and the first header in
    // row 1 qualifies; a span of 3 does not.
    if (cell.col_span >= model.cols && above_headers) {
        return std::string("a cell that spans the whole table above every header cell (a title row), which "
                           "veraPDF's header search passes");
    }
    return std::nullopt;
}

// For rules on which no difference is accepted: every disagreement fails the test.
std::optional<std::string> no_reason(Document const&, Unit const&, bool)
{
    return std::nullopt;
}

std::vector<Rule> rules()
{
    // The order must be that of RuleIndex. A rule inserted in one list but not at the same place
    // in the other would file verdicts under the wrong explanation.
    std::vector<Rule> out;
    out.push_back(
        {"content tagged or artifact", "7.1-3", "untagged-content, mcid-not-in-structure", explain_content, {}});
    out.push_back({"artifact nesting", "7.1-1, 7.1-2", "marked-content-in-artifact", explain_artifacts, {}});
    out.push_back({"figure alternate text", "7.3-1", "figure-alt-missing", no_reason, {}});
    out.push_back({"non-standard type", "7.1-5", "non-standard-type", explain_non_standard, {}});
    out.push_back({"circular role mapping", "7.1-6", "rolemap-cycle", explain_cycle, {}});
    out.push_back({"standard type remapped", "7.1-7", "a used standard type mapped elsewhere", explain_remapped, {}});
    out.push_back({"table cell without header", "7.5-1", "table-header-unresolved", explain_header, {}});
    out.push_back({"table /Headers unknown", "7.5-2", "table-headers-id-missing", no_reason, {}});
    out.push_back({"table grid irregular", "7.2-41, 7.2-42, 7.2-43", "table-irregular", no_reason, {}});
    return out;
}

// Unscoped so that the names convert to vector indices without a cast.
enum RuleIndex : std::uint8_t {
    Content,
    ArtifactNesting,
    FigureAlt,
    NonStandard,
    Cycle,
    Remapped,
    HeaderUnresolved,
    HeadersUnknown,
    Irregular
};

void add_verapdf(std::vector<Rule>& all, std::string const& file, verapdf::ValidationReport const& report)
{
    for (auto const& finding : report.findings) {
        // Checks that passed are dropped, and so are those of any specification other than ISO
        // 14289-1, which is PDF/UA-1.
        if (finding.passed || finding.specification.find("14289-1") == std::string::npos) {
            continue;
        }
        // Joins clause and test number into the form used below: clause 7.1 with test 3 becomes
        // "7.1-3".
        std::string const rule = fmt::format("{}-{}", finding.clause, finding.test_number);
        auto const page = context_page(finding.context);
        auto const element = context_element(finding);
        auto const add = [&](RuleIndex index, Unit unit) { all[index].verdicts.verapdf.insert(std::move(unit)); };
        // Each branch also asks for the page or element it needs, since the unit is built from it.
        if (rule == "7.1-3" && page) {
            add(Content, {file, page, std::nullopt});
        } else if ((rule == "7.1-1" || rule == "7.1-2") && page) {
            // Two tests share this row. If both fail on one page, the set keeps a single unit, and
            // the three table grid tests below merge in the same way.
            add(ArtifactNesting, {file, page, std::nullopt});
        } else if (rule == "7.3-1" && element) {
            add(FigureAlt, {file, std::nullopt, element});
        } else if (rule == "7.1-5" && element) {
            add(NonStandard, {file, std::nullopt, element});
        } else if (rule == "7.1-6" && element) {
            add(Cycle, {file, std::nullopt, element});
        } else if (rule == "7.1-7") {
            // Filed for the whole file whatever the finding points at, because our side answers
            // this question once per file.
            add(Remapped, {file, std::nullopt, std::nullopt});
        } else if (rule == "7.5-1" && element) {
            add(HeaderUnresolved, {file, std::nullopt, element});
        } else if (rule == "7.5-2" && element) {
            add(HeadersUnknown, {file, std::nullopt, element});
        } else if ((rule == "7.2-41" || rule == "7.2-42" || rule == "7.2-43") && element) {
            add(Irregular, {file, std::nullopt, element});
        }
    }
}

// Fills in our verdicts and also the units that count as looked at. Those matter for the tally: a
// unit that neither side fails is counted as an agreement only if it is in `checked`.
void add_ours(std::vector<Rule>& all, std::string const& file, Document const& document)
{
    TagTree const& tags = document.tags;
    for (auto const& page : document.pages) {
        Unit const unit {file, page.index, std::nullopt};
        all[Content].verdicts.checked.insert(unit);
        all[ArtifactNesting].verdicts.checked.insert(unit);
        if (has_code_on_page(document, page.index, {"untagged-content", "mcid-not-in-structure"})) {
            all[Content].verdicts.ours.insert(unit);
        }
        if (has_code_on_page(document, page.index, {"marked-content-in-artifact"})) {
            all[ArtifactNesting].verdicts.ours.insert(unit);
        }
    }
    for (auto const& element : tags.elements) {
        Unit const unit {file, std::nullopt, element.object};
        if (element.standard_type == "Figure") {
            all[FigureAlt].verdicts.checked.insert(unit);
        }
        // The header rules count data cells as their units. A finding on another kind of element
        // still takes part, because the test adds all failing units to the checked ones.
        if (element.standard_type == "TD") {
            all[HeaderUnresolved].verdicts.checked.insert(unit);
            all[HeadersUnknown].verdicts.checked.insert(unit);
        }
        if (element.standard_type == "Table") {
            all[Irregular].verdicts.checked.insert(unit);
        }
        all[NonStandard].verdicts.checked.insert(unit);
        all[Cycle].verdicts.checked.insert(unit);
        // Read from the element's own flag, so every element caught in a cycle is marked without a
        // search through the findings.
        if (element.role_cycle) {
            all[Cycle].verdicts.ours.insert(unit);
        }
    }
    elements_with(document, file, "figure-alt-missing", all[FigureAlt].verdicts.ours);
    elements_with(document, file, "non-standard-type", all[NonStandard].verdicts.ours);
    elements_with(document, file, "table-header-unresolved", all[HeaderUnresolved].verdicts.ours);
    elements_with(document, file, "table-headers-id-missing", all[HeadersUnknown].verdicts.ours);
    elements_with(document, file, "table-irregular", all[Irregular].verdicts.ours);
    Unit const whole {file, std::nullopt, std::nullopt};
    all[Remapped].verdicts.checked.insert(whole);
    // An element whose role is a standard type that the role map sends to
    // another name.
    bool const remapped = std::ranges::any_of(tags.elements, [&](StructElem const& element) {
        // Includes types whose chain loops back to themselves. With P -> Foo and Foo -> P a file
        // that uses P is reported here, and explain_remapped accounts for the difference.
        auto const entry = tags.role_map.find(element.role);
        return roles::is_standard_type(element.role) && entry != tags.role_map.end() && entry->second != element.role;
    });
    if (remapped) {
        all[Remapped].verdicts.ours.insert(whole);
    }
}

TEST(TagChecksVeraPdfTest, FindingsAgreeWithPdfUa1Rules)
{
    QUORVEN_SKIP_WITHOUT_VERAPDF();
    QUORVEN_SKIP_WITHOUT_CORPUS();
    std::vector<std::string> files;
    for (auto const& entry : testkit::tagged_corpus_pdfs()) {
        files.push_back(entry.path.native());
    }
    // Without files the loop below would compare nothing and the job count would still match, so
    // the test would pass empty.
    ASSERT_FALSE(files.empty());
    auto const ran = testkit::verapdf_ua1_report(files);
    ASSERT_TRUE(ran) << ran.error();
    std::string_view const batch = *ran;
    auto const jobs_start = batch.find("<jobs>");
    ASSERT_NE(jobs_start, std::string_view::npos);
    // Everything before the job list. Put in front of a single job and closed again, it makes a
    // complete report, so the parser can be given one file at a time.
    std::string const head(batch.substr(0, jobs_start));

    std::vector<Rule> all = rules();
    struct Tally {
        std::size_t units = 0;
        std::size_t agree = 0;
        std::size_t explained = 0;
        std::vector<std::string> notes;
    };
    std::vector<Tally> tallies(all.size());
    std::vector<std::string> unexplained;
    std::size_t jobs = 0;
    for (auto at = batch.find("<job>"); at != std::string_view::npos; at = batch.find("<job>", at + 1)) {
        auto const end = batch.find("</job>", at);
        ASSERT_NE(end, std::string_view::npos);
        // The 6 is the length of "</job>", which keeps the closing tag in the slice. The 6 on the
        // next line skips "<name>".
        auto const job = batch.substr(at, end + 6 - at);
        auto const name_start = job.find("<name>") + 6;
        std::string const path(job.substr(name_start, job.find("</name>") - name_start));
        std::string const file(file_name(path));
        SCOPED_TRACE(file);
        ++jobs;
        auto const report = verapdf::report::parse_report(head + "<jobs>" + std::string(job) + "</jobs></report>");
        ASSERT_TRUE(report) << verapdf::report_error_text(report.error());
        auto bytes = testkit::read_file(path);
        ASSERT_TRUE(bytes);
        auto const document = load_document(path, std::move(*bytes));
        ASSERT_TRUE(document);
        // Verdicts left from the previous file would otherwise be counted again under this one.
        for (Rule& rule : all) {
            rule.verdicts = {};
        }
        add_verapdf(all, file, *report);
        add_ours(all, file, *document);
        for (std::size_t r = 0; r < all.size(); ++r) {
            Rule const& rule = all[r];
            Verdicts verdicts = rule.verdicts;
            // Failing units join the checked ones so that none escapes the comparison, even an
            // element that add_ours did not list for the rule.
            verdicts.checked.insert(verdicts.verapdf.begin(), verdicts.verapdf.end());
            verdicts.checked.insert(verdicts.ours.begin(), verdicts.ours.end());
            Tally& tally = tallies[r];
            tally.units += verdicts.checked.size();
            for (Unit const& unit : verdicts.checked) {
                bool const theirs = verdicts.verapdf.contains(unit);
                bool const ours = verdicts.ours.contains(unit);
                // Agreement means that both sides fail the unit or both pass it. Past this point
                // they differ, so `theirs` alone tells the explanation which way round it is.
                if (theirs == ours) {
                    ++tally.agree;
                    continue;
                }
                auto const reason = rule.explain(*document, unit, theirs);
                std::string const line = fmt::format("  {}: veraPDF {}, we {}: {}", unit_text(unit),
                    theirs ? "fails it" : "passes it", ours ? "report it" : "do not", reason.value_or("UNEXPLAINED"));
                tally.notes.push_back(line);
                if (reason) {
                    ++tally.explained;
                } else {
                    unexplained.push_back(fmt::format("{} ({}){}", rule.name, rule.verapdf_rules, line));
                }
            }
        }
    }
    // A file for which veraPDF wrote no job would otherwise go unnoticed, since the loop follows
    // the jobs and not the file list.
    EXPECT_EQ(jobs, files.size());
    fmt::print(
        "{:<28} {:<24} {:>6} {:>6} {:>9} {:>11}\n", "rule", "veraPDF", "units", "agree", "explained", "unexplained");
    for (std::size_t r = 0; r < all.size(); ++r) {
        Tally const& tally = tallies[r];
        fmt::print("{:<28} {:<24} {:>6} {:>6} {:>9} {:>11}\n", all[r].name, all[r].verapdf_rules, tally.units,
            tally.agree, tally.explained, tally.units - tally.agree - tally.explained);
        for (auto const& note : tally.notes) {
            fmt::print("{}\n", note);
        }
    }
    // Checked after the table is printed, so a failure comes with the full list of disagreements.
    EXPECT_TRUE(unexplained.empty()) << fmt::format("{}", fmt::join(unexplained, "\n"));
}

// Findings and diagnostics as one text, every field written.
std::string analysis_text(TagTree const& tags, std::vector<Diagnostic> const& diagnostics)
{
    std::string out;
    for (auto const& f : tags.findings) {
        out += fmt::format("{}|{}|{}|{}\n", f.code(), static_cast<int>(f.severity), f.message,
            f.object ? fmt::format("{} {}", f.object->num, f.object->generation) : "-");
    }
    for (auto const& d : diagnostics) {
        out += fmt::format("{}|{}|{}|{}..{}|{}\n", d.code(), static_cast<int>(d.severity), d.message, d.span.start,
            d.span.end, d.object ? fmt::format("{} {}", d.object->num, d.object->generation) : "-");
    }
    // The index lists are written per element, so a finding that moves to another element or
    // changes its place in the order shows up even when the findings read the same.
    for (auto const& element : tags.elements) {
        out += fmt::format("{}\n", fmt::join(element.finding_indices, ","));
    }
    return out;
}

std::vector<Diagnostic> tag_diagnostics(Document const& document)
{
    // Takes the tag findings' diagnostics to be the last ones in the document, one for each
    // finding: with 10 diagnostics and 3 findings it returns the last 3. The minimum keeps the
    // start from falling before the beginning of the list.
    std::size_t const count = std::min(document.tags.findings.size(), document.diagnostics.size());
    return {document.diagnostics.end() - static_cast<std::ptrdiff_t>(count), document.diagnostics.end()};
}

// Two loads of a file, and analyses over captures made with one thread and
// with eight, give the same findings and diagnostics byte for byte.
TEST(TagChecksCorpusTest, FindingsAreDeterministic)
{
    QUORVEN_SKIP_WITHOUT_CORPUS();
    // Both pools are made once and serve every file, so the captures also run on pools that have
    // already done other work.
    capture::CapturePool one(1);
    capture::CapturePool eight(8);
    std::size_t files = 0;
    for (auto const& entry : testkit::corpus_entries()) {
        if (entry.category != "tagged" || !entry.is_pdf()) {
            continue;
        }
        SCOPED_TRACE(entry.file);
        auto const bytes = testkit::read_shared(entry.path);
        ASSERT_TRUE(bytes);
        auto first = load_document(entry.file, bytes);
        auto const second = load_document(entry.file, bytes);
        ASSERT_TRUE(first && second);
        // The text from the first load is the reference for the second load and for both pools.
        std::string const expected = analysis_text(first->tags, tag_diagnostics(*first));
        EXPECT_EQ(analysis_text(second->tags, tag_diagnostics(*second)), expected);
        std::map<ObjRef, std::uint32_t> pages;
        for (auto const& page : first->pages) {
            if (page.object) {
                // Pages without an object cannot be looked up and are left out. If two pages share
                // an object, emplace keeps the first.
                pages.emplace(*page.object, page.index);
            }
        }
        for (capture::CapturePool* pool : {&one, &eight}) {
            auto captured = capture::capture_pages(pool, {bytes, nullptr}, first->pages.size(), [](std::uint64_t) { });
            for (std::size_t page = 0; page < captured.size(); ++page) {
                // Replaces the captures in `first` page by page, so each pass analyses the output
                // of its own pool. The pages and the rest of the document stay as loaded.
                first->captured.set(page, std::move(captured[page]));
            }
            auto const [tags, diagnostics] = analyze_tags(*first, pages);
            EXPECT_EQ(analysis_text(tags, diagnostics), expected) << pool->threads() << " threads";
        }
        ++files;
    }
    // Fails if the filter above lets no file through, since the loop would then have compared
    // nothing.
    EXPECT_GT(files, 0u);
}

} // namespace
} // namespace quorven::core

// The tags analysis: finds the catalog's structure tree root (ISO 32000-2,
// 14.7.3), has the tree parsed, resolves roles and runs the checks.

#include <quorven/core/tags.h>

#include "tags/analyze.h"
#include "tags/checks.h"
#include "tags/parse/parse.h"
#include "tags/read.h"
#include "tags/roles.h"
#include "tags/structure_checks.h"

namespace quorven::core {
namespace {

std::optional<MarkInfo> mark_info_of(ObjectTable const& objects, raw::Dict const& catalog)
{
    raw::Dict const* dict = tags::dict_of(tags::followed_entry(objects, catalog, "MarkInfo"));
    if (!dict) {
        return std::nullopt;
    }
    return MarkInfo {tags::dict_bool(objects, *dict, "Marked"), tags::dict_bool(objects, *dict, "UserProperties"),
        tags::dict_bool(objects, *dict, "Suspects")};
}

std::vector<Diagnostic> diagnostics_of(TagTree const& tree, ObjectTable const& objects)
{
    std::vector<Diagnostic> diagnostics;
    diagnostics.reserve(tree.findings.size());
    for (TagFinding const& finding : tree.findings) {
        Diagnostic diagnostic {
            finding.kind, raw::payload::None {}, finding.severity, finding.message, {}, std::nullopt};
        if (finding.object) {
            if (auto const found = objects.objects.find(*finding.object); found != objects.objects.end()) {
                diagnostic.object = finding.object;
                diagnostic.span = found->second.span;
            }
        }
        diagnostics.push_back(std::move(diagnostic));
    }
    return diagnostics;
}

// About how many elements the tree will have: the dictionaries with /S and
// /P, as every element should be. Reserving them at once spares a growing
// vector of elements its copies, which would need up to three times the
// elements' room while it grows.
std::size_t likely_element_count(ObjectTable const& objects)
{
    std::size_t count = 0;
    for (auto const& entry : objects.objects) {
        raw::Dict const* dict = entry.second.object.as_dict();
        if (dict && dict->get("S") && dict->get("P")) {
            ++count;
        }
    }
    return count;
}

} // namespace

std::pair<TagTree, std::vector<Diagnostic>> analyze_tags(
    Document const& document, std::map<ObjRef, std::uint32_t> const& page_index_by_object)
{
    auto const catalog = tags::find_catalog(document);
    bool const tagged = catalog && tags::struct_tree_root(document, *catalog);
    return tags::analyze_tags(
        document, page_index_by_object, tagged ? tags::document_marks(document) : tags::DocumentMarks {});
}

std::pair<TagTree, std::vector<Diagnostic>> tags::analyze_tags(Document const& document,
    std::map<ObjRef, std::uint32_t> const& page_index_by_object, DocumentMarks const& marks, Analysis analysis)
{
    TagTree tree;
    ObjectTable const& objects = document.objects;
    auto const catalog = tags::find_catalog(document);
    if (!catalog) {
        return {std::move(tree), {}};
    }
    tree.lang = tags::dict_text(objects, *catalog->dict, "Lang");
    tree.mark_info = mark_info_of(objects, *catalog->dict);

    raw::Object const* root_entry = tags::entry(*catalog->dict, "StructTreeRoot");
    raw::Dict const* root = tags::struct_tree_root(document, *catalog);
    bool const marked = tree.mark_info && tree.mark_info->marked == true;
    if (!root) {
        if (marked) {
            parse::report_marked_without_tree(tree,
                std::string(checks::finding_spec(TagFindingKind::MarkedTrueNoStructTree).templates[0]),
                catalog->reference);
        }
        auto diagnostics = diagnostics_of(tree, objects);
        return {std::move(tree), std::move(diagnostics)};
    }
    std::optional<ObjRef> const root_object
        = root_entry->as_reference() ? std::optional<ObjRef>(*root_entry->as_reference()) : std::nullopt;
    tree.root = TagRoot {{}, {}, root_object};
    if (!marked) {
        bool const marked_false = tree.mark_info && tree.mark_info->marked == false;
        checks::record(tree, TagFindingKind::MarkedFalseButTagged, catalog->reference, checks::FindingTarget::on_root(),
            marked_false ? "false" : "missing");
    }

    tree.elements.reserve(likely_element_count(objects));
    parse::ParseState state {tree, objects, page_index_by_object, root_object, {}, {}, {}, {}, {},
        analysis == Analysis::Checked ? parse::ElementReading::Whole : parse::ElementReading::Placement};
    state.element_lookup.reserve(tree.elements.capacity());
    parse::role_map(tree, objects, *root);
    parse::class_map(tree, objects, *root);
    parse::namespaces(state, *root);
    tree.root->kids = parse::elements(state, tags::entry(*root, "K"), {std::nullopt, root_object, std::nullopt, 0});
    parse::finish_elements(state);
    if (analysis == Analysis::Checked) {
        parse::id_tree(tree, objects, *root);
        parse::parent_tree(tree, objects, *root);
        parse::page_struct_parents(tree, objects, document.pages);
    }

    roles::CycleRegister cycles {{}, root_object};
    roles::resolve_roles(tree, cycles);
    tree.pdf2_rules = document.raw.header.major >= 2 && !tree.namespaces.empty();
    if (analysis == Analysis::Elements) {
        auto diagnostics = diagnostics_of(tree, objects);
        return {std::move(tree), std::move(diagnostics)};
    }

    checks::id_checks(tree);
    {
        // The marked-content references are kept for these two checks only.
        checks::McidRefs const mcid_refs = state.mcid_refs.take_sorted();
        checks::parent_tree_checks(tree, document, mcid_refs, marks);
        checks::content_checks(tree, document, mcid_refs, marks);
    }
    // Records no finding and no check reads it: it is made once the
    // references above are gone, so that the two lists are not held at once.
    checks::parent_tree_back_references(tree);
    checks::reading_order_check(tree, document, marks);
    // The role-hop check runs with the semantic checks, after them.
    checks::semantic_checks(tree);
    checks::table_checks(tree);

    auto diagnostics = diagnostics_of(tree, objects);
    return {std::move(tree), std::move(diagnostics)};
}

} // namespace quorven::core

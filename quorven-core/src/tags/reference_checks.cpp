// Structure references against one another and against the content: IDs
// and the /IDTree (ISO 32000-2, 14.7.4.4), the /ParentTree and the pages'
// /StructParents (14.7.5.4), marked-content references, artifacts (14.8.2.2)
// and content that is neither tagged nor an artifact.

#include "tags/structure_checks.h"

#include "tags/checks.h"
#include "tags/marks.h"
#include "tags/read.h"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

namespace quorven::core::checks {
namespace {

// The wordings of the codes with more than one.
enum IdTreeWording : std::uint8_t { NotListed, OwnIdDiffers, NotAnElement };
// The values are passed as the wording number of finding_message, so the order of the names here
// decides which text is used. The first two concern a page's key, the last two an object's.
enum StructParentWording : std::uint8_t { PageWithout, PageKeyMissing, ObjectWithout, ObjectKeyMissing };
enum MismatchWording : std::uint8_t { PageObjectEntry, SlotNamesOther, SlotUnreferenced, ObjectMcidArray, ObjectOther };

// Records a finding under one wording of its code, with the severity from the code's
// specification. The arguments must come in the order in which that wording uses them.
template<class... Args>
std::size_t record_as(TagTree& tree, TagFindingKind code, std::size_t wording, std::optional<ObjRef> object,
    FindingTarget target, Args const&... args)
{
    FindingSpec const& spec = finding_spec(code);
    return push_finding(tree, code, spec.severity, finding_message(code, wording, args...), object, target);
}

std::optional<ObjRef> page_object(Document const& document, std::uint32_t page)
{
    return page < document.pages.size() ? document.pages[page].object : std::nullopt;
}

// The slots of an MCID array whose MCID no element references on the page.
void unreferenced_slots(
    TagTree& tree, std::int32_t key, ParentTreeMcids const& array, std::uint32_t page, std::uint64_t& budget)
{
    // The budget is shared by all pages and pays for each slot looked at, empty ones included.
    // With 5 left and 8 slots, slots 0 to 4 are examined and the rest, here and on later pages,
    // are not.
    for (std::size_t slot = 0; slot < array.slots.size() && budget > 0; ++slot, --budget) {
        if (!array.slots[slot]) {
            continue;
        }
        ObjRef const named = *array.slots[slot];
        // Clamped before the cast so that the value fits; the next line then leaves out any slot
        // beyond the 32-bit range.
        auto const mcid = static_cast<std::int32_t>(std::min<std::size_t>(slot, INT32_MAX));
        if (slot > INT32_MAX || tree.mcid_owners.contains({page, mcid})) {
            continue;
        }
        // A slot may name an object that is no element of the tree; its finding then goes on the
        // root.
        auto const element = tree.element_index.find(named);
        FindingTarget const target = element != tree.element_index.end() ? FindingTarget::on_element(element->second)
                                                                         : FindingTarget::on_root();
        record_as(tree, TagFindingKind::ParentTreeMismatch, SlotUnreferenced, named, target, key, ref_text(named), slot,
            page + 1);
    }
}

// Checks one page against its /ParentTree entry. `refs` holds the MCID and element of each
// reference without a stream. The page needs a key, the key an entry and the entry an array; the
// first of these to fail is reported and ends the page, since the later steps build on it.
void page_parent_tree(TagTree& tree, Document const& document, tags::DocumentMarks const& marks, std::uint32_t page,
    std::vector<std::pair<std::int32_t, std::size_t>> const& refs, std::uint64_t& budget)
{
    std::optional<ObjRef> const object = page_object(document, page);
    auto const key = tree.page_struct_parents.find(page);
    if (key == tree.page_struct_parents.end()) {
        record_as(tree, TagFindingKind::StructParentMissing, PageWithout, object, FindingTarget::detached(), page + 1);
        return;
    }
    std::int32_t const k = key->second;
    auto const entry = tree.parent_tree.find(k);
    if (entry == tree.parent_tree.end()) {
        record_as(
            tree, TagFindingKind::StructParentMissing, PageKeyMissing, object, FindingTarget::detached(), k, page + 1);
        return;
    }
    auto const* array = std::get_if<ParentTreeMcids>(&entry->second);
    if (!array) {
        record_as(
            tree, TagFindingKind::ParentTreeMismatch, PageObjectEntry, object, FindingTarget::detached(), k, page + 1);
        return;
    }
    // Null when the page's marks were not captured; every reference is then compared with its
    // slot.
    tags::PageMarks const* captured = page < marks.size() && marks[page] ? &*marks[page] : nullptr;
    for (auto const& [mcid, element] : refs) {
        // An MCID that the page's content lacks is reported by content_checks, so its slot is not
        // reported as well.
        if (captured && !captured->has(mcid)) {
            continue;
        }
        // Stays empty for a negative MCID, one beyond the end of the array and one whose slot is
        // empty. An empty slot differs from any owner, and all three cases read as "no element" in
        // the message.
        std::optional<ObjRef> slot;
        if (mcid >= 0 && static_cast<std::size_t>(mcid) < array->slots.size()) {
            slot = array->slots[static_cast<std::size_t>(mcid)];
        }
        ObjRef const owner = tree.elements[element].object;
        if (slot == owner) {
            continue;
        }
        record_as(tree, TagFindingKind::ParentTreeMismatch, SlotNamesOther, owner, FindingTarget::on_element(element),
            k, slot ? ref_text(*slot) : std::string("no element"), mcid, page + 1, ref_text(owner));
    }
    unreferenced_slots(tree, k, *array, page, budget);
}

// Follows each object reference to its target and back: the target must be a dictionary with a
// /StructParent key, the key must have an entry, and the entry must name the referring element.
// The first failure is reported and ends that reference.
void object_references(TagTree& tree, Document const& document)
{
    ObjectTable const& objects = document.objects;
    for (std::size_t e = 0; e < tree.elements.size(); ++e) {
        for (std::size_t k = 0; k < tree.elements[e].kids.size(); ++k) {
            auto const* kid = std::get_if<StructKidObject>(&tree.elements[e].kids[k]);
            if (!kid) {
                continue;
            }
            // Target and owner are copied here, before recording a finding changes the tree.
            ObjRef const target = kid->object;
            ObjRef const owner = tree.elements[e].object;
            FindingTarget const on_owner = FindingTarget::on_element(e);
            // The target is looked up once rather than followed, and a stream counts through its
            // dictionary.
            raw::Dict const* dict = tags::dict_of(tags::lookup(objects, target));
            if (!dict) {
                record(tree, TagFindingKind::ObjrTargetMissing, owner, on_owner, ref_text(owner), ref_text(target));
                continue;
            }
            auto const key = tags::dict_integer(objects, *dict, "StructParent");
            // A key outside 32 bits is treated as missing. The cast below would otherwise turn
            // 4294967296 into 0 and compare the object with an unrelated entry.
            if (!key || !tags::fits_i32(*key)) {
                record_as(tree, TagFindingKind::StructParentMissing, ObjectWithout, target, on_owner, ref_text(target),
                    ref_text(owner));
                continue;
            }
            auto const entry = tree.parent_tree.find(static_cast<std::int32_t>(*key));
            if (entry == tree.parent_tree.end()) {
                record_as(tree, TagFindingKind::StructParentMissing, ObjectKeyMissing, target, on_owner, *key,
                    ref_text(target));
                continue;
            }
            if (std::holds_alternative<ParentTreeMcids>(entry->second)) {
                record_as(tree, TagFindingKind::ParentTreeMismatch, ObjectMcidArray, target, on_owner, *key,
                    ref_text(target));
                continue;
            }
            // std::get relies on the MCID array having been ruled out just above.
            ObjRef const named = std::get<ParentTreeObject>(entry->second).object;
            if (named != owner) {
                record_as(tree, TagFindingKind::ParentTreeMismatch, ObjectOther, target, on_owner, *key,
                    ref_text(named), ref_text(target), ref_text(owner));
            }
        }
    }
}

// The opposite direction to the missing MCIDs in content_checks: here the number is in the
// content, but no element claims it.
void orphan_content(TagTree& tree, tags::PageMarks const& page, std::uint32_t index, std::optional<ObjRef> object)
{
    for (std::int32_t const mcid : page.mcids) {
        if (!tree.mcid_owners.contains({index, mcid})) {
            record(tree, TagFindingKind::McidNotInStructure, object, FindingTarget::detached(), mcid, index + 1);
        }
    }
}

void page_content_findings(
    TagTree& tree, tags::PageMarks const& page, std::uint32_t index, std::optional<ObjRef> object)
{
    orphan_content(tree, page, index, object);
    for (auto const& [mcid, count] : page.repeated) {
        record(tree, TagFindingKind::McidDuplicateInContent, object, FindingTarget::detached(), mcid, count, index + 1);
    }
    for (auto const& [begin, tag] : page.in_artifact) {
        record(tree, TagFindingKind::MarkedContentInArtifact, object, FindingTarget::detached(), begin, index + 1, tag);
    }
    for (auto const& [first, last] : page.untagged) {
        // `last` belongs to the range, so 1 is added for the message: a range of 4 to 6 is given
        // as 4 and 7. Widening to 64 bits first keeps the largest 32-bit value from wrapping to 0.
        record(tree, TagFindingKind::UntaggedContent, object, FindingTarget::detached(), first,
            std::uint64_t {last} + 1, index + 1);
    }
}

} // namespace

// Compares IDs in both directions: each element's ID against earlier elements and the /IDTree,
// then each /IDTree entry against the element it names.
void id_checks(TagTree& tree)
{
    std::map<std::string, std::size_t> first_with;
    for (std::size_t i = 0; i < tree.elements.size(); ++i) {
        if (!tree.elements[i].id) {
            continue;
        }
        std::string const& id = *tree.elements[i].id;
        ObjRef const object = tree.elements[i].object;
        // Keeps the first element with each ID. If elements 2, 5 and 9 share one, 5 and 9 are each
        // reported, and both findings name 2.
        auto const [slot, added] = first_with.try_emplace(id, i);
        if (!added) {
            record(tree, TagFindingKind::DuplicateElementId, object, FindingTarget::on_element(i), id, ref_text(object),
                ref_text(tree.elements[slot->second].object));
        }
        // Only the presence of the ID is tested. An entry that leads to an element with a
        // different ID is found by the second loop.
        if (!tree.id_tree.contains(id)) {
            record_as(tree, TagFindingKind::IdTreeMismatch, NotListed, object, FindingTarget::on_element(i), id,
                ref_text(object));
        }
    }
    for (auto const& [id, named] : tree.id_tree) {
        auto const element = tree.element_index.find(named);
        // There is no element to attach this to, so the finding goes on the root.
        if (element == tree.element_index.end()) {
            record_as(tree, TagFindingKind::IdTreeMismatch, NotAnElement, named, FindingTarget::on_root(), id,
                ref_text(named));
            continue;
        }
        // An element without an ID also differs from the one it is listed under.
        if (tree.elements[element->second].id != id) {
            record_as(tree, TagFindingKind::IdTreeMismatch, OwnIdDiffers, named,
                FindingTarget::on_element(element->second), id, ref_text(named));
        }
    }
}

// Turns the parent tree round into a list of the places that name each element, which
// recorded_parent_tree_slots searches. The parent tree and element_index must be filled in before.
void parent_tree_back_references(TagTree& tree)
{
    // Two passes, the first to count, so that the list is made at its size.
    auto each_place = [&tree](auto&& visit) {
        for (auto const& [key, entry] : tree.parent_tree) {
            if (auto const* object = std::get_if<ParentTreeObject>(&entry)) {
                // Entries that name something other than a known element are left out.
                if (auto const found = tree.element_index.find(object->object); found != tree.element_index.end()) {
                    // A single-object entry has no MCID, so its slot holds the key alone.
                    visit(found->second, ParentTreeSlot {key, std::nullopt});
                }
                continue;
            }
            auto const& slots = std::get<ParentTreeMcids>(entry).slots;
            for (std::size_t slot = 0; slot < slots.size(); ++slot) {
                if (!slots[slot]) {
                    continue;
                }
                if (auto const found = tree.element_index.find(*slots[slot]); found != tree.element_index.end()) {
                    visit(found->second, ParentTreeSlot {key, slot});
                }
            }
        }
    };
    std::size_t count = 0;
    each_place([&count](std::size_t, ParentTreeSlot const&) { ++count; });
    std::vector<ParentTreeRef> refs;
    refs.reserve(count);
    each_place([&refs](std::size_t element, ParentTreeSlot const& slot) {
        refs.push_back({static_cast<std::uint32_t>(element), slot});
    });
    // Each (key, slot) is met once, in ascending order; sorting by element,
    // key and slot keeps that order within each element.
    std::ranges::sort(
        refs, {}, [](ParentTreeRef const& ref) { return std::tuple(ref.element, ref.slot.key, ref.slot.mcid); });
    tree.parent_tree_refs = std::move(refs);
}

// Checks the references of the structure against the /ParentTree, page by page for marked content
// and then element by element for objects.
void parent_tree_checks(
    TagTree& tree, Document const& document, McidRefs const& mcid_refs, tags::DocumentMarks const& marks)
{
    bool const objects_referenced = std::ranges::any_of(tree.elements, [](StructElem const& element) {
        return std::ranges::any_of(
            element.kids, [](StructKid const& kid) { return std::holds_alternative<StructKidObject>(kid); });
    });
    // Without marked content or object references nothing needs a parent tree, so its absence is
    // no finding.
    if (mcid_refs.empty() && !objects_referenced) {
        return;
    }
    // One finding for the whole document stands in place of one for every reference.
    if (!tree.has_parent_tree) {
        std::optional<ObjRef> const root = tree.root ? tree.root->object : std::nullopt;
        record(tree, TagFindingKind::ParentTreeMissing, root, FindingTarget::on_root());
        return;
    }
    // The references without /Stm come per page in ascending MCID order: the
    // keys sort by page, then stream (none first), then MCID.
    std::uint64_t budget = parent_tree_slot_budget;
    // The page whose references are being gathered in `refs`; empty until the first one without a
    // stream.
    std::optional<std::uint32_t> page;
    std::vector<std::pair<std::int32_t, std::size_t>> refs;
    for (auto const& [key, element] : mcid_refs) {
        auto const& [ref_page, stream, mcid] = key;
        // A reference into another stream neither joins nor starts a group, so a page with no
        // other kind is not checked here.
        if (stream) {
            continue;
        }
        // A change of page closes the group. References to MCIDs 0 and 1 on page 0 and MCID 0 on
        // page 2 make one call with two references and one with a single reference.
        if (page && *page != ref_page) {
            page_parent_tree(tree, document, marks, *page, refs, budget);
            refs.clear();
        }
        page = ref_page;
        refs.emplace_back(mcid, element);
    }
    // The last group has no following page to close it.
    if (page) {
        page_parent_tree(tree, document, marks, *page, refs, budget);
    }
    object_references(tree, document);
}

// Compares references and content in both directions; pages whose marks were not captured are
// skipped both times, as nothing can be said of their content.
void content_checks(
    TagTree& tree, Document const& document, McidRefs const& mcid_refs, tags::DocumentMarks const& marks)
{
    for (auto const& [key, element] : mcid_refs) {
        auto const& [page, stream, mcid] = key;
        if (stream || page >= marks.size()) {
            continue;
        }
        if (marks[page] && !marks[page]->has(mcid)) {
            ObjRef const object = tree.elements[element].object;
            std::size_t const finding = record(tree, TagFindingKind::McidNotInContent, object,
                FindingTarget::on_element(element), ref_text(object), mcid, page + 1);
            // Kept by page and MCID so that the finding can be reached from the content's side
            // too.
            tree.mcid_findings[{page, mcid}].push_back(finding);
        }
    }
    // Covers every captured page, also those no element refers to, so that wholly untagged pages
    // are reported.
    for (std::size_t i = 0; i < marks.size(); ++i) {
        if (marks[i]) {
            auto const index = static_cast<std::uint32_t>(i);
            page_content_findings(tree, *marks[i], index, page_object(document, index));
        }
    }
}

} // namespace quorven::core::checks

namespace quorven::core::tags {

// A binary search, which needs parent_tree_refs sorted by element as parent_tree_back_references
// leaves it. Before that has run, the result is empty. Indexes are compared as size_t, so one too
// large for 32 bits matches nothing instead of being cut short.
std::vector<ParentTreeSlot> recorded_parent_tree_slots(TagTree const& tree, std::size_t element)
{
    auto const [first, last] = std::ranges::equal_range(
        tree.parent_tree_refs, element, {}, [](ParentTreeRef const& ref) { return std::size_t {ref.element}; });
    std::vector<ParentTreeSlot> slots;
    slots.reserve(static_cast<std::size_t>(last - first));
    for (auto it = first; it != last; ++it) {
        slots.push_back(it->slot);
    }
    return slots;
}

// `page` must be below the number of captured pages, since it is not checked here. Nothing means
// the page was not captured; an empty list means it was, but has no MCIDs.
std::optional<std::vector<std::int32_t>> page_content_mcids(Document const& document, std::uint32_t page)
{
    auto const captured = document.captured[page];
    if (!captured) {
        return std::nullopt;
    }
    std::vector<std::int32_t> mcids;
    mcids.reserve(captured->by_mcid.size());
    for (auto const& entry : captured->by_mcid) {
        mcids.push_back(entry.first);
    }
    return mcids;
}

} // namespace quorven::core::tags

/*
 * Holds the fixed table that gives every finding kind its code, severity and message wordings, and
 * stores findings in a tag tree. A finding is kept once, in tree.findings; elements and the root
 * hold only its index there. push_finding stores a finding and links it to its first target, and
 * attach can then link the same index to more targets. The message arrives already filled in and
 * the severity is the caller's, so neither function consults the table.
 */
#include "tags/checks.h"

#include <quorven/raw/text.h>

#include <algorithm>
#include <array>

namespace quorven::core::checks {
namespace {

using Code = TagFindingKind;
using enum Severity;

// N is the number of alternative sentences for one kind. The views refer to string literals, which
// live as long as the program.
template<std::size_t N>
using Wordings = std::array<std::string_view, N>;

// Each {} is a slot that the reporting code fills in order. The analysis passes "false" or
// "missing" here, so the sentence ends "/Marked is missing" when the entry is absent.
constexpr Wordings<1> marked_false {"the document has a /StructTreeRoot but /MarkInfo /Marked is {}"};
constexpr Wordings<1> marked_true {"/MarkInfo /Marked is true but the catalog has no usable /StructTreeRoot"};
constexpr Wordings<1> kid_invalid {"unusable /K entry: {}"};
constexpr Wordings<1> too_deep {"structure elements are nested deeper than {} levels; the rest is not followed"};
constexpr Wordings<1> pg_not_page {"/Pg {} is not a page of the document"};
constexpr Wordings<1> elem_cycle {"{} is its own ancestor: a /K chain leads back to it"};
constexpr Wordings<1> multiple_parents {"{} is referenced from more than one /K; only its first position is shown"};
constexpr Wordings<1> elem_direct {"structure element /{} is a direct object, but elements must be indirect; its "
                                   "content is folded into the nearest indirect ancestor"};
constexpr Wordings<1> class_not_found {"{} uses class /{}, which is not in the /ClassMap"};
constexpr Wordings<1> no_type {"{} has no /S structure type"};
// The second slot has to bring its own verb, since the sentence has none before "but".
constexpr Wordings<1> parent_mismatch {"{} {} but is a child of {}"};
constexpr Wordings<1> pg_missing {"MCID {} has no /Pg on its MCR or on the element, so its page is unknown"};
constexpr Wordings<1> mcid_twice {"MCID {} on page {} is referenced by both {} and {}"};
constexpr Wordings<1> rolemap_cycle {"the role map contains a cycle: {}"};
// The first slot must carry the type together with its verb, as none follows it. The slots set
// directly after "type" and "element" take text that may be empty, such as a plural ending, so any
// space they need must be part of the argument.
constexpr Wordings<1> non_standard {
    "structure type {} a standard type{} and the role map does not reach one ({} element{})"};
constexpr Wordings<1> multi_hop {"role {} needs {} role map hops ({}); pdf.js and PDFium follow only one, so those "
                                 "viewers see a generic element ({} element(s))"};
constexpr Wordings<1> duplicate_id {"/ID ({}) of {} is already used by {}"};
// The position of a wording is its meaning to callers, so new ones belong at the end. The first
// covers an element missing from the ID tree; the other two cover an ID tree entry that leads to
// the wrong element or to none.
constexpr Wordings<3> id_tree_mismatch {"/ID ({}) of {} is not listed in the /IDTree",
    "the /IDTree maps ({}) to {}, whose own /ID differs",
    "the /IDTree maps ({}) to {}, which is not a structure element of the tree"};
constexpr Wordings<1> parent_tree_missing {"the structure tree references content but has no usable /ParentTree"};
// The first two wordings concern a page and its /StructParents, the last two an object reached
// through an OBJR and its /StructParent. In each pair the key is absent first, then present
// without an entry in the tree.
constexpr Wordings<4> struct_parent_missing {
    "page {} has tagged content but no /StructParents, so the ParentTree cannot map its MCIDs to elements",
    "/StructParents {} of page {} has no entry in the ParentTree",
    "{} is referenced by an OBJR of {} but has no /StructParent",
    "/StructParent {} of {} has no entry in the ParentTree"};
// The first and fourth wordings are mirror cases: a page key that finds a single object, and an
// object key that finds an array. The others report an entry of the right shape that disagrees
// with what the elements reference.
constexpr Wordings<5> parent_tree_mismatch {"/StructParents {} of page {} points at an object entry, not an MCID array",
    "ParentTree key {} names {} for MCID {} on page {}, but {} references it in /K",
    "ParentTree key {} names {} for MCID {} on page {}, but no element references that MCID in /K",
    "/StructParent {} of {} points at an MCID array, not an object entry",
    "ParentTree key {} names {} as the parent of {}, but {} references it with an OBJR"};
constexpr Wordings<1> objr_missing {"{} has an OBJR for {}, which is not a dictionary object"};
constexpr Wordings<1> mcid_not_in_content {
    "{} references MCID {} on page {}, but that page's content has no such sequence"};
constexpr Wordings<1> mcid_not_in_structure {
    "MCID {} on page {} is not referenced by any structure element (orphan content)"};
constexpr Wordings<1> mcid_duplicate {"MCID {} is used by {} marked-content sequences in the content of page {}"};
constexpr Wordings<1> in_artifact {"operator {} on page {} opens /{} inside an artifact; content inside an artifact "
                                   "is not part of the structure"};
constexpr Wordings<1> untagged {
    "operators {}..{} on page {} paint outside any tagged or artifact marked-content sequence"};
// The slots are numbered because the third argument is named twice: five arguments fill six slots.
// The order is first item, its step, second item, its step, page.
constexpr Wordings<1> backtrack {"{0} (step {1}) is read before {2} (step {3}), but {2} sits above it on page {4}, "
                                 "so a screen reader jumps back up the page"};
constexpr Wordings<1> alt_hides {
    "{} {} has {}, so Acrobat-based screen readers say that and skip the {} element(s) with content below it"};
constexpr Wordings<1> alt_and_actual {
    "{} {} has both /Alt and /ActualText; Acrobat-based screen readers say only /Alt"};
constexpr Wordings<1> actual_on_structure {
    "{} {} has /ActualText, which replaces the whole {} with plain text and drops its role"};
constexpr Wordings<1> figure_alt {"Figure {} has no /Alt or /ActualText, so a screen reader says only \"graphic\""};
constexpr Wordings<1> private_hides {
    "Private {} holds content, which a reader that follows the standard never interprets"};
constexpr Wordings<1> header_missing {"{} is a table of {} rows and {} columns with no header cell (TH)"};
constexpr Wordings<1> headers_id_missing {"{} lists /Headers ID ({}), which no cell of its table has"};
constexpr Wordings<1> header_unresolved {"{} (row {}, column {}) has no header cell"};
constexpr Wordings<1> irregular {"{} is {} columns wide, but {}"};
// The first wording is for a grid cut off at a column limit, the second for a header search cut
// off at a cell limit. In the second case the cells past the limit still keep the headers they
// name themselves.
constexpr Wordings<2> too_large {
    "{} needs a grid {} columns wide; only its first {} columns are kept, so that the grid stays within {} cells",
    "{} has too many cells to search them all for header cells; the cells past the limit keep only the header "
    "cells their /Headers name"};
// Differs from the non-standard-type wording in what is known: there the role map reaches no
// standard type, here the search stopped before that could be decided.
constexpr Wordings<1> too_long {
    "structure type /{} was followed through {} role map hops ({}) without reaching a standard type{}; resolution "
    "stops there, so whether the role map reaches one is not known ({} element{})"};

// Rows must stand in the order of TagFindingKind, because finding_spec uses the enumerator's value
// as the row number. The array size has to grow with each added row. Kinds have different numbers
// of wordings, so an index into templates must stay within the list of that kind.
constexpr std::array<FindingSpec, 39> catalogue {{
    {Code::MarkedFalseButTagged, "marked-false-but-tagged", Warning, marked_false},
    {Code::MarkedTrueNoStructTree, "marked-true-no-struct-tree", Warning, marked_true},
    {Code::StructKidInvalid, "struct-kid-invalid", Warning, kid_invalid},
    {Code::StructTreeTooDeep, "struct-tree-too-deep", Error, too_deep},
    {Code::PgNotAPage, "pg-not-a-page", Warning, pg_not_page},
    {Code::StructElemCycle, "struct-elem-cycle", Error, elem_cycle},
    {Code::StructElemMultipleParents, "struct-elem-multiple-parents", Error, multiple_parents},
    {Code::StructElemDirect, "struct-elem-direct", Warning, elem_direct},
    {Code::ClassNotFound, "class-not-found", Warning, class_not_found},
    {Code::StructElemNoType, "struct-elem-no-type", Error, no_type},
    {Code::StructElemParentMismatch, "struct-elem-parent-mismatch", Warning, parent_mismatch},
    {Code::PgMissing, "pg-missing", Warning, pg_missing},
    {Code::McidReferencedTwice, "mcid-referenced-twice", Error, mcid_twice},
    {Code::RolemapCycle, "rolemap-cycle", Error, rolemap_cycle},
    {Code::NonStandardType, "non-standard-type", Warning, non_standard},
    {Code::RolemapMultiHop, "rolemap-multi-hop", Warning, multi_hop},
    {Code::DuplicateElementId, "duplicate-element-id", Error, duplicate_id},
    {Code::IdTreeMismatch, "id-tree-mismatch", Warning, id_tree_mismatch},
    {Code::ParentTreeMissing, "parent-tree-missing", Error, parent_tree_missing},
    {Code::StructParentMissing, "struct-parent-missing", Warning, struct_parent_missing},
    {Code::ParentTreeMismatch, "parent-tree-mismatch", Error, parent_tree_mismatch},
    {Code::ObjrTargetMissing, "objr-target-missing", Warning, objr_missing},
    {Code::McidNotInContent, "mcid-not-in-content", Error, mcid_not_in_content},
    {Code::McidNotInStructure, "mcid-not-in-structure", Error, mcid_not_in_structure},
    {Code::McidDuplicateInContent, "mcid-duplicate-in-content", Warning, mcid_duplicate},
    {Code::MarkedContentInArtifact, "marked-content-in-artifact", Warning, in_artifact},
    {Code::UntaggedContent, "untagged-content", Warning, untagged},
    {Code::ReadingOrderBacktrack, "reading-order-backtrack", Warning, backtrack},
    {Code::AltHidesContent, "alt-hides-content", Warning, alt_hides},
    {Code::AltAndActualtext, "alt-and-actualtext", Warning, alt_and_actual},
    {Code::ActualtextOnStructure, "actualtext-on-structure", Warning, actual_on_structure},
    {Code::FigureAltMissing, "figure-alt-missing", Error, figure_alt},
    {Code::PrivateHidesContent, "private-hides-content", Warning, private_hides},
    {Code::TableHeaderMissing, "table-header-missing", Warning, header_missing},
    {Code::TableHeadersIdMissing, "table-headers-id-missing", Warning, headers_id_missing},
    {Code::TableHeaderUnresolved, "table-header-unresolved", Info, header_unresolved},
    {Code::TableIrregular, "table-irregular", Warning, irregular},
    {Code::TableTooLarge, "table-too-large", Warning, too_large},
    {Code::RolemapTooLong, "rolemap-too-long", Warning, too_long},
}};

// The table is indexed by the enumeration.
constexpr bool catalogue_in_order()
{
    // Compares each row's id with its position, so two swapped rows are noticed at the first of
    // them.
    for (std::size_t i = 0; i < catalogue.size(); ++i) {
        if (static_cast<std::size_t>(catalogue[i].id) != i) {
            return false;
        }
    }
    return true;
}
// Stops the build when a row is out of place. It looks only at rows that exist, so an enumerator
// added after the last one needs its row added by hand.
static_assert(catalogue_in_order());

// Keeps the order of first insertion and ignores a repeat. The search is linear over the list.
template<class T>
void append_once(std::vector<T>& list, T value)
{
    if (std::ranges::find(list, value) == list.end()) {
        list.push_back(value);
    }
}

} // namespace

// The span views the constant table itself, so it stays valid for the whole run and callers need
// not copy it.
std::span<FindingSpec const> finding_catalogue()
{
    return catalogue;
}

// The lookup has no range check: the code must be a declared enumerator that has a row.
FindingSpec const& finding_spec(TagFindingKind code)
{
    return catalogue[static_cast<std::size_t>(code)];
}

// Links a finding that is already stored, so the index must be one that push_finding returned. One
// finding can thus appear on several elements, and attaching it twice to the same element changes
// nothing. The target's element must be a valid index into tree.elements.
void attach(TagTree& tree, std::size_t finding, FindingTarget target)
{
    switch (target.kind) {
    case TargetKind::OnElement:
        append_once(tree.elements[target.element].finding_indices, finding);
        break;
    case TargetKind::OnRoot:
        // Without a root there is nowhere to link the finding; it still stays in tree.findings and
        // reaches the diagnostics built from that list.
        if (tree.root) {
            append_once(tree.root->findings, finding);
        }
        break;
    case TargetKind::Detached:
        break;
    }
}

std::size_t push_finding(TagTree& tree, TagFindingKind kind, Severity severity, std::string message,
    std::optional<ObjRef> object, FindingTarget target)
{
    // Taken before the append, so it is the position the new finding will get: with four findings
    // stored, the new one is number 4.
    std::size_t const index = tree.findings.size();
    tree.findings.push_back({std::move(message), kind, object, severity});
    // A new index is larger than every attached one, so it cannot repeat.
    switch (target.kind) {
    case TargetKind::OnElement:
        tree.elements[target.element].finding_indices.push_back(index);
        break;
    case TargetKind::OnRoot:
        if (tree.root) {
            tree.root->findings.push_back(index);
        }
        break;
    case TargetKind::Detached:
        break;
    }
    // The index stays right only while tree.findings is appended to; removing or reordering
    // entries would make the links on elements and root point at other findings.
    return index;
}

// Uses the raw layer's own writer, so a reference in a message is spelled as that layer spells it.
std::string ref_text(ObjRef reference)
{
    return raw::object::write_reference(reference);
}

} // namespace quorven::core::checks

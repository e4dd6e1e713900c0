// The element walk: structure elements, marked-content references and
// object references from the root's /K downwards (ISO 32000-2, 14.7.2 to
// 14.7.5), with the problems of the tree's shape as findings.

#include "tags/checks.h"
#include "tags/parse/parse.h"
#include "tags/read.h"

#include <algorithm>
#include <utility>

namespace quorven::core::parse {
namespace {

using checks::FindingTarget;
using checks::record;
using checks::ref_text;

// The node that findings about a kid are attached to: the nearest element that has an entry in the
// tree, or the root if there is none. A direct element has no entry, so its kids' findings go to
// whatever holds it.
FindingTarget enclosing(ParseContext const& context)
{
    return context.parent ? FindingTarget::on_element(*context.parent) : FindingTarget::on_root();
}

// A bad kid has no node of its own, so the finding goes on its holder and `detail` says what was
// wrong.
void kid_invalid(ParseState& state, ParseContext const& context, std::string const& detail)
{
    record(state.tree, TagFindingKind::StructKidInvalid, context.parent_object, enclosing(context), detail);
}

// The kid that would pass the limit is dropped with everything below it. The finding gives the
// limit and sits on the holder.
void too_deep(ParseState& state, ParseContext const& context)
{
    record(state.tree, TagFindingKind::StructTreeTooDeep, context.parent_object, enclosing(context), max_element_depth);
}

// The page of a kid dictionary; a /Pg that names no page is reported on the
// enclosing node.
std::optional<std::uint32_t> kid_page(ParseState& state, ParseContext const& context, raw::Dict const& dict)
{
    PageOf const page = page_of(state, dict);
    if (auto const* rejected = std::get_if<ObjRef>(&page)) {
        record(state.tree, TagFindingKind::PgNotAPage, context.parent_object, enclosing(context), ref_text(*rejected));
    }
    if (auto const* index = std::get_if<std::uint32_t>(&page)) {
        return *index;
    }
    // Reached both without a /Pg and after a rejected one. If the context's page is 2 and /Pg
    // names some other object, the finding is recorded and the kid still gets page 2.
    return context.page;
}

// Adds the kid in every case: a repeated MCID or a missing page yields a finding but does not
// remove the content from its element.
void register_mcid(ParseState& state, ParseContext const& context, std::optional<std::uint32_t> page, std::int32_t mcid,
    std::optional<ObjRef> stream, std::optional<ObjRef> stream_owner, std::vector<StructKid>& kids)
{
    TagTree& tree = state.tree;
    // The owners of the (page, MCID) pairs are read from the kids once the
    // walk is done (`finish_elements`).
    if (page && context.parent && state.reading == ElementReading::Whole) {
        std::size_t const owner = *context.parent;
        // The first element to use a key stays in the map. The key includes the stream, so MCID 0
        // of the page and MCID 0 of a form do not clash.
        auto const [first, added]
            = state.mcid_refs.try_emplace(McidKey {*page, stream, mcid}, static_cast<std::uint32_t>(owner));
        if (!added) {
            // Reported on the later element: if elements 4 and 9 both hold MCID 3 of page index 0,
            // the finding sits on 9, names page 1 and gives the object of 4 before that of 9. An
            // element that repeats its own MCID is reported as well.
            record(tree, TagFindingKind::McidReferencedTwice, tree.elements[owner].object,
                FindingTarget::on_element(owner), mcid, *page + 1, ref_text(tree.elements[first].object),
                ref_text(tree.elements[owner].object));
        }
    }
    if (!page) {
        record(tree, TagFindingKind::PgMissing, context.parent_object, enclosing(context), mcid);
    }
    kids.push_back(StructKidMarkedContent {mcid, page, stream, stream_owner});
}

void object_reference(
    ParseState& state, ParseContext const& context, raw::Dict const& dict, std::vector<StructKid>& kids)
{
    // The page is worked out first, so a bad /Pg is reported even if /Obj turns out to be
    // unusable.
    std::optional<std::uint32_t> const page = kid_page(state, context, dict);
    if (auto const object = tags::dict_reference(dict, "Obj")) {
        kids.push_back(StructKidObject {*object, page});
    } else {
        kid_invalid(state, context, "an object reference has no indirect /Obj");
    }
}

void marked_content_reference(
    ParseState& state, ParseContext const& context, raw::Dict const& dict, std::vector<StructKid>& kids)
{
    std::optional<std::uint32_t> const page = kid_page(state, context, dict);
    auto const mcid = tags::dict_integer(state.objects, dict, "MCID");
    // The range test has to come before the cast to 32 bits below. A value that does not fit drops
    // the kid, where a cast would turn it into another MCID.
    if (!mcid || !tags::fits_i32(*mcid)) {
        kid_invalid(state, context, "a marked-content reference has no usable /MCID");
        return;
    }
    register_mcid(state, context, page, static_cast<std::int32_t>(*mcid), tags::dict_reference(dict, "Stm"),
        tags::dict_reference(dict, "StmOwn"), kids);
}

// Reads the fields of an element from its dictionary, /K aside.
StructElem read_element(
    ParseState& state, ObjRef reference, raw::Dict const& dict, ParseContext const& context, PageOf const& page)
{
    ObjectTable const& objects = state.objects;
    StructElem element;
    element.object = reference;
    if (context.parent) {
        element.parent = static_cast<std::uint32_t>(*context.parent);
    }
    if (auto const* index = std::get_if<std::uint32_t>(&page)) {
        element.page = *index;
    }
    // `page` holds only what the element itself declares, while this field also inherits. Without
    // a usable /Pg below a parent on page 3, `page` stays empty and this is 3, which is then
    // passed down to the kids.
    element.effective_page = element.page ? element.page : context.page;
    // A document names few roles: the elements of each share one text.
    std::string role = tags::dict_name(objects, dict, "S").value_or("");
    auto known_role = state.roles.find(role);
    if (known_role == state.roles.end()) {
        // The shared text is made before `role` is moved into the key, as it is built from the
        // same string.
        capture::Text text(role);
        known_role = state.roles.emplace(std::move(role), std::move(text)).first;
    }
    element.role = known_role->second;
    if (auto const ns = tags::dict_reference(dict, "NS")) {
        // May append namespaces to the tree that were not listed at the root.
        element.namespace_index = static_cast<std::uint32_t>(namespace_index(state, *ns));
    }
    std::vector<std::string> classes;
    for (raw::Object const* item : tags::as_list(objects, tags::entry(dict, "C"))) {
        raw::Object const* value = tags::follow(objects, item);
        if (value && value->as_name()) {
            classes.push_back(tags::name_text(*value->as_name()));
        }
    }
    // The element's own attributes come first, followed by those of its classes in the order of
    // /C.
    std::vector<StructAttribute> attributes_of_element = attributes(objects, tags::entry(dict, "A"));
    for (std::string const& name : classes) {
        auto const found = state.tree.class_map.find(name);
        if (found == state.tree.class_map.end()) {
            // Detached, because the element is not in `tree.elements` yet and has no index to
            // attach to. Its reference is passed on instead.
            record(state.tree, TagFindingKind::ClassNotFound, reference, FindingTarget::detached(), ref_text(reference),
                name);
            continue;
        }
        // Taken by value: each element gets its own copy marked with the class name, and the class
        // map's attributes stay unmarked.
        for (StructAttribute attribute : found->second) {
            attribute.class_name = name;
            attributes_of_element.push_back(std::move(attribute));
        }
    }
    element.classes = std::move(classes);
    element.attributes = std::move(attributes_of_element);
    // `Placement` needs no more than type, page, namespace, classes and attributes. The texts,
    // revision and references below keep their defaults.
    if (state.reading == ElementReading::Placement) {
        return element;
    }
    element.id = tags::dict_text(objects, dict, "ID");
    element.title = tags::dict_text(objects, dict, "T");
    element.lang = tags::dict_text(objects, dict, "Lang");
    element.alt = tags::dict_text(objects, dict, "Alt");
    element.actual_text = tags::dict_text(objects, dict, "ActualText");
    element.expansion = tags::dict_text(objects, dict, "E");
    element.phoneme = tags::dict_text(objects, dict, "Phoneme");
    element.phonetic_alphabet = tags::dict_name(objects, dict, "PhoneticAlphabet");
    element.revision = tags::dict_integer(objects, dict, "R");
    element.refs = key_refs(objects, dict, "Ref");
    element.associated_files = key_refs(objects, dict, "AF");
    return element;
}

// Reads an element with an object of its own and everything below it. The steps are in a fixed
// order: depth, earlier use, dictionary, own fields, entry in the tree, findings, kids.
void indirect_element(ParseState& state, ParseContext const& context, ObjRef reference, std::vector<StructKid>& kids)
{
    TagTree& tree = state.tree;
    // Tested first, so the recursion through `elements` stays bounded however the objects are
    // linked.
    if (context.depth >= max_element_depth) {
        too_deep(state, context);
        return;
    }
    if (auto const known = state.element_lookup.find(reference); known != state.element_lookup.end()) {
        // A reference met before is a cycle if it lies on the path down to here; otherwise the
        // element has a second parent. If 5 is held by 7 and later by 8, it stays under 7.
        bool const cycle = std::ranges::find(state.ancestors, reference) != state.ancestors.end();
        record(tree, cycle ? TagFindingKind::StructElemCycle : TagFindingKind::StructElemMultipleParents, reference,
            FindingTarget::on_element(known->second), ref_text(reference));
        // The repeated kid is not added, so an element is the kid of one node only.
        // `marked_content_kids` relies on that to end its walk.
        return;
    }
    raw::Object const* object = tags::lookup(state.objects, reference);
    raw::Dict const* dict = object ? object->as_dict() : nullptr;
    if (!dict) {
        kid_invalid(state, context, fmt::format("{} is not a dictionary", ref_text(reference)));
        return;
    }
    PageOf const page = page_of(state, *dict);
    // This is where the element will stand once it is appended. It holds because `read_element`
    // appends no elements.
    std::size_t const index = tree.elements.size();
    StructElem element = read_element(state, reference, *dict, context, page);
    // Copied now, since `element` is moved into the tree before the kids need the page.
    std::optional<std::uint32_t> const effective_page = element.effective_page;
    bool const typed = tags::dict_name_value(state.objects, *dict, "S") != nullptr;
    // The element has to be in the list and the lookup before its kids are read: findings attach
    // by index, and a kid that points back here must be recognised. It also gives a parent a lower
    // index than its kids.
    tree.elements.push_back(std::move(element));
    state.element_lookup.emplace(reference, static_cast<std::uint32_t>(index));
    FindingTarget const self = FindingTarget::on_element(index);
    if (auto const* rejected = std::get_if<ObjRef>(&page)) {
        record(tree, TagFindingKind::PgNotAPage, reference, self, ref_text(*rejected));
    }
    if (!typed) {
        record(tree, TagFindingKind::StructElemNoType, reference, self, ref_text(reference));
    }
    if (context.parent_object) {
        auto const declared = tags::dict_reference(*dict, "P");
        // A missing /P counts as a mismatch too, as an empty value differs from the parent's
        // reference. Below a direct element the expected parent is the object that holds the
        // direct element, since that is what the context carries.
        if (declared != context.parent_object) {
            record(tree, TagFindingKind::StructElemParentMismatch, reference, self, ref_text(reference),
                declared ? fmt::format("has /P {}", ref_text(*declared)) : std::string("has no /P"),
                ref_text(*context.parent_object));
        }
    }
    // `ancestors` holds just the path from the top to this element. The pop after the kids
    // matters: without it, a later second use elsewhere would be reported as a cycle.
    state.ancestors.push_back(reference);
    std::vector<StructKid> own_kids
        = elements(state, tags::entry(*dict, "K"), {index, reference, effective_page, context.depth + 1});
    state.ancestors.pop_back();
    // Looked up by index again, because reading the kids may have grown `tree.elements` and moved
    // its entries.
    tree.elements[index].kids = std::move(own_kids);
    kids.push_back(StructKidElement {static_cast<std::uint32_t>(index)});
}

// A direct element gets no entry of its own; its kids are folded into the holder's list at the
// place where it stood. If it has MCIDs 1 and 2, the holder gains these two kids. Its attributes
// and texts are not read.
void direct_element(ParseState& state, ParseContext const& context, raw::Dict const& dict, std::vector<StructKid>& kids)
{
    record(state.tree, TagFindingKind::StructElemDirect, context.parent_object, enclosing(context),
        tags::dict_name(state.objects, dict, "S").value_or(""));
    if (context.depth >= max_element_depth) {
        too_deep(state, context);
        return;
    }
    // The /Pg of a direct element still counts: it becomes the default page of the folded kids.
    std::optional<std::uint32_t> const page = kid_page(state, context, dict);
    // The parent stays the holder, but the depth goes up, so that nested direct dictionaries run
    // into the same limit.
    std::vector<StructKid> folded
        = elements(state, tags::entry(dict, "K"), {context.parent, context.parent_object, page, context.depth + 1});
    kids.insert(kids.end(), std::make_move_iterator(folded.begin()), std::make_move_iterator(folded.end()));
}

enum class KidKind : std::uint8_t { Element, MarkedContentRef, ObjectRef };

// A /Type that is a name settles the kind, and an unknown one means an element. Only without it do
// the other keys decide.
KidKind kind_of(ObjectTable const& objects, raw::Dict const& dict)
{
    // The type's bytes, compared as they stand: their text differs from
    // these names exactly when the bytes do.
    if (raw::Name const* type = tags::dict_name_value(objects, dict, "Type")) {
        std::string_view const bytes = raw::as_text(type->bytes);
        if (bytes == "OBJR") {
            return KidKind::ObjectRef;
        }
        if (bytes == "MCR") {
            return KidKind::MarkedContentRef;
        }
        return KidKind::Element;
    }
    // The order of these tests matters where keys are mixed: a dictionary with both /S and /Obj is
    // an element.
    if (tags::entry(dict, "S")) {
        return KidKind::Element;
    }
    if (tags::entry(dict, "MCID")) {
        return KidKind::MarkedContentRef;
    }
    if (tags::entry(dict, "Obj")) {
        return KidKind::ObjectRef;
    }
    // With no telling key the dictionary is read as an element. If it is indirect, its missing /S
    // is then reported by `indirect_element`.
    return KidKind::Element;
}

} // namespace

// Keeps three cases apart: nothing for no /Pg reference, an index for a known page, and the
// reference itself if it names no page. Callers need the last one to report it.
PageOf page_of(ParseState const& state, raw::Dict const& dict)
{
    auto const page = tags::dict_reference(dict, "Pg");
    if (!page) {
        return std::monostate {};
    }
    if (auto const found = state.page_lookup.find(*page); found != state.page_lookup.end()) {
        return found->second;
    }
    return *page;
}

namespace {

// Every marked-content kid with a page that an element holds, as (page,
// MCID) and the element, in the order the walk met them: an element's kids
// in order, each kid element's own before the kids after it.
std::vector<std::pair<std::pair<std::uint32_t, std::int32_t>, std::size_t>> marked_content_kids(TagTree const& tree)
{
    // Counted beforehand so that the list is allocated once.
    std::size_t count = 0;
    for (StructElem const& element : tree.elements) {
        count += static_cast<std::size_t>(std::ranges::count_if(element.kids, [](StructKid const& kid) {
            auto const* content = std::get_if<StructKidMarkedContent>(&kid);
            return content && content->page;
        }));
    }
    std::vector<std::pair<std::pair<std::uint32_t, std::int32_t>, std::size_t>> owners;
    owners.reserve(count);
    struct Frame {
        std::size_t element = 0;
        std::size_t next = 0;
    };
    // Each element is the kid of one node only, so the walk meets each once;
    // it keeps its own stack, as deep as the tree.
    std::vector<Frame> stack;
    if (!tree.root) {
        return owners;
    }
    for (StructKid const& top : tree.root->kids) {
        auto const* first = std::get_if<StructKidElement>(&top);
        // Content held directly by the root has no owning element and is passed over.
        if (!first || first->index >= tree.elements.size()) {
            continue;
        }
        stack.push_back({first->index, 0});
        while (!stack.empty()) {
            Frame& frame = stack.back();
            std::vector<StructKid> const& kids = tree.elements[frame.element].kids;
            if (frame.next == kids.size()) {
                stack.pop_back();
                continue;
            }
            // The position moves on before a push, which may move the frames. `kids` lies in the
            // tree, so it stays valid.
            StructKid const& kid = kids[frame.next++];
            if (auto const* child = std::get_if<StructKidElement>(&kid)) {
                if (child->index < tree.elements.size()) {
                    stack.push_back({child->index, 0});
                }
            } else if (auto const* content = std::get_if<StructKidMarkedContent>(&kid); content && content->page) {
                // If element 0 holds MCID 5, element 1 and MCID 7, and element 1 holds MCID 6, the
                // list gives 5 to 0, 6 to 1 and 7 to 0.
                owners.push_back({{*content->page, content->mcid}, frame.element});
            }
        }
    }
    return owners;
}

} // namespace

// Builds the tree's two lookup tables once all elements are read. The root and its kids must be in
// place by then, as the owners are gathered from there; without a root there are none.
void finish_elements(ParseState& state)
{
    TagTree& tree = state.tree;
    // Releases the walk's lookup before the index is built. No elements can be read after this,
    // since repeats and cycles would no longer be noticed.
    state.element_lookup = {};
    std::vector<std::pair<ObjRef, std::size_t>> by_object;
    by_object.reserve(tree.elements.size());
    for (std::size_t i = 0; i < tree.elements.size(); ++i) {
        by_object.emplace_back(tree.elements[i].object, i);
    }
    tree.element_index = FlatMap<ObjRef, std::size_t>::from_entries(std::move(by_object));
    // The key here is page and MCID alone, without the stream that `mcid_refs` also compares.
    tree.mcid_owners
        = FlatMap<std::pair<std::uint32_t, std::int32_t>, std::size_t>::from_entries(marked_content_kids(tree));
}

// Turns a /K value into kids in the order written, and calls itself through `indirect_element` and
// `direct_element` for the levels below. An entry that cannot be used is left out, and the kids
// after it are still read.
std::vector<StructKid> elements(ParseState& state, raw::Object const* kids_value, ParseContext const& context)
{
    std::vector<raw::Object const*> const items = tags::as_list(state.objects, kids_value);
    // Most items become one kid each: the list is made at its size rather
    // than grown, which would leave a long one with up to twice its room.
    std::vector<StructKid> kids;
    kids.reserve(items.size());
    for (raw::Object const* item : items) {
        raw::Object const* value = tags::follow(state.objects, item);
        if (!value) {
            // Only a reference that leads nowhere is reported; a null written directly is skipped
            // silently.
            if (auto const* reference = item->as_reference()) {
                kid_invalid(state, context, fmt::format("{} does not exist", ref_text(*reference)));
            }
            continue;
        }
        if (auto const* integer = value->as_integer()) {
            if (tags::fits_i32(*integer)) {
                // A bare number has no /Pg or /Stm, so it takes the page of the context and means
                // that page's own content.
                register_mcid(state, context, context.page, static_cast<std::int32_t>(*integer), std::nullopt,
                    std::nullopt, kids);
            } else {
                kid_invalid(state, context, fmt::format("MCID {} is out of range", *integer));
            }
            continue;
        }
        raw::Dict const* dict = value->as_dict();
        if (!dict) {
            kid_invalid(state, context,
                fmt::format("an entry of type {} is not a structure kid", tags::kind_name(value->value)));
            continue;
        }
        switch (kind_of(state.objects, *dict)) {
        case KidKind::ObjectRef:
            object_reference(state, context, *dict, kids);
            break;
        case KidKind::MarkedContentRef:
            marked_content_reference(state, context, *dict, kids);
            break;
        case KidKind::Element:
            // The item as written is tested, not the followed value, because both forms end in the
            // same kind of dictionary and only the reference gives the element an identity.
            if (auto const* reference = item->as_reference()) {
                indirect_element(state, context, *reference, kids);
            } else {
                direct_element(state, context, *dict, kids);
            }
            break;
        }
    }
    return kids;
}

} // namespace quorven::core::parse

/*
 * Turns a page tree into a flat list of pages, each with its boxes, rotation and user unit
 * settled. walk_page_tree goes down depth first and lays each node's own attributes over a copy of
 * its ancestors', so siblings do not affect one another and pages come out in Kids order. The
 * visited set and the page and issue lists are shared by the whole recursion.
 * count_pages_with_body counts leaves on its own, reporting no issues and falling back on a second
 * lookup for objects that the newest revision lacks.
 */
#include <quorven/core/page_tree.h>

#include <quorven/raw/text.h>

#include <utility>

namespace quorven::core {

namespace {

std::optional<raw::IndirectObject> fetch_newest(raw::RawDocument const& raw, raw::ObjRef reference)
{
    // With no revisions, size() - 1 below would wrap round to a huge index.
    if (raw.revisions.empty()) {
        return std::nullopt;
    }
    return raw::document::get_object(raw, reference.num, reference.generation, raw.revisions.size() - 1);
}

// The first entry `key`, followed through references; nothing when absent.
std::optional<raw::ObjectValue> resolved_entry(raw::RawDocument const& raw, raw::Dict const& dict, std::string_view key)
{
    raw::Object const* object = raw::object::dict_get(dict, key);
    if (!object) {
        return std::nullopt;
    }
    return raw::document::resolve(raw, object->value);
}

// PDF writes numbers as integers or reals, so 612 and 612.0 must give the same double here.
std::optional<double> as_number(raw::ObjectValue const& value)
{
    if (auto const* integer = std::get_if<std::int64_t>(&value)) {
        return static_cast<double>(*integer);
    }
    if (auto const* real = std::get_if<double>(&value)) {
        return *real;
    }
    return std::nullopt;
}

// Picks the rectangle and records where it came from. An unset box takes the fallback and names
// the kind it was borrowed from; a set one is the page's own when its owner is the page, and
// inherited from that owner otherwise.
PageBox inherited_box(
    BoxKind kind, std::optional<OwnedRect> const& owned, raw::ObjRef page, Rect fallback, BoxKind fallback_kind)
{
    if (!owned) {
        return PageBox {fallback, BoxNotSet {fallback_kind}, kind};
    }
    if (owned->owner == page) {
        return PageBox {owned->rect, BoxOwn {}, kind};
    }
    return PageBox {owned->rect, BoxInherited {owned->owner}, kind};
}

RawPage build_page(
    raw::RawDocument const& raw, raw::Dict const& dict, raw::ObjRef node, InheritedAttributes const& attributes)
{
    RawPage page;
    page.object = node;
    // The media box comes first because the crop box falls back on its rectangle. With neither
    // set, both are US letter.
    PageBox const media = inherited_box(BoxKind::MediaBox, attributes.media, node, us_letter, BoxKind::MediaBox);
    PageBox const crop = inherited_box(BoxKind::CropBox, attributes.crop, node, media.rect, BoxKind::MediaBox);
    page.boxes.push_back(media);
    page.boxes.push_back(crop);
    // Bleed, trim and art boxes are not inheritable (ISO 32000-1, table 30).
    for (auto const& [kind, key] : {std::pair {BoxKind::BleedBox, "BleedBox"}, std::pair {BoxKind::TrimBox, "TrimBox"},
             std::pair {BoxKind::ArtBox, "ArtBox"}}) {
        if (auto rect = read_page_box(raw, dict, key)) {
            page.boxes.push_back(PageBox {*rect, BoxOwn {}, kind});
        } else {
            page.boxes.push_back(PageBox {crop.rect, BoxNotSet {BoxKind::CropBox}, kind});
        }
    }
    // A zero, negative or NaN unit fails the comparison, and the page keeps the value RawPage
    // starts with.
    if (auto value = resolved_entry(raw, dict, "UserUnit")) {
        if (auto unit = as_number(*value); unit && *unit > 0.0) {
            page.user_unit = *unit;
        }
    }
    page.rotation = page_rotation(attributes.rotate ? attributes.rotate->value : 0);
    page.resources_owner = attributes.resources_owner;
    return page;
}

// Why the root `node`, fetched as `object` (or not found), is no dictionary.
RootFault root_fault(raw::RawDocument const& raw, raw::ObjRef node, std::optional<raw::IndirectObject> const& object)
{
    if (!object) {
        return RootFault::NotFound;
    }
    raw::ObjRef const* next = object->object.as_reference();
    if (!next) {
        return RootFault::NotDictionary;
    }
    // An object whose value is a reference: follow the chain far enough to
    // tell a cycle from a chain that merely goes on.
    std::set<raw::ObjRef> met {node};
    raw::ObjRef current = *next;
    // For a root 1 that refers to 2, which refers back to 1, the first pass adds 2 and the second
    // fails to add 1, which reports the cycle. The bound ends long chains without a repeat.
    for (std::size_t link = 0; link < max_root_reference_chain; ++link) {
        if (!met.insert(current).second) {
            return RootFault::ReferenceCycle;
        }
        auto const target = fetch_newest(raw, current);
        if (!target) {
            return RootFault::NotFound;
        }
        next = target->object.as_reference();
        if (!next) {
            return RootFault::NotDictionary;
        }
        current = *next;
    }
    return RootFault::ReferenceChainTooLong;
}

// A /Kids entry is enough, whatever its value, so a node with a missing or wrong /Type is still
// descended into rather than listed as a page.
bool is_inner_node(raw::Dict const& dict)
{
    // /Type is read as written: a reference to the name /Pages does not count.
    raw::Object const* type = raw::object::dict_get(dict, "Type");
    if (type && type->is_name("Pages")) {
        return true;
    }
    return raw::object::dict_get(dict, "Kids") != nullptr;
}

} // namespace

// Looks at this node alone; inheritance is the walk's task. Elements that do not resolve to a
// number are passed over, so [0 0 null 612 792] is a box while [0 0 612] is not. Corners may come
// in either order.
std::optional<Rect> read_page_box(raw::RawDocument const& raw, raw::Dict const& node, std::string_view key)
{
    auto value = resolved_entry(raw, node, key);
    if (!value) {
        return std::nullopt;
    }
    auto const* array = std::get_if<raw::Array>(&*value);
    if (!array || array->empty()) {
        return std::nullopt;
    }
    double numbers[4] = {};
    std::size_t count = 0;
    for (raw::Object const& element : *array) {
        if (auto number = as_number(raw::document::resolve(raw, element.value))) {
            // Counting goes on past four so that a fifth number rejects the box instead of being
            // dropped.
            if (count < 4) {
                numbers[count] = *number;
            }
            ++count;
        }
    }
    if (count != 4) {
        return std::nullopt;
    }
    return normalised_rect(numbers[0], numbers[1], numbers[2], numbers[3]);
}

void walk_page_tree(raw::RawDocument const& raw, raw::ObjRef node, InheritedAttributes const& inherited,
    std::uint64_t depth, std::set<raw::ObjRef>& visited, std::vector<RawPage>& pages,
    std::vector<PageTreeIssue>& issues)
{
    // Bounds the recursion for a long chain of distinct nodes, which the visited set cannot stop.
    if (depth > max_page_tree_depth) {
        issues.push_back(PageTreeIssue {PageTreeIssueKind::TooDeep, {}});
        return;
    }
    // Nodes stay in the set after their subtree is done, so a node shared by two parents is
    // reported the second time just like a cycle, and yields its pages once.
    if (!visited.insert(node).second) {
        issues.push_back(PageTreeIssue {PageTreeIssueKind::BadKid, node});
        return;
    }
    auto object = fetch_newest(raw, node);
    raw::Dict const* dict = object ? object->object.as_dict() : nullptr;
    if (!dict && object) {
        if (raw::Stream const* stream = object->object.as_stream()) {
            dict = &stream->dict;
        }
    }
    if (!dict) {
        // A lower node that cannot be read is skipped without an issue. The root needs depth 0 to
        // be recognised, so the first call must pass that.
        if (depth == 0 && !raw.revisions.empty()) {
            issues.push_back(PageTreeIssue {PageTreeIssueKind::RootUnreadable, node, root_fault(raw, node, object)});
        }
        return;
    }

    InheritedAttributes attributes = inherited;
    // A malformed box reads as absent and leaves the ancestor's box in force.
    if (auto rect = read_page_box(raw, *dict, "MediaBox")) {
        attributes.media = OwnedRect {*rect, node};
    }
    if (auto rect = read_page_box(raw, *dict, "CropBox")) {
        attributes.crop = OwnedRect {*rect, node};
    }
    if (auto rotate = resolved_entry(raw, *dict, "Rotate")) {
        if (auto const* integer = std::get_if<std::int64_t>(&*rotate)) {
            attributes.rotate = OwnedRotation {*integer, node};
        }
    }
    // Presence alone moves the ownership: the entry is not resolved, and an ancestor's resources
    // are replaced rather than merged.
    if (raw::object::dict_get(*dict, "Resources")) {
        attributes.resources_owner = node;
    }

    if (!is_inner_node(*dict)) {
        pages.push_back(build_page(raw, *dict, node, attributes));
        return;
    }
    auto kids = resolved_entry(raw, *dict, "Kids");
    if (!kids) {
        return;
    }
    auto const* array = std::get_if<raw::Array>(&*kids);
    if (!array) {
        return;
    }
    for (raw::Object const& kid : *array) {
        if (raw::ObjRef const* reference = kid.as_reference()) {
            walk_page_tree(raw, *reference, attributes, depth + 1, visited, pages, issues);
        } else {
            // A direct object has no reference of its own to report, so the issue names the
            // parent.
            issues.push_back(PageTreeIssue {PageTreeIssueKind::BadKid, node});
        }
    }
}

// Gives nothing when the start node is no dictionary, as opposed to 0 for a readable tree without
// leaves. An explicit stack takes the place of recursion; it visits kids in reverse, which does
// not matter for a count.
std::optional<std::uint64_t> count_pages_with_body(raw::RawDocument const& raw, raw::ObjRef node)
{
    auto const fetch = [&raw](raw::ObjRef reference) -> std::optional<raw::IndirectObject> {
        if (auto object = fetch_newest(raw, reference)) {
            return object;
        }
        return raw::document::get_body_object(raw, reference);
    };
    auto const dictionary = [](std::optional<raw::IndirectObject> const& object) -> raw::Dict const* {
        if (!object) {
            return nullptr;
        }
        if (raw::Stream const* stream = object->object.as_stream()) {
            return &stream->dict;
        }
        return object->object.as_dict();
    };
    if (!dictionary(fetch(node))) {
        return std::nullopt;
    }
    std::uint64_t pages = 0;
    std::set<raw::ObjRef> visited;
    std::vector<std::pair<raw::ObjRef, std::uint64_t>> pending {{node, 0}};
    while (!pending.empty()) {
        auto const [current, depth] = pending.back();
        pending.pop_back();
        // The depth test comes first, so a node met too deep is not marked as visited and can
        // still be counted through a shorter path.
        if (depth > max_page_tree_depth || !visited.insert(current).second) {
            continue;
        }
        auto const object = fetch(current);
        raw::Dict const* dict = dictionary(object);
        if (!dict) {
            continue;
        }
        if (!is_inner_node(*dict)) {
            ++pages;
            continue;
        }
        raw::Object const* kids = raw::object::dict_get(*dict, "Kids");
        // Declared outside the branch because kids may point into it until the end of this pass.
        // Going through fetch gives an indirect Kids array the same fallback as the nodes.
        std::optional<raw::IndirectObject> kids_object;
        if (kids && kids->as_reference()) {
            kids_object = fetch(*kids->as_reference());
            kids = kids_object ? &kids_object->object : nullptr;
        }
        auto const* array = kids ? std::get_if<raw::Array>(&kids->value) : nullptr;
        if (!array) {
            continue;
        }
        for (raw::Object const& kid : *array) {
            if (raw::ObjRef const* reference = kid.as_reference()) {
                pending.emplace_back(*reference, depth + 1);
            }
        }
    }
    return pages;
}

// Comparisons are exact and a shared edge counts as inside. In a media box of 0 0 612 792, a crop
// box of 0 0 612 800 is listed because 800 exceeds 792; a NaN edge fails its comparison and is
// listed too.
std::vector<BoxKind> boxes_outside_media_box(std::span<PageBox const> boxes, Rect media)
{
    std::vector<BoxKind> outside;
    for (PageBox const& box : boxes) {
        if (box.kind == BoxKind::MediaBox) {
            continue;
        }
        bool const inside
            = box.rect.x0 >= media.x0 && box.rect.y0 >= media.y0 && box.rect.x1 <= media.x1 && box.rect.y1 <= media.y1;
        if (!inside) {
            outside.push_back(box.kind);
        }
    }
    return outside;
}

} // namespace quorven::core

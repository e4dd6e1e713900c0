/*
 * Builds the resource tree: one node per page or other owner, below it a node per resource kind,
 * and below that the named resources with a one-line detail. resources_tree first collects all
 * resource sets, then measures usage over all pages, then records a name for each object, and only
 * then makes nodes, because labels and badges need the earlier results. A last pass over the same
 * sets gathers objects listed by two or more owners into a closing "Shared" node. The detail
 * functions turn a resource value into text, with resource_detail choosing among them by kind.
 */
#include <quorven/core/resources.h>

#include <quorven/core/describe.h>
#include <quorven/raw/text.h>

#include <algorithm>
#include <map>

#include <fmt/format.h>

namespace quorven::core::resources {
namespace {

std::string font_detail(Document const& document, raw::Dict const& font)
{
    ObjectTable const& objects = document.objects;
    auto const subtype = dict_get_name(objects, font, "Subtype");
    // The text starts with the subtype, or a question mark without one, and the base font follows
    // if present. A Type1 font named Helvetica without a font program reads "Type1 Helvetica, not
    // embedded".
    std::string text = subtype.value_or("?");
    if (auto const base = dict_get_name(objects, font, "BaseFont")) {
        text = fmt::format("{} {}", text, *base);
    }
    // A Type 3 font draws its glyphs with procedures in its own dictionary, so their number is
    // shown in place of the embedding state. A missing /CharProcs counts as 0.
    if (subtype == "Type3") {
        raw::Dict const* procedures = dict_get_dict(objects, font, "CharProcs");
        return fmt::format("{}, {} glyphs", text, procedures ? procedures->entries.size() : 0);
    }
    return fmt::format("{}, {}", text, has_font_program(objects, font) ? "embedded" : "not embedded");
}

std::string xobject_detail(Document const& document, raw::Dict const& dict)
{
    ObjectTable const& objects = document.objects;
    auto const subtype = dict_get_name(objects, dict, "Subtype");
    if (!subtype) {
        return "XObject without /Subtype";
    }
    if (*subtype == "Image") {
        // Only the facts that are present become parts, so a sparse image still gets a readable
        // text, down to plain "Image". A full one starts like "640×480, 8 bpc", followed by the
        // colour space and the filters.
        std::vector<std::string> parts;
        auto const width = dict_get_int(objects, dict, "Width");
        auto const height = dict_get_int(objects, dict, "Height");
        // The size needs both numbers; one alone is left out.
        if (width && height) {
            parts.push_back(fmt::format("{}×{}", *width, *height));
        }
        raw::Object const* mask = dict_resolved(objects, dict, "ImageMask");
        bool const is_mask = mask && mask->as_bool() && *mask->as_bool();
        if (is_mask) {
            parts.emplace_back("image mask");
        }
        if (auto const bits = dict_get_int(objects, dict, "BitsPerComponent")) {
            parts.push_back(fmt::format("{} bpc", *bits));
        }
        // An image mask has no colour space of its own, as it paints with the current colour.
        if (!is_mask) {
            if (raw::Object const* space = dict_resolved(objects, dict, "ColorSpace")) {
                parts.push_back(color_space_summary(color_space_rows(objects, *space, 0)));
            }
        }
        if (auto const filters = filter_names(objects, dict); !filters.empty()) {
            // Filters keep the order of the list and are joined with a plus sign, such as
            // "ASCII85Decode+DCTDecode".
            parts.push_back(fmt::format("{}", fmt::join(filters, "+")));
        }
        return parts.empty() ? std::string("Image") : fmt::format("{}", fmt::join(parts, ", "));
    }
    if (*subtype == "Form") {
        raw::Object const* bbox = dict_resolved(objects, dict, "BBox");
        return bbox ? fmt::format("Form, BBox {}", value_text(*bbox)) : std::string("Form, no BBox");
    }
    return *subtype;
}

// Describes a property list by the best label it offers: the name of an optional content group,
// else its /Type, else its keys. A group whose /Name is missing or not a string reads "/Type
// /OCG".
std::string properties_detail(Document const& document, raw::Dict const& dict)
{
    ObjectTable const& objects = document.objects;
    if (auto const type = dict_get_name(objects, dict, "Type")) {
        if (*type == "OCG") {
            if (raw::Object const* name = dict_resolved(objects, dict, "Name"); name && name->as_string()) {
                return fmt::format("OCG {}", raw::object::text_lossy(name->as_string()->bytes));
            }
        }
        return fmt::format("/Type /{}", *type);
    }
    auto const keys = key_texts(dict);
    return keys.empty() ? std::string("empty") : fmt::format("{}", fmt::join(keys, " "));
}

// Lists which parameters are set, not their values. /Type is skipped because it says nothing about
// the state, so a dictionary with nothing else reads "empty".
std::string extgstate_detail(raw::Dict const& dict)
{
    std::vector<std::string> keys;
    for (auto const& entry : dict.entries) {
        if (raw::as_text(entry.key) != "Type") {
            keys.push_back(raw::object::text_lossy(entry.key));
        }
    }
    return keys.empty() ? std::string("empty") : fmt::format("{}", fmt::join(keys, " "));
}

// The caller decides whether a count is known at all; 0 is accepted and reads "0 uses".
std::string use_suffix(std::string text, std::size_t uses)
{
    return uses == 1 ? fmt::format("{} · 1 use", text) : fmt::format("{} · {} uses", text, uses);
}

// One listing of an object in a resource set. The count carries meaning only when scanned is true,
// since an owner that was not scanned has a count of 0 as well.
struct Occurrence {
    bool scanned = false;
    std::size_t uses = 0;
};

// Collects every listing of one referenced object. The owners hold each owning object once, while
// occurrences has one item per listing and can be longer. Kind and value come from the first
// listing, and value points into the resource sets, which must not change while this is in use.
struct SharedObject {
    // Indices into the resource sets, in order of first occurrence.
    std::vector<std::size_t> owners;
    ResourceKind kind = ResourceKind::Font;
    raw::Object const* value = nullptr;
    std::vector<Occurrence> occurrences;
};

} // namespace

std::string pattern_detail(Document const& document, raw::Dict const& pattern)
{
    ObjectTable const& objects = document.objects;
    auto const type = dict_get_int(objects, pattern, "PatternType");
    // The type is optional, and an empty one equals neither 1 nor 2, so a missing or non-integer
    // /PatternType ends at the unknown text below.
    if (type == 1) {
        auto const paint = dict_get_int(objects, pattern, "PaintType");
        std::string_view const painted = paint == 1 ? "coloured" : paint == 2 ? "uncoloured" : "paint type unknown";
        return fmt::format("Tiling, {}", painted);
    }
    if (type == 2) {
        raw::Dict const* shading = dict_get_dict(objects, pattern, "Shading");
        return shading ? fmt::format("Shading pattern, {}", shading_description(objects, *shading))
                       : std::string("Shading pattern");
    }
    return "pattern type unknown";
}

// Takes the value as it stands in the resource dictionary, direct or by reference, and resolves it
// here. A value of the wrong shape yields a short text in place of a detail, so callers need no
// check of their own.
std::string resource_detail(Document const& document, ResourceKind kind, raw::Object const& value)
{
    raw::Object const* resolved = resolve_value(document.objects, value);
    raw::Dict const* dict = resolved ? dict_of(*resolved) : nullptr;
    switch (kind) {
    case ResourceKind::Font:
        return dict ? font_detail(document, *dict) : "not a dictionary";
    case ResourceKind::XObject:
        return resolved && resolved->as_stream() ? xobject_detail(document, resolved->as_stream()->dict)
                                                 : "not a stream";
    case ResourceKind::ColorSpace: {
        // Colour spaces may be names or arrays, so there is no dictionary test. A value that does
        // not resolve is passed on as a null object, since color_space_rows needs an object to
        // work on.
        raw::Object const null_value;
        return color_space_summary(color_space_rows(document.objects, resolved ? *resolved : null_value, 0));
    }
    case ResourceKind::Pattern:
        return dict ? pattern_detail(document, *dict) : "not a dictionary";
    case ResourceKind::Shading:
        return dict ? shading_description(document.objects, *dict) : "not a dictionary";
    case ResourceKind::ExtGState:
        return dict ? extgstate_detail(*dict) : "not a dictionary";
    case ResourceKind::Properties:
        return dict ? properties_detail(document, *dict) : "not a dictionary";
    }
    // Reached only when kind holds none of the listed values.
    return "not a dictionary";
}

std::vector<TreeNode> resources_tree(Document const& document)
{
    // 1. Resource sets: pages first, then the other owners.
    std::vector<ResourceSet> sets;
    // Pages without an object are left out, as the tree needs a reference to identify each owner.
    for (PageInfo const& page : document.pages) {
        if (page.object) {
            sets.push_back(collect_resources(document, *page.object, page.resources_owner, PageOwner {page.index}));
        }
    }
    for (auto const& owner : resource_dicts(document)) {
        sets.push_back(collect_resources(document, owner.object, owner.object, owner.kind));
    }

    // 2. Usage over all pages.
    auto const usage = resource_usage(document, AllPages {}, form_owners(document));
    auto const use_count = [&](ObjRef owner, ResourceKind kind, std::string const& name) -> std::size_t {
        auto const found = usage.uses.find(UsageKey {owner, kind, name});
        // No entry for a key means no recorded use. Whether that 0 can be trusted depends on
        // usage.scanned, which the callers test separately.
        return found == usage.uses.end() ? 0 : found->second.size();
    };

    // 3. The first resource name under which each object is known.
    std::map<ObjRef, std::string> names;
    for (auto const& set : sets) {
        for (auto const& [kind, entries] : set.kinds) {
            // Only these kinds can hold an object that is also an owner: Type 3 fonts, forms and
            // tiling patterns. The names are used for nothing but owner labels.
            if (kind != ResourceKind::Font && kind != ResourceKind::XObject && kind != ResourceKind::Pattern) {
                continue;
            }
            for (auto const& entry : entries) {
                if (entry.reference) {
                    // try_emplace keeps the first name and ignores later ones. As pages come first
                    // in the sets, a name given by a page wins over one given inside a form.
                    names.try_emplace(*entry.reference, entry.name);
                }
            }
        }
    }

    // 4. One node per owner.
    std::vector<TreeNode> nodes;
    // The counter runs on across all owners and is not reset for each, so that kind nodes of
    // different owners do not share an id.
    std::uint32_t group = first_resource_kind_group;
    for (auto const& set : sets) {
        TreeNode owner;
        if (auto const* page = std::get_if<PageOwner>(&set.owner)) {
            owner.id = SelectionTarget::Page {page->page};
            // The page index starts at 0, so index 0 reads "Page 1 resources". It is widened
            // before the addition so that the largest 32-bit index does not wrap to 0.
            owner.label = fmt::format("Page {} resources", std::uint64_t {page->page} + 1);
            // Three cases: no dictionary at all, one held by another object, and one on the page
            // itself, which needs no remark.
            if (!set.resources_from) {
                owner.detail = "no /Resources";
            } else if (*set.resources_from != set.object) {
                owner.detail = fmt::format("inherited from {}", raw::object::write_reference(*set.resources_from));
            }
        } else {
            owner.id = SelectionTarget::Object {set.object};
            auto const name = names.find(set.object);
            owner.label = name != names.end()
                ? fmt::format(
                      "{} /{} ({})", owner_label(set.owner), name->second, raw::object::write_reference(set.object))
                : fmt::format("{} ({})", owner_label(set.owner), raw::object::write_reference(set.object));
        }
        bool const scanned = usage.scanned.contains(set.object);
        for (auto const& [kind, entries] : set.kinds) {
            TreeNode kind_node;
            kind_node.id = SelectionTarget::Group {group};
            group = next_resource_kind_group(group);
            kind_node.label = std::string(resource_kind_word(kind));
            kind_node.detail = fmt::format("{}", entries.size());
            for (auto const& entry : entries) {
                TreeNode resource;
                resource.id = SelectionTarget::Resource {set.object, kind, entry.name};
                resource.label = "/" + entry.name;
                std::string detail = resource_detail(document, kind, entry.value);
                // The unused mark needs evidence. For an owner that was not scanned, neither a
                // badge nor a count is shown, because a count of 0 would only mean that nobody
                // looked.
                if (scanned) {
                    auto const uses = use_count(set.object, kind, entry.name);
                    if (uses == 0) {
                        resource.badges.push_back({NodeMark::UnusedResource, Severity::Info});
                    } else {
                        detail = use_suffix(std::move(detail), uses);
                    }
                }
                resource.detail = std::move(detail);
                kind_node.children.push_back(std::move(resource));
            }
            owner.children.push_back(std::move(kind_node));
        }
        nodes.push_back(std::move(owner));
    }

    // 5. Objects that several owners list.
    std::map<ObjRef, SharedObject> shared;
    for (std::size_t s = 0; s < sets.size(); ++s) {
        auto const& set = sets[s];
        bool const scanned = usage.scanned.contains(set.object);
        for (auto const& [kind, entries] : set.kinds) {
            for (auto const& entry : entries) {
                if (!entry.reference) {
                    continue;
                }
                auto [slot, fresh] = shared.try_emplace(*entry.reference);
                SharedObject& object = slot->second;
                // The address stays valid because sets is complete by now and is only read from
                // here on.
                if (fresh) {
                    object.kind = kind;
                    object.value = &entry.value;
                }
                // An owner that lists the object under two names, such as /F1 and /F2, still
                // counts as one owner. Both listings are added to the occurrences below, so the
                // uses under either name enter the total.
                bool const known_owner = std::ranges::any_of(
                    object.owners, [&](std::size_t other) { return sets[other].object == set.object; });
                if (!known_owner) {
                    object.owners.push_back(s);
                }
                object.occurrences.push_back({scanned, use_count(set.object, kind, entry.name)});
            }
        }
    }
    TreeNode shared_node;
    shared_node.id = SelectionTarget::Group {shared_resources_group};
    shared_node.label = "Shared";
    for (auto const& [reference, object] : shared) {
        // With a single owner the object is not shared, even if that owner lists it several times.
        if (object.owners.size() < 2) {
            continue;
        }
        std::vector<std::string> owner_labels;
        for (std::size_t const s : object.owners) {
            auto const& set = sets[s];
            if (auto const* page = std::get_if<PageOwner>(&set.owner)) {
                owner_labels.push_back(fmt::format("Page {}", std::uint64_t {page->page} + 1));
            } else if (auto const name = names.find(set.object); name != names.end()) {
                owner_labels.push_back(fmt::format("{} /{}", owner_label(set.owner), name->second));
            } else {
                owner_labels.push_back(
                    fmt::format("{} {}", owner_label(set.owner), raw::object::write_reference(set.object)));
            }
        }
        std::string detail = fmt::format("{}; used by {}: {}", resource_detail(document, object.kind, *object.value),
            object.owners.size(), fmt::join(owner_labels, ", "));
        // A total is given only when every listing comes from a scanned owner, as a partial sum
        // would look like the full one. If Page 1 uses the object 3 times and Page 2 twice, the
        // detail ends in "used by 2: Page 1, Page 2 · 5 uses".
        if (std::ranges::all_of(object.occurrences, &Occurrence::scanned)) {
            std::size_t total = 0;
            for (auto const& occurrence : object.occurrences) {
                total += occurrence.uses;
            }
            detail = use_suffix(std::move(detail), total);
        }
        shared_node.children.push_back({SelectionTarget::Object {reference},
            fmt::format("{} {}", resource_kind_word(object.kind), raw::object::write_reference(reference)),
            std::move(detail), {}, {}});
    }
    // The group appears only when something is shared, and then as the last node, with the number
    // of shared objects as its detail.
    if (!shared_node.children.empty()) {
        shared_node.detail = fmt::format("{}", shared_node.children.size());
        nodes.push_back(std::move(shared_node));
    }
    return nodes;
}

} // namespace quorven::core::resources

/*
 * Finds which objects of a document carry named resources and gathers those names into
 * ResourceSets, grouped by kind. An object is first classed as a page, a form, a tiling pattern or
 * a Type 3 font, then its /Resources dictionary is looked up, and collect_resources turns that
 * into entries. Pages take a path of their own, since their dictionary may sit on another object.
 * operator_resource_names works from the other side: it yields the kind and name that a captured
 * operator asks for, decoded to text like the collected names so that the two can be compared.
 */
#include <quorven/core/resources.h>

#include <quorven/core/describe.h>
#include <quorven/raw/lexer.h>
#include <quorven/raw/text.h>

#include <array>
#include <set>

namespace quorven::core::resources {
namespace {

// This order becomes the order of ResourceSet::kinds, and so of the kind nodes in the resource
// tree.
constexpr std::array all_kinds {ResourceKind::Font, ResourceKind::XObject, ResourceKind::ColorSpace,
    ResourceKind::Pattern, ResourceKind::Shading, ResourceKind::ExtGState, ResourceKind::Properties};

// A name operand's text after its slash, with its escapes decoded as the
// file's own names are.
std::string decode_name(std::string_view text)
{
    return raw::object::text_lossy(raw::lexer::unescape_name(raw::as_bytes(text)));
}

} // namespace

// The cases follow the order of the alternatives in OwnerKind, so reordering that variant would
// silently change the labels.
std::string_view owner_label(OwnerKind const& kind)
{
    switch (kind.index()) {
    case 0:
        return "Page";
    case 1:
        return "Form";
    case 2:
        return "Pattern";
    default:
        return "Type 3 font";
    }
}

// Pages give nullopt here; owner_resources finds them through document.pages instead. A form or
// tiling pattern must be a stream, a Type 3 font a plain dictionary.
std::optional<OwnerKind> owner_kind(raw::Object const& value)
{
    if (auto const* stream = value.as_stream()) {
        if (auto const* subtype = raw::object::dict_get(stream->dict, "Subtype"); subtype && subtype->is_name("Form")) {
            return FormOwner {};
        }
        // Type 1 is a tiling pattern, whose content stream can name resources. A shading pattern
        // has no such content and gives nullopt.
        if (auto const* type = raw::object::dict_get(stream->dict, "PatternType")) {
            if (type->as_integer() && *type->as_integer() == 1) {
                return PatternOwner {};
            }
        }
        return std::nullopt;
    }
    if (auto const* dict = value.as_dict()) {
        if (auto const* subtype = raw::object::dict_get(*dict, "Subtype"); subtype && subtype->is_name("Type3")) {
            return Type3FontOwner {};
        }
    }
    return std::nullopt;
}

// Null stands for a missing object, an object without a dictionary, and a missing or
// non-dictionary /Resources alike, so callers need a single test.
raw::Dict const* resources_dict_of(Document const& document, ObjRef object)
{
    auto const found = document.objects.objects.find(object);
    if (found == document.objects.objects.end()) {
        return nullptr;
    }
    raw::Dict const* dict = dict_of(found->second.object);
    if (!dict) {
        return nullptr;
    }
    raw::Object const* resources = dict_resolved(document.objects, *dict, "Resources");
    return resources ? dict_of(*resources) : nullptr;
}

std::vector<ResourceOwner> resource_dicts(Document const& document)
{
    // The object table holds the newest definition of every live object, in
    // reference order.
    std::vector<ResourceOwner> owners;
    for (auto const& [reference, object] : document.objects.objects) {
        auto const kind = owner_kind(object.object);
        if (!kind || !resources_dict_of(document, reference)) {
            continue;
        }
        owners.push_back({reference, *kind});
    }
    return owners;
}

ResourceSet collect_resources(
    Document const& document, ObjRef object, std::optional<ObjRef> resources_from, OwnerKind owner)
{
    ResourceSet set {{}, owner, object, resources_from};
    // The set keeps owner, object and resources_from even when no dictionary is found; its kinds
    // are then empty.
    raw::Dict const* resources = resources_from ? resources_dict_of(document, *resources_from) : nullptr;
    if (!resources) {
        return set;
    }
    for (ResourceKind const kind : all_kinds) {
        raw::Dict const* names = dict_get_dict(document.objects, *resources, resource_kind_word(kind));
        if (!names) {
            continue;
        }
        std::vector<ResourceEntry> entries;
        std::set<raw::Bytes, raw::BytesLess> seen;
        for (auto const& entry : names->entries) {
            // When a dictionary repeats a key, the first entry wins. Raw bytes are compared,
            // because the lossy text could make two different keys look alike.
            if (!seen.insert(entry.key.to_vector()).second) {
                continue;
            }
            ResourceEntry resource {raw::object::text_lossy(entry.key), entry.value, std::nullopt};
            if (auto const* reference = entry.value.as_reference()) {
                resource.reference = *reference;
            }
            entries.push_back(std::move(resource));
        }
        if (!entries.empty()) {
            set.kinds.emplace_back(kind, std::move(entries));
        }
    }
    return set;
}

std::optional<ResourceSet> owner_resources(Document const& document, ObjRef object)
{
    // Pages must be tried first, since owner_kind does not know them. A page without resources
    // gives a set with no kinds, not nullopt.
    for (PageInfo const& page : document.pages) {
        if (page.object == object) {
            return collect_resources(document, object, page.resources_owner, PageOwner {page.index});
        }
    }
    auto const found = document.objects.objects.find(object);
    if (found == document.objects.objects.end()) {
        return std::nullopt;
    }
    auto const kind = owner_kind(found->second.object);
    if (!kind || !resources_dict_of(document, object)) {
        return std::nullopt;
    }
    return collect_resources(document, object, object, *kind);
}

std::optional<std::pair<ResourceKind, std::string>> operator_resource_names(capture::CapturedOp const& op)
{
    auto const& operands = op.operands;
    std::optional<std::string_view> operand;
    ResourceKind kind = ResourceKind::Font;
    std::string_view const name = op.name;
    // The front() and back() calls below need at least one operand.
    if (operands.empty()) {
        return std::nullopt;
    }
    if (name == "Tf") {
        operand = operands.front();
    } else if (name == "Do") {
        operand = operands.front();
        kind = ResourceKind::XObject;
    } else if (name == "cs" || name == "CS") {
        operand = operands.front();
        kind = ResourceKind::ColorSpace;
    } else if (name == "scn" || name == "SCN") {
        // A pattern name comes last, after any colour components: 0.2 0.4 /P1 scn gives P1. With 1
        // 0 0 scn the last operand is 0, which the slash test below turns away.
        operand = operands.back();
        kind = ResourceKind::Pattern;
    } else if (name == "sh") {
        operand = operands.front();
        kind = ResourceKind::Shading;
    } else if (name == "gs") {
        operand = operands.front();
        kind = ResourceKind::ExtGState;
    } else if ((name == "BDC" || name == "DP") && operands.size() >= 2) {
        // The first operand is the tag and the second the property list: /OC /MC0 BDC gives MC0,
        // while an inline dictionary begins with < and is dropped below.
        operand = operands[1];
        kind = ResourceKind::Properties;
    } else {
        return std::nullopt;
    }
    // Built-in names such as /DeviceGray pass this test too; object_uses drops them when the
    // resource set has no such entry.
    if (operand->empty() || operand->front() != '/') {
        return std::nullopt;
    }
    return std::pair {kind, decode_name(operand->substr(1))};
}

} // namespace quorven::core::resources

/*
 * Answers two questions about an object: which other objects refer to it, and which resources its
 * own content uses. For the first, object_references walks each referrer and records the path to
 * every matching reference. For the second, object_uses works out the roles the object plays
 * (page, form, page content stream), visits the captured pages that each role can touch, and keeps
 * the operators that belong to it. Each kept operator's resource name is looked up in the set of
 * the owner it resolves against, and glyph counts are then added to the font records. An object
 * with no role has no uses, but its referrers are still listed.
 */
#include <quorven/core/refs.h>

#include <quorven/core/describe.h>
#include <quorven/core/format.h>
#include <quorven/core/resources.h>
#include <quorven/raw/text.h>

#include <algorithm>
#include <cmath>
#include <map>

#include <fmt/format.h>

namespace quorven::core::refs {
namespace {

// The object is the page itself, so it claims the operators whose names resolve against the page.
struct PageObjectRole {
    std::uint32_t page = 0;
};
struct FormRole { };
// The object is one content stream of a page. The stream field is its position in the list from
// content_references and must agree with capture::PageStream::index for belongs to match anything.
struct PageContentRole {
    std::uint32_t page = 0;
    std::uint32_t stream = 0;
};
using Role = std::variant<PageObjectRole, FormRole, PageContentRole>;

// The references of a page's /Contents, in order: the references of an
// array, or the entry itself when it is one.
std::vector<ObjRef> content_references(Document const& document, ObjRef page_object)
{
    std::vector<ObjRef> streams;
    auto const found = document.objects.objects.find(page_object);
    raw::Dict const* page = found != document.objects.objects.end() ? dict_of(found->second.object) : nullptr;
    raw::Object const* contents = page ? raw::object::dict_get(*page, "Contents") : nullptr;
    if (!contents) {
        return streams;
    }
    // /Contents may be a reference to an array, so it is resolved before its shape is tested. If 5
    // 0 R is the array [7 0 R 8 0 R], the result is 7 0 R and 8 0 R; if it is a stream, the result
    // is 5 0 R itself.
    raw::Object const* resolved = resolve_value(document.objects, *contents);
    if (resolved && resolved->as_array()) {
        for (auto const& element : *resolved->as_array()) {
            if (auto const* reference = element.as_reference()) {
                streams.push_back(*reference);
            }
        }
    } else if (auto const* reference = contents->as_reference()) {
        streams.push_back(*reference);
    }
    return streams;
}

// One object can hold several roles, and each is searched separately by object_uses. An empty
// result means that the object has no captured content of its own to look through.
std::vector<Role> roles_of(Document const& document, ObjRef object)
{
    std::vector<Role> roles;
    for (PageInfo const& page : document.pages) {
        if (page.object == object) {
            roles.emplace_back(PageObjectRole {page.index});
            break;
        }
    }
    if (auto const found = document.objects.objects.find(object); found != document.objects.objects.end()) {
        if (auto const* stream = found->second.object.as_stream()) {
            if (auto const* subtype = raw::object::dict_get(stream->dict, "Subtype");
                subtype && subtype->is_name("Form")) {
                roles.emplace_back(FormRole {});
            }
        }
    }
    for (PageInfo const& page : document.pages) {
        if (!page.object || !document.objects.objects.contains(*page.object)) {
            continue;
        }
        auto const streams = content_references(document, *page.object);
        // The search goes on after a match, because a page may list the same stream twice. Each
        // position is a role of its own: [7 0 R 7 0 R] gives streams 0 and 1 for object 7.
        for (std::size_t k = 0; k < streams.size(); ++k) {
            if (streams[k] == object) {
                roles.emplace_back(PageContentRole {page.index, static_cast<std::uint32_t>(k)});
            }
        }
    }
    return roles;
}

// Decides whether an operator counts as part of the object in the given role. The page number of a
// PageContentRole is not tested here, so the caller must pass operators from that page only.
bool belongs(
    Role const& role, capture::CapturedOp const& op, ObjRef object, ObjRef page_object, std::set<ObjRef> const& forms)
{
    if (auto const* content = std::get_if<PageContentRole>(&role)) {
        auto const* stream = std::get_if<capture::PageStream>(&op.source);
        return stream && stream->index == content->stream;
    }
    if (std::holds_alternative<FormRole>(role)) {
        auto const* form = std::get_if<capture::FormContent>(&op.source);
        return form && form->object == object;
    }
    // For the page role the owner of the resource names decides, not the stream that holds the
    // operator.
    return resources::operator_owner(op, page_object, forms) == page_object;
}

// Gives a shorter or more telling text than resource_detail for fonts, forms, images and graphics
// states. Whatever does not fit those cases, including a value that does not resolve, falls
// through to resource_detail at the end.
std::string use_description(Document const& document, ResourceKind kind, raw::Object const& value)
{
    ObjectTable const& objects = document.objects;
    raw::Object const* resolved = resolve_value(objects, value);
    if (kind == ResourceKind::Font && resolved && resolved->as_dict()) {
        auto const& dict = *resolved->as_dict();
        if (auto base = dict_get_name(objects, dict, "BaseFont")) {
            return std::move(*base);
        }
        if (auto subtype = dict_get_name(objects, dict, "Subtype")) {
            return std::move(*subtype);
        }
        return "font";
    }
    if (kind == ResourceKind::XObject && resolved && resolved->as_stream()) {
        auto const& dict = resolved->as_stream()->dict;
        auto const subtype = dict_get_name(objects, dict, "Subtype");
        if (subtype == "Form") {
            return "form XObject";
        }
        if (subtype == "Image") {
            // A missing dimension shows as a question mark, so an image with only a Width of 640
            // reads "image 640×?".
            auto const dimension = [&](std::string_view key) {
                auto const number = dict_get_int(objects, dict, key);
                return number ? fmt::format("{}", *number) : std::string("?");
            };
            return fmt::format("image {}×{}", dimension("Width"), dimension("Height"));
        }
    }
    if (kind == ResourceKind::ExtGState && resolved && resolved->as_dict()) {
        auto const& dict = *resolved->as_dict();
        std::vector<std::string> parts;
        auto const fill = dict_get_number(objects, dict, "ca");
        auto const stroke = dict_get_number(objects, dict, "CA");
        // Equal fill and stroke alpha collapse into one part. With ca and CA both 0.5 there is a
        // single alpha entry; with 0.5 and 1 there are two, fill first. The tolerance absorbs
        // rounding in the parsed numbers.
        if (fill && stroke && std::abs(*fill - *stroke) < 1e-9) {
            parts.push_back(fmt::format("alpha {}", format_number(*fill)));
        } else {
            if (fill) {
                parts.push_back(fmt::format("fill alpha {}", format_number(*fill)));
            }
            if (stroke) {
                parts.push_back(fmt::format("stroke alpha {}", format_number(*stroke)));
            }
        }
        if (auto const blend = dict_get_name(objects, dict, "BM")) {
            parts.push_back(fmt::format("blend {}", *blend));
        }
        // The name None switches the soft mask off, so it is not reported as one.
        if (raw::Object const* mask = dict_resolved(objects, dict, "SMask"); mask && !mask->is_name("None")) {
            parts.emplace_back("soft mask");
        }
        if (!parts.empty()) {
            return fmt::format("ExtGState · {}", fmt::join(parts, " · "));
        }
    }
    return resources::resource_detail(document, kind, value);
}

// What is kept for one kind and name: the description and reference come from the first matching
// operator, while the glyph count grows as pages are visited.
struct UseRecord {
    std::string description;
    std::optional<ObjRef> reference;
    std::size_t glyphs = 0;
};

} // namespace

// Appends to result the path of each place inside value that refers to target. References are
// compared but not followed, so the walk stays within one object and cannot loop. For target 5 0
// R, /Kids [3 0 R 5 0 R] gives "/Kids[1]", and a font entry may give "/Resources/Font/F1". Nesting
// beyond max_reference_depth is skipped without notice.
void reference_paths(
    raw::Object const& value, ObjRef target, std::string& path, std::size_t depth, std::vector<std::string>& result)
{
    if (depth > max_reference_depth) {
        return;
    }
    // One string serves the whole recursion. Each branch appends its step and cuts back to this
    // length afterwards, so the caller gets its path back unchanged.
    std::size_t const mark = path.size();
    if (auto const* array = value.as_array()) {
        for (std::size_t i = 0; i < array->size(); ++i) {
            path += fmt::format("[{}]", i);
            reference_paths((*array)[i], target, path, depth + 1, result);
            path.resize(mark);
        }
    } else if (raw::Dict const* dict = dict_of(value)) {
        for (auto const& entry : dict->entries) {
            path += '/';
            path += raw::object::text_lossy(entry.key);
            reference_paths(entry.value, target, path, depth + 1, result);
            path.resize(mark);
        }
    } else if (auto const* reference = value.as_reference(); reference && *reference == target) {
        // An empty path means that the whole value is the reference, with no key or index to show.
        result.push_back(path.empty() ? std::string("(value)") : path);
    }
}

std::vector<ObjectUse> object_uses(Document const& document, ObjRef object)
{
    auto const roles = roles_of(document, object);
    if (roles.empty()) {
        return {};
    }
    auto const forms = resources::form_owners(document);
    // Sets are built once per owner, as many operators share one. A failed lookup is stored too,
    // as nullopt, so it is not repeated. References into a std::map stay valid when more sets are
    // added, which lets the lambda return one.
    std::map<ObjRef, std::optional<resources::ResourceSet>> sets;
    std::map<std::pair<ResourceKind, std::string>, UseRecord> uses;
    auto const resource_set = [&](ObjRef owner) -> std::optional<resources::ResourceSet> const& {
        auto found = sets.find(owner);
        if (found == sets.end()) {
            found = sets.emplace(owner, resources::owner_resources(document, owner)).first;
        }
        return found->second;
    };
    for (Role const& role : roles) {
        std::vector<std::uint32_t> visit;
        if (std::holds_alternative<FormRole>(role)) {
            // A form can be painted from any page, so all of them are searched; the other two
            // roles name their single page.
            for (PageInfo const& page : document.pages) {
                visit.push_back(page.index);
            }
        } else if (auto const* page = std::get_if<PageObjectRole>(&role)) {
            visit.push_back(page->page);
        } else {
            visit.push_back(std::get<PageContentRole>(role).page);
        }
        for (std::uint32_t const p : visit) {
            // Pages without a capture or without an object are passed over, so the uses reflect
            // only what has been captured so far.
            if (p >= document.pages.size() || p >= document.captured.size() || !document.captured[p]
                || !document.pages[p].object) {
                continue;
            }
            auto const page_ref = document.captured[p];
            CapturedPage const& page = *page_ref;
            ObjRef const page_object = *document.pages[p].object;
            for (capture::CapturedOp const& op : page.ops) {
                if (!belongs(role, op, object, page_object, forms)) {
                    continue;
                }
                auto const named = resources::operator_resource_names(op);
                if (!named) {
                    continue;
                }
                auto const& set = resource_set(resources::operator_owner(op, page_object, forms));
                if (!set) {
                    continue;
                }
                auto const kind
                    = std::ranges::find(set->kinds, named->first, [](auto const& pair) { return pair.first; });
                if (kind == set->kinds.end()) {
                    continue;
                }
                // The first operator for a kind and name makes the record. Later ones, also from
                // other pages, leave its description and reference as they are.
                auto const entry = std::ranges::find(kind->second, named->second, &resources::ResourceEntry::name);
                if (entry == kind->second.end() || uses.contains(*named)) {
                    continue;
                }
                uses.emplace(
                    *named, UseRecord {use_description(document, named->first, entry->value), entry->reference, 0});
            }
            // Glyphs are counted after the operators of the page, because the font record must
            // exist by then. A glyph belongs through the operator that painted it, and a font name
            // without a record adds nothing.
            for (auto const& item : page.items) {
                if (item.kind != capture::PaintKind::Glyph || item.op >= page.ops.size() || !item.state()
                    || !item.state()->font_name || !belongs(role, page.ops[item.op], object, page_object, forms)) {
                    continue;
                }
                if (auto const found = uses.find({ResourceKind::Font, *item.state()->font_name}); found != uses.end()) {
                    ++found->second.glyphs;
                }
            }
        }
    }
    std::vector<ObjectUse> result;
    result.reserve(uses.size());
    // The map's key order carries over, so results are sorted by kind and then by name. Only
    // records with glyphs get the count: "Helvetica" becomes "Helvetica · 12 glyphs".
    for (auto& [key, record] : uses) {
        std::string description = record.glyphs == 0 ? std::move(record.description)
                                                     : fmt::format("{} · {} glyphs", record.description, record.glyphs);
        result.push_back({key.first, key.second, std::move(description), record.reference});
    }
    return result;
}

ObjectReferences object_references(Document const& document, ObjRef object)
{
    ObjectReferences references;
    if (auto const found = document.objects.referrers_of(object); !found.empty()) {
        std::vector<std::string> paths;
        std::string path;
        for (ObjRef const from : found) {
            auto const referrer = document.objects.objects.find(from);
            if (referrer == document.objects.objects.end()) {
                continue;
            }
            paths.clear();
            reference_paths(referrer->second.object, object, path, 0, paths);
            // A referrer that holds the object in two places gives two rows, one per path.
            for (auto& text : paths) {
                references.used_by.push_back({from, std::move(text)});
            }
        }
    }
    references.uses = object_uses(document, object);
    return references;
}

} // namespace quorven::core::refs

#include <quorven/core/resources.h>

#include <quorven/core/describe.h>
#include <quorven/raw/text.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace quorven::core::resources {
namespace {

// Where an operator's bytes lie: the page's content (tag 0, with the stream
// index) or a form (tag 1 with its object, tag 2 when it is not known).
using StreamIdentity = std::tuple<int, ObjRef, std::uint32_t>;

StreamIdentity stream_identity(capture::ContentSource const& source)
{
    if (auto const* page = std::get_if<capture::PageStream>(&source)) {
        return {0, ObjRef {}, page->index};
    }
    auto const& form = std::get<capture::FormContent>(source);
    return form.object ? StreamIdentity {1, *form.object, 0} : StreamIdentity {2, ObjRef {}, 0};
}

bool completely_captured(CapturedPageRef const& page)
{
    return page && !page->degraded;
}

// How often `target` occurs in `value`, containers and stream dictionaries
// included.
std::size_t count_references(raw::Object const& value, ObjRef target)
{
    std::size_t count = 0;
    std::vector<raw::Object const*> pending {&value};
    while (!pending.empty()) {
        raw::Object const* next = pending.back();
        pending.pop_back();
        if (auto const* reference = next->as_reference()) {
            count += *reference == target ? std::size_t {1} : std::size_t {0};
        } else if (auto const* array = next->as_array()) {
            for (auto const& element : *array) {
                pending.push_back(&element);
            }
        } else if (raw::Dict const* dict = dict_of(*next)) {
            for (auto const& entry : dict->entries) {
                pending.push_back(&entry.value);
            }
        }
    }
    return count;
}

// Where an owner's XObject names are written: the object that holds the
// names and the keys that lead from its value to them (none when the object
// is the XObject dictionary itself).
struct XObjectHolder {
    ObjRef object;
    std::vector<std::string> path;
    friend auto operator<=>(XObjectHolder const&, XObjectHolder const&) = default;
};

std::optional<XObjectHolder> xobject_holder(Document const& document, ObjRef resources_from)
{
    auto const& objects = document.objects.objects;
    auto const found = objects.find(resources_from);
    raw::Dict const* dict = found != objects.end() ? dict_of(found->second.object) : nullptr;
    raw::Object const* resources = dict ? raw::object::dict_get(*dict, "Resources") : nullptr;
    if (!resources) {
        return std::nullopt;
    }
    XObjectHolder holder {resources_from, {"Resources", "XObject"}};
    if (auto const* reference = resources->as_reference()) {
        auto const held = objects.find(*reference);
        if (held == objects.end()) {
            return std::nullopt;
        }
        holder = {*reference, {"XObject"}};
        resources = &held->second.object;
    }
    raw::Dict const* kinds = dict_of(*resources);
    raw::Object const* names = kinds ? raw::object::dict_get(*kinds, "XObject") : nullptr;
    if (!names) {
        return std::nullopt;
    }
    if (auto const* reference = names->as_reference()) {
        if (!objects.contains(*reference)) {
            return std::nullopt;
        }
        holder = {*reference, {}};
    }
    return holder;
}

// The value at the end of `path` in `value`, or null.
raw::Object const* value_at(raw::Object const& value, std::vector<std::string> const& path)
{
    raw::Object const* at = &value;
    for (auto const& key : path) {
        raw::Dict const* dict = dict_of(*at);
        at = dict ? raw::object::dict_get(*dict, key) : nullptr;
        if (!at) {
            return nullptr;
        }
    }
    return at;
}

// Adds to `scanned` the forms that nothing can have drawn: every object
// that refers to such a form holds it only among the XObject names of owners
// whose content was read completely, and none of them drew it. A form that
// an annotation's appearance, a soft mask, a pattern or anything else refers
// to stays unknown, since its content was never read.
void add_undrawn_forms(Document const& document, std::set<ObjRef> const& forms, std::set<ObjRef>& scanned)
{
    std::map<XObjectHolder, std::set<ObjRef>> holders;
    for (PageInfo const& page : document.pages) {
        if (page.object && page.resources_owner) {
            if (auto holder = xobject_holder(document, *page.resources_owner)) {
                holders[std::move(*holder)].insert(*page.object);
            }
        }
    }
    for (ObjRef const form : forms) {
        if (auto holder = xobject_holder(document, form)) {
            holders[std::move(*holder)].insert(form);
        }
    }
    auto const& objects = document.objects.objects;
    auto const held_only_by_scanned_owners = [&](ObjRef form) {
        for (ObjRef const referrer : document.objects.referrers_of(form)) {
            auto const object = objects.find(referrer);
            if (object == objects.end()) {
                return false;
            }
            std::size_t accounted = 0;
            for (auto it = holders.lower_bound(XObjectHolder {referrer, {}});
                it != holders.end() && it->first.object == referrer; ++it) {
                auto const& [holder, owners] = *it;
                raw::Object const* names = value_at(object->second.object, holder.path);
                std::size_t const found = names ? count_references(*names, form) : 0;
                if (found > 0 && !std::ranges::includes(scanned, owners)) {
                    return false;
                }
                accounted += found;
            }
            if (accounted != count_references(object->second.object, form)) {
                return false;
            }
        }
        return true;
    };
    // A form that only an undrawn form names is undrawn too.
    for (bool grew = true; grew;) {
        grew = false;
        for (ObjRef const form : forms) {
            if (!scanned.contains(form) && held_only_by_scanned_owners(form)) {
                scanned.insert(form);
                grew = true;
            }
        }
    }
}

} // namespace

std::set<ObjRef> form_owners(Document const& document)
{
    std::set<ObjRef> forms;
    for (auto const& owner : resource_dicts(document)) {
        if (std::holds_alternative<FormOwner>(owner.kind)) {
            forms.insert(forms.end(), owner.object);
        }
    }
    return forms;
}

ObjRef operator_owner(capture::CapturedOp const& op, ObjRef page_object, std::set<ObjRef> const& forms)
{
    // Resources named inside a form without a resources dictionary of its
    // own are looked up in the nearest enclosing owner (ISO 32000-1, 7.8.3).
    capture::ContentSource const* source = &op.source;
    while (auto const* form = std::get_if<capture::FormContent>(source)) {
        if (form->object && forms.contains(*form->object)) {
            return *form->object;
        }
        if (!form->drawn_from) {
            break;
        }
        source = form->drawn_from.get();
    }
    return page_object;
}

ResourceUsage resource_usage(Document const& document, PageFilter const& filter, std::set<ObjRef> const& forms)
{
    ResourceUsage usage;
    std::set<std::tuple<ObjRef, ResourceKind, std::string, StreamIdentity, std::uint32_t>> seen;
    auto const* one = std::get_if<OnePage>(&filter);
    for (PageInfo const& page : document.pages) {
        if ((one && one->page != page.index) || page.index >= document.captured.size() || !document.captured[page.index]
            || !page.object) {
            continue;
        }
        auto const captured_ref = document.captured[page.index];
        CapturedPage const& captured = *captured_ref;
        // A degraded capture may have stopped before the end of the content:
        // its uses count, but its resources are not known to be unused.
        if (!captured.degraded) {
            usage.scanned.insert(*page.object);
        }
        for (capture::CapturedOp const& op : captured.ops) {
            auto named = operator_resource_names(op);
            if (!named) {
                continue;
            }
            ObjRef const owner = operator_owner(op, *page.object, forms);
            auto identity
                = std::tuple {owner, named->first, named->second, stream_identity(op.source), op.index_in_stream};
            if (!seen.insert(std::move(identity)).second) {
                continue;
            }
            usage.uses[UsageKey {owner, named->first, std::move(named->second)}].push_back(
                SelectionTarget::Operator {page.index, op.exec_index});
        }
    }
    // Forms are read completely only when every page was: a form drawn on a
    // page whose capture failed may use what no captured page shows. And a
    // form that no page drew (an annotation's appearance, a soft mask, a
    // pattern's content) was never read at all, so it is left out too,
    // unless nothing can draw it at all.
    bool const every_page = !one && std::ranges::all_of(document.pages, [&](PageInfo const& page) {
        return page.index < document.captured.size() && completely_captured(document.captured[page.index]);
    });
    if (every_page) {
        for (auto const& captured : document.captured) {
            if (!captured) {
                continue;
            }
            for (auto const& form : captured->forms) {
                if (form.object && forms.contains(*form.object)) {
                    usage.scanned.insert(*form.object);
                }
            }
        }
        add_undrawn_forms(document, forms, usage.scanned);
    }
    return usage;
}

} // namespace quorven::core::resources

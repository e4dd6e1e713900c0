#include <quorven/core/resources.h>

#include <algorithm>
#include <set>
#include <tuple>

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

bool completely_captured(std::optional<CapturedPage> const& page)
{
    return page && !page->degraded;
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
        CapturedPage const& captured = *document.captured[page.index];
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
    // pattern's content) was never read at all, so it is left out too.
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
    }
    return usage;
}

} // namespace quorven::core::resources

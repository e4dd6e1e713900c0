/*
 * Gathers and draws the object list: entries for the trailer and what it refers to, the current
 * page's resources by kind, and the objects in use in the shown revision. The gathered data is
 * kept in the document's navigator caches, while the flat list of rows is built anew in each frame
 * from those caches and the search words. show_objects settles the keyboard's move on that flat
 * list first, because scrolling must be set before the child window begins, then draws the rows in
 * view, and applies clicks and toggles after the last of them. Selection goes through
 * state::select, and the caches remember which selection the list has already reacted to.
 */
#include "navigator/objects.h"

#include "components/draw.h"
#include "components/response.h"
#include "navigator/nav_row.h"
#include "navigator/text.h"
#include "platform/a11y.h"
#include "platform/probe.h"
#include "state/app_state.h"
#include "theme/theme.h"
#include "units.h"

#include "components/object_menu.h"

#include <quorven/core/capture.h>
#include <quorven/core/describe.h>
#include <quorven/core/format.h>
#include <quorven/core/props.h>
#include <quorven/core/refs.h>
#include <quorven/core/tree.h>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>

namespace quorven::app::navigator::objects {

namespace {

namespace palette = theme::palette;
namespace a11y = platform::a11y;
using core::SelectionTarget;

// The search goes on from the place of the removal, so repeated parts are all taken out. The part
// must not be empty: an empty one is found at every position and the loop would not end.
std::string remove_all(std::string text, std::string_view part)
{
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at)) {
        text.erase(at, part.size());
    }
    return text;
}

// A zero-based index, while the texts on screen count revisions from 1. It is 0 both for a file
// with one revision and for one whose list is empty.
std::uint32_t newest(core::Document const& document)
{
    return document.raw.revisions.empty() ? 0 : static_cast<std::uint32_t>(document.raw.revisions.size() - 1);
}

// No chosen revision means the newest, and a choice past the end is brought back to it: with three
// revisions a stored 5 gives 2.
std::uint32_t shown_revision(state::AppState const& state)
{
    core::Document const& document = state.document->document;
    std::uint32_t const last = newest(document);
    return std::min(state.document->object_view.revision.value_or(last), last);
}

std::shared_ptr<ObjectList const> object_list(state::AppState& state)
{
    auto& cached = state.document->navigator_caches.objects;
    if (!state.document) {
        return std::make_shared<ObjectList const>();
    }
    // The list is rebuilt when the chosen revision changes. The optional itself is compared, so no
    // choice and an explicit choice of the newest revision count as different and each gets its
    // own build.
    if (!cached || cached->revision != state.document->object_view.revision) {
        auto list = std::make_shared<ObjectList>();
        list->revision = state.document->object_view.revision;
        list->rows = object_rows(state.document->document, shown_revision(state));
        cached = std::move(list);
    }
    return cached;
}

// One row of the Document section. The reference is unset for the trailer, which is not an
// indirect object; the search text uses it when it is there.
struct DocumentEntry {
    std::string label;
    std::optional<raw::ObjRef> ref;
    SelectionTarget target;
    std::string detail;
};

// The trailer row is always the first entry. The catalog and the information dictionary follow
// only where the trailer holds a reference to them, since the row selects an object by its number
// and generation and a value written in place has neither.
std::vector<DocumentEntry> document_entries(state::AppState const& state)
{
    core::Document const& document = state.document->document;
    std::uint32_t const revision = shown_revision(state);
    std::vector<DocumentEntry> entries;
    entries.push_back({"trailer", std::nullopt, SelectionTarget::Trailer {}, fmt::format("rev {}", revision + 1)});
    raw::Dict const* trailer = nullptr;
    for (std::uint32_t r = revision + 1; r-- > 0 && trailer == nullptr;) {
        if (document.raw.revisions[r].trailer) {
            trailer = &*document.raw.revisions[r].trailer;
        }
    }
    if (trailer != nullptr) {
        for (auto const& [key, label] : {std::pair {"Root", "/Catalog"}, std::pair {"Info", "/Info"}}) {
            if (raw::Object const* value = trailer->get(key)) {
                if (raw::ObjRef const* ref = value->as_reference()) {
                    entries.push_back({label, *ref, SelectionTarget::Object {*ref},
                        fmt::format("{} {} R", ref->num, ref->generation)});
                }
            }
        }
    }
    return entries;
}

enum class RowKind : std::uint8_t {
    DocumentHeader,
    DocumentEntry,
    ResourcesHeader,
    ResourceGroup,
    ResourceEntry,
    ObjectsHeader,
    Object,
    Empty
};
// A row says where its data is and does not hold it. The meaning of index depends on the kind: a
// document entry, a resource group or an object in the cached list; entry is used by ResourceEntry
// alone, as the place within its group. The positions hold for the frame that built them.
struct ListRow {
    RowKind kind;
    std::size_t index = 0;
    std::size_t entry = 0;
};

theme::Color32 kind_dot(core::ResourceKind kind)
{
    switch (kind) {
    case core::ResourceKind::Font:
    case core::ResourceKind::XObject:
        return theme::palette::content;
    case core::ResourceKind::ColorSpace:
    case core::ResourceKind::Pattern:
    case core::ResourceKind::Shading:
        return theme::palette::good;
    case core::ResourceKind::ExtGState:
    case core::ResourceKind::Properties:
        break;
    }
    return theme::palette::annotation;
}

// The current page's resources, rebuilt when the page or the stored report
// changes; none while an older revision is shown, because resource use is
// known for the newest revision only.
std::shared_ptr<PageResources const> current_resources(state::AppState& state)
{
    if (!state.document || state.document->object_view.revision) {
        return nullptr;
    }
    core::Document const& document = state.document->document;
    std::uint32_t const page = state.document->view.page;
    // The stored page may lie past the end of the document; the list then simply has no Resources
    // section.
    if (page >= document.pages.size()) {
        return nullptr;
    }
    auto& cached = state.document->navigator_caches.page_resources;
    std::uint64_t const report = state.document->navigator_caches.report_counter;
    // Both the page and the report counter have to agree, since the findings marked on the entries
    // can change while the page stays the same.
    if (cached && cached->page == page && cached->report == report) {
        return cached;
    }
    // Gathered in the frame while the page's captures are in memory, and
    // otherwise on a worker; the section shows once it is done.
    auto& pending = state.document->navigator_caches.pending_resources;
    // A result still on its way for another page or an older report is of no use any more and is
    // dropped, so that it cannot be stored under the new key.
    if (pending && (pending->page != page || pending->report != report)) {
        pending.reset();
    }
    std::optional<std::vector<PageResourceGroup>> groups;
    if (pending) {
        // While the worker is busy there is nothing to show; the list asks again in the next
        // frame.
        if (!pending->result->ready()) {
            return nullptr;
        }
        groups = pending->result->value;
        pending.reset();
    } else {
        // This guard covers only the attempt within this branch. It is gone by the time the
        // fallback below runs, so that one may wait for its reads. When the attempt missed a read,
        // its result is incomplete and is thrown away.
        core::capture::NoWaitReads const reads;
        groups = page_resources(document, page);
        if (reads.missed()) {
            groups.reset();
            // The page is captured by value because the worker can still be running after this
            // frame has ended, and the document is handed over as a share for the same reason.
            auto result = state::facts_worker::build_on_worker<std::vector<PageResourceGroup>>(
                state.document->share(), [page](core::Document const& shared) { return page_resources(shared, page); });
            if (result) {
                pending = PendingResources {page, report, std::move(result)};
                return nullptr;
            }
        }
    }
    if (!groups) {
        // No worker could be started: gathered here, waiting.
        groups = page_resources(document, page);
    }
    // Stored with the page and report it was built for, which is what the test at the top
    // compares. Handing out a shared pointer lets the caller keep its copy for the frame even if
    // the cache is replaced.
    cached = std::make_shared<PageResources const>(PageResources {page, report, std::move(*groups)});
    return cached;
}

// Open and closed is remembered by kind and not by page, so fonts opened on one page are still
// open on the next.
bool caches_expanded(state::AppState const& state, core::ResourceKind kind)
{
    return state.document->navigator_caches.expanded_kinds.contains(kind);
}

// The word for the kind is part of the text, so a search for that word keeps every entry of the
// kind and not just those whose own name contains it.
std::string entry_search_text(core::ResourceKind kind, PageResourceEntry const& entry)
{
    return lower_case(fmt::format("{} {} {}", core::resource_kind_word(kind), entry.name, entry.detail));
}

// Only the letters a to z are raised. The bytes of other UTF-8 characters, such as the middle dot
// in the Resources caption, stay as they are and the text stays valid.
void caption(ImVec2 at, std::string const& text)
{
    std::string upper = text;
    std::transform(
        upper.begin(), upper.end(), upper.begin(), [](char c) { return (c >= 'a' && c <= 'z') ? c - 32 : c; });
    components::draw_text(ImGui::GetWindowDrawList(), theme::font(theme::Face::InterSemiBold, 10.0F),
        {at.x + 6.0F, at.y + 9.0F}, palette::muted_text, upper);
}

} // namespace

// Shortens a summary to what tells objects apart: "stream /Type /XObject" becomes "stream
// /XObject" and "/Type /Page" becomes "/Page". A summary that begins with the dictionary's
// brackets has no type to show and becomes "dictionary", or just "stream" for a stream.
std::string kind_text(std::string_view summary)
{
    if (summary.starts_with("stream")) {
        std::string rest(trim(summary.substr(6)));
        if (rest.starts_with("<<")) {
            return "stream";
        }
        return std::string(trim(fmt::format("stream {}", trim(remove_all(rest, "/Type ")))));
    }
    if (summary.starts_with("<<")) {
        return "dictionary";
    }
    return remove_all(std::string(summary), "/Type ");
}

// Turns a diagnostic code into badge text: "stream-length-wrong" loses its first and last part and
// reads "length". The endings are removed before the hyphens are replaced, because they are
// recognised by their hyphen.
std::string damage_text(std::string_view code)
{
    std::string text(code);
    if (text.starts_with("stream-")) {
        text.erase(0, 7);
    }
    for (std::string_view const suffix : {"-wrong", "-mismatch"}) {
        while (text.ends_with(suffix)) {
            text.resize(text.size() - suffix.size());
        }
    }
    std::replace(text.begin(), text.end(), '-', ' ');
    return text;
}

UseCount split_use_count(std::string_view detail)
{
    constexpr std::string_view separator = " \u00b7 ";
    std::size_t const at = detail.rfind(separator);
    if (at == std::string_view::npos) {
        return {std::string(detail), std::nullopt};
    }
    std::string_view tail = detail.substr(at + separator.size());
    if (tail.starts_with('+')) {
        tail.remove_prefix(1);
    }
    std::size_t digits = 0;
    while (digits < tail.size() && tail[digits] >= '0' && tail[digits] <= '9') {
        ++digits;
    }
    std::string_view const unit = tail.substr(digits);
    std::uint64_t count = 0;
    if (digits == 0 || (unit != " uses" && unit != " use")
        || std::from_chars(tail.data(), tail.data() + digits, count).ec != std::errc {}) {
        return {std::string(detail), std::nullopt};
    }
    return {std::string(detail.substr(0, at)), count};
}

// Joins two sources: the navigation tree supplies names, details and findings, and the page's
// references supply the object behind each name. When the page has no object of its own the second
// source is empty, and the entries are listed without an object.
std::vector<PageResourceGroup> page_resources(core::Document const& document, std::uint32_t page)
{
    std::vector<core::refs::ObjectUse> uses;
    if (page < document.pages.size() && document.pages[page].object) {
        uses = core::refs::object_references(document, *document.pages[page].object).uses;
    }
    std::vector<core::TreeNode> const tree = core::navigation_tree(document, {core::TreeKind::Tree::Resources, page});
    auto const top = std::ranges::find_if(tree, [&](core::TreeNode const& node) {
        auto const* owner = node.id.get_if<SelectionTarget::Page>();
        return owner != nullptr && owner->page == page;
    });
    std::vector<PageResourceGroup> groups;
    if (top == tree.end()) {
        return groups;
    }
    for (core::TreeNode const& kind_node : top->children) {
        // The group is made when the first resource turns up and takes its kind from that, so a
        // node without resources leaves no empty group behind.
        std::optional<PageResourceGroup> group;
        for (core::TreeNode const& node : kind_node.children) {
            auto const* resource = node.id.get_if<SelectionTarget::Resource>();
            if (resource == nullptr) {
                continue;
            }
            if (!group) {
                group = PageResourceGroup {resource->kind, {}};
            }
            UseCount split = split_use_count(node.detail.value_or(""));
            PageResourceEntry entry;
            entry.use_count = split.count;
            entry.name = node.label;
            // Read before the next statement moves the text away. "Type1, not embedded" becomes
            // the detail "Type1" and the flag, which the list shows as a badge.
            entry.not_embedded = split.text.find("not embedded") != std::string::npos;
            entry.detail = remove_all(std::move(split.text), ", not embedded");
            entry.target = node.id;
            entry.has_finding = std::ranges::any_of(
                node.badges, [](core::Badge const& badge) { return badge.is(core::NodeMark::Validation); });
            // A name is unique only within its kind, so a font and an image may share one; both
            // have to agree before the reference is taken.
            auto const use = std::ranges::find_if(uses, [&](core::refs::ObjectUse const& candidate) {
                return candidate.kind == resource->kind && candidate.name == resource->name;
            });
            if (use != uses.end()) {
                entry.object = use->reference;
            }
            group->entries.push_back(std::move(entry));
        }
        if (group) {
            groups.push_back(std::move(*group));
        }
    }
    return groups;
}

// Finds the object through the rows that the inspector would show for the target. It relies on the
// group being named "Resource" and the row "Object"; with other words there it returns nullopt,
// and the caller selects the resource itself.
std::optional<raw::ObjRef> resource_object(core::Document const& document, SelectionTarget const& target)
{
    std::optional<core::NodeProps> const props = core::inspector_rows(document, target);
    if (!props) {
        return std::nullopt;
    }
    for (core::PropGroup const& group : props->groups) {
        if (group.name != "Resource") {
            continue;
        }
        for (core::PropRow const& row : group.rows) {
            if (row.key == "Object" && row.link) {
                if (auto const* object = row.link->get_if<SelectionTarget::Object>()) {
                    return object->ref;
                }
            }
        }
    }
    return std::nullopt;
}

// First collects every object number and generation that was in use in some revision up to the
// shown one, with the last revision that wrote it, and then reads each of them as that revision
// sees it. The map is ordered, so the rows come out by number and then by generation.
std::vector<ObjectRow> object_rows(core::Document const& document, std::uint32_t revision)
{
    std::map<std::pair<std::uint32_t, std::uint16_t>, std::uint32_t> in_use;
    auto const& revisions = document.raw.revisions;
    for (std::uint32_t r = 0; r <= revision && r < revisions.size(); ++r) {
        for (raw::XrefEntry const& entry : revisions[r].entries) {
            // Free entries are passed over and do not remove an earlier one. An object that was
            // deleted later is therefore still in the map, and it is the lookup in the second loop
            // that leaves it out.
            if (!entry.is_free()) {
                in_use[{entry.number, entry.generation}] = r;
            }
        }
    }
    // Diagnostics and change marks are added for the newest revision only; rows of an older one
    // carry neither.
    bool const newest_shown = revision == newest(document);
    std::map<raw::ObjRef, std::string_view> damage;
    if (newest_shown) {
        for (core::Diagnostic const& diagnostic : document.diagnostics) {
            if (diagnostic.object) {
                // The first diagnostic for an object is kept and later ones are ignored, so a row
                // has at most one damage badge.
                damage.try_emplace(*diagnostic.object, diagnostic.code());
            }
        }
    }
    std::vector<ObjectRow> rows;
    rows.reserve(in_use.size());
    for (auto const& [pair, last] : in_use) {
        auto const& [number, generation] = pair;
        std::optional<raw::IndirectObject> const object
            = raw::document::get_object(document.raw, number, generation, revision);
        if (!object) {
            continue;
        }
        ObjectRow row;
        row.number = number;
        row.generation = generation;
        row.kind = kind_text(core::stream_summary(object->object.value));
        if (newest_shown) {
            if (auto const found = damage.find(raw::ObjRef {number, generation}); found != damage.end()) {
                row.damage = damage_text(found->second);
            }
            // An object counts as changed only if it could already be read in the revision before
            // its last entry; one that was added there gets no mark. With the last entry at index
            // 2 and the object present at index 1, the badge reads "rev 3".
            if (last > 0 && raw::document::get_object(document.raw, number, generation, last - 1)) {
                row.changed_in = last + 1;
            }
        }
        // Built once with the row and already in lower case, so that filtering in each frame is a
        // plain comparison. An object can be found by its number, kind or damage.
        row.search_text
            = lower_case(fmt::format("{} {} obj {} {}", number, generation, row.kind, row.damage.value_or("")));
        rows.push_back(std::move(row));
    }
    return rows;
}

// Counts the rows of the same cached list that show_objects draws, before any search is applied.
// With a chosen revision the text says which one of how many, and otherwise just how many there
// are.
std::optional<std::string> summary(state::AppState& state)
{
    if (!state.document) {
        return std::nullopt;
    }
    std::size_t const count = object_list(state)->rows.size();
    std::size_t const revisions = state.document->document.raw.revisions.size();
    if (state.document->object_view.revision) {
        return fmt::format("{} objects \u00b7 rev {} of {}", units::format_count(count), shown_revision(state) + 1,
            units::format_count(revisions));
    }
    return fmt::format("{} objects \u00b7 {} rev{}", units::format_count(count), units::format_count(revisions),
        core::plural(revisions));
}

// Works in a fixed order: build the rows, find the scroll position, take the keys, draw the rows
// in view, then apply what was clicked or pressed. Nothing that would change the rows is applied
// in between, so their positions stay good from the first step to the last.
void show_objects(state::AppState& state)
{
    std::vector<std::string> const words = search_words(state.navigator.search);
    std::shared_ptr<ObjectList const> const list = object_list(state);
    std::vector<DocumentEntry> const entries = state.document ? document_entries(state) : std::vector<DocumentEntry> {};
    std::vector<ListRow> rows;
    std::vector<std::size_t> matching_entries;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        std::string const text = lower_case(fmt::format("{} {}", entries[i].label,
            entries[i].ref ? fmt::format("{} {} R", entries[i].ref->num, entries[i].ref->generation) : ""));
        if (matches_all(text, words)) {
            matching_entries.push_back(i);
        }
    }
    // A section header is added only with something beneath it; the header of all objects is the
    // exception.
    if (!matching_entries.empty()) {
        rows.push_back({RowKind::DocumentHeader});
        for (std::size_t const i : matching_entries) {
            rows.push_back({RowKind::DocumentEntry, i});
        }
    }
    std::shared_ptr<PageResources const> const resources = current_resources(state);
    std::vector<std::size_t> group_counts;
    if (resources) {
        bool header = false;
        // One count for each group, including closed ones and those without a match, so that it
        // can be read with the group's index when its row is drawn.
        group_counts.resize(resources->groups.size());
        for (std::size_t g = 0; g < resources->groups.size(); ++g) {
            PageResourceGroup const& group = resources->groups[g];
            std::vector<std::size_t> matching;
            for (std::size_t e = 0; e < group.entries.size(); ++e) {
                if (matches_all(entry_search_text(group.kind, group.entries[e]), words)) {
                    matching.push_back(e);
                }
            }
            if (matching.empty()) {
                continue;
            }
            if (!header) {
                rows.push_back({RowKind::ResourcesHeader});
                header = true;
            }
            group_counts[g] = matching.size();
            rows.push_back({RowKind::ResourceGroup, g});
            // A search opens every group that has a match without touching the stored state, so
            // the groups return to how they were once the search is cleared.
            if (!words.empty() || caches_expanded(state, group.kind)) {
                for (std::size_t const e : matching) {
                    rows.push_back({RowKind::ResourceEntry, g, e});
                }
            }
        }
    }
    // This header is always there, so a search that finds no object is answered by the Empty row
    // beneath it even when document entries or resources above did match.
    rows.push_back({RowKind::ObjectsHeader});
    std::size_t matched = 0;
    for (std::size_t i = 0; i < list->rows.size(); ++i) {
        if (matches_all(list->rows[i].search_text, words)) {
            rows.push_back({RowKind::Object, i});
            ++matched;
        }
    }
    if (matched == 0) {
        rows.push_back({RowKind::Empty});
    }
    platform::probe::record_value("objects.rows", static_cast<double>(rows.size()));
    platform::probe::record_value("objects.matched", static_cast<double>(matched));

    // Every row, captions included, takes the same height, which is what lets a position be turned
    // into a row by division. With an item spacing of 4 the stride is 32.
    float const stride = row_height + ImGui::GetStyle().ItemSpacing.y;
    // Scroll to the selected object once when the selection changes.
    std::optional<float> scroll_to;
    auto& caches = state.document->navigator_caches;
    if (state.document->selection != caches.objects_seen || caches.objects_reveal) {
        caches.objects_reveal = false;
        if (state.document->selection) {
            if (auto const* object = state.document->selection->get_if<SelectionTarget::Object>()) {
                for (std::size_t k = 0; k < rows.size(); ++k) {
                    ObjectRow const* row = rows[k].kind == RowKind::Object ? &list->rows[rows[k].index] : nullptr;
                    if (row != nullptr && row->number == object->ref.num && row->generation == object->ref.generation) {
                        // Puts the row near the middle: row 50 with a stride of 32 in a view of
                        // 400 gives 1600 less 200, so 1400. Near the top the result would be
                        // negative and is held at 0.
                        scroll_to
                            = std::max(0.0F, static_cast<float>(k) * stride - ImGui::GetContentRegionAvail().y / 2.0F);
                        break;
                    }
                }
            }
        }
        // Noted even when the selected object was filtered out or the selection is no object, so
        // the list does not jump to it later when the search changes.
        caches.objects_seen = state.document->selection;
    }
    // Tab stops at the list as a whole: its node is then the focused one,
    // and Up and Down move through its rows (below).
    ImGuiID const list_id = ImGui::GetID("objects-list");
    bool const list_focused = components::has_keyboard_focus(list_id);
    std::optional<SelectionTarget> key_target;
    std::optional<core::ResourceKind> key_toggled;
    // The resource group the keys stand on, drawn as selected.
    std::optional<std::size_t> cursor_group;
    if (list_focused) {
        // Owning the keys keeps Dear ImGui's other users away from them while the list has the
        // focus; the presses are then asked for under the same id.
        ImGui::SetKeyOwner(ImGuiKey_UpArrow, list_id);
        ImGui::SetKeyOwner(ImGuiKey_DownArrow, list_id);
        int const step = ImGui::IsKeyPressed(ImGuiKey_DownArrow, ImGuiInputFlags_Repeat, list_id) ? 1
            : ImGui::IsKeyPressed(ImGuiKey_UpArrow, ImGuiInputFlags_Repeat, list_id)              ? -1
                                                                                                  : 0;
        // What a click on row k selects, as the rows below do.
        auto const row_target = [&](std::size_t k) -> std::optional<SelectionTarget> {
            ListRow const& row = rows[k];
            switch (row.kind) {
            case RowKind::ResourceEntry: {
                PageResourceEntry const& entry = resources->groups[row.index].entries[row.entry];
                std::optional<raw::ObjRef> object = entry.object;
                if (!object) {
                    // Looked up on demand, because not every entry learned its object from the
                    // page's references. A resource with no object of its own is selected as the
                    // resource.
                    object = resource_object(state.document->document, entry.target);
                }
                return object ? SelectionTarget {SelectionTarget::Object {*object}} : entry.target;
            }
            case RowKind::DocumentEntry:
                return entries[row.index].target;
            case RowKind::Object: {
                ObjectRow const& object = list->rows[row.index];
                return SelectionTarget::Object {raw::ObjRef {object.number, object.generation}};
            }
            default:
                return std::nullopt;
            }
        };
        // The row the keys last moved to: a target can be listed twice (a
        // document entry and its object's row). The keys stop at the rows
        // that select and at the resource groups, which Right and Left (or
        // Return) open and close.
        int& cursor = *ImGui::GetStateStorage()->GetIntRef(ImHashStr("objects-cursor", 0, list_id), -1);
        auto const stops
            = [&](std::size_t k) { return rows[k].kind == RowKind::ResourceGroup || row_target(k).has_value(); };
        // The stored cursor is only a row number, and rows move when the search changes or a group
        // opens. It is trusted if it still stands on the selected target, or on a resource group,
        // which has no target to compare; otherwise the first row with the selected target takes
        // its place.
        std::optional<std::size_t> at;
        if (cursor >= 0 && static_cast<std::size_t>(cursor) < rows.size()) {
            auto const row = static_cast<std::size_t>(cursor);
            if (rows[row].kind == RowKind::ResourceGroup
                || (state.document->selection && row_target(row) == state.document->selection)) {
                at = row;
            }
        }
        for (std::size_t k = 0; k < rows.size() && !at; ++k) {
            if (state.document->selection && row_target(k) == state.document->selection) {
                at = k;
            }
        }
        if (step != 0 && !rows.empty()) {
            std::optional<std::size_t> next;
            // With no row to start from, Up and Down both go to the first row where the keys can
            // stop.
            if (!at) {
                for (std::size_t k = 0; k < rows.size() && !next; ++k) {
                    next = stops(k) ? std::optional<std::size_t> {k} : std::nullopt;
                }
            } else if (step > 0) {
                // Captions and the Empty row are stepped over. At either end of the list no next
                // row is found and the cursor stays where it is; it does not wrap round.
                for (std::size_t k = *at + 1; k < rows.size() && !next; ++k) {
                    next = stops(k) ? std::optional<std::size_t> {k} : std::nullopt;
                }
            } else {
                for (std::size_t k = *at; k-- > 0 && !next;) {
                    next = stops(k) ? std::optional<std::size_t> {k} : std::nullopt;
                }
            }
            if (next) {
                cursor = static_cast<int>(*next);
                // On a resource group this is empty, so the cursor moves there while the selection
                // stays as it was.
                key_target = row_target(*next);
                scroll_to = std::max(
                    0.0F, static_cast<float>(*next) * stride - ImGui::GetContentRegionAvail().y / 2.0F + row_height);
            }
        } else if (at && rows[*at].kind == RowKind::ResourceGroup) {
            // Reached only in a frame without an Up or Down step. These keys are claimed just
            // while the cursor is on a group, where they have a meaning. Right opens a closed
            // group, Left closes an open one, and Enter does either.
            ImGui::SetKeyOwner(ImGuiKey_RightArrow, list_id);
            ImGui::SetKeyOwner(ImGuiKey_LeftArrow, list_id);
            ImGui::SetKeyOwner(ImGuiKey_Enter, list_id);
            core::ResourceKind const kind = resources->groups[rows[*at].index].kind;
            bool const open = caches_expanded(state, kind);
            if ((!open && ImGui::IsKeyPressed(ImGuiKey_RightArrow, ImGuiInputFlags_None, list_id))
                || (open && ImGui::IsKeyPressed(ImGuiKey_LeftArrow, ImGuiInputFlags_None, list_id))
                || ImGui::IsKeyPressed(ImGuiKey_Enter, ImGuiInputFlags_None, list_id)) {
                key_toggled = kind;
            }
        }
        // Read again after the move, so that the group the cursor has just reached is highlighted
        // in this same frame.
        if (cursor >= 0 && static_cast<std::size_t>(cursor) < rows.size()
            && rows[static_cast<std::size_t>(cursor)].kind == RowKind::ResourceGroup) {
            cursor_group = static_cast<std::size_t>(cursor);
        }
    }
    // This applies to the next window that begins, so it has to stand directly before the child
    // window.
    if (scroll_to) {
        ImGui::SetNextWindowScroll({0.0F, *scroll_to});
    }
    // Dear ImGui's own navigation is switched off inside the list, because the arrow keys have
    // already been handled above.
    ImGui::BeginChild(
        "objects-list", ImGui::GetContentRegionAvail(), ImGuiChildFlags_None, ImGuiWindowFlags_NoNavInputs);
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    a11y::Node group;
    group.id = ImGui::GetID("objects-group");
    group.focused = list_focused;
    // A tree: the resource kinds open and close over their entries.
    group.role = a11y::Role::Tree;
    group.name = "Objects";
    a11y::open_group(std::move(group));
    auto const count = static_cast<float>(rows.size());
    float const scroll = ImGui::GetScrollY();
    float const view_height = ImGui::GetWindowHeight();
    // Only the rows in view are drawn. With a scroll of 100, a height of 400 and a stride of 32,
    // the first is 3 and the end is 16, so rows 3 to 15; rows cut by an edge are included. The
    // limit by count also covers a scroll position left over from a longer list.
    auto const first = static_cast<std::size_t>(std::clamp(std::floor(scroll / stride), 0.0F, count));
    auto const last = static_cast<std::size_t>(std::clamp(std::ceil((scroll + view_height) / stride), 0.0F, count));
    // This position already has the scroll taken off, so adding a row's offset gives its place on
    // the screen.
    ImVec2 const origin = ImGui::GetCursorScreenPos();
    std::optional<SelectionTarget> clicked;
    std::optional<core::ResourceKind> toggled;
    std::string const search(trim(state.navigator.search));
    MenuSlot menu;
    for (std::size_t k = first; k < last; ++k) {
        ImVec2 const at {origin.x, origin.y + static_cast<float>(k) * stride};
        ImGui::SetCursorScreenPos(at);
        ListRow const& row = rows[k];
        // The id comes from the row's position and not from its object, which keeps the ids
        // distinct when one object is listed twice. After a filter change the same id can stand
        // for a different object.
        ImGuiID const id = ImHashData(&k, sizeof(k), window->GetID("objects-line"));
        switch (row.kind) {
        case RowKind::DocumentHeader:
            caption(at, "Document");
            break;
        case RowKind::ResourcesHeader:
            caption(at, fmt::format("Resources \u00b7 page {}", std::uint64_t {state.document->view.page} + 1));
            break;
        case RowKind::ResourceGroup: {
            PageResourceGroup const& kind_group = resources->groups[row.index];
            bool const open = !words.empty() || caches_expanded(state, kind_group.kind);
            // The row holds only a span over its badges, so the badge has to stay alive until
            // nav_row has returned; the vectors in the cases below are declared outside the call
            // for the same reason.
            NavBadge const count_badge {NavBadge::Kind::Plain, std::to_string(group_counts[row.index]), {}, {}};
            NavRow view;
            view.dot = kind_dot(kind_group.kind);
            view.label = std::string(core::resource_kind_word(kind_group.kind));
            view.badges = std::span {&count_badge, 1};
            view.disclosure = open ? NavRow::Disclosure::Expanded : NavRow::Disclosure::Collapsed;
            view.selected = cursor_group == k;
            view.role = a11y::Role::TreeItem;
            NavRowResult const result = nav_row(id, view);
            // A click on the row, a click on its arrow and the key from above all do the same. The
            // change is only noted here and applied after the loop.
            if (result.response.clicked || result.arrow_clicked || key_toggled == kind_group.kind) {
                toggled = kind_group.kind;
            }
            break;
        }
        case RowKind::ResourceEntry: {
            PageResourceGroup const& kind_group = resources->groups[row.index];
            PageResourceEntry const& entry = kind_group.entries[row.entry];
            std::vector<NavBadge> badges;
            if (entry.not_embedded) {
                badges.push_back({NavBadge::Kind::Warning, "not embedded", theme::Tone::warn(), {}});
            }
            if (entry.has_finding) {
                badges.push_back({NavBadge::Kind::Dot, "Validation finding", {}, theme::palette::error});
            }
            if (entry.use_count) {
                badges.push_back({NavBadge::Kind::Plain, fmt::format("\u00d7{}", *entry.use_count), {}, {}});
            }
            NavRow view;
            view.dot = kind_dot(kind_group.kind);
            view.label = entry.name;
            view.depth = 1;
            view.detail = entry.object
                ? fmt::format("{} {} {} R", entry.detail, entry.object->num, entry.object->generation)
                : entry.detail;
            view.badges = badges;
            view.role = a11y::Role::TreeItem;
            NavRowResult const result = nav_row(id, view);
            // The menu target is made for each visible entry in each frame, so it uses only the
            // object already known. The longer lookup through the inspector's rows is left to an
            // actual click.
            SelectionTarget const menu_target
                = entry.object ? SelectionTarget {SelectionTarget::Object {*entry.object}} : entry.target;
            if (result.response.clicked) {
                std::optional<raw::ObjRef> object = entry.object;
                if (!object) {
                    object = resource_object(state.document->document, entry.target);
                }
                clicked = object ? SelectionTarget {SelectionTarget::Object {*object}} : entry.target;
            }
            request_menu(menu, result, menu_target);
            break;
        }
        case RowKind::ObjectsHeader: {
            caption(at, "All objects");
            // The number of objects that passed the search, which with no search words is the
            // length of the whole list.
            std::string const number = units::format_count(matched);
            components::draw_text(window->DrawList, theme::font(theme::Face::MonoRegular, 10.0F),
                {at.x + 90.0F, at.y + 9.0F}, palette::muted_text, number);
            break;
        }
        case RowKind::Empty: {
            std::string const text
                = words.empty() ? "No objects." : fmt::format("No objects match \u201c{}\u201d.", search);
            components::draw_text(window->DrawList, theme::font(theme::Face::InterRegular, 12.0F),
                {at.x + 6.0F, at.y + 7.0F}, palette::muted_text, text);
            platform::probe::record_value("objects.empty", text);
            break;
        }
        case RowKind::DocumentEntry: {
            DocumentEntry const& entry = entries[row.index];
            NavRow view;
            view.dot = palette::muted_text;
            view.label = entry.label;
            view.detail = entry.detail;
            // The catalog's entry and its row among all objects have the same target, so both are
            // drawn as selected.
            view.selected = state.document->selection == entry.target;
            view.role = a11y::Role::TreeItem;
            NavRowResult const result = nav_row(id, view);
            if (result.response.clicked) {
                clicked = entry.target;
            }
            request_menu(menu, result, entry.target);
            break;
        }
        case RowKind::Object: {
            ObjectRow const& object = list->rows[row.index];
            SelectionTarget const target = SelectionTarget::Object {raw::ObjRef {object.number, object.generation}};
            std::vector<NavBadge> badges;
            if (object.damage) {
                badges.push_back({NavBadge::Kind::Warning, *object.damage, theme::Tone::warn(), {}});
            }
            if (object.changed_in) {
                badges.push_back({NavBadge::Kind::Plain, fmt::format("rev {}", *object.changed_in), {}, {}});
            }
            NavRow view;
            view.dot = palette::muted_text;
            view.label = fmt::format("{} {} obj", object.number, object.generation);
            view.code_font = true;
            view.detail = object.kind;
            view.whole_detail = true;
            view.badges = badges;
            view.selected = state.document->selection == target;
            view.role = a11y::Role::TreeItem;
            NavRowResult const result = nav_row(id, view);
            if (result.response.clicked) {
                clicked = target;
            }
            request_menu(menu, result, target);
            break;
        }
        }
    }
    // Called once after all rows, still inside the list's window, with the request that a row left
    // in the slot.
    show_requested_menu(menu, state);
    ImGui::SetCursorScreenPos(origin);
    // Claims the height of all rows, drawn or not, so that the scroll range is right: 100 rows at
    // a stride of 32 and a spacing of 4 give 3196, as no gap follows the last row.
    ImGui::Dummy({1.0F, std::max(0.0F, count * stride - ImGui::GetStyle().ItemSpacing.y)});
    a11y::close_group();
    ImGui::EndChild();
    if (toggled) {
        // erase returns how many it removed, so 0 means the kind was closed and it is opened
        // instead. The rows of this frame are already drawn; the next frame builds them with the
        // new state.
        if (!caches.expanded_kinds.erase(*toggled)) {
            caches.expanded_kinds.insert(*toggled);
        }
    }
    if (clicked) {
        // Chosen with the pointer: the keys go on from the row it selected.
        *ImGui::GetStateStorage()->GetIntRef(ImHashStr("objects-cursor", 0, list_id), -1) = -1;
    } else if (key_target) {
        clicked = key_target;
    }
    if (clicked) {
        // The pointer goes before the keys when both chose a row in the same frame.
        state::select(state, *clicked);
        // The list made this selection itself, so it is noted as seen; otherwise the next frame
        // would take it for a change from elsewhere and scroll the row to the middle.
        caches.objects_seen = state.document->selection;
    }
}

} // namespace quorven::app::navigator::objects

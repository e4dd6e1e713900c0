#include "navigator/objects.h"

#include "components/draw.h"
#include "navigator/nav_row.h"
#include "navigator/text.h"
#include "platform/a11y.h"
#include "platform/probe.h"
#include "state/app_state.h"
#include "theme/theme.h"
#include "units.h"

#include <quorven/core/describe.h>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <map>

namespace quorven::app::navigator::objects {

namespace {

namespace palette = theme::palette;
namespace a11y = platform::a11y;
using core::SelectionTarget;

std::string remove_all(std::string text, std::string_view part)
{
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at)) {
        text.erase(at, part.size());
    }
    return text;
}

std::uint32_t newest(core::Document const& document)
{
    return document.raw.revisions.empty() ? 0 : static_cast<std::uint32_t>(document.raw.revisions.size() - 1);
}

std::uint32_t shown_revision(state::AppState const& state)
{
    core::Document const& document = state.document->document;
    std::uint32_t const last = newest(document);
    return std::min(state.object_view.revision.value_or(last), last);
}

std::shared_ptr<ObjectList const> object_list(state::AppState& state)
{
    auto& cached = state.navigator_caches.objects;
    if (!state.document) {
        return std::make_shared<ObjectList const>();
    }
    if (!cached || cached->revision != state.object_view.revision) {
        auto list = std::make_shared<ObjectList>();
        list->revision = state.object_view.revision;
        list->rows = object_rows(state.document->document, shown_revision(state));
        cached = std::move(list);
    }
    return cached;
}

struct DocumentEntry {
    std::string label;
    std::optional<raw::ObjRef> ref;
    SelectionTarget target;
    std::string detail;
};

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

enum class RowKind : std::uint8_t { DocumentHeader, DocumentEntry, ObjectsHeader, Object, Empty };
struct ListRow {
    RowKind kind;
    std::size_t index = 0;
};

void caption(ImVec2 at, std::string const& text)
{
    std::string upper = text;
    std::transform(
        upper.begin(), upper.end(), upper.begin(), [](char c) { return (c >= 'a' && c <= 'z') ? c - 32 : c; });
    components::draw_text(ImGui::GetWindowDrawList(), theme::font(theme::Face::InterSemiBold, 10.0F),
        {at.x + 6.0F, at.y + 9.0F}, palette::muted_text, upper);
}

} // namespace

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

std::vector<ObjectRow> object_rows(core::Document const& document, std::uint32_t revision)
{
    std::map<std::pair<std::uint32_t, std::uint16_t>, std::uint32_t> in_use;
    auto const& revisions = document.raw.revisions;
    for (std::uint32_t r = 0; r <= revision && r < revisions.size(); ++r) {
        for (raw::XrefEntry const& entry : revisions[r].entries) {
            if (!entry.is_free()) {
                in_use[{entry.number, entry.generation}] = r;
            }
        }
    }
    bool const newest_shown = revision == newest(document);
    std::map<raw::ObjRef, std::string_view> damage;
    if (newest_shown) {
        for (core::Diagnostic const& diagnostic : document.diagnostics) {
            if (diagnostic.object) {
                damage.try_emplace(*diagnostic.object, diagnostic.code);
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
            if (last > 0 && raw::document::get_object(document.raw, number, generation, last - 1)) {
                row.changed_in = last + 1;
            }
        }
        row.search_text
            = lower_case(fmt::format("{} {} obj {} {}", number, generation, row.kind, row.damage.value_or("")));
        rows.push_back(std::move(row));
    }
    return rows;
}

std::optional<std::string> summary(state::AppState& state)
{
    if (!state.document) {
        return std::nullopt;
    }
    std::size_t const count = object_list(state)->rows.size();
    std::size_t const revisions = state.document->document.raw.revisions.size();
    if (state.object_view.revision) {
        return fmt::format("{} objects \u00b7 rev {} of {}", units::format_count(count), shown_revision(state) + 1,
            units::format_count(revisions));
    }
    return fmt::format("{} objects \u00b7 {} rev{}", units::format_count(count), units::format_count(revisions),
        revisions == 1 ? "" : "s");
}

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
    if (!matching_entries.empty()) {
        rows.push_back({RowKind::DocumentHeader});
        for (std::size_t const i : matching_entries) {
            rows.push_back({RowKind::DocumentEntry, i});
        }
    }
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

    float const stride = row_height + ImGui::GetStyle().ItemSpacing.y;
    // Scroll to the selected object once when the selection changes.
    std::optional<float> scroll_to;
    auto& caches = state.navigator_caches;
    if (state.selection != caches.objects_seen || caches.objects_reveal) {
        caches.objects_reveal = false;
        if (state.selection) {
            if (auto const* object = state.selection->get_if<SelectionTarget::Object>()) {
                for (std::size_t k = 0; k < rows.size(); ++k) {
                    ObjectRow const* row = rows[k].kind == RowKind::Object ? &list->rows[rows[k].index] : nullptr;
                    if (row != nullptr && row->number == object->ref.num && row->generation == object->ref.generation) {
                        scroll_to
                            = std::max(0.0F, static_cast<float>(k) * stride - ImGui::GetContentRegionAvail().y / 2.0F);
                        break;
                    }
                }
            }
        }
        caches.objects_seen = state.selection;
    }
    if (scroll_to) {
        ImGui::SetNextWindowScroll({0.0F, *scroll_to});
    }
    ImGui::BeginChild(
        "objects-list", ImGui::GetContentRegionAvail(), ImGuiChildFlags_None, ImGuiWindowFlags_NoNavInputs);
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    a11y::Node group;
    group.id = ImGui::GetID("objects-group");
    group.role = a11y::Role::List;
    group.name = "Objects";
    a11y::open_group(std::move(group));
    auto const count = static_cast<float>(rows.size());
    float const scroll = ImGui::GetScrollY();
    float const view_height = ImGui::GetWindowHeight();
    auto const first = static_cast<std::size_t>(std::clamp(std::floor(scroll / stride), 0.0F, count));
    auto const last = static_cast<std::size_t>(std::clamp(std::ceil((scroll + view_height) / stride), 0.0F, count));
    ImVec2 const origin = ImGui::GetCursorScreenPos();
    std::optional<SelectionTarget> clicked;
    std::string const search(trim(state.navigator.search));
    for (std::size_t k = first; k < last; ++k) {
        ImVec2 const at {origin.x, origin.y + static_cast<float>(k) * stride};
        ImGui::SetCursorScreenPos(at);
        ListRow const& row = rows[k];
        ImGuiID const id = ImHashData(&k, sizeof(k), window->GetID("objects-line"));
        switch (row.kind) {
        case RowKind::DocumentHeader:
            caption(at, "Document");
            break;
        case RowKind::ObjectsHeader: {
            caption(at, "All objects");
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
            view.selected = state.selection == entry.target;
            view.role = a11y::Role::ListItem;
            if (nav_row(id, view).response.clicked) {
                clicked = entry.target;
            }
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
            view.badges = badges;
            view.selected = state.selection == target;
            view.role = a11y::Role::ListItem;
            if (nav_row(id, view).response.clicked) {
                clicked = target;
            }
            break;
        }
        }
    }
    ImGui::SetCursorScreenPos(origin);
    ImGui::Dummy({1.0F, std::max(0.0F, count * stride - ImGui::GetStyle().ItemSpacing.y)});
    a11y::close_group();
    ImGui::EndChild();
    if (clicked) {
        state::select(state, *clicked);
        caches.objects_seen = state.selection;
    }
}

} // namespace quorven::app::navigator::objects

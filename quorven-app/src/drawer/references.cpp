/*
 * Shows, for the selected object, the resources it uses and the places that refer to it, as two
 * lists side by side. On each frame facts_for looks up the lists in a cache held by the document,
 * builds them at once if no read has to wait, and otherwise leaves them to a worker and returns
 * null until they are done. The rows do not select anything themselves: they leave their target in
 * one optional that both columns share.
 */
#include "components/draw.h"
#include "drawer/rows.h"
#include "drawer/tabs.h"
#include "object_facts/object_facts.h"
#include "platform/a11y.h"
#include "platform/probe.h"

#include <quorven/core/capture.h>
#include <quorven/core/format.h>
#include <quorven/core/refs.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace quorven::app::drawer::references {

namespace palette = theme::palette;
namespace a11y = platform::a11y;
using icons::Icon;

namespace {

constexpr theme::Color32 blue = theme::palette::content;
constexpr theme::Color32 amber = theme::palette::annotation;

struct Column {
    theme::FontRef font;
    // None lets the column take what is left of the row, at least 10 pixels, so only the last
    // column can go without a width.
    std::optional<float> width;
    std::string text;
    theme::Color32 colour;
};

// The object the object view shows: the selected object.
std::optional<core::ObjRef> shown_object(state::AppState const& state)
{
    if (!state.document || !state.document->selection) {
        return std::nullopt;
    }
    if (auto const* object = state.document->selection->get_if<core::SelectionTarget::Object>()) {
        return object->ref;
    }
    return std::nullopt;
}

// The names stand in the order of the value's alternatives: index 7 gives "dictionary". A changed
// order or a new alternative must be matched here, or the lookup names the wrong kind or reads
// past the array.
std::string_view value_kind(raw::Object const& object)
{
    static constexpr std::array<std::string_view, 10> names {
        "null", "boolean", "integer", "real", "string", "name", "array", "dictionary", "stream", "reference"};
    return names[object.value.index()];
}

// Gathers both lists from the document. It runs on the interface thread or on a worker, so it
// takes all it needs as arguments and touches no application state.
ReferenceFacts build(core::Document const& document, core::ObjRef object, bool older)
{
    ReferenceFacts facts;
    facts.older_revision = older;
    core::refs::ObjectReferences const found = core::refs::object_references(document, object);
    for (core::refs::ObjectUse const& use : found.uses) {
        facts.uses.push_back({use.name, use.description, use.reference, use.kind});
    }
    // The trailer refers to the catalog and the document information.
    if (!older) {
        for (std::string& key : object_facts::trailer_keys_of(document, object)) {
            // The trailer is not an object and has no number. An entry without a reference
            // therefore stands for it, and its row shows "trailer" and selects the trailer.
            facts.used_by.push_back({std::move(key), "trailer", std::nullopt});
        }
    }
    for (core::refs::Referrer const& referrer : found.used_by) {
        std::string label;
        auto const page = std::ranges::find_if(
            document.pages, [&](core::PageInfo const& info) { return info.object == referrer.from; });
        // Pages are tried first, because a page is itself a dictionary and would otherwise be
        // labelled as one. Page index 0 reads "Page 1". A referrer that is not in the object table
        // is still listed, as plain "object".
        if (page != document.pages.end()) {
            label = fmt::format("Page {}", page->index + 1);
        } else if (auto const it = document.objects.objects.find(referrer.from); it != document.objects.objects.end()) {
            label = std::string(value_kind(it->second.object));
        } else {
            label = "object";
        }
        facts.used_by.push_back({referrer.path, std::move(label), referrer.from});
    }
    return facts;
}

std::pair<Icon, theme::Color32> use_look(ReferenceFacts::Use const& use)
{
    switch (use.kind) {
    case core::ResourceKind::Font:
        return {Icon::Type, blue};
    case core::ResourceKind::XObject:
        // Images and other XObjects share one resource kind, so the start of the summary text
        // decides; a change to that wording would change the icon.
        return {use.summary.starts_with("image") ? Icon::Image : Icon::Layers, blue};
    case core::ResourceKind::ColorSpace:
        return {Icon::Palette, palette::good};
    case core::ResourceKind::Pattern:
    case core::ResourceKind::Shading:
        return {Icon::Shapes, palette::good};
    case core::ResourceKind::ExtGState:
        return {Icon::Blend, amber};
    case core::ResourceKind::Properties:
        return {Icon::Hash, amber};
    }
    return {Icon::Hash, amber};
}

bool reference_row(
    ImGuiID id, Icon icon, theme::Color32 icon_colour, std::string label, std::span<Column const> columns)
{
    components::Response const response = list_row(id, std::move(label), false);
    ImRect const rect = response.rect;
    // Rows out of sight are not painted, but their response is still taken above and returned.
    if (ImGui::IsRectVisible(rect.Min, rect.Max)) {
        ImDrawList* draw_list = ImGui::GetWindowDrawList();
        icons::paint_icon(
            draw_list, icon, rect.Min.x + 6.0F, rect.Min.y, rect.Min.x + 20.0F, rect.Max.y, 14.0F, icon_colour);
        float x = rect.Min.x + 28.0F;
        for (Column const& column : columns) {
            // In a row 400 pixels wide, fixed columns of 52 and 70 start at 28 and 86, the open
            // one starts at 162, and it gets 400 - 6 - 162 = 232.
            float const width = column.width.value_or(std::max(rect.Max.x - 6.0F - x, 10.0F));
            table_cell(draw_list, {{x, rect.Min.y}, {x + width, rect.Max.y}},
                TextCell {column.font, column.text, column.colour});
            x += width + 6.0F;
        }
    }
    return response.clicked;
}

void column_heading(std::string const& title, std::size_t count, std::string_view singular, std::string_view plural)
{
    ImVec2 const at = ImGui::GetCursorScreenPos();
    ImDrawList* draw_list = ImGui::GetWindowDrawList();
    theme::FontRef const heading = theme::font(theme::Face::InterSemiBold, 12.0F);
    components::draw_text(draw_list, heading, at, palette::text, title);
    float const width = components::text_size(heading, title).x;
    std::string const counted = count_text(count, singular, plural);
    components::draw_text(
        draw_list, proportional(10.0F), {at.x + width + 8.0F, at.y + 2.0F}, palette::muted_text, counted);
    // The title also serves as the widget's id, so two headings in the same window need different
    // titles.
    components::report_widget(
        {}, ImGui::GetID(title.c_str()), a11y::Role::Label, title + ", " + counted, {at, {at.x + width, at.y + 16.0F}});
    // The heading is painted straight on the draw list; this item reserves its height so that the
    // list starts below it.
    ImGui::Dummy({width, 20.0F});
}

// A virtual list of `count` rows drawn by `row`.
template<class Row>
void virtual_list(char const* id, std::string const& name, std::size_t count, Row const& row)
{
    ImGui::BeginChild(id, ImGui::GetContentRegionAvail(), ImGuiChildFlags_NavFlattened,
        ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoSavedSettings);
    float const spacing = ImGui::GetStyle().ItemSpacing.y;
    // The distance from the top of one row to the top of the next. Every row must have the same
    // height, as positions are found by multiplying: at a pitch of 28, row 10 starts at 280.
    float const pitch = row_height + spacing;
    float const scroll = ImGui::GetScrollY();
    RowRange const range = visible_rows(count, pitch, scroll, scroll + ImGui::GetWindowHeight());
    components::open_group(ImGui::GetID("list"), a11y::Role::List, name, ImGui::GetCurrentWindow()->InnerRect);
    // Jumps over the rows above the visible range, which are never submitted, so a long list costs
    // only its visible rows.
    ImGui::SetCursorPosY(static_cast<float>(range.first) * pitch);
    for (std::size_t index = range.first; index < range.last; ++index) {
        row(index);
        if (index + 1 < range.last) {
            ImGui::Dummy({0.0F, spacing});
        }
    }
    a11y::close_group();
    // Sets the content height to that of all rows, so that the scroll range fits the whole list
    // and not just the drawn part. The last row has no gap after it: 3 rows at a pitch of 28 with
    // a spacing of 4 end at 80. The max keeps an empty list from a negative position.
    ImGui::SetCursorPosY(std::max(static_cast<float>(count) * pitch - spacing, 0.0F));
    ImGui::Dummy({0.0F, 0.0F});
    ImGui::EndChild();
}

std::string reference_text(core::ObjRef ref)
{
    return fmt::format("{} {} R", ref.num, ref.generation);
}

void uses_column(ReferenceFacts const& facts, std::optional<core::SelectionTarget>& clicked)
{
    column_heading("Resources it uses", facts.uses.size(), "name", "names");
    if (facts.uses.empty()) {
        empty_label("It selects no resources.");
        return;
    }
    virtual_list("uses", "Resources it uses", facts.uses.size(), [&](std::size_t index) {
        ReferenceFacts::Use const& use = facts.uses[index];
        auto const [icon, colour] = use_look(use);
        std::string const name = "/" + use.name;
        std::array<Column, 3> const columns {
            Column {proportional(12.0F), 52.0F, name, palette::strong_text},
            use.target ? Column {mono(11.0F), 70.0F, reference_text(*use.target), palette::accent}
                       : Column {mono(11.0F), 70.0F, "inline", palette::muted_text},
            Column {mono(11.0F), std::nullopt, use.summary, palette::muted_text},
        };
        ImGui::PushID("uses");
        bool const hit = reference_row(ImGui::GetID(static_cast<int>(index)), icon, colour,
            use.target ? reference_text(*use.target) : name, columns);
        ImGui::PopID();
        // A resource written inline has no object to go to, so a click on its row does nothing.
        if (hit && use.target) {
            clicked = core::SelectionTarget::Object {*use.target};
        }
    });
}

// Unlike the other column, every row here leads somewhere: to the object that refers, or to the
// trailer.
void used_by_column(ReferenceFacts const& facts, std::optional<core::SelectionTarget>& clicked)
{
    column_heading("Used by", facts.used_by.size(), "object", "objects");
    if (facts.used_by.empty()) {
        empty_label("Nothing refers to this object.");
        return;
    }
    virtual_list("used-by", "Used by", facts.used_by.size(), [&](std::size_t index) {
        ReferenceFacts::UsedBy const& entry = facts.used_by[index];
        std::array<Column, 3> const columns {
            Column {proportional(12.0F), 62.0F, entry.label, palette::strong_text},
            Column {
                mono(11.0F), 70.0F, entry.reference ? reference_text(*entry.reference) : "trailer", palette::accent},
            Column {mono(11.0F), std::nullopt, entry.path, palette::muted_text},
        };
        ImGui::PushID("used-by");
        bool const hit = reference_row(ImGui::GetID(static_cast<int>(index)), Icon::FileText, palette::text,
            entry.reference ? reference_text(*entry.reference) : "trailer", columns);
        ImGui::PopID();
        if (hit) {
            // Both branches are spelled out as SelectionTarget, because Object and Trailer are
            // different types and the conditional needs a common one.
            clicked = entry.reference ? core::SelectionTarget {core::SelectionTarget::Object {*entry.reference}}
                                      : core::SelectionTarget {core::SelectionTarget::Trailer {}};
        }
    });
}

} // namespace

std::string count_text(std::size_t count, std::string_view singular, std::string_view plural)
{
    return fmt::format("{} {}", count, core::plural(count, singular, plural));
}

// Null means either that no object is selected or that the lists are still being built; callers
// tell the two apart with shown_object. The pointer leads into the cache and is good only until
// the cache is filled for another key, so it should be fetched anew each frame.
ReferenceFacts const* facts_for(state::AppState& state)
{
    std::optional<core::ObjRef> const object = shown_object(state);
    if (!object) {
        return nullptr;
    }
    core::Document const& document = state.document->document;
    std::size_t const revisions = document.raw.revisions.size();
    // Of three revisions, 0 and 1 are older and 2 is the newest. No chosen revision counts as the
    // newest.
    bool const older = state.document->object_view.revision && revisions > 0
        && *state.document->object_view.revision + 1 < revisions;
    if (!state.document->reference_lists) {
        state.document->reference_lists = std::make_shared<ReferenceLists>();
    }
    std::optional<ReferenceLists::Cached>& cached = state.document->reference_lists->cached;
    std::optional<ReferenceLists::Job>& job = state.document->reference_lists->job;
    // The address of the document's bytes is part of the key, together with the object and the
    // revision flag, so lists built from other bytes are not shown for these.
    void const* const bytes = document.bytes.get();
    if (cached && cached->bytes == bytes && cached->object == *object && cached->older == older) {
        return &cached->facts;
    }
    if (job && job->bytes == bytes && job->object == *object && job->older == older) {
        // The job for this key is still running. Returning here keeps a second one from being
        // started on every frame until it ends.
        if (!job->result->ready()) {
            return nullptr;
        }
        // The result goes into the cache before the job that holds it is dropped.
        cached = ReferenceLists::Cached {bytes, *object, older, job->result->value};
        job.reset();
        return &cached->facts;
    }
    // A job that is left at this point was for another key. Only one job and one finished result
    // are held, so going from object A to B and back to A while A was still being built starts A
    // again.
    job.reset();
    std::optional<ReferenceFacts> built;
    {
        // Within this block, reads that would have to wait are counted as missed instead. Lists
        // built with a miss may have gaps and are thrown away. The block ends before the fallback
        // below, whose build has to be free to wait.
        core::capture::NoWaitReads reads;
        built = build(document, *object, older);
        if (reads.missed()) {
            built.reset();
        }
    }
    if (!built) {
        // The worker outlives this frame, so it gets a shared document and its own copies of the
        // object and the flag, not references to the state or to locals.
        auto result = state::facts_worker::build_on_worker<ReferenceFacts>(state.document->share(),
            [target = *object, older](core::Document const& shared) { return build(shared, target, older); });
        if (result) {
            job = ReferenceLists::Job {bytes, *object, older, std::move(result)};
            return nullptr;
        }
        // No worker could be started: built here, waiting.
        built = build(document, *object, older);
    }
    // Reached by the build that missed nothing and by the one that waited; the next frame finds
    // the result under this key.
    cached = ReferenceLists::Cached {bytes, *object, older, std::move(*built)};
    return &cached->facts;
}

void show_references_tab(state::AppState& state)
{
    ReferenceFacts const* facts = facts_for(state);
    if (facts == nullptr) {
        // A selected object without facts is still being worked on; without a selection the tab
        // asks for one.
        empty_label(shown_object(state) ? state::capturing_text
                                        : "Select an object to see what it points to and what points to it.");
        return;
    }
    if (facts->older_revision) {
        empty_label("References are only tracked for the newest revision.");
        return;
    }
    std::optional<core::SelectionTarget> clicked;
    ImVec2 const origin = ImGui::GetCursorScreenPos();
    ImVec2 const available = ImGui::GetContentRegionAvail();
    // The left column takes 45 percent, at most 330 pixels: 600 pixels give 270, while 800 would
    // give 360 and are held to 330.
    float const left_width = std::min(available.x * 0.45F, 330.0F);
    // This window has no scrollbar, because the list inside scrolls by itself and the heading
    // stays in place above it.
    ImGui::BeginChild("references-uses", {left_width, available.y}, ImGuiChildFlags_NavFlattened,
        ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoScrollbar);
    uses_column(*facts, clicked);
    ImGui::EndChild();
    // The half pixel puts the line of width 1 in the middle of a pixel column, so it is not
    // smeared over two.
    float const divider = origin.x + left_width + 0.5F;
    ImGui::GetWindowDrawList()->AddLine(
        {divider, origin.y}, {divider, origin.y + available.y}, theme::to_imgui(palette::badge_stroke), 1.0F);
    ImGui::SetCursorScreenPos({origin.x + left_width + 1.0F + 14.0F, origin.y});
    // The 15 pixels taken off are the divider and the gap of 14 after it: of 800 pixels, with 330
    // on the left, 455 remain.
    ImGui::BeginChild("references-used-by", {std::max(available.x - left_width - 15.0F, 10.0F), available.y},
        ImGuiChildFlags_NavFlattened,
        ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoScrollbar);
    used_by_column(*facts, clicked);
    ImGui::EndChild();
    // Selecting waits until both columns are drawn, since they read `facts` from the document's
    // state, which a new selection may change.
    if (clicked) {
        state::select(state, *clicked);
    }
}

} // namespace quorven::app::drawer::references

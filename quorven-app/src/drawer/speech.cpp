/*
 * Shows what a chosen reader would announce for the document, as a list of speech items under page
 * headings. show_speech_tab draws the reader bar first, because that may change the preset, then
 * fetches the matching speech, turns its items into rows and submits just those in view. The texts
 * of a row come from small functions over the speech view, which look up other items through
 * item_for_node. Values kept in ImGui storage between frames decide when the list scrolls to the
 * selection. Hovers and clicks are gathered during the loop and applied once the list is closed.
 */
#include "components/buttons.h"
#include "components/draw.h"
#include "components/segmented.h"
#include "components/tooltip.h"
#include "drawer/rows.h"
#include "drawer/tabs.h"
#include "platform/a11y.h"
#include "platform/probe.h"
#include "platform/repaint.h"

#include <quorven/core/view.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace quorven::app::drawer::speech {

namespace palette = theme::palette;
namespace a11y = platform::a11y;
using core::SpeechItem;
using core::SpeechPreset;

namespace {

// Where an item's text starts, measured from the row's left edge. The role chip starts at 42 and
// holds at most 58 of text plus 10 of padding, so it ends by 110 and leaves 8 before the text.
// Changing one of these numbers means checking the others.
constexpr float text_left = 118.0F;
// Counted in characters by cut_characters, not in bytes.
constexpr std::size_t header_text_limit = 18;

// The switch has no default, so a compiler that checks enum switches can point out a class without
// a colour. The return after it covers values outside the enumeration.
theme::Color32 class_colour(core::order::RoleClass role_class)
{
    using core::order::RoleClass;
    switch (role_class) {
    case RoleClass::Heading:
        return theme::palette::role_heading;
    case RoleClass::P:
        return theme::palette::role_paragraph;
    case RoleClass::Figure:
        return theme::palette::role_figure;
    case RoleClass::Caption:
        return theme::palette::role_caption;
    case RoleClass::Table:
        return theme::palette::role_table;
    case RoleClass::List:
        return theme::palette::role_list;
    case RoleClass::Link:
        return theme::palette::role_link;
    case RoleClass::Inline:
        return theme::palette::role_inline;
    case RoleClass::Group:
        return theme::palette::role_group;
    case RoleClass::Artifact:
        return theme::palette::role_artifact;
    case RoleClass::Other:
        return palette::muted_text;
    }
    return palette::muted_text;
}

std::string_view substitution_label(core::Substitution substitution)
{
    switch (substitution) {
    case core::Substitution::Alt:
        return "Alt";
    case core::Substitution::ActualText:
        return "ActualText";
    case core::Substitution::Expansion:
        return "Expansion";
    }
    return "Alt";
}

// At most `limit` characters, then "…".
std::string cut_characters(std::string const& text, std::size_t limit)
{
    std::size_t count = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if ((static_cast<unsigned char>(text[at]) & 0xC0U) != 0x80U) {
            if (count == limit) {
                return text.substr(0, at) + "\u2026";
            }
            ++count;
        }
    }
    return text;
}

// A row also counts as selected when the selection is one of the marked-content pieces of its
// item, so several rows can match one selection. Without a selection nothing matches.
bool item_matches(SpeechItem const& item, std::optional<core::SelectionTarget> const& selection)
{
    return selection
        && (item.node == *selection || std::ranges::find(item.marked_content, *selection) != item.marked_content.end());
}

std::uint32_t selection_hash(std::optional<core::SelectionTarget> const& selection)
{
    // Zero stands for no selection. Setting the lowest bit keeps a real key from hashing to it: a
    // hash of 0 becomes 1 and 6 becomes 7.
    return selection ? ImHashStr(core::target_key(*selection).c_str()) | 1U : 0U;
}

// The tooltip of the approximation pill.
components::TooltipContent approximation_tooltip(SpeechPreset reader)
{
    struct Line {
        theme::FontRef font;
        std::string text;
        theme::Color32 colour;
        // Extra room above the line, on top of the 4 points between lines. It sets each rule's
        // topic apart from the rule before it.
        float space = 0.0F;
    };
    // Both callbacks below outlive this call, so they share ownership of the lines instead of
    // referring to a local.
    auto lines = std::make_shared<std::vector<Line>>();
    lines->push_back({theme::font(theme::Face::InterSemiBold, 12.0F),
        fmt::format("Approximation of {}", core::speech::preset_label(reader)), palette::strong_text});
    for (core::SpeechRule const& rule : core::speech::preset_rules(reader)) {
        lines->push_back(
            {theme::font(theme::Face::InterMedium, 12.0F), std::string(rule.topic), palette::strong_text, 2.0F});
        lines->push_back({proportional(12.0F), std::string(rule.behaviour), palette::text});
        lines->push_back({mono(10.0F), std::string(rule.evidence), palette::muted_text});
    }
    lines->push_back(
        {proportional(12.0F), "Built from public documentation and source code. Not recorded from a screen reader.",
            palette::muted_text, 2.0F});
    components::TooltipContent content;
    // The width limit and the gaps here must stay the same as in paint, or the text would no
    // longer fit the size that was measured. A title and a closing line alone give their two
    // heights plus 4 + 2.
    content.measure = [lines](float max_width) {
        float const width = std::min(max_width, 360.0F);
        ImVec2 size {0.0F, 0.0F};
        for (std::size_t index = 0; index < lines->size(); ++index) {
            Line const& line = (*lines)[index];
            ImVec2 const extent = components::text_size(line.font, line.text, width);
            size.x = std::max(size.x, extent.x);
            size.y += extent.y + line.space + (index > 0 ? 4.0F : 0.0F);
        }
        return size;
    };
    content.paint = [lines](ImDrawList* draw_list, ImVec2 origin, float max_width, float opacity) {
        float const width = std::min(max_width, 360.0F);
        float y = origin.y;
        for (std::size_t index = 0; index < lines->size(); ++index) {
            Line const& line = (*lines)[index];
            // The gap is added before drawing and the line's height after it, so y is the top of
            // the current line at the draw call.
            y += line.space + (index > 0 ? 4.0F : 0.0F);
            components::draw_text(
                draw_list, line.font, {origin.x, y}, theme::scaled(line.colour, opacity), line.text, width);
            y += components::text_size(line.font, line.text, width).y;
        }
    };
    return content;
}

// The page counts from zero, while the caption and the accessible name count from one. A heading
// takes the height of an item row because the list reckons with a single pitch for both kinds.
void page_heading(std::size_t page)
{
    ImVec2 const origin = ImGui::GetCursorScreenPos();
    float const width = ImGui::GetContentRegionAvail().x;
    ImGui::Dummy({width, row_height});
    ImDrawList* draw_list = ImGui::GetWindowDrawList();
    std::string text = fmt::format("PAGE {}", page + 1);
    theme::FontRef const font = theme::font(theme::Face::InterSemiBold, 10.0F);
    float const middle = origin.y + row_height / 2.0F;
    components::draw_text(draw_list, font, {origin.x + 8.0F, std::round(middle - 6.0F)}, palette::muted_text, text);
    // The caption's letters stand 0.9 points further apart than the face's.
    float const text_width = components::text_size(font, text).x + static_cast<float>(text.size()) * 0.9F;
    draw_list->AddLine({origin.x + 8.0F + text_width + 10.0F, middle}, {origin.x + width - 8.0F, middle},
        theme::to_imgui(palette::badge_stroke), 1.0F);
    // The offset keeps heading IDs apart from the item rows, which use their index under the same
    // pushed ID. Page 0 gets 1000001, so the two stay apart while item indexes are below a
    // million.
    components::report_widget({}, ImGui::GetID(static_cast<int>(page) + 1000000), a11y::Role::Label,
        fmt::format("Page {}", page + 1), {origin, {origin.x + width, origin.y + row_height}});
}

} // namespace

// The choices in reader_bar carry their own copies of these labels, so a change of wording has to
// be made in both places.
std::string_view reader_short_label(SpeechPreset preset)
{
    switch (preset) {
    case SpeechPreset::Structure:
        return "Structure (spec)";
    case SpeechPreset::AcrobatWindows:
        return "Acrobat (NVDA/JAWS)";
    case SpeechPreset::FirefoxPdfJs:
        return "Firefox";
    case SpeechPreset::ChromiumDefault:
        return "Chrome/Edge";
    }
    return "Structure (spec)";
}

// The result is null without a document and while the speech is not ready. The callback asks for a
// repaint, so that a tab drawn without speech can be drawn again without waiting for input.
std::shared_ptr<state::SpeechView const> current_speech(state::AppState& state)
{
    if (!state.document) {
        return nullptr;
    }
    return state::speech::speech_when_ready(state.document->views, state.document->share(), state.drawer.speech_preset,
        [] { platform::request_repaint(); });
}

std::vector<SpeechRow> build_rows(std::span<SpeechItem const> items, bool show_skipped)
{
    std::vector<SpeechRow> rows;
    // The page of the last heading added. Items on pages 0, 0, none, 1 and 0 give three headings,
    // for 0, 1 and 0 again, as the comparison is with the last heading and not with all earlier
    // ones. An item without a page stays under the heading before it.
    std::optional<std::uint32_t> heading;
    for (std::size_t position = 0; position < items.size(); ++position) {
        SpeechItem const& item = items[position];
        // Skipped items are dropped before the heading test, so a page whose items are all hidden
        // gets no heading.
        if (item.skipped && !show_skipped) {
            continue;
        }
        if (item.page && (!heading.has_value() || *heading != *item.page)) {
            heading = item.page;
            rows.push_back({true, *item.page});
        }
        // A heading row carries the page and an item row the position in the items. That position
        // is not the item's own index, which is used for labels and IDs.
        rows.push_back({false, position});
    }
    return rows;
}

// The pointer refers into the view, so it is good only while the caller holds the view. A node
// without an item and a position past the end both give null.
SpeechItem const* item_for_node(state::SpeechView const& view, core::SelectionTarget const& node)
{
    auto const found = view.first_item.find(node);
    if (found == view.first_item.end() || found->second >= view.speech.items.size()) {
        return nullptr;
    }
    return &view.speech.items[found->second];
}

std::vector<std::string> item_chips(state::SpeechView const& view, SpeechItem const& item)
{
    // The order matters to the row as well as to the label: when room runs out, the chips at the
    // front are the first to go behind the "+N" chip.
    std::vector<std::string> chips;
    if (item.substituted_by) {
        chips.emplace_back(substitution_label(*item.substituted_by));
    }
    if (item.also_actual_text) {
        chips.emplace_back("also ActualText");
    }
    if (item.lang_change) {
        chips.push_back(fmt::format("lang: {}", item.lang_change->to.value_or("unknown")));
    }
    if (item.cell) {
        auto const& headers = item.cell->headers;
        // Three headers at most are spelled out and the rest are counted, so five headers give
        // three chips and "+2". A header cell without an item still takes a chip, with nothing
        // after the colon.
        for (std::size_t index = 0; index < std::min<std::size_t>(headers.size(), 3); ++index) {
            SpeechItem const* header = item_for_node(view, headers[index].cell);
            chips.push_back(fmt::format("header: {}", header ? cut_characters(header->text, header_text_limit) : ""));
        }
        if (headers.size() > 3) {
            chips.push_back(fmt::format("+{}", headers.size() - 3));
        }
    }
    if (item.note) {
        chips.push_back(fmt::format(
            "note {} {} apart", item.note->role == core::NoteRole::Note ? "\u2197" : "\u2199", item.note->items_apart));
    }
    if (item.link) {
        if (!item.link->target) {
            chips.push_back(item.link->subtype);
        } else if (auto const* page = std::get_if<core::LinkToPage>(&*item.link->target)) {
            // The page is widened to 64 bits before one is added, so the largest 32-bit page
            // number does not wrap round to zero.
            chips.push_back(fmt::format("link \u2192 p{}", std::uint64_t {page->page} + 1));
        } else if (auto const* uri = std::get_if<core::LinkToUri>(&*item.link->target)) {
            chips.push_back(fmt::format("link \u2192 {}", uri->uri));
        } else {
            // The get relies on LinkToOther being the one alternative left, and would throw for a
            // fourth kind of target without a branch of its own.
            chips.push_back(fmt::format("link \u2192 {}", std::get<core::LinkToOther>(*item.link->target).text));
        }
    }
    if (item.invisible) {
        chips.emplace_back("invisible");
    }
    return chips;
}

std::optional<std::string> skip_reason_text(state::SpeechView const& view, SpeechItem const& item)
{
    // No value means that the item is announced. Callers use that to tell announced and skipped
    // items apart.
    if (!item.skipped) {
        return std::nullopt;
    }
    if (std::holds_alternative<core::SkipArtifact>(*item.skipped)) {
        return "artifact";
    }
    if (std::holds_alternative<core::SkipPrivate>(*item.skipped)) {
        return "Private";
    }
    if (std::holds_alternative<core::SkipEmpty>(*item.skipped)) {
        return "empty";
    }
    auto const& covered = std::get<core::SkipCoveredBy>(*item.skipped);
    // The covering element is looked up to name what replaced this item, as in "hidden by Alt on
    // Figure". When it has no item, a general sentence is used.
    SpeechItem const* cover = item_for_node(view, covered.element);
    if (cover == nullptr) {
        return "hidden by a replacement on an element";
    }
    return fmt::format("hidden by {} on {}",
        cover->substituted_by ? substitution_label(*cover->substituted_by) : "a replacement", cover->declared_role);
}

std::string role_text(SpeechItem const& item)
{
    if (item.role) {
        return *item.role;
    }
    // An announced item without a role reads as "text". A skipped one falls back to its declared
    // role, then to a dash, so the role chip is not left empty.
    if (!item.skipped) {
        return "text";
    }
    return item.declared_role.empty() ? "\u2014" : item.declared_role;
}

std::string row_label(state::SpeechView const& view, SpeechItem const& item)
{
    std::string label = fmt::format("Item {}", item.index);
    if (auto const reason = skip_reason_text(view, item)) {
        label += fmt::format(" (not announced: {})", *reason);
    }
    label += fmt::format(": {} \u00B7 {}", role_text(item), item.text.empty() ? "(no name)" : item.text);
    for (std::string const& chip : item_chips(view, item)) {
        label += " \u00B7 " + chip;
    }
    return label;
}

std::size_t shown_chips(std::span<float const> widths, float row_width)
{
    // The room left for chips once the right margin, the columns before the text and 140 points
    // for the text itself are taken off.
    float room = row_width - 8.0F - text_left - 140.0F;
    std::size_t shown = 0;
    // Counts from the last chip backwards, because the row keeps the chips at the end. While
    // earlier chips remain, 30 is held back for the "+N" box and its gap. In a row of 500 the room
    // is 234: of chips 60, 80 and 100 wide the last needs 130 and leaves 130, the second needs 110
    // and leaves 46, and the first needs 60 and is hidden.
    for (std::size_t index = widths.size(); index-- > 0;) {
        float const need = widths[index] + (index > 0 ? 30.0F : 0.0F);
        if (room < need) {
            break;
        }
        room -= widths[index] + 4.0F;
        ++shown;
    }
    return shown;
}

// Both arguments are changed in place, so the caller must read them after this call to draw the
// list for the new choice in the same frame.
void reader_bar(SpeechPreset& reader, bool& show_skipped)
{
    static constexpr std::array<components::SegmentOption, 4> choices {{
        {0, {}, "Structure (spec)", static_cast<std::uint8_t>(SpeechPreset::Structure)},
        {0, {}, "Acrobat (NVDA/JAWS)", static_cast<std::uint8_t>(SpeechPreset::AcrobatWindows)},
        {0, {}, "Firefox", static_cast<std::uint8_t>(SpeechPreset::FirefoxPdfJs)},
        {0, {}, "Chrome/Edge", static_cast<std::uint8_t>(SpeechPreset::ChromiumDefault)},
    }};
    components::SegmentStyle const style = components::view_options_style();
    float const inner = components::segmented_width(choices, style, 2.0F);
    ImVec2 const origin = ImGui::GetCursorScreenPos();
    ImRect const frame {origin, {origin.x + inner + 6.0F, origin.y + style.height + 6.0F}};
    ImDrawList* draw_list = ImGui::GetWindowDrawList();
    components::fill_rect(draw_list, frame, palette::deepest, 8.0F);
    components::stroke_rect_inside(draw_list, frame, palette::hairline, 8.0F);
    platform::probe::record_rect("speech-readers", frame.Min.x, frame.Min.y, frame.Max.x, frame.Max.y);
    ImGui::SetCursorScreenPos({frame.Min.x + 3.0F, frame.Min.y + 3.0F});
    auto current = static_cast<std::uint8_t>(reader);
    bool changed = false;
    components::open_group(ImGui::GetID("speech-readers"), a11y::Role::Group, "Reader model", frame);
    components::segmented(choices, current, style, changed);
    a11y::close_group();
    if (changed) {
        reader = static_cast<SpeechPreset>(current);
    }
    // The pill and the switch follow the readers on their line while there
    // is room, else on the next, so that they stay inside the drawer.
    float const right = ImGui::GetWindowPos().x + ImGui::GetWindowWidth();
    float x = frame.Max.x + 10.0F;
    float top = frame.Min.y;
    float bottom = frame.Max.y;
    auto next_line = [&] {
        x = origin.x;
        top = bottom + 4.0F;
    };
    // This tests the reader after the click was applied, so choosing the structure reader drops
    // the pill at once.
    if (reader != SpeechPreset::Structure) {
        float const pill_width = components::text_size(mono(10.0F), "approximation").x + 14.0F;
        if (x + pill_width > right) {
            next_line();
        }
        ImGui::SetCursorScreenPos({x, top + 3.0F});
        components::Pill pill;
        pill.text = "approximation";
        components::Response const response = components::pill(pill);
        components::report_widget({}, ImGui::GetID("approximation"), a11y::Role::Label, "approximation", response.rect);
        components::tooltip(response, components::tooltip_placement(response), approximation_tooltip(reader));
        x = response.rect.Max.x + 10.0F;
        bottom = std::max(bottom, response.rect.Max.y);
    }
    float const switch_width = components::text_size(proportional(12.0F), "Show skipped").x + 40.0F;
    if (x + switch_width > right) {
        next_line();
    }
    // The switch sits against the right edge, but never further left than x, so it does not cover
    // what stands before it on the line.
    ImGui::SetCursorScreenPos({std::max(right - switch_width, x), top + 5.0F});
    bottom = std::max(bottom, components::toggle_switch(show_skipped, "Show skipped").rect.Max.y);
    ImGui::SetCursorScreenPos({origin.x, bottom + 2.0F});
    // Moving the cursor does not by itself extend the window's content. The empty item makes ImGui
    // count the new position.
    ImGui::Dummy({0.0F, 0.0F});
}

void show_speech_tab(state::AppState& state)
{
    reader_bar(state.drawer.speech_preset, state.drawer.speech_show_skipped);
    if (!state.document) {
        return;
    }
    // Holding the pointer for the whole function keeps the items alive, as the rows and the click
    // handling below refer into them.
    std::shared_ptr<state::SpeechView const> const view = current_speech(state);
    if (!view) {
        empty_label("Building the speech\u2026");
        return;
    }
    if (view->speech.items.empty()) {
        bool const tree = state.document->tagged;
        empty_label(tree ? std::string("Nothing is announced under this reader.")
                         : std::string("Nothing is announced under this reader. The file has no structure tree."));
        return;
    }
    SpeechPreset const reader = state.drawer.speech_preset;
    bool const skipped = state.drawer.speech_show_skipped;
    std::vector<SpeechRow> const rows = build_rows(view->speech.items, skipped);
    // A reference into the document, not a copy, so selecting something inside the loop would
    // change how the remaining rows are painted.
    std::optional<core::SelectionTarget> const& selection = state.document->selection;
    std::optional<std::size_t> selected_row;
    // The first matching row is the one to follow. Without a selection the loop does not run at
    // all.
    for (std::size_t index = 0; index < rows.size() && selection; ++index) {
        if (!rows[index].heading && item_matches(view->speech.items[rows[index].value], selection)) {
            selected_row = index;
            break;
        }
    }
    float const spacing = ImGui::GetStyle().ItemSpacing.y;
    float const pitch = row_height + spacing;

    // The follow memory of the previous frame.
    ImGuiStorage* storage = ImGui::GetStateStorage();
    // Six neighbouring slots from this ID: whether anything is stored, the reader, the skipped
    // switch, the selection hash, the scroll offset and the viewport height. Storage and ID are
    // taken before BeginChild and so belong to the parent window, which lets the memory outlast a
    // change of list. Asking for them again inside the child would give other ones.
    ImGuiID const base = ImGui::GetID("speech-follow");
    bool const remembered = storage->GetBool(base, false);
    bool const same = remembered && storage->GetInt(base + 1) == static_cast<int>(reader)
        && storage->GetBool(base + 2) == skipped
        && storage->GetInt(base + 3) == static_cast<int>(selection_hash(selection));
    float const remembered_offset = remembered ? storage->GetFloat(base + 4) : 0.0F;
    float const remembered_height = remembered ? storage->GetFloat(base + 5) : ImGui::GetContentRegionAvail().y;

    // Each pair of reader and switch names a child window of its own, so each keeps its own scroll
    // position.
    std::string const area_id = fmt::format("speech-list-{}-{}", static_cast<int>(reader), skipped ? 1 : 0);
    ImGui::BeginChild(area_id.c_str(), ImGui::GetContentRegionAvail(), ImGuiChildFlags_NavFlattened,
        ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoSavedSettings);
    // The list follows only when the reader, the switch or the selection has changed, otherwise it
    // would pull back on every frame against the user's scrolling. A row already in view is left
    // where it is.
    if (selected_row && !same) {
        float const top = static_cast<float>(*selected_row) * pitch;
        if (top < remembered_offset || top + row_height > remembered_offset + remembered_height) {
            // With a pitch of 32, row 30 starts at 960. Against a remembered offset of 300 and
            // height of 400 it ends below 700, so the list scrolls to 960 - 186 = 774. ImGui
            // applies this on the next frame, so the code below still sees the old offset.
            ImGui::SetScrollY(centred_offset(top, remembered_height));
        }
    }
    float const viewport = ImGui::GetWindowHeight();
    float const scroll = ImGui::GetScrollY();
    RowRange const range = visible_rows(rows.size(), pitch, scroll, scroll + viewport);
    // Jumps over the rows before the range instead of submitting them.
    ImGui::SetCursorPosY(static_cast<float>(range.first) * pitch);
    components::open_group(
        ImGui::GetID("speech-rows"), a11y::Role::List, "Speech", ImGui::GetCurrentWindow()->InnerRect);
    // A position in the items, kept until the list is closed so that every row of this frame is
    // drawn from the same selection.
    std::optional<std::size_t> clicked;
    std::optional<core::SelectionTarget> hovered;
    std::string visible;
    ImGui::PushID("speech-row");
    for (std::size_t index = range.first; index < range.last; ++index) {
        SpeechRow const& row = rows[index];
        if (row.heading) {
            page_heading(row.value);
        } else {
            SpeechItem const& item = view->speech.items[row.value];
            std::string const label = row_label(*view, item);
            visible += label + "\n";
            components::Response const response
                = list_row(ImGui::GetID(static_cast<int>(item.index)), label, item_matches(item, selection));
            ImRect const rect = response.rect;
            ImDrawList* draw_list = ImGui::GetWindowDrawList();
            bool const dim = item.skipped.has_value();
            float const middle = rect.GetCenter().y;
            components::draw_text(draw_list, mono(10.0F), {rect.Min.x + 8.0F, std::round(middle - 6.0F)},
                palette::muted_text, std::to_string(item.index));
            theme::FontRef const role_font = theme::font(theme::Face::InterBold, 11.0F);
            // The limit of 58 is part of the sum behind text_left.
            FittedText const role = fit_text(role_font, role_text(item), 58.0F);
            ImVec2 const role_size = components::text_size(role_font, role.text);
            ImRect const chip {{rect.Min.x + 42.0F, std::round(middle - (role_size.y + 4.0F) / 2.0F)},
                {rect.Min.x + 42.0F + role_size.x + 10.0F,
                    std::round(middle - (role_size.y + 4.0F) / 2.0F) + role_size.y + 4.0F}};
            theme::Color32 const fill = class_colour(item.role_class);
            components::fill_rect(draw_list, chip, dim ? theme::scaled(fill, 0.45F) : fill, 4.0F);
            components::draw_text(
                draw_list, role_font, {chip.Min.x + 5.0F, chip.Min.y + 2.0F}, palette::near_black, role.text);
            std::vector<std::string> chips = item_chips(*view, item);
            std::optional<std::string> const reason = skip_reason_text(*view, item);
            if (reason) {
                // The reason goes last so that it takes the rightmost place and is the last chip
                // to be hidden.
                chips.push_back(*reason);
            }
            std::vector<float> widths;
            for (std::string const& text : chips) {
                widths.push_back(components::text_size(mono(10.0F), text).x + 12.0F);
            }
            std::size_t const shown = shown_chips(widths, rect.GetWidth());
            float right = rect.Max.x - 8.0F;
            // Draws from the right edge leftwards. With five chips and two shown it visits 4 and
            // then 3; shown is never more than the number of chips, so the subtraction cannot
            // wrap.
            for (std::size_t at = chips.size(); at-- > chips.size() - shown;) {
                ImRect const box {{right - widths[at], middle - 8.0F}, {right, middle + 8.0F}};
                bool const reason_chip = reason && at + 1 == chips.size();
                if (reason_chip) {
                    components::stroke_rect_inside(draw_list, box, palette::control_hovered, 4.0F);
                } else {
                    components::fill_rect(draw_list, box, palette::control, 4.0F);
                }
                components::draw_text(draw_list, mono(10.0F), {box.Min.x + 6.0F, std::round(middle - 6.0F)},
                    dim ? palette::muted_text : palette::text, chips[at]);
                right = box.Min.x - 4.0F;
            }
            std::size_t const hidden = chips.size() - shown;
            if (hidden > 0) {
                // The 26 of this box and the 4 beside it are the 30 that shown_chips holds back.
                ImRect const box {{right - 26.0F, middle - 8.0F}, {right, middle + 8.0F}};
                components::fill_rect(draw_list, box, palette::control, 4.0F);
                std::string const more = fmt::format("+{}", hidden);
                float const more_width = components::text_size(mono(10.0F), more).x;
                components::draw_text(draw_list, mono(10.0F),
                    {box.GetCenter().x - more_width / 2.0F, std::round(middle - 6.0F)}, palette::muted_text, more);
                right = box.Min.x - 4.0F;
                std::string tip;
                // The hidden chips are the ones at the front, so the tooltip lists them from 0.
                for (std::size_t at = 0; at < hidden; ++at) {
                    if (!tip.empty()) {
                        tip += "\n";
                    }
                    tip += chips[at];
                }
                components::hint_tooltip(response, tip);
            }
            float const text_end = chips.empty() ? rect.Max.x - 14.0F : right - 6.0F;
            // The right end is held at or beyond the left one, so a narrow row gives an empty text
            // area and not an inverted one.
            ImRect const text_rect {
                {rect.Min.x + text_left, rect.Min.y}, {std::max(text_end, rect.Min.x + text_left), rect.Max.y}};
            bool const unnamed = item.text.empty();
            table_cell(draw_list, text_rect,
                TextCell {proportional(12.0F), unnamed ? std::string("(no name)") : item.text,
                    dim || unnamed ? palette::muted_text : palette::strong_text});
            if (response.hovered) {
                hovered = item.node;
            }
            if (response.clicked) {
                clicked = row.value;
            }
        }
        if (index + 1 < range.last) {
            ImGui::Dummy({0.0F, spacing});
        }
    }
    ImGui::PopID();
    a11y::close_group();
    // There is no gap after the last row: ten rows of pitch 32 with a spacing of 4 make 316. An
    // empty list would give a negative height, hence the lower bound.
    float const content = std::max(static_cast<float>(rows.size()) * pitch - spacing, 0.0F);
    ImGui::SetCursorPosY(content);
    // An empty item at the end gives the child the scroll range of the whole list, although only a
    // part of it was submitted.
    ImGui::Dummy({0.0F, 0.0F});
    storage->SetBool(base, true);
    storage->SetInt(base + 1, static_cast<int>(reader));
    storage->SetBool(base + 2, skipped);
    storage->SetInt(base + 3, static_cast<int>(selection_hash(selection)));
    // The offset is kept within what can be scrolled, so a list that fits its viewport stores 0.
    storage->SetFloat(base + 4, std::clamp(ImGui::GetScrollY(), 0.0F, std::max(content - viewport, 0.0F)));
    storage->SetFloat(base + 5, viewport);
    platform::probe::record_value("drawer.speech.rows", static_cast<double>(rows.size()));
    platform::probe::record_value("drawer.speech.items", static_cast<double>(view->speech.items.size()));
    platform::probe::record_value("drawer.speech.visible", visible);
    // The scroll offset is that of the current window, so it has to be read before EndChild.
    platform::probe::record_value("drawer.speech.scroll", static_cast<double>(ImGui::GetScrollY()));
    ImGui::EndChild();
    // When no row is hovered the value is left alone, not cleared.
    if (hovered) {
        state.document->view.linked_hover = *hovered;
    }
    if (clicked) {
        SpeechItem const& item = view->speech.items[*clicked];
        state::select(state, item.node);
        // Asked after the selection was made, because it is about the node now selected. A page,
        // or a node whose bounds are not ready, gives nothing to show on the page, so the item's
        // own page is used instead.
        bool const placed = state.document->selection && !state.document->selection->is<core::SelectionTarget::Page>()
            && state::ready_node_bounds(state.document->document, *state.document->selection).has_value();
        if (!placed && item.page) {
            std::uint32_t const before = state.document->view.page;
            // The scroll is requested only when the page really changed, so a click on an item of
            // the current page leaves the view where it is.
            if (state::go_to_page(state, *item.page) && state.document->view.page != before) {
                state.document->view.pending_scroll = *item.page;
            }
        }
    }
}

} // namespace quorven::app::drawer::speech

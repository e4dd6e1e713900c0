/*
 * Shows what is known about one object as sections of the inspector: warning and diagnostic cards,
 * a preview, and property rows. object_rows and stream_rows only build text, which draw_rows puts
 * on screen. show_sections runs once per frame and sets the order. Clicks on links and warnings
 * travel back through InspectorRequests, while a request for bytes is held as a span until the
 * sections are drawn and then passed to show_bytes.
 */
#include "inspector/object_sections.h"

#include "center/bytes.h"
#include "center/center.h"
#include "components/buttons.h"
#include "components/draw.h"
#include "components/popup.h"
#include "inspector/damage.h"
#include "inspector/resource_rows.h"
#include "platform/a11y.h"
#include "platform/probe.h"
#include "theme/motion.h"
#include "theme/theme.h"

#include <quorven/core/summary.h>
#include <quorven/core/visual.h>
#include <quorven/raw/document.h>
#include <quorven/raw/parser.h>
#include <quorven/raw/text.h>

#include <fmt/format.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

namespace quorven::app::inspector {

namespace {

namespace palette = theme::palette;
using components::prop_row::PropRowView;

theme::Color32 severity_colour(core::Severity severity)
{
    // The cast relies on Severity and CardTone listing matching entries in the same order, so a
    // change to one enum needs the same change in the other.
    return tone_colour(static_cast<CardTone>(severity));
}

// The bytes button and help of one card; the popup fades in each time it
// opens.
bool diagnostic_card(core::Diagnostic const& diagnostic, std::size_t index)
{
    // The cards share the ids "text", "help-text" and "help-popup"; the index keeps them apart. An
    // open popup therefore belongs to a position in the list, not to a diagnostic.
    ImGui::PushID(static_cast<int>(index));
    theme::Color32 const colour = severity_colour(diagnostic.severity);
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    ImDrawList* draw_list = window->DrawList;
    float const full = ImGui::GetContentRegionAvail().x;
    ImVec2 const top_left = window->DC.CursorPos;
    // The card's height is known only after its content is laid out, yet its background must lie
    // behind it. Content goes to channel 1, the background later to channel 0, and the merge puts
    // them in that order. A return before the merge would leave the draw list split.
    draw_list->ChannelsSplit(2);
    draw_list->ChannelsSetCurrent(1);
    ImGui::SetCursorScreenPos(top_left + ImVec2 {10.0F, 10.0F});
    ImGui::BeginGroup();
    float const inner = full - 20.0F;
    ImVec2 const icon_at = window->DC.CursorPos;
    icons::paint_icon(draw_list, icons::Icon::TriangleAlert, icon_at.x, icon_at.y, icon_at.x + 13.0F, icon_at.y + 13.0F,
        13.0F, colour);
    theme::FontRef const code_font = theme::font(theme::Face::MonoMedium, 11.0F);
    components::draw_text(draw_list, code_font, icon_at + ImVec2 {19.0F, 0.0F}, colour, diagnostic.code());
    // The icon and code are painted straight into the draw list, which takes up no layout space;
    // this item reserves their row.
    ImGui::Dummy({inner, 13.0F});
    // ImGui adds the item spacing after a Dummy, so subtracting it makes the step 2 points in all:
    // with the spacing of 1 set by diagnostics_section the item is 1 high.
    ImGui::Dummy({0.0F, 2.0F - ImGui::GetStyle().ItemSpacing.y});
    std::string const text = diagnostic_text(diagnostic);
    theme::FontRef const body = theme::text_style(theme::TextStyle::Body);
    ImGui::PushFont(body.font, body.size);
    ImGui::PushStyleColor(ImGuiCol_Text, theme::to_imgui(palette::text));
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + inner);
    // The text goes through "%s" so that a percent sign in it is not read as a format.
    ImGui::TextWrapped("%s", text.c_str());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    ImGui::PopFont();
    // The rectangle is that of the last item, so the report has to come directly after the text.
    platform::a11y::report(components::node_over(ImGui::GetID("text"), platform::a11y::Role::Label,
        fmt::format("{}: {}", diagnostic.code(), text), {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()}));
    panel_dump().rows.push_back({"Diagnostics", std::string(diagnostic.code()), text, true});
    ImGui::Dummy({0.0F, 6.0F - ImGui::GetStyle().ItemSpacing.y});
    // A span of 0 to 0 counts as no position, and one that ends before it starts is refused; both
    // disable the button.
    bool const usable = diagnostic.span.start <= diagnostic.span.end && diagnostic.span.end != 0;
    components::IconButton bytes;
    bytes.label = "Show bytes";
    bytes.icon = icons::Icon::FileCode;
    ImGui::BeginDisabled(!usable);
    bool const show = components::icon_button(bytes).clicked && usable;
    ImGui::EndDisabled();
    if (std::optional<DamageHelp> const help = damage_help(diagnostic.kind)) {
        ImGui::SameLine();
        components::IconButton button;
        button.label = std::string(help->label);
        button.icon = icons::Icon::CircleQuestionMark;
        // Hashed on the same id stack as OpenPopup and begin_popup below, so the three mean the
        // same popup. A PushID between them would break that.
        ImGuiID const popup_id = ImGui::GetID("help-popup");
        button.popup = ImGui::IsPopupOpen(popup_id, 0);
        components::Response const pressed = components::icon_button(button);
        ImGuiID const fade_id = ImHashStr("fade", 0, popup_id);
        if (pressed.clicked) {
            ImGui::SetNextWindowPos({pressed.rect.Min.x, pressed.rect.Max.y + 4.0F});
            ImGui::OpenPopup("help-popup");
            // Drops the earlier fade so that the popup starts it afresh on this opening.
            theme::motion::forget(fade_id);
        }
        float const opacity = theme::motion::reduce_motion()
            ? 1.0F
            : theme::motion::animate(fade_id, 1.0F, 0.14F, theme::motion::ease_out_cubic, true);
        // Pushed before the popup begins so that its window background fades along with the text.
        ImGui::PushStyleVar(ImGuiStyleVar_Alpha, opacity);
        if (components::begin_popup("help-popup")) {
            ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 280.0F);
            ImGui::PushStyleColor(ImGuiCol_Text, theme::to_imgui(palette::text));
            ImGui::TextWrapped("%s", std::string(help->text).c_str());
            ImGui::PopStyleColor();
            ImGui::PopTextWrapPos();
            platform::a11y::report(components::node_over(ImGui::GetID("help-text"), platform::a11y::Role::Label,
                std::string(help->text), {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()}));
            components::end_popup();
        } else {
            // animate also runs on frames where the popup is closed; forgetting its state here
            // keeps the fade from finishing before the popup is opened.
            theme::motion::forget(fade_id);
        }
        ImGui::PopStyleVar();
    }
    ImGui::EndGroup();
    // After EndGroup the last item is the whole group, so its bottom plus 10 points of padding
    // gives the card's lower edge.
    ImRect const card {top_left, {top_left.x + full, ImGui::GetItemRectMax().y + 10.0F}};
    draw_list->ChannelsSetCurrent(0);
    components::fill_rect(draw_list, card, card_fill(colour), 8.0F);
    components::stroke_rect_inside(draw_list, card, card_border(colour), 8.0F);
    draw_list->ChannelsMerge();
    ImGui::SetCursorScreenPos({top_left.x, card.Max.y});
    ImGui::Dummy({1.0F, 6.0F});
    ImGui::PopID();
    return show;
}

} // namespace

std::vector<RowSpec> object_rows(object_facts::ObjectFacts const& facts)
{
    std::vector<RowSpec> rows;
    // Facts without an object give no rows at all.
    if (!facts.object) {
        return rows;
    }
    rows.push_back({"Number", fmt::format("{} {}", facts.object->num, facts.object->generation)});
    rows.push_back({"Type", facts.kind_line});
    // A byte offset comes first, then the containing object stream, which becomes a link. With
    // neither, the row is a warning.
    if (facts.span) {
        rows.push_back({"Position",
            fmt::format("byte {} \u00B7 index {}", units::format_count(facts.span->start),
                facts.xref_offset_ok ? "ok" : "wrong"),
            !facts.xref_offset_ok});
    } else if (facts.object_stream) {
        rows.push_back({"Position", "inside object stream " + raw::object::write_reference(*facts.object_stream), false,
            false, std::nullopt, core::SelectionTarget::Object {*facts.object_stream}});
    } else {
        rows.push_back({"Position", "not in the file", true});
    }
    std::string changed;
    // `changed_in` counts from zero, so 2 shows as "rev 3". The replaced case is tested first and
    // wins even over revision 0.
    if (facts.replaced_earlier) {
        changed = fmt::format("rev {} (latest edit)", facts.changed_in + 1);
    } else if (facts.changed_in == 0) {
        changed = "rev 1 (original)";
    } else {
        changed = fmt::format("rev {}", facts.changed_in + 1);
    }
    rows.push_back({"Last changed", changed, facts.replaced_earlier});
    return rows;
}

std::vector<RowSpec> stream_rows(object_facts::StreamFacts const& facts)
{
    std::vector<RowSpec> rows;
    std::string filters;
    for (std::string const& filter : facts.filters) {
        filters += filters.empty() ? "" : " + ";
        filters += filter;
    }
    rows.push_back({"Filter", filters.empty() ? "none" : filters});
    // The last value is the text to copy: the bare byte count without the formatting shown in the
    // row.
    rows.push_back({"Encoded",
        fmt::format("{} ({} bytes)", center::format_bytes(facts.encoded_len), units::format_count(facts.encoded_len)),
        false, false, std::to_string(facts.encoded_len)});
    std::string decoded;
    if (facts.decoded && facts.complete) {
        decoded = fmt::format(
            "{} ({} bytes)", center::format_bytes(facts.decoded_len), units::format_count(facts.decoded_len));
    } else if (facts.decoded) {
        decoded = "partial";
    } else {
        decoded = "could not be decoded";
    }
    rows.push_back({"Decoded", decoded, !facts.complete});
    if (facts.declared_length) {
        std::int64_t const declared = *facts.declared_length;
        // Negative values are tested before the cast, which would turn them into huge lengths. A
        // declared 100 against 98 stored bytes warns; a declared -5 is shown as 0 with a warning.
        bool const warn = declared < 0 || static_cast<std::uint64_t>(declared) != facts.encoded_len;
        rows.push_back({"/Length", units::format_count(declared < 0 ? 0 : static_cast<std::uint64_t>(declared)), warn});
    } else {
        rows.push_back({"/Length", "missing", true});
    }
    return rows;
}

void draw_rows(std::vector<RowSpec> const& rows, InspectorRequests& requests)
{
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {ImGui::GetStyle().ItemSpacing.x, 1.0F});
    for (RowSpec const& spec : rows) {
        PropRowView view = PropRowView::of(spec.key, spec.value);
        view.value_size = 11.0F;
        view.warn = spec.warn;
        view.good = spec.good;
        view.copy_text = spec.copy;
        view.link = spec.link.has_value();
        // The row is drawn in either case, but a click selects something only when the spec
        // carries a link.
        if (row(view).value.clicked && spec.link) {
            requests.select = *spec.link;
        }
    }
    ImGui::PopStyleVar();
}

std::optional<raw::Span> diagnostics_section(std::vector<core::Diagnostic> const& diagnostics)
{
    // Drawing goes on after a click, so the remaining cards do not vanish for a frame.
    std::optional<raw::Span> asked;
    ImGui::Indent(8.0F);
    ImGui::Dummy({0.0F, 4.0F - ImGui::GetStyle().ItemSpacing.y});
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {ImGui::GetStyle().ItemSpacing.x, 1.0F});
    for (std::size_t i = 0; i < diagnostics.size(); ++i) {
        ImGui::PushItemWidth(ImGui::GetContentRegionAvail().x - 8.0F);
        if (diagnostic_card(diagnostics[i], i)) {
            asked = diagnostics[i].span;
        }
        ImGui::PopItemWidth();
    }
    ImGui::PopStyleVar();
    ImGui::Unindent(8.0F);
    return asked;
}

void show_bytes(state::AppState& state, raw::Span span)
{
    // Without a document nothing is recorded or opened.
    if (!state.document) {
        return;
    }
    platform::probe::record_value("inspector.bytes", fmt::format("{}-{}", span.start, span.end));
    center::open_raw_bytes(state, span);
}

void show_sections(object_facts::ObjectFacts const& facts, std::vector<NodeWarning> const& warnings,
    state::AppState& state, InspectorRequests& requests)
{
    if (std::optional<std::uint32_t> const details = warning_cards(warnings)) {
        requests.open_finding = details;
    }
    NavigatorTab const tab = state.navigator.tab;
    // Filled by reference from inside the section's callback, and stays empty unless a card's
    // bytes button was pressed.
    std::optional<raw::Span> asked;
    if (!facts.diagnostics.empty()) {
        section(
            "Diagnostics", default_open(tab, "Diagnostics"), [&] { asked = diagnostics_section(facts.diagnostics); });
    }
    if (facts.preview) {
        section("Preview", default_open(tab, "Preview"), [&] { resource_facts(state, *facts.preview); });
    }
    // The one section shown without a condition.
    section("Object", default_open(tab, "Object"), [&] { draw_rows(object_rows(facts), requests); });
    if (facts.stream) {
        section("Stream", default_open(tab, "Stream"), [&] { draw_rows(stream_rows(*facts.stream), requests); });
    }
    // Opening the bytes changes the application state, so it waits until the last section has been
    // drawn.
    if (asked) {
        show_bytes(state, *asked);
    }
}

} // namespace quorven::app::inspector

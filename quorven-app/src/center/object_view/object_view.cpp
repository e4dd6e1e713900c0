/*
 * Shows the selected object: a header with history buttons, name and pills, and below it either
 * its raw bytes or its decoded value with a lower panel for operators, text, a preview or a binary
 * note. The facts it draws are built elsewhere and read from the document's object_view;
 * show_object_view only asks for another frame when they no longer match the selection. Within a
 * frame draw_object_view picks a message or the facts, header_area runs before show_body, and what
 * was clicked in the decoded value is carried out after the body is drawn. An open document is
 * required throughout.
 */
#include "center/object_view/object_view.h"

#include "center/bytes.h"
#include "center/center.h"
#include "components/buttons.h"
#include "components/draw.h"
#include "components/object_menu.h"
#include "components/object_preview/preview_panel.h"
#include "components/segmented.h"
#include "components/tooltip.h"
#include "platform/probe.h"
#include "platform/repaint.h"
#include "units.h"

#include <quorven/core/format.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <ctime>

namespace quorven::app::center::object_view {

namespace {

using core::SelectionTarget;
namespace palette = theme::palette;
namespace probe = platform::probe;

constexpr float header_row_height = 30.0F;
constexpr float side_inset = 14.0F;

void hairline(ImVec2 from, float width)
{
    components::fill_rect(ImGui::GetWindowDrawList(), {from, from + ImVec2(width, 1.0F)}, palette::hairline, 0.0F);
}

void label(theme::FontRef font, ImVec2 at, theme::Color32 colour, std::string const& text)
{
    components::draw_text(ImGui::GetWindowDrawList(), font, at, colour, text);
}

// The message of the object view when there is nothing to inspect.
void show_message(ImRect const& rect, std::string const& text)
{
    // The message starts 35% down the view, rounded to 1/32 of a point and at least 24 points from
    // the top. A height of 400 gives 140; a height of 50 gives 17.5 and so 24.
    float const gap = std::max(std::round(0.35F * rect.GetHeight() * 32.0F) / 32.0F, 24.0F);
    theme::FontRef const font = theme::text_style(theme::TextStyle::Body);
    ImVec2 const size = components::text_size(font, text);
    ImVec2 const at {IM_ROUND(rect.GetCenter().x - size.x / 2.0F), rect.Min.y + gap};
    label(font, at, palette::muted_text, text);
    platform::a11y::report(
        components::node_over(ImGui::GetID("object-message"), platform::a11y::Role::Label, text, {at, at + size}));
    probe::record_value("object_view.message", text);
}

// Back and Forward through the object history.
void history_button(state::AppState& state, bool forward)
{
    state::History& history = state.document->history;
    // Comparing cursor + 1 with the size avoids subtracting from an empty history's size, which
    // would wrap. With three entries Forward is off at cursor 2 and Back is off at cursor 0; with
    // none, and the cursor at 0, both are off.
    bool const enabled = forward ? history.cursor + 1 < history.entries.size() : history.cursor > 0;
    components::IconButton button;
    button.label = forward ? "Forward" : "Back";
    button.icon = forward ? icons::Icon::ChevronRight : icons::Icon::ChevronLeft;
    button.icon_only = true;
    if (!enabled) {
        ImGui::BeginDisabled();
    }
    components::Response const response = components::icon_button(button);
    if (!enabled) {
        ImGui::EndDisabled();
    }
    components::shortcut_tooltip(response, button.label, forward ? "Ctrl+]" : "Ctrl+[");
    probe::record_value(std::string("object_view.") + (forward ? "forward" : "back") + "_enabled", enabled);
    probe::record_rect(std::string("object-") + (forward ? "forward" : "back"), response.rect.Min.x,
        response.rect.Min.y, response.rect.Max.x, response.rect.Max.y);
    // Ctrl+[ and Ctrl+] are the shell's shortcuts for the same steps.
    if (!response.clicked || !enabled || state.navigator.tab != state::NavigatorTab::Objects) {
        return;
    }
    // The cursor moves before the selection does, so select() runs with the history already at the
    // entry being shown.
    history.cursor = forward ? history.cursor + 1 : history.cursor - 1;
    if (history.cursor < history.entries.size()) {
        // Taken as a copy, so the target stays valid even if selecting it alters the history's
        // entries.
        SelectionTarget const entry = history.entries[history.cursor];
        state::select(state, entry);
    }
}

void mode_toggle(bool& raw_bytes)
{
    std::array<components::SegmentOption, 2> const options {
        components::SegmentOption {0, {}, "Decoded", 0}, components::SegmentOption {0, {}, "Raw bytes", 1}};
    components::SegmentStyle const style = components::view_options_style();
    // The 6 extra points are the 3-point margin on both sides, the same 3 points by which the
    // cursor is moved in below.
    float const width = components::segmented_width(options, style, 2.0F) + 6.0F;
    ImVec2 const at = ImGui::GetCursorScreenPos();
    ImRect const frame {at, at + ImVec2(width, style.height + 6.0F)};
    ImDrawList* draw_list = ImGui::GetWindowDrawList();
    components::fill_rect(draw_list, frame, palette::deepest, 8.0F);
    components::stroke_rect_inside(draw_list, frame, theme::white_alpha(10), 8.0F);
    ImGui::SetCursorScreenPos(at + ImVec2(3.0F, 3.0F));
    // The switch edits a code, 0 for decoded and 1 for raw, matching the values in `options`. The
    // flag is written only on a change.
    std::uint8_t current = raw_bytes ? 1 : 0;
    bool changed = false;
    components::segmented(options, current, style, changed);
    if (changed) {
        raw_bytes = current == 1;
    }
    probe::record_rect("object-mode", frame.Min.x, frame.Min.y, frame.Max.x, frame.Max.y);
}

// The header row and the title line; returns the header's bottom.
float header_area(state::AppState& state, object_facts::ObjectFacts const& facts, ImRect const& rect)
{
    ImGui::SetCursorScreenPos(rect.Min + ImVec2(side_inset, 10.0F));
    float const row_top = ImGui::GetCursorScreenPos().y;
    // The tight spacing applies to the two history buttons only. It is popped before the name, and
    // the wider one pushed after it holds for the pills until the matching pop further down.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {2.0F, 4.0F});
    history_button(state, false);
    ImGui::SameLine();
    history_button(state, true);
    ImGui::PopStyleVar();
    ImGui::SameLine(0.0F, 6.0F);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {6.0F, 4.0F});

    std::string const name = header_name(facts);
    theme::FontRef const name_font = theme::font(theme::Face::MonoMedium, 15.0F);
    ImVec2 const name_size = components::text_size(name_font, name);
    // Centres the name in a row 26 points high: a name 18 high is placed 4 below the row's top.
    ImVec2 const name_at {ImGui::GetCursorScreenPos().x, row_top + (26.0F - name_size.y) / 2.0F};
    ImGui::SetCursorScreenPos(name_at);
    // Gives the painted name an item of its own, so that it can be hovered and right-clicked. A
    // left click does nothing, which is why the response is built with `false`. InvisibleButton
    // does not accept a zero size, so the name must have some text.
    ImGui::InvisibleButton("object-name", name_size);
    components::Response name_response = components::last_item_response(false, false);
    name_response.secondary_clicked = ImGui::IsItemClicked(ImGuiMouseButton_Right);
    label(name_font, name_at, palette::strong_text, name);
    platform::a11y::report(
        components::node_over(name_response.id, platform::a11y::Role::Label, name, {name_at, name_at + name_size}));
    // The menu needs an object reference to act on, so a view without one, such as the trailer's,
    // shows its name without a menu.
    if (facts.object) {
        components::object_menu(name_response, state, SelectionTarget {SelectionTarget::Object {*facts.object}});
    }
    probe::record_value("object_view.name", name);

    // Continues on the same line as the item before it, so the order of the blocks below is the
    // order on screen.
    auto pill = [](theme::Tone tone, std::string text) {
        ImGui::SameLine();
        components::pill({std::nullopt, tone, std::move(text)});
    };
    std::vector<std::string> pills;
    if (facts.stream) {
        pills.push_back(stream_pill_text(*facts.stream));
        pill(theme::Tone::neutral(), pills.back());
    }
    if (facts.replaced_earlier) {
        // Revisions and pages are counted from 0 in the facts and from 1 on screen, so a stored 2
        // reads "rev 3". Widening to 64 bits before adding keeps the largest 32-bit value from
        // wrapping to 0.
        pills.push_back(fmt::format("changed in rev {}", std::uint64_t {facts.changed_in} + 1));
        pill(theme::Tone::warn(), pills.back());
    }
    if (facts.content_page) {
        pills.push_back(fmt::format("Page {} /Contents", std::uint64_t {*facts.content_page} + 1));
        pill(theme::Tone::custom(palette::accent), pills.back());
    }
    probe::record_value("object_view.pills", fmt::format("{}", fmt::join(pills, " | ")));

    // The switch at the right end of the row.
    std::array<components::SegmentOption, 2> const options {
        components::SegmentOption {0, {}, "Decoded", 0}, components::SegmentOption {0, {}, "Raw bytes", 1}};
    // The switch is right-aligned, so its width is needed before it is drawn. This repeats the
    // options and the sum used in mode_toggle, and the two must stay the same. A width of 160 in a
    // view ending at 800 starts it at 626.
    float const toggle_width = components::segmented_width(options, components::view_options_style(), 2.0F) + 6.0F;
    ImGui::SetCursorScreenPos({rect.Max.x - side_inset - toggle_width, row_top - 2.0F});
    // The switch writes the flag that show_body reads later in the same frame, so a click takes
    // effect without a frame of the old mode.
    mode_toggle(state.document->object_view.raw_bytes);
    ImGui::PopStyleVar();

    float const title_top = row_top + 30.0F + 2.0F;
    theme::FontRef const title_font = theme::font(theme::Face::InterRegular, 11.0F);
    label(title_font, {rect.Min.x + side_inset + 52.0F, title_top}, palette::muted_text, facts.key_count_line);
    probe::record_value("object_view.title", facts.key_count_line);
    // Measured on fixed letters and not on the title itself, so the header keeps its height when
    // the title is empty.
    return title_top + components::text_size(title_font, "Ag").y + 8.0F;
}

// Dereferences facts.stream, so it may be called only when there is one; show_body tests for that
// first.
void binary_card(object_facts::ObjectFacts const& facts, ImRect const& rect)
{
    ImVec2 at = rect.Min + ImVec2(side_inset, 12.0F);
    theme::FontRef const heading = theme::font(theme::Face::InterSemiBold, 12.0F);
    label(heading, at, palette::strong_text, "Binary data");
    at.y += components::text_size(heading, "Binary data").y + 4.0F;
    // Leaves the inset on both sides, so a width of 300 wraps at 272. The floor of 40 keeps the
    // wrap width positive in a very narrow view.
    float const wrap = std::max(rect.GetWidth() - 2.0F * side_inset, 40.0F);
    theme::FontRef const body = theme::text_style(theme::TextStyle::Body);
    std::string const text = binary_card_text(*facts.stream);
    ImVec2 const size = components::text_size(body, text, wrap);
    components::draw_text(ImGui::GetWindowDrawList(), body, at, palette::text, text, wrap);
    probe::record_value("object_view.binary", text);
    if (facts.kind == object_facts::FactsKind::Image) {
        at.y += size.y + 2.0F;
        components::draw_text(ImGui::GetWindowDrawList(), body, at, palette::text, facts.key_count_line, wrap);
    }
}

// The 30-point row above the operators or the text: a caption and, at the
// right, the count and (for operators) the Explain switch.
void strip(ImRect const& row, char const* caption, std::string const& count, bool* explain)
{
    theme::FontRef const caption_font = theme::font(theme::Face::InterMedium, 12.0F);
    ImVec2 const caption_size = components::text_size(caption_font, caption);
    label(caption_font, {row.Min.x + side_inset, row.GetCenter().y - caption_size.y / 2.0F}, palette::strong_text,
        caption);
    theme::FontRef const count_font = theme::font(theme::Face::MonoRegular, 10.0F);
    ImVec2 const count_size = components::text_size(count_font, count);
    // `right` is the left edge of what has been placed so far, working inwards. With the row
    // ending at 800 and a count 60 wide, the count starts at 726 and the switch, 10 + 86 further
    // left, at 630.
    float right = row.Max.x - side_inset - count_size.x;
    label(count_font, {right, row.GetCenter().y - count_size.y / 2.0F}, palette::muted_text, count);
    probe::record_value(std::string("object_view.strip.") + caption, count);
    // A null pointer means the strip has no switch; otherwise the switch edits the caller's flag
    // directly.
    if (explain) {
        constexpr float switch_width = 86.0F;
        right -= 10.0F + switch_width;
        ImGui::SetCursorScreenPos({right, row.GetCenter().y - 9.0F});
        components::toggle_switch(*explain, "Explain");
    }
}

void show_body(state::AppState& state, object_facts::ObjectFacts const& facts, ImRect const& body)
{
    state::ObjectViewState& view = state.document->object_view;
    probe::record_value("object_view.mode", std::string(view.raw_bytes ? "raw" : "decoded"));
    if (view.raw_bytes) {
        raw_bytes_view(state, facts, body);
        return;
    }
    // Drops a scroll request that the raw view has not used, so that switching to Raw bytes later
    // does not jump to an old scope.
    view.scroll_to_scope = false;
    // Without operators, text, a preview or a stream there is nothing to put below, and the value
    // takes the full height.
    bool const alone = !facts.ops && !facts.text_lines && !facts.preview && !facts.stream;
    // The value gets 36% of the height but at least 120 points: 180 of 500, and 120 of 200, where
    // 36% would be 72. The minimum with body.Max.y below handles a body shorter than that.
    float const panel_height = alone ? body.GetHeight() : std::max(0.36F * body.GetHeight(), 120.0F);
    DecodedRequests requests;
    decoded_view(state, facts, {body.Min, {body.Max.x, std::min(body.Min.y + panel_height, body.Max.y)}}, requests);
    if (!alone) {
        float const top = std::min(body.Min.y + panel_height, body.Max.y);
        hairline({body.Min.x, top}, body.GetWidth());
        ImRect const rest {{body.Min.x, top + 1.0F}, body.Max};
        // One lower panel is shown, the most specific first: operators, then text, then a preview,
        // and the binary card for a stream with none of these.
        if (facts.ops) {
            ImRect const row {rest.Min, {rest.Max.x, rest.Min.y + header_row_height}};
            strip(row, "Drawing instructions (decoded)", operator_count_text(facts.ops->size()), &view.explain);
            ops_view(state, facts, {{rest.Min.x, row.Max.y}, rest.Max});
        } else if (!facts.text_lines) {
            if (facts.preview) {
                components::object_preview::show_preview_panel(state, *facts.preview, rest);
            } else if (facts.stream) {
                binary_card(facts, rest);
            }
        } else {
            ImRect const row {rest.Min, {rest.Max.x, rest.Min.y + header_row_height}};
            strip(row, "Stream data (decoded text)", fmt::format("{} lines", units::format_count(facts.line_count)),
                nullptr);
            // The facts may hold fewer lines than the stream has. With 500 counted and 200 held,
            // 22 points are kept free at the bottom for a note about the other 300.
            bool const more = facts.line_count > facts.text_lines->size();
            float const more_height = more ? 22.0F : 0.0F;
            text_view(state, facts, {{rest.Min.x, row.Max.y}, {rest.Max.x, rest.Max.y - more_height}});
            if (more) {
                std::string const text
                    = fmt::format("… {} more lines", units::format_count(facts.line_count - facts.text_lines->size()));
                label(theme::text_style(theme::TextStyle::Body), {rest.Min.x + 52.0F, rest.Max.y - 18.0F},
                    palette::muted_text, text);
                probe::record_value("object_view.more_lines", text);
            }
        }
    }
    // Carried out only now, because both actions change state that the drawing above was reading.
    // The link goes first, so if both were set the raw bytes would open after the new selection
    // was made.
    if (requests.link) {
        state::select(state, SelectionTarget {SelectionTarget::Object {*requests.link}});
    }
    if (requests.raw_bytes) {
        open_raw_bytes(state, *requests.raw_bytes);
    }
}

} // namespace

// An indirect object is named by its number, as in "12 0 obj". Anything else falls back to the
// kind's name, and to the title when that is empty.
std::string header_name(object_facts::ObjectFacts const& facts)
{
    if (facts.object) {
        return fmt::format("{} {} obj", facts.object->num, facts.object->generation);
    }
    return facts.kind_name.empty() ? facts.title : facts.kind_name;
}

// Gives the stored size, plus the decoded size only when decoding both took place and reached the
// end; otherwise the pill says "partial". Several filters are joined in order with " + ".
std::string stream_pill_text(object_facts::StreamFacts const& stream)
{
    if (stream.filters.empty()) {
        return fmt::format("no filter · {}", format_bytes(stream.encoded_len));
    }
    std::string const filters = fmt::format("{}", fmt::join(stream.filters, " + "));
    if (stream.decoded && stream.complete) {
        return fmt::format("{} · {} → {}", filters, format_bytes(stream.encoded_len), format_bytes(stream.decoded_len));
    }
    return fmt::format("{} · {} → partial", filters, format_bytes(stream.encoded_len));
}

// Uses the same test for a finished decoding as stream_pill_text, so the card and the pill in the
// header agree.
std::string binary_card_text(object_facts::StreamFacts const& stream)
{
    return fmt::format("{} stored with {}, {}. Bytes are not listed here; switch to Raw bytes to see them.",
        format_bytes(stream.encoded_len),
        stream.filters.empty() ? std::string("no filter") : fmt::format("{}", fmt::join(stream.filters, " + ")),
        stream.decoded && stream.complete ? fmt::format("{} after decoding", format_bytes(stream.decoded_len))
                                          : std::string("not fully decoded"));
}

std::string operator_count_text(std::uint64_t count)
{
    return fmt::format("{} operator{}", units::format_count(count), core::plural(count));
}

namespace {

// The frame thread's processor time, so that the figure leaves out what
// other threads and processes take.
double thread_cpu_ms()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    // Seconds and nanoseconds are both brought to milliseconds: 2 s and 500,000,000 ns give 2500.
    // Only the difference between two calls on the same thread is meaningful.
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Declared ahead because show_object_view, which wraps it with timing and the repaint request, is
// defined first.
void draw_object_view(state::AppState& state, ImRect const& rect);

} // namespace

void show_object_view(state::AppState& state, ImRect const& rect)
{
    double const started = thread_cpu_ms();
    draw_object_view(state, rect);
    // A link, Back, Forward or the menu changed the selection: its facts
    // are built at the start of the next frame, which must come. Only an
    // object's and the trailer's are: another selection (a page, an
    // element) leaves the view as it is and asks for no frame.
    auto const& cached = state.document->object_view.facts;
    // Read after drawing, so a selection made during this frame is the one compared with the
    // facts.
    bool const described = state.document->selection
        && (state.document->selection->is<SelectionTarget::Object>()
            || state.document->selection->is<SelectionTarget::Trailer>());
    // Facts under way on a worker ask for the frame that shows them.
    bool const building = state.document->object_view.building && state.document->selection
        && state.document->object_view.building->target == *state.document->selection;
    // Comparing targets, not whether facts exist, lets this settle: an object that was looked up
    // and not found has a matching target with null facts, and asks for no more frames.
    if (described && !building && (!cached || cached->target != *state.document->selection)) {
        platform::request_repaint();
    }
    std::string const name = "object_view.cpu_ms.longest";
    // Keeps the largest time seen, so one slow frame is not hidden by the quick ones after it.
    probe::record_value(name, probe::keep_figure(name, {}, thread_cpu_ms() - started, probe::Keep::Largest));
}

namespace {

void draw_object_view(state::AppState& state, ImRect const& rect)
{
    // Work under way for the current selection is checked first, so the facts of the previous
    // object are not shown in its place. Work for some other target is ignored here.
    auto const& cached = state.document->object_view.facts;
    if (auto const& building = state.document->object_view.building;
        building && state.document->selection && building->target == *state.document->selection) {
        std::string const text = building->page
            ? fmt::format("Reading page {}\u2026", std::uint64_t {*building->page} + 1)
            : std::string("Reading the pages\u2026");
        show_message(rect, text);
        return;
    }
    // Covers both no lookup yet and a lookup that found nothing. The wording names the object only
    // when one is selected and a revision is known: object 12, generation 0, at stored revision 2
    // reads "12 0 R does not exist in revision 3."
    if (!cached || !cached->facts) {
        std::string text = "Pick an object in the navigator to see it here.";
        if (state.document->selection && state.document->object_view.revision) {
            if (auto const* object = state.document->selection->get_if<SelectionTarget::Object>()) {
                text = fmt::format("{} {} R does not exist in revision {}.", object->ref.num, object->ref.generation,
                    std::uint64_t {*state.document->object_view.revision} + 1);
            }
        }
        show_message(rect, text);
        return;
    }
    // The facts stay alive for the frame even when an action replaces them.
    std::shared_ptr<object_facts::ObjectFacts const> const facts = cached->facts;
    // Clears the message value, since this path shows an object and calls no show_message.
    probe::record_value("object_view.message", std::string());
    float const header_bottom = header_area(state, *facts, rect);
    hairline({rect.Min.x, header_bottom}, rect.GetWidth());
    // The body starts one point below the header's bottom, leaving room for the hairline.
    show_body(state, *facts, {{rect.Min.x, header_bottom + 1.0F}, rect.Max});
}

} // namespace

} // namespace quorven::app::center::object_view

/*
 * Draws an object's value as a scrolling list of numbered lines, with warning rows for its
 * diagnostics above them. decoded_view first flattens the facts into a list of rows, then draws
 * only those within the visible range, passing each to note_row or value_line. Clicks on a link or
 * on "Show bytes" are stored in the caller's DecodedRequests and not acted on here, so the
 * selection does not move under a list that is still being drawn.
 */
#include "center/object_view/object_view.h"

#include "center/object_view/rows.h"
#include "components/buttons.h"
#include "components/draw.h"
#include "components/icons.h"
#include "components/object_menu.h"
#include "platform/probe.h"
#include "units.h"

#include <fmt/format.h>

#include <variant>

namespace quorven::app::center::object_view {

namespace {

using core::SelectionTarget;
using object_facts::format::FactLine;
using object_facts::format::FactLineKind;
using object_facts::format::TextRun;
namespace palette = theme::palette;

// The pitch is the distance from one row to the next and the height is what a row fills, so 4 of
// the 28 points stay clear between rows.
constexpr double value_row_pitch = 28.0;
constexpr float value_row_height = 24.0F;
constexpr theme::Color32 warning_fill = theme::with_alpha(palette::warning, 26);

// A row is a note alone, a line alone, or the "/Length" line together with its finding. The
// pointers borrow from the ObjectFacts passed to decoded_view, so the rows are good only while
// those facts live.
struct PanelRow {
    core::Diagnostic const* note = nullptr;
    FactLine const* line = nullptr;
    std::uint64_t number = 0;
    bool length_finding = false;
};

// Flattens a line to plain text for accessibility and the probe: the key and a space, then the
// runs in order. A key "/Parent" with a link to object 12 of generation 0 reads "/Parent 12 0 R".
std::string line_text(FactLine const& line)
{
    std::string text = line.key ? *line.key + " " : std::string();
    for (auto const& run : line.runs) {
        if (auto const* piece = std::get_if<TextRun>(&run)) {
            text += piece->text;
        } else {
            auto const& link = std::get<raw::ObjRef>(run);
            text += fmt::format("{} {} R", link.num, link.generation);
        }
    }
    return text;
}

// Draws one diagnostic across the row and asks for its bytes when the button is clicked. A wrong
// stream length gets the text of length_note, built from the facts, in place of the diagnostic's
// own message.
void note_row(state::AppState const& state, ImRect const& rect, core::Diagnostic const& diagnostic,
    object_facts::ObjectFacts const& facts, DecodedRequests& requests, std::uint64_t index)
{
    ImDrawList* draw_list = ImGui::GetWindowDrawList();
    bool const length = diagnostic.is(raw::RawDiagnosticKind::StreamLengthWrong);
    std::string const text = length ? length_note(facts) : diagnostic.message;
    // Right to left: the button, the text, the icon.
    components::IconButton button;
    // By ImGui's convention the text after "##" counts for the id but is not displayed, so buttons
    // that read the same stay distinct by row.
    button.label = "Show bytes##" + std::to_string(index);
    button.icon = icons::Icon::FileCode;
    float const button_width = components::icon_button_size(button).x;
    ImGui::SetCursorScreenPos({rect.Max.x - 10.0F - button_width, rect.GetCenter().y - 13.0F});
    // A span of 0 to 0 stands for no position and disables the button. An empty span further in,
    // such as 5 to 5, still counts as one.
    bool const has_span = diagnostic.span.end >= diagnostic.span.start && diagnostic.span.end != 0;
    if (!has_span) {
        ImGui::BeginDisabled();
    }
    components::Response const response = components::icon_button(button);
    if (!has_span) {
        ImGui::EndDisabled();
    }
    if (response.clicked && has_span) {
        requests.raw_bytes = diagnostic.span;
    }
    theme::FontRef const font = theme::font(theme::Face::InterRegular, 12.0F);
    // The text gets what the button and the icon leave. In a row 400 wide with a button of 100 it
    // runs from 31 to 282, and the clip rectangle cuts a longer message there.
    float const text_right = rect.Max.x - 10.0F - button_width - 8.0F;
    float const text_left = rect.Min.x + 10.0F + 13.0F + 8.0F;
    ImVec2 const size = components::text_size(font, text);
    ImGui::PushClipRect({text_left, rect.Min.y}, {text_right, rect.Max.y}, true);
    components::draw_text(draw_list, font, {text_left, rect.GetCenter().y - size.y / 2.0F}, palette::warning, text);
    ImGui::PopClipRect();
    icons::paint_icon(draw_list, icons::Icon::TriangleAlert, rect.Min.x + 10.0F, rect.GetCenter().y - 6.5F,
        rect.Min.x + 23.0F, rect.GetCenter().y + 6.5F, 13.0F, palette::warning);
    platform::probe::record_value(fmt::format("object_view.note.{}", index), text);
    static_cast<void>(state);
}

// Draws the key and the runs from left to right on one baseline, with `x` as the running pen
// position. Text runs are only painted, while each object reference also becomes an invisible
// button with its own menu, focus ring and accessibility node.
void value_line(state::AppState& state, ImRect const& rect, FactLine const& line, bool length_finding,
    DecodedRequests& requests, std::uint64_t number)
{
    ImDrawList* draw_list = ImGui::GetWindowDrawList();
    theme::FontRef const font = theme::font(theme::Face::MonoRegular, 12.0F);
    float x = rect.Min.x;
    float const cy = rect.GetCenter().y;
    ImGui::PushClipRect(rect.Min, rect.Max, true);
    auto put = [&](std::string const& text, theme::Color32 colour) {
        ImVec2 const size = components::text_size(font, text);
        components::draw_text(draw_list, font, {x, cy - size.y / 2.0F}, colour, text);
        x += size.x;
        return size;
    };
    if (line.key) {
        put(*line.key + " ", length_finding ? palette::warning : palette::accent);
    }
    std::size_t link_index = 0;
    for (auto const& run : line.runs) {
        if (auto const* piece = std::get_if<TextRun>(&run)) {
            theme::Color32 colour = palette::muted_text;
            if (line.kind == FactLineKind::Entry) {
                std::string_view trimmed = piece->text;
                // A run of nothing but blanks makes find_first_not_of return npos. The minimum
                // turns that into the full length, since remove_prefix must not go past the end. A
                // run " /Page" is trimmed to "/Page" and so coloured as a name.
                trimmed.remove_prefix(std::min(trimmed.find_first_not_of(" \t"), trimmed.size()));
                colour = length_finding        ? palette::warning
                    : trimmed.starts_with('/') ? palette::accent
                                               : palette::strong_text;
            }
            put(piece->text, colour);
            continue;
        }
        raw::ObjRef const link = std::get<raw::ObjRef>(run);
        std::string const text = fmt::format("{} {} R", link.num, link.generation);
        ImVec2 const size = components::text_size(font, text);
        // The hit area is built from `x` before put() draws the link and moves `x` past it.
        ImRect const hit {{x, cy - size.y / 2.0F}, {x + size.x, cy + size.y / 2.0F}};
        ImGui::SetCursorScreenPos(hit.Min);
        // Each link button is called "link", so its index within the line is what separates two
        // references in the same row.
        ImGui::PushID(static_cast<int>(link_index++));
        bool const clicked = ImGui::InvisibleButton("link", hit.GetSize());
        components::Response response = components::last_item_response(clicked, ImGui::IsItemActive());
        // Queried while the link button is still the latest item; IsItemClicked would otherwise
        // answer for another one.
        response.secondary_clicked = ImGui::IsItemClicked(ImGuiMouseButton_Right);
        ImGui::PopID();
        bool const activated = clicked || components::take_accessibility_actions(response.id, true);
        if (response.hovered) {
            ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
            draw_list->AddLine({hit.Min.x, hit.Max.y}, hit.Max, theme::to_imgui(palette::accent));
        }
        if (response.has_focus) {
            components::stroke_rect_inside(draw_list, hit, palette::accent, 2.0F);
        }
        put(text, palette::accent);
        platform::a11y::Node node;
        node.value = core::target_key(SelectionTarget {SelectionTarget::Object {link}});
        components::report_widget(std::move(node), response.id, platform::a11y::Role::Link, text, hit);
        platform::probe::record_rect(
            fmt::format("object-link:{}:{}", number, text), hit.Min.x, hit.Min.y, hit.Max.x, hit.Max.y);
        components::object_menu(response, state, SelectionTarget {SelectionTarget::Object {link}});
        if (activated) {
            // Only recorded here: the caller selects the object once the whole body has been
            // drawn.
            requests.link = link;
        }
    }
    ImGui::PopClipRect();
}

} // namespace

// A declared length that is absent or negative is worded as "missing". With 120 declared and 118
// stored the note reads "Declared 120 B, actual 118 B"; facts without a stream count as 0 stored
// bytes.
std::string length_note(object_facts::ObjectFacts const& facts)
{
    std::uint64_t const actual = facts.stream ? facts.stream->encoded_len : 0;
    std::optional<std::int64_t> const declared = facts.stream ? facts.stream->declared_length : std::nullopt;
    std::string const declared_text = declared && *declared >= 0
        ? fmt::format("{} B", units::format_count(static_cast<std::uint64_t>(*declared)))
        : std::string("missing");
    return fmt::format("Declared {}, actual {} B", declared_text, units::format_count(actual));
}

// The rows come in a fixed order: the notes other than the length finding, then the value's lines.
// The length finding is attached to the "/Length" line, so that it appears beside the number it is
// about.
void decoded_view(
    state::AppState& state, object_facts::ObjectFacts const& facts, ImRect const& rect, DecodedRequests& requests)
{
    core::Diagnostic const* length_finding = nullptr;
    std::vector<PanelRow> rows;
    for (core::Diagnostic const& diagnostic : facts.diagnostics) {
        if (diagnostic.is(raw::RawDiagnosticKind::StreamLengthWrong)) {
            if (!length_finding) {
                // Of several length findings the first is kept, and the others get no row of their
                // own.
                length_finding = &diagnostic;
            }
        } else {
            rows.push_back({&diagnostic, nullptr, 0, false});
        }
    }
    std::uint64_t number = 0;
    for (FactLine const& line : facts.lines) {
        bool const length = length_finding && line.key == "/Length";
        // Numbers count lines only, starting at 1. With two notes and three lines there are five
        // rows, and those at index 2 to 4 are numbered 1 to 3.
        rows.push_back({length ? length_finding : nullptr, &line, ++number, length});
    }
    platform::probe::record_value("object_view.lines", static_cast<double>(facts.lines.size()));

    ImRect const area {{rect.Min.x, rect.Min.y + 4.0F}, {rect.Max.x, rect.Max.y - 4.0F}};
    // This return has to come before begin_rows and open_group, since each of them is paired with
    // a closing call at the end.
    if (area.GetHeight() <= 0.0F) {
        return;
    }
    // `first` to `last`, the end excluded, is the range to draw, so the loop below does not walk a
    // long value in full. The offsets live in the application state, outside this frame's locals.
    RowList const list = begin_rows(state.object_list_offsets, "object-value", area, rows.size(), value_row_pitch);
    platform::a11y::open_group(components::node_over(
        ImGui::GetID("value-lines"), platform::a11y::Role::List, "Value of the object", list.area));
    ImDrawList* draw_list = ImGui::GetWindowDrawList();
    theme::FontRef const number_font = theme::font(theme::Face::MonoRegular, 11.0F);
    std::vector<std::string> shown;
    for (std::uint64_t i = list.first; i < list.last; ++i) {
        PanelRow const& row = rows[i];
        float const top = list.top(i);
        ImRect const row_rect {{list.area.Min.x, top}, {list.area.Max.x, top + value_row_height}};
        ImGui::PushID(static_cast<int>(i));
        std::string name;
        if (!row.line) {
            components::fill_rect(draw_list, row_rect, warning_fill, 0.0F);
            note_row(state, row_rect, *row.note, facts, requests, i);
            name = row.note->message;
        } else {
            if (row.length_finding) {
                components::fill_rect(draw_list, row_rect, warning_fill, 0.0F);
            }
            std::string const digits = std::to_string(row.number);
            ImVec2 const size = components::text_size(number_font, digits);
            // Numbers are right-aligned to end 40 points from the left edge, so 9 and 10 line up
            // on their last digit. Entries begin at 60 and other lines at 44, which indents
            // entries by 16.
            components::draw_text(draw_list, number_font,
                {row_rect.Min.x + 40.0F - size.x, row_rect.GetCenter().y - size.y / 2.0F},
                theme::with_alpha(palette::muted_text, 179), digits);
            float const left = row_rect.Min.x + (row.line->kind == FactLineKind::Entry ? 60.0F : 44.0F);
            // Keeps the line's rectangle at least 20 wide in a very narrow view, so that its right
            // edge does not fall left of its start.
            float const right = std::max(row_rect.Max.x - 10.0F, left + 20.0F);
            name = line_text(*row.line);
            // The line's links are reported between this call and close_group, and so become
            // children of the list item.
            platform::a11y::open_group(components::node_over(ImGui::GetID("line"), platform::a11y::Role::ListItem,
                fmt::format("{} {}", row.number, name), row_rect));
            value_line(state, {{left, row_rect.Min.y}, {right, row_rect.Max.y}}, *row.line, row.length_finding,
                requests, row.number);
            platform::a11y::close_group();
            if (row.length_finding) {
                note_row(state, row_rect, *row.note, facts, requests, i);
            }
        }
        shown.push_back(std::move(name));
        ImGui::PopID();
    }
    platform::a11y::close_group();
    // Holds the text of the rows drawn in this frame, one to a line, not the whole value.
    platform::probe::record_value("object_view.shown_lines", fmt::format("{}", fmt::join(shown, "\n")));
    end_rows();
}

} // namespace quorven::app::center::object_view

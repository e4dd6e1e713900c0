/*
 * Draws an object's operators, or its decoded text, as a scrolling list of fixed-height rows. Both
 * views return early when they have no height or no data, then hand the row count and pitch to
 * begin_rows and draw only the index range it gives back. Each opens an accessibility group after
 * begin_rows and closes it before end_rows, so an early return has to stay above that pair. The
 * operator view colours operands through operand_tokens and keeps the chosen row in the document's
 * object view state, where it lasts from frame to frame.
 */
#include "center/object_view/object_view.h"

#include "center/object_view/rows.h"
#include "components/draw.h"
#include "components/response.h"
#include "platform/probe.h"
#include "units.h"

#include <fmt/format.h>

#include <algorithm>

namespace quorven::app::center::object_view {

namespace {

namespace palette = theme::palette;

// Shared by the operator rows and the text rows, and part of the pitch both pass to begin_rows.
constexpr float ops_row_height = 22.0F;
constexpr theme::Color32 operator_colour = theme::palette::content;
constexpr theme::Color32 hovered_fill = theme::palette::badge_fill;
// Indent for each nesting level: a row at depth 2 starts its operands at 52 + 28 = 80 from the
// row's left edge.
constexpr float depth_step = 14.0F;

// Ends a name or number token. Braces and percent signs are not in the set, so they stay inside a
// name.
bool is_delimiter(char c)
{
    return c == '(' || c == ')' || c == '/' || c == '<' || c == '>' || c == '[' || c == ']';
}

// The null character counts as white space here, along with form feed.
bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\0';
}

// Distance from one row's top to the next, the row height plus the style's vertical spacing. With
// a spacing of 4 it is 26, and the drawn row still fills only 22 of that.
double ops_row_pitch()
{
    return ops_row_height + ImGui::GetStyle().ItemSpacing.y;
}

// Draws `text` cut with "…" to `width`.
void cut_text(
    ImDrawList* draw_list, theme::FontRef font, ImVec2 at, theme::Color32 colour, std::string_view text, float width)
{
    ImGui::PushClipRect(at, {at.x + width, at.y + 40.0F}, true);
    components::draw_text(draw_list, font, at, colour, text);
    ImGui::PopClipRect();
}

} // namespace

// Walks the text once and gives every byte to exactly one token, spaces included, so the tokens
// joined in order are the input again. "/F1 12" becomes "/F1", " " and "12". The tokens are views
// into `text`, so the caller's string must outlive them.
std::vector<Token> operand_tokens(std::string_view text)
{
    std::vector<Token> tokens;
    std::size_t at = 0;
    while (at < text.size()) {
        char const c = text[at];
        // Each token takes at least one character, which keeps the loop moving. Whatever matches
        // no branch below stays a single character in the plain text colour.
        std::size_t end = at + 1;
        theme::Color32 colour = palette::text;
        if (c == '/') {
            while (end < text.size() && !is_space(text[end]) && !is_delimiter(text[end])) {
                ++end;
            }
            colour = palette::accent;
        } else if (c == '(') {
            // Counts nested parentheses, so "(a(b)c)" is one token. A string that is never closed
            // runs to the end of the text.
            int depth = 1;
            while (end < text.size() && depth > 0) {
                // An escaped character is skipped with its backslash, so the ")" in "\)" does not
                // end the string. The clamp covers a backslash that is the last character.
                if (text[end] == '\\') {
                    end = std::min(end + 2, text.size());
                    continue;
                }
                depth += text[end] == '(' ? 1 : text[end] == ')' ? -1 : 0;
                ++end;
            }
            colour = operator_colour;
        } else if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') {
            while (end < text.size() && !is_space(text[end]) && !is_delimiter(text[end])) {
                ++end;
            }
            colour = palette::warning;
        }
        tokens.push_back({text.substr(at, end - at), colour});
        at = end;
    }
    return tokens;
}

// Each row is handled in one pass: an invisible button takes the input, the row is reported to
// accessibility, then the background, number, operands, operator name and explanation are drawn on
// top.
void ops_view(state::AppState& state, object_facts::ObjectFacts const& facts, ImRect const& rect)
{
    if (rect.GetHeight() <= 0.0F || !facts.ops) {
        return;
    }
    std::vector<object_facts::ObjectOpRow> const& rows = *facts.ops;
    RowList const list = begin_rows(state.object_list_offsets, "object-ops", rect, rows.size(), ops_row_pitch());
    platform::a11y::open_group(
        components::node_over(ImGui::GetID("ops-rows"), platform::a11y::Role::List, "Drawing instructions", list.area));
    ImDrawList* draw_list = ImGui::GetWindowDrawList();
    theme::FontRef const number_font = theme::font(theme::Face::MonoRegular, 10.0F);
    theme::FontRef const code_font = theme::font(theme::Face::MonoMedium, 12.0F);
    theme::FontRef const explain_font = theme::font(theme::Face::InterRegular, 11.0F);
    // A reference into the document's state, so a pick made in the loop is kept for later frames
    // and is seen at once by the drawing code below.
    std::optional<std::uint32_t>& picked = state.document->object_view.picked_op;
    for (std::uint64_t i = list.first; i < list.last; ++i) {
        object_facts::ObjectOpRow const& row = rows[i];
        float const top = list.top(i);
        ImRect const row_rect {{list.area.Min.x, top}, {list.area.Max.x, top + ops_row_height}};
        ImGui::SetCursorScreenPos(row_rect.Min);
        // The button label is the same on every row, so exec_index is what tells the row ids
        // apart.
        ImGui::PushID(static_cast<int>(row.exec_index));
        bool const clicked = ImGui::InvisibleButton("object-op", row_rect.GetSize());
        // The id and hover state belong to the last submitted item, so they are read before
        // anything else is submitted.
        ImGuiID const id = ImGui::GetItemID();
        bool const hovered = ImGui::IsItemHovered();
        ImGui::PopID();
        std::string const number = fmt::format("#{}", row.exec_index);
        platform::a11y::Node node;
        node.selected = picked == row.exec_index;
        std::string const name_text = row.operands.empty() ? row.name : row.operands + " " + row.name;
        components::report_widget(
            std::move(node), id, platform::a11y::Role::ListItem, fmt::format("{} {}", number, name_text), row_rect);
        // A mouse click and an accessibility action pick the row in the same way. Picking the
        // chosen row again leaves it chosen.
        if (clicked || components::take_accessibility_actions(id, true)) {
            picked = row.exec_index;
        }
        // Tested after the pick is stored, so a clicked row lights up in the same frame. The
        // selection fill takes precedence over the hover fill.
        if (picked == row.exec_index) {
            components::fill_rect(draw_list, row_rect, theme::with_alpha(palette::accent, 20), 0.0F);
            components::fill_rect(
                draw_list, {row_rect.Min, {row_rect.Min.x + 2.0F, row_rect.Max.y}}, palette::accent, 0.0F);
        } else if (hovered) {
            components::fill_rect(draw_list, row_rect, hovered_fill, 0.0F);
        }
        if (components::has_keyboard_focus(id)) {
            components::stroke_rect_inside(draw_list, row_rect, palette::accent, 0.0F);
        }
        float const cy = row_rect.GetCenter().y;
        ImVec2 const number_size = components::text_size(number_font, number);
        // Right-aligned to end at 42, which lines up the last digits and leaves 10 before the
        // operands.
        components::draw_text(draw_list, number_font,
            {row_rect.Min.x + 42.0F - number_size.x, cy - number_size.y / 2.0F}, palette::muted_text, number);

        float right = row_rect.Max.x - 14.0F;
        float explain_left = right;
        bool const explain = state.document->object_view.explain && !row.explanation.empty();
        // Reserves room at the right edge before the operands are measured. With a row edge at 600
        // and an explanation 100 wide, right starts at 586, explain_left becomes 482 and right
        // drops to 466, which leaves a gap of 16 between the two.
        if (explain) {
            float const width = components::text_size(explain_font, row.explanation).x;
            explain_left = right - (width + 4.0F);
            right -= width + 4.0F + 16.0F;
        }
        float start = row_rect.Min.x + 52.0F + depth_step * static_cast<float>(row.depth);
        float const name_width = components::text_size(code_font, row.name).x;
        if (!row.operands.empty()) {
            float const natural = components::text_size(code_font, row.operands).x;
            // Operands get what remains after the name, its gap of 8 and a spare 4, but at least
            // 24. With start 52, right 466 and a name 14 wide, that is 388; the name then starts
            // at 448 and ends at 462.
            float const width = std::min(natural, std::max(right - start - name_width - 12.0F, 24.0F));
            float x = start;
            ImGui::PushClipRect({start, row_rect.Min.y}, {start + width, row_rect.Max.y}, true);
            for (Token const& token : operand_tokens(row.operands)) {
                ImVec2 const size = components::text_size(code_font, token.text);
                components::draw_text(draw_list, code_font, {x, cy - size.y / 2.0F}, token.colour, token.text);
                x += size.x;
            }
            ImGui::PopClipRect();
            // The end of the clipped operands is painted over first, so the ellipsis does not sit
            // on top of half-cut glyphs.
            if (natural > width) {
                ImVec2 const ellipsis = components::text_size(code_font, "…");
                components::fill_rect(draw_list,
                    {{start + width - ellipsis.x, row_rect.Min.y}, {start + width, row_rect.Max.y}},
                    picked == row.exec_index ? theme::palette::panel : theme::palette::deepest, 0.0F);
                components::draw_text(
                    draw_list, code_font, {start + width - ellipsis.x, cy - ellipsis.y / 2.0F}, palette::text, "…");
            }
            start += width + 8.0F;
        }
        ImVec2 const name_size = components::text_size(code_font, row.name);
        components::draw_text(draw_list, code_font, {start, cy - name_size.y / 2.0F}, operator_colour, row.name);
        platform::probe::record_rect(fmt::format("object-op:{}", row.exec_index), start, row_rect.Min.y,
            start + name_width + 4.0F, row_rect.Max.y);
        if (explain) {
            ImVec2 const size = components::text_size(explain_font, row.explanation);
            cut_text(draw_list, explain_font, {row_rect.Max.x - 14.0F - size.x, cy - size.y / 2.0F},
                palette::muted_text, row.explanation, row_rect.Max.x - 14.0F - explain_left);
        }
    }
    platform::a11y::close_group();
    // Recorded once per draw, with -1 standing for no pick. The picked row need not be among the
    // rows drawn.
    platform::probe::record_value("object_view.picked_op", picked ? static_cast<double>(*picked) : -1.0);
    end_rows();
}

// Follows the same row scheme as the operator view, but its rows are display only: they have no
// button and no pick.
void text_view(state::AppState& state, object_facts::ObjectFacts const& facts, ImRect const& rect)
{
    if (rect.GetHeight() <= 0.0F || !facts.text_lines) {
        return;
    }
    std::vector<std::string> const& lines = *facts.text_lines;
    RowList const list = begin_rows(state.object_list_offsets, "object-text", rect, lines.size(), ops_row_pitch());
    platform::a11y::open_group(
        components::node_over(ImGui::GetID("text-rows"), platform::a11y::Role::List, "Stream data", list.area));
    ImDrawList* draw_list = ImGui::GetWindowDrawList();
    theme::FontRef const number_font = theme::font(theme::Face::MonoRegular, 11.0F);
    theme::FontRef const line_font = theme::font(theme::Face::MonoRegular, 12.0F);
    for (std::uint64_t i = list.first; i < list.last; ++i) {
        float const top = list.top(i);
        ImRect const row_rect {{list.area.Min.x, top}, {list.area.Max.x, top + ops_row_height}};
        float const cy = row_rect.GetCenter().y;
        // Rows count from zero, the shown line numbers from one.
        std::string const number = std::to_string(i + 1);
        ImVec2 const number_size = components::text_size(number_font, number);
        components::draw_text(draw_list, number_font,
            {row_rect.Min.x + 42.0F - number_size.x, cy - number_size.y / 2.0F},
            theme::with_alpha(palette::muted_text, 179), number);
        ImVec2 const line_size = components::text_size(line_font, lines[i]);
        // The text starts at 52 and stops 10 short of the right edge, so a row 600 wide leaves
        // 538. The lower bound of zero keeps the clip width from going negative in a very narrow
        // panel.
        cut_text(draw_list, line_font, {row_rect.Min.x + 52.0F, cy - line_size.y / 2.0F}, palette::strong_text,
            lines[i], std::max(row_rect.Max.x - 10.0F - row_rect.Min.x - 52.0F, 0.0F));
        // The id comes from the line's index in the whole text, so a line keeps its id while the
        // list scrolls.
        ImGui::PushID(static_cast<int>(i));
        platform::a11y::report(components::node_over(ImGui::GetID("text-row"), platform::a11y::Role::ListItem,
            fmt::format("{} {}", number, lines[i]), row_rect));
        ImGui::PopID();
    }
    platform::a11y::close_group();
    end_rows();
}

} // namespace quorven::app::center::object_view

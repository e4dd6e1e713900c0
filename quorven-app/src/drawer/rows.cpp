/*
 * Draws the rows that the drawer's lists are built from and does the arithmetic behind them. A
 * table row is a list row with cells on top: table_row lets list_row claim the space, sense input
 * and paint the background, then lays out the cells, paints them and gathers the cut texts into
 * one tooltip. table_header shares that layout, so its titles stand over the cells as long as both
 * get the same widths. visible_rows and centred_offset are plain calculations for lists that
 * submit just the rows in view, and click_select turns a row click into a change of selection or
 * comparison.
 */
#include "drawer/rows.h"

#include "components/draw.h"
#include "components/shaped_text.h"
#include "components/tooltip.h"
#include "platform/a11y.h"

#include <algorithm>
#include <cmath>

namespace quorven::app::drawer {

namespace palette = theme::palette;
namespace a11y = platform::a11y;

namespace {

constexpr float cell_inset = 8.0F;
constexpr float cell_gap = 8.0F;

} // namespace

// The kinds are tested in turn, and a kind without a branch falls through to the muted text
// colour.
theme::Color32 kind_colour(core::SelectionTarget const& target)
{
    using Target = core::SelectionTarget;
    if (target.is<Target::Page>() || target.is<Target::PageBox>()) {
        return palette::good;
    }
    if (target.is<Target::StructElem>()) {
        return theme::palette::structure;
    }
    if (target.is<Target::MarkedContent>() || target.is<Target::Operator>() || target.is<Target::Glyph>()) {
        return theme::palette::content;
    }
    if (target.is<Target::Artifact>()) {
        return theme::palette::artifact;
    }
    if (target.is<Target::Diagnostic>()) {
        return palette::warning;
    }
    if (target.is<Target::Finding>()) {
        return palette::error;
    }
    return palette::muted_text;
}

theme::FontRef mono(float size)
{
    return theme::font(theme::Face::MonoRegular, size);
}

theme::FontRef proportional(float size)
{
    return theme::font(theme::Face::InterRegular, size);
}

// The result is the very reference that was passed in, so it lives no longer than the caller's
// response.
components::Response const& paint_row(ImRect const& rect, components::Response const& response, bool selected)
{
    ImDrawList* draw_list = ImGui::GetWindowDrawList();
    // Half a point is taken off above and below, so the outlines of two rows that touch stay one
    // point apart.
    ImRect const shape {{rect.Min.x + 2.0F, rect.Min.y + 0.5F}, {rect.Max.x - 2.0F, rect.Max.y - 0.5F}};
    if (selected) {
        components::fill_rect(draw_list, shape, palette::selection, 4.0F);
        components::stroke_rect_inside(draw_list, shape, palette::accent, 4.0F);
    } else if (response.hovered) {
        components::fill_rect(draw_list, shape, palette::hairline, 4.0F);
    }
    // Focus is tested apart from the fill, so a focused row gets its outline whether it is
    // selected, hovered or neither.
    if (response.has_focus) {
        components::stroke_rect_inside(draw_list, shape, palette::accent, 4.0F);
    }
    if (response.hovered) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    }
    return response;
}

components::Response list_row(ImGuiID id, std::string label, bool selected, float height, std::string description)
{
    ImVec2 const origin = ImGui::GetCursorScreenPos();
    // The width is held to at least 1, so that a window with no room left does not give an empty
    // or inverted rectangle to the hit test.
    ImRect const rect {origin, {origin.x + std::max(ImGui::GetContentRegionAvail().x, 1.0F), origin.y + height}};
    ImGui::ItemSize(rect);
    a11y::Node node;
    node.selected = selected;
    node.description = std::move(description);
    // The report comes before ItemAdd, so a row that is clipped away and returns early below has
    // still been reported.
    components::report_widget(std::move(node), id, a11y::Role::ListItem, std::move(label), rect);
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    components::Response response {id, rect, rect, window, true};
    // Tab enters a list at its first row in view and at its selected row,
    // and the arrow keys go through the others: a list of a thousand rows
    // is not a thousand Tab stops.
    int& drawn_in = *window->StateStorage.GetIntRef(window->GetID("list-row-frame"), -1);
    // The stored number is the frame that last drew a row in this window and ID scope, so just the
    // first row of a frame finds an older one. The comparison has to come before the store on the
    // next line, and the default of -1 matches no frame.
    bool const first = drawn_in != ImGui::GetFrameCount();
    drawn_in = ImGui::GetFrameCount();
    if (!ImGui::ItemAdd(rect, id, nullptr, first || selected ? ImGuiItemFlags_None : ImGuiItemFlags_NoTabStop)) {
        return response;
    }
    bool hovered = false;
    bool held = false;
    bool clicked = ImGui::ButtonBehavior(rect, id, &hovered, &held);
    // The call stands on the left of the || so that it runs even when the mouse has already
    // clicked the row in this frame.
    clicked = components::take_accessibility_actions(id, true) || clicked;
    // This reads ImGui's last item, so no other item may be submitted between ItemAdd and here.
    response = components::last_item_response(clicked, held);
    response.rect = rect;
    paint_row(rect, response, selected);
    return response;
}

FittedText fit_text(theme::FontRef font, std::string_view text, float width)
{
    components::shaped::Fitted fitted = components::shaped::fit(font, text, width);
    return {std::move(fitted.text), fitted.cut};
}

std::vector<ImRect> cell_rects(ImRect const& row, std::span<float const> widths, std::size_t cells)
{
    // With a row from 0 to 200, widths of 50 and 60 and three cells, the cells run from 8 to 58,
    // from 66 to 126 and, for the one without a width, from 134 to 192.
    std::vector<ImRect> rects;
    float x = row.Min.x + cell_inset;
    for (std::size_t index = 0; index < cells; ++index) {
        float const right_limit = row.Max.x - (index < widths.size() ? 0.0F : cell_inset);
        float const end = index < widths.size() ? x + widths[index] : right_limit;
        float const clipped = std::max(x, std::min(end, row.Max.x));
        rects.push_back({{std::min(x, row.Max.x), row.Min.y}, {clipped, row.Max.y}});
        x = clipped + cell_gap;
    }
    return rects;
}

std::optional<std::string> table_cell(ImDrawList* draw_list, ImRect const& rect, TableCell const& cell)
{
    if (auto const* text = std::get_if<TextCell>(&cell)) {
        // Text in right-to-left and complex scripts is cut between clusters
        // and drawn shaped; other text keeps the atlas's path.
        FittedText const fitted = fit_text(text->font, text->text, rect.GetWidth());
        // The text is centred by its font size and lifted by one point, then rounded to a whole
        // position. In a row from 100 to 128 a 12-point text starts at 114 - 6 - 1 = 107.
        float const y = rect.GetCenter().y - text->font.size * 0.5F - 1.0F;
        draw_list->PushClipRect(rect.Min, rect.Max, true);
        components::shaped::draw_text(draw_list, text->font, {rect.Min.x, std::round(y)}, text->colour, fitted.text);
        draw_list->PopClipRect();
        // The caller gets the uncut text, since the fitted one has already lost what a tooltip
        // should show.
        return fitted.cut ? std::optional {text->text} : std::nullopt;
    }
    if (auto const* icon = std::get_if<IconCell>(&cell)) {
        icons::paint_icon(draw_list, icon->icon, rect.Min.x, rect.Min.y, rect.Max.x, rect.Max.y, 14.0F, icon->colour);
        return std::nullopt;
    }
    // What is left is FailedMark, a cross in a circle. Another alternative added to TableCell
    // would land here too unless it gets its own branch above.
    ImVec2 const centre = rect.GetCenter();
    ImU32 const red = theme::to_imgui(palette::error);
    draw_list->AddCircle(centre, 5.5F, red, 0, 1.4F);
    constexpr float arm = 2.2F;
    draw_list->AddLine({centre.x - arm, centre.y - arm}, {centre.x + arm, centre.y + arm}, red, 1.4F);
    draw_list->AddLine({centre.x - arm, centre.y + arm}, {centre.x + arm, centre.y - arm}, red, 1.4F);
    return std::nullopt;
}

std::optional<std::string> row_tooltip(std::optional<std::string> const& hover_text, std::span<std::string const> cut)
{
    // A hover text "Page 3" with the cut texts "A" and "B" gives "Page 3", a blank line, then "A"
    // and "B" on lines of their own. Without cut texts the hover text comes back as it is, which
    // may be nothing.
    std::string joined;
    for (std::string const& text : cut) {
        if (!joined.empty()) {
            joined += '\n';
        }
        joined += text;
    }
    if (hover_text && !cut.empty()) {
        return *hover_text + "\n\n" + joined;
    }
    if (!cut.empty()) {
        return joined;
    }
    return hover_text;
}

components::Response table_row(ImGuiID id, std::string label, bool selected, std::span<float const> widths,
    std::span<TableCell const> cells, std::optional<std::string> const& hover_text, std::string description)
{
    // The row goes first because it paints the background, and cells drawn before it would be
    // covered.
    components::Response const response = list_row(id, std::move(label), selected, row_height, std::move(description));
    ImDrawList* draw_list = ImGui::GetWindowDrawList();
    std::vector<ImRect> const rects = cell_rects(response.rect, widths, cells.size());
    std::vector<std::string> cut;
    for (std::size_t index = 0; index < cells.size(); ++index) {
        if (auto text = table_cell(draw_list, rects[index], cells[index])) {
            cut.push_back(std::move(*text));
        }
    }
    if (std::optional<std::string> const tip = row_tooltip(hover_text, cut)) {
        components::hint_tooltip(response, *tip);
    }
    return response;
}

void table_header(std::span<float const> widths, std::span<std::string_view const> titles)
{
    ImVec2 const origin = ImGui::GetCursorScreenPos();
    ImRect const rect {origin, {origin.x + ImGui::GetContentRegionAvail().x, origin.y + 20.0F}};
    ImGui::ItemSize(rect);
    ImDrawList* draw_list = ImGui::GetWindowDrawList();
    std::vector<ImRect> const rects = cell_rects(rect, widths, titles.size());
    for (std::size_t index = 0; index < titles.size(); ++index) {
        // A title that does not fit its column is shortened like any text cell, and its full text
        // is dropped here.
        table_cell(draw_list, rects[index], TextCell {mono(10.0F), std::string(titles[index]), palette::muted_text});
    }
}

void empty_label(std::string const& text)
{
    ImGui::PushFont(theme::text_style(theme::TextStyle::Body).font, theme::text_style(theme::TextStyle::Body).size);
    ImGui::PushStyleColor(ImGuiCol_Text, theme::to_imgui(palette::muted_text));
    ImVec2 const origin = ImGui::GetCursorScreenPos();
    ImGui::TextUnformatted(text.c_str());
    ImGui::PopStyleColor();
    ImGui::PopFont();
    // The size is that of the last item, so it must be read before anything else is submitted,
    // while the origin had to be taken before the text moved the cursor.
    ImRect const rect {origin, {origin.x + ImGui::GetItemRectSize().x, origin.y + ImGui::GetItemRectSize().y}};
    components::report_widget({}, ImGui::GetID(text.c_str()), a11y::Role::Label, text, rect);
}

RowRange visible_rows(std::size_t count, float pitch, float top, float bottom)
{
    // Written as a negated test so that a pitch that is not a number is turned away along with
    // zero and negative ones.
    if (count == 0 || !(pitch > 0.0F)) {
        return {};
    }
    // Negative values are raised to zero before the cast, because converting a negative float to
    // an unsigned type is undefined. With a pitch of 30, a view from 60 to 300 gives rows 2 up to
    // 11.
    auto const first = static_cast<std::size_t>(std::max(0.0F, std::floor(top / pitch)));
    std::size_t last = static_cast<std::size_t>(std::max(0.0F, std::ceil(bottom / pitch))) + 1;
    std::size_t start = std::min(first, count);
    if (last > count) {
        // For 100 rows of pitch 30 seen from 2800 to 3000 the raw range is 93 to 101. It passes
        // the end by one, so it becomes 92 to 100, and a short list stops at row 0.
        std::size_t const over = last - count;
        last = count;
        start = start > over ? start - over : 0;
    }
    // The larger end keeps the range from inverting when bottom lies above top, so a loop from
    // first to last just does nothing.
    return {start, std::max(start, last)};
}

float centred_offset(float top, float viewport)
{
    // A row at 560 in a viewport of 300 gives 560 - 136 = 424. There is no upper bound here, as
    // the height of the list is not known.
    return std::max(top - (viewport - row_height) / 2.0F, 0.0F);
}

} // namespace quorven::app::drawer

namespace quorven::app::state {

void click_select(AppState& state, SelectionTarget const& target)
{
    if (!ImGui::GetIO().KeyShift) {
        select(state, target);
        return;
    }
    // From here on an open document is a precondition. A Shift click on the selection itself
    // changes nothing, so an item is not set as its own comparison.
    if (!state.document->selection) {
        select(state, target);
    } else if (state.document->compare && *state.document->compare == target) {
        state.document->compare.reset();
    } else if (*state.document->selection != target) {
        state.document->compare = target;
    }
}

} // namespace quorven::app::state

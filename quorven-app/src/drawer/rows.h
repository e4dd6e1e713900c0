#pragma once

// The pieces every tab of the drawer draws its lists with: the row
// background, a clickable row that reports itself to accessibility, the
// table rows with their cells and the column header above them, the muted
// label of an empty tab, and the row click that selects or compares.

#include "components/icons.h"
#include "components/response.h"
#include "state/app_state.h"
#include "theme/theme.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quorven::app::drawer {

inline constexpr float row_height = 28.0F;

// The row background of every drawer list: the accent fill and outline when
// selected, a faint fill when hovered, an outline with keyboard focus; the
// pointing hand while hovered. Returns the response unchanged.
components::Response const& paint_row(ImRect const& rect, components::Response const& response, bool selected);

// A row of the full available width and `height` at the cursor: it senses
// clicks (and accessibility clicks) under `id`, takes keyboard focus, is
// reported as a list item named `label`, selected when `selected`, and is
// painted with `paint_row`.
components::Response list_row(
    ImGuiID id, std::string label, bool selected, float height = row_height, std::string description = {});

// A text cut to `width` in `font`: the text itself when it fits, else as
// many whole characters (whole clusters in text that is shaped) as fit
// followed by "…".
struct FittedText {
    std::string text;
    bool cut = false;
};
[[nodiscard]] FittedText fit_text(theme::FontRef font, std::string_view text, float width);

// One cell of a table row.
struct TextCell {
    theme::FontRef font;
    std::string text;
    theme::Color32 colour;
};
struct IconCell {
    icons::Icon icon = icons::Icon::Info;
    theme::Color32 colour;
};
struct FailedMark { };
using TableCell = std::variant<TextCell, IconCell, FailedMark>;

// The cells' rectangles in a row: the first starts 8 inside the left edge,
// each next one 8 after the previous one; a cell without a width takes the
// rest of the row up to 8 before its right edge; none reaches past the edge.
[[nodiscard]] std::vector<ImRect> cell_rects(ImRect const& row, std::span<float const> widths, std::size_t cells);

// Paints one cell; returns its full text when it had to be cut.
std::optional<std::string> table_cell(ImDrawList* draw_list, ImRect const& rect, TableCell const& cell);

// The tooltip of a row from its hover text and the texts that were cut.
[[nodiscard]] std::optional<std::string> row_tooltip(
    std::optional<std::string> const& hover_text, std::span<std::string const> cut);

// A 28-point table row: `list_row` with the cells laid out in `widths` and
// the tooltip that repeats what was cut. `description` is what
// accessibility reads after the label.
components::Response table_row(ImGuiID id, std::string label, bool selected, std::span<float const> widths,
    std::span<TableCell const> cells, std::optional<std::string> const& hover_text = std::nullopt,
    std::string description = {});

// The column header of a table: 20 points high, the titles in the monospace
// font at 10 points in the muted colour, lined up with `table_row`'s cells.
void table_header(std::span<float const> widths, std::span<std::string_view const> titles);

// The muted label of a tab with nothing to show.
void empty_label(std::string const& text);

// The first and last (exclusive) row of a virtual list of `count` rows of
// `pitch` points whose visible part runs from `top` to `bottom`: from the
// top over the pitch rounded down to the bottom over the pitch rounded up
// plus one, moved back to keep the count when it passes the end.
struct RowRange {
    std::size_t first = 0;
    std::size_t last = 0;
    friend bool operator==(RowRange, RowRange) = default;
};
[[nodiscard]] RowRange visible_rows(std::size_t count, float pitch, float top, float bottom);

// The offset that puts row [top, top + height of a row] in the middle of a
// viewport of `viewport` points, never negative.
[[nodiscard]] float centred_offset(float top, float viewport);

// The colour of a target's kind (tree dots, hit rows, finding rows).
[[nodiscard]] theme::Color32 kind_colour(core::SelectionTarget const& target);

// The monospace and proportional fonts at a size.
[[nodiscard]] theme::FontRef mono(float size);
[[nodiscard]] theme::FontRef proportional(float size);

} // namespace quorven::app::drawer

namespace quorven::app::state {

// A click on a row that stands for `target`: with Shift held it goes to the
// comparison (with no selection the target is selected; another target
// becomes the comparison target; the comparison target clicked again is
// removed), otherwise it becomes the selection.
void click_select(AppState& state, SelectionTarget const& target);

} // namespace quorven::app::state

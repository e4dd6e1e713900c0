#pragma once

// The top of the inspector: the breadcrumb of where the shown node sits,
// and the header row with the node's icon, title, subtitle and Pin button.

#include "components/icons.h"
#include "components/response.h"
#include "inspector/sections.h"
#include "object_facts/object_facts.h"
#include "theme/color.h"

#include <quorven/core/props.h>
#include <quorven/core/target.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorven::app::inspector {

struct HeaderTexts {
    std::string title;
    std::string subtitle;
    icons::Icon icon = icons::Icon::Braces;
    friend bool operator==(HeaderTexts const&, HeaderTexts const&) = default;
};

[[nodiscard]] icons::Icon target_icon(SelectionTarget const& target);
// The header icon of an object by what its facts say it is.
[[nodiscard]] icons::Icon object_icon(object_facts::FactsKind kind);
// The dot colour of a crumb.
[[nodiscard]] theme::Color32 target_color(SelectionTarget const& target);

// The title and subtitle of a target from its facts: the facts' title and
// "{key} · {kind}", or the key text twice without facts.
[[nodiscard]] HeaderTexts header_texts(std::optional<core::NodeProps> const& props, SelectionTarget const& target);

// The header of an operator (a Do names its XObject and whether it is an
// image or a form) and of a glyph (its Unicode text and the operator that
// shows it); the plain header texts for any other target or when the
// operator is not in the page's capture.
[[nodiscard]] HeaderTexts content_header_texts(
    core::Document const& document, std::optional<core::NodeProps> const& props, SelectionTarget const& target);

// "from structure tree · 12 elements · 2 backtracks" and the like.
[[nodiscard]] std::string reading_order_summary(
    state::ReadingOrderFrom source, std::size_t elements, std::uint32_t backtracks);

struct Crumb {
    std::string label;
    SelectionTarget target;
    theme::Color32 dot {};
};

// How a row of crumbs fits a width: how many crumbs after the first are
// hidden behind "···", and the widest label of every crumb.
struct CrumbFit {
    std::size_t hidden = 0;
    std::vector<float> max_widths;
    friend bool operator==(CrumbFit const&, CrumbFit const&) = default;
};
// `label_widths` are the crumbs' label widths, `ellipsis_width` that of
// "···", `width` the row's. The first and the last crumb always stay.
[[nodiscard]] CrumbFit fit_crumbs(std::span<float const> label_widths, float ellipsis_width, float width);

// The structure path of `target` as crumbs; none for a target outside the
// structure (a page, an object) or without a document.
void show_breadcrumb(state::AppState const& state, SelectionTarget const& target, InspectorRequests& requests);
void show_crumbs(std::span<Crumb const> crumbs, InspectorRequests& requests);
// One crumb; `node` is false for "···".
components::Response crumb(bool node, theme::Color32 dot, std::string const& label, float max_width, bool last);
void crumb_separator();

// The header row's Pin button: off, on, or left out.
enum class PinButton : std::uint8_t { Off, On, Hidden };

// What the tile at the start of a header row holds: an icon in a colour,
// or the circled X of a validation finding.
struct HeaderMark {
    enum class Kind : std::uint8_t { Icon, Finding };
    Kind kind = Kind::Icon;
    icons::Icon icon = icons::Icon::Braces;
    theme::Color32 colour {};
    friend bool operator==(HeaderMark const&, HeaderMark const&) = default;
};
// The colour of a target's kind: the dot of its crumb and the icon of its
// header.
[[nodiscard]] inline theme::Color32 kind_color(SelectionTarget const& target)
{
    return target_color(target);
}
// `icon` in the colour of the target's kind.
[[nodiscard]] HeaderMark kind_icon(icons::Icon icon, SelectionTarget const& target);
// A circled X in the error colour.
[[nodiscard]] HeaderMark finding_mark();
// Paints the mark into the 16-point `square`.
void paint_mark(ImDrawList* draw_list, HeaderMark const& mark, ImRect const& square);

// The title wrapped to `width` at the header's size: one or two rows, the
// second cut with "…" when the title needs more.
struct TitleRows {
    std::string first;
    std::string second;
    bool cut = false;
    friend bool operator==(TitleRows const&, TitleRows const&) = default;
};
[[nodiscard]] TitleRows title_rows(std::string_view title, float width);

// The title block at `origin`, `width` wide: the title in at most two rows
// (the whole title as a tooltip over a cut one, while `row` is hovered)
// and the subtitle; returns its height.
float header_title(
    std::string const& title, float width, std::string const& subtitle, ImVec2 origin, components::Response const& row);

// The header's Pin button, drawn selected while pinned; whether it was
// clicked.
bool pin_button(bool pinned);

// The header row: the mark's tile, the title block and the Pin button as
// `pin` asks. Returns whether Pin was pressed and the row.
struct HeaderResult {
    bool pin_clicked = false;
    components::Response row;
};
HeaderResult header_row(HeaderMark const& mark, PinButton pin, std::string const& title, std::string const& subtitle);
// The header of one node: its icon in its kind's colour.
HeaderResult node_header(icons::Icon icon, SelectionTarget const& target, PinButton pin, std::string const& title,
    std::string const& subtitle);
// The header of a validation finding: the circled X.
HeaderResult finding_header(PinButton pin, std::string const& title, std::string const& subtitle);
// The header of a comparison of two nodes: a ruler, no Pin button.
HeaderResult compare_header(std::string const& title, std::string const& subtitle);
// "Nothing selected."
void nothing_selected();
// The header row of an object, its icon by the facts' kind.
HeaderResult object_header(
    object_facts::ObjectFacts const& facts, PinButton pin, std::string const& title, std::string const& subtitle);

} // namespace quorven::app::inspector

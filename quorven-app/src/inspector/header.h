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

// The header row: an icon tile, the title column and the Pin button as
// `pin` asks. Returns whether Pin was pressed and the row.
struct HeaderResult {
    bool pin_clicked = false;
    components::Response row;
};
HeaderResult header_row(icons::Icon icon, PinButton pin, std::string const& title, std::string const& subtitle);
// The header row of an object, its icon by the facts' kind.
HeaderResult object_header(
    object_facts::ObjectFacts const& facts, PinButton pin, std::string const& title, std::string const& subtitle);

} // namespace quorven::app::inspector

#pragma once

// The small floating cards stacked in the top-right corner of the page
// canvas, each explaining a part of what the page view shows (isolation,
// findings on the page, the X-ray legend or content coverage, tag roles,
// heat map, paint order, page boxes, measuring), and the operator stepper
// bar at the bottom centre. Rebuilt every frame from the state; only
// hovered flags and content heights survive a frame, in the GUI memory.

#include "state/app_state.h"
#include "theme/color.h"

#include <quorven/core/page_box.h>
#include <quorven/render/xray.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quorven::app::center::canvas::cards {

// What a card shows in its compact form.
struct CardHeader {
    // Only the first four are drawn.
    std::vector<theme::Color32> colours;
    std::optional<std::string> summary;
    std::string title;
    // Compact until hovered, even with room beside the pages.
    bool collapsed = false;
};

struct LegendRow {
    std::vector<theme::Color32> colours;
    std::string label;
};

// Where a page's box comes from: the page itself, a page-tree ancestor, or
// nowhere, when it falls back to another box.
enum class BoxOrigin : std::uint8_t { Own, Inherited, NotSet };

// One page box of the current page as the Page boxes card lists it.
struct PageBoxFact {
    core::Rect rect;
    BoxOrigin origin = BoxOrigin::Own;
    // The box a box that is not set falls back to; its own kind otherwise.
    core::BoxKind falls_back_to = core::BoxKind::MediaBox;
    core::BoxKind kind = core::BoxKind::MediaBox;
};

// The facts of the five boxes of `page`.
[[nodiscard]] std::vector<PageBoxFact> page_box_facts(core::PageInfo const& page);

// What the Page boxes card shows for a box: "= Media", "default" or the
// size "8.5×11" in `unit` at `user_unit`.
[[nodiscard]] std::string box_value_text(PageBoxFact const& fact, units::LengthUnit unit, double user_unit);

// "Media", "Crop", "Bleed", "Trim", "Art".
[[nodiscard]] std::string_view box_short_name(core::BoxKind kind);

// The view is narrow when the pages on screen come within 198 points of
// the canvas's right edge.
[[nodiscard]] bool narrow_view(ImRect const& canvas, std::vector<ImRect> const& pages);

// The Tag roles card's rows: counts by role class of the page's tag boxes,
// the artifact row adding the page's artifact sequences.
struct RoleRow {
    std::uint64_t count = 0;
    core::order::RoleClass role = core::order::RoleClass::Other;
};

// The X-ray card's legend for a colouring, with the invisible-item rows.
// Coloured by tag role, the rows are the role classes the page shows
// (`roles` with a count), and the grey of content no element owns when the
// page has `untagged` content.
[[nodiscard]] std::vector<LegendRow> xray_legend(render::xray::XrayColouring colour_by, bool invisible_items,
    std::vector<RoleRow> const& roles = {}, bool untagged = false);
[[nodiscard]] std::vector<RoleRow> tag_role_rows(
    std::vector<core::view::TagBox> const& boxes, std::uint64_t artifact_sequences);

// The findings of the report located on `page`.
[[nodiscard]] std::uint64_t findings_on_page(core::Document const& document, std::uint32_t page);

// The open document's findings by page, as `findings_on_page` places them,
// gathered into the document's `page_findings` once per report; empty
// without a document or a report.
[[nodiscard]] std::map<std::uint32_t, std::vector<std::uint32_t>> const& page_findings(state::AppState& state);

// Every card and the stepper bar, over `canvas` with the pages at `pages`.
void page_cards(state::AppState& state, ImRect const& canvas, std::vector<ImRect> const& pages);

} // namespace quorven::app::center::canvas::cards

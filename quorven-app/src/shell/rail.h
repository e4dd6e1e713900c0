#pragma once

// The navigation rail down the left edge: the logo and one item per browsing
// tab of the navigator above, Diagnostics, Validation and Settings below.

#include "components/icons.h"
#include "components/response.h"
#include "state/app_state.h"

#include <imgui_internal.h>

#include <optional>
#include <string>

namespace quorven::app::shell::rail {

// Draws the rail into its panel `area`.
void show_rail(state::AppState& state, ImRect const& area);

// One item: a 36-point square in a 52 by 36 cell at the cursor, with its
// icon, its hint tooltip and its accessibility report as `role` (with
// `expanded`, an item that opens a popover, open or not). Returns its
// response; the caller acts on a click.
components::Response rail_item(icons::Icon icon, std::string const& label, bool selected, bool enabled,
    theme::Color32 colour, platform::a11y::Role role, std::optional<bool> expanded = std::nullopt);

// The label of each navigator tab.
[[nodiscard]] char const* tab_label(state::NavigatorTab tab);

} // namespace quorven::app::shell::rail

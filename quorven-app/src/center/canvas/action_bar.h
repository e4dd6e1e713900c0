#pragma once

// The small floating bar of object actions under the selection on the
// canvas. The actions, which of them apply and what they do are the object
// menu's.

#include "components/object_menu.h"
#include "state/app_state.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace quorven::app::center::canvas::action_bar {

using components::ObjectAction;

// The actions of `from` that apply to `target`, in the order of `from`.
[[nodiscard]] std::vector<ObjectAction> applicable(
    std::vector<ObjectAction> const& from, core::SelectionTarget const& target, state::AppState const& state);

// The bar's buttons in one row; the action clicked this frame, if any.
[[nodiscard]] std::optional<ObjectAction> show(std::vector<ObjectAction> const& actions, state::AppState const& state);

// The floating bar under the selection's box `box` (screen points), kept
// above the stepper bar; runs the action chosen.
void show_floating(state::AppState& state, ImRect const& box, ImRect const& canvas);

} // namespace quorven::app::center::canvas::action_bar

#pragma once

// The object actions of a selection, which of them apply to a target, and
// the small floating bar of actions under the selection on the canvas.

#include "state/app_state.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace quorven::app::center::canvas::action_bar {

enum class ObjectAction : std::uint8_t { Isolate, Hide, ShowInTree, Object, RawBytes, StreamBytes, CopyId, CopyJson };
inline constexpr std::size_t action_count = 8;

struct ActionInfo {
    std::string_view label;
    std::uint8_t icon;
    std::string_view description;
    std::string_view shortcut;
};
[[nodiscard]] ActionInfo const& info(ObjectAction action);

// Whether `action` applies to `target` in the state as it is.
[[nodiscard]] bool applies(ObjectAction action, core::SelectionTarget const& target, state::AppState const& state);

// The actions of `from` that apply to `target`, in enumeration order.
[[nodiscard]] std::vector<ObjectAction> applicable(
    std::vector<ObjectAction> const& from, core::SelectionTarget const& target, state::AppState const& state);

// Every action that applies to `target`.
[[nodiscard]] std::vector<ObjectAction> object_menu_actions(
    core::SelectionTarget const& target, state::AppState const& state);

// The bar's buttons in one row; the action clicked this frame, if any.
[[nodiscard]] std::optional<ObjectAction> show(std::vector<ObjectAction> const& actions, state::AppState const& state);

// Carries out `action` on `target`.
void run_object_action(state::AppState& state, ObjectAction action, core::SelectionTarget const& target);

// The floating bar under the selection's box `box` (screen points), kept
// above the stepper bar; runs the action chosen.
void show_floating(state::AppState& state, ImRect const& box, ImRect const& canvas);

} // namespace quorven::app::center::canvas::action_bar

#pragma once

// The context menu of everything that shows a selectable target: a right
// click (or the menu key while it has the keyboard focus) opens the actions
// that apply to the target, and choosing one runs it at once.

#include "components/icons.h"
#include "components/response.h"
#include "state/app_state.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace quorven::app::components {

enum class ObjectAction : std::uint8_t { Isolate, Hide, ShowInTree, Object, RawBytes, StreamBytes, CopyId, CopyJson };
inline constexpr std::size_t object_action_count = 8;

// An action as every place that offers it shows it, menu entry or button:
// its label, its icon, what it does (a tooltip's line) and the key of the
// same operation, when it has one.
struct ActionInfo {
    std::string_view label;
    icons::Icon icon;
    std::string_view description;
    std::string_view shortcut;
};

[[nodiscard]] ActionInfo const& action_info(ObjectAction action);

// Whether `action` applies to `target` now. No side effects.
[[nodiscard]] bool action_applies(
    state::AppState const& state, core::SelectionTarget const& target, ObjectAction action);

// The actions that apply to `target` now, in menu order. No side effects.
[[nodiscard]] std::vector<ObjectAction> object_menu_actions(
    state::AppState const& state, core::SelectionTarget const& target);

// Runs `action` on `target`; the copies go to the clipboard.
void run_object_action(state::AppState& state, core::SelectionTarget const& target, ObjectAction action);

// The text "Copy JSON" puts on the clipboard: the target's facts in the
// pretty layout, without a final line break; none without facts.
[[nodiscard]] std::optional<std::string> target_json(state::AppState const& state, core::SelectionTarget const& target);

// Whether the keys that open a menu from the keyboard (Menu, Shift+F10)
// were pressed this frame; a held key counts once.
[[nodiscard]] bool menu_key_pressed();

// Opens the menu of `target` on a secondary click of `response` (or the
// Menu key, or Shift+F10, while it has the keyboard focus), draws it while
// open and runs the chosen action. Call right after the widget.
void object_menu(Response const& response, state::AppState& state, core::SelectionTarget const& target);

} // namespace quorven::app::components

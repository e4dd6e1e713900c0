#pragma once

// One row of the navigator's lists: the tree view and the object list draw
// every selectable row through it, so that they share one height, one
// indentation, one selection look and one badge language.

#include "components/response.h"
#include "platform/a11y.h"
#include "state/navigator_caches.h"

#include <quorven/core/target.h>

#include <imgui.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quorven::app::state {
struct AppState;
}

namespace quorven::app::navigator {

inline constexpr float row_height = 28.0F;

struct NavRow {
    std::optional<theme::Color32> dot;
    std::string label;
    std::span<NavBadge const> badges;
    std::span<NavBadge const> more_badges;
    std::optional<std::string> detail;
    // The detail as accessibility reads it, when `detail` is cut to fit.
    std::optional<std::string> full_detail;
    std::optional<std::string> hover_detail;
    std::optional<std::string> tooltip;
    std::uint32_t depth = 0;
    bool code_font = false;
    bool selected = false;
    bool inert = false;
    // The row that Tab stops at: the list's one place in the keyboard's
    // order; the arrow keys are the list's own while it has the focus.
    bool tab_stop = false;
    enum class Disclosure : std::uint8_t { Collapsed, Expanded, None };
    Disclosure disclosure = Disclosure::None;
    // How the row reports itself to accessibility.
    platform::a11y::Role role = platform::a11y::Role::TreeItem;
    // The detail is what tells the row apart (an object's type): it is
    // never cut, and the badges that leave it no room are left out; their
    // texts go to the tooltip.
    bool whole_detail = false;
};

struct NavRowResult {
    components::Response response;
    bool arrow_clicked = false;
    bool double_clicked = false;
};

// The hover text of a marked-content reference in the tags tree.
inline constexpr std::string_view inert_tooltip = "Marked content reference: select its tag or open Content";

// Draws `row` over the full width at the cursor with the widget id `id`.
NavRowResult nav_row(ImGuiID id, NavRow const& row);

// The object menu a list asked for this frame: the target of the row that
// was right-clicked (or took the menu key) and that row's response.
struct MenuSlot {
    std::optional<core::SelectionTarget> target;
    components::Response response;
};

// Stores `target` and the row's response in `slot` when the row asks for its
// menu (a secondary click, or the menu key while it has the keyboard focus),
// in place of what an earlier row stored in the same frame.
void request_menu(MenuSlot& slot, NavRowResult const& result, core::SelectionTarget const& target);

// Opens the object menu that `slot` asked for and keeps drawing it while it
// is open; call once a frame after the list's rows, in the list's window.
void show_requested_menu(MenuSlot const& slot, state::AppState& state);

// A row's accessible name: its label and, after a space, its detail.
std::string accessible_name(std::string const& label, std::optional<std::string> const& detail);

} // namespace quorven::app::navigator

namespace quorven::app::navigator {

// Dear ImGui's text field with a hint on a std::string, growing it as the
// user types.
bool input_text(char const* label, char const* hint, std::string& text);

} // namespace quorven::app::navigator

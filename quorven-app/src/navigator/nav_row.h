#pragma once

// One row of the navigator's lists: the tree view and the object list draw
// every selectable row through it, so that they share one height, one
// indentation, one selection look and one badge language.

#include "components/response.h"
#include "platform/a11y.h"
#include "state/navigator_caches.h"

#include <imgui.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>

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
};

struct NavRowResult {
    components::Response response;
    bool arrow_clicked = false;
    bool double_clicked = false;
};

// Draws `row` over the full width at the cursor with the widget id `id`.
NavRowResult nav_row(ImGuiID id, NavRow const& row);

// A row's accessible name: its label and, after a space, its detail.
std::string accessible_name(std::string const& label, std::optional<std::string> const& detail);

} // namespace quorven::app::navigator

namespace quorven::app::navigator {

// Dear ImGui's text field with a hint on a std::string, growing it as the
// user types.
bool input_text(char const* label, char const* hint, std::string& text);

} // namespace quorven::app::navigator

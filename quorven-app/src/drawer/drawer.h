#pragma once

// The drawer below the document view: its height rules, the tab strip with
// counts and summaries, the choice of the active tab as the strip follows
// the navigator and the stepper, its automatic opening, and the body of the
// active tab.

#include "state/app_state.h"
#include "theme/theme.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorven::app::drawer {

using state::DrawerTab;

inline constexpr float strip_height = 34.0F;
inline constexpr float min_height = 96.0F;
inline constexpr float handle_height = 5.0F;

// "Hit stack", "Diagnostics", "Validation", "Operators", "Paint order",
// "References", "Speech".
[[nodiscard]] std::string_view tab_label(DrawerTab tab);

// The tabs the strip shows: the Objects list on the navigator's Objects tab,
// else the stepper's list while the stepper is on, else the page list.
[[nodiscard]] std::span<DrawerTab const> strip_list(state::AppState const& state);

// The panel's height in a centre column of `available` points: the stored
// height clamped into [96, max(available − 160, 96)] (and written back)
// while open, the strip's 34 points while closed.
float panel_height(state::DrawerState& drawer, float available);

// Makes the active tab one of the strip's: Paint order when the list has
// it, else the list's first tab.
void correct_tab(state::AppState& state);

// Opens the drawer when a validation run has ended since it last looked (on
// Validation when the strip offers it) or when the stepper has just come on;
// records what it saw. Returns whether it opened the drawer.
bool follow_runs_and_stepper(state::AppState& state);

// Opens the drawer on `tab`, counting the current run and stepper as seen.
void open_on(state::AppState& state, DrawerTab tab);

// Draws the drawer into `area`, the bottom panel the centre view gives it.
void show_drawer(state::AppState& state, ImRect const& area);

// The count of a tab (0 without a document).
[[nodiscard]] std::uint64_t tab_count(state::AppState& state, DrawerTab tab);

// The layout options of the strip, tried in order.
struct StripOption {
    float spacing = 12.0F;
    float label_gap = 6.0F;
    bool compact = false;
};
inline constexpr std::array<StripOption, 3> strip_options {
    {{12.0F, 6.0F, false}, {8.0F, 4.0F, false}, {8.0F, 4.0F, true}}};

// What the strip needs of each tab to choose its layout.
struct TabMeasure {
    float label_width = 0.0F;
    float chip_width = 0.0F;
    // Whether the tab shows its chip in a full layout and in a compact one.
    bool chip = true;
    bool chip_when_compact = false;
};
// The first option whose row fits into `available` − 20, else the last.
[[nodiscard]] std::size_t choose_option(std::span<TabMeasure const> tabs, float available);

// The chip's size: (max(text width + 10, 16), 16) in JetBrains Mono
// SemiBold at 10 points.
[[nodiscard]] ImVec2 count_chip_size(std::uint64_t count);

// The decoded length of the stream object of the newest revision, kept in
// the derived views; none without a document, such a stream or its data.
[[nodiscard]] std::optional<std::uint64_t> decoded_size(state::AppState& state, std::uint32_t num, std::uint16_t gen);

// "ran {} s ago", "ran {} min ago", "ran {} h ago".
[[nodiscard]] std::string ran_ago(std::chrono::nanoseconds since);

// The summary candidates of the active tab, best first; empty for none.
[[nodiscard]] std::vector<std::string> summary_candidates(state::AppState& state, DrawerTab tab);

// The first candidate that fits `width` whole, else the last one cut.
[[nodiscard]] std::string pick_summary(std::span<std::string const> candidates, theme::FontRef font, float width);

// The drawer's tab strip; writes only the drawer's `open` and `tab`.
void tab_strip(state::AppState& state, ImRect const& area);

// The body of the active tab.
void tab_body(state::AppState& state);

// The monotonic clock as a run instant.
[[nodiscard]] state::RunInstant now_instant();

} // namespace quorven::app::drawer

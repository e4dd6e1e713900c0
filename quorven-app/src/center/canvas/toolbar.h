#pragma once

// The strip across the top of the page canvas: page navigation with the
// "Go to page" field, the render-mode split button, Isolate and Hide, and at
// the right edge the pick, tool and zoom buttons. How much of it carries
// text labels follows the width it has.

#include "state/app_state.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace quorven::app::center::canvas::toolbar {

inline constexpr float toolbar_height = 38.0F;
inline constexpr float zoom_step = 1.25F;

// What the "Go to page" field's text asks for: the 1-based number written
// with an optional "+" and white space around it; none for anything else
// or a value beyond 32 bits.
[[nodiscard]] std::optional<std::uint32_t> parse_page_input(std::string_view text);

// The zoom within 0.1 and 8, and 1 for a result that is not a number.
[[nodiscard]] float clamp_zoom(float zoom);

// "125%": the zoom in percent rounded half to even.
[[nodiscard]] std::string zoom_percent(float zoom);

// The label of a pick mode: "All", "Tags", "Content", "Annotations",
// "Boxes", "Artifacts".
[[nodiscard]] std::string_view pick_label(state::PickMode mode);

// How tightly the toolbar packs its buttons, loosest first; the test dump
// writes the enumerators' values.
enum class Density : std::uint8_t {
    // Every label shown.
    Labels = 0,
    // The Pick button as an icon.
    PickIcon = 1,
    // Also the render-mode button as an icon.
    ModesIcon = 2,
    // Also without Isolate and Hide.
    NoIsolation = 3,
};

// The widths that the density estimate reads.
struct DensityWidths {
    float field = 0.0F;
    float count = 0.0F;
    float zoom = 0.0F;
    // The render-mode main button and the Pick button with their labels.
    float modes_button = 0.0F;
    float pick_button = 0.0F;
};
// The loosest density whose estimated width fits `available`, else the
// tightest.
[[nodiscard]] Density choose_density(DensityWidths const& widths, float available);

// The width of the "Go to page" field for `page_count` pages.
[[nodiscard]] float page_field_width(std::uint32_t page_count);
// The width kept for the zoom percentage button.
[[nodiscard]] float zoom_label_width();

// Applies the field's text when it lost the keyboard focus: goes to the page
// it names, or back to the current page, and asks the canvas to scroll.
void commit_page_input(state::AppState& state);

// Draws the toolbar into the current window, `width` wide.
void show_toolbar(state::AppState& state, std::uint32_t page_count);

} // namespace quorven::app::center::canvas::toolbar

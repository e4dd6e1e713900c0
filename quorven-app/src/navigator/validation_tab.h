#pragma once

// The navigator's Validation tab: the profile selector, what the window
// knows about veraPDF with the panels that get it working, the run
// controls, the summary tiles and the findings of the last run grouped by
// rule.

#include "theme/theme.h"

#include <quorven/core/document.h>
#include <quorven/core/findings.h>
#include <quorven/verapdf/profile.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorven::app::state {
struct AppState;
}

namespace quorven::app::navigator::validation_tab {

// The standard a profile belongs to: "ISO 14289-1", "WCAG 2.2", ...
[[nodiscard]] std::string_view standard_label(verapdf::ValidationProfile const& profile);

// Whether the finding's text holds every term (already lower-cased).
[[nodiscard]] bool finding_matches(core::Document const& document, core::LocatedFinding const& finding,
    std::string_view title, std::vector<std::string> const& terms);

// The install progress text: "1.5 / 34.0 MB" or "1.5 MB", and the bar's
// fraction (none: busy).
[[nodiscard]] std::string progress_text(std::uint64_t done, std::optional<std::uint64_t> total);
[[nodiscard]] std::optional<float> progress_fraction(std::uint64_t done, std::optional<std::uint64_t> total);

// "+3 more", "+1 more p4", "+3 more p2-p5".
[[nodiscard]] std::string more_text(
    std::size_t hidden, std::optional<std::uint32_t> lowest, std::optional<std::uint32_t> highest);

// A text laid out in lines of at most `wrap_width` points (10 at least),
// broken between words (inside a word too long for a line), and cut after
// `max_rows` lines, the last of which then ends with "…".
struct LaidOutText {
    std::vector<std::string> lines;
    float width = 0.0F;
    float height = 0.0F;
};
[[nodiscard]] LaidOutText layout_text(
    theme::FontRef font, std::string_view text, std::size_t max_rows, float wrap_width);

void show_validation(state::AppState& state);

} // namespace quorven::app::navigator::validation_tab

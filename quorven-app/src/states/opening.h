#pragma once

// The opening screen: the card that shows a load's five steps while the
// "quorven-open" thread works, with Cancel; and the program's logo, which
// the welcome screen and the rail place too. Both draw from the state each
// frame and keep nothing of their own.

#include "open.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorven::app::state {
struct AppState;
} // namespace quorven::app::state

namespace quorven::app::states::opening {

// The load steps, one per `core::LoadStage`, as the opening records them.
using Stages = decltype(open::Opening::stages);
inline constexpr std::size_t step_count = std::tuple_size_v<Stages>;

enum class StepState : std::uint8_t { Waiting, Running, Done };

// Done once a later step has reported, or when the step's own report has a
// total above 0 that is all done; running while it has reported otherwise;
// waiting before it or a later step reports.
[[nodiscard]] StepState step_state(Stages const& stages, std::size_t step);

// "Read file structure", "Index objects", "Read page tree", "Capture page
// content", "Build structure tree"; empty beyond the last step.
[[nodiscard]] std::string_view step_label(std::size_t step);

// The count beside a step: none before it reports; the done form with its
// total ("xref + 1 revision", "3 objects") once done; while running the
// running form ("2 / 5 pages" for the capture, the done form for the rest)
// only when its total is above 0. Counts are grouped with commas.
[[nodiscard]] std::optional<std::string> step_count_text(Stages const& stages, std::size_t step);

// The share of the load done, 0 to 1: each step counts a fifth, fully once
// done, done ÷ total of its report while running.
[[nodiscard]] float progress_fraction(Stages const& stages);

// The facts known so far, joined by " · ": the file size, then the object
// and page counts once their steps have finished; empty before any.
[[nodiscard]] std::string facts_line(std::optional<std::uint64_t> file_size, Stages const& stages);

// Draws the card in `area` (the central area, screen points) when an opening
// is under way; nothing otherwise. Cancel abandons the opening after the
// card is drawn.
void show(state::AppState& state, ImRect const& area);

// Abandons the opening under way, if any: its thread is told to stop, its
// later events are dropped, and the status reads "Cancelled opening NAME".
void cancel(state::AppState& state);

// Which image the logo shows at `size` points: the small one (258 pixels a
// side) up to 48 points, the master (1030 pixels) above.
struct LogoImage {
    std::string_view texture_name;
    int pixels = 0;
};
[[nodiscard]] LogoImage logo_image(float size);

// The logo's drawing as an SVG document.
[[nodiscard]] std::string logo_document();

// Lays out the logo at the cursor as a size × size square, described to
// assistive technology as "quorven logo". Its images are drawn and uploaded
// once per window; when the drawing cannot be rasterised the square stays
// empty.
void logo(float size);

} // namespace quorven::app::states::opening

#pragma once

// One page of the canvas in one frame: which image it needs, the image from
// the page cache (or the last one shown while the new one renders), the
// text cards for a page still rendering or one that failed, and the page's
// geometry for what is drawn over it.

#include "page_cache.h"
#include "state/app_state.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <quorven/render/options.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace quorven::app::center::canvas {

// How an image of the page lies on the screen.
struct PageView {
    render::Transform page_to_pixel {1, 0, 0, 1, 0, 0};
    render::Transform pixel_to_page {1, 0, 0, 1, 0, 0};
    ImRect rect;
    std::uint32_t width = 1;
    std::uint32_t height = 1;

    // A page-space point on the screen, and back.
    [[nodiscard]] ImVec2 to_screen(double x, double y) const;
    [[nodiscard]] std::array<double, 2> to_page(ImVec2 point) const;
};

// What the pointer did on the page this frame.
struct Interaction {
    // Page space.
    std::optional<std::array<double, 2>> click;
    std::optional<std::array<double, 2>> hover;
    // Page space: where a drag of the page started this frame, and where it
    // is now; the page senses drags only while the measuring tool is on.
    std::optional<std::array<double, 2>> drag_start;
    std::optional<std::array<double, 2>> drag;
    // The pointer in points from the top-left corner of the page as shown.
    std::optional<std::array<double, 2>> display;
    // What an overlay item chose: a target to select, the far end of a
    // footnote link to go to, a finding whose marker was clicked.
    std::optional<core::SelectionTarget> target;
    std::optional<core::SelectionTarget> go_to;
    std::optional<std::uint32_t> finding;
    // Alt, ctrl, shift, mac command, command.
    std::array<std::uint8_t, 5> modifiers {};
    [[nodiscard]] bool any() const { return click || hover || drag_start || drag || target || go_to || finding; }
};

struct PaintedPage {
    PageView view;
    Interaction interaction;
};

// The render scale in sixteenths of a pixel per point for `zoom` at
// `pixels_per_point`, capped so that no side of a `width` by `height` point
// page exceeds `max_texture_side` pixels.
[[nodiscard]] std::uint32_t scale16_for(
    float zoom, float pixels_per_point, float width, float height, std::uint32_t max_texture_side);

// The paint filter of `page`: up to the stepper's position on the current
// page while the stepper is on, else everything. Page isolation adds its
// filters here when it exists.
[[nodiscard]] render::PaintFilter paint_filter(state::AppState const& state, std::uint32_t page);

// The request of `page` at `scale16`, from the view's render modes.
[[nodiscard]] page_cache::RenderRequest page_request(
    state::AppState const& state, std::uint32_t page, std::uint32_t scale16);

// "Cannot render page {n}: {error chain}".
[[nodiscard]] std::string render_failure_text(std::uint32_t page, page_cache::OpenError const& error);

// The page whose canvas node is the focused one this frame, because the
// canvas holds the keyboard's focus (reached with Tab), or none.
void set_keyboard_page(std::optional<std::uint32_t> page);

// A text card filling `rect`: the page's place while it has no image.
void paint_page_message(ImDrawList* draw_list, ImRect const& rect, std::string const& text, ImU32 colour);

// Paints `page` (`width` by `height` points as laid out) into `rect`; none
// when a card showed instead of an image. `page_error` is an error the
// canvas already holds for the page.
std::optional<PaintedPage> paint_page(state::AppState& state, std::uint32_t page, float width, float height,
    ImRect const& rect, page_cache::OpenError const* page_error,
    std::optional<core::SelectionTarget> const& linked_hover = std::nullopt);

} // namespace quorven::app::center::canvas

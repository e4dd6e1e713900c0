#pragma once

// The scrolling page stack in the centre of the window: every page of the
// open document stacked with 16-point gaps at the current zoom, Fit page
// and Ctrl+wheel zoom with a gliding transition, programmatic scrolling to
// a page, the drop shadows, and the report of what the frame showed.
//
// The stack is laid out in doubles; the toolkit gets positions relative to
// the visible part of the area.

#include "center/canvas/paint.h"
#include "page_cache.h"
#include "state/app_state.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace quorven::app::center::canvas {

inline constexpr float page_gap = 16.0F;
inline constexpr float min_zoom = 0.1F;
inline constexpr float max_zoom = 8.0F;
// A page whose size is not known.
inline constexpr float default_page_width = 612.0F;
inline constexpr float default_page_height = 792.0F;

struct PageSize {
    float width = default_page_width;
    float height = default_page_height;
};

// One page's place in the stack: its size as shown, or an error to show in
// its place.
struct PageSlot {
    std::optional<PageSize> size;
    std::optional<page_cache::OpenError> error;
    [[nodiscard]] PageSize shown() const { return size.value_or(PageSize {}); }
};

// A page whose boxes meet in no more than this, on either side, is laid
// out as A4.
inline constexpr double degenerate_side = 1.0 / 4096.0;
inline constexpr float a4_width = 595.2756F;
inline constexpr float a4_height = 841.8898F;

// A page's size as shown: where its MediaBox and CropBox meet, each side at
// least 1 point (A4 when they hardly meet), its sides swapped for a quarter
// turn.
[[nodiscard]] PageSize shown_page_size(core::PageInfo const& page);

// The slots of every page of `document`, each the size `shown_page_size`
// gives.
[[nodiscard]] std::vector<PageSlot> page_slots(core::Document const& document);

// `zoom` times a pinch or Ctrl+wheel `delta`, within the limits; NaN gives 1.
[[nodiscard]] float zoomed(float zoom, float delta);
// The zoom that fits the largest page in `available` with 32 points free.
[[nodiscard]] float fit_zoom(std::vector<PageSlot> const& slots, state::Vec2 available);

// A rectangle in content coordinates.
struct ContentRect {
    double x0 = 0.0;
    double y0 = 0.0;
    double x1 = 0.0;
    double y1 = 0.0;
};

struct StackLayout {
    double width = 0.0;
    double height = 0.0;
    std::vector<ContentRect> pages;
};

// The page stack at zoom `z` in a space of `available`: centred
// horizontally, and vertically when shorter than the space.
[[nodiscard]] StackLayout layout_stack(std::vector<PageSlot> const& slots, float z, state::Vec2 available);

// The page with the tallest visible part between `top` and `bottom`; the
// later page on a tie; none when no page shows.
[[nodiscard]] std::optional<std::uint32_t> most_visible_page(
    std::vector<ContentRect> const& pages, double top, double bottom);

// The offset that puts the top of `page` 16 points below the top of the
// view, within the scrollable range.
[[nodiscard]] double page_scroll_target(StackLayout const& layout, std::uint32_t page, double viewport_height);

// The slots and the layout of the open document's page stack, kept from
// frame to frame: the slots are read again only when the document's pages
// are not the ones last read, and the stack is laid out again only when
// the slots, the zoom, the space or the scroll bar's width change. A frame
// then costs the few visible pages, not every page of the document.
class StackCache {
public:
    // The slots of `document`'s pages; the pages are known by their list's
    // place in memory and its length, so a document installed in another's
    // place, or pages added to it, are read afresh.
    std::vector<PageSlot> const& slots(core::Document const& document);
    // fit_zoom of the slots last read, from their largest sides kept with
    // them.
    [[nodiscard]] float fit_zoom(state::Vec2 available) const;
    // The stack of the slots last read at zoom `z` in `available`; a stack
    // taller than the space is laid out beside a vertical scroll bar
    // `scrollbar` wide.
    StackLayout const& layout(float z, state::Vec2 available, float scrollbar);

private:
    struct LayoutKey {
        float z = 0.0F;
        state::Vec2 available;
        float scrollbar = 0.0F;
        friend bool operator==(LayoutKey, LayoutKey) = default;
    };
    std::vector<PageSlot> slots_;
    // The slots' sizes as shown, side by side for the layout to go through.
    std::vector<PageSize> sizes_;
    core::PageInfo const* pages_ = nullptr;
    std::size_t page_count_ = 0;
    bool read_ = false;
    // The widest and the tallest slot.
    PageSize largest_ {0.0F, 0.0F};
    StackLayout layout_;
    std::optional<LayoutKey> laid_out_;
};

struct CanvasOutput {
    std::optional<std::uint32_t> current_page;
    std::optional<PageView> current_view;
    std::optional<std::pair<std::uint32_t, Interaction>> interaction;
    // Ascending.
    std::vector<std::uint32_t> visible_pages;
    // In painting order, the current page first.
    std::vector<ImRect> page_rects;
    std::optional<std::uint32_t> most_visible;
    state::Vec2 scroll_offset;
};

// One frame of the canvas over the slots of `stack` in the current window,
// filling the space left in it; `stack` has read the open document's
// slots.
CanvasOutput show_canvas(state::AppState& state, StackCache& stack);

// The canvas of the open document in `rect`, as the centre panel shows it:
// one frame, then the scroll offset, the current page and the placeholders
// kept in step with what it showed. Returns what the frame showed.
CanvasOutput show_canvas(state::AppState& state, ImRect const& rect);

} // namespace quorven::app::center::canvas

/*
 * Lays the pages out as one vertical stack and runs the scrolling, zooming canvas that shows it.
 * StackCache turns the document into page sizes and keeps the last layout; the inner show_canvas
 * settles the zoom, lays out, moves any running scroll on, and then paints the pages in view. The
 * outer show_canvas owns the frame around it: it supplies the cache, stores the offset, picks the
 * current page after a scroll and passes pointer input on. Requests to scroll or reveal travel
 * through the view state and may take several frames to finish.
 */
#include "center/canvas/scroll.h"

#include "center/canvas/measure.h"
#include "center/canvas/pointer.h"
#include "components/draw.h"
#include "components/response.h"

#include "platform/a11y.h"
#include "platform/probe.h"
#include "platform/repaint.h"
#include "theme/motion.h"

#include <quorven/core/view.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <numeric>
#include <span>

namespace quorven::app::center::canvas {

namespace {

constexpr float epsilon = std::numeric_limits<float>::epsilon();
// Taken once from the width and once from the height, so it is the room left on both sides
// together.
constexpr float fit_margin = 32.0F;
constexpr float min_area = 64.0F;
// Ctrl+wheel stands in for a pinch: each notch zooms by a tenth.
constexpr float wheel_zoom_step = 1.1F;

// The id depends on the window that is current, so both axes are asked for before the child window
// opens. The pushed scope keeps the short axis names apart from other ids of the same window.
ImGuiID scroll_tween_id(char const* axis)
{
    ImGui::PushID("canvas-scroll");
    ImGuiID const id = ImGui::GetID(axis);
    ImGui::PopID();
    return id;
}

// A page's drop shadow, skipped when the blurred shadow misses the clip
// rectangle.
void paint_shadow(ImDrawList* draw_list, ImRect const& page, float down, float blur, int alpha)
{
    // How far the blur is taken to spread past the shifted page. For a blur of 70 and a shift of
    // 28 the bounds reach 105 to each side, 77 above the page and 133 below it.
    float const reach = 1.5F * blur;
    ImRect const bounds {page.Min + ImVec2 {-reach, down - reach}, page.Max + ImVec2 {reach, down + reach}};
    ImVec4 const clip = draw_list->_ClipRectStack.back();
    if (bounds.Max.x < clip.x || bounds.Min.x > clip.z || bounds.Max.y < clip.y || bounds.Min.y > clip.w) {
        return;
    }
    components::draw_soft_shadow(
        draw_list, page, 0.0F, {0.0F, down}, blur, theme::black_alpha(static_cast<std::uint8_t>(alpha)));
}

// Whether the pointer's report on `page` may make it the current page. A
// pointer that rests while the pages change under it (a scroll, a page
// chosen by a key or a button, a bar over the page that went away) has not
// chosen the page it now lies over: only moving onto it or pressing on it
// does. Otherwise the page under a resting pointer would take the current
// page back from whatever had just set it, and with it the page isolation.
bool pointer_chose(Interaction const& interaction, std::uint32_t page, std::uint32_t current)
{
    bool const only_hover = !interaction.click && !interaction.drag_start && !interaction.drag && !interaction.target
        && !interaction.go_to && !interaction.finding;
    ImVec2 const moved = ImGui::GetIO().MouseDelta;
    return page == current || !only_hover || moved.x != 0.0F || moved.y != 0.0F;
}

// The widest and the tallest of `sizes`, each on its own.
PageSize largest_size(std::span<PageSize const> sizes)
{
    PageSize largest {0.0F, 0.0F};
    for (PageSize const size : sizes) {
        largest.width = std::max(largest.width, size.width);
        largest.height = std::max(largest.height, size.height);
    }
    return largest;
}

std::vector<PageSize> shown_sizes(std::vector<PageSlot> const& slots)
{
    std::vector<PageSize> sizes;
    sizes.reserve(slots.size());
    for (PageSlot const& slot : slots) {
        sizes.push_back(slot.shown());
    }
    return sizes;
}

// The widest page and the height of the whole stack with its gaps, at zoom
// `z`.
struct StackExtent {
    double widest = 0.0;
    // Starts with the gap above the first page; each page then adds the gap below itself, so two
    // pages have three gaps.
    double stack = page_gap;
};

StackExtent stack_extent(std::span<PageSize const> sizes, float z)
{
    StackExtent extent;
    for (PageSize const size : sizes) {
        extent.widest = std::max(extent.widest, static_cast<double>(size.width) * z);
        extent.stack += static_cast<double>(size.height) * z + page_gap;
    }
    return extent;
}

// Lays the pages of `sizes` out into `layout`, whose list of places is
// reused: a frame that lays out a large document again (a resize, a zoom
// gliding) then writes over the places it has, and allocates nothing.
void place_pages(
    std::span<PageSize const> sizes, float z, state::Vec2 available, StackExtent extent, StackLayout& layout)
{
    layout.pages.clear();
    if (sizes.empty()) {
        // An empty document still gets a layout that fills the view.
        layout.width = std::max<double>(available.x, 2.0 * page_gap);
        layout.height = std::max<double>(available.y, page_gap);
        return;
    }
    layout.width = std::max<double>(available.x, extent.widest + 2.0 * page_gap);
    layout.height = std::max<double>(available.y, extent.stack);
    // Centres a stack that is shorter than the view. For a taller one the layout is as high as the
    // stack, the first term is zero, and the first page starts one gap down.
    double y = (layout.height - extent.stack) / 2.0 + page_gap;
    layout.pages.reserve(sizes.size());
    for (PageSize const size : sizes) {
        double const width = static_cast<double>(size.width) * z;
        double const height = static_cast<double>(size.height) * z;
        double const x0 = (layout.width - width) / 2.0;
        layout.pages.push_back({x0, y, x0 + width, y + height});
        y += height + page_gap;
    }
}

// Gives the zoom at which the widest and the tallest page both fit, even when they are different
// pages. For 600 by 800 in a view of 1032 by 832 the ratios are 1.67 and 1, and the smaller one
// counts. Sizes that are zero or NaN, as with no pages at all, give 1.
float fit_largest(PageSize largest, state::Vec2 available)
{
    if (!(largest.width > 0.0F) || !(largest.height > 0.0F)) {
        return 1.0F;
    }
    float const fit
        = std::clamp(std::min((available.x - fit_margin) / largest.width, (available.y - fit_margin) / largest.height),
            min_zoom, max_zoom);
    return std::isnan(fit) ? 1.0F : fit;
}

} // namespace

// The size is that of the overlap of the two boxes: a media box from 0 to 612 and a crop box from
// 100 to 700 leave a width of 512. The outer maximum turns boxes that do not meet into a side of
// zero, which then falls back to A4.
PageSize shown_page_size(core::PageInfo const& page)
{
    core::Rect const& media = page.media_box;
    core::Rect const& crop = page.crop_box;
    double const left = std::max(media.x0, crop.x0);
    double const bottom = std::max(media.y0, crop.y0);
    double const width = std::max(std::min(media.x1, crop.x1), left) - left;
    double const height = std::max(std::min(media.y1, crop.y1), bottom) - bottom;
    PageSize size {a4_width, a4_height};
    // A degenerate (or unreadable) box is laid out as A4 rather than as a
    // sliver that no zoom would show.
    auto const shown_width = static_cast<float>(width);
    auto const shown_height = static_cast<float>(height);
    if (width > degenerate_side && height > degenerate_side && std::isfinite(shown_width)
        && std::isfinite(shown_height)) {
        size = {std::max(shown_width, 1.0F), std::max(shown_height, 1.0F)};
    }
    // Comes last, so that the A4 fallback is turned as well. Other rotations leave width and
    // height as they are.
    if (page.rotation == 90 || page.rotation == 270) {
        std::swap(size.width, size.height);
    }
    return size;
}

// One slot for each page in document order; the rest of the code uses the same index for slots,
// places and pages.
std::vector<PageSlot> page_slots(core::Document const& document)
{
    std::vector<PageSlot> slots;
    slots.reserve(document.pages.size());
    for (core::PageInfo const& page : document.pages) {
        PageSlot slot;
        slot.size = shown_page_size(page);
        slots.push_back(std::move(slot));
    }
    return slots;
}

float zoomed(float zoom, float delta)
{
    float const next = std::clamp(zoom * delta, min_zoom, max_zoom);
    // clamp passes a NaN through, so it is replaced here before it can stay in the view state.
    return std::isnan(next) ? 1.0F : next;
}

float fit_zoom(std::vector<PageSlot> const& slots, state::Vec2 available)
{
    return fit_largest(largest_size(shown_sizes(slots)), available);
}

// Lays out from scratch in the whole of the available space. It takes nothing off for a scroll
// bar, which StackCache::layout does.
StackLayout layout_stack(std::vector<PageSlot> const& slots, float z, state::Vec2 available)
{
    std::vector<PageSize> const sizes = shown_sizes(slots);
    StackLayout layout;
    place_pages(sizes, z, available, stack_extent(sizes, z), layout);
    return layout;
}

std::optional<std::uint32_t> most_visible_page(std::vector<ContentRect> const& pages, double top, double bottom)
{
    // The pages lie in order, so the search starts at the first page that
    // reaches below the top.
    auto first = std::ranges::lower_bound(pages, top, {}, &ContentRect::y1);
    std::optional<std::uint32_t> best;
    double tallest = 0.0;
    for (auto it = first; it != pages.end() && it->y0 < bottom; ++it) {
        double const visible = std::max(std::min(it->y1, bottom) - std::max(it->y0, top), 0.0);
        // On a tie the later page wins: with pages at 0 to 50 and 60 to 110 in a view from 0 to
        // 110, both show 50 and the result is 1. A view that lies wholly in a gap gives no page.
        if (visible > 0.0 && visible >= tallest) {
            tallest = visible;
            best = static_cast<std::uint32_t>(it - pages.begin());
        }
    }
    return best;
}

double page_scroll_target(StackLayout const& layout, std::uint32_t page, double viewport_height)
{
    double const max_y = std::max(layout.height - viewport_height, 0.0);
    if (page >= layout.pages.size()) {
        return 0.0;
    }
    // Leaves one gap visible above the page. The last pages may not reach the top of the view,
    // since the offset stops where the content ends.
    return std::clamp(layout.pages[page].y0 - page_gap, 0.0, max_y);
}

// Must run before fit_zoom and layout, which read the sizes collected here. The address and the
// number of the pages tell whether the slots still belong to this document.
std::vector<PageSlot> const& StackCache::slots(core::Document const& document)
{
    if (!read_ || pages_ != document.pages.data() || page_count_ != document.pages.size()) {
        slots_ = page_slots(document);
        sizes_ = shown_sizes(slots_);
        largest_ = largest_size(sizes_);
        pages_ = document.pages.data();
        page_count_ = document.pages.size();
        read_ = true;
        // The layout key holds no trace of the pages, so a new document at the same zoom and size
        // would otherwise get the old places.
        laid_out_.reset();
    }
    return slots_;
}

float StackCache::fit_zoom(state::Vec2 available) const
{
    return fit_largest(largest_, available);
}

// Returns a reference to the one kept layout, which the next call with another key overwrites. The
// height of the stack does not depend on the width, so taking the scroll bar off the width needs
// no second measuring.
StackLayout const& StackCache::layout(float z, state::Vec2 available, float scrollbar)
{
    LayoutKey const key {z, available, scrollbar};
    if (laid_out_ != key) {
        StackExtent const extent = stack_extent(sizes_, z);
        state::Vec2 space = available;
        if (extent.stack > available.y) {
            // The vertical scroll bar takes its width from the view; a stack
            // that fits beside it gets no horizontal one.
            space.x -= scrollbar;
        }
        place_pages(sizes_, z, space, extent, layout_);
        laid_out_ = key;
    }
    return layout_;
}

// Runs one frame of the scroll area in a fixed order. Zoom comes before layout, because the places
// depend on it; the scroll offset is settled before the child window opens, because ImGui takes it
// for the next window; pages are painted last, against the offset the window really has. It needs
// a document.
CanvasOutput show_canvas(state::AppState& state, StackCache& stack)
{
    std::vector<PageSlot> const& slots = stack.slots(state.document->document);
    state::ViewState& view = state.view;
    state::DocumentView& doc_view = state.document->view;
    ImGuiIO const& io = ImGui::GetIO();
    CanvasOutput output;

    ImVec2 const origin = ImGui::GetCursorScreenPos();
    ImVec2 const space = ImGui::GetContentRegionAvail();
    state::Vec2 const available {std::max(space.x, min_area), std::max(space.y, min_area)};
    // Hovering the inner scroll area counts as well, since that child window covers this one.
    bool const over_area = ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows)
        && ImGui::IsMouseHoveringRect(origin, origin + ImVec2 {available.x, available.y});

    // Zoom.
    if (over_area && io.KeyCtrl && io.MouseWheel != 0.0F) {
        // One notch forward multiplies the zoom by 1.1, two by 1.21, and one back divides it by
        // 1.1.
        float const delta = std::pow(wheel_zoom_step, io.MouseWheel);
        if (std::abs(delta - 1.0F) > epsilon) {
            view.zoom = zoomed(view.zoom, delta);
            doc_view.manual_zoom = true;
        }
    }
    // Until the user zooms by hand, the zoom follows the size of the view. A positive drawer_reach
    // is added to the height first, so the pages are fitted as if the view were taller by that
    // much.
    if (!doc_view.manual_zoom) {
        float const fit = stack.fit_zoom({available.x, available.y + std::max(view.drawer_reach, 0.0F)});
        if (std::abs(fit - view.zoom) > epsilon) {
            view.zoom = fit;
            platform::request_repaint();
        }
    }
    // view.zoom is where the zoom is going, z is what this frame shows. While it glides, the
    // layout differs from frame to frame.
    float const z = theme::motion::animate_in_out(ImGui::GetID("canvas-zoom"), view.zoom);

    // Layout.
    StackLayout const& layout = stack.layout(z, available, ImGui::GetStyle().ScrollbarSize);
    state::Vec2 const content {static_cast<float>(layout.width), static_cast<float>(layout.height)};
    bool const layout_changed = !(content == view.content_size) || !(available == view.available_size);
    if (layout_changed) {
        view.content_size = content;
        view.available_size = available;
        // Keeps the outer show_canvas from reading the shift that a new layout causes as a scroll
        // by the user.
        view.settle_frames = 2;
    }

    // Scrolling.
    state::Vec2 const viewport = view.viewport_size == state::Vec2 {} ? available : view.viewport_size;
    std::optional<state::Vec2> forced;
    ImGuiID const tween_x = scroll_tween_id("x");
    ImGuiID const tween_y = scroll_tween_id("y");
    if (doc_view.pending_scroll || view.scroll_to_offset) {
        // A target worked out now would be wrong once the pages move again, so the request stays
        // and is tried again in the next frame.
        if (layout_changed) {
            platform::request_repaint();
        } else {
            double const max_y = std::max(layout.height - viewport.y, 0.0);
            std::optional<state::Vec2> target;
            // A page number past the end sets no target, but the request is still cleared.
            if (doc_view.pending_scroll && *doc_view.pending_scroll < slots.size()) {
                target = state::Vec2 {view.scroll_offset.x,
                    static_cast<float>(page_scroll_target(layout, *doc_view.pending_scroll, viewport.y))};
            }
            doc_view.pending_scroll.reset();
            // Handled second, so an exact offset overrides a page asked for in the same frame.
            if (view.scroll_to_offset) {
                double const max_x = std::max(layout.width - viewport.x, 0.0);
                target = state::Vec2 {static_cast<float>(std::clamp<double>(view.scroll_to_offset->x, 0.0, max_x)),
                    static_cast<float>(std::clamp<double>(view.scroll_to_offset->y, 0.0, max_y))};
                view.scroll_to_offset.reset();
            }
            if (target) {
                // Drops what the tweens remember and gives them the present offset, so that the
                // glide starts from where the view is now.
                theme::motion::forget(tween_x);
                theme::motion::forget(tween_y);
                static_cast<void>(theme::motion::animate(
                    tween_x, view.scroll_offset.x, 1.0F, theme::motion::ease_in_out_cubic, false));
                static_cast<void>(theme::motion::animate(
                    tween_y, view.scroll_offset.y, 1.0F, theme::motion::ease_in_out_cubic, false));
                view.scroll_animation = target;
            }
        }
    }
    if (view.scroll_animation) {
        // Turning the wheel takes over from a running scroll. With Ctrl held the wheel zooms, and
        // the scroll goes on.
        if (over_area && (io.MouseWheel != 0.0F || io.MouseWheelH != 0.0F) && !io.KeyCtrl) {
            view.scroll_animation.reset();
        } else if (layout_changed && !doc_view.pending_scroll) {
            platform::request_repaint();
        } else {
            state::Vec2 const target = *view.scroll_animation;
            float const ax = theme::motion::animate_in_out(tween_x, target.x);
            float const ay = theme::motion::animate_in_out(tween_y, target.y);
            // Within half a point on both axes the scroll lands exactly on its target and ends.
            if (std::max(std::abs(ax - target.x), std::abs(ay - target.y)) < 0.5F) {
                forced = target;
                view.scroll_animation.reset();
            } else {
                forced = state::Vec2 {ax, ay};
                platform::request_repaint();
            }
            // Renewed on each frame of the glide, so that the pages passing by do not become the
            // current page.
            view.settle_frames = 2;
        }
    }

    doc_view.linked_hover_shown.reset();
    // Taken out before the pages are painted, so a hover counts for one frame unless it is set
    // again.
    std::optional<core::SelectionTarget> const linked_hover = std::exchange(doc_view.linked_hover, std::nullopt);

    // The scroll area.
    ImGui::SetNextWindowContentSize({content.x, content.y});
    if (forced) {
        ImGui::SetNextWindowScroll({forced->x, forced->y});
    }
    ImGuiWindowFlags flags = ImGuiWindowFlags_HorizontalScrollbar | ImGuiWindowFlags_NoSavedSettings;
    // Otherwise the same turn of the wheel would zoom and scroll at once.
    if (io.KeyCtrl) {
        flags |= ImGuiWindowFlags_NoScrollWithMouse;
    }
    ImGui::BeginChild("canvas-scroll", {available.x, available.y}, ImGuiChildFlags_None, flags);
    ImGuiWindow const* window = ImGui::GetCurrentWindow();
    // Tab stops at the canvas as a whole (the toolkit's focus ring goes
    // round it): the current page's node is then the focused one.
    bool const keyboard_here = components::has_keyboard_focus(window->ChildId)
        || (window->ParentWindow != nullptr && components::has_keyboard_focus(window->ParentWindow->ChildId));
    set_keyboard_page(keyboard_here ? std::optional<std::uint32_t> {doc_view.page} : std::nullopt);
    ImRect const inner = window->InnerRect;
    double const scroll_x = ImGui::GetScrollX();
    double const scroll_y = ImGui::GetScrollY();
    double const top = scroll_y;
    double const bottom = scroll_y + inner.GetHeight();
    // Subtracts the scroll while still in double and narrows afterwards, which keeps pages far
    // down a long document in their exact place.
    auto to_screen = [&](ContentRect const& rect) {
        return ImRect {{inner.Min.x + static_cast<float>(rect.x0 - scroll_x),
                           inner.Min.y + static_cast<float>(rect.y0 - scroll_y)},
            {inner.Min.x + static_cast<float>(rect.x1 - scroll_x),
                inner.Min.y + static_cast<float>(rect.y1 - scroll_y)}};
    };
    output.most_visible = most_visible_page(layout.pages, top, bottom);

    // The pages that touch the viewport, found from the first one below
    // its top, the current page first.
    std::vector<std::uint32_t> visible;
    auto const first = std::ranges::lower_bound(layout.pages, top, {}, &ContentRect::y1);
    for (auto it = first; it != layout.pages.end() && it->y0 <= bottom; ++it) {
        visible.push_back(static_cast<std::uint32_t>(it - layout.pages.begin()));
    }
    ImDrawList* draw_list = ImGui::GetWindowDrawList();
    // Shadows of the pages next to the visible ones reach into the view too.
    std::size_t const shadow_first = visible.empty() ? 0 : (visible.front() > 0 ? visible.front() - 1 : 0);
    // One past the last page to draw: with pages 3 to 5 in view, shadows are painted for 2 to 6.
    // All shadows come before the first page, so none falls on top of a neighbour.
    std::size_t const shadow_last
        = visible.empty() ? 0 : std::min<std::size_t>(visible.back() + 2, layout.pages.size());
    for (std::size_t page = shadow_first; page < shadow_last; ++page) {
        ImRect const rect = to_screen(layout.pages[page]);
        constexpr int deep_alpha = 184;
        constexpr int near_alpha = 102;
        paint_shadow(draw_list, rect, 28.0F, 70.0F, deep_alpha);
        paint_shadow(draw_list, rect, 2.0F, 6.0F, near_alpha);
    }
    // The first page with an accepted interaction wins further down, so the current page is asked
    // first.
    std::stable_partition(visible.begin(), visible.end(), [&](std::uint32_t page) { return page == doc_view.page; });
    std::size_t const page_count = state.document ? state.document->document.pages.size() : 0;
    // Where the selection to reveal lies, looked up only while one waits.
    std::optional<core::view::NodeBounds> const found = view.reveal && state.document && state.document->selection
        ? state::ready_node_bounds(state.document->document, *state.document->selection)
        : std::nullopt;
    bool const revealing = found.has_value();
    core::view::NodeBounds const reveal_at = found.value_or(core::view::NodeBounds {});
    for (std::uint32_t const page : visible) {
        if (page >= page_count) {
            continue;
        }
        ImRect const rect = to_screen(layout.pages[page]);
        PageSize const size = slots[page].shown();
        output.visible_pages.push_back(page);
        output.page_rects.push_back(rect);
        platform::probe::record_rect(
            fmt::format("canvas.page.{}", page), rect.Min.x, rect.Min.y, rect.Max.x, rect.Max.y);
        // Points into the cached slot, which stays in place for the whole frame.
        page_cache::OpenError const* error = slots[page].error ? &*slots[page].error : nullptr;
        std::optional<PaintedPage> painted
            = paint_page(state, page, size.width, size.height, rect, error, linked_hover);
        if (!painted) {
            continue;
        }
        if (revealing && reveal_at.page == page && view.reveal) {
            // Centres the selection: the scroll starts on the next frame. A
            // selection just clicked where the pointer still lies (an
            // Alt-click going deeper at one spot) is where the user looks
            // already: moving the page would take the spot away from under
            // the pointer. A selection made elsewhere is centred wherever
            // the pointer rests.
            ImVec2 const a = painted->view.to_screen(reveal_at.rect.x0, reveal_at.rect.y0);
            ImVec2 const b = painted->view.to_screen(reveal_at.rect.x1, reveal_at.rect.y1);
            ImRect const box {ImMin(a, b), ImMax(a, b)};
            bool const clicked_here = box.Contains(io.MouseClickedPos[ImGuiMouseButton_Left])
                && ImGui::GetTime() - io.MouseClickedTime[ImGuiMouseButton_Left] < 2.0;
            bool const pointed = over_area && inner.Contains(io.MousePos) && box.Contains(io.MousePos) && clicked_here;
            if (!pointed) {
                // Turns the centre on screen into one in the content, then takes off half the
                // view. With the view at x 100 and 800 wide, a scroll of 50 and a box centred at
                // 700, the centre is 650 and the offset 250. The range is clamped when the scroll
                // starts.
                double const centre_x = (a.x + b.x) / 2.0 - inner.Min.x + scroll_x;
                double const centre_y = (a.y + b.y) / 2.0 - inner.Min.y + scroll_y;
                view.scroll_to_offset = state::Vec2 {
                    static_cast<float>(centre_x - available.x / 2.0), static_cast<float>(centre_y - available.y / 2.0)};
                platform::request_repaint();
            }
            // The request is done in both cases, also when the view stays where it is.
            view.reveal = false;
        }
        if (page == doc_view.page) {
            output.current_page = page;
            output.current_view = painted->view;
        }
        if (!output.interaction && painted->interaction.any()
            && pointer_chose(painted->interaction, page, doc_view.page)) {
            output.interaction = std::make_pair(page, painted->interaction);
        }
    }
    // The current page was put first for painting; the binary searches below need ascending order.
    std::ranges::sort(output.visible_pages);
    // A request still set here was not met by a painted page. Without bounds it is dropped. With
    // bounds on a page out of view, that page is scrolled to and the request is kept, so that the
    // selection can be centred once its page is painted.
    if (view.reveal) {
        if (!revealing) {
            view.reveal = false;
        } else if (!view.scroll_animation && !doc_view.pending_scroll
            && !std::ranges::binary_search(output.visible_pages, reveal_at.page)) {
            // Asked once: asking again while the scroll runs would restart
            // it from where it is every frame.
            doc_view.pending_scroll = reveal_at.page;
            platform::request_repaint();
        }
    }
    ImGui::Dummy({0.0F, 0.0F});
    view.viewport_size = {inner.GetWidth(), inner.GetHeight()};
    // Held to the range of this frame's layout, so that callers never see an offset past the end
    // of the content.
    output.scroll_offset
        = {static_cast<float>(std::clamp<double>(scroll_x, 0.0, std::max(layout.width - inner.GetWidth(), 0.0))),
            static_cast<float>(std::clamp<double>(scroll_y, 0.0, std::max(layout.height - inner.GetHeight(), 0.0)))};
    platform::a11y::Node area;
    area.id = ImGui::GetID("canvas-scroll-area");
    area.role = platform::a11y::Role::Group;
    area.name = "Pages";
    area.x0 = inner.Min.x;
    area.y0 = inner.Min.y;
    area.x1 = inner.Max.x;
    area.y1 = inner.Max.y;
    area.value = fmt::format("{:.0f}", output.scroll_offset.y);
    area.numeric = output.scroll_offset.y;
    // With the current page out of view, the area itself holds the focus.
    area.focused = keyboard_here && !std::ranges::binary_search(output.visible_pages, doc_view.page);
    // The keyboard page applies only while this canvas paints its pages.
    set_keyboard_page(std::nullopt);
    platform::a11y::report(std::move(area));
    ImGui::EndChild();
    return output;
}

// Wraps the canvas in a child window at `rect` and applies what the frame reported. Without a
// document it does nothing. The stack cache is made on first use and kept with the document's
// views, so each document has its own.
CanvasOutput show_canvas(state::AppState& state, ImRect const& rect)
{
    if (!state.document) {
        return {};
    }
    std::shared_ptr<StackCache>& stack = state.document->views.page_stack;
    if (!stack) {
        stack = std::make_shared<StackCache>();
    }
    ImGui::SetCursorScreenPos(rect.Min);
    ImGui::BeginChild("canvas", rect.GetSize(), ImGuiChildFlags_None,
        ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoSavedSettings);
    CanvasOutput const output = show_canvas(state, *stack);
    ImGui::EndChild();

    state::ViewState& view = state.view;
    state::DocumentView& doc_view = state.document->view;
    view.scroll_offset = output.scroll_offset;
    // After a new layout or a glide, two frames pass before a change of offset may pick the
    // current page: the count goes from 2 to 1 to 0, and the third frame compares again.
    if (view.settle_frames > 0) {
        --view.settle_frames;
    } else if (output.most_visible && !(output.scroll_offset == view.last_scroll_offset)) {
        static_cast<void>(state::go_to_page(state, *output.most_visible));
    }
    // Updated during the settling frames too, so that their movement is not taken for a scroll
    // afterwards.
    view.last_scroll_offset = output.scroll_offset;
    act_on_pointer(state, output);
    handle_pointer_keys(state);
    page_cache::keep_last_shown(
        state.document->page_cache, std::set<std::uint32_t>(output.visible_pages.begin(), output.visible_pages.end()));

    // This is the zoom aimed at, which differs from the one on screen while the zoom glides.
    platform::probe::record_value("canvas.zoom", static_cast<double>(view.zoom));
    platform::probe::record_value("canvas.manual_zoom", doc_view.manual_zoom);
    platform::probe::record_value("canvas.page", static_cast<double>(doc_view.page));
    platform::probe::record_value("canvas.scroll_y", static_cast<double>(view.scroll_offset.y));
    platform::probe::record_value("canvas.scroll_x", static_cast<double>(view.scroll_offset.x));
    platform::probe::record_value("canvas.content_height", static_cast<double>(view.content_size.y));
    platform::probe::record_value("canvas.textures", static_cast<double>(textures::live_count()));
    platform::probe::record_value("canvas.pending", static_cast<double>(state.document->page_cache.pending.size()));
    platform::probe::record_value("canvas.visible", fmt::format("{}", fmt::join(output.visible_pages, ",")));
    return output;
}

} // namespace quorven::app::center::canvas

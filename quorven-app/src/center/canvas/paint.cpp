/*
 * Turns one page of the document into what the canvas shows in a frame. paint_page derives a
 * render scale and a filter from the view state, asks the page cache for a matching image, and
 * draws either that image or a text card. When an image shows, its own transforms become the
 * PageView that pointer sensing, the overlay and the page menu all use to convert between screen
 * and page. The steps run in a fixed order each frame: poll the cache, look up, draw, sense input,
 * paint the overlay, then run the menu and report to accessibility.
 */
#include "center/canvas/paint.h"

#include "center/canvas/overlay.h"
#include "center/canvas/overlay_paint.h"
#include "center/canvas/pointer.h"
#include "center/canvas/tag_overlay.h"
#include "platform/a11y.h"
#include "platform/probe.h"
#include "platform/repaint.h"
#include "state/isolation.h"

#include <quorven/render/targets.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace quorven::app::center::canvas {

namespace {

constexpr char const* rendering_text = "Rendering...";

// Kept between frames until set_keyboard_page changes it, so it has to be set before the pages are
// painted for report_page to use it in that frame.
std::optional<std::uint32_t> keyboard_page;

// Moves each edge outwards by `by`; a rect from (10, 10) to (20, 20) grown by 2 runs from (8, 8)
// to (22, 22).
ImRect grown(ImRect rect, float by)
{
    return {rect.Min - ImVec2 {by, by}, rect.Max + ImVec2 {by, by}};
}

// The page's canvas for accessibility; a page without an image carries its
// card's text as its value, one with an image the description of the
// selection on it.
void report_page(std::uint32_t page, ImRect const& rect, std::string card = {}, ImGuiID focus_id = 0)
{
    platform::a11y::Node node;
    // paint_page calls this outside its own PushID scope, so a page keeps the same node id whether
    // it shows a card or an image.
    node.id = ImGui::GetID(static_cast<int>(page));
    // Cards pass a focus id of 0, which is also what ImGui reports when nothing has the focus;
    // without the test for 0 every card would then count as focused.
    node.focused = (focus_id != 0 && ImGui::GetFocusID() == focus_id) || keyboard_page == page;
    node.role = platform::a11y::Role::Canvas;
    node.name = fmt::format("Page {} canvas", page + 1);
    node.x0 = rect.Min.x;
    node.y0 = rect.Min.y;
    node.x1 = rect.Max.x;
    node.y1 = rect.Max.y;
    node.value = std::move(card);
    platform::a11y::report(std::move(node));
}

} // namespace

void set_keyboard_page(std::optional<std::uint32_t> page)
{
    keyboard_page = page;
}

// Goes from page space to image pixels, then to a fraction of the image, then to the rect. With an
// image 200 pixels wide in a rect 100 points wide that starts at x = 10, pixel 50 is the fraction
// 0.25 and lands at x = 35. The image's pixel size and the rect's size may therefore differ
// freely.
ImVec2 PageView::to_screen(double x, double y) const
{
    auto const pixel = render::apply(page_to_pixel, x, y);
    double const u = pixel[0] / std::max<double>(width, 1);
    double const v = pixel[1] / std::max<double>(height, 1);
    return {
        rect.Min.x + static_cast<float>(u * rect.GetWidth()), rect.Min.y + static_cast<float>(v * rect.GetHeight())};
}

std::array<double, 2> PageView::to_page(ImVec2 point) const
{
    // The lower bound keeps a collapsed rect from dividing by zero. Points outside the rect are
    // not clamped and give fractions below 0 or above 1.
    double const u = (point.x - rect.Min.x) / std::max(rect.GetWidth(), 1e-6F);
    double const v = (point.y - rect.Min.y) / std::max(rect.GetHeight(), 1e-6F);
    return render::apply(pixel_to_page, u * width, v * height);
}

// Zoom 1.5 at 2 pixels per point gives 1.5 * 2 * 16 = 48 sixteenths, or 3 pixels per point. The
// result is at least 1, also for a zoom that is zero, negative or not a number.
std::uint32_t scale16_for(float zoom, float pixels_per_point, float width, float height, std::uint32_t max_texture_side)
{
    float const wanted = std::round(zoom * pixels_per_point * 16.0F);
    std::uint32_t scale16 = 1;
    if (std::isfinite(wanted) && wanted > 1.0F) {
        // 4294967040 is the largest float below 2^32. Converting a larger float to a 32-bit
        // integer is undefined, so such values stop here.
        scale16 = wanted >= 4294967040.0F ? 4294967040U : static_cast<std::uint32_t>(wanted);
    }
    float const side = std::max(std::max(width, height), 1.0F);
    // Rounded down so that the longer side stays within the limit: for 792 points and 8192 pixels,
    // 8192 / 792 * 16 is about 165.5, and 165 gives 8167.5 pixels where 166 would give 8217.
    float const cap_value = std::floor(static_cast<float>(max_texture_side) / side * 16.0F);
    std::uint32_t cap = 1;
    if (std::isfinite(cap_value) && cap_value > 1.0F) {
        cap = cap_value >= 4294967040.0F ? 4294967040U : static_cast<std::uint32_t>(cap_value);
    }
    return std::min(scale16, cap);
}

// Chooses among four cases from two questions: whether the stepper is on for this page, and
// whether the isolation belongs to this page. The stepper counts only on the current page, so
// other visible pages are not cut short by its position.
render::PaintFilter paint_filter(state::AppState const& state, std::uint32_t page)
{
    state::DocumentView const& doc_view = state::view_of(state);
    bool const stepping = doc_view.stepper.on && page == doc_view.page;
    std::optional<state::Isolation> const& isolation = doc_view.isolation;
    bool const isolated = isolation && isolation->page == page && state.document;
    if (!isolated) {
        return stepping ? render::PaintFilter {render::PaintUpTo {doc_view.stepper.position}} : render::PaintAll {};
    }
    core::Document const& document = state.document->document;
    render::OperatorSet const node = render::target_operators(document, isolation->node);
    bool const hiding = isolation->mode == state::hide_mode;
    if (!stepping) {
        return hiding ? render::PaintFilter {render::PaintExcept {node}} : render::PaintOnly {node};
    }
    // Stepping through an isolated page paints what the isolation shows, up
    // to the stepper's operator.
    render::OperatorSet shown;
    // With node operators 3 and 5, captured operators 0 to 7 and the stepper at 4, showing the
    // node gives {3} and hiding it gives {0, 1, 2, 4}. Hiding needs the page's capture to know
    // which other operators exist; until it is ready the set stays empty.
    if (!hiding) {
        for (std::uint32_t const op : node) {
            if (op <= doc_view.stepper.position) {
                shown.insert(op);
            }
        }
    } else if (auto const captured = document.captured.ready(page)) {
        for (core::capture::CapturedOp const& op : captured->ops) {
            if (op.exec_index <= doc_view.stepper.position && !node.contains(op.exec_index)) {
                shown.insert(op.exec_index);
            }
        }
    }
    return render::PaintOnly {std::move(shown)};
}

// Collects each view setting that changes the image into one request. With the clip mode on, a
// document must be open, which paint_page checks before it calls this.
page_cache::RenderRequest page_request(state::AppState const& state, std::uint32_t page, std::uint32_t scale16)
{
    state::ViewState const& view = state.view;
    state::DocumentView const& doc_view = state::view_of(state);
    page_cache::RenderRequest request;
    request.page = page;
    request.scale16 = scale16;
    request.filter = paint_filter(state, page);
    if (view.xray) {
        request.xray = page_cache::XRay {view.options.invisible_items, view.options.colour_by, 128};
    }
    request.alpha_tints = view.alpha;
    // A selection clips only the page it lies on. A selected glyph has no clip of its own here and
    // uses the operator given by its exec_index.
    if (view.clip && page == doc_view.page && state.document->selection) {
        if (auto const* op = state.document->selection->get_if<core::SelectionTarget::Operator>();
            op && op->page == page) {
            request.clip_operator = op->exec_index;
        } else if (auto const* glyph = state.document->selection->get_if<core::SelectionTarget::Glyph>();
            glyph && glyph->page == page) {
            request.clip_operator = glyph->exec_index;
        }
    }
    return request;
}

std::string render_failure_text(std::uint32_t page, page_cache::OpenError const& error)
{
    return fmt::format("Cannot render page {}: {}", page + 1, state::format_error_chain(error));
}

void paint_page_message(ImDrawList* draw_list, ImRect const& rect, std::string const& text, ImU32 colour)
{
    // The border is drawn half a point outside the rect, so clipping to the rect itself would cut
    // it. The two extra points leave room for it while text too tall for the card is still cut
    // off.
    ImRect const clip = grown(rect, 2.0F);
    draw_list->PushClipRect(clip.Min, clip.Max, true);
    draw_list->AddRectFilled(rect.Min, rect.Max, theme::to_imgui(theme::palette::badge_fill));
    draw_list->AddRect(rect.Min - ImVec2 {0.5F, 0.5F}, rect.Max + ImVec2 {0.5F, 0.5F},
        theme::to_imgui(theme::palette::badge_stroke), 0.0F, 1.0F);
    ImFont* font = ImGui::GetFont();
    constexpr float size = 12.0F;
    // Measured with the same wrap width that AddText gets below, otherwise the centring would be
    // wrong for a message that wraps.
    ImVec2 const extent = font->CalcTextSizeA(size, rect.GetWidth(), 0.0F, text.c_str());
    ImVec2 const at {rect.GetCenter().x - extent.x / 2.0F, rect.GetCenter().y - extent.y / 2.0F};
    draw_list->AddText(font, size, at, colour, text.c_str(), nullptr, rect.GetWidth());
    draw_list->PopClipRect();
    platform::probe::record_value("canvas.card", text);
}

std::optional<PaintedPage> paint_page(state::AppState& state, std::uint32_t page, float width, float height,
    ImRect const& rect, page_cache::OpenError const* page_error,
    std::optional<core::SelectionTarget> const& linked_hover)
{
    ImDrawList* draw_list = ImGui::GetWindowDrawList();
    auto show_failure = [&](page_cache::OpenError const& error) -> std::optional<PaintedPage> {
        std::string text = render_failure_text(page, error);
        paint_page_message(draw_list, rect, text, theme::to_imgui(theme::palette::error));
        report_page(page, rect, std::move(text));
        return std::nullopt;
    };
    // An error the canvas already holds ends the work here, before anything is requested from the
    // cache.
    if (page_error != nullptr) {
        return show_failure(*page_error);
    }
    float const pixels_per_point
        = ImGui::GetIO().DisplayFramebufferScale.x > 0.0F ? ImGui::GetIO().DisplayFramebufferScale.x : 1.0F;
    std::uint32_t const scale16 = scale16_for(state.view.zoom, pixels_per_point, width, height, textures::max_side());
    if (!state.document) {
        paint_page_message(draw_list, rect, rendering_text, theme::to_imgui(theme::palette::muted_text));
        return std::nullopt;
    }
    page_cache::RenderRequest const request = page_request(state, page, scale16);
    // Polled before the lookup so that a render that has finished can be shown in this frame
    // instead of the next.
    page_cache::poll_results(state.document->page_cache);
    state::OpenDocument const& shown_document = *state.document;
    page_cache::Lookup const lookup = page_cache::look_up(state.document->page_cache, request,
        [&shown_document] { return page_cache::document_renderer(shown_document.share()); });
    if (!state.document->page_cache.pending.empty()) {
        // Asks for another frame in 0.05 seconds while renders are pending, because without input
        // nothing else here would bring the finished image to the screen.
        platform::request_repaint_after(0.05);
    }
    if (lookup.error) {
        return show_failure(*lookup.error);
    }
    if (lookup.shown == nullptr) {
        paint_page_message(draw_list, rect, rendering_text, theme::to_imgui(theme::palette::muted_text));
        report_page(page, rect, rendering_text);
        return std::nullopt;
    }
    page_cache::RenderedPage const& shown = *lookup.shown;
    draw_list->AddImage(ImTextureRef((*shown.texture())->id()), rect.Min, rect.Max, {0.0F, 0.0F}, {1.0F, 1.0F});
    // Runs once per page cache, at the first image that is not a placeholder, so the recorded time
    // covers the wait for a real render.
    if (!lookup.placeholder && !state.document->page_cache.first_shown) {
        state.document->page_cache.first_shown = true;
        double const elapsed = std::chrono::duration<double, std::milli>(
            std::chrono::steady_clock::now() - state.document->page_cache.since)
                                   .count();
        platform::probe::record_first_page_drawn();
        platform::probe::record_value("canvas.first_page_ms", elapsed);
    }
    platform::probe::record_value(
        fmt::format("canvas.page{}.scale16", page), static_cast<double>(shown.request.scale16));

    PaintedPage painted;
    // The geometry comes from the image shown, not from the request. A placeholder can have
    // another scale, and pairing it with the requested one would put clicks and overlays in the
    // wrong place.
    painted.view = PageView {shown.page_to_pixel, shown.pixel_to_page, rect, shown.width, shown.height};
    ImGui::SetCursorScreenPos(rect.Min);
    // Each page uses the same button label, so the page index in the id stack is what keeps their
    // widget ids apart.
    ImGui::PushID(static_cast<int>(page));
    // ImGui asserts that an invisible button has no zero side, hence the minimum of one point.
    ImVec2 const size {std::max(rect.GetWidth(), 1.0F), std::max(rect.GetHeight(), 1.0F)};
    // The overlay's chips and badges lie on top of the page and take the
    // pointer from it.
    ImGui::SetNextItemAllowOverlap();
    bool const clicked = ImGui::InvisibleButton("page-image", size);
    ImGuiID const page_id = ImGui::GetItemID();
    // Refers to the last item submitted, so it has to be read before the overlay adds items of its
    // own.
    bool const secondary_click = ImGui::IsItemClicked(ImGuiMouseButton_Right);
    ImGuiIO const& io = ImGui::GetIO();
    // The order is fixed, since the pointer code reads Alt at index 0 and Shift at index 2.
    // ImGui's one Super flag fills both command entries.
    painted.interaction.modifiers = {static_cast<std::uint8_t>(io.KeyAlt), static_cast<std::uint8_t>(io.KeyCtrl),
        static_cast<std::uint8_t>(io.KeyShift), static_cast<std::uint8_t>(io.KeySuper),
        static_cast<std::uint8_t>(io.KeySuper)};
    sense_page(state, page_id, painted, clicked);
    sense_measure_keys(state, page, page_id, painted.view);
    ImGui::PopID();
    // Painted after sensing and given the same PaintedPage, so overlay items can add their choices
    // to the interaction that is returned.
    paint_page_overlay(state, page, painted, linked_hover);
    page_menu(state, page, painted.view, page_id, secondary_click);
    report_page(page, rect, selection_description(state, page), page_id);
    return painted;
}

} // namespace quorven::app::center::canvas

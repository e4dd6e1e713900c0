/*
 * Divides the shell's window into panel rectangles and keeps the navigator's last published
 * rectangle in the UI memory. The title and status bars and the rail are cut off first, then the
 * navigator, then the inspector from what remains, and the centre gets the rest. The limit
 * functions serve both this layout and the splitters, so dragging and drawing agree.
 */
#include "shell/layout.h"

#include "platform/memory.h"

#include <algorithm>

namespace quorven::app::shell {

Limits navigator_limits(float central_width)
{
    // 640 is the inspector's least width of 280 plus the 360 that inspector_limits leaves for the
    // centre.
    return {240.0F, std::max(navigator_default_width, central_width - 640.0F)};
}

Limits inspector_limits(float width_beside_navigator)
{
    return {280.0F, std::max(inspector_default_width, width_beside_navigator - 360.0F)};
}

ShellRects shell_rects(ImRect window, float navigator_width, float inspector_width)
{
    ShellRects rects;
    rects.title_bar = {window.Min, {window.Max.x, window.Min.y + title_bar_height}};
    rects.status_bar = {{window.Min.x, window.Max.y - status_bar_height}, window.Max};
    rects.rail = {{window.Min.x, rects.title_bar.Max.y}, {window.Min.x + rail_width, rects.status_bar.Min.y}};
    rects.central = {{rects.rail.Max.x, rects.title_bar.Max.y}, {window.Max.x, rects.status_bar.Min.y}};
    float const central_width = rects.central.GetWidth();
    Limits const navigator = navigator_limits(central_width);
    float const navigator_shown = std::clamp(navigator_width, navigator.min, navigator.max);
    rects.navigator = {rects.central.Min, {rects.central.Min.x + navigator_shown, rects.central.Max.y}};
    // The inspector's limits depend on the clamped navigator width. With 1400 across, a navigator
    // of 300 and an inspector of 320 leave the centre 780.
    Limits const inspector = inspector_limits(central_width - navigator_shown);
    float const inspector_shown = std::clamp(inspector_width, inspector.min, inspector.max);
    rects.inspector = {{rects.central.Max.x - inspector_shown, rects.central.Min.y}, rects.central.Max};
    rects.centre = {{rects.navigator.Max.x, rects.central.Min.y}, {rects.inspector.Min.x, rects.central.Max.y}};
    return rects;
}

std::optional<ImRect> navigator_rect()
{
    std::optional<ImRect> const* kept = platform::ui_memory().find<std::optional<ImRect>>(ImHashStr(navigator_rect_id));
    // Nothing stored yet and a stored empty value both read as no rectangle.
    return kept == nullptr ? std::nullopt : *kept;
}

void publish_navigator_rect(std::optional<ImRect> rect)
{
    platform::ui_memory().store(ImHashStr(navigator_rect_id), rect);
}

} // namespace quorven::app::shell

#pragma once

// The rectangles of the shell's panels in a window of a given size, and the
// limits within which the navigator and the inspector can be dragged.

#include <imgui.h>
#include <imgui_internal.h>

#include <optional>

namespace quorven::app::shell {

inline constexpr float title_bar_height = 44.0F;
inline constexpr float status_bar_height = 28.0F;
inline constexpr float rail_width = 52.0F;
inline constexpr float navigator_default_width = 300.0F;
inline constexpr float inspector_default_width = 340.0F;

struct Limits {
    float min = 0.0F;
    float max = 0.0F;
};

// The navigator from 240 to the larger of 300 and W − 640, W being the
// width of the central area.
[[nodiscard]] Limits navigator_limits(float central_width);
// The inspector from 280 to the larger of 340 and W2 − 360, W2 being the
// width left beside the navigator.
[[nodiscard]] Limits inspector_limits(float width_beside_navigator);

struct ShellRects {
    ImRect title_bar;
    ImRect status_bar;
    ImRect rail;
    // What is left for the screens or the document view.
    ImRect central;
    ImRect navigator;
    ImRect inspector;
    ImRect centre;
};

// The panels in `window` (below the menu strip): the bars and the rail
// first, then the document view's navigator and inspector at the wished
// widths, limited, and the centre between them.
[[nodiscard]] ShellRects shell_rects(ImRect window, float navigator_width, float inspector_width);

// Where the document view's navigator lies in this frame, kept in the GUI
// memory under `navigator_rect_id` by the shell: none until the navigator is
// laid out, and in frames that show no document view.
inline constexpr char const* navigator_rect_id = "shell-navigator-rect";
[[nodiscard]] std::optional<ImRect> navigator_rect();
void publish_navigator_rect(std::optional<ImRect> rect);

} // namespace quorven::app::shell

#pragma once

// The dropdown popup below a button: opened and closed by the button, closed
// by a click outside it, placed under the button with one edge on the
// button's edge, and faded in over 0.14 s. Dear ImGui cannot scale a
// window's drawing, so the popup appears at its full size while it fades.

#include "components/response.h"

#include <functional>

namespace quorven::app::components {

enum class PopupAlign : unsigned char { Left, Right };

// The popup of the button `anchor` (drawn with its `popup` flag, so that it
// shows pressed while the popup is open); its content is at least `width`
// wide and is drawn by `content` with the popup's opacity.
void popup_below(
    Response const& anchor, float width, PopupAlign align, std::function<void(float opacity)> const& content);

// The popup's opacity at fade `t`: the frame's colours are those of the
// theme times `t`.
[[nodiscard]] float popup_opacity(float t);

} // namespace quorven::app::components

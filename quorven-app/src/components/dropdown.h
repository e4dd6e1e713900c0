#pragma once

// The dropdown popup below a button: opened and closed by the button, closed
// by a click outside it, placed under the button with one edge on the
// button's edge, and faded in over 0.14 s while it grows from 97 % of its
// size about its centre.

#include "components/response.h"
#include "theme/color.h"

#include <functional>
#include <string>

namespace quorven::app::components {

enum class PopupAlign : unsigned char { Left, Right };

// The popup of the button `anchor` (drawn with its `popup` flag, so that it
// shows pressed while the popup is open); its content is at least `width`
// wide and is drawn by `content` with the popup's opacity.
void popup_below(
    Response const& anchor, float width, PopupAlign align, std::function<void(float opacity)> const& content);

// A list inside a popup's content: drawn at `opacity`, at least `width`
// wide, with no space between its rows, and reported as a group named
// `name` whose children are what `rows` draws.
void popup_list(float opacity, float width, std::string const& name, std::function<void()> const& rows);

// One row of such a list, as wide as the list and `height` tall, under the
// cursor: reported as `role` named `label` (selected and toggled while `on`),
// filled with `on_fill` while on and with the hairline colour while hovered,
// outlined while it has the keyboard focus, with the pointing hand and
// `tooltip` (none when empty) while hovered. The caller draws its content
// into `rect` and acts on `clicked`, which a disabled row never reports.
struct PopupRow {
    ImRect rect;
    bool hovered = false;
    bool clicked = false;
};
[[nodiscard]] PopupRow popup_row(std::string const& label, float height, platform::a11y::Role role, bool on,
    bool enabled, theme::Color32 on_fill, std::string const& tooltip);

// The popup's opacity at fade `t`: the frame's colours are those of the
// theme times `t`.
[[nodiscard]] float popup_opacity(float t);

// The popup's scale at fade `t`: 0.97 at the start, 1 once faded in.
[[nodiscard]] float popup_scale(float t);

// Scales everything the current window has drawn so far by `scale` about
// the centre of its rectangle; nothing at 1 or more.
void scale_window_drawing(float scale);

} // namespace quorven::app::components

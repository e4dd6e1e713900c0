#pragma once

// The program's own controls: the icon button (every command button,
// toolbar button, tab and segment), the chip around a short code or
// shortcut, the pill, and the on/off switch.

#include "components/icons.h"
#include "components/response.h"
#include "theme/tone.h"

#include <cstdint>
#include <optional>
#include <string>

namespace quorven::app::components {

// 0 Ghost, 1 Primary, anything else Secondary.
enum class ButtonVariant : std::uint8_t { Ghost = 0, Primary = 1, Secondary = 2 };

struct IconButton {
    std::optional<std::string> secondary;
    std::string label;
    float min_width = 0.0F;
    std::optional<icons::Icon> icon = std::nullopt;
    ButtonVariant variant = ButtonVariant::Ghost;
    bool selected = false;
    bool icon_only = false;
    bool compact = false;
    bool strong = false;
    bool popup = false;
    // `selected` says the button is on (a mode, a switch drawn as a
    // button): accessibility hears a toggle button, pressed while on.
    bool toggle = false;
};

struct Pill {
    std::optional<theme::Color32> dot;
    theme::Tone tone;
    std::string text;
    bool outlined = false;
    std::optional<icons::Icon> icon = std::nullopt;
};

// The button's natural width without its minimum width.
float icon_button_width(IconButton const& button);
// The button's size: square when icon-only, else the larger of its minimum
// and natural widths; 30 high when strong, else 26.
ImVec2 icon_button_size(IconButton const& button);

Response icon_button(IconButton const& button);

// The looks of a button in a state, for drawing and for tests.
struct ButtonLook {
    std::optional<theme::Color32> fill;
    theme::Color32 text;
};
ButtonLook button_look(ButtonVariant variant, bool selected, bool hovered, bool pressed, bool enabled);

// The primary body's colour at relative height t (0 top, 1 bottom).
theme::Color32 primary_gradient(float t);

// The chip's size around `text`: text width + 10 (at least 16) by 16.
ImVec2 chip_size(std::string const& text);
Response chip(std::string const& text, bool muted);
Response chip_at(float x, float y, std::string const& text, bool muted);

Response pill(Pill const& pill);

struct SwitchLook {
    theme::Color32 track;
    theme::Color32 label;
    // The knob's centre relative to the track's left end.
    float knob_x;
};
SwitchLook switch_look(bool on, bool hovered);

// Shows `on` and flips it when clicked; the response is `changed` in that frame.
Response toggle_switch(bool& on, std::string const& label);

} // namespace quorven::app::components

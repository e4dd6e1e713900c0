#pragma once

// The property row: one fact as a muted key in a fixed column and its
// value in wrapping monospace text, with a copy button, a change flash, a
// hover highlight and help on well-known PDF terms.

#include "components/icons.h"
#include "components/response.h"
#include "theme/color.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorven::app::components::prop_row {

struct PropRowView {
    std::optional<theme::Color32> swatch;
    std::optional<icons::Icon> icon = std::nullopt;
    theme::Color32 icon_color {};
    std::string key;
    std::string value;
    std::optional<std::string> copy_text;
    float value_size = 11.0F;
    bool link = false;
    bool clickable = false;
    bool warn = false;
    bool good = false;

    static PropRowView of(std::string key, std::string value);
};

struct PropRowResult {
    // The value's interaction: its text for link and clickable rows, else the
    // whole value column.
    Response value;
    // True only in the frame in which the copy button was clicked.
    bool copied = false;
};

// The explanation of a glossary term; exact, case-sensitive match on the key.
std::optional<std::string_view> glossary(std::string_view key);

// The geometry of a row of width `width` for a value of size `value_size`
// points whose text is `text_height` high with a first line `first_line`
// high (0 for no line).
struct RowLayout {
    float value_width;
    float value_x;
    float pad;
    float height;
    float centre;
};
RowLayout layout_row(float width, bool swatch, bool icon, float first_line, float text_height);

// The value's colour: warn, else good, else link (lighter while hovered),
// else strong text.
theme::Color32 value_colour(PropRowView const& view, bool value_hovered);

PropRowResult prop_row(PropRowView const& view);

// Takes the value response that was last right-clicked, if any, out of the
// slot that all rows share.
std::optional<Response> take_context_row();

} // namespace quorven::app::components::prop_row

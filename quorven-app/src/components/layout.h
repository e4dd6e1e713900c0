#pragma once

// Rows of the kit's widgets on one centre line. Dear ImGui lines up the items
// of a line at their tops, so a 30-point primary button, 26-point buttons,
// 16-point chips and 20-point pills would make a ragged row; inside a `Row`
// each widget is moved down to the row's centre line and takes the row's
// height in the layout.

#include <imgui.h>
#include <imgui_internal.h>

namespace quorven::app::components {

class Row {
public:
    // A row `height` points high, in the current window, from here until the
    // object ends.
    explicit Row(float height);
    ~Row();
    Row(Row const&) = delete;
    Row& operator=(Row const&) = delete;
};

// Lays out a widget of `size` at the cursor and returns its rectangle: on the
// centre line of the innermost row of the current window, if any.
ImRect place_item(ImVec2 size);

} // namespace quorven::app::components

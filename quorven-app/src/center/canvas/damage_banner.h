#pragma once

// The warning strip under the canvas toolbar for a file whose cross-
// reference data is broken, and the muted sentence that fills an empty
// centre.

#include "state/app_state.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <string>

namespace quorven::app::center::canvas {

struct DamageCounts {
    // Diagnostics "xref-offset-wrong", of any severity.
    std::uint64_t offsets = 0;
    std::uint64_t total = 0;
};

[[nodiscard]] DamageCounts damage_counts(core::Document const& document);

// "View {} problem{}".
[[nodiscard]] std::string damage_button_label(std::uint64_t total);
// The sentence that says what the damage means for this file.
[[nodiscard]] std::string damage_explanation(std::uint64_t offsets);

// The banner's row inside its frame, `width` wide; sets `clicked` when its
// button is used.
void damage_banner(DamageCounts counts, float width, bool& clicked);

// The banner in its frame at the top of `area`; returns its height. Opens
// the drawer's diagnostics sorted by severity when its button is used.
float show_damage_banner(state::AppState& state, ImRect const& area);

// `text` centred in the whole of `area`: 13 points, muted.
void centred_message(ImRect const& area, std::string const& text);

} // namespace quorven::app::center::canvas

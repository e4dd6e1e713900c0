#pragma once

// The title bar across the top of the window: the file's icon and name, the
// pill of chips that opens the file information popover, and the Validate
// button.

#include "state/app_state.h"
#include "theme/color.h"

#include <imgui_internal.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorven::app::shell::title_bar {

struct TitleChip {
    std::string text;
    theme::Color32 colour;
    friend bool operator==(TitleChip const&, TitleChip const&) = default;
};

// The chips of the open document: the PDF version; encryption, validation
// or tagging; damage; the revision shown.
[[nodiscard]] std::vector<TitleChip> chips(state::AppState const& state);

// The validation chip's label from the report's profile ("UA-1" from
// "PDF/UA-1 validation profile") with the compliant flag; none without a
// report or without "UA-" in its profile name.
[[nodiscard]] std::optional<std::pair<std::string, bool>> validation_chip(core::Document const& document);

// The chips joined by " · ", as the pill's accessibility label.
[[nodiscard]] std::string chips_text(std::vector<TitleChip> const& chips);

// The rows of the popover's table, label and value.
[[nodiscard]] std::vector<std::pair<std::string, std::string>> info_rows(state::OpenDocument const& document);

// "xref table @ 1234 · 12 objects", "xref stream 7 0 R @ 99 · 1 object".
[[nodiscard]] std::string revision_line(core::RevisionSummary const& revision);

// Applies a click on the popover's row of revision `index`: an older
// revision becomes the object view's choice, the newest clears it; a change
// moves the navigator to Objects.
void choose_revision(state::AppState& state, std::uint32_t index);

// Draws the bar into its panel `area`.
void show_title_bar(state::AppState& state, ImRect const& area);

} // namespace quorven::app::shell::title_bar

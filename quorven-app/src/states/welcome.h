#pragma once

// The welcome screen of a window without a document: the invitation to drop
// a PDF, the Open and sample buttons, why the last opening failed, and the
// recent files with their page counts, tag status and age. Drawn from the
// state each frame; it only starts openings and the Open PDF dialog.

#include "recents.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace quorven::app::state {
struct AppState;
} // namespace quorven::app::state

namespace quorven::app::states::welcome {

// How long ago `opened_at` was at `now` (seconds since 1970): "just now"
// under a minute (also for a time in the future), "{} min ago" under an
// hour, then "{} h ago" on the same calendar day, "yesterday" on the day
// before, else the date, "Mar 5" in the current year and "Mar 5, 2024" in
// another. Days are those of the local time zone (TZ), so that "yesterday"
// means what the user's clock says. Empty when the time cannot be
// expressed as a date.
[[nodiscard]] std::string relative_time(std::uint64_t opened_at, std::uint64_t now);

// The folder of `path` as the list shows it: "~" for the home folder itself,
// "~/docs" for a folder below it, else the folder's full path (invalid
// UTF-8 replaced). A path without a parent stands for itself.
[[nodiscard]] std::string folder_text(std::filesystem::path const& path, std::optional<std::string> const& home);

// The second line of a recent row: "{folder} · {n} page" or "pages".
[[nodiscard]] std::string detail_text(recents::Recent const& entry, std::optional<std::string> const& home);

// The muted line about the recent-files list: the save error, else the load
// error, with its chain of causes; none when both are absent.
[[nodiscard]] std::optional<std::string> recents_problem(state::AppState const& state);

// Draws the screen in `area` (the central area, screen points) of the
// current window, which scrolls when the screen is taller than the area.
void show(state::AppState& state, ImRect const& area);

} // namespace quorven::app::states::welcome

#pragma once

// The menu commands carried out in the window, and the rule that decides
// when the document commands apply.

#include "platform/menu.h"
#include "state/app_state.h"

#include <chrono>

namespace quorven::app::shell {

// Whether the opening screen replaces the window content: an opening has
// been under way for at least the state's opening-screen delay. The title,
// the document commands and the menu's document items follow this rule.
[[nodiscard]] bool opening_screen_shows(state::AppState const& state, std::chrono::steady_clock::time_point now);

// Whether the document commands act: a document is open and the opening
// screen does not show.
[[nodiscard]] bool document_commands_apply(state::AppState const& state, std::chrono::steady_clock::time_point now);

// The zoom one step in or out: times or divided by 1.25, kept within 0.1 to
// 8; a result that is not a number gives 1.
[[nodiscard]] float zoom_in(float zoom);
[[nodiscard]] float zoom_out(float zoom);

// Carries out one menu command. Document commands without a document, or
// while the opening screen shows, change nothing.
void run_command(state::AppState& state, platform::MenuCommand const& command);

// The Validate action of the title bar, shared with the Validate command.
void request_validation(state::AppState& state);

} // namespace quorven::app::shell

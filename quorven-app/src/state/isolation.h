#pragma once

// Page isolation: the canvas paints only the content of one node (isolate)
// or everything but it (hide).

#include <cstdint>

namespace quorven::app::state {

struct AppState;

// What an isolation paints: only the node's content (isolate) or everything
// but it (hide).
enum class IsolationMode : std::uint8_t { Isolate = 0, Hide = 1 };

inline constexpr IsolationMode isolate_mode = IsolationMode::Isolate;
inline constexpr IsolationMode hide_mode = IsolationMode::Hide;

// Resolves the node to isolate, the selection (a finding stands for its
// location), and keeps it in the view state with its page and the MCIDs it
// owns there, collected once per node; afterwards the kept record is absent
// when there is nothing to isolate.
void isolation_target(AppState& state);

// Isolates or hides (`mode`) the node `isolation_target` resolves, on its
// page, which becomes the current one. Nothing when there is no node or it
// owns no content on its page.
void toggle_isolation(AppState& state, IsolationMode mode);

} // namespace quorven::app::state

#pragma once

// What the program asks of its window besides drawing: closing it,
// minimising, maximising, full screen. The frame loop carries the requests
// out after each frame; tests read them instead.

#include <cstdint>
#include <vector>

namespace quorven::app::platform {

enum class WindowRequest : std::uint8_t { Close, Minimize, ToggleMaximize, ToggleFullScreen };

// GUI thread.
void request_window(WindowRequest request);
// The requests made since the last call, in order. GUI thread.
[[nodiscard]] std::vector<WindowRequest> take_window_requests();

} // namespace quorven::app::platform

#pragma once

// The AT-SPI side of accessibility: hands each frame's nodes to AccessKit's
// Unix adapter (a Rust library with a small C interface) and queues the
// actions that assistive technology sends. The adapter stays dormant until
// the session turns accessibility on.

#include "platform/a11y.h"

#include <string>
#include <vector>

namespace quorven::app::platform::a11y_bridge {

void start();
void stop();
// Sends the frame's tree (the window and its widgets) when it changed.
void publish(std::vector<a11y::Node> const& nodes, std::string const& title, int x, int y, int width, int height);
void set_window_focus(bool focused);

} // namespace quorven::app::platform::a11y_bridge

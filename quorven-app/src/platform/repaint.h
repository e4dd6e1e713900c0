#pragma once

// Repaint requests: Dear ImGui draws only when it is called, and the frame
// loop sleeps until input arrives or a requested repaint falls due. Any
// thread may ask; a request from another thread wakes the loop.

#include <chrono>
#include <functional>
#include <optional>

namespace quorven::app::platform {

using Clock = std::chrono::steady_clock;

// Asks for a frame as soon as possible.
void request_repaint();
// Asks for a frame `seconds` from now.
void request_repaint_after(double seconds);

// The earliest requested frame, and forgets it. For the frame loop.
std::optional<Clock::time_point> take_repaint_deadline();
// The earliest requested frame without forgetting it.
std::optional<Clock::time_point> peek_repaint_deadline();

// Called after every request, from the requesting thread, to wake the
// frame loop (glfwPostEmptyEvent in the program).
void set_repaint_waker(std::function<void()> waker);

} // namespace quorven::app::platform

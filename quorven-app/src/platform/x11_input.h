#pragma once

// What the program takes from the X server's events beyond what GLFW hands
// on, through Xlib's conversion of events as they are read.
//
// Every press of a key, however fast they come. GLFW drops a key press whose
// timestamp equals that of the last press of the same key, taking it for the
// copy an input method sends back of a press it has seen; but the server
// stamps events in milliseconds, and two presses of one key within a
// millisecond (a screen reader's or an input tool's Down Down Down) are two
// presses. The presses as they come from the server are given increasing
// times, a millisecond apart at least; the copies an input method sends back
// keep the time of their original and are still dropped.
//
// When each mouse button press happened, by the server's clock, which GLFW
// does not pass on: double clicks are counted by it.

#include <cstdint>
#include <optional>

namespace quorven::app::platform {

// After glfwInit, before the window's first events. Does nothing where
// the program does not run on X11.
void watch_x11_input();

// The server's time in milliseconds of the press of GLFW's mouse `button`
// that GLFW is handing on, taken from the presses read in order; none for
// a press sent by another client, which carries no time.
std::optional<std::uint32_t> take_press_time(int button);

} // namespace quorven::app::platform

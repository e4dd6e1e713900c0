#include "platform/x11_input.h"

#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3.h>
#include <GLFW/glfw3native.h>
#include <X11/Xproto.h>
#include <dlfcn.h>

#include <array>
#include <cstdint>
#include <deque>
#include <mutex>

namespace quorven::app::platform {

namespace {

// Xlib's converter of a key press from the wire, which Xlib calls for each
// one it reads, with the display locked.
using WireToEvent = Bool (*)(Display*, XEvent*, xEvent*);
using SetWireToEvent = WireToEvent (*)(Display*, int, WireToEvent);

WireToEvent xlib_key_press = nullptr;
WireToEvent xlib_button_press = nullptr;
// The time given to the last press of each key code; 0 before the first.
std::array<std::uint32_t, 256> last_press {};

struct PressRead {
    unsigned button = 0;
    std::uint32_t time = 0;
};
// The button presses read and not yet handed on by GLFW, oldest first.
std::mutex presses_mutex;
std::deque<PressRead> presses;
// Presses kept at most, should GLFW skip some (another window's).
constexpr std::size_t kept_presses = 64;

Bool key_press_from_wire(Display* display, XEvent* event, xEvent* wire)
{
    Bool const converted = xlib_key_press(display, event, wire);
    if (converted == False || event->type != KeyPress) {
        return converted;
    }
    XKeyEvent& key = event->xkey;
    std::uint32_t& last = last_press[key.keycode & 0xFFU];
    // Server times are 32-bit milliseconds that wrap around.
    auto time = static_cast<std::uint32_t>(key.time);
    if (last != 0 && static_cast<std::int32_t>(time - last) <= 0) {
        time = last + 1;
        key.time = time;
    }
    last = time;
    return converted;
}

Bool button_press_from_wire(Display* display, XEvent* event, xEvent* wire)
{
    Bool const converted = xlib_button_press(display, event, wire);
    if (converted != False && event->type == ButtonPress) {
        std::lock_guard const lock {presses_mutex};
        if (presses.size() == kept_presses) {
            presses.pop_front();
        }
        presses.push_back({event->xbutton.button, static_cast<std::uint32_t>(event->xbutton.time)});
    }
    return converted;
}

// The X button of GLFW's mouse button: the wheel's buttons 4 to 7 lie
// between the third and the fourth.
unsigned x11_button(int button)
{
    constexpr unsigned wheel_buttons = 4;
    switch (button) {
    case GLFW_MOUSE_BUTTON_LEFT:
        return Button1;
    case GLFW_MOUSE_BUTTON_MIDDLE:
        return Button2;
    case GLFW_MOUSE_BUTTON_RIGHT:
        return Button3;
    default:
        return static_cast<unsigned>(button) + 1U + wheel_buttons;
    }
}

} // namespace

std::optional<std::uint32_t> take_press_time(int button)
{
    std::lock_guard const lock {presses_mutex};
    unsigned const wanted = x11_button(button);
    while (!presses.empty()) {
        PressRead const press = presses.front();
        presses.pop_front();
        if (press.button == wanted) {
            // A press another client sent has no time of its own.
            return press.time != CurrentTime ? std::optional {press.time} : std::nullopt;
        }
    }
    return std::nullopt;
}

void watch_x11_input()
{
    Display* display = glfwGetX11Display();
    // Xlib is loaded with GLFW; the program itself does not link it.
    void* symbol = dlsym(RTLD_DEFAULT, "XESetWireToEvent");
    if (display == nullptr || symbol == nullptr || xlib_key_press != nullptr) {
        return;
    }
    auto const set_wire_to_event = reinterpret_cast<SetWireToEvent>(symbol);
    // Ours take Xlib's places and call them first.
    xlib_key_press = set_wire_to_event(display, KeyPress, key_press_from_wire);
    xlib_button_press = set_wire_to_event(display, ButtonPress, button_press_from_wire);
}

} // namespace quorven::app::platform

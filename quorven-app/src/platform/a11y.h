#pragma once

// What the widgets report to accessibility each frame, and the actions that
// assistive technology asks of them. Dear ImGui has no accessibility layer:
// widgets report themselves here, and the frame loop hands the frame's list
// to the AT-SPI bridge.

#include <cstdint>
#include <string>
#include <vector>

namespace quorven::app::platform::a11y {

enum class Role : std::uint8_t { Window = 0, Button = 1, Switch = 2, Link = 3, Label = 4 };

struct Node {
    unsigned id = 0;
    Role role = Role::Label;
    std::string name;
    float x0 = 0.0F;
    float y0 = 0.0F;
    float x1 = 0.0F;
    float y1 = 0.0F;
    bool disabled = false;
    bool selected = false;
    bool toggled = false;
    bool focused = false;
    friend bool operator==(Node const&, Node const&) = default;
};

// Starts a frame's list: forgets the previous frame's nodes and takes the
// actions queued since the previous frame. GUI thread.
void begin_frame();

// Reports one widget of this frame. GUI thread.
void report(Node node);

// The nodes reported in this frame, in order.
std::vector<Node> const& frame_nodes();

// Whether assistive technology asked to click the widget `id` since the last
// frame; a widget that answers true acts as if clicked. GUI thread.
bool take_click(unsigned id);

// Queues an action for a widget; 0 = click, 1 = focus. Any thread.
void queue_action(std::uint64_t id, std::uint8_t action);

} // namespace quorven::app::platform::a11y

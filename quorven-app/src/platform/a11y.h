#pragma once

// What the widgets report to accessibility each frame, and the actions that
// assistive technology asks of them. Dear ImGui has no accessibility layer:
// widgets report themselves here, inside the groups (windows and panels)
// that contain them, and the frame loop hands the frame's list to the
// AT-SPI bridge.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace quorven::app::platform::a11y {

enum class Role : std::uint8_t {
    Window = 0,
    Button = 1,
    Switch = 2,
    Link = 3,
    Label = 4,
    Group = 5,
    Tree = 6,
    TreeItem = 7,
    List = 8,
    ListItem = 9,
    TabList = 10,
    Tab = 11,
    TextField = 12,
    ProgressBar = 13,
    // A drawing surface with a label, such as the page canvas.
    Canvas = 14,
    MenuBar = 15,
    // A menu of the menu bar; expandable, expanded while it is open.
    Menu = 16,
    MenuItem = 17,
    Dialog = 18,
    // The handle between two panels that resizes them.
    Splitter = 19,
    // One choice of a row of exclusive choices; checked when selected.
    RadioButton = 20,
    // A row of controls.
    Toolbar = 21,
    // A value from 0 to `level` (its largest value), the value in `numeric`.
    Slider = 22,
};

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
    // A button that is on or off (`toggled`), such as a mode, rather than
    // one choice of several that is selected.
    bool toggle = false;
    bool focused = false;
    // The containing node's id; 0, the window, fills in the innermost open
    // group.
    unsigned parent = 0;
    // Tree items: the depth from 1, and the expanded state when the item
    // has children. Sliders: the largest value.
    unsigned level = 0;
    bool expandable = false;
    bool expanded = false;
    // A text field's text, a progress bar's value from 0 to 1 and a
    // slider's value.
    std::string value;
    double numeric = 0.0;
    // What a reader hears after the name: the details that a row shows
    // beside its title.
    std::string description;
    friend bool operator==(Node const&, Node const&) = default;
};

// Starts a frame's list: forgets the previous frame's nodes and takes the
// actions queued since the previous frame. Returns whether it took any.
// GUI thread.
bool begin_frame();

// Ends a frame whose tree has been published: actions taken two frames ago
// or more count as carried out. GUI thread.
void end_frame();

// Reports one widget of this frame, inside the innermost open group. GUI
// thread.
void report(Node node);

// Reports a group (a panel, a list, a tree) and opens it: the widgets
// reported until `close_group` are its children. A group given no bounds
// spans its children. GUI thread.
void open_group(Node node);
void close_group();

// The nodes reported in this frame, in order.
std::vector<Node> const& frame_nodes();

// Whether assistive technology asked to click the widget `id` since the last
// frame; a widget that answers true acts as if clicked. GUI thread.
bool take_click(unsigned id);
// Whether it asked to move the keyboard focus to `id`. GUI thread.
bool take_focus(unsigned id);

// What assistive technology asks of a widget; the values are the adapter's
// action codes.
enum class Action : std::uint8_t { Click = 0, Focus = 1 };

// Queues an action for a widget and returns its number. Any thread.
std::uint64_t queue_action(std::uint64_t id, Action action);

// Waits until the action numbered `number` has run its frames, as a click
// does, or until `timeout` passes. Any thread but the GUI thread.
void wait_for_action(std::uint64_t number, std::chrono::milliseconds timeout);

} // namespace quorven::app::platform::a11y

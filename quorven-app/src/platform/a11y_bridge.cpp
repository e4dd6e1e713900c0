#include "platform/a11y_bridge.h"

#include <quorven_a11y.h>

#include "platform/probe.h"

#include <imgui.h>

#include <chrono>
#include <cstdint>

namespace quorven::app::platform::a11y_bridge {

namespace {

QvA11y* bridge = nullptr;
std::vector<a11y::Node> last_sent;
bool sent_once = false;
int last_x = -1;
int last_y = -1;
int last_width = -1;
int last_height = -1;

// Runs on the adapter's thread. It queues the action and waits (briefly at
// most) until the frames that carry it out have been drawn and their tree
// sent, so that a client reading the widget right after the action reads its
// new state.
void on_action(void*, std::uint64_t node, std::uint8_t action)
{
    std::uint64_t const number = a11y::queue_action(node, static_cast<a11y::Action>(action));
    a11y::wait_for_action(number, std::chrono::milliseconds {1000});
}

int updates_sent = 0;

} // namespace

void start()
{
    if (bridge == nullptr) {
        bridge = qv_a11y_create(on_action, nullptr);
    }
}

void stop()
{
    qv_a11y_destroy(bridge);
    bridge = nullptr;
}

void set_window_focus(bool focused)
{
    if (bridge != nullptr) {
        qv_a11y_set_window_focus(bridge, focused);
    }
}

void publish(std::vector<a11y::Node> const& nodes, std::string const& title, int x, int y, int width, int height)
{
    if (bridge == nullptr) {
        return;
    }
    if (x != last_x || y != last_y || width != last_width || height != last_height) {
        qv_a11y_set_window_bounds(bridge, x, y, width, height);
        last_x = x;
        last_y = y;
        last_width = width;
        last_height = height;
    }
    std::vector<a11y::Node> tree;
    tree.reserve(nodes.size() + 1);
    // The window is the root; node id 0 never names a widget (Dear ImGui
    // ids are hashes, and 0 is its "no id").
    a11y::Node root;
    root.role = a11y::Role::Window;
    root.name = title;
    root.x1 = static_cast<float>(width);
    root.y1 = static_cast<float>(height);
    tree.push_back(std::move(root));
    tree.insert(tree.end(), nodes.begin(), nodes.end());
    if (sent_once && tree == last_sent) {
        return;
    }
    std::vector<QvA11yNode> records;
    records.reserve(tree.size());
    for (a11y::Node const& node : tree) {
        auto flags = static_cast<std::uint16_t>((node.disabled ? 1U : 0U) | (node.selected ? 2U : 0U)
            | (node.toggled ? 4U : 0U) | (node.focused ? 8U : 0U) | (node.expandable ? 16U : 0U)
            | (node.expanded ? 32U : 0U) | (node.toggle ? 64U : 0U));
        records.push_back(
            {node.id, node.parent, static_cast<std::uint8_t>(node.role), flags, node.level, node.name.c_str(),
                node.role == a11y::Role::TextField || node.role == a11y::Role::Canvas ? node.value.c_str() : nullptr,
                node.numeric, node.x0, node.y0, node.x1, node.y1, node.description.c_str()});
    }
    std::int64_t const sent = qv_a11y_update(bridge, records.data(), records.size(), IMGUI_VERSION);
    if (sent > 0) {
        ++updates_sent;
    }
    probe::record_value("a11y.sent", static_cast<double>(sent));
    probe::record_value("a11y.updates", static_cast<double>(updates_sent));
    last_sent = std::move(tree);
    sent_once = true;
}

} // namespace quorven::app::platform::a11y_bridge

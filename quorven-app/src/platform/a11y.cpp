#include "platform/a11y.h"

#include "platform/repaint.h"

#include <algorithm>
#include <mutex>

namespace quorven::app::platform::a11y {

namespace {

std::vector<Node> nodes;
std::vector<unsigned> clicks;

std::mutex queue_mutex;
std::vector<unsigned> queued_clicks;

} // namespace

void begin_frame()
{
    nodes.clear();
    std::lock_guard const lock {queue_mutex};
    clicks = std::move(queued_clicks);
    queued_clicks.clear();
}

void report(Node node)
{
    nodes.push_back(std::move(node));
}

std::vector<Node> const& frame_nodes()
{
    return nodes;
}

bool take_click(unsigned id)
{
    auto const found = std::find(clicks.begin(), clicks.end(), id);
    if (found == clicks.end()) {
        return false;
    }
    clicks.erase(found);
    return true;
}

void queue_action(std::uint64_t id, std::uint8_t action)
{
    // Focus requests are accepted but not acted on: the window's keyboard
    // focus is Dear ImGui's.
    if (action == 0) {
        std::lock_guard const lock {queue_mutex};
        queued_clicks.push_back(static_cast<unsigned>(id));
    }
    request_repaint();
}

} // namespace quorven::app::platform::a11y

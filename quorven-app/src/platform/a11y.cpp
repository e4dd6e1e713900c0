/*
 * Carries widget nodes out to accessibility and its actions back in. Actions queued on any thread
 * are moved by begin_frame into the frame's own list, where widgets claim them through take_click
 * or take_focus; end_frame later marks them done and wakes the waiting threads. Nodes gather from
 * one begin_frame to the next. The node and request lists have no lock, so they belong to the GUI
 * thread.
 */
#include "platform/a11y.h"

#include "platform/repaint.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace quorven::app::platform::a11y {

namespace {

struct Request {
    unsigned id;
    Action action;
};

std::vector<Node> nodes;
// The open groups by their index in `nodes`.
std::vector<std::size_t> open_groups;
// A request that no widget claims is dropped at the next begin_frame, yet still counts as carried
// out.
std::vector<Request> requests;

// Actions taken in this frame and their number, and how many frames have
// been published since.
std::uint64_t taken_through = 0;
int frames_since_taken = 0;

// Guards `queued`, `queued_count` and `done_through`; the state above is used without it.
std::mutex queue_mutex;
std::condition_variable carried_out;
std::vector<Request> queued;
std::uint64_t queued_count = 0;
std::uint64_t done_through = 0;

// A click is a press and a release in two frames, and widgets show the
// result (a switch's state, a copy button's "Copied") in the frame after.
constexpr int frames_per_action = 2;

bool take(unsigned id, Action action)
{
    auto const found = std::find_if(requests.begin(), requests.end(),
        [&](Request const& request) { return request.id == id && request.action == action; });
    if (found == requests.end()) {
        return false;
    }
    requests.erase(found);
    return true;
}

} // namespace

bool begin_frame()
{
    nodes.clear();
    open_groups.clear();
    std::lock_guard const lock {queue_mutex};
    requests = std::move(queued);
    queued.clear();
    if (!requests.empty()) {
        taken_through = queued_count;
        // A new batch restarts the count, and an earlier one still pending completes with it:
        // action 1 taken in frame 10 and action 2 in frame 11 are both done at the end of frame
        // 12.
        frames_since_taken = 0;
        return true;
    }
    return false;
}

void end_frame()
{
    if (taken_through == 0) {
        return;
    }
    if (++frames_since_taken >= frames_per_action) {
        {
            std::lock_guard const lock {queue_mutex};
            done_through = std::max(done_through, taken_through);
        }
        taken_through = 0;
        carried_out.notify_all();
    }
}

void report(Node node)
{
    if (node.parent == 0 && !open_groups.empty()) {
        node.parent = nodes[open_groups.back()].id;
    }
    nodes.push_back(std::move(node));
}

void open_group(Node node)
{
    // Reporting before pushing gives the group the outer group as its parent, not itself.
    report(std::move(node));
    open_groups.push_back(nodes.size() - 1);
}

void close_group()
{
    if (open_groups.empty()) {
        return;
    }
    // A group without bounds of its own spans its children.
    std::size_t const index = open_groups.back();
    open_groups.pop_back();
    Node& group = nodes[index];
    if (group.x1 > group.x0) {
        return;
    }
    bool first = true;
    // Children follow their group in the list, and inner groups closed earlier already have their
    // bounds. Children (10,10)-(50,20) and (5,30)-(40,60) give (5,10)-(50,60).
    for (std::size_t child = index + 1; child < nodes.size(); ++child) {
        Node const& node = nodes[child];
        if (node.parent != group.id) {
            continue;
        }
        group.x0 = first ? node.x0 : std::min(group.x0, node.x0);
        group.y0 = first ? node.y0 : std::min(group.y0, node.y0);
        group.x1 = first ? node.x1 : std::max(group.x1, node.x1);
        group.y1 = first ? node.y1 : std::max(group.y1, node.y1);
        first = false;
    }
}

std::vector<Node> const& frame_nodes()
{
    return nodes;
}

bool take_click(unsigned id)
{
    return take(id, Action::Click);
}

bool take_focus(unsigned id)
{
    return take(id, Action::Focus);
}

std::uint64_t queue_action(std::uint64_t id, Action action)
{
    std::uint64_t number = 0;
    {
        std::lock_guard const lock {queue_mutex};
        queued.push_back({static_cast<unsigned>(id), action});
        number = ++queued_count;
    }
    request_repaint();
    return number;
}

void wait_for_action(std::uint64_t number, std::chrono::milliseconds timeout)
{
    std::unique_lock lock {queue_mutex};
    // A timeout returns just as success does; the caller is not told which it was.
    carried_out.wait_for(lock, timeout, [&] { return done_through >= number; });
}

} // namespace quorven::app::platform::a11y

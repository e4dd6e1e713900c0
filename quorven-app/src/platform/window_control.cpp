/*
 * Keeps the window requests in call order until they are taken, which hands over the list and
 * leaves it empty.
 */
#include "platform/window_control.h"

#include <utility>

namespace quorven::app::platform {

namespace {

std::vector<WindowRequest> pending;

} // namespace

void request_window(WindowRequest request)
{
    pending.push_back(request);
}

std::vector<WindowRequest> take_window_requests()
{
    return std::exchange(pending, {});
}

} // namespace quorven::app::platform

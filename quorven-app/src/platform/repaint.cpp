/*
 * Keeps one pending deadline, the earliest asked for, and one waker, both guarded by the same
 * mutex. A request can only bring the deadline forward, and then calls the waker; taking the
 * deadline clears it, so that later requests start afresh.
 */
#include "platform/repaint.h"

#include <mutex>

namespace quorven::app::platform {

namespace {

std::mutex mutex;
std::optional<Clock::time_point> deadline;
std::function<void()> waker;

void request_at(Clock::time_point when)
{
    std::function<void()> wake;
    {
        std::lock_guard const lock {mutex};
        if (!deadline || when < *deadline) {
            deadline = when;
        }
        // Copied so that the call happens after the lock is released; a waker that itself asked
        // for a repaint would otherwise deadlock.
        wake = waker;
    }
    if (wake) {
        wake();
    }
}

} // namespace

void request_repaint()
{
    request_at(Clock::now());
}

void request_repaint_after(double seconds)
{
    request_at(Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)));
}

std::optional<Clock::time_point> take_repaint_deadline()
{
    std::lock_guard const lock {mutex};
    auto taken = deadline;
    deadline.reset();
    return taken;
}

std::optional<Clock::time_point> peek_repaint_deadline()
{
    std::lock_guard const lock {mutex};
    return deadline;
}

void set_repaint_waker(std::function<void()> new_waker)
{
    std::lock_guard const lock {mutex};
    waker = std::move(new_waker);
}

} // namespace quorven::app::platform

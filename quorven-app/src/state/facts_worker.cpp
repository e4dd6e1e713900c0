/*
 * Runs work on a detached thread and asks for a repaint after it, turning a failed thread start
 * into false.
 */
#include "state/facts_worker.h"

#include "platform/repaint.h"
#include "platform/system.h"
#include "workers.h"

#include <system_error>
#include <thread>

namespace quorven::app::state::facts_worker {

bool start(std::function<void()> work)
{
    try {
        // The ticket is made on the calling thread, so it is held before `start` returns.
        std::thread([work = std::move(work), ticket = std::make_shared<workers::Ticket>()] {
            platform::name_this_thread("quorven-facts");
            platform::yield_to_the_frame_thread();
            work();
            platform::request_repaint();
        }).detach();
    } catch (std::system_error const&) {
        return false;
    }
    return true;
}

} // namespace quorven::app::state::facts_worker

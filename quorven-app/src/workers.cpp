#include "workers.h"

#include <condition_variable>
#include <mutex>

namespace quorven::app::workers {

namespace {

struct Registry {
    std::mutex mutex;
    std::condition_variable ended;
    std::size_t running = 0;
};

// Never destroyed: a worker that outlives the wait still returns its ticket
// during the process's teardown.
Registry& registry()
{
    static auto* instance = new Registry;
    return *instance;
}

} // namespace

Ticket::Ticket()
{
    std::lock_guard lock(registry().mutex);
    ++registry().running;
}

Ticket::~Ticket()
{
    {
        std::lock_guard lock(registry().mutex);
        --registry().running;
    }
    registry().ended.notify_all();
}

std::size_t running()
{
    std::lock_guard lock(registry().mutex);
    return registry().running;
}

bool wait_for_all(std::chrono::milliseconds limit)
{
    std::unique_lock lock(registry().mutex);
    return registry().ended.wait_for(lock, limit, [] { return registry().running == 0; });
}

} // namespace quorven::app::workers

#pragma once

// The background workers of the window that may still run when it closes.
// A worker holds a ticket for its whole life; the window waits, for a
// limited time, until every ticket is returned before the program ends, so
// that no worker is still inside the engine while the process tears down.

#include <chrono>
#include <cstddef>

namespace quorven::app::workers {

class Ticket {
public:
    Ticket();
    Ticket(Ticket const&) = delete;
    Ticket& operator=(Ticket const&) = delete;
    ~Ticket();
};

// Workers running now.
[[nodiscard]] std::size_t running();

// Waits until no worker runs or `limit` has passed; whether none runs.
bool wait_for_all(std::chrono::milliseconds limit);

} // namespace quorven::app::workers

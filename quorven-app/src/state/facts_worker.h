#pragma once

// Facts that the frame could not build without waiting for a page's
// capture (a page the cache let go, or every page for a font's codes),
// built on a worker thread from the window's shared document instead.

#include <atomic>
#include <functional>
#include <memory>
#include <utility>

namespace quorven::core {
struct Document;
} // namespace quorven::core

namespace quorven::app::state::facts_worker {

// What a worker hands back: `value` is set once `done` is.
template<typename Value>
struct Result {
    std::atomic<bool> done {false};
    Value value {};

    [[nodiscard]] bool ready() const { return done.load(std::memory_order_acquire); }
};

// Runs `work` on the thread "quorven-facts", which holds a ticket of the
// window's workers for its whole life and asks for a frame once `work` is
// done; false when no thread could be started.
bool start(std::function<void()> work);

// `build(document)` on a worker, which shares the document while it reads
// it; null when no thread could be started, and the caller builds the
// facts itself.
template<typename Value, typename Build>
[[nodiscard]] std::shared_ptr<Result<Value> const> build_on_worker(
    std::shared_ptr<core::Document const> document, Build build)
{
    auto result = std::make_shared<Result<Value>>();
    bool const started = start([result, document = std::move(document), build = std::move(build)] {
        result->value = build(*document);
        result->done.store(true, std::memory_order_release);
    });
    return started ? result : nullptr;
}

} // namespace quorven::app::state::facts_worker

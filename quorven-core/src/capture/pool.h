#pragma once

// The parallel page capture: a pool of worker threads (16 MiB stacks, named
// "quorven-cap-{index}") on which the pages of a document are captured, each
// worker with an engine document of its own opened from the file's bytes,
// because the engine forbids two threads to use one document at once.

#include <quorven/core/capture.h>
#include <quorven/raw/object.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quorven::core::capture {

// Worker stacks: the operator walk recurses into nested forms on them.
inline constexpr std::size_t capture_stack_size = 16u * 1024u * 1024u;
// Documents with fewer pages are captured on the loading thread.
inline constexpr std::uint64_t parallel_page_threshold = 4;

class CapturePool {
public:
    // A pool of `threads` workers (at least 1). Throws when the threads
    // cannot be set up.
    explicit CapturePool(std::uint32_t threads);
    CapturePool(CapturePool const&) = delete;
    CapturePool& operator=(CapturePool const&) = delete;
    ~CapturePool();

    [[nodiscard]] std::uint32_t threads() const;

    // Hands `job` to one of the workers and returns at once; the job must
    // not throw, and the caller waits for it by its own means.
    void enqueue(std::function<void()> job);

    // The worker index of the calling thread in this pool (0 up to
    // `threads()` - 1), or nothing when it is not one of them.
    [[nodiscard]] std::optional<std::uint32_t> worker_index() const;

    // Runs `body(i)` for i = 0 to `count` - 1 across the workers, split
    // adaptively into pieces of at least one index, and returns when all
    // are done. An exception of a body is thrown here.
    void parallel_for(std::uint64_t count, std::function<void(std::uint64_t)> const& body);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// The number of workers of the process-wide pool: QUORVEN_CAPTURE_THREADS
// when it holds a count from 1 to 256, otherwise the number of processors.
[[nodiscard]] std::uint32_t default_capture_threads();

// The process-wide pool, built on first use and kept for the life of the
// process; null when it could not be built.
[[nodiscard]] CapturePool* capture_pool();

// What the pages are captured from: the file's bytes, which each worker
// opens its own engine document of (null when the engine could not open the
// file: then no page is captured), and the load's cancel flag.
struct CaptureSource {
    raw::SharedBytes bytes;
    std::atomic<bool> const* cancel = nullptr;
};

// Captures pages 0 to `count` - 1 on `pool` (one after the other on the
// calling thread when it is null) and gives them in page order. `on_page` is
// called once per page after its capture, on the calling thread, with the
// number of pages finished so far: in the order pages finish, not by page
// number.
[[nodiscard]] std::vector<std::optional<CapturedPage>> capture_pages(CapturePool* pool, CaptureSource const& source,
    std::uint64_t count, std::function<void(std::uint64_t)> const& on_page);

} // namespace quorven::core::capture

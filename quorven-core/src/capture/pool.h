#pragma once

// The parallel page capture: a pool of worker threads (16 MiB stacks, named
// "quorven-cap-{index}") on which the pages of a document are captured, each
// worker with an engine document of its own opened from the file's bytes,
// because the engine forbids two threads to use one document at once.

#include <quorven/core/capture.h>
#include <quorven/core/engine.h>
#include <quorven/raw/object.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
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

    // The arena and its workers' bookkeeping; kept for a later pool when
    // this one goes.
    struct Impl;

private:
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
    // An engine document of the caller's, open on the same bytes, that the
    // first worker to start captures on instead of opening one of its own,
    // which would hold a second copy of the page tree and the engine's
    // tables; taken by exchanging in null. Null when there is none. The
    // caller leaves the document alone until the capture returns.
    std::atomic<EngineDocument*>* lent = nullptr;
    // Whether each worker gives the memory its opening freed back to the
    // system (`LoadProgress::give_back_freed_memory`).
    bool give_back_freed_memory = true;
};

// One worker's engine document, opened (or borrowed from the source) on its
// first page. The lock orders the document's use when the slot passes from
// one thread to another, and makes two jobs of a cache's capture ahead that
// share the slot take turns.
struct WorkerSlot {
    std::mutex mutex;
    bool opened = false;
    std::optional<EngineDocument> engine;
    // The source's lent document, when this slot took it.
    EngineDocument* borrowed = nullptr;
    std::uint32_t pages_since_release = 0;
};

// Lets go of the slot's document once its worker has no page left, so that
// the memory of a worker that ends early does not wait for the others; a
// borrowed document goes back to its owner untouched.
void close_slot(WorkerSlot& slot);

// Opens the slot's document from `source` (or takes the lent one) unless it
// has one already, without capturing; whether the slot has a document then.
// False, with nothing opened, when the load is cancelled.
[[nodiscard]] bool open_slot(WorkerSlot& slot, CaptureSource const& source);

// Captures `page` on the slot's document, opening it from `source` first;
// nothing when the document cannot be opened or the load is cancelled.
[[nodiscard]] std::optional<CapturedPage> capture_in(WorkerSlot& slot, CaptureSource const& source, std::uint64_t page);

// What every note of the engine's warnings begins with.
inline constexpr std::string_view engine_note_prefix = "engine warning: ";

// Keeps each engine warning on the first page that reports it, with every
// time that page reports it: the engine says some things once per document
// (when it first reads a resource or a setting), and each worker has a
// document of its own. A warning of a later page that an earlier page gave
// already is dropped.
void drop_repeated_engine_notes(std::vector<std::optional<CapturedPage>>& pages);

// The same for the notes of pages given one after the other in page order.
class RepeatedEngineNotes {
public:
    void drop_from(std::vector<CaptureNote>& notes);

private:
    std::set<std::string, std::less<>> m_seen;
};

// What `capture_pages` hands each page to, on the worker that captured it:
// the page's index and its capture, before engine warnings are dropped.
using PageSink = std::function<void(std::uint64_t, std::optional<CapturedPage>)>;

// Captures pages 0 to `count` - 1 on `pool` (one after the other on the
// calling thread when it is null) and gives them in page order. `on_page` is
// called once per page after its capture, on the calling thread, with the
// number of pages finished so far: in the order pages finish, not by page
// number. Engine warnings are kept on the first page only.
[[nodiscard]] std::vector<std::optional<CapturedPage>> capture_pages(CapturePool* pool, CaptureSource const& source,
    std::uint64_t count, std::function<void(std::uint64_t)> const& on_page);

// As above, handing each page to `sink` as it is captured instead, without
// keeping it; the caller drops the repeated engine warnings.
void capture_pages(CapturePool* pool, CaptureSource const& source, std::uint64_t count,
    std::function<void(std::uint64_t)> const& on_page, PageSink const& sink);

} // namespace quorven::core::capture

#pragma once

// The document's cache of page captures (`CapturedPages`): the pages the
// load captured, kept up to a byte budget with the most recently used first,
// and captured again from the file's bytes when a page the cache let go is
// asked for. A page that some caller still holds is found again without a
// new capture. Each page keeps the notes of its first capture, which the
// load may still change (the engine says some things once per document), so
// that a page captured again reads as the first capture did.
//
// A reader that goes through the pages in order (a walk over every page for
// a tree, the speech or a search) finds the next pages captured ahead of it
// on the capture pool, a window of them at a time, each worker with an
// engine document of the cache's own that it lets go when the window runs
// dry.

#include "capture/pool.h"

#include <quorven/core/capture.h>
#include <quorven/core/engine.h>
#include <quorven/raw/object.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace quorven::core::capture {

// No bound, for the load's passes over every page.
inline constexpr std::uint64_t unbounded_cache_budget = ~std::uint64_t {0};

// Where a page stands in the capture ahead of a reader.
enum class Fetch : std::uint8_t { None, Queued, Running };

struct CaptureCache : std::enable_shared_from_this<CaptureCache> {
    struct Slot {
        bool captured = false;
        // Not captured by the load: captured on its first request, and then
        // kept as a page the load captured would be.
        bool deferred = false;
        Fetch fetch = Fetch::None;
        // A capture for a reader that does not wait found nothing: such
        // readers do not ask for the page again.
        bool refused = false;
        // The items the first capture painted, for counts over every page
        // that need not hold the pages.
        std::uint64_t painted = 0;
        // Set by hand: kept for good.
        std::shared_ptr<CapturedPage> pinned;
        std::shared_ptr<CapturedPage> resident;
        std::weak_ptr<CapturedPage const> live;
        std::uint64_t bytes = 0;
        // Where the page stands in `recent` while it is resident.
        std::list<std::uint32_t>::iterator use;
        // The notes of the first capture, as the load leaves them.
        std::vector<CaptureNote> notes;
        // What the load reports of every page after its capture, kept so
        // that the page itself need not be. Most pages have none of it:
        // then nothing is kept, and a slot of a long document stays small.
        struct Reported {
            std::vector<CappedContent> capped;
            std::vector<raw::ObjRef> images;
            std::vector<StoppedContent> stopped;
            std::vector<BmcWithProperties> bmc_with_properties;
        };
        std::unique_ptr<Reported const> reported;

        // Marks the page captured and keeps what the load reports of it.
        void take_first_capture(CapturedPage const& page);
    };

    mutable std::mutex mutex;
    std::vector<Slot> slots;
    // The resident pages, the most recently used first.
    std::list<std::uint32_t> recent;
    std::uint64_t budget = default_cache_budget;
    std::uint64_t resident_bytes = 0;
    std::uint64_t version = 0;
    bool edited = false;
    // Every capture the load filed or the cache made since.
    std::uint64_t captures = 0;
    // The engine warnings some page has already reported: the load's, in
    // page order, then those of pages captured for the first time later.
    RepeatedEngineNotes reported_notes;

    // What pages are captured again from: the file's bytes and, from the
    // first time it is needed, an engine document of the cache's own. The
    // readers that capture on it do so one at a time, under
    // `engine_mutex`; the capture ahead shares it as its first worker's.
    raw::SharedBytes bytes;
    std::mutex engine_mutex;
    std::shared_ptr<WorkerSlot> own_engine = std::make_shared<WorkerSlot>();

    // The capture ahead: `reset` starts a new generation, whose jobs alone
    // may file pages; the jobs queued or running; the workers' engines, by
    // worker index, kept until they have been idle for a while (the first
    // is the cache's own, which stays); told when a job ends.
    std::uint64_t generation = 0;
    std::uint32_t jobs = 0;
    std::vector<std::shared_ptr<WorkerSlot>> ahead_engines;
    // At most this many of them; none set: as many as the pool has workers.
    std::optional<std::uint32_t> ahead_limit;
    std::chrono::steady_clock::time_point last_job_end;
    std::condition_variable job_ended;

    // The pages that readers who do not wait asked for and that are not in
    // memory, the latest last; whether a job on the pool is capturing them
    // (one at a time, on the cache's own engine document); called, without
    // the lock, after each of their captures is filed.
    std::vector<std::uint32_t> asked;
    bool taking_asked = false;
    std::function<void()> on_filed;

    // Starts over with `count` pages, none captured yet, captured again from
    // `source` (null: never).
    void reset(std::size_t count, raw::SharedBytes source);
    // The first capture of `page`, from the load; safe from several threads.
    void store(std::size_t page, std::optional<CapturedPage> captured);
    // Leaves every page that `store` has not filed to be captured on its
    // first request.
    void defer_uncaptured();
    // The notes of every captured page in page order, for the load to change
    // (resident pages change with them). Call while no one else uses the
    // cache.
    template<class Change>
    void change_notes(Change&& change)
    {
        std::lock_guard const lock(mutex);
        for (Slot& slot : slots) {
            if (!slot.captured) {
                continue;
            }
            change(slot.notes);
            for (auto* page : {slot.pinned.get(), slot.resident.get()}) {
                if (page) {
                    page->notes = slot.notes;
                }
            }
        }
    }
    [[nodiscard]] CapturedPageRef get(std::size_t page);
    // The page as the cache has it in memory or held by some caller, an
    // empty handle for a page that is not captured, or nothing when it must
    // be captured first. The caller holds `mutex`.
    [[nodiscard]] std::optional<CapturedPageRef> find(std::size_t page);
    // `get` without waiting: the page when it is in memory, otherwise an
    // empty handle, and the page is handed to the job that captures pages
    // pages.
    // The page when it is in memory, without asking for its capture.
    [[nodiscard]] std::optional<CapturedPageRef> get_in_memory(std::size_t page);
    [[nodiscard]] CapturedPageRef get_ready(std::size_t page);
    // Whether a capture of the page is queued or running.
    [[nodiscard]] bool is_pending(std::size_t page) const;
    // Captures the page on the cache's engine document, opening it first;
    // nothing when it cannot. The caller holds `engine_mutex`; a capture
    // ahead on the same document is waited for.
    [[nodiscard]] std::optional<CapturedPage> capture_on_own_engine(std::size_t page);
    // The job: captures the pages asked for, the latest first, until none is
    // left or the generation it was queued in is over.
    void take_asked(std::uint64_t queued_in);
    // Whether every captured page is in memory.
    [[nodiscard]] bool every_page_resident() const;
    void set_budget(std::uint64_t bytes);

    // Lets the least recently used pages go until the resident ones fit the
    // budget, keeping `keep`; the caller holds `mutex`. The pages let go are
    // moved to `released` when given, for the caller to free after
    // releasing the lock.
    void trim(std::optional<std::uint32_t> keep, std::vector<std::shared_ptr<CapturedPage>>* released = nullptr);
    void make_resident(std::uint32_t page, std::shared_ptr<CapturedPage> captured,
        std::vector<std::shared_ptr<CapturedPage>>* released = nullptr);
    // Files a page's capture: as its first capture when it has none yet,
    // without the engine warnings earlier pages reported, otherwise as the
    // same page captured again. The caller holds `mutex`.
    void file_capture(std::uint32_t page, std::shared_ptr<CapturedPage> captured);
    // For a reader that asked for the page after the one it asked for last
    // on this thread: queues the capture of the next pages that are not in
    // memory, as many as the pool has workers (or `ahead_limit` allows) and
    // half the budget holds.
    // For any other reader, hands over the workers' engines to `closing`
    // once they have been idle for a while. The caller holds `mutex`.
    void read_ahead(std::size_t page, std::vector<std::shared_ptr<WorkerSlot>>& closing);
    // One queued page's capture, on a worker of the pool.
    void capture_ahead(std::size_t page, std::uint64_t queued_in);
    // Counts a job of the pool as ended, after letting go of `self`, the
    // job's hold on the cache.
    static void end_job(std::shared_ptr<CaptureCache> self);
    // Turns the queued captures ahead into no-ops and waits until every job
    // has ended, so that none outlives the document.
    void stop_reading_ahead();
};

// The bytes a captured page holds, as its cache counts them.
[[nodiscard]] std::uint64_t page_bytes(CapturedPage const& page);

} // namespace quorven::core::capture

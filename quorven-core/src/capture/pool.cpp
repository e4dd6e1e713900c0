// The capture pool and the parallel capture of a document's pages.

#include "capture/pool.h"

#include <quorven/core/engine.h>
#include <quorven/core/memory.h>

#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/info.h>
#include <oneapi/tbb/task_arena.h>
#include <oneapi/tbb/task_scheduler_observer.h>

#include <fmt/format.h>

#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace quorven::core::capture {

namespace {

// The settings every pool of the process shares: the workers' stack size,
// and room for more workers than processors (the scheduler's own limit is
// one fewer than the processors, and the pools reserve no slot for the
// thread that hands them a job).
void set_up_scheduler()
{
    static oneapi::tbb::global_control const stack(oneapi::tbb::global_control::thread_stack_size, capture_stack_size);
    static oneapi::tbb::global_control const parallelism(oneapi::tbb::global_control::max_allowed_parallelism,
        std::max<std::size_t>(static_cast<std::size_t>(oneapi::tbb::info::default_concurrency()), 256) + 1);
}

void name_this_thread(std::string const& name)
{
#if defined(__APPLE__)
    pthread_setname_np(name.c_str());
#else
    pthread_setname_np(pthread_self(), name.c_str());
#endif
}

} // namespace

struct CapturePool::Impl {
    // Names every worker that enters the arena after its slot, and keeps
    // which pool the current thread works for.
    class Observer : public oneapi::tbb::task_scheduler_observer {
    public:
        Observer(oneapi::tbb::task_arena& arena, Impl const* pool)
            : oneapi::tbb::task_scheduler_observer(arena)
            , m_pool(pool)
        {
        }
        void on_scheduler_entry(bool) override
        {
            current = m_pool.load(std::memory_order_acquire);
            int const index = oneapi::tbb::this_task_arena::current_thread_index();
            // Linux keeps at most 15 bytes of a thread's name.
            name_this_thread(fmt::format("quorven-cap-{}", index));
        }
        void on_scheduler_exit(bool) override { current = nullptr; }

        static thread_local Impl const* current;

    private:
        // Read by the workers, which the pool hands over without a lock.
        std::atomic<Impl const*> m_pool;
    };

    explicit Impl(std::uint32_t count)
        : threads(std::max<std::uint32_t>(count, 1))
        , arena(static_cast<int>(threads), 0)
        , observer(arena, this)
    {
        arena.initialize();
        observer.observe(true);
    }
    Impl(Impl const&) = delete;
    Impl& operator=(Impl const&) = delete;
    ~Impl() { observer.observe(false); }

    std::uint32_t threads;
    oneapi::tbb::task_arena arena;
    Observer observer;
};

thread_local CapturePool::Impl const* CapturePool::Impl::Observer::current = nullptr;

namespace {

// Arenas with their observers that no pool uses at the moment, kept for the
// next pool of the same size instead of being destroyed: oneTBB 2021.8 loses
// the record of an observer that stops observing while a worker that has
// just left its arena still holds it, and LeakSanitizer reports that record
// at exit. Never destroyed, so that nothing stops observing at exit either.
struct IdleArenas {
    std::mutex mutex;
    std::vector<std::unique_ptr<CapturePool::Impl>> arenas;
};

IdleArenas& idle_arenas()
{
    static auto* const arenas = new IdleArenas;
    return *arenas;
}

} // namespace

CapturePool::CapturePool(std::uint32_t threads)
{
    set_up_scheduler();
    std::uint32_t const wanted = std::max<std::uint32_t>(threads, 1);
    {
        IdleArenas& idle = idle_arenas();
        std::lock_guard const lock(idle.mutex);
        auto const found = std::ranges::find_if(
            idle.arenas, [wanted](std::unique_ptr<Impl> const& impl) { return impl->threads == wanted; });
        if (found != idle.arenas.end()) {
            m_impl = std::move(*found);
            idle.arenas.erase(found);
            return;
        }
    }
    m_impl = std::make_unique<Impl>(wanted);
}

CapturePool::~CapturePool()
{
    if (!m_impl) {
        return;
    }
    IdleArenas& idle = idle_arenas();
    std::lock_guard const lock(idle.mutex);
    idle.arenas.push_back(std::move(m_impl));
}

std::uint32_t CapturePool::threads() const
{
    return m_impl->threads;
}

namespace {

// Jobs wait here, not in the pool's own tasks: the task that the pool runs
// holds no data, and a worker takes the job of its pool under this lock, so
// that the hand-over is one that race checkers see.
struct PendingJobs {
    std::mutex mutex;
    std::deque<std::pair<void const*, std::function<void()>>> jobs;
};

PendingJobs& pending_jobs()
{
    static PendingJobs jobs;
    return jobs;
}

} // namespace

void CapturePool::enqueue(std::function<void()> job)
{
    {
        PendingJobs& pending = pending_jobs();
        std::lock_guard const lock(pending.mutex);
        pending.jobs.emplace_back(m_impl.get(), std::move(job));
    }
    m_impl->arena.enqueue([] {
        std::function<void()> next;
        {
            PendingJobs& pending = pending_jobs();
            std::lock_guard const lock(pending.mutex);
            void const* const pool = Impl::Observer::current;
            auto const found
                = std::ranges::find(pending.jobs, pool, &std::pair<void const*, std::function<void()>>::first);
            if (found != pending.jobs.end()) {
                next = std::move(found->second);
                pending.jobs.erase(found);
            }
        }
        if (next) {
            next();
        }
    });
}

std::optional<std::uint32_t> CapturePool::worker_index() const
{
    if (Impl::Observer::current != m_impl.get()) {
        return std::nullopt;
    }
    int const index = oneapi::tbb::this_task_arena::current_thread_index();
    if (index < 0 || static_cast<std::uint32_t>(index) >= m_impl->threads) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(index);
}

std::uint32_t default_capture_threads()
{
    if (char const* text = std::getenv("QUORVEN_CAPTURE_THREADS")) {
        char* end = nullptr;
        long const value = std::strtol(text, &end, 10);
        if (end != text && *end == '\0' && value >= 1 && value <= 256) {
            return static_cast<std::uint32_t>(value);
        }
    }
    return static_cast<std::uint32_t>(std::max(oneapi::tbb::info::default_concurrency(), 1));
}

CapturePool* capture_pool()
{
    // Built once by whichever load asks first; never torn down, since later
    // loads reuse its threads.
    static CapturePool* const pool = []() -> CapturePool* {
        try {
            return new CapturePool(default_capture_threads());
        } catch (...) {
            return nullptr;
        }
    }();
    return pool;
}

namespace {

// A worker's document keeps every object it parses: the page tree when it
// opens, then each page's dictionaries and resources. Letting go of them
// now and then keeps a long document's workers from each holding most of
// it, at the price of parsing shared resources again. Each time costs a
// pass over the whole object table, so a file of many objects lets go
// after more pages, which keeps those passes linear in the page count.
std::uint32_t pages_between_releases(EngineDocument const& engine)
{
    return std::max<std::uint32_t>(16, engine.object_count() / 1024);
}

// Each worker opens a document of its own, which costs it the page tree,
// the fonts and two to three megabytes; a worker for fewer pages than this
// would spend more on that than it saves the others.
constexpr std::uint64_t pages_per_worker = 16;
// Workers of one capture, however many processors there are: past four the
// sessions' memory grows with every one (a 40,000-page tree peaked at 195
// MB on 4 workers and 379 MB on 16) while the load got no faster, since the
// loading thread's own stages and the hand-over bound it.
constexpr std::uint64_t max_workers = 4;

constexpr std::uint64_t ceil_div(std::uint64_t count, std::uint64_t by)
{
    return count / by + (count % by != 0 ? 1 : 0);
}

EngineDocument* slot_engine(WorkerSlot& slot)
{
    return slot.borrowed ? slot.borrowed : slot.engine ? &*slot.engine : nullptr;
}

// `open_slot` with the slot's lock held; false when the load is cancelled.
bool open_locked(WorkerSlot& slot, CaptureSource const& source)
{
    if (!source.bytes || (source.cancel && source.cancel->load())) {
        return false;
    }
    if (!slot.opened) {
        slot.opened = true;
        if (EngineDocument* lent = source.lent ? source.lent->exchange(nullptr) : nullptr) {
            slot.borrowed = lent;
        } else if (auto engine = EngineDocument::open(source.bytes)) {
            slot.engine.emplace(std::move(*engine));
        }
        // Every worker starts from the page list alone, whichever document
        // it has.
        if (EngineDocument* engine = slot_engine(slot)) {
            engine->release_cached();
        }
    }
    return true;
}

} // namespace

bool open_slot(WorkerSlot& slot, CaptureSource const& source)
{
    std::lock_guard const lock(slot.mutex);
    return open_locked(slot, source) && slot_engine(slot) != nullptr;
}

std::optional<CapturedPage> capture_in(WorkerSlot& slot, CaptureSource const& source, std::uint64_t page)
{
    std::lock_guard const lock(slot.mutex);
    if (!open_locked(slot, source)) {
        return std::nullopt;
    }
    EngineDocument* engine = slot_engine(slot);
    if (!engine) {
        return std::nullopt;
    }
    auto captured = capture_page(CaptureContext {source.cancel, engine}, page);
    if (++slot.pages_since_release >= pages_between_releases(*engine)) {
        slot.pages_since_release = 0;
        engine->release_cached();
    }
    return captured;
}

void close_slot(WorkerSlot& slot)
{
    std::lock_guard const lock(slot.mutex);
    slot.engine.reset();
    slot.borrowed = nullptr;
}

namespace {

// Empty messages from the workers to the loading thread, one per page. It
// closes when every worker has closed its end.
class Channel {
public:
    explicit Channel(std::uint64_t senders)
        : m_open(senders)
    {
    }
    void send()
    {
        std::lock_guard const lock(m_mutex);
        ++m_pending;
        m_ready.notify_one();
    }
    // Notifies under the lock, so that the receiver cannot drop the channel
    // while the sender still touches it.
    void close(std::exception_ptr failure)
    {
        std::lock_guard const lock(m_mutex);
        if (failure && !m_failure) {
            m_failure = failure;
        }
        --m_open;
        m_ready.notify_one();
    }
    // The number of messages taken, 0 once the channel is closed and empty.
    std::uint64_t receive()
    {
        std::unique_lock lock(m_mutex);
        m_ready.wait(lock, [&] { return m_pending > 0 || m_open == 0; });
        return std::exchange(m_pending, 0);
    }
    [[nodiscard]] std::exception_ptr failure()
    {
        std::lock_guard const lock(m_mutex);
        return m_failure;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::uint64_t m_pending = 0;
    std::uint64_t m_open = 0;
    std::exception_ptr m_failure;
};

} // namespace

void RepeatedEngineNotes::drop_from(std::vector<CaptureNote>& notes)
{
    auto const is_engine_note
        = [](CaptureNote const& note) { return !note.op && note.message.starts_with(engine_note_prefix); };
    std::erase_if(
        notes, [&](CaptureNote const& note) { return is_engine_note(note) && m_seen.contains(note.message); });
    for (CaptureNote const& note : notes) {
        if (is_engine_note(note)) {
            m_seen.insert(note.message);
        }
    }
}

void drop_repeated_engine_notes(std::vector<std::optional<CapturedPage>>& pages)
{
    RepeatedEngineNotes repeated;
    for (auto& page : pages) {
        if (page) {
            repeated.drop_from(page->notes);
        }
    }
}

std::vector<std::optional<CapturedPage>> capture_pages(CapturePool* pool, CaptureSource const& source,
    std::uint64_t count, std::function<void(std::uint64_t)> const& on_page)
{
    std::vector<std::optional<CapturedPage>> pages(count);
    capture_pages(pool, source, count, on_page,
        [&pages](std::uint64_t page, std::optional<CapturedPage> captured) { pages[page] = std::move(captured); });
    drop_repeated_engine_notes(pages);
    return pages;
}

void capture_pages(CapturePool* pool, CaptureSource const& source, std::uint64_t count,
    std::function<void(std::uint64_t)> const& on_page, PageSink const& sink)
{
    if (!pool) {
        WorkerSlot slot;
        for (std::uint64_t i = 0; i < count; ++i) {
            sink(i, capture_in(slot, source, i));
            on_page(i + 1);
        }
        return;
    }
    // One slot per worker, plus one for a page that runs elsewhere.
    std::vector<WorkerSlot> slots(pool->threads() + 1);
    // Taken by the loading thread while it sets up the job and by every
    // worker before it starts, so that what the job reads is seen as
    // written before it (the pool's own hand-over is invisible to race
    // checkers).
    std::mutex setup;
    // Each worker takes the next page not yet taken, so that every worker
    // captures its pages in ascending order (what the engine says only once
    // per document then comes with the lowest page that causes it, as on
    // one thread).
    std::atomic<std::uint64_t> next = 0;
    auto const workers = std::max<std::uint64_t>(
        std::min({std::uint64_t {pool->threads()}, ceil_div(count, pages_per_worker), max_workers}), 1);
    Channel channel(workers);
    auto work = [&] {
        {
            std::lock_guard const lock(setup);
        }
        try {
            std::uint32_t const index = pool->worker_index().value_or(pool->threads());
            if (next.load() < count && open_slot(slots[index], source) && source.give_back_freed_memory) {
                // The worker's document parsed every page object to list
                // the pages as it opened, while the others' did the same,
                // and let go of them since: that room goes back to the
                // system before the worker's captures grow beside it.
                release_freed_memory();
            }
            for (std::uint64_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) {
                sink(i, capture_in(slots[index], source, i));
                channel.send();
            }
            close_slot(slots[index]);
            channel.close(nullptr);
        } catch (...) {
            channel.close(std::current_exception());
        }
    };
    if (pool->worker_index()) {
        // Already on a worker of the pool: the job runs here.
        for (std::uint64_t i = 0; i < count; ++i) {
            std::uint32_t const index = pool->worker_index().value_or(pool->threads());
            sink(i, capture_in(slots[index], source, i));
            on_page(i + 1);
        }
        return;
    }
    {
        std::lock_guard const lock(setup);
        for (std::uint64_t w = 0; w < workers; ++w) {
            pool->enqueue(work);
        }
    }
    // The workers use this frame's values until the channel closes, so a
    // sink that throws is only answered once they are done.
    std::exception_ptr sink_failure;
    std::uint64_t done = 0;
    while (std::uint64_t const received = channel.receive()) {
        for (std::uint64_t k = 0; k < received; ++k) {
            ++done;
            if (!sink_failure) {
                try {
                    on_page(done);
                } catch (...) {
                    sink_failure = std::current_exception();
                }
            }
        }
    }
    if (auto failure = channel.failure()) {
        std::rethrow_exception(failure);
    }
    if (sink_failure) {
        std::rethrow_exception(sink_failure);
    }
}

} // namespace quorven::core::capture

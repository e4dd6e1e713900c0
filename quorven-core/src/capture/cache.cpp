// The document's cache of page captures.

#include "capture/cache.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <limits>
#include <new>
#include <utility>

namespace quorven::core {
namespace capture {
namespace {

// A page's capture on the heap on its own. Every slot watches its page
// through a weak pointer, and a page made by make_shared would keep its
// whole record allocated for as long as that pointer lives, after the page
// itself has left the cache.
std::shared_ptr<CapturedPage> share_page(CapturedPage&& captured)
{
    return std::shared_ptr<CapturedPage>(new CapturedPage(std::move(captured)));
}

// The page that this thread last asked a cache for, to tell a reader that
// goes through the pages in order.
struct LastRead {
    CaptureCache const* cache = nullptr;
    std::uint64_t generation = 0;
    std::size_t page = 0;
};
thread_local LastRead last_read;

// How long the engines of the capture ahead stay open without a job.
constexpr std::chrono::seconds ahead_idle {1};

// The captures this thread waited for.
thread_local std::uint64_t waits_here = 0;

// The innermost scope of reads that must not wait on this thread, and the
// misses noted on it.
thread_local NoWaitReads* no_wait_scope = nullptr;
thread_local std::uint64_t misses_here = 0;

} // namespace

std::uint64_t configured_cache_budget(std::uint64_t fallback)
{
    static std::optional<std::uint64_t> const configured = []() -> std::optional<std::uint64_t> {
        char const* text = std::getenv("QUORVEN_CAPTURE_CACHE_MIB");
        if (!text || *text == '\0') {
            return std::nullopt;
        }
        char* end = nullptr;
        unsigned long long const mib = std::strtoull(text, &end, 10);
        if (*end != '\0' || mib > 1048576) {
            return std::nullopt;
        }
        return std::uint64_t {mib} << 20;
    }();
    return configured.value_or(fallback);
}

std::uint64_t capture_waits_on_this_thread()
{
    return waits_here;
}

NoWaitReads::NoWaitReads()
    : m_outer(no_wait_scope)
{
    no_wait_scope = this;
}

NoWaitReads::~NoWaitReads()
{
    no_wait_scope = m_outer;
}

bool NoWaitReads::active()
{
    return no_wait_scope != nullptr;
}

void NoWaitReads::note_miss(std::optional<std::size_t> page)
{
    if (no_wait_scope == nullptr) {
        return;
    }
    ++misses_here;
    for (NoWaitReads* scope = no_wait_scope; scope != nullptr; scope = scope->m_outer) {
        if (!scope->m_missed) {
            scope->m_missed = true;
            if (page && *page <= std::numeric_limits<std::uint32_t>::max()) {
                scope->m_page = static_cast<std::uint32_t>(*page);
            }
        }
    }
}

std::uint64_t NoWaitReads::misses()
{
    return misses_here;
}

std::uint64_t page_bytes(CapturedPage const& page)
{
    // The records the capture counted against the page's budget, and the
    // tables built over them.
    std::uint64_t bytes = sizeof(CapturedPage) + page.recorded_bytes;
    bytes += page.op_marked.capacity() * sizeof(std::optional<std::uint32_t>);
    bytes += page.artifact_of.capacity() * sizeof(std::optional<std::uint32_t>);
    bytes += page.glyphs_of.capacity() * sizeof(std::vector<std::uint32_t>);
    for (auto const& glyphs : page.glyphs_of) {
        bytes += glyphs.capacity() * sizeof(std::uint32_t);
    }
    bytes += (page.opened_by.size() + page.closed_by.size() + page.form_of_do.size()) * 48;
    bytes += page.by_mcid.size() * 64 + page.marked.size() * sizeof(std::uint32_t);
    for (CaptureNote const& note : page.notes) {
        bytes += sizeof(CaptureNote) + note.message.capacity();
    }
    return bytes;
}

void CaptureCache::reset(std::size_t count, raw::SharedBytes source)
{
    std::vector<std::shared_ptr<WorkerSlot>> closing;
    std::scoped_lock const lock(mutex, engine_mutex);
    ++generation;
    closing.swap(ahead_engines);
    slots.clear();
    slots.resize(count);
    recent.clear();
    asked.clear();
    taking_asked = false;
    resident_bytes = 0;
    captures = 0;
    reported_notes = {};
    bytes = std::move(source);
    closing.push_back(std::exchange(own_engine, std::make_shared<WorkerSlot>()));
}

void CaptureCache::make_resident(
    std::uint32_t page, std::shared_ptr<CapturedPage> captured, std::vector<std::shared_ptr<CapturedPage>>* released)
{
    Slot& slot = slots[page];
    slot.live = captured;
    slot.bytes = page_bytes(*captured);
    slot.resident = std::move(captured);
    recent.push_front(page);
    slot.use = recent.begin();
    resident_bytes += slot.bytes;
    trim(page, released);
}

void CaptureCache::trim(std::optional<std::uint32_t> keep, std::vector<std::shared_ptr<CapturedPage>>* released)
{
    auto at = recent.end();
    while (resident_bytes > budget && at != recent.begin()) {
        --at;
        std::uint32_t const page = *at;
        if (keep && page == *keep) {
            continue;
        }
        Slot& slot = slots[page];
        resident_bytes -= slot.bytes;
        if (released) {
            released->push_back(std::move(slot.resident));
        }
        slot.resident.reset();
        at = recent.erase(at);
    }
}

void CaptureCache::store(std::size_t page, std::optional<CapturedPage> captured)
{
    if (!captured) {
        return;
    }
    auto shared = share_page(std::move(*captured));
    // The pages this one pushes out of the budget are freed once the lock is
    // released, so that the workers filing pages do not wait for each
    // other's frees.
    std::vector<std::shared_ptr<CapturedPage>> released;
    std::lock_guard const lock(mutex);
    ++captures;
    if (page >= slots.size()) {
        return;
    }
    slots[page].take_first_capture(*shared);
    make_resident(static_cast<std::uint32_t>(page), std::move(shared), &released);
}

void CaptureCache::file_capture(std::uint32_t page, std::shared_ptr<CapturedPage> captured)
{
    Slot& slot = slots[page];
    if (!slot.captured) {
        reported_notes.drop_from(captured->notes);
        slot.take_first_capture(*captured);
    } else {
        captured->notes = slot.notes;
    }
    make_resident(page, std::move(captured));
}

void CaptureCache::Slot::take_first_capture(CapturedPage const& page)
{
    captured = true;
    deferred = false;
    painted = page.items.size();
    notes = page.notes;
    if (page.capped.empty() && page.images.empty() && page.stopped.empty() && page.bmc_with_properties.empty()) {
        reported.reset();
    } else {
        reported = std::make_unique<Reported const>(
            Reported {page.capped, page.images, page.stopped, page.bmc_with_properties});
    }
}

void CaptureCache::defer_uncaptured()
{
    std::lock_guard const lock(mutex);
    if (!bytes) {
        return;
    }
    for (Slot& slot : slots) {
        slot.deferred = !slot.captured;
    }
}

bool CaptureCache::every_page_resident() const
{
    std::lock_guard const lock(mutex);
    return std::ranges::all_of(
        slots, [](Slot const& slot) { return slot.captured ? slot.pinned || slot.resident : !slot.deferred; });
}

std::optional<CapturedPageRef> CaptureCache::find(std::size_t page)
{
    if (page >= slots.size() || !(slots[page].captured || slots[page].deferred)) {
        return CapturedPageRef {};
    }
    Slot& slot = slots[page];
    if (slot.pinned) {
        return CapturedPageRef {slot.pinned};
    }
    if (slot.resident) {
        recent.splice(recent.begin(), recent, slot.use);
        return CapturedPageRef {slot.resident};
    }
    if (auto held = std::const_pointer_cast<CapturedPage>(slot.live.lock())) {
        make_resident(static_cast<std::uint32_t>(page), held);
        return CapturedPageRef {std::move(held)};
    }
    return std::nullopt;
}

CapturedPageRef CaptureCache::get(std::size_t page)
{
    // Engines let go of here are closed once the lock is released.
    std::vector<std::shared_ptr<WorkerSlot>> closing;
    // A page queued for a reader that does not wait, captured here instead:
    // that reader is told when it is filed.
    bool queued = false;
    {
        std::unique_lock lock(mutex);
        read_ahead(page, closing);
        if (auto found = find(page)) {
            return *found;
        }
        ++waits_here;
        // A page that a worker is capturing is waited for; one that is only
        // queued is captured here, and its job then finds nothing to do.
        job_ended.wait(lock, [&] { return page >= slots.size() || slots[page].fetch != Fetch::Running; });
        if (auto found = find(page)) {
            return *found;
        }
        queued = slots[page].fetch == Fetch::Queued;
        slots[page].fetch = Fetch::None;
    }
    // One capture at a time, on the cache's engine document; another thread
    // may have captured the page while this one waited.
    std::lock_guard const capturing(engine_mutex);
    {
        std::lock_guard const lock(mutex);
        if (auto found = find(page)) {
            return *found;
        }
    }
    std::optional<CapturedPage> captured = capture_on_own_engine(page);
    std::function<void()> notice;
    CapturedPageRef filed;
    {
        std::lock_guard const lock(mutex);
        if (!captured) {
            // A deferred page that cannot be captured is not tried again.
            if (page < slots.size() && !slots[page].captured) {
                slots[page].deferred = false;
            }
            return {};
        }
        ++captures;
        auto shared = share_page(std::move(*captured));
        // A worker may have filed the page meanwhile.
        if (auto found = find(page)) {
            return *found;
        }
        file_capture(static_cast<std::uint32_t>(page), shared);
        filed = CapturedPageRef {std::move(shared)};
        if (queued) {
            notice = on_filed;
        }
    }
    if (notice) {
        notice();
    }
    return filed;
}

std::optional<CapturedPage> CaptureCache::capture_on_own_engine(std::size_t page)
{
    return capture_in(*own_engine, CaptureSource {bytes, nullptr}, page);
}

std::optional<CapturedPageRef> CaptureCache::get_in_memory(std::size_t page)
{
    std::lock_guard const lock(mutex);
    return find(page);
}

CapturedPageRef CaptureCache::get_ready(std::size_t page)
{
    std::lock_guard const lock(mutex);
    if (auto found = find(page)) {
        return *found;
    }
    Slot& slot = slots[page];
    CapturePool* pool = capture_pool();
    if (slot.refused || slot.fetch != Fetch::None || !pool || !bytes) {
        return {};
    }
    slot.fetch = Fetch::Queued;
    asked.push_back(static_cast<std::uint32_t>(page));
    if (!taking_asked) {
        taking_asked = true;
        ++jobs;
        pool->enqueue([self = shared_from_this(), queued_in = generation]() mutable noexcept {
            CaptureCache& cache = *self;
            cache.take_asked(queued_in);
            end_job(std::move(self));
        });
    }
    return {};
}

bool CaptureCache::is_pending(std::size_t page) const
{
    std::lock_guard const lock(mutex);
    return page < slots.size() && slots[page].fetch != Fetch::None;
}

void CaptureCache::take_asked(std::uint64_t queued_in)
{
    for (;;) {
        std::function<void()> notice;
        {
            // The engine's lock first, as `get` takes them.
            std::lock_guard const capturing(engine_mutex);
            std::optional<std::size_t> next;
            {
                std::lock_guard const lock(mutex);
                // A page that `get` captured meanwhile, or that a reader
                // holds again, needs no capture.
                while (queued_in == generation && !next && !asked.empty()) {
                    std::size_t const page = asked.back();
                    asked.pop_back();
                    if (page < slots.size() && slots[page].fetch == Fetch::Queued) {
                        if (find(page)) {
                            slots[page].fetch = Fetch::None;
                        } else {
                            next = page;
                        }
                    }
                }
                if (!next) {
                    if (queued_in == generation) {
                        taking_asked = false;
                    }
                    return;
                }
                slots[*next].fetch = Fetch::Running;
            }
            std::shared_ptr<CapturedPage> shared;
            try {
                if (auto captured = capture_on_own_engine(*next)) {
                    shared = share_page(std::move(*captured));
                }
            } catch (std::bad_alloc const&) {
                // Out of memory: the page reads as not captured.
                shared.reset();
            }
            std::lock_guard const lock(mutex);
            if (shared) {
                ++captures;
            }
            if (queued_in == generation && *next < slots.size()) {
                Slot& slot = slots[*next];
                slot.fetch = Fetch::None;
                if (!shared) {
                    slot.refused = true;
                } else if (!find(*next)) {
                    file_capture(static_cast<std::uint32_t>(*next), std::move(shared));
                }
                notice = on_filed;
            }
        }
        job_ended.notify_all();
        if (notice) {
            notice();
        }
    }
}

void CaptureCache::read_ahead(std::size_t page, std::vector<std::shared_ptr<WorkerSlot>>& closing)
{
    bool const in_order = last_read.cache == this && last_read.generation == generation && page == last_read.page + 1;
    last_read = {this, generation, page};
    CapturePool* pool = capture_pool();
    if (!in_order || !pool || !bytes || page >= slots.size()) {
        // The workers' engines go once they have been idle for a while: a
        // walk keeps them busy, and opening them costs each a page tree.
        if (jobs == 0 && !ahead_engines.empty() && std::chrono::steady_clock::now() - last_job_end > ahead_idle) {
            closing.swap(ahead_engines);
        }
        return;
    }
    // Pages as large as this one, and at most half the budget: a window
    // that the budget would let go again before the reader comes to it
    // would only be captured twice.
    std::uint64_t const page_size = std::max<std::uint64_t>(slots[page].bytes, 1);
    std::uint64_t const fitting = std::max<std::uint64_t>(budget / 2 / page_size, 1);
    std::uint32_t const engines = std::max(std::min(pool->threads(), ahead_limit.value_or(pool->threads())), 1U);
    std::uint64_t const window = std::min<std::uint64_t>(engines, fitting);
    for (std::size_t next = page + 1; next < slots.size() && next <= page + window; ++next) {
        Slot& slot = slots[next];
        if (!(slot.captured || slot.deferred) || slot.fetch != Fetch::None || slot.pinned || slot.resident
            || !slot.live.expired()) {
            continue;
        }
        if (ahead_engines.empty()) {
            ahead_engines.resize(engines);
        }
        slot.fetch = Fetch::Queued;
        ++jobs;
        pool->enqueue([self = shared_from_this(), next, queued_in = generation]() mutable noexcept {
            self->capture_ahead(next, queued_in);
            end_job(std::move(self));
        });
    }
}

void CaptureCache::capture_ahead(std::size_t page, std::uint64_t queued_in)
{
    std::shared_ptr<WorkerSlot> ahead;
    raw::SharedBytes source;
    {
        std::lock_guard const lock(mutex);
        bool const wanted = queued_in == generation && page < slots.size() && slots[page].fetch == Fetch::Queued;
        if (wanted) {
            slots[page].fetch = Fetch::Running;
            std::size_t const index = capture_pool()->worker_index().value_or(0) % ahead_engines.size();
            if (!ahead_engines[index]) {
                ahead_engines[index] = index == 0 ? own_engine : std::make_shared<WorkerSlot>();
            }
            ahead = ahead_engines[index];
            source = bytes;
        }
    }
    std::optional<CapturedPage> captured;
    if (ahead) {
        try {
            captured = capture_in(*ahead, CaptureSource {source, nullptr}, page);
        } catch (...) {
            // Out of memory: the reader captures the page itself.
            captured.reset();
        }
    }
    // The engine goes back to the cache before the job ends: when the cache
    // has let go of it meanwhile, it is dropped here, while the cache's
    // owner still waits for the job.
    bool const worked = ahead != nullptr;
    ahead.reset();
    std::shared_ptr<CapturedPage> shared;
    if (captured) {
        shared = share_page(std::move(*captured));
    }
    std::function<void()> notice;
    {
        std::lock_guard const lock(mutex);
        if (shared) {
            ++captures;
        }
        if (worked && queued_in == generation && page < slots.size()) {
            Slot& slot = slots[page];
            slot.fetch = Fetch::None;
            if (shared && (slot.captured || slot.deferred) && !slot.pinned && !slot.resident && slot.live.expired()) {
                file_capture(static_cast<std::uint32_t>(page), std::move(shared));
                notice = on_filed;
            }
        }
    }
    job_ended.notify_all();
    if (notice) {
        notice();
    }
}

void CaptureCache::end_job(std::shared_ptr<CaptureCache> self)
{
    // The job lets go of the cache before it counts as ended. The owner
    // waits for the count before it lets go of the cache itself, so the
    // cache, and the engines it drops with it, always go on the owner's
    // thread: never on a pool worker that is still running when the owner
    // is gone, or the process is exiting.
    CaptureCache& cache = *self;
    self.reset();
    std::lock_guard const lock(cache.mutex);
    --cache.jobs;
    cache.last_job_end = std::chrono::steady_clock::now();
    // Told under the lock: once it is released the owner may drop the cache.
    cache.job_ended.notify_all();
}

void CaptureCache::stop_reading_ahead()
{
    std::unique_lock lock(mutex);
    ++generation;
    asked.clear();
    taking_asked = false;
    job_ended.wait(lock, [&] { return jobs == 0; });
}

void CaptureCache::set_budget(std::uint64_t bytes_at_most)
{
    std::lock_guard const lock(mutex);
    budget = bytes_at_most;
    trim(std::nullopt);
}

} // namespace capture

CapturedPages::CapturedPages()
    : m_cache(std::make_shared<capture::CaptureCache>())
{
}

CapturedPages::CapturedPages(CapturedPages&&) noexcept = default;

CapturedPages& CapturedPages::operator=(CapturedPages&& other) noexcept
{
    if (this != &other) {
        if (m_cache) {
            m_cache->stop_reading_ahead();
        }
        m_cache = std::move(other.m_cache);
    }
    return *this;
}

CapturedPages::~CapturedPages()
{
    if (m_cache) {
        m_cache->stop_reading_ahead();
    }
}

std::size_t CapturedPages::size() const
{
    if (!m_cache) {
        return 0;
    }
    std::lock_guard const lock(m_cache->mutex);
    return m_cache->slots.size();
}

CapturedPageRef CapturedPages::operator[](std::size_t page) const
{
    if (!m_cache) {
        return {};
    }
    if (capture::no_wait_scope == nullptr) {
        return m_cache->get(page);
    }
    if (capture::no_wait_scope->missed()) {
        // One page asked for at a time: the others wait for the next try.
        if (auto found = m_cache->get_in_memory(page)) {
            return *found;
        }
        capture::NoWaitReads::note_miss(page);
        return {};
    }
    CapturedPageRef ready = m_cache->get_ready(page);
    if (!ready && m_cache->is_pending(page)) {
        capture::NoWaitReads::note_miss(page);
    }
    return ready;
}

void CapturedPages::push_back(std::optional<CapturedPage> page)
{
    std::size_t const index = size();
    {
        std::lock_guard const lock(m_cache->mutex);
        m_cache->slots.emplace_back();
    }
    set(index, std::move(page));
}

void CapturedPages::set(std::size_t page, std::optional<CapturedPage> captured)
{
    std::lock_guard const lock(m_cache->mutex);
    if (page >= m_cache->slots.size()) {
        m_cache->slots.resize(page + 1);
    }
    ++m_cache->version;
    auto& slot = m_cache->slots[page];
    if (slot.resident) {
        m_cache->resident_bytes -= slot.bytes;
        m_cache->recent.erase(slot.use);
        slot.resident.reset();
    }
    slot = {};
    if (captured) {
        slot.captured = true;
        slot.notes = captured->notes;
        slot.pinned = capture::share_page(std::move(*captured));
        slot.live = slot.pinned;
    }
}

std::shared_ptr<CapturedPage const> CapturedPages::at(std::size_t page) const
{
    return (*this)[page].shared();
}

CapturedPageRef CapturedPages::ready(std::size_t page) const
{
    return m_cache ? m_cache->get_ready(page) : CapturedPageRef {};
}

bool CapturedPages::pending(std::size_t page) const
{
    return m_cache && m_cache->is_pending(page);
}

void CapturedPages::set_ready_notice(std::function<void()> notice)
{
    std::lock_guard const lock(m_cache->mutex);
    m_cache->on_filed = std::move(notice);
}

std::optional<std::uint64_t> CapturedPages::painted_items() const
{
    std::lock_guard const lock(m_cache->mutex);
    std::uint64_t count = 0;
    for (auto const& slot : m_cache->slots) {
        if (slot.pinned) {
            count += slot.pinned->items.size();
        } else if (slot.captured) {
            count += slot.painted;
        } else if (slot.deferred) {
            return std::nullopt;
        }
    }
    return count;
}

bool CapturedPages::every_page_in_memory() const
{
    return m_cache->every_page_resident();
}

CapturedPage* CapturedPages::edit(std::size_t page)
{
    // The page is the cache's own: held here, it is found as resident or
    // live below.
    auto const held = (*this)[page];
    std::lock_guard const lock(m_cache->mutex);
    if (!held || page >= m_cache->slots.size()) {
        return nullptr;
    }
    m_cache->edited = true;
    auto& slot = m_cache->slots[page];
    if (!slot.pinned) {
        slot.pinned = std::const_pointer_cast<CapturedPage>(held.shared());
        slot.live = slot.pinned;
        if (slot.resident) {
            m_cache->resident_bytes -= slot.bytes;
            m_cache->recent.erase(slot.use);
            slot.resident.reset();
        }
    }
    return slot.pinned.get();
}

std::uint64_t CapturedPages::version() const
{
    std::lock_guard const lock(m_cache->mutex);
    return m_cache->edited ? ++m_cache->version : m_cache->version;
}

std::uint64_t CapturedPages::budget() const
{
    std::lock_guard const lock(m_cache->mutex);
    return m_cache->budget;
}

void CapturedPages::set_budget(std::uint64_t bytes)
{
    m_cache->set_budget(bytes);
}

void CapturedPages::stop_reading_ahead()
{
    if (m_cache) {
        m_cache->stop_reading_ahead();
    }
}

void CapturedPages::set_ahead_engines(std::uint32_t count)
{
    std::lock_guard const lock(m_cache->mutex);
    m_cache->ahead_limit = count;
}

std::uint64_t CapturedPages::captures() const
{
    std::lock_guard const lock(m_cache->mutex);
    return m_cache->captures;
}

std::uint64_t CapturedPages::resident_bytes() const
{
    std::lock_guard const lock(m_cache->mutex);
    return m_cache->resident_bytes;
}

} // namespace quorven::core

#pragma once

// The document's cache of page captures (`CapturedPages`): the pages the
// load captured, kept up to a byte budget with the most recently used first,
// and captured again from the file's bytes when a page the cache let go is
// asked for. A page that some caller still holds is found again without a
// new capture. Each page keeps the notes of its first capture, which the
// load may still change (the engine says some things once per document), so
// that a page captured again reads as the first capture did.

#include <quorven/core/capture.h>
#include <quorven/core/engine.h>
#include <quorven/raw/object.h>

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace quorven::core::capture {

// No bound, for the load's passes over every page.
inline constexpr std::uint64_t unbounded_cache_budget = ~std::uint64_t {0};

struct CaptureCache {
    struct Slot {
        bool captured = false;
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
        // that the page itself need not be.
        std::vector<CappedContent> capped;
        std::vector<raw::ObjRef> images;
    };

    mutable std::mutex mutex;
    std::vector<Slot> slots;
    // The resident pages, the most recently used first.
    std::list<std::uint32_t> recent;
    std::uint64_t budget = default_cache_budget;
    std::uint64_t resident_bytes = 0;
    std::uint64_t version = 0;
    bool edited = false;

    // What pages are captured again from: the file's bytes and, from the
    // first time it is needed, an engine document of the cache's own, used
    // by one thread at a time.
    raw::SharedBytes bytes;
    std::mutex engine_mutex;
    bool engine_opened = false;
    std::optional<EngineDocument> engine;

    // Starts over with `count` pages, none captured yet, captured again from
    // `source` (null: never).
    void reset(std::size_t count, raw::SharedBytes source);
    // The first capture of `page`, from the load; safe from several threads.
    void store(std::size_t page, std::optional<CapturedPage> captured);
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
    // Whether every captured page is in memory.
    [[nodiscard]] bool every_page_resident() const;
    void set_budget(std::uint64_t bytes);

    // Lets the least recently used pages go until the resident ones fit the
    // budget, keeping `keep`; the caller holds `mutex`.
    void trim(std::optional<std::uint32_t> keep);
    void make_resident(std::uint32_t page, std::shared_ptr<CapturedPage> captured);
};

// The bytes a captured page holds, as its cache counts them.
[[nodiscard]] std::uint64_t page_bytes(CapturedPage const& page);

} // namespace quorven::core::capture

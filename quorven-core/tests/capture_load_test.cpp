// The page capture inside the load: progress per page, page order, the
// pool and its workers, cancelling.

#include <quorven/core/document.h>
#include <quorven/core/visual.h>
#include <quorven/testing/pdf_builder.h>

#include "capture/cache.h"
#include "capture/pool.h"
#include "load_recording.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace quorven::core {
namespace {

using testing_support::Call;
using testing_support::load_recording;
using testkit::PdfBuilder;

// `count` pages; page k shows the text "page k" after `extra` (content that
// makes a page cost more to capture).
raw::Bytes pages_file(std::size_t count, std::string const& extra = "", bool encrypted = false)
{
    PdfBuilder builder;
    std::string kids;
    for (std::size_t k = 0; k < count; ++k) {
        kids += fmt::format("{} 0 R ", 10 + 2 * k);
    }
    builder.add_object(1, "<< /Type /Catalog /Pages 2 0 R >>")
        .add_object(2,
            fmt::format("<< /Type /Pages /Kids [{}] /Count {} /MediaBox [0 0 200 200] /Resources << /Font << /F1 3 0 R "
                        ">> >> >>",
                kids, count))
        .add_object(3, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    for (std::size_t k = 0; k < count; ++k) {
        auto const page = static_cast<std::uint32_t>(10 + 2 * k);
        builder.add_object(page, fmt::format("<< /Type /Page /Parent 2 0 R /Contents {} 0 R >>", page + 1));
        builder.add_stream(page + 1, "", fmt::format("{}BT /F1 12 Tf 10 100 Td (page {}) Tj ET", extra, k));
    }
    if (encrypted) {
        // A security handler that the empty password does not open.
        builder.add_object(4, "<< /Filter /Standard /V 1 /R 2 /O <00> /U <00> /P -4 >>");
        builder.add_trailer_entry("Encrypt", "4 0 R");
    }
    builder.set_root({1, 0});
    return builder.build();
}

std::vector<Call> capture_calls(std::vector<Call> const& calls)
{
    std::vector<Call> captured;
    std::ranges::copy_if(calls, std::back_inserter(captured),
        [](Call const& call) { return std::get<0>(call) == LoadStage::PageCapture; });
    return captured;
}

// The shown text of a captured page, glyph by glyph.
std::string page_text(CapturedPage const& page)
{
    std::string text;
    for (auto const& item : page.items) {
        if (item.kind == capture::PaintKind::Glyph && item.glyph.text) {
            text += *item.glyph.text;
        }
    }
    return text;
}

// Small documents are captured on the loading thread, larger ones on the
// pool; either way one report per page, counting up, and the captures in
// page order. A document the engine cannot read reports the same.
TEST(CaptureLoadTest, OneReportPerPageAndPagesInOrder)
{
    struct Case {
        char const* what;
        std::size_t pages;
        bool encrypted;
    };
    for (Case const c : {Case {"loading thread", 3, false}, Case {"pool", 10, false},
             Case {"pool, 97 pages", 97, false}, Case {"no engine", 10, true}}) {
        SCOPED_TRACE(c.what);
        auto const recorded = load_recording(pages_file(c.pages, "", c.encrypted));
        ASSERT_TRUE(recorded.result.has_value());
        std::vector<Call> expected;
        for (std::uint64_t k = 0; k <= c.pages; ++k) {
            expected.emplace_back(LoadStage::PageCapture, k, c.pages);
        }
        EXPECT_EQ(capture_calls(recorded.calls), expected);
        Document const& document = *recorded.result;
        ASSERT_EQ(document.captured.size(), c.pages);
        for (std::size_t k = 0; k < c.pages; ++k) {
            if (c.encrypted) {
                EXPECT_FALSE(document.captured[k].has_value());
                continue;
            }
            ASSERT_TRUE(document.captured[k].has_value()) << k;
            EXPECT_EQ(document.captured.at(k)->page, k);
            EXPECT_EQ(page_text(*document.captured.at(k)), fmt::format("page {}", k));
            EXPECT_FALSE(document.captured.at(k)->degraded) << *document.captured.at(k)->degraded;
        }
    }
}

// An engine warning stays on the first page that gives it, as often as that
// page gives it (the engine folds repeats, the capture unfolds them); a
// later page that gives it again loses it. Notes of the walk stay.
TEST(CaptureLoadTest, EngineWarningsStayOnTheirFirstPageWithTheirRepeats)
{
    using capture::CaptureNote;
    auto page_with = [](std::vector<CaptureNote> notes) {
        CapturedPage page;
        page.notes = std::move(notes);
        return std::optional<CapturedPage>(std::move(page));
    };
    CaptureNote const a {"engine warning: A", std::nullopt};
    CaptureNote const b {"engine warning: B", std::nullopt};
    CaptureNote const c {"engine warning: C", std::nullopt};
    CaptureNote const walk {"form Fm1 was not drawn", 3};
    CaptureNote const at_operator {"engine warning: A", 2};
    std::vector<std::optional<CapturedPage>> pages;
    pages.push_back(page_with({a, a, walk, b}));
    pages.emplace_back();
    pages.push_back(page_with({a, c, walk, c, b, at_operator}));
    capture::drop_repeated_engine_notes(pages);
    EXPECT_EQ(pages[0]->notes, (std::vector<CaptureNote> {a, a, walk, b}));
    EXPECT_FALSE(pages[1]);
    EXPECT_EQ(pages[2]->notes, (std::vector<CaptureNote> {c, walk, c, at_operator}));
}

// Pages that the document's cache lets go are captured again when they are
// asked for, and read as they did before, from several threads at once; a
// page that a caller holds is found again as it is.
TEST(CaptureLoadTest, PagesTheCacheLetGoReadAsBefore)
{
    std::string drawn;
    for (int i = 0; i < 20; ++i) {
        drawn += fmt::format("{} 0 m 10 10 l S ", i);
    }
    auto loaded = load_document("pages.pdf", pages_file(24, drawn + "/Missing gs "));
    ASSERT_TRUE(loaded.has_value());
    Document const& document = *loaded;
    auto facts = [](CapturedPage const& page) {
        std::string text = fmt::format(
            "{} {} {} {} {}|", page.page, page.ops.size(), page.items.size(), page.marked.size(), page_text(page));
        for (auto const& note : page.notes) {
            text += note.message;
            text += ';';
        }
        return text;
    };
    std::vector<std::string> before;
    for (std::size_t k = 0; k < document.captured.size(); ++k) {
        before.push_back(facts(*document.captured.at(k)));
    }
    CapturedPageRef const held = document.captured[3];
    loaded->captured.set_budget(0);
    EXPECT_EQ(document.captured.resident_bytes(), 0u);
    EXPECT_EQ(document.captured.at(3).get(), held.get());

    std::vector<std::thread> readers;
    std::vector<std::vector<std::string>> read(4);
    for (std::size_t t = 0; t < read.size(); ++t) {
        readers.emplace_back([&document, &facts, &out = read[t], t] {
            for (std::size_t k = 0; k < document.captured.size(); ++k) {
                std::size_t const page = (k + 7 * t) % document.captured.size();
                auto const captured = document.captured[page];
                out.push_back(captured ? fmt::format("{}={}", page, facts(*captured)) : "none");
            }
        });
    }
    for (auto& reader : readers) {
        reader.join();
    }
    for (std::size_t t = 0; t < read.size(); ++t) {
        for (std::size_t k = 0; k < read[t].size(); ++k) {
            std::size_t const page = (k + 7 * t) % document.captured.size();
            EXPECT_EQ(read[t][k], fmt::format("{}={}", page, before[page]));
        }
    }
    // Within the budget again, a page stays until the budget needs room.
    loaded->captured.set_budget(1u << 30);
    auto const first = document.captured.at(5);
    EXPECT_EQ(document.captured.at(5), first);
    EXPECT_GT(document.captured.resident_bytes(), 0u);
}

// A load scoped to a few pages captures those alone; every other page is
// captured on its first request, once while the cache keeps it, and reads
// as the same page of a load of every page does, but for the engine
// warnings: each stays on the first page captured that reports it.
TEST(CaptureLoadTest, ScopedLoadCapturesTheOtherPagesOnRequest)
{
    auto const facts
        = [](CapturedPage const& page) { return fmt::format("{} {} {}", page.page, page.ops.size(), page_text(page)); };
    auto const notes = [](CapturedPage const& page) {
        std::string text;
        for (auto const& note : page.notes) {
            text += note.message + ';';
        }
        return text;
    };
    auto whole = load_document("pages.pdf", pages_file(12, "/Missing gs "));
    ASSERT_TRUE(whole.has_value());
    EXPECT_EQ(whole->captured.captures(), 12u);
    std::string const warning = notes(*whole->captured.at(0));
    EXPECT_NE(warning, "");

    auto scoped = load_document("pages.pdf", pages_file(12, "/Missing gs "), {}, LoadScope {{{7, 3, 7, 40}}});
    ASSERT_TRUE(scoped.has_value());
    CapturedPages const& pages = scoped->captured;
    EXPECT_EQ(pages.size(), 12u);
    EXPECT_EQ(pages.captures(), 2u);
    for (std::size_t const page : {3u, 7u, 0u, 11u, 0u}) {
        auto const captured = pages.at(page);
        ASSERT_TRUE(captured) << page;
        EXPECT_EQ(facts(*captured), facts(*whole->captured.at(page)));
        EXPECT_EQ(notes(*captured), page == 3 ? warning : "") << page;
    }
    EXPECT_EQ(pages.captures(), 4u);
    EXPECT_FALSE(pages.at(12));

    // A file the engine cannot read has no page to capture on request.
    auto locked = load_document("locked.pdf", pages_file(6, "", true), {}, LoadScope {{{1}}});
    ASSERT_TRUE(locked.has_value());
    EXPECT_FALSE(locked->captured.at(2));
    EXPECT_EQ(locked->captured.captures(), 0u);
}

// A reader that goes through the pages in order finds the next ones
// captured ahead on the pool, within the budget and on the engines allowed,
// and reads every page as it was; the document ends only once the captures
// ahead have.
TEST(CaptureLoadTest, PagesReadInOrderAreCapturedAhead)
{
    std::string drawn;
    for (int i = 0; i < 50; ++i) {
        drawn += fmt::format("{} 0 m 10 10 l S ", i);
    }
    auto loaded = load_document("pages.pdf", pages_file(60, drawn));
    ASSERT_TRUE(loaded.has_value());
    std::optional<Document> document(std::move(*loaded));
    CapturedPages& pages = document->captured;
    auto facts = [](CapturedPage const& page) {
        return fmt::format("{} {} {}|{}", page.ops.size(), page.items.size(), page.notes.size(), page_text(page));
    };
    std::vector<std::string> before;
    for (std::size_t k = 0; k < pages.size(); ++k) {
        before.push_back(facts(*pages.at(k)));
    }
    // Room for eight pages: a window of four, on two engines at most.
    std::uint64_t const page_size = pages.resident_bytes() / pages.size();
    pages.set_budget(8 * page_size);
    pages.set_ahead_engines(2);
    for (std::size_t k = 0; k < pages.size(); ++k) {
        auto const page = pages.at(k);
        ASSERT_TRUE(page) << k;
        EXPECT_EQ(facts(*page), before[k]);
        EXPECT_LE(pages.resident_bytes(), 9 * page_size);
    }
    {
        capture::CaptureCache& cache = pages.cache();
        std::lock_guard const lock(cache.mutex);
        EXPECT_FALSE(cache.ahead_engines.empty()) << "no page was captured ahead";
        EXPECT_LE(cache.ahead_engines.size(), 2u);
        // The cache's own engine, which captures what readers ask for
        // behind the capture ahead, is one of the two.
        std::set<capture::WorkerSlot const*> opened;
        for (auto const& slot : cache.ahead_engines) {
            if (slot && slot->opened) {
                opened.insert(slot.get());
            }
        }
        if (cache.own_engine->opened) {
            opened.insert(cache.own_engine.get());
        }
        EXPECT_LE(opened.size(), 2u);
    }
    // Pages queued ahead of a reader that stopped still end with the document.
    auto const first = pages.at(0);
    static_cast<void>(pages.at(1));
    document.reset();
    EXPECT_EQ(facts(*first), before[0]);
}

// Counts the notices of a document's captures for readers that do not wait,
// and waits for them.
class ReadyNotices {
public:
    std::function<void()> notice()
    {
        return [this] {
            std::lock_guard const lock(m_mutex);
            ++m_count;
            m_arrived.notify_all();
        };
    }
    void wait_for(std::uint64_t count)
    {
        std::unique_lock lock(m_mutex);
        m_arrived.wait(lock, [&] { return m_count >= count; });
    }
    std::uint64_t count()
    {
        std::lock_guard const lock(m_mutex);
        return m_count;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::uint64_t m_count = 0;
};

// A reader that must not wait gets a page that is in memory at once, and
// for one that is not, nothing: the page is captured on the pool, once
// however often it is asked for meanwhile, and reads as it did once the
// notice has come. The budget lets it go again for the next page, unless
// a caller holds it. A page of a file the engine cannot read is not asked
// for, and reads as not captured.
TEST(CaptureLoadTest, ReadersThatDoNotWaitFindPagesCapturedOnThePool)
{
    // Made before the document, which waits for its captures when it goes:
    // the last of them may still be telling it.
    ReadyNotices notices;
    auto loaded = load_document("pages.pdf", pages_file(8));
    ASSERT_TRUE(loaded.has_value());
    CapturedPages& pages = loaded->captured;
    std::vector<std::string> before;
    for (std::size_t k = 0; k < pages.size(); ++k) {
        before.push_back(page_text(*pages.at(k)));
    }
    pages.set_ready_notice(notices.notice());
    pages.set_budget(0);
    ASSERT_EQ(pages.resident_bytes(), 0u);
    std::uint64_t const captures = pages.captures();

    {
        // The pool's capture waits for the cache's engine, held here, so
        // that the page is still to come when it is asked for again.
        std::lock_guard const engine(pages.cache().engine_mutex);
        EXPECT_FALSE(pages.ready(5));
        EXPECT_TRUE(pages.pending(5));
        EXPECT_FALSE(pages.ready(5));
    }
    notices.wait_for(1);
    EXPECT_FALSE(pages.pending(5));
    EXPECT_EQ(pages.captures(), captures + 1);
    CapturedPageRef const five = pages.ready(5);
    ASSERT_TRUE(five);
    EXPECT_EQ(page_text(*five), before[5]);
    EXPECT_EQ(page_text(*five), "page 5");

    // Page 6 takes the budget's room; page 5, held, is found all the same.
    EXPECT_FALSE(pages.ready(6));
    notices.wait_for(2);
    ASSERT_TRUE(pages.ready(6));
    EXPECT_EQ(pages.ready(5).shared(), five.shared());
    EXPECT_EQ(pages.captures(), captures + 2);
    // Page 6, no longer held, went when page 7 came, and comes again.
    EXPECT_FALSE(pages.ready(7));
    notices.wait_for(3);
    EXPECT_FALSE(pages.ready(6));
    notices.wait_for(4);
    CapturedPageRef const six = pages.ready(6);
    ASSERT_TRUE(six);
    EXPECT_EQ(page_text(*six), before[6]);
    EXPECT_FALSE(pages.ready(8));
    EXPECT_FALSE(pages.pending(8));
    EXPECT_EQ(notices.count(), 4u);

    auto locked = load_document("locked.pdf", pages_file(6, "", true), {}, LoadScope {{{1}}});
    ASSERT_TRUE(locked.has_value());
    EXPECT_FALSE(locked->captured.ready(2));
    EXPECT_FALSE(locked->captured.pending(2));
    EXPECT_EQ(locked->captured.captures(), 0u);
}

// Queries that read pages the usual way, called in a scope of reads that
// must not wait: a page the cache let go reads as not captured and is
// queued, the scope (and those around it) says which page it missed, the
// pages after it are not queued, and the thread waited for none; the drawn
// resources gathered meanwhile are not kept, and a gathering on another
// thread is missed rather than waited for. Once the page has come, the same
// read finds it; outside a scope a read waits as before.
TEST(CaptureLoadTest, ReadsThatMustNotWaitMissPagesNotInMemory)
{
    // Made before the document, which outlives the captures that tell it.
    ReadyNotices notices;
    auto loaded = load_document("pages.pdf", pages_file(8));
    ASSERT_TRUE(loaded.has_value());
    Document const& document = *loaded;
    CapturedPages& pages = loaded->captured;
    pages.set_ready_notice(notices.notice());
    pages.set_budget(0);
    std::uint64_t const waits = capture::capture_waits_on_this_thread();
    {
        std::lock_guard const engine(pages.cache().engine_mutex);
        capture::NoWaitReads outer;
        {
            capture::NoWaitReads reads;
            EXPECT_FALSE(pages[3]);
            EXPECT_TRUE(reads.missed());
            EXPECT_EQ(reads.missed_page(), 3u);
            EXPECT_TRUE(pages.pending(3));
            EXPECT_FALSE(pages.at(4));
            EXPECT_FALSE(pages.pending(4));
            EXPECT_EQ(reads.missed_page(), 3u);
        }
        EXPECT_TRUE(outer.missed());
        EXPECT_EQ(outer.missed_page(), 3u);
    }
    EXPECT_EQ(capture::capture_waits_on_this_thread(), waits);
    notices.wait_for(1);
    {
        capture::NoWaitReads reads;
        CapturedPageRef const three = pages[3];
        ASSERT_TRUE(three);
        EXPECT_EQ(page_text(*three), "page 3");
        EXPECT_FALSE(reads.missed());
    }
    {
        // Outside the engine's lock, which a gathering takes after its own.
        capture::NoWaitReads reads;
        std::uint64_t const misses = capture::NoWaitReads::misses();
        (void)visual::drawn_resources(document);
        EXPECT_TRUE(reads.missed());
        EXPECT_GT(capture::NoWaitReads::misses(), misses);
        EXPECT_FALSE(document.drawn->resources);
    }
    EXPECT_EQ(capture::capture_waits_on_this_thread(), waits);
    EXPECT_EQ(page_text(*pages.at(4)), "page 4");
    EXPECT_EQ(capture::capture_waits_on_this_thread(), waits + 1);
    EXPECT_FALSE(capture::NoWaitReads::active());

    // Another thread holds the drawn resources while it gathers them.
    std::mutex step;
    std::condition_variable changed;
    bool holding = false;
    bool release = false;
    std::thread gatherer([&] {
        std::lock_guard const held(document.drawn->mutex);
        std::unique_lock lock(step);
        holding = true;
        changed.notify_all();
        changed.wait(lock, [&] { return release; });
    });
    {
        std::unique_lock lock(step);
        changed.wait(lock, [&] { return holding; });
    }
    {
        capture::NoWaitReads reads;
        EXPECT_TRUE(visual::drawn_resources(document)->font_codes.empty());
        EXPECT_TRUE(reads.missed());
        EXPECT_FALSE(reads.missed_page());
    }
    {
        std::lock_guard const lock(step);
        release = true;
    }
    changed.notify_all();
    gatherer.join();
    EXPECT_FALSE(visual::drawn_resources(document)->font_codes.empty());
    EXPECT_TRUE(document.drawn->resources);
}

// A document replaced, or dropped, while the capture of one of its pages
// for a reader that does not wait is under way: the capture ends with the
// old document, its page never reaches the new one, and the old notice is
// not called for it.
TEST(CaptureLoadTest, ACaptureUnderWayEndsWithItsDocument)
{
    // Pages that take a while to capture, so that the capture is still
    // under way, or queued, when the document goes; the loads leave them to
    // their first request, which is the capture under test.
    std::string drawn;
    for (int i = 0; i < 10000; ++i) {
        drawn += fmt::format("{} 0 m 10 10 l S ", i % 190);
    }
    LoadScope const no_page {.pages = std::vector<std::uint32_t> {}};
    auto first = load_document("first.pdf", pages_file(4, drawn), {}, no_page);
    auto second = load_document("second.pdf", pages_file(4));
    ASSERT_TRUE(first.has_value());
    ASSERT_TRUE(second.has_value());
    // Made before the document, which outlives the captures that tell them.
    ReadyNotices old_notices;
    ReadyNotices notices;
    std::optional<Document> open(std::move(*first));
    open->captured.set_ready_notice(old_notices.notice());
    open->captured.set_budget(0);
    EXPECT_FALSE(open->captured.ready(2));
    EXPECT_FALSE(open->captured.ready(3));
    *open = std::move(*second);
    std::uint64_t const noticed = old_notices.count();
    open->captured.set_ready_notice(notices.notice());
    for (std::uint32_t const page : {2u, 3u}) {
        auto const captured = open->captured.ready(page);
        ASSERT_TRUE(captured) << page;
        EXPECT_EQ(captured->ops.size(), 5u) << page;
        EXPECT_EQ(page_text(*captured), fmt::format("page {}", page));
    }
    EXPECT_EQ(old_notices.count(), noticed);
    EXPECT_EQ(notices.count(), 0u);

    // Dropped with a capture under way.
    auto third = load_document("third.pdf", pages_file(4, drawn), {}, no_page);
    ASSERT_TRUE(third.has_value());
    open.emplace(std::move(*third));
    open->captured.set_budget(0);
    EXPECT_FALSE(open->captured.ready(1));
    open.reset();
}

// A cancel during the capture of a long document: the remaining pages
// finish at once uncaptured, every page is still reported, and the load
// ends cancelled.
TEST(CaptureLoadTest, CancelDuringTheCapture)
{
    std::string heavy;
    for (int i = 0; i < 200; ++i) {
        heavy += fmt::format("{} 0 m 10 10 l S ", i);
    }
    raw::Bytes const bytes = pages_file(500, heavy);
    auto const recorded = load_recording(bytes, [](LoadProgress& progress, Call const& call) {
        if (call == Call {LoadStage::PageCapture, 5, 500}) {
            progress.cancel->store(true);
        }
    });
    ASSERT_FALSE(recorded.result.has_value());
    EXPECT_TRUE(std::holds_alternative<LoadCancelled>(recorded.result.error()));
    EXPECT_EQ(capture_calls(recorded.calls).size(), 501u);
    EXPECT_EQ(recorded.calls.back(), (Call {LoadStage::PageCapture, 500, 500}));

    // The same on a pool of its own: pages that start after the flag is set
    // are not captured, so only a few pages beyond the fifth are.
    auto const shared = raw::share_bytes(bytes);
    std::atomic<bool> cancel = false;
    capture::CapturePool pool(4);
    auto const pages = capture::capture_pages(&pool, {shared, &cancel}, 500, [&](std::uint64_t done) {
        if (done == 5) {
            cancel.store(true);
        }
    });
    ASSERT_EQ(pages.size(), 500u);
    auto const captured = std::ranges::count_if(pages, [](auto const& page) { return page.has_value(); });
    EXPECT_GE(captured, 5);
    EXPECT_LT(captured, 100) << "the pages after the cancel were still captured";
}

// Workers are named after their slot, within the 15 bytes that Linux keeps,
// and every page is captured once whatever the number of workers.
TEST(CaptureLoadTest, PoolWorkersAndTheirNames)
{
    capture::CapturePool pool(3);
    EXPECT_EQ(pool.threads(), 3u);
    EXPECT_FALSE(pool.worker_index().has_value());
    std::mutex mutex;
    std::set<std::string> names;
    std::set<std::uint32_t> indices;
    constexpr int jobs = 12;
    std::atomic<int> done = 0;
    for (int job = 0; job < jobs; ++job) {
        pool.enqueue([&] {
            char name[32] = {};
            pthread_getname_np(pthread_self(), name, sizeof name);
            {
                std::lock_guard const lock(mutex);
                names.insert(name);
                if (auto index = pool.worker_index()) {
                    indices.insert(*index);
                }
            }
            done.fetch_add(1);
            done.notify_one();
        });
    }
    for (int seen = done.load(); seen < jobs; seen = done.load()) {
        done.wait(seen);
    }
    std::lock_guard const lock(mutex);
    ASSERT_FALSE(names.empty());
    for (auto const& name : names) {
        EXPECT_TRUE(name.starts_with("quorven-cap-")) << name;
        EXPECT_LE(name.size(), 15u);
    }
    EXPECT_FALSE(indices.empty());
    for (std::uint32_t const index : indices) {
        EXPECT_LT(index, 3u);
    }

    // One thread and eight give the same pages.
    auto const shared = raw::share_bytes(pages_file(40));
    capture::CapturePool one(1);
    capture::CapturePool eight(8);
    std::uint64_t reports = 0;
    auto const serial = capture::capture_pages(&one, {shared, nullptr}, 40, [&](std::uint64_t) { ++reports; });
    auto const parallel = capture::capture_pages(&eight, {shared, nullptr}, 40, [](std::uint64_t) { });
    auto const unpooled = capture::capture_pages(nullptr, {shared, nullptr}, 40, [](std::uint64_t) { });
    EXPECT_EQ(reports, 40u);
    ASSERT_EQ(serial.size(), 40u);
    ASSERT_EQ(parallel.size(), 40u);
    for (std::size_t k = 0; k < 40; ++k) {
        ASSERT_TRUE(serial[k] && parallel[k] && unpooled[k]);
        EXPECT_EQ(page_text(*serial[k]), page_text(*parallel[k]));
        EXPECT_EQ(page_text(*serial[k]), page_text(*unpooled[k]));
        EXPECT_EQ(parallel[k]->page, k);
    }
}

// A capture handed a document of the caller's captures one worker's pages
// on it rather than on a document of its own, on the pool and off it, gives
// the pages a capture without it gives, and leaves the document to its
// caller whole: it captures again afterwards.
TEST(CaptureLoadTest, ACaptureBorrowsTheCallersDocument)
{
    auto const shared = raw::share_bytes(pages_file(40));
    auto engine = EngineDocument::open(shared);
    ASSERT_TRUE(engine);
    capture::CapturePool pool(4);
    auto const own = capture::capture_pages(&pool, {shared, nullptr}, 40, [](std::uint64_t) { });
    for (capture::CapturePool* used : {&pool, static_cast<capture::CapturePool*>(nullptr)}) {
        SCOPED_TRACE(used ? "pool" : "no pool");
        std::atomic<EngineDocument*> lent {&*engine};
        auto const borrowed = capture::capture_pages(used, {shared, nullptr, &lent}, 40, [](std::uint64_t) { });
        EXPECT_EQ(lent.load(), nullptr);
        ASSERT_EQ(borrowed.size(), 40u);
        for (std::size_t k = 0; k < borrowed.size(); ++k) {
            ASSERT_TRUE(borrowed[k] && own[k]) << k;
            EXPECT_EQ(page_text(*borrowed[k]), page_text(*own[k]));
        }
    }
    auto const again = capture_page(CaptureContext {nullptr, &*engine}, 39);
    ASSERT_TRUE(again);
    EXPECT_EQ(page_text(*again), "page 39");
}

// Pools made and dropped one after another, of the same size and of
// others: a thread counts as a worker of a pool only while it works in that
// pool, never of another one, each pool still captures, and dropping pools
// leaves nothing behind (the sanitizer builds check leaks at exit).
TEST(CaptureLoadTest, PoolsComeAndGo)
{
    auto const shared = raw::share_bytes(pages_file(6));
    capture::CapturePool other(2);
    for (std::uint32_t round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        std::uint32_t const threads = 2 + round % 3;
        capture::CapturePool pool(threads);
        EXPECT_EQ(pool.threads(), threads);
        constexpr int jobs = 6;
        std::atomic<int> done = 0;
        std::atomic<int> misplaced = 0;
        for (int job = 0; job < jobs; ++job) {
            pool.enqueue([&] {
                auto const index = pool.worker_index();
                if (!index || *index >= threads || other.worker_index()) {
                    misplaced.fetch_add(1);
                }
                done.fetch_add(1);
                done.notify_one();
            });
        }
        for (int seen = done.load(); seen < jobs; seen = done.load()) {
            done.wait(seen);
        }
        EXPECT_EQ(misplaced.load(), 0);
        EXPECT_FALSE(pool.worker_index().has_value());
        auto const pages = capture::capture_pages(&pool, {shared, nullptr}, 6, [](std::uint64_t) { });
        ASSERT_EQ(pages.size(), 6u);
        for (std::size_t k = 0; k < pages.size(); ++k) {
            ASSERT_TRUE(pages[k]) << k;
            EXPECT_EQ(page_text(*pages[k]), fmt::format("page {}", k));
        }
    }
}

} // namespace
} // namespace quorven::core

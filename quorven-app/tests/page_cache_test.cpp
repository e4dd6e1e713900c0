// The page cache, its render worker and the thumbnail worker, with fake
// renderers fed through the channels, and the built-in sample rendered for
// real; the document those workers and the preview worker share with the
// window; the canvas's zoom, layout and scroll arithmetic.

#include "center/canvas/paint.h"
#include "center/canvas/scroll.h"
#include "gui_fixture.h"
#include "open.h"
#include "page_cache.h"
#include "platform/a11y.h"
#include "previews.h"
#include "state/app_state.h"
#include "textures.h"
#include "thumbnails.h"
#include "workers.h"

#include <quorven/core/sample.h>
#include <quorven/testing/environment.h>
#include <quorven/testing/scratch_dir.h>

#include "document_state.h"
#include "state/isolation.h"
#include <gtest/gtest.h>
#include <quorven/render/targets.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace quorven::app {
namespace {

// The workers that tests start end before the program does.
class WorkersEnd : public ::testing::Environment {
public:
    // Global environments are torn down after the last test but before RUN_ALL_TESTS returns.
    // Worker threads that outlive their cache therefore get up to ten seconds to end while static
    // objects still exist.
    void TearDown() override { workers::wait_for_all(std::chrono::seconds {10}); }
};
// The variable exists to make the registration run during static initialisation, before the tests
// start. GoogleTest takes ownership of the environment, so it must not be deleted here.
[[maybe_unused]] ::testing::Environment* const workers_end = ::testing::AddGlobalTestEnvironment(new WorkersEnd);

using page_cache::OpenError;
using page_cache::RenderRequest;
using page_cache::RenderResult;

// Hands out fake texture handles and notes the threads that make and free
// them: only the test's own (frame) thread may.
class FakeTextures {
public:
    // Both callbacks hold this object's address, which is why it cannot be copied. Handles count
    // up from 101, so each upload gets its own and none of them is zero.
    FakeTextures()
    {
        textures::set_service({[this](std::uint8_t const*, int, int) {
                                   note();
                                   return static_cast<ImTextureID>(++m_next);
                               },
            [this](ImTextureID) { note(); }});
    }
    // Takes the callbacks out before the object goes. Declare a FakeTextures above the caches and
    // states that hold textures: locals are destroyed in reverse order, so their images are then
    // freed while the service is still installed.
    ~FakeTextures() { textures::set_service({}); }
    FakeTextures(FakeTextures const&) = delete;
    FakeTextures& operator=(FakeTextures const&) = delete;

    [[nodiscard]] bool only_on_this_thread() const { return !m_other_thread; }

private:
    // Compares the caller with the thread that constructed this object. One call from elsewhere
    // marks the object for good, since the flag is not set back.
    void note()
    {
        if (std::this_thread::get_id() != m_thread) {
            m_other_thread = true;
        }
    }
    std::thread::id m_thread = std::this_thread::get_id();
    bool m_other_thread = false;
    ImTextureID m_next = 100;
};

// The scale is in sixteenths of a pixel per point: 16 is 1.0, 24 is 1.5 and 32 is 2.0. All other
// parts keep their defaults, so two calls with the same arguments compare equal.
RenderRequest request_for(std::uint32_t page, std::uint32_t scale16 = 16)
{
    RenderRequest request;
    request.page = page;
    request.scale16 = scale16;
    return request;
}

// Builds a square answer with every byte 255. The side sets its cost in memory: 2048 gives 16 MiB
// and 4096 gives 64 MiB, which the budget tests rely on. The multiplication starts in std::size_t,
// so it is not done in 32 bits.
RenderResult image_for(RenderRequest request, std::uint32_t side = 2)
{
    RenderResult result;
    result.request = std::move(request);
    result.width = side;
    result.height = side;
    result.result = std::vector<std::uint8_t>(std::size_t {side} * side * 4U, 255);
    return result;
}

// A cache whose worker is the test: it reads the requests and writes the
// results.
struct FakeWorker {
    page_cache::PageCache cache;
    channel::Receiver<RenderRequest> requests;
    channel::Sender<RenderResult> results;

    // Crosses two channels: the cache gets the request sender and the result receiver, and the
    // test keeps the opposite ends. No thread is started, so a test decides exactly which results
    // are waiting when it calls poll_results, and what the cache sent can be read back at leisure.
    FakeWorker()
    {
        auto [request_sender, request_receiver] = channel::make_channel<RenderRequest>();
        auto [result_sender, result_receiver] = channel::make_channel<RenderResult>();
        requests = std::move(request_receiver);
        results = std::move(result_sender);
        cache.worker = page_cache::Running {
            std::move(request_sender), std::move(result_receiver), std::make_shared<std::atomic<bool>>(false)};
    }
};

// Runs the worker body on this thread over requests queued beforehand.
std::vector<RenderResult> serve(std::vector<RenderRequest> const& queued, page_cache::RendererMaker maker)
{
    auto [request_sender, request_receiver] = channel::make_channel<RenderRequest>();
    auto [result_sender, result_receiver] = channel::make_channel<RenderResult>();
    for (RenderRequest const& request : queued) {
        request_sender.send(request);
    }
    // Closing the channel lets the worker return once it has taken what is queued. With the
    // channel open, its loop would wait for more requests on this very thread and the test would
    // hang.
    request_sender.close();
    page_cache::render_worker(std::move(request_receiver), std::move(result_sender), std::move(maker),
        std::make_shared<std::atomic<bool>>(false));
    std::vector<RenderResult> results;
    // The worker has returned by now, so its answers are all queued and the first failed receive
    // means there are no more.
    while (auto result = result_receiver.try_receive()) {
        results.push_back(std::move(*result));
    }
    return results;
}

// The built-in sample, loaded as the window would share it with its
// workers.
std::shared_ptr<core::Document> sample_document()
{
    // EXPECT is used because ASSERT returns without a value and so does not compile in a function
    // that returns one. A failed load is recorded as a test failure and the caller gets a null
    // pointer.
    auto loaded = core::load_document("struct-rich.pdf", testkit::sample_bytes());
    EXPECT_TRUE(loaded.has_value());
    return loaded ? std::make_shared<core::Document>(std::move(*loaded)) : nullptr;
}

// Works in two stages like the real maker: the outer call creates the renderer and could fail, the
// inner one draws a single request. The list is captured by reference, so it must outlive the run;
// it shows what was drawn and in which order, which the results alone do not prove.
page_cache::RendererMaker fake_renderer(std::vector<RenderRequest>& rendered)
{
    return [&rendered]() -> std::expected<page_cache::Renderer, OpenError> {
        return [&rendered](RenderRequest const& request) -> std::expected<render::Pixmap, render::RenderError> {
            rendered.push_back(request);
            render::Pixmap pixmap;
            pixmap.width = 1;
            pixmap.height = 1;
            pixmap.pixels.assign(4, 0);
            return pixmap;
        };
    };
}

TEST(RenderRequestTest, EqualityComparesEveryPartThatChangesThePixels)
{
    RenderRequest const base = request_for(2, 24);
    struct Case {
        char const* what;
        RenderRequest other;
        bool equal;
    };
    // Copies the base and applies one change, so each row differs in a single part and a failure
    // names the part that equality overlooks.
    auto with = [&](auto change) {
        RenderRequest changed = base;
        change(changed);
        return changed;
    };
    Case const cases[] = {
        {"the same", base, true},
        {"another page", with([](RenderRequest& r) { r.page = 3; }), false},
        {"another scale", with([](RenderRequest& r) { r.scale16 = 25; }), false},
        {"another filter kind", with([](RenderRequest& r) { r.filter = render::PaintUpTo {0}; }), false},
        {"another operator set", with([](RenderRequest& r) { r.filter = render::PaintOnly {{1, 2}}; }), false},
        {"a clip operator", with([](RenderRequest& r) { r.clip_operator = 4; }), false},
        {"alpha tints", with([](RenderRequest& r) { r.alpha_tints = true; }), false},
        {"X-ray", with([](RenderRequest& r) { r.xray = page_cache::XRay {}; }), false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(base == c.other, c.equal);
    }
    // The operators form a set, so the order in which they are written does not matter: {1, 2}
    // equals {2, 1}, while {1, 3} is another picture.
    RenderRequest only_a = base;
    only_a.filter = render::PaintOnly {{1, 2}};
    RenderRequest only_b = base;
    only_b.filter = render::PaintOnly {{2, 1}};
    EXPECT_EQ(only_a, only_b);
    only_b.filter = render::PaintOnly {{1, 3}};
    EXPECT_NE(only_a, only_b);
}

TEST(RenderRequestTest, TextureNamesCarryTheShortestScale)
{
    // The name shows the scale as a plain number without padding: 24 / 16 is 1.5, 16 / 16 is 1 and
    // 1 / 16 is 0.0625. Page numbers in these names start at 0, unlike those in messages.
    EXPECT_EQ(page_cache::texture_name(request_for(0, 24)), "page-0-1.5");
    EXPECT_EQ(page_cache::texture_name(request_for(3, 16)), "page-3-1");
    EXPECT_EQ(page_cache::texture_name(request_for(0, 1)), "page-0-0.0625");
}

TEST(OpenErrorTest, TextsAndChains)
{
    struct Case {
        OpenError error;
        std::string text;
        std::string chain;
    };
    // The system's wording differs between platforms, so the expected text is asked for at run
    // time.
    std::string const os_text = std::make_error_code(std::errc::resource_unavailable_try_again).message();
    Case const cases[] = {
        {OpenError::cannot_start(std::make_error_code(std::errc::resource_unavailable_try_again)),
            "cannot start the render thread", "cannot start the render thread: " + os_text},
        {OpenError::stopped(), "the render thread stopped", "the render thread stopped"},
        {OpenError::crashed(), "the renderer crashed on this page", "the renderer crashed on this page"},
        {OpenError::load(std::make_shared<open::LoadError const>(open::LoadError::cancelled())),
            "opening was cancelled", "opening was cancelled"},
        // The renderer's page 4 is the window's page 5.
        {OpenError::render(render::RenderError {render::RenderNoSuchPage {4, 3}}),
            "page 5 does not exist, the document has 3 pages", "page 5 does not exist, the document has 3 pages"},
        {OpenError::render(render::RenderError {render::RenderPageNotLoaded {2, "the list ends after 2 pages"}}),
            "the engine could not load page 3: the list ends after 2 pages",
            "the engine could not load page 3: the list ends after 2 pages"},
        {OpenError::render(render::RenderError {render::RenderFilter {render::RewriteNotCaptured {}}}),
            "cannot filter the page content", "cannot filter the page content: the page content was not captured"},
    };
    // display() gives the outermost message alone, while the chain adds each cause after a colon.
    // An error without a cause reads the same both ways, as the stopped and crashed rows show.
    for (Case const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.error.display(), c.text);
        EXPECT_EQ(state::format_error_chain(c.error), c.chain);
    }
    // The page argument counts from 0 and the message from 1, so index 1 is reported as page 2. In
    // the next check both the prefix and the renderer's own message are shifted, and they agree on
    // page 3.
    EXPECT_EQ(center::canvas::render_failure_text(1, OpenError::stopped()),
        "Cannot render page 2: the render thread stopped");
    EXPECT_EQ(center::canvas::render_failure_text(
                  2, OpenError::render(render::RenderError {render::RenderNoSuchPage {2, 2}})),
        "Cannot render page 3: page 3 does not exist, the document has 2 pages");
}

TEST(PageCacheTest, PollFilesResultsByTheRules)
{
    FakeTextures const fake;
    // Counted before the inner scope creates a cache. When that scope ends the cache and its
    // images are gone, so the count has to be back at this value; a higher one would mean a
    // texture was not freed.
    std::size_t const baseline = textures::live_count();
    {
        FakeWorker worker;
        page_cache::PageCache& cache = worker.cache;

        // Two results for one request in one frame leave the later one.
        worker.results.send(image_for(request_for(0), 2));
        worker.results.send(image_for(request_for(0), 3));
        page_cache::poll_results(cache);
        ASSERT_EQ(cache.rendered.size(), 1U);
        EXPECT_EQ(cache.rendered[0].width, 3U);

        // A late answer keeps the newer pending request of its page.
        cache.pending[1] = request_for(1, 32);
        worker.results.send(image_for(request_for(1, 16)));
        page_cache::poll_results(cache);
        // The whole request is compared, not just the page. Clearing the entry on the answer for
        // scale 16 would make the cache forget that scale 32 is still on its way.
        EXPECT_EQ(cache.pending.at(1), request_for(1, 32));
        worker.results.send(image_for(request_for(1, 32)));
        page_cache::poll_results(cache);
        EXPECT_FALSE(cache.pending.contains(1));

        // The thirteenth distinct result evicts the first.
        cache.rendered.clear();
        // These images are 2 by 2, so neither the upload budget nor the byte budget interferes and
        // the count alone decides. Pages 1 to 12 remain, oldest first.
        for (std::uint32_t page = 0; page < 13; ++page) {
            worker.results.send(image_for(request_for(page)));
        }
        page_cache::poll_results(cache);
        ASSERT_EQ(cache.rendered.size(), page_cache::max_entries);
        EXPECT_EQ(cache.rendered.front().request.page, 1U);
        EXPECT_EQ(cache.rendered.back().request.page, 12U);

        // Large images are evicted by bytes before the count is reached:
        // 4096 by 4096 is 64 MiB, so four fit the budget with nothing else.
        cache.rendered.clear();
        // One poll for each image, because 64 MiB is more than a frame's upload budget by itself;
        // a lone image of that size is still filed. After page 5 the six would need 384 MiB, so
        // pages 0 and 1 are dropped and page 2 is the oldest left.
        for (std::uint32_t page = 0; page < 6; ++page) {
            worker.results.send(image_for(request_for(page), 4096));
            page_cache::poll_results(cache);
        }
        EXPECT_LE(page_cache::cached_bytes(cache), page_cache::byte_budget);
        EXPECT_EQ(cache.rendered.size(), 4U);
        EXPECT_EQ(cache.rendered.front().request.page, 2U);
    }
    EXPECT_EQ(textures::live_count(), baseline);
    EXPECT_TRUE(fake.only_on_this_thread());
}

TEST(PageCacheTest, UploadsStayWithinTheFrameBudget)
{
    FakeTextures const fake;
    FakeWorker worker;
    for (std::uint32_t page = 0; page < 3; ++page) {
        worker.results.send(image_for(request_for(page), 2048));
    }
    // 16 MiB each: two fill the frame's 32 MiB, the third waits a frame.
    page_cache::poll_results(worker.cache);
    EXPECT_EQ(worker.cache.rendered.size(), 2U);
    // The third result stayed queued, so a second poll files it without a new request.
    page_cache::poll_results(worker.cache);
    EXPECT_EQ(worker.cache.rendered.size(), 3U);
}

TEST(PageCacheTest, AWorkerThatIsGoneEndsThePendingState)
{
    FakeWorker worker;
    // The pending entry is set by hand to stand for a request whose answer will not come. Closing
    // the results then has to clear it, or the page would wait for ever, and the cache records the
    // failure in place of its running worker.
    worker.cache.pending[0] = request_for(0);
    worker.results.close();
    page_cache::poll_results(worker.cache);
    EXPECT_TRUE(worker.cache.pending.empty());
    auto const* failed = std::get_if<page_cache::Failed>(&worker.cache.worker);
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->error.kind(), OpenError::Kind::Stopped);
}

TEST(PageCacheTest, LookUpSendsOnceAndShowsTheLastImageMeanwhile)
{
    FakeTextures const fake;
    FakeWorker worker;
    page_cache::PageCache& cache = worker.cache;
    // An empty maker will do, because the cache already has a running worker and look_up has no
    // reason to start another.
    auto no_start = []() -> page_cache::RendererMaker { return {}; };

    page_cache::Lookup first = page_cache::look_up(cache, request_for(0), no_start);
    EXPECT_EQ(first.shown, nullptr);
    EXPECT_FALSE(first.error);
    // The first call left the request pending, so asking again sends nothing. The canvas can
    // therefore look a page up in each frame without flooding the worker; the two receives below
    // find exactly one request.
    static_cast<void>(page_cache::look_up(cache, request_for(0), no_start));
    EXPECT_TRUE(worker.requests.try_receive());
    EXPECT_EQ(worker.requests.try_receive().error(), channel::ReceiveError::Empty);

    worker.results.send(image_for(request_for(0)));
    page_cache::poll_results(cache);
    page_cache::Lookup hit = page_cache::look_up(cache, request_for(0), no_start);
    ASSERT_NE(hit.shown, nullptr);
    EXPECT_FALSE(hit.placeholder);

    // Another scale shows the last image until its own arrives.
    page_cache::Lookup zoomed = page_cache::look_up(cache, request_for(0, 32), no_start);
    ASSERT_NE(zoomed.shown, nullptr);
    EXPECT_TRUE(zoomed.placeholder);
    // The substitute still carries its own request, so a caller can tell that it was drawn at
    // scale 16 and not at the 32 asked for.
    EXPECT_EQ(zoomed.shown->request, request_for(0));

    // A failed answer is cached and shown as the error.
    RenderResult failed;
    failed.request = request_for(1);
    failed.result = OpenError::crashed();
    worker.results.send(std::move(failed));
    page_cache::poll_results(cache);
    page_cache::Lookup crashed = page_cache::look_up(cache, request_for(1), no_start);
    ASSERT_TRUE(crashed.error);
    EXPECT_EQ(crashed.error->kind(), OpenError::Kind::Crashed);

    // A worker that no longer reads cannot be sent to.
    worker.requests.close();
    page_cache::Lookup stopped = page_cache::look_up(cache, request_for(2), no_start);
    ASSERT_TRUE(stopped.error);
    EXPECT_EQ(stopped.error->kind(), OpenError::Kind::Stopped);
    // A request that could not be sent must not be noted as pending, since no answer would ever
    // clear it.
    EXPECT_FALSE(cache.pending.contains(2));
}

TEST(RenderWorkerTest, ABatchRendersTheNewestRequestPerPageInFirstOrder)
{
    std::vector<RenderRequest> rendered;
    // All three requests are queued before the worker starts, so it takes them as one batch. The
    // later request for page 3 replaces the earlier one but keeps its place at the front, giving
    // page 3 at scale 32 and then page 1. The replaced request gets no answer of its own.
    auto const results = serve({request_for(3, 16), request_for(1), request_for(3, 32)}, fake_renderer(rendered));
    ASSERT_EQ(rendered.size(), 2U);
    EXPECT_EQ(rendered[0], request_for(3, 32));
    EXPECT_EQ(rendered[1], request_for(1));
    ASSERT_EQ(results.size(), 2U);
    EXPECT_EQ(results[0].request, request_for(3, 32));
}

TEST(RenderWorkerTest, AFailedCopyAnswersEveryRequestWithItsError)
{
    // The maker fails before there is a renderer. Each request still has to be answered, because
    // an unanswered one would stay pending in the cache.
    auto const results
        = serve({request_for(0), request_for(1)}, []() -> std::expected<page_cache::Renderer, OpenError> {
              return std::unexpected(OpenError::load(
                  std::make_shared<open::LoadError const>(open::LoadError::from_core(core::LoadNotPdf {}))));
          });
    ASSERT_EQ(results.size(), 2U);
    for (RenderResult const& result : results) {
        auto const* error = std::get_if<OpenError>(&result.result);
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->display(), "not a PDF");
    }
}

TEST(RenderWorkerTest, AThrowingRendererCrashesOnlyItsPage)
{
    // The exception has to be caught around the single page. If it ended the worker's loop, page 1
    // would get no answer, and if it left the thread's function the program would terminate.
    auto const results
        = serve({request_for(0), request_for(1)}, []() -> std::expected<page_cache::Renderer, OpenError> {
              return [](RenderRequest const& request) -> std::expected<render::Pixmap, render::RenderError> {
                  if (request.page == 0) {
                      throw std::runtime_error("consistency check");
                  }
                  render::Pixmap pixmap;
                  pixmap.width = 1;
                  pixmap.height = 1;
                  pixmap.pixels.assign(4, 0);
                  return pixmap;
              };
          });
    ASSERT_EQ(results.size(), 2U);
    auto const* error = std::get_if<OpenError>(&results[0].result);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->kind(), OpenError::Kind::Crashed);
    EXPECT_TRUE(std::holds_alternative<std::vector<std::uint8_t>>(results[1].result));
}

TEST(RenderWorkerTest, AResetWhileRenderingNeverFilesTheOldResult)
{
    FakeTextures const fake;
    std::size_t const baseline = textures::live_count();
    // Holds a render half done. The worker sets entered and then waits, and the test sets released
    // after the reset, so the reset is certain to fall in the middle of the render and does not
    // depend on timing.
    struct Latch {
        std::mutex mutex;
        std::condition_variable changed;
        bool entered = false;
        bool released = false;
    };
    // Shared ownership, because the worker's thread may still be using the latch when the test
    // function returns.
    auto latch = std::make_shared<Latch>();
    page_cache::PageCache cache;
    // Three nested functions: look_up calls the first to get a maker, the worker calls the maker
    // to get its renderer, and the renderer blocks on the latch.
    auto maker = [latch]() -> page_cache::RendererMaker {
        return [latch]() -> std::expected<page_cache::Renderer, OpenError> {
            return [latch](RenderRequest const&) -> std::expected<render::Pixmap, render::RenderError> {
                std::unique_lock lock(latch->mutex);
                latch->entered = true;
                latch->changed.notify_all();
                // Waiting gives the mutex up, which is what allows the test to look at entered and
                // later to set released. The predicate is tested again after each wake-up, so a
                // spurious one does not let the render finish early.
                latch->changed.wait(lock, [&] { return latch->released; });
                render::Pixmap pixmap;
                pixmap.width = 1;
                pixmap.height = 1;
                pixmap.pixels.assign(4, 0);
                return pixmap;
            };
        };
    };
    static_cast<void>(page_cache::look_up(cache, request_for(0), maker));
    {
        std::unique_lock lock(latch->mutex);
        latch->changed.wait(lock, [&] { return latch->entered; });
    }
    // The renderer is still blocked here and is released further down. A reset that waited for the
    // worker to finish would therefore hang this test.
    page_cache::reset(cache);
    {
        std::lock_guard lock(latch->mutex);
        latch->released = true;
    }
    latch->changed.notify_all();
    // Gives the released worker time to finish and send its late answer, so that the poll below
    // would meet it if the cache still listened to the old channel.
    std::this_thread::sleep_for(std::chrono::milliseconds {20});
    page_cache::poll_results(cache);
    EXPECT_TRUE(cache.rendered.empty());
    EXPECT_TRUE(std::holds_alternative<page_cache::NotStarted>(cache.worker));
    EXPECT_EQ(textures::live_count(), baseline);
}

TEST(RenderWorkerTest, TheSampleRendersThroughItsOwnEngineDocument)
{
    FakeTextures const fake;
    quorven::testkit::ScratchDir const scratch {"quorven-page-cache"};
    // Set before the opening starts, so that code which asks for TMPDIR gets the scratch folder.
    // The state is declared after it and is destroyed first, while the folder and the variable are
    // still in place.
    quorven::testkit::ScopedEnvironment const environment {{"TMPDIR", scratch.path().string()}};
    state::AppState state = state::AppState::defaults();
    open::start_opening(state, std::nullopt);
    // Opening runs on another thread and its events are taken in by poll_opening. The limit of
    // 60000 rounds of at least a millisecond turns a hang into a failure, and the check on the
    // document below tells success from an opening that ended without one.
    for (int i = 0; i < 60000 && state.opening; ++i) {
        open::poll_opening(state);
        std::this_thread::sleep_for(std::chrono::milliseconds {1});
    }
    ASSERT_TRUE(state.document);
    // The renderer gets a share of the window's own document, so it can go on using it from the
    // worker's thread for as long as it holds that share.
    auto maker = [&state] { return page_cache::document_renderer(state.document->share()); };
    RenderRequest const request = request_for(0, 32);
    static_cast<void>(page_cache::look_up(state.document->page_cache, request, maker));
    page_cache::Lookup lookup;
    // Each round files what has arrived and asks again. Repeating the look-up sends no second
    // request while the first is pending, and the loop ends as soon as there is an image or an
    // error.
    for (int i = 0; i < 20000 && lookup.shown == nullptr && !lookup.error; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds {1});
        page_cache::poll_results(state.document->page_cache);
        lookup = page_cache::look_up(state.document->page_cache, request, maker);
    }
    ASSERT_FALSE(lookup.error) << state::format_error_chain(*lookup.error);
    ASSERT_NE(lookup.shown, nullptr);
    core::Rect const crop = state.document->document.pages[0].crop_box;
    // Scale 32 is two pixels per point, so a crop box 612 wide would give 1224 pixels. One pixel
    // of tolerance covers the rounding to whole pixels.
    EXPECT_NEAR(lookup.shown->width, (crop.x1 - crop.x0) * 2.0, 1.0);
    EXPECT_NEAR(lookup.shown->height, (crop.y1 - crop.y0) * 2.0, 1.0);
    // The page's top-left corner is pixel (0, 0).
    auto const corner = render::apply(lookup.shown->page_to_pixel, crop.x0, crop.y1);
    // PDF heights grow upwards and pixel rows grow downwards, so the top of the page is y1 of the
    // crop box and has to land on row 0.
    EXPECT_NEAR(corner[0], 0.0, 1e-6);
    EXPECT_NEAR(corner[1], 0.0, 1e-6);

    // A page beyond the engine's list answers with the render error.
    RenderRequest const missing = request_for(99, 16);
    lookup = page_cache::look_up(state.document->page_cache, missing, maker);
    for (int i = 0; i < 20000 && !lookup.error; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds {1});
        page_cache::poll_results(state.document->page_cache);
        lookup = page_cache::look_up(state.document->page_cache, missing, maker);
    }
    ASSERT_TRUE(lookup.error);
    // The page is missing from the document, which the renderer reports as its own error; it must
    // not appear as a crash or a stopped worker.
    EXPECT_EQ(lookup.error->kind(), OpenError::Kind::Render);
}

TEST(RenderWorkerTest, MarksAndFiltersReadTheDocumentsCaptures)
{
    std::shared_ptr<core::Document const> const document = sample_document();
    RenderRequest const plain = request_for(0, 16);
    RenderRequest xray = plain;
    xray.xray = page_cache::XRay {};
    RenderRequest nothing = plain;
    // An empty set here means that no operator is painted, which is not the same as having no
    // filter. The bare page that remains has 255 in every byte, which the last check looks for.
    nothing.filter = render::PaintOnly {};
    // One request per page and batch: each goes in a batch of its own.
    std::vector<std::vector<std::uint8_t>> images;
    for (RenderRequest const& request : {plain, xray, nothing}) {
        auto const results = serve({request}, page_cache::document_renderer(document));
        ASSERT_EQ(results.size(), 1U);
        auto const* pixels = std::get_if<std::vector<std::uint8_t>>(&results[0].result);
        ASSERT_NE(pixels, nullptr) << state::format_error_chain(std::get<OpenError>(results[0].result));
        images.push_back(*pixels);
    }
    EXPECT_NE(images[0], images[1]) << "the X-ray marks are drawn";
    EXPECT_NE(images[0], images[2]) << "painting no operator leaves the page blank";
    EXPECT_TRUE(std::ranges::all_of(images[2], [](std::uint8_t byte) { return byte == 255; }));
}

TEST(CanvasScaleTest, ScaleSixteenthsAndTheTextureCap)
{
    struct Case {
        float zoom, ppp, width, height;
        std::uint32_t max_side, expected;
    };
    // The result is zoom times pixels per point times 16, rounded and then limited. In the second
    // row 8 * 2 * 16 = 256 would make a side of 16,000 pixels, so it falls to 131, and 1000 * 131
    // / 16 = 8187.5 fits in 8192. A tiny zoom is raised to 1, because a scale of 0 would draw
    // nothing, and 0.7576 * 16 = 12.12 becomes 12.
    Case const cases[] = {
        {1.0F, 2.0F, 612.0F, 792.0F, 16384, 32},
        {8.0F, 2.0F, 1000.0F, 500.0F, 8192, 131},
        {1.0F, 1.0F, 0.0F, 0.0F, 8192, 16},
        {1.0e6F, 1.0F, 0.0F, 0.0F, 8192, 8192U * 16U},
        {0.001F, 1.0F, 612.0F, 792.0F, 16384, 1},
        {0.7576F, 1.0F, 612.0F, 792.0F, 16384, 12},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.zoom);
        EXPECT_EQ(center::canvas::scale16_for(c.zoom, c.ppp, c.width, c.height, c.max_side), c.expected);
    }
}

TEST(CanvasRequestTest, RenderModesAndTheStepperShapeTheRequest)
{
    state::AppState state = state::AppState::defaults();
    testkit::show_sample(state);
    // The stepper belongs to the current page. That is why page 1 is cut off at operator 7 below
    // while page 0 goes on painting everything.
    state.document->view.page = 1;
    EXPECT_EQ(center::canvas::page_request(state, 1, 16), request_for(1, 16));
    state.document->view.stepper.on = true;
    state.document->view.stepper.position = 7;
    EXPECT_EQ(center::canvas::page_request(state, 1, 16).filter, (render::PaintFilter {render::PaintUpTo {7}}));
    EXPECT_EQ(center::canvas::page_request(state, 0, 16).filter, (render::PaintFilter {render::PaintAll {}}));
    state.view.clip = true;
    // The glyph's first number is its page and the second the operator that draws it, so operator
    // 5 becomes the clip. The selection counts for the page it lies on and for no other.
    state.document->selection = core::SelectionTarget {core::SelectionTarget::Glyph {1, 5, 0}};
    EXPECT_EQ(center::canvas::page_request(state, 1, 16).clip_operator, 5U);
    // A glyph on another page clips nothing here.
    state.document->selection = core::SelectionTarget {core::SelectionTarget::Glyph {2, 5, 0}};
    EXPECT_EQ(center::canvas::page_request(state, 1, 16).clip_operator, std::nullopt);
    state.view.xray = true;
    state.view.options.colour_by = render::xray::XrayColouring::Role;
    state.view.alpha = true;
    auto const marked = center::canvas::page_request(state, 1, 16);
    EXPECT_EQ(marked.xray, (page_cache::XRay {false, render::xray::XrayColouring::Role, 128}));
    EXPECT_TRUE(marked.alpha_tints);
}

TEST(CanvasRequestTest, IsolationShapesThePaintFilter)
{
    state::AppState state = state::AppState::defaults();
    testkit::show_sample(state);
    // The sample's heading: one marked-content sequence on page 1.
    core::SelectionTarget const node {core::SelectionTarget::MarkedContent {0, 0}};
    render::OperatorSet const operators = render::target_operators(state.document->document, node);
    // The rest of the test takes the first element of this set, which an empty set does not have.
    ASSERT_FALSE(operators.empty());
    state.document->view.isolation = state::Isolation {"H1", node, {0}, 0, state::isolate_mode};
    // Isolating paints the target's operators and nothing else, and hiding paints all but those.
    // In both modes the filter applies to the isolation's own page, so page 1 stays complete.
    EXPECT_EQ(center::canvas::paint_filter(state, 0), (render::PaintFilter {render::PaintOnly {operators}}));
    EXPECT_EQ(center::canvas::paint_filter(state, 1), (render::PaintFilter {render::PaintAll {}}));
    state.document->view.isolation->mode = state::hide_mode;
    EXPECT_EQ(center::canvas::paint_filter(state, 0), (render::PaintFilter {render::PaintExcept {operators}}));

    // With the stepper on, only what the isolation shows up to its position.
    std::uint32_t const position = *operators.begin();
    state.document->view.stepper.on = true;
    state.document->view.stepper.position = position;
    render::OperatorSet before;
    // Works out by hand what is left when hiding and stepping meet: the operators run up to the
    // position, less the hidden ones. With hidden operators {4, 5, 6} and position 4, that leaves
    // those before 4.
    for (auto const& op : state.document->document.captured.at(0)->ops) {
        if (op.exec_index <= position && !operators.contains(op.exec_index)) {
            before.insert(op.exec_index);
        }
    }
    EXPECT_EQ(center::canvas::paint_filter(state, 0), (render::PaintFilter {render::PaintOnly {before}}));
    state.document->view.isolation->mode = state::isolate_mode;
    // The position is the lowest of the isolated operators, so isolating up to it leaves that
    // single one. For {4, 5, 6} at position 4 the result is {4}.
    EXPECT_EQ(center::canvas::paint_filter(state, 0), (render::PaintFilter {render::PaintOnly {{position}}}));
}

TEST(CanvasZoomTest, FitAndLimits)
{
    using center::canvas::PageSlot;
    std::vector<PageSlot> const letter {PageSlot {center::canvas::PageSize {612.0F, 792.0F}, {}}};
    // A margin of 16 on each side is taken off first. Height gives (632 - 32) / 792 = 0.7576 and
    // width (832 - 32) / 612 = 1.307; the smaller wins, so that the whole page is in view.
    EXPECT_NEAR(center::canvas::fit_zoom(letter, {832.0F, 632.0F}), 0.7576F, 1e-4F);
    // Pages without a size fit as letter pages.
    EXPECT_NEAR(center::canvas::fit_zoom({PageSlot {}, PageSlot {}}, {832.0F, 632.0F}), 0.7576F, 1e-4F);
    // Without pages there is nothing to fit, and the zoom falls back to 1.0.
    EXPECT_EQ(center::canvas::fit_zoom({}, {832.0F, 632.0F}), 1.0F);
    EXPECT_EQ(center::canvas::fit_zoom(letter, {10.0F, 10.0F}), 0.1F);
    // Zooming stops at 8.0 above and 0.1 below. A factor that is not a number leaves the zoom as
    // it was; otherwise the value would spread into the layout and the scroll position.
    EXPECT_EQ(center::canvas::zoomed(8.0F, 1.5F), 8.0F);
    EXPECT_EQ(center::canvas::zoomed(0.1F, 0.5F), 0.1F);
    EXPECT_EQ(center::canvas::zoomed(1.0F, std::nanf("")), 1.0F);
}

TEST(CanvasLayoutTest, PageSizesAsShown)
{
    using center::canvas::PageSize;
    struct Case {
        core::Rect media;
        core::Rect crop;
        std::uint16_t rotation;
        PageSize shown;
    };
    // A4 is 210 by 297 mm. At 72 points to an inch of 25.4 mm that is 595.2756 by 841.8898 points.
    constexpr float a4w = 595.2756F;
    constexpr float a4h = 841.8898F;
    double const nan = std::nan("");
    Case const cases[] = {
        // Where the two boxes meet, turned by the rotation.
        {{0, 0, 612, 792}, {10, 20, 600, 700}, 0, {590.0F, 680.0F}},
        {{0, 0, 612, 792}, {10, 20, 600, 700}, 90, {680.0F, 590.0F}},
        {{0, 0, 612, 792}, {0, 0, 612, 792}, 180, {612.0F, 792.0F}},
        // Thin sides are raised to one point.
        {{0, 0, 0.5, 792}, {0, 0, 612, 792}, 0, {1.0F, 792.0F}},
        // A box that hardly meets the other, a zero-width crop box, boxes
        // that miss each other and an unreadable one are laid out as A4,
        // turned like any other page.
        {{0, 0, 1.0 / 4096.0, 792}, {0, 0, 612, 792}, 0, {a4w, a4h}},
        {{0, 0, 612, 792}, {100, 0, 100, 792}, 0, {a4w, a4h}},
        {{0, 0, 612, 792}, {100, 0, 100, 792}, 90, {a4h, a4w}},
        {{0, 0, 612, 792}, {100, 0, 100, 792}, 270, {a4h, a4w}},
        {{0, 0, 100, 100}, {200, 200, 300, 300}, 0, {a4w, a4h}},
        {{0, 0, nan, 792}, {0, 0, 612, 792}, 0, {a4w, a4h}},
    };
    // In the first row the boxes share 10 to 600 across and 20 to 700 up, so the page is 590 by
    // 680, and a rotation of 90 swaps the two. A shared side of 0.5 is raised to 1, while one of
    // 1/4096 counts as no box at all and gives A4. The swap comes after that fallback, so a turned
    // page without a usable box is A4 lying down.
    for (Case const& c : cases) {
        core::PageInfo page;
        page.media_box = c.media;
        page.crop_box = c.crop;
        page.rotation = c.rotation;
        SCOPED_TRACE(testing::Message() << c.crop.x0 << " " << c.crop.x1 << " rotated " << c.rotation);
        PageSize const shown = center::canvas::shown_page_size(page);
        EXPECT_EQ(shown.width, c.shown.width);
        EXPECT_EQ(shown.height, c.shown.height);
    }
}

TEST(CanvasLayoutTest, StackGapsCentringAndScrollTargets)
{
    using center::canvas::PageSlot;
    std::vector<PageSlot> const three(3, PageSlot {center::canvas::PageSize {100.0F, 200.0F}, {}});
    auto const layout = center::canvas::layout_stack(three, 1.0F, {300.0F, 400.0F});
    EXPECT_EQ(layout.width, 300.0);
    // Each page takes its 200 points and a gap of 16 below it, and one more gap lies on top, which
    // makes 664. The second page therefore starts at 16 + 216 = 232, and a page 100 wide in a
    // space of 300 starts at 100.
    EXPECT_EQ(layout.height, 16.0 + 3 * 216.0);
    ASSERT_EQ(layout.pages.size(), 3U);
    EXPECT_EQ(layout.pages[0].y0, 16.0);
    EXPECT_EQ(layout.pages[1].y0, 232.0);
    EXPECT_EQ(layout.pages[0].x0, 100.0);
    // The target leaves the gap above the page in view: 232 - 16 = 216.
    EXPECT_EQ(center::canvas::page_scroll_target(layout, 1, 400.0), 216.0);
    // The last page cannot scroll past the end.
    EXPECT_EQ(center::canvas::page_scroll_target(layout, 2, 400.0), layout.height - 400.0);

    // A short stack is centred vertically.
    auto const one = center::canvas::layout_stack({three[0]}, 1.0F, {300.0F, 400.0F});
    // The single page with both its gaps is 232 high, so 168 of the 400 is spare. Half of that
    // plus the top gap puts the page at 100.
    EXPECT_EQ(one.pages[0].y0, (400.0 - 232.0) / 2.0 + 16.0);

    // Two pages equally visible: the later one.
    EXPECT_EQ(center::canvas::most_visible_page(layout.pages, 124.0, 324.0), 1U);
    // The view from 0 to 10 lies inside the gap above the first page, so no page is visible.
    EXPECT_EQ(center::canvas::most_visible_page(layout.pages, 0.0, 10.0), std::nullopt);

    // A 5,000-page stack places its last page exactly.
    std::vector<PageSlot> const many(5000, PageSlot {center::canvas::PageSize {612.0F, 792.0F}, {}});
    auto const tall = center::canvas::layout_stack(many, 8.0F, {800.0F, 600.0F});
    // A page takes 792 * 8 + 16 = 6352, so the last one starts at 31,753,664. The comparison is
    // exact, so an error that builds up from page to page would show.
    EXPECT_EQ(tall.pages.back().y0, 16.0 + 4999.0 * (792.0 * 8.0 + 16.0));
}

// A document of pages `width` by `height` points, turned by `rotation`.
core::Document document_of_pages(std::size_t count, double width, double height, std::uint16_t rotation = 0)
{
    // The parts left empty are not needed for laying out pages. Such a document has no content to
    // draw, so it is of no use to the render tests.
    core::Document document {"pages.pdf", {}, {}, {}, {}, {}, {}, core::EngineError {}, {}};
    for (std::size_t i = 0; i < count; ++i) {
        core::PageInfo page;
        page.media_box = {0.0, 0.0, width, height};
        // With both boxes alike the whole page is shown, so its laid-out size is the given one,
        // swapped when the rotation is 90.
        page.crop_box = page.media_box;
        page.index = static_cast<std::uint32_t>(i);
        page.rotation = rotation;
        document.pages.push_back(std::move(page));
    }
    return document;
}

TEST(CanvasStackCacheTest, LaysTheStackOutAgainWhenTheZoomTheSpaceOrTheDocumentChanges)
{
    core::Document const letter = document_of_pages(3, 612.0, 792.0);
    core::Document wide = document_of_pages(2, 1000.0, 500.0);
    core::Document const turned = document_of_pages(1, 1000.0, 500.0, 90);
    struct Case {
        char const* change;
        core::Document const* document;
        float zoom;
        state::Vec2 available;
        float scrollbar;
        bool add_page;
        // The stack's width and height, the first page's left and the last
        // page's top, and the fit zoom.
        double width;
        double height;
        double left;
        double last_top;
        float fit;
    };
    // Every case follows the one before it on the same cache. A stack
    // taller than the space leaves the scroll bar's width out of its own.
    Case const cases[] {
        {"the first frame", &letter, 1.0F, {800.0F, 600.0F}, 14.0F, false, 786.0, 2440.0, 87.0, 1632.0, 0.71717F},
        {"nothing", &letter, 1.0F, {800.0F, 600.0F}, 14.0F, false, 786.0, 2440.0, 87.0, 1632.0, 0.71717F},
        {"the zoom", &letter, 0.5F, {800.0F, 600.0F}, 14.0F, false, 786.0, 1252.0, 240.0, 840.0, 0.71717F},
        {"the window's size", &letter, 0.5F, {1000.0F, 1400.0F}, 14.0F, false, 1000.0, 1400.0, 347.0, 914.0, 1.58170F},
        {"the scroll bar's width", &letter, 0.5F, {800.0F, 600.0F}, 20.0F, false, 780.0, 1252.0, 237.0, 840.0,
            0.71717F},
        {"the document", &wide, 0.5F, {800.0F, 600.0F}, 20.0F, false, 800.0, 600.0, 150.0, 308.0, 0.768F},
        {"the pages' rotation", &turned, 0.5F, {800.0F, 600.0F}, 20.0F, false, 800.0, 600.0, 275.0, 50.0, 0.568F},
        {"the document back", &letter, 0.5F, {800.0F, 600.0F}, 20.0F, false, 780.0, 1252.0, 237.0, 840.0, 0.71717F},
        {"a page added", &wide, 0.5F, {800.0F, 600.0F}, 20.0F, true, 780.0, 814.0, 140.0, 548.0, 0.768F},
    };
    center::canvas::StackCache cache;
    // In the first row the stack is 16 + 3 * 808 = 2440 high, more than 600, so the width is 800 -
    // 14 = 786 and the first page starts at (786 - 612) / 2 = 87. In the row with the larger
    // window the stack of 1252 fits in 1400, so it keeps the full width, and the spare 148 moves
    // the pages down by 74. The fit zoom in the first row is (600 - 32) / 792 = 0.71717, and it
    // stays the same when just the zoom changes.
    for (Case const& c : cases) {
        SCOPED_TRACE(c.change);
        if (c.add_page) {
            // The document grows in place and keeps its address, so the cache cannot recognise a
            // changed document by its pointer alone.
            wide.pages.push_back(wide.pages.back());
        }
        // This call comes first because it is the one that gives the cache the document. The fit
        // zoom and the layout below take no document and work from the slots it leaves behind.
        EXPECT_EQ(cache.slots(*c.document).size(), c.document->pages.size());
        EXPECT_NEAR(cache.fit_zoom(c.available), c.fit, 1e-4F);
        center::canvas::StackLayout const& layout = cache.layout(c.zoom, c.available, c.scrollbar);
        ASSERT_EQ(layout.pages.size(), c.document->pages.size());
        EXPECT_EQ(layout.width, c.width);
        EXPECT_EQ(layout.height, c.height);
        EXPECT_EQ(layout.pages.front().x0, c.left);
        EXPECT_EQ(layout.pages.back().y0, c.last_top);
    }
}

TEST(CanvasFrameTest, TheSampleScrollsToPagesAndReportsItsCanvases)
{
    testkit::GuiFrames gui;
    FakeTextures const fake;
    quorven::testkit::ScratchDir const scratch {"quorven-canvas"};
    quorven::testkit::ScopedEnvironment const environment {{"TMPDIR", scratch.path().string()}};
    state::AppState state = state::AppState::defaults();
    open::start_opening(state, std::nullopt);
    for (int i = 0; i < 60000 && state.opening; ++i) {
        open::poll_opening(state);
        std::this_thread::sleep_for(std::chrono::milliseconds {1});
    }
    ASSERT_TRUE(state.document);
    // The view is 800 by 600, and the pointer position and the half height of 300 used further
    // down depend on it.
    ImRect const rect {{0.0F, 0.0F}, {800.0F, 600.0F}};
    auto frame = [&] { gui.frame([&] { center::canvas::show_canvas(state, rect); }); };
    auto canvas_nodes = [] {
        std::vector<std::string> names;
        for (platform::a11y::Node const& node : platform::a11y::frame_nodes()) {
            if (node.role == platform::a11y::Role::Canvas) {
                names.push_back(node.name);
            }
        }
        return names;
    };
    frame();
    EXPECT_FALSE(state.document->view.manual_zoom);
    // The image comes from the worker's thread, so frames are drawn until it is filed; drawing a
    // frame is also what asks for the page and collects the answer.
    for (int i = 0; i < 5000 && state.document->page_cache.rendered.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds {1});
        frame();
    }
    frame();
    ASSERT_FALSE(state.document->page_cache.rendered.empty());
    auto const names = canvas_nodes();
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.front(), "Page 1 canvas");

    ASSERT_GT(state.document->document.pages.size(), 1U);
    state.view.zoom = 2.0F;
    // Marks the zoom as chosen by hand, so that the next frames keep 2.0 instead of fitting the
    // pages again. The positions expected below are worked out for 2.0.
    state.document->view.manual_zoom = true;
    for (int i = 0; i < 30; ++i) {
        frame();
    }
    // A programmatic scroll puts the page's top 16 points below the view's.
    state.document->view.pending_scroll = 1;
    for (int i = 0; i < 60; ++i) {
        frame();
    }
    // The expected positions come from the same layout function, given the space that the canvas
    // noted in the state, so they hold for the sample's real page sizes.
    auto const layout = center::canvas::layout_stack(
        center::canvas::page_slots(state.document->document), 2.0F, state.view.available_size);
    EXPECT_NEAR(state.view.scroll_offset.y, layout.pages[1].y0 - 16.0, 0.5);
    EXPECT_EQ(state.document->view.page, 0U) << "a programmatic scroll does not change the current page";

    // The user's scrolling does: the page most in view becomes current.
    gui.pointer(400.0F, 300.0F);
    for (int i = 0; i < 10; ++i) {
        // The wheel acts on what lies under the pointer, which is why the pointer was moved to the
        // middle of the view. A negative value scrolls down.
        ImGui::GetIO().AddMouseWheelEvent(0.0F, -1.0F);
        frame();
    }
    // Some frames without wheel input, so that the last movement can take effect before the
    // position is read.
    for (int i = 0; i < 5; ++i) {
        frame();
    }
    EXPECT_EQ(state.document->view.page, 1U);
    EXPECT_GT(state.view.scroll_offset.y, layout.pages[1].y0 - 16.0);

    // Selecting the first page from far below brings it into view, then
    // centres it.
    state::select(state, core::SelectionTarget {core::SelectionTarget::Page {0}});
    // Time has to pass between frames for an animation to advance, hence the pause. The limit ends
    // the loop if the scroll does not settle, and the checks below then fail.
    for (int i = 0; i < 3000 && (state.view.reveal || state.view.scroll_animation); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds {1});
        frame();
    }
    // The centring follows once the page is in view; wait until the view
    // has stood still for a while, however slowly the frames come.
    for (int still = 0, i = 0; still < 20 && i < 3000; ++i) {
        float const before = state.view.scroll_offset.y;
        std::this_thread::sleep_for(std::chrono::milliseconds {1});
        frame();
        // Counts quiet frames in a row: any movement or running animation starts the count again
        // at 0, and 20 are needed. A single quiet frame could be the pause between bringing the
        // page into view and centring it.
        still = state.view.scroll_offset.y == before && !state.view.scroll_animation ? still + 1 : 0;
    }
    EXPECT_FALSE(state.view.reveal);
    EXPECT_EQ(state.document->view.page, 0U);
    double const centre = (layout.pages[0].y0 + layout.pages[0].y1) / 2.0;
    double const max_y = layout.height - state.view.viewport_size.y;
    // Half the view's height is taken from the page's middle, and the result is kept within what
    // can be scrolled. A page from 16 to 1600 has its middle at 808 and would give 508.
    EXPECT_NEAR(state.view.scroll_offset.y, std::clamp(centre - 300.0, 0.0, max_y), 1.0);
}

TEST(CanvasFrameTest, ASlowPageShowsRenderingAndAFailingOneItsError)
{
    testkit::GuiFrames gui;
    FakeTextures const fake;
    quorven::testkit::ScratchDir const scratch {"quorven-canvas-cards"};
    quorven::testkit::ScopedEnvironment const environment {{"TMPDIR", scratch.path().string()}};
    state::AppState state = state::AppState::defaults();
    open::start_opening(state, std::nullopt);
    for (int i = 0; i < 60000 && state.opening; ++i) {
        open::poll_opening(state);
        std::this_thread::sleep_for(std::chrono::milliseconds {1});
    }
    ASSERT_TRUE(state.document);
    ASSERT_GT(state.document->document.pages.size(), 1U);
    // Keeps the renderer waiting until the test has seen the cards for pages in progress. It is
    // shared with the worker's thread, which may outlast the test function.
    struct Gate {
        std::mutex mutex;
        std::condition_variable opened;
        bool open = false;
    };
    auto gate = std::make_shared<Gate>();
    // Started before the first frame, so the canvas finds a running worker and sends its requests
    // to this renderer instead of the document's own.
    page_cache::start_worker(state.document->page_cache, [gate]() -> std::expected<page_cache::Renderer, OpenError> {
        return [gate](RenderRequest const& request) -> std::expected<render::Pixmap, render::RenderError> {
            std::unique_lock lock(gate->mutex);
            gate->opened.wait(lock, [&] { return gate->open; });
            // The second page fails with a size of 0 by 0, which gives a known message to look for
            // on its card.
            if (request.page == 1) {
                return std::unexpected(render::RenderError {render::RenderBadSize {0, 0}});
            }
            render::Pixmap pixmap;
            pixmap.width = 1;
            pixmap.height = 1;
            pixmap.pixels.assign(4, 0);
            return pixmap;
        };
    });
    // Small enough for the first two pages to be in view together, because the checks below need a
    // canvas node for both.
    state.view.zoom = 0.3F;
    state.document->view.manual_zoom = true;
    ImRect const rect {{0.0F, 0.0F}, {800.0F, 600.0F}};
    auto frame = [&] { gui.frame([&] { center::canvas::show_canvas(state, rect); }); };
    // A canvas node's value is the text of its card, and it is empty once the page's image is
    // shown. A page without a node gives an empty optional, so a missing page is not mistaken for
    // a finished one.
    auto card_of = [](std::string const& name) -> std::optional<std::string> {
        for (platform::a11y::Node const& node : platform::a11y::frame_nodes()) {
            if (node.role == platform::a11y::Role::Canvas && node.name == name) {
                return node.value;
            }
        }
        return std::nullopt;
    };
    for (int i = 0; i < 20; ++i) {
        frame();
    }
    EXPECT_EQ(card_of("Page 1 canvas"), "Rendering...");
    EXPECT_EQ(card_of("Page 2 canvas"), "Rendering...");
    {
        // The flag changes under the mutex so that the worker cannot test it, miss the change and
        // then sleep through the notification.
        std::lock_guard lock(gate->mutex);
        gate->open = true;
    }
    gate->opened.notify_all();
    for (int i = 0; i < 5000 && card_of("Page 2 canvas") == "Rendering..."; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds {1});
        frame();
    }
    EXPECT_EQ(card_of("Page 1 canvas"), "");
    EXPECT_EQ(
        card_of("Page 2 canvas"), "Cannot render page 2: a 0 x 0 pixel bitmap is outside 1..=16384 pixels per side");
    // The failed page has to leave the pending list as well as the drawn one, or it would still
    // count as being rendered.
    EXPECT_TRUE(state.document->page_cache.pending.empty());
    EXPECT_TRUE(fake.only_on_this_thread());
}

TEST(ThumbnailTest, ScaleByTheLongerSide)
{
    EXPECT_FLOAT_EQ(thumbnails::thumbnail_scale(612.0, 792.0), 120.0F / 792.0F);
    // A side that is zero or far too thin does not count as a size, and the page is scaled as A4:
    // 120 / 841.89 is 0.1425. Dividing by the bad size could otherwise give an absurd picture.
    EXPECT_NEAR(thumbnails::thumbnail_scale(0.0, 792.0), 0.1425F, 1e-4F);
    EXPECT_NEAR(thumbnails::thumbnail_scale(612.0, 0.0001), 0.1425F, 1e-4F);
    // 120 / 792 is 0.1515, and 612 times that is 92.7, which makes a picture 93 pixels wide.
    EXPECT_EQ(std::lround(612.0F * thumbnails::thumbnail_scale(612.0, 792.0)), 93);
}

TEST(ThumbnailTest, NewestFirstAndNothingBeyondTheLastPage)
{
    auto [sender, receiver] = channel::make_channel<std::uint32_t>();
    auto [reply_sender, reply_receiver] = channel::make_channel<thumbnails::Reply>();
    for (std::uint32_t page : {1U, 2U, 3U, 9U}) {
        sender.send(page);
    }
    // The worker runs on this thread, so the channel is closed first to let it return when the
    // queue is used up.
    sender.close();
    thumbnails::thumbnail_worker(std::move(receiver), std::move(reply_sender), [] {
        return thumbnails::PageRenderer([](std::uint32_t page) -> std::optional<render::Pixmap> {
            // A page the renderer cannot draw still gets a reply, one without a picture. Without
            // it the asker would keep waiting for page 9.
            if (page > 3) {
                return std::nullopt;
            }
            render::Pixmap pixmap;
            pixmap.width = 1;
            pixmap.height = 1;
            pixmap.pixels.assign(4, 0);
            return pixmap;
        });
    });
    std::vector<std::uint32_t> order;
    std::vector<bool> pictured;
    while (auto reply = reply_receiver.try_receive()) {
        order.push_back(reply->page);
        pictured.push_back(reply->pixmap.has_value());
    }
    // The queue held 1, 2, 3 and 9, and the last asked for is served first. In a list that is
    // being scrolled, that is the page most recently wanted.
    EXPECT_EQ(order, (std::vector<std::uint32_t> {9, 3, 2, 1}));
    EXPECT_EQ(pictured, (std::vector<bool> {false, true, true, true}));
}

TEST(ThumbnailTest, TheSampleGetsItsPicturesEachPageOnce)
{
    FakeTextures const fake;
    std::shared_ptr<core::Document const> const document = sample_document();
    thumbnails::Thumbnails thumbs;
    auto maker = [&document] { return thumbnails::document_renderer(document); };
    thumbs.request(0, maker);
    thumbs.request(0, maker);
    // A page far past the end joins the same queue, so the loop below also proves that it does not
    // keep waiting() true for ever.
    thumbs.request(999, maker);
    for (int i = 0; i < 20000 && thumbs.waiting(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds {1});
        thumbs.poll();
    }
    ASSERT_TRUE(thumbs.answered(0));
    ASSERT_TRUE(thumbs.texture(0));
    // The longer side is brought to 120 pixels, whichever way the page lies.
    EXPECT_EQ(std::max(thumbs.texture(0)->width(), thumbs.texture(0)->height()), 120U);
    EXPECT_TRUE(thumbs.answered(999));
    EXPECT_FALSE(thumbs.texture(999));
}

TEST(ThumbnailTest, NoDocumentOrNoEngineStillAnswers)
{
    FakeTextures const fake;
    // A header and nothing the engine can read: the load keeps a page tree
    // of its own, the engine none.
    auto unreadable = core::load_document("unreadable.pdf", raw::Bytes {'%', 'P', 'D', 'F', '-', '1', '.', '4', '\n'});
    ASSERT_TRUE(unreadable.has_value());
    struct Case {
        char const* what;
        std::shared_ptr<core::Document const> document;
    };
    Case const cases[] = {
        {"no document", nullptr},
        {"no engine", std::make_shared<core::Document const>(std::move(*unreadable))},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        thumbnails::Thumbnails thumbs;
        // The row's document goes to the maker as it is, so in the first row the maker has to cope
        // with a null pointer.
        thumbs.request(0, [&c] { return thumbnails::document_renderer(c.document); });
        for (int i = 0; i < 20000 && thumbs.waiting(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds {1});
            thumbs.poll();
        }
        // Answered without a texture is the final state for a page that cannot be drawn. It ends
        // the wait and is distinct from a page still in the queue.
        EXPECT_TRUE(thumbs.answered(0));
        EXPECT_FALSE(thumbs.texture(0));
    }
}

// The render, thumbnail and preview workers answer from the document they
// are handed, not from a load of its bytes: its page 0 is changed here in
// ways a load would undo (no captured items, a smaller crop box), and every
// answer follows the change.
TEST(SharedDocumentTest, EveryWorkerReadsTheDocumentItIsHanded)
{
    FakeTextures const fake;
    std::shared_ptr<core::Document> const document = sample_document();
    core::PageInfo& page = document->pages.at(0);
    // Taken by value before the box is changed, because the engine goes on drawing the page at its
    // loaded size and the expected lengths need it.
    core::Rect const loaded_crop = page.crop_box;
    double const loaded_longest = std::max(loaded_crop.x1 - loaded_crop.x0, loaded_crop.y1 - loaded_crop.y0);
    page.crop_box = {loaded_crop.x0, loaded_crop.y0, loaded_crop.x0 + 200.0, loaded_crop.y0 + 100.0};
    document->captured.set(0, core::CapturedPage {});

    // Render: without captured items the X-ray marks nothing.
    RenderRequest const plain = request_for(0, 16);
    RenderRequest xray = plain;
    xray.xray = page_cache::XRay {};
    // The two requests go in separate runs, since within one batch the second would replace the
    // first for the same page.
    auto const results = serve({plain}, page_cache::document_renderer(document));
    auto const marked = serve({xray}, page_cache::document_renderer(document));
    ASSERT_EQ(results.size(), 1U);
    ASSERT_EQ(marked.size(), 1U);
    auto const* plain_pixels = std::get_if<std::vector<std::uint8_t>>(&results[0].result);
    auto const* marked_pixels = std::get_if<std::vector<std::uint8_t>>(&marked[0].result);
    ASSERT_NE(plain_pixels, nullptr);
    ASSERT_NE(marked_pixels, nullptr);
    EXPECT_EQ(*plain_pixels, *marked_pixels);

    // Thumbnail and page preview: scaled by the document's crop box (the
    // engine still draws the whole page), 200 points long.
    auto const thumbnail = thumbnails::document_renderer(document)()(0);
    ASSERT_TRUE(thumbnail.has_value());
    // The scale is 120 / 200 = 0.6, applied to the whole page as loaded: a page 792 long would
    // come out 475 pixels long. Had the worker loaded the bytes afresh, the result would be 120.
    EXPECT_NEAR(std::max(thumbnail->width, thumbnail->height), loaded_longest * 120.0 / 200.0, 1.0);
    previews::PreviewRequest const request {{0, 0}, {{0, 0}, std::nullopt, 0}};
    // Three calls in a row: the first gives a maker for this document, the second makes the
    // renderer and the third draws the request, all on this thread.
    previews::Outcome const outcome = previews::document_renderer(document)()(request);
    auto const* picture = std::get_if<previews::PicturePixels>(&outcome);
    ASSERT_NE(picture, nullptr);
    // The same reasoning with 480 pixels: the scale is 480 / 200 = 2.4, so a page 792 long would
    // give about 1901.
    EXPECT_NEAR(std::max(picture->pixmap.width, picture->pixmap.height), loaded_longest * 480.0 / 200.0, 1.0);
}

// Coloured by role, the X-ray outlines the sample's tagged text in the
// colours of its elements' role classes, not in the grey of content
// without an owner.
TEST(SharedDocumentTest, TheXrayByRoleColoursTaggedContentByItsElement)
{
    FakeTextures const fake;
    std::shared_ptr<core::Document> const document = sample_document();
    ASSERT_TRUE(document);
    RenderRequest request = request_for(0, 32);
    request.xray = page_cache::XRay {false, render::xray::XrayColouring::Role, 255};
    auto const results = serve({request}, page_cache::document_renderer(document));
    ASSERT_EQ(results.size(), 1U);
    auto const* pixels = std::get_if<std::vector<std::uint8_t>>(&results[0].result);
    ASSERT_NE(pixels, nullptr);
    ASSERT_EQ(pixels->size(), std::size_t {results[0].width} * results[0].height * 4);
    // Pixels of the paragraphs' outline colour, which no content of the
    // page paints.
    std::array<std::uint8_t, 3> const paragraph {90, 169, 255};
    std::size_t outlined = 0;
    // Walks the picture four bytes at a time and compares the first three with the colour. The
    // match is exact, so a blended edge pixel does not count, and a single pure one is enough for
    // the test.
    for (std::size_t at = 0; at + 3 < pixels->size(); at += 4) {
        auto const pixel = pixels->begin() + static_cast<std::ptrdiff_t>(at);
        outlined += std::equal(paragraph.begin(), paragraph.end(), pixel) ? 1U : 0U;
    }
    EXPECT_GT(outlined, 0U);
}

// Opening another document lets every worker of the one before go: none
// of them keeps it alive.
TEST(SharedDocumentTest, WorkersLetGoOfTheDocumentThatIsReplaced)
{
    FakeTextures const fake;
    quorven::testkit::ScratchDir const scratch {"quorven-page-cache"};
    quorven::testkit::ScopedEnvironment const environment {{"TMPDIR", scratch.path().string()}};
    state::AppState state = state::AppState::defaults();
    testkit::show_sample(state);
    // A weak pointer watches the document without keeping it alive. A shared one would itself
    // prevent the release that this test waits for.
    std::weak_ptr<core::Document const> const first = state.document->share();
    RenderRequest const request = request_for(0, 16);
    auto maker = [&state] { return page_cache::document_renderer(state.document->share()); };
    static_cast<void>(page_cache::look_up(state.document->page_cache, request, maker));
    state.document->thumbnails.request(0, [&state] { return thumbnails::document_renderer(state.document->share()); });
    object_facts::PreviewVisual const visual {{1, 0}, std::nullopt, 0};
    // Like the other makers it refers to the state and asks for the document when it is called, so
    // the maker itself holds no share.
    auto preview_maker = [&state] { return previews::document_renderer(state.document->share()); };
    static_cast<void>(
        previews::request_preview(state.document->previews, state.document->document.bytes, visual, preview_maker));
    // Waits until all three workers have answered. Each has then really been started on the
    // document, so its release later on says something about every one of them.
    for (int i = 0; i < 20000
        && (!state.document->page_cache.pending.empty() || state.document->thumbnails.waiting()
            || !state.document->previews.pending.empty());
        ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds {1});
        page_cache::poll_results(state.document->page_cache);
        state.document->thumbnails.poll();
        previews::poll_results(state.document->previews);
    }
    ASSERT_TRUE(state.document->page_cache.pending.empty());
    ASSERT_FALSE(state.document->thumbnails.waiting());
    ASSERT_TRUE(state.document->previews.pending.empty());
    EXPECT_FALSE(first.expired()) << "the window still shows it";

    open::start_opening(state, std::nullopt);
    for (int i = 0; i < 60000 && state.opening; ++i) {
        open::poll_opening(state);
        std::this_thread::sleep_for(std::chrono::milliseconds {1});
    }
    ASSERT_TRUE(state.document);
    // The window now shows another document object. If the old one is already gone, lock() gives
    // null, which differs as well.
    EXPECT_NE(state.document->share(), first.lock());
    // The workers give up their shares on their own threads, some time after the replacement, so
    // the release is waited for and not expected at once.
    for (int i = 0; i < 20000 && !first.expired(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds {1});
    }
    EXPECT_TRUE(first.expired());
}

} // namespace
} // namespace quorven::app

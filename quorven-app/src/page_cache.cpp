/*
 * Keeps rendered page images for the frame thread and has a detached worker thread make the ones
 * that are absent. A request goes from look_up over one channel to render_worker, whose result
 * comes back over a second channel; poll_results then uploads the pixels and files them, so a
 * later look_up finds them. Both threads run through here but share only the channels, the cancel
 * flag and what the renderer maker captured; the PageCache itself belongs to the frame thread.
 * poll_results has to be called repeatedly, because nothing else moves results into the cache. A
 * failure travels the same path as an image and is cached like one.
 */
#include "page_cache.h"

#include "platform/probe.h"
#include "platform/repaint.h"
#include "platform/system.h"
#include "workers.h"

#include <quorven/core/engine.h>
#include <quorven/render/render.h>
#include <quorven/render/xray.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <exception>
#include <thread>
#include <utility>

namespace quorven::app::page_cache {

namespace {

// The stop flag of the render worker on this thread. Its renderers hand it
// to the engine, so that a window that closes, or lets go of its document,
// does not wait for a long drawing to end.
thread_local std::atomic<bool> const* worker_stop = nullptr;

// Accepts a null flag, which means the work cannot be cancelled. Relaxed order is enough because
// the flag carries no other data with it.
bool cancelled(std::shared_ptr<std::atomic<bool>> const& cancel)
{
    return cancel && cancel->load(std::memory_order_relaxed);
}

// True when plain drawing is not enough: a partial paint filter, or any of the three kinds of
// marks, is worked out from the page's capture.
bool needs_capture(RenderRequest const& request)
{
    return !std::holds_alternative<render::PaintAll>(request.filter) || request.xray || request.alpha_tints
        || request.clip_operator;
}

// The X-ray, transparency and clip marks of a captured page; a page without
// a capture gets none.
std::vector<render::Mark> capture_marks(core::Document const& document, RenderRequest const& request)
{
    std::vector<render::Mark> marks;
    if (request.page >= document.captured.size() || !document.captured[request.page]) {
        return marks;
    }
    // `page` refers into what this local handle gives access to, so the handle has to stay in
    // scope until the marks are made.
    auto const page_ref = document.captured[request.page];
    core::CapturedPage const& page = *page_ref;
    auto const keep = [&marks](render::Mark const& mark) {
        marks.push_back(mark);
        return true;
    };
    if (request.xray && request.page < document.pages.size()) {
        core::Rect const& crop = document.pages[request.page].crop_box;
        std::array<float, 4> const rect {static_cast<float>(crop.x0), static_cast<float>(crop.y0),
            static_cast<float>(crop.x1), static_cast<float>(crop.y1)};
        render::xray::XrayOptions const options {request.xray->invisible_items, request.xray->colouring};
        render::xray::item_marks(
            page, rect, options, render::xray::page_roles(document.tags, request.page), request.xray->opacity, keep);
    }
    if (request.alpha_tints) {
        render::xray::transparency_items(page.items, keep);
    }
    if (request.clip_operator) {
        // Looks the operator up by its exec_index, not by its position in `ops`. If it is not
        // found, or has no recorded state or clip, no clip mark is added and the page is still
        // drawn.
        auto const op = std::ranges::find_if(page.ops,
            [&](core::capture::CapturedOp const& captured) { return captured.exec_index == *request.clip_operator; });
        if (op != page.ops.end() && op->state && op->state->clip) {
            auto const& box = *op->state->clip;
            marks.push_back(render::clip_mark({box.x0, box.y0, box.x1, box.y1}));
        }
    }
    return marks;
}

// Turns each outcome of a renderer into a result that can be sent, because an exception leaving
// the worker thread would end the whole process. A thrown OpenError is passed on as it is, and
// anything else thrown becomes Crashed. The request is copied in first, so even a failure can be
// matched to what was asked.
RenderResult answer(RenderRequest const& request, Renderer const& renderer)
{
    RenderResult result;
    result.request = request;
    try {
        auto pixmap = renderer(request);
        if (!pixmap) {
            result.result = OpenError::render(std::move(pixmap.error()));
            return result;
        }
        result.width = pixmap->width;
        result.height = pixmap->height;
        result.page_to_pixel = pixmap->page_to_pixel;
        result.pixel_to_page = pixmap->pixel_to_page;
        result.result = std::move(pixmap->pixels);
    } catch (OpenError const& error) {
        result.result = error;
    } catch (...) {
        result.result = OpenError::crashed();
    }
    return result;
}

// Files one uploaded answer: replaces equal entries, then evicts the oldest
// until both the count and the byte budget hold.
void file(PageCache& cache, RenderedPage page)
{
    // The pending entry goes only when it equals this answer. If page 3 was asked for at scale16
    // 16 and then at 24, the answer for 16 leaves the entry for 24 in place, and the page goes on
    // waiting for it.
    if (auto found = cache.pending.find(page.request.page);
        found != cache.pending.end() && found->second == page.request) {
        cache.pending.erase(found);
    }
    std::erase_if(cache.rendered, [&](RenderedPage const& entry) { return entry.request == page.request; });
    std::uint64_t const incoming = page.texture() != nullptr && *page.texture() ? (*page.texture())->bytes() : 0;
    // Makes room before adding: with 12 entries the count test holds, one is dropped from the
    // front, and the push brings the list back to 12. An image larger than the whole byte budget
    // empties the list and is still kept, since the loop ends when nothing is left to evict.
    while (!cache.rendered.empty()
        && (cache.rendered.size() >= max_entries || cached_bytes(cache) + incoming > byte_budget)) {
        cache.rendered.erase(cache.rendered.begin());
    }
    cache.rendered.push_back(std::move(page));
}

// Runs on the frame thread, where textures have to be made. An error result passes through without
// a texture, so it can be filed like an image.
RenderedPage upload(RenderResult result)
{
    RenderedPage page;
    page.request = std::move(result.request);
    page.width = result.width;
    page.height = result.height;
    page.page_to_pixel = result.page_to_pixel;
    page.pixel_to_page = result.pixel_to_page;
    if (auto* error = std::get_if<OpenError>(&result.result)) {
        page.result = std::move(*error);
        return page;
    }
    auto const& pixels = std::get<std::vector<std::uint8_t>>(result.result);
    // The upload is told only the width and height, so a buffer shorter than four bytes per pixel
    // has to be refused here, or it would be read past its end. A 100 by 50 image needs 20000
    // bytes. The product is formed in 64 bits so that large sizes do not wrap.
    if (pixels.size() < std::uint64_t {result.width} * result.height * 4U) {
        page.result = OpenError::crashed();
        return page;
    }
    page.result = textures::upload(pixels.data(), result.width, result.height);
    return page;
}

// The cost of a result against the upload budget; an error has no pixels and costs 0.
std::uint64_t result_bytes(RenderResult const& result)
{
    auto const* pixels = std::get_if<std::vector<std::uint8_t>>(&result.result);
    return pixels == nullptr ? 0 : pixels->size();
}

} // namespace

// scale16 counts sixteenths, and 0.0625 is one sixteenth, which a float holds exactly: 20 gives
// 1.25.
std::string texture_name(RenderRequest const& request)
{
    return fmt::format("page-{}-{}", request.page, static_cast<float>(request.scale16) * 0.0625F);
}

OpenError::OpenError(Kind kind)
    : m_kind(kind)
{
}

OpenError OpenError::cannot_start(std::error_code error)
{
    OpenError made {Kind::CannotStart};
    made.m_io = std::make_shared<state::IoError const>(error);
    return made;
}

OpenError OpenError::stopped()
{
    return OpenError {Kind::Stopped};
}

OpenError OpenError::crashed()
{
    return OpenError {Kind::Crashed};
}

OpenError OpenError::load(std::shared_ptr<open::LoadError const> error)
{
    OpenError made {Kind::Load};
    made.m_load = std::move(error);
    return made;
}

OpenError OpenError::render(render::RenderError error)
{
    OpenError made {Kind::Render};
    // The cause is taken from the second link of the chain, and a chain of one leaves it null.
    // This has to come before the move below, which empties `error`.
    if (auto chain = render::render_error_chain(error); chain.size() > 1) {
        made.m_render_cause = std::make_shared<state::MessageError const>(chain[1]);
    }
    made.m_render = std::move(error);
    return made;
}

// Gives an empty string when a Load or Render error lacks its detail object, so callers need no
// check of their own.
std::string OpenError::display() const
{
    switch (m_kind) {
    case Kind::CannotStart:
        return "cannot start the render thread";
    case Kind::Stopped:
        return "the render thread stopped";
    case Kind::Crashed:
        return "the renderer crashed on this page";
    case Kind::Load:
        return m_load ? m_load->display() : std::string {};
    case Kind::Render:
        if (!m_render) {
            return {};
        }
        // The renderer counts pages from 0; the window names them from 1,
        // as in "Cannot render page 3".
        if (auto const* missing = std::get_if<render::RenderNoSuchPage>(&*m_render)) {
            // The index is widened before 1 is added, so the largest one cannot wrap round to 0.
            // Only the index is shifted: index 5 in a document of 5 pages reads "page 6 does not
            // exist, the document has 5 pages".
            return fmt::format(
                "page {} does not exist, the document has {} pages", std::uint64_t {missing->page} + 1, missing->count);
        }
        if (auto const* not_loaded = std::get_if<render::RenderPageNotLoaded>(&*m_render)) {
            return fmt::format(
                "the engine could not load page {}: {}", std::uint64_t {not_loaded->page} + 1, not_loaded->reason);
        }
        return render::render_error_text(*m_render);
    }
    return {};
}

// The pointer is borrowed from this error, so a caller must not keep it longer than the error.
// Stopped and Crashed have no cause and give null, as does a render error whose chain had a single
// link.
state::ChainedError const* OpenError::cause() const
{
    switch (m_kind) {
    case Kind::CannotStart:
        return m_io.get();
    case Kind::Load:
        return m_load ? m_load->cause() : nullptr;
    case Kind::Render:
        return m_render_cause.get();
    default:
        return nullptr;
    }
}

PageCache& PageCache::operator=(PageCache&& other) noexcept
{
    if (this != &other) {
        // Cancels the worker this cache has now and drops its channels before the members are
        // overwritten; afterwards its cancel flag could no longer be reached. The self-check above
        // matters because reset would otherwise wipe the very cache being assigned.
        reset(*this);
        rendered = std::move(other.rendered);
        worker = std::move(other.worker);
        pending = std::move(other.pending);
        last_shown = std::move(other.last_shown);
        arrived = std::move(other.arrived);
        since = other.since;
        first_shown = other.first_shown;
    }
    return *this;
}

// Does not wait for the worker: the thread is detached, so it is told to stop and finishes by
// itself.
PageCache::~PageCache()
{
    reset(*this);
}

std::expected<core::Document, core::LoadError> open_document_copy(std::string name, raw::SharedBytes bytes,
    std::function<void(core::LoadStage, std::uint64_t, std::uint64_t)> progress,
    std::shared_ptr<std::atomic<bool>> cancel)
{
    if (cancelled(cancel)) {
        return std::unexpected(core::LoadError {core::LoadCancelled {}});
    }
    if (progress) {
        // Called before `progress` is moved into `load_progress` below; after that move the
        // function here is no longer usable.
        progress(core::LoadStage::FileStructure, 0, 0);
    }
    core::LoadProgress load_progress {
        .report = std::move(progress), .cancel = std::move(cancel), .drawable = {}, .give_back_freed_memory = false};
    auto document = core::load_document(std::move(name), std::move(bytes), load_progress);
    if (document) {
        document->captured.set_budget(core::capture::configured_cache_budget(core::capture::interactive_cache_budget));
    }
    return document;
}

// Works in two stages. The returned maker runs once on the worker and opens the engine document;
// the renderer it returns runs for each request. Both hold the document by shared pointer, so it
// outlives a reset of the cache for as long as the worker still draws from it.
RendererMaker document_renderer(std::shared_ptr<core::Document const> document)
{
    return [document = std::move(document)]() -> std::expected<Renderer, OpenError> {
        if (!document) {
            return std::unexpected(OpenError::load(
                std::make_shared<open::LoadError const>(open::LoadError::from_core(core::LoadNotPdf {}))));
        }
        // Pages are drawn with an engine document of the worker's own, so
        // that renders do not take turns with the window's other readers on
        // the document's engine; the document's captures, page list and
        // engine checks serve as they are.
        auto engine = std::make_shared<std::expected<core::EngineDocument, core::EngineError>>(
            core::EngineDocument::open(document->bytes));
        return [document, engine](RenderRequest const& request) -> std::expected<render::Pixmap, render::RenderError> {
            render::RenderOptions options;
            options.scale = request.scale();
            // Read when a page is drawn, not when the renderer is made. The variable is
            // thread-local, so this has to run on the worker thread; on another thread it would be
            // null and there would be no stop flag.
            options.stop = worker_stop;
            options.filter = request.filter;
            if (needs_capture(request)) {
                options.marks = capture_marks(*document, request);
            }
            if (*engine) {
                return render::render_page(*document, **engine, request.page, options);
            }
            // Without an engine document of its own the page is drawn, or
            // refused, as the document's engine has it.
            return render::render_page(*document, request.page, options);
        };
    };
}

RendererMaker bytes_renderer(raw::SharedBytes bytes)
{
    return [bytes = std::move(bytes)]() -> std::expected<Renderer, OpenError> {
        auto engine = std::make_shared<std::expected<core::EngineDocument, core::EngineError>>(
            bytes ? core::EngineDocument::open(bytes) : std::unexpected(core::EngineError::Invalid));
        // With only the bytes there is no second engine to fall back on, so a failed open ends the
        // maker with an error, which render_worker then gives as the answer to each request.
        if (!*engine) {
            return std::unexpected(OpenError::render(render::RenderError {render::RenderEngine {engine->error()}}));
        }
        return [engine](RenderRequest const& request) -> std::expected<render::Pixmap, render::RenderError> {
            core::EngineDocument const& document = **engine;
            // Pages count from 0, so page 5 of a 5-page file is already out of range and is
            // answered with NoSuchPage.
            if (request.page >= document.page_count()) {
                return std::unexpected(
                    render::RenderError {render::RenderNoSuchPage {request.page, document.page_count()}});
            }
            render::RenderOptions options;
            options.scale = request.scale();
            options.stop = worker_stop;
            return render::draw_page(document, request.page, options, render::Background::OpaqueWhite);
        };
    };
}

void render_worker(channel::Receiver<RenderRequest> requests, channel::Sender<RenderResult> results,
    RendererMaker make_renderer, std::shared_ptr<std::atomic<bool>> cancel)
{
    // A plain pointer is enough because `cancel` is held by value until this function returns, and
    // so for as long as a renderer can run here. It is set before the maker is called.
    worker_stop = cancel.get();
    // Starts out as Crashed so that a maker that throws leaves that error behind. The worker does
    // not end then: it goes on to answer every request with the error, so the pages can show it.
    std::expected<Renderer, OpenError> renderer = std::unexpected(OpenError::crashed());
    try {
        renderer = make_renderer();
    } catch (...) {
    }
    while (auto first = requests.receive()) {
        // Waits for one request, then takes whatever else is queued without waiting. A later
        // request for a page replaces the earlier one but keeps its place: page 3 at 16, page 4,
        // page 3 at 24 becomes page 3 at 24, then page 4. Outdated zoom steps are thus never
        // drawn, and they get no answer either.
        std::vector<RenderRequest> batch;
        auto keep = [&batch](RenderRequest request) {
            auto same_page
                = std::ranges::find_if(batch, [&](RenderRequest const& queued) { return queued.page == request.page; });
            if (same_page != batch.end()) {
                *same_page = std::move(request);
            } else {
                batch.push_back(std::move(request));
            }
        };
        keep(std::move(*first));
        while (auto more = requests.try_receive()) {
            keep(std::move(*more));
        }
        for (RenderRequest const& request : batch) {
            // Leaves only the batch; the thread itself ends when receive reports the request
            // channel closed. reset brings about both, setting the flag and dropping the sender.
            if (cancelled(cancel)) {
                break;
            }
            RenderResult result;
            if (!renderer) {
                result.request = request;
                result.result = renderer.error();
            } else {
                result = answer(request, *renderer);
            }
            // The result is sent before the repaint is asked for, so the frame that follows finds
            // it in the channel. A failed send is ignored, as it means nobody is left to read the
            // answer.
            static_cast<void>(results.send(std::move(result)));
            platform::request_repaint_after(0.001);
        }
    }
}

// Everything the thread needs is moved into its closure or shared with it. It refers to nothing in
// `cache`, which may be reset or destroyed while the detached thread still runs.
void start_worker(PageCache& cache, RendererMaker make_renderer)
{
    auto [request_sender, request_receiver] = channel::make_channel<RenderRequest>();
    auto [result_sender, result_receiver] = channel::make_channel<RenderResult>();
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    try {
        std::thread([requests = std::move(request_receiver), results = std::move(result_sender),
                        make = std::move(make_renderer), cancel,
                        ticket = std::make_shared<workers::Ticket>()]() mutable {
            platform::name_this_thread("quorven-render");
            platform::yield_to_the_frame_thread();
            render_worker(std::move(requests), std::move(results), std::move(make), cancel);
        }).detach();
    } catch (std::system_error const& error) {
        cache.worker = Failed {OpenError::cannot_start(error.code())};
        return;
    }
    cache.worker = Running {std::move(request_sender), std::move(result_receiver), std::move(cancel)};
}

// Works in two steps: it first empties the channel into `arrived`, then uploads from there as far
// as the budget allows. What does not fit stays in `arrived`, in order, for a later call.
void poll_results(PageCache& cache)
{
    auto* running = std::get_if<Running>(&cache.worker);
    if (running == nullptr) {
        return;
    }
    auto received = running->results.try_receive();
    for (; received; received = running->results.try_receive()) {
        cache.arrived.push_back(std::move(*received));
    }
    std::uint64_t uploaded = 0;
    while (!cache.arrived.empty()) {
        std::uint64_t const bytes = result_bytes(cache.arrived.front());
        // Something must already have been uploaded before the budget can stop the loop, so an
        // oversized image cannot block the queue. With two results of 20 MiB the first is taken,
        // the second would make 40 against 32 and waits, and a repaint is requested so that
        // another frame comes for it.
        if (uploaded > 0 && uploaded + bytes > upload_budget) {
            platform::request_repaint();
            break;
        }
        uploaded += bytes;
        RenderResult next = std::move(cache.arrived.front());
        cache.arrived.pop_front();
        file(cache, upload(std::move(next)));
    }
    // The loop above ended on a receive without a value, so `received` holds an error here. The
    // worker is marked Failed only once `arrived` is empty too, so that images finished before it
    // ended are still filed.
    if (received.error() == channel::ReceiveError::Disconnected && cache.arrived.empty()) {
        // The worker is gone without answering the rest: nothing is on its
        // way any more, so the pages show why instead of waiting.
        cache.pending.clear();
        cache.worker = Failed {OpenError::stopped()};
    }
}

// An xray or clip that is not set is written as null instead of being left out, and the colouring
// is written as its number.
std::string request_text(RenderRequest const& request)
{
    nlohmann::json text = {{"page", request.page}, {"scale16", request.scale16}, {"alpha", request.alpha_tints}};
    std::visit(
        [&text](auto const& filter) {
            using Filter = std::decay_t<decltype(filter)>;
            if constexpr (std::is_same_v<Filter, render::PaintAll>) {
                text["filter"] = "all";
            } else if constexpr (std::is_same_v<Filter, render::PaintOnly>) {
                text["filter"] = "only";
                text["operators"] = filter.operators;
            } else if constexpr (std::is_same_v<Filter, render::PaintExcept>) {
                text["filter"] = "except";
                text["operators"] = filter.operators;
            } else {
                text["filter"] = "up_to";
                text["step"] = filter.step;
            }
        },
        request.filter);
    text["xray"] = request.xray
        ? nlohmann::json {{"invisible_items", request.xray->invisible_items},
              {"colouring", static_cast<std::uint8_t>(request.xray->colouring)}, {"opacity", request.xray->opacity}}
        : nlohmann::json(nullptr);
    text["clip"] = request.clip_operator ? nlohmann::json(*request.clip_operator) : nlohmann::json(nullptr);
    return text.dump();
}

// Goes through three cases: an entry in the rendered list, a request already on its way, and one
// that has to be sent. Those that end with neither an exact image nor an error fall through to the
// placeholder at the end.
Lookup look_up(PageCache& cache, RenderRequest const& request, std::function<RendererMaker()> const& make_renderer)
{
    Lookup lookup;
    auto hit
        = std::ranges::find_if(cache.rendered, [&](RenderedPage const& entry) { return entry.request == request; });
    if (hit != cache.rendered.end()) {
        // Moves the hit to the back and keeps the others in order: with A, B, C and a hit on A the
        // list becomes B, C, A. The front is then the entry used longest ago, which is the one
        // `file` evicts first. `hit` no longer points at the entry afterwards, so it is read from
        // the back.
        std::rotate(hit, hit + 1, cache.rendered.end());
        RenderedPage const& entry = cache.rendered.back();
        // A cached error is returned at once, without a placeholder and without a new request, so
        // a page that failed is not rendered again on each frame.
        if (entry.error() != nullptr) {
            lookup.error = *entry.error();
            return lookup;
        }
        if (entry.texture() != nullptr && *entry.texture()) {
            // The caller is given the entry in `last_shown`, not the one in `rendered`, so
            // evicting from the rendered list does not take away the image on display. The pointer
            // holds until that page's entry is replaced or dropped.
            cache.last_shown.insert_or_assign(request.page, entry);
            lookup.shown = &cache.last_shown.at(request.page);
            return lookup;
        }
    } else if (auto pending = cache.pending.find(request.page);
        pending == cache.pending.end() || !(pending->second == request)) {
        // `make_renderer` is called only when a worker has to be started, so later misses do not
        // build a maker they would not use.
        if (std::holds_alternative<NotStarted>(cache.worker)) {
            start_worker(cache, make_renderer());
        }
        if (auto const* failed = std::get_if<Failed>(&cache.worker)) {
            lookup.error = failed->error;
            return lookup;
        }
        // NotStarted and Failed are dealt with above, and start_worker leaves one of Running or
        // Failed. The request is recorded as pending only after the send succeeds; otherwise the
        // page would wait for an answer that cannot come.
        if (!std::get<Running>(cache.worker).requests.send(request)) {
            lookup.error = OpenError::stopped();
            return lookup;
        }
        cache.pending.insert_or_assign(request.page, request);
        std::string const sent = request_text(request);
        platform::probe::record_value("canvas.request", sent);
        platform::probe::record_value(fmt::format("canvas.request.{}", request.page), sent);
    }
    // Until the exact image arrives, the page keeps showing its last one, perhaps at another
    // scale, and the flag tells the caller so.
    if (auto shown = cache.last_shown.find(request.page); shown != cache.last_shown.end()) {
        lookup.shown = &shown->second;
        lookup.placeholder = true;
    }
    return lookup;
}

void reset(PageCache& cache)
{
    if (auto* running = std::get_if<Running>(&cache.worker)) {
        // The flag has to be set before `worker` is replaced, which destroys this side's handle to
        // it. It lets a drawing under way stop early; dropping the channels then ends the worker's
        // loop.
        running->cancel->store(true, std::memory_order_relaxed);
    }
    cache.worker = NotStarted {};
    cache.rendered.clear();
    cache.pending.clear();
    cache.last_shown.clear();
    // Results already taken off the channel belong to the old document, and would be filed as
    // pages of the next one if they stayed.
    cache.arrived.clear();
    cache.since = std::chrono::steady_clock::now();
    cache.first_shown = false;
}

// Also ends the life of any Lookup::shown pointer to a page that is dropped here.
void keep_last_shown(PageCache& cache, std::set<std::uint32_t> const& visible)
{
    std::erase_if(cache.last_shown, [&](auto const& entry) { return !visible.contains(entry.first); });
}

// Added up afresh on each call, which is cheap for so short a list. Entries that hold an error add
// nothing here, though they still count towards `max_entries`; images held only in `last_shown`
// are not included.
std::uint64_t cached_bytes(PageCache const& cache)
{
    std::uint64_t total = 0;
    for (RenderedPage const& entry : cache.rendered) {
        if (auto const* texture = entry.texture(); texture != nullptr && *texture) {
            total += (*texture)->bytes();
        }
    }
    return total;
}

} // namespace quorven::app::page_cache

#pragma once

// The page images of the canvas. The frame thread describes each image it
// wants as a `RenderRequest`; the cache answers from the images it keeps or
// hands the request to the "quorven-render" thread, which renders it from the
// window's document with an engine document of its own and sends the pixels
// back. Textures are made and freed on the frame thread only, within an
// upload budget per frame.
//
// The cache keeps at most `max_entries` images and at most `byte_budget`
// bytes of them, whichever limit comes first.

#include "channel.h"
#include "open.h"
#include "state/error_chain.h"
#include "textures.h"

#include <quorven/core/document.h>
#include <quorven/render/options.h>
#include <quorven/render/xray.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <variant>
#include <vector>

namespace quorven::app::page_cache {

inline constexpr std::size_t max_entries = 12;
// 256 MiB: two pages at zoom 8 and 2 pixels per point, or a dozen at zoom 2.
inline constexpr std::uint64_t byte_budget = std::uint64_t {256} << 20U;
// Bytes uploaded per frame; the first result of a frame is always taken,
// however large.
inline constexpr std::uint64_t upload_budget = std::uint64_t {32} << 20U;

// The X-ray marks of an image.
struct XRay {
    bool invisible_items = false;
    // By item kind, innermost marked-content tag, role class, or artifact /
    // tagged / untagged.
    render::xray::XrayColouring colouring = render::xray::XrayColouring::Kind;
    std::uint8_t opacity = 128;
    friend bool operator==(XRay, XRay) = default;
};

// One page image with everything that changes its pixels.
struct RenderRequest {
    std::uint32_t page = 0;
    // Pixels per point in sixteenths; at least 1.
    std::uint32_t scale16 = 16;
    render::PaintFilter filter = render::PaintAll {};
    std::optional<std::uint32_t> clip_operator;
    bool alpha_tints = false;
    std::optional<XRay> xray;
    friend bool operator==(RenderRequest const&, RenderRequest const&) = default;

    [[nodiscard]] float scale() const { return static_cast<float>(scale16) / 16.0F; }
};

// "page-{page}-{scale}" with the scale as the shortest decimal that reads
// back as the same float: "page-0-1.5" for scale16 24.
[[nodiscard]] std::string texture_name(RenderRequest const& request);

// The request as a line of JSON, for the test dump: {"page":0,"scale16":16,
// "filter":"all","operators":[],"xray":null,"alpha":false,"clip":null}.
[[nodiscard]] std::string request_text(RenderRequest const& request);

// Why a page has no image.
class OpenError final : public state::ChainedError {
public:
    enum class Kind : std::uint8_t { CannotStart, Stopped, Crashed, Load, Render };

    [[nodiscard]] static OpenError cannot_start(std::error_code error);
    [[nodiscard]] static OpenError stopped();
    [[nodiscard]] static OpenError crashed();
    [[nodiscard]] static OpenError load(std::shared_ptr<open::LoadError const> error);
    [[nodiscard]] static OpenError render(render::RenderError error);

    [[nodiscard]] Kind kind() const { return m_kind; }
    // "cannot start the render thread", "the render thread stopped", "the
    // renderer crashed on this page", the load error's text, the render
    // error's text.
    std::string display() const override;
    // The operating-system error, the load error's cause, or the render
    // error's rewrite error.
    ChainedError const* cause() const override;

private:
    explicit OpenError(Kind kind);

    Kind m_kind;
    std::shared_ptr<state::IoError const> m_io;
    std::shared_ptr<open::LoadError const> m_load;
    std::optional<render::RenderError> m_render;
    std::shared_ptr<state::MessageError const> m_render_cause;
};

// A page image as the worker sends it: pixels, not a texture.
struct RenderResult {
    RenderRequest request;
    std::variant<std::vector<std::uint8_t>, OpenError> result = std::vector<std::uint8_t> {};
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    render::Transform page_to_pixel {1, 0, 0, 1, 0, 0};
    render::Transform pixel_to_page {1, 0, 0, 1, 0, 0};
};

// The answer to one request, with its texture uploaded.
struct RenderedPage {
    RenderRequest request;
    std::variant<textures::Handle, OpenError> result = textures::Handle {};
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    render::Transform page_to_pixel {1, 0, 0, 1, 0, 0};
    render::Transform pixel_to_page {1, 0, 0, 1, 0, 0};

    [[nodiscard]] textures::Handle const* texture() const { return std::get_if<textures::Handle>(&result); }
    [[nodiscard]] OpenError const* error() const { return std::get_if<OpenError>(&result); }
};

struct NotStarted { };
struct Running {
    channel::Sender<RenderRequest> requests;
    channel::Receiver<RenderResult> results;
    // Set when the cache lets go of the worker, so that it skips what is
    // left of its batch.
    std::shared_ptr<std::atomic<bool>> cancel;
};
struct Failed {
    OpenError error;
};
using Worker = std::variant<NotStarted, Running, Failed>;

struct PageCache {
    // Oldest first.
    std::vector<RenderedPage> rendered;
    Worker worker = NotStarted {};
    // The request last sent for each page and not answered yet.
    std::map<std::uint32_t, RenderRequest> pending;
    // The image with a texture last shown for each page, the placeholder
    // while another request for the page renders.
    std::map<std::uint32_t, RenderedPage> last_shown;
    // Results taken off the channel that wait for the upload budget.
    std::deque<RenderResult> arrived;
    // When the cache was last emptied (the document's installation) and
    // whether a page has shown an image since: the time to the first page.
    std::chrono::steady_clock::time_point since = std::chrono::steady_clock::now();
    bool first_shown = false;

    PageCache() = default;
    PageCache(PageCache&&) noexcept = default;
    PageCache& operator=(PageCache&&) noexcept;
    PageCache(PageCache const&) = delete;
    PageCache& operator=(PageCache const&) = delete;
    ~PageCache();
};

// Renders one request; throws for an abnormal end. Runs on the worker.
using Renderer = std::function<std::expected<render::Pixmap, render::RenderError>(RenderRequest const&)>;
// Makes the worker's renderer on the worker thread, or says why it has none.
using RendererMaker = std::function<std::expected<Renderer, OpenError>()>;

// Loads a document over the shared `bytes`, named `name`, keeping the
// window's budget of captures. A cancel flag already set gives
// `LoadCancelled` without loading; otherwise reports (first stage, 0, 0)
// once and loads.
[[nodiscard]] std::expected<core::Document, core::LoadError> open_document_copy(std::string name,
    raw::SharedBytes bytes, std::function<void(core::LoadStage, std::uint64_t, std::uint64_t)> progress,
    std::shared_ptr<std::atomic<bool>> cancel);

// The renderer of the window's loaded `document`, which the worker shares
// and keeps until it ends: every page is drawn with an engine document of
// the worker's own over the document's bytes, filters and marks read the
// document's captures. No document gives the load error "not a PDF".
[[nodiscard]] RendererMaker document_renderer(std::shared_ptr<core::Document const> document);

// The renderer of a file's plain pages from its `bytes` alone, before its
// document is loaded: an engine document of the worker's own draws every
// request without filters or marks, which need the document's captures.
[[nodiscard]] RendererMaker bytes_renderer(raw::SharedBytes bytes);

// The worker's body: makes its renderer, then answers batches of requests,
// newest request per page, until the request channel closes.
void render_worker(channel::Receiver<RenderRequest> requests, channel::Sender<RenderResult> results,
    RendererMaker make_renderer, std::shared_ptr<std::atomic<bool>> cancel);

// Starts the "quorven-render" thread; Running, or Failed(CannotStart).
void start_worker(PageCache& cache, RendererMaker make_renderer);

// Takes every finished result off the channel and files it, uploading
// textures within the frame's budget. A worker whose channel closed becomes
// Failed(Stopped) and its pending requests are dropped.
void poll_results(PageCache& cache);

// What a page shows for a request.
struct Lookup {
    // The exact answer, or the last image shown for the page as a
    // placeholder; none when there is neither.
    RenderedPage const* shown = nullptr;
    bool placeholder = false;
    std::optional<OpenError> error;
};

// Looks `request` up: a hit moves to the most recent place (and becomes the
// page's last-shown image when it has a texture); a miss sends the request
// unless an equal one is pending, starting the worker with `make_renderer`
// first when it has not started.
[[nodiscard]] Lookup look_up(
    PageCache& cache, RenderRequest const& request, std::function<RendererMaker()> const& make_renderer);

// Forgets every image and request and lets the worker go: installing
// another document.
void reset(PageCache& cache);

// Drops the placeholders of pages not in `visible`.
void keep_last_shown(PageCache& cache, std::set<std::uint32_t> const& visible);

// Bytes of the textures of the rendered list.
[[nodiscard]] std::uint64_t cached_bytes(PageCache const& cache);

} // namespace quorven::app::page_cache

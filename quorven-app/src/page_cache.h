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
#include "state/page_images.h"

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

// "page-{page}-{scale}" with the scale as the shortest decimal that reads
// back as the same float: "page-0-1.5" for scale16 24.
[[nodiscard]] std::string texture_name(RenderRequest const& request);

// The request as a line of JSON, for the test dump: {"page":0,"scale16":16,
// "filter":"all","operators":[],"xray":null,"alpha":false,"clip":null}.
[[nodiscard]] std::string request_text(RenderRequest const& request);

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

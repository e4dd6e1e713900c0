#pragma once

// Object previews: the picture of an image, form, shading, pattern or page,
// the swatches of a colour space, the specimen and glyphs of a font. The
// "quorven-preview" thread renders them from the window's document (the
// newest request first) and sends pixels; the frame thread uploads
// them within its budget and keeps the 24 most recently used results.

#include "channel.h"
#include "object_facts/object_facts.h"
#include "state/preview_images.h"

#include <quorven/core/document.h>
#include <quorven/raw/object.h>
#include <quorven/render/options.h>
#include <quorven/render/preview.h>

#include <array>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace quorven::app::previews {

inline constexpr std::size_t max_results = 24;

[[nodiscard]] PreviewError make_error(ErrorKind kind);
[[nodiscard]] PreviewError from_preview_error(render::preview::PreviewError const& error);
[[nodiscard]] PreviewError from_render_error(render::RenderError const& error);

// The text and its causes joined by ": ", its first letter upper-case,
// ending with a period.
[[nodiscard]] std::string failure_sentence(PreviewError const& error);

// Builds and renders one preview on the worker's document.
using PreviewRenderer = std::function<Outcome(PreviewRequest const& request)>;

// The renderer of the window's loaded `document`, made on the worker, which
// shares the document and keeps it until it ends. Without a document every
// preview fails with `Open` ("not a PDF").
[[nodiscard]] std::function<PreviewRenderer()> document_renderer(std::shared_ptr<core::Document const> document);

// Serves one request on `document`, reading its file structure: the preview
// pages of its kind rendered and reduced to pixels, or the error. A page
// preview is drawn with `engine` when given (an engine document over the
// document's bytes that this thread alone uses), else with the document's
// own engine.
[[nodiscard]] Outcome serve(
    core::Document const& document, PreviewRequest const& request, core::EngineDocument const* engine = nullptr);

// The pages written for the visual of `object`, which is not a page.
[[nodiscard]] std::expected<std::vector<render::preview::PreviewPage>, PreviewError> preview_pages(
    core::Document const& document, raw::RawDocument const& raw, core::visual::ObjectVisual const& visual,
    raw::ObjRef object);

// The render scale of a page preview: its visible box's longer side becomes
// 480 pixels.
[[nodiscard]] float page_preview_scale(core::PageInfo const& page);

// The worker's body: the newest request first, each under a guard that
// turns an unexpected failure into `Crashed`, until the request channel
// closes or the result channel is gone.
void preview_worker(channel::Receiver<PreviewRequest> requests, channel::Sender<PreviewResult> results,
    std::function<PreviewRenderer()> make_renderer);

// The preview of `visual`, asking the worker for it when it is neither
// ready nor pending. `bytes` are the open document's (none: no document).
// While anything is pending, asks for a repaint in 50 ms.
[[nodiscard]] PreviewStatus request_preview(PreviewState& state, raw::SharedBytes const& bytes,
    object_facts::PreviewVisual const& visual, std::function<std::function<PreviewRenderer()>()> const& make_renderer);

// Takes arrived results in, uploading within the frame's budget. A worker
// whose channel closed without answering ends the pending state.
void poll_results(PreviewState& state);

// Stores one finished result: replaces the object's entry, drops the least
// recently used past 24.
void store_result(PreviewState& state, StoredResult result);

} // namespace quorven::app::previews

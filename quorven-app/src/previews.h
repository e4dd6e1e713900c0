#pragma once

// Object previews: the picture of an image, form, shading, pattern or page,
// the swatches of a colour space, the specimen and glyphs of a font. The
// "quorven-preview" thread renders them from the window's document (the
// newest request first) and sends pixels; the frame thread uploads
// them within its budget and keeps the 24 most recently used results.

#include "channel.h"
#include "object_facts/object_facts.h"
#include "textures.h"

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

enum class ErrorKind : std::uint8_t {
    Render,
    NoFontProgram,
    FontProgramUnreadable,
    FontKindUnsupported,
    FontDrawsNothing,
    NoTextWithFont,
    ImageUndecodable,
    MeshWithoutBBox,
    PageBuildFailed,
    CannotStart,
    Stopped,
    Crashed,
    Open,
};

// Why one preview failed: its kind, its own text (for `Render` and `Open`
// the underlying error's) and the texts of its causes, outermost first.
struct PreviewError {
    ErrorKind kind = ErrorKind::Crashed;
    std::string text;
    std::vector<std::string> causes;
    friend bool operator==(PreviewError const&, PreviewError const&) = default;
};

[[nodiscard]] PreviewError make_error(ErrorKind kind);
[[nodiscard]] PreviewError from_preview_error(render::preview::PreviewError const& error);
[[nodiscard]] PreviewError from_render_error(render::RenderError const& error);

// The text and its causes joined by ": ", its first letter upper-case,
// ending with a period.
[[nodiscard]] std::string failure_sentence(PreviewError const& error);

// A line of text set in the font: a white mask texture with the em size in
// pixels it was set at and the margin around the text.
struct GlyphTexture {
    textures::Handle texture;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    float em_pixels = 0.0F;
    float margin = 0.0F;
};
struct GlyphCell {
    core::glyph::GlyphCode code;
    GlyphTexture texture;
};

struct Picture {
    textures::Handle texture;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};
struct Glyphs {
    std::optional<GlyphTexture> specimen;
    std::vector<GlyphCell> cells;
};
struct Swatches {
    std::vector<std::array<std::uint8_t, 4>> colours;
};
using Preview = std::variant<Picture, Glyphs, Swatches>;

struct Ready {
    Preview preview;
};
struct Pending { };
struct NotEmbedded { };
struct Failed {
    std::string sentence;
};
using PreviewStatus = std::variant<Ready, Pending, NotEmbedded, Failed>;

struct PreviewRequest {
    raw::ObjRef object;
    object_facts::PreviewVisual visual;
};

// What the worker makes: pixels the frame thread turns into a `Preview`.
struct Mask {
    std::vector<std::uint8_t> alpha;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};
struct PicturePixels {
    render::Pixmap pixmap;
    // Images keep their pixels sharp when magnified.
    bool nearest = false;
};
struct GlyphPixels {
    std::optional<Mask> specimen;
    std::vector<std::pair<core::glyph::GlyphCode, Mask>> cells;
};
using Outcome = std::variant<PicturePixels, GlyphPixels, Swatches, PreviewError>;

struct PreviewResult {
    raw::ObjRef object;
    Outcome outcome;
};

struct StoredResult {
    raw::ObjRef object;
    std::variant<Preview, PreviewError> outcome;
};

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

enum class WorkerState : std::uint8_t { NotStarted, Running, Failed };

struct PreviewState {
    // From least to most recently used.
    std::deque<StoredResult> results;
    std::set<raw::ObjRef> pending;
    WorkerState worker = WorkerState::NotStarted;
    std::optional<channel::Sender<PreviewRequest>> requests;
    channel::Receiver<PreviewResult> replies;
    std::optional<PreviewError> failure;
    // Arrived but not uploaded yet (the frame's upload budget was spent).
    std::deque<PreviewResult> arrived;
    // Requests sent since the state was made, for tests.
    std::uint64_t sent = 0;
};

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

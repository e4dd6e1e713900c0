#pragma once

// Rendering one page of a loaded document into a straight-alpha RGBA pixmap
// through the PDF engine, with overlay marks painted over the result.

#include <quorven/core/document.h>
#include <quorven/core/engine.h>
#include <quorven/render/options.h>

#include <cstdint>
#include <expected>
#include <vector>

namespace quorven::render {

// What fills the image before the page is drawn.
enum class Background : std::uint8_t {
    OpaqueWhite,
    TransparentBlack,
};

// Renders page `page` (zero-based) of `document`. Checks, in this order: the
// scale (`RenderInvalidScale`), the engine's model (`RenderEngine`), the page
// index against the engine's page count (`RenderNoSuchPage`, which reports
// that count, or `RenderPageNotLoaded` for a page of the page list that the
// engine could not load); a filter other than `PaintAll` then rewrites the page in
// memory (`RenderFilter`) and draws the rewritten copy, which fails as
// `draw_page` does. The image size is
// checked before any pixel buffer exists (`RenderBadSize`). Reads the
// document only; safe to call from several threads with the same document,
// whose engine they then take in turns.
[[nodiscard]] std::expected<Pixmap, RenderError> render_page(
    core::Document const& document, std::uint32_t page, RenderOptions const& options);

// The same, with the page drawn by `engine`: an engine document that the
// caller opened over the document's bytes in a session of its own, so that
// a thread drawing pages need not take turns with the others on the
// document's engine. The checks are made on the document's engine as above,
// so that a document the load kept from the engine is refused all the
// same. `engine` is used from this thread only while the call lasts.
[[nodiscard]] std::expected<Pixmap, RenderError> render_page(core::Document const& document,
    core::EngineDocument const& engine, std::uint32_t page, RenderOptions const& options);

// The size and placement of page `page` rendered at `scale` pixels per
// point, as `render_page` works them out, for drawing the page with another
// renderer: the same scale, engine and page checks, and `RenderBadSize` for
// a side outside 1 to `max_side`. The pixmap has no pixels.
[[nodiscard]] std::expected<Pixmap, RenderError> page_target(
    core::Document const& document, std::uint32_t page, float scale);

// Draws page `page` of an engine document at the options' scale onto the
// background, converts it to straight alpha and paints the options' marks.
// Fails with `RenderBadSize`, and with `RenderEngine` (its reason saying so)
// when the page's content exceeds the engine's work budget, whatever was
// drawn until then, and with `RenderContentPastCap` for a page whose content
// stream decodes past the cap on decoded data, which is not drawn at all; a
// page the engine draws in part for any other reason
// gives what it drew. The filter of the options is not looked at. What the engine said
// while drawing is appended to `notes` when given, and dropped otherwise.
[[nodiscard]] std::expected<Pixmap, RenderError> draw_page(core::EngineDocument const& engine, std::uint32_t page,
    RenderOptions const& options, Background background, std::vector<core::EngineNote>* notes = nullptr);

// Opens the engine's model of a rewritten or preview document, as the load
// does; callers turn a failure into `RewriteRejected`.
[[nodiscard]] std::expected<core::EngineDocument, core::EngineError> open_engine_document(raw::SharedBytes bytes);

// Composites `colour` (straight RGBA) at `coverage` (clamped to 0 to 1) over
// pixel (x, y), source over destination; a pixel outside the image is left
// alone.
void blend_pixel(Pixmap& pixmap, std::int64_t x, std::int64_t y, Rgba colour, double coverage);

// Paints one mark as `render_page` does after drawing.
void paint_mark(Pixmap& pixmap, Mark const& mark);

} // namespace quorven::render

#pragma once

// Previews of objects that are not pages (images, forms, shadings, patterns,
// colour spaces, fonts): small pages of their own, added to the file as an
// incremental update whose catalog lists only them, so that their resources
// can name the file's objects by reference, and rendered through the engine.

#include <quorven/core/glyph.h>
#include <quorven/raw/document.h>
#include <quorven/render/options.h>

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quorven::render::preview {

// The resource name under which a preview page reaches the previewed object.
inline constexpr std::string_view object_name = "QuorvenObject";

// How large a preview page is rendered: a pixel count for its longer side,
// or pixels per point.
struct LongestSide {
    std::uint32_t pixels = 0;
    friend bool operator==(LongestSide, LongestSide) = default;
};
struct Scale {
    float pixels_per_point = 1.0F;
    friend bool operator==(Scale, Scale) = default;
};
using PreviewSize = std::variant<LongestSide, Scale>;

struct PreviewPage {
    // The page's /Resources value in PDF syntax.
    std::string resources;
    // The page's content stream, unfiltered.
    raw::Bytes content;
    PreviewSize size = Scale {};
    // x0, y0, x1, y1 in points.
    std::array<double, 4> media_box {};
    friend bool operator==(PreviewPage const&, PreviewPage const&) = default;
};

// What the pages show, which changes how they are rendered.
enum class PreviewKind : std::uint8_t {
    Image,
    Font,
    Other,
};

struct PageBuildFailed {
    RewriteError error;
    friend bool operator==(PageBuildFailed const&, PageBuildFailed const&) = default;
};
struct FontKindUnsupported {
    friend bool operator==(FontKindUnsupported, FontKindUnsupported) = default;
};
struct FontProgramUnreadable {
    friend bool operator==(FontProgramUnreadable, FontProgramUnreadable) = default;
};
struct ImageUndecodable {
    friend bool operator==(ImageUndecodable, ImageUndecodable) = default;
};
struct Render {
    RenderError error;
    friend bool operator==(Render const&, Render const&) = default;
};
using PreviewError
    = std::variant<PageBuildFailed, FontKindUnsupported, FontProgramUnreadable, ImageUndecodable, Render>;

// The media box as it is written: a side thinner than 2% of the longer side
// is widened to that about the centre; the corners come out ordered.
[[nodiscard]] std::array<double, 4> written_media_box(std::array<double, 4> const& box);

// Renders `pages` as the only pages of `bytes` (the file that `raw` was
// parsed from), one pixmap per page in order. `Image` previews have a
// transparent background (the caller draws a checkerboard behind them),
// others white. A `Font` preview fails when the engine cannot use the font's
// program or asks for a substitute font; an `Image` preview when the image
// data does not decode. An encrypted file gives `PageBuildFailed`, since the
// pages appended to it would be read as encrypted.
[[nodiscard]] std::expected<std::vector<Pixmap>, PreviewError> object_page_document(
    raw::ByteView bytes, raw::RawDocument const& raw, std::span<PreviewPage const> pages, PreviewKind kind);

// One glyph of a font sample: its character code and the code's bytes as
// hexadecimal text.
struct SampleGlyph {
    std::uint32_t code = 0;
    std::string hex;
};

// The page that shows `glyphs` of a font in one line of 24-point text, sized
// to draw at `pixels_per_em`. `font_ref` is the font's reference ("{} {} R").
[[nodiscard]] PreviewPage font_sample_content(core::glyph::FontFacts const& font, std::span<SampleGlyph const> glyphs,
    std::string_view font_ref, float pixels_per_em);

// The colours of `count` swatches read back from a rendered swatch page: a
// grid of 20-point cells with 4-point gaps and 12-point margins, filled row
// by row from the top left, `columns` to a row (at least 1). A pixel outside
// the pixmap's buffer reads as white.
[[nodiscard]] std::vector<std::array<std::uint8_t, 3>> sample_swatches(
    std::uint32_t count, std::uint32_t columns, Pixmap const& pixmap);

} // namespace quorven::render::preview

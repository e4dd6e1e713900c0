/*
 * Draws single objects of a document, such as a font or an image, by appending a small page tree
 * to the file and rendering those pages with the ordinary page renderer. The appended pages can
 * refer to the file's own objects, which is how a font sample reaches its font. A caller describes
 * pages as content, resources, box and size, gets one pixmap per page in the same order, and can
 * then read swatch colours back from a drawn grid. Failures of a single page or kind of object
 * fail the whole preview.
 */
#include <quorven/render/preview.h>

#include <quorven/core/engine.h>
#include <quorven/core/format.h>
#include <quorven/render/render.h>
#include <quorven/render/rewrite.h>

#include "geometry.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <utility>

namespace quorven::render::preview {

namespace {

// The midpoint of two coordinates, without overflow for huge ones.
double midpoint(double a, double b)
{
    // Adding first is exact for ordinary values, but two coordinates above half the largest double
    // could sum to infinity, so those are halved before the addition.
    double const half_max = std::numeric_limits<double>::max() / 2;
    if (std::fabs(a) <= half_max && std::fabs(b) <= half_max) {
        return (a + b) / 2;
    }
    return a / 2 + b / 2;
}

// The two ends of one side as written: widened to `wanted` about the centre
// when the side is thinner, else as given; smaller first.
std::array<double, 2> side(double low, double high, double length, double wanted)
{
    if (length < wanted) {
        double const centre = midpoint(low, high);
        low = centre - wanted / 2;
        high = centre + wanted / 2;
    }
    return {std::min(low, high), std::max(low, high)};
}

// The engine page's visible box, longer side, as the renderer sizes it.
float longer_side(core::EngineDocument const& engine, std::uint32_t page)
{
    core::EnginePageGeometry geometry;
    if (auto read = engine.page_geometry(page)) {
        geometry = *read;
    }
    // These fallbacks have to match the ones used when the page is placed, or a scale derived from
    // this side would miss the wanted size. Rotation can be ignored, since a quarter turn swaps
    // the sides without changing which length is longer.
    core::Rect const media = geometry.media_box.value_or(core::us_letter);
    core::Rect const crop = geometry.crop_box.value_or(media);
    auto const [width, height] = detail::drawn_size(detail::visible_box(media, crop));
    return std::max(std::max(width, height), 1.1920929e-7F);
}

// The advance of a code in thousandths of an em, the unit in which the sample's width is summed.
double advance(core::glyph::FontWidths const& widths, std::uint32_t code)
{
    auto const wide = static_cast<std::int64_t>(code);
    if (auto const* simple = std::get_if<core::glyph::SimpleWidths>(&widths)) {
        // The two ends of the table differ. With first_char 32 and 95 widths, code 31 gives 1000,
        // code 32 gives widths[0] and code 127 gives missing_width.
        if (wide < simple->first_char) {
            return 1000;
        }
        auto const index = static_cast<std::uint64_t>(wide - simple->first_char);
        return index < simple->widths.size() ? simple->widths[index] : simple->missing_width;
    }
    if (auto const* cid = std::get_if<core::glyph::CidWidths>(&widths)) {
        // Both ends of a range belong to it, and where ranges overlap the earliest in the list
        // decides.
        for (auto const& range : cid->ranges) {
            if (range.first <= wide && wide <= range.last) {
                return range.width;
            }
        }
        return cid->default_width;
    }
    return 1000;
}

} // namespace

std::array<double, 4> written_media_box(std::array<double, 4> const& box)
{
    auto const [x0, y0, x1, y1] = box;
    double const width = x1 - x0;
    double const height = y1 - y0;
    // Keeps a very thin box visible by giving its short side at least a fiftieth of the long one.
    // For 0 0 100 1 the least is 2, so the height grows about its centre 0.5 and the box becomes 0
    // -0.5 100 1.5.
    double const least = 0.02 * std::max(width, height);
    auto const [left, right] = side(x0, x1, width, least);
    auto const [bottom, top] = side(y0, y1, height, least);
    return {left, bottom, right, top};
}

std::expected<std::vector<Pixmap>, PreviewError> object_page_document(
    raw::ByteView bytes, raw::RawDocument const& raw, std::span<PreviewPage const> pages, PreviewKind kind)
{
    // Objects appended in the clear to an encrypted file would be decrypted
    // by every reader, so an encrypted file is not extended.
    if (raw.encrypt) {
        return std::unexpected(PageBuildFailed {RewriteUnreadable {unreadable::encrypted}});
    }
    rewrite::IncrementalUpdate update = rewrite::new_update(raw);
    // The catalog and tree numbers are reserved before anything is written because each page names
    // the tree as its parent, while the tree can only be written once all its kids are known.
    std::uint32_t const catalog = update.allocate();
    std::uint32_t const tree = update.allocate();
    std::string kids;
    for (PreviewPage const& page : pages) {
        std::uint32_t const number = update.allocate();
        std::uint32_t const content = update.allocate();
        rewrite::push_object(update, content, 0, rewrite::stream_object("", page.content));
        auto const [x0, y0, x1, y1] = written_media_box(page.media_box);
        // The resources go in verbatim, so they must already be valid PDF syntax: a dictionary or
        // a reference to one.
        rewrite::push_object(update, number, 0,
            raw::to_bytes(
                fmt::format("<< /Type /Page /Parent {} 0 R /MediaBox [{} {} {} {}] /Resources {} /Contents {} "
                            "0 R >>",
                    tree, core::format_number(x0), core::format_number(y0), core::format_number(x1),
                    core::format_number(y1), page.resources, content)));
        kids += kids.empty() ? "" : " ";
        kids += fmt::format("{} 0 R", number);
    }
    rewrite::push_object(
        update, tree, 0, raw::to_bytes(fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, pages.size())));
    rewrite::push_object(update, catalog, 0, raw::to_bytes(fmt::format("<< /Type /Catalog /Pages {} 0 R >>", tree)));
    update.root = raw::ObjRef {catalog, 0};
    auto extended = rewrite::incremental_update(std::move(update), raw, bytes);
    if (!extended) {
        return std::unexpected(PageBuildFailed {std::move(extended.error())});
    }
    // The trailer's /Root names the new catalog, so the engine sees only the
    // preview pages.
    auto engine = open_engine_document(raw::share_bytes(std::move(*extended)));
    if (!engine) {
        return std::unexpected(PageBuildFailed {RewriteRejected {}});
    }

    // A font preview never shows a substitute: asking for one fails it.
    std::optional<core::FontRequestProbe> probe;
    if (kind == PreviewKind::Font) {
        // Has to exist before the first page is drawn and live until it is asked after the last,
        // so that it covers the whole sample.
        probe.emplace();
    }
    // An image keeps its own transparency in the pixmap, which a white background would blend
    // away.
    Background const background = kind == PreviewKind::Image ? Background::TransparentBlack : Background::OpaqueWhite;
    std::vector<core::EngineNote> notes;
    std::vector<Pixmap> pixmaps;
    for (std::uint32_t i = 0; i < pages.size(); ++i) {
        // Drawing a page the engine does not list would give a plain background image rather than
        // an error, so the count is checked first.
        if (engine->page_count() <= i) {
            return std::unexpected(PageBuildFailed {RewriteRejected {}});
        }
        RenderOptions options;
        if (auto const* scale = std::get_if<Scale>(&pages[i].size)) {
            options.scale = scale->pixels_per_point;
        } else {
            // For a 200 x 100 point page and a longest side of 50 pixels the scale is 0.25, giving
            // a 50 x 25 image.
            options.scale = static_cast<float>(std::get<LongestSide>(pages[i].size).pixels) / longer_side(*engine, i);
        }
        auto pixmap = draw_page(*engine, i, options, background, &notes);
        if (!pixmap) {
            return std::unexpected(Render {std::move(pixmap.error())});
        }
        pixmaps.push_back(std::move(*pixmap));
    }
    // Warnings stop no page; only these kinds fail the preview, afterwards.
    auto const said = [&notes](core::EngineNoteClass wanted) {
        return std::ranges::any_of(notes,
            [wanted](core::EngineNote const& note) { return core::classify_engine_note(note.message) == wanted; });
    };
    if (kind == PreviewKind::Font) {
        // Checked before the probe, so a font that is both unsupported and replaced is reported as
        // unsupported.
        if (said(core::EngineNoteClass::UnsupportedFont)) {
            return std::unexpected(FontKindUnsupported {});
        }
        if (probe->asked()) {
            return std::unexpected(FontProgramUnreadable {});
        }
    }
    if (kind == PreviewKind::Image && said(core::EngineNoteClass::ImageDecodeFailure)) {
        return std::unexpected(ImageUndecodable {});
    }
    return pixmaps;
}

PreviewPage font_sample_content(core::glyph::FontFacts const& font, std::span<SampleGlyph const> glyphs,
    std::string_view font_ref, float pixels_per_em)
{
    // Metrics are fractions of the em and count only with the expected sign; otherwise 0.8 and
    // -0.2 stand in, which also keeps the height below positive.
    double const ascent = font.ascent && *font.ascent > 0 ? *font.ascent : 0.8;
    double const descent = font.descent && *font.descent < 0 ? *font.descent : -0.2;
    double total = 0;
    std::string codes;
    for (SampleGlyph const& glyph : glyphs) {
        total += advance(font.widths, glyph.code);
        codes += fmt::format("<{}>", glyph.hex);
    }
    PreviewPage page;
    page.resources = fmt::format("<< /Font << /{} {} >> >>", object_name, font_ref);
    // The baseline sits above a 3.6 point margin by the depth of the descent. With descent -0.2 at
    // 24 points it lies at 3.6 + 4.8 = 8.4.
    page.content = raw::to_bytes(fmt::format("BT /{} {} Tf 1 0 0 1 {} {} Tm [{}] TJ ET", object_name,
        core::format_number(24), core::format_number(3.6), core::format_number(3.6 - 24 * descent), codes));
    // The floor of 500 keeps a sample of empty or zero-width glyphs half an em wide. Three glyphs
    // of 600 give 1.8 x 24 + 7.2 = 50.4 points, the 7.2 being both margins.
    double const width = std::max(total, 500.0) / 1000 * 24 + 7.2;
    double const height = (ascent - descent) * 24 + 7.2;
    page.media_box = {std::min(0.0, width), std::min(0.0, height), std::max(0.0, width), std::max(0.0, height)};
    // The text is set at 24 points, so 48 pixels per em means 2 pixels per point.
    page.size = Scale {pixels_per_em / 24};
    return page;
}

std::vector<std::array<std::uint8_t, 3>> sample_swatches(
    std::uint32_t count, std::uint32_t columns, Pixmap const& pixmap)
{
    columns = std::max(columns, 1U);
    // Rounds up in 64 bits so the sum cannot wrap, and gives at least one row so that rows - 1
    // below does not underflow for a count of 0.
    std::uint64_t const rows = std::max<std::uint64_t>((std::uint64_t {count} + columns - 1) / columns, 1);
    double const grid_height = static_cast<double>(rows) * 20 + static_cast<double>(rows - 1) * 4;
    // Truncated towards zero, at least 0, at most the last pixel.
    auto const pixel = [](double value, std::uint32_t size) {
        std::uint32_t const last = size > 0 ? size - 1 : 0;
        // Written as a negation so that NaN also lands on pixel 0 instead of reaching the cast,
        // where it would be undefined.
        if (!(value > 0)) {
            return std::uint32_t {0};
        }
        return value >= static_cast<double>(last) ? last : static_cast<std::uint32_t>(value);
    };
    std::vector<std::array<std::uint8_t, 3>> colours;
    colours.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        // The sample points step by 24, a 20-point swatch and its 4-point gap, and must agree with
        // the page that drew the grid. For 5 swatches in 3 columns the grid is 44 high, and swatch
        // 4 (column 1, row 1) is read at x 46, y 22.
        double const x = static_cast<double>(i % columns) * 24 + 22;
        double const y = grid_height - 8 - static_cast<double>(i / columns) * 24 + 10;
        auto const [px, py] = apply(pixmap.page_to_pixel, x, y);
        std::size_t const at = (std::size_t {pixel(py, pixmap.height)} * pixmap.width + pixel(px, pixmap.width)) * 4;
        if (at + 2 < pixmap.pixels.size()) {
            colours.push_back({pixmap.pixels[at], pixmap.pixels[at + 1], pixmap.pixels[at + 2]});
        } else {
            // White stands in when the pixmap holds no such pixel, so the result has exactly count
            // entries and stays aligned with the swatches.
            colours.push_back({255, 255, 255});
        }
    }
    return colours;
}

} // namespace quorven::render::preview

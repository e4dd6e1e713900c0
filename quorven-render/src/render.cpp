#include <quorven/render/render.h>

#include <quorven/render/rewrite.h>

#include "geometry.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <utility>

#include <fmt/format.h>

namespace quorven::render {

std::array<double, 2> apply(Transform const& t, double x, double y)
{
    return {t[0] * x + t[2] * y + t[4], t[1] * x + t[3] * y + t[5]};
}

namespace detail {

std::uint32_t saturating_pixels(float value)
{
    // A float-to-integer conversion of NaN or of a value out of range is
    // undefined, so both ends are taken by hand.
    if (!(value > 0.0F)) {
        return 0;
    }
    if (value >= 4294967295.0F) {
        return std::numeric_limits<std::uint32_t>::max();
    }
    return static_cast<std::uint32_t>(value);
}

std::array<float, 2> drawn_size(core::Rect const& visible)
{
    // A page box that has no area is drawn as an A4 page.
    constexpr float degenerate = 0.000244140625F;
    auto const width = static_cast<float>(visible.x1 - visible.x0);
    auto const height = static_cast<float>(visible.y1 - visible.y0);
    if (std::fabs(width) <= degenerate || std::fabs(height) <= degenerate) {
        return {595.2756F, 841.8898F};
    }
    return {std::max(width, 1.0F), std::max(height, 1.0F)};
}

core::Rect visible_box(core::Rect media, core::Rect crop)
{
    double const x0 = std::max(crop.x0, media.x0);
    double const y0 = std::max(crop.y0, media.y0);
    return core::Rect {x0, y0, std::max(std::min(crop.x1, media.x1), x0), std::max(std::min(crop.y1, media.y1), y0)};
}

PageFrame page_frame(core::Rect media, core::Rect crop, std::uint16_t rotation, float scale)
{
    PageFrame frame;
    frame.visible = visible_box(media, crop);
    double const x0 = frame.visible.x0;
    double const y0 = frame.visible.y0;
    auto const [width, height] = drawn_size(frame.visible);
    bool const turned = rotation == 90 || rotation == 270;
    float const across = turned ? height : width;
    float const down = turned ? width : height;
    frame.width = saturating_pixels(scale * across);
    frame.height = saturating_pixels(scale * down);

    double const s = static_cast<double>(scale);
    double const w = static_cast<double>(width);
    double const h = static_cast<double>(height);
    // The page turns clockwise by its rotation; the image's top-left corner
    // is the top-left corner of the turned visible box (ISO 32000-1, table
    // 30, /Rotate).
    switch (rotation) {
    case 90:
        frame.page_to_pixel = {0, s, s, 0, -s * y0, -s * x0};
        break;
    case 180:
        frame.page_to_pixel = {-s, 0, 0, s, s * (w + x0), -s * y0};
        break;
    case 270:
        frame.page_to_pixel = {0, -s, -s, 0, s * (h + y0), s * (w + x0)};
        break;
    default:
        frame.page_to_pixel = {s, 0, 0, -s, -s * x0, s * (h + y0)};
        break;
    }
    return frame;
}

std::optional<Transform> inverse(Transform const& t)
{
    double const determinant = t[0] * t[3] - t[1] * t[2];
    if (!std::isfinite(determinant) || determinant == 0.0) {
        return std::nullopt;
    }
    double const a = t[3] / determinant;
    double const b = -t[1] / determinant;
    double const c = -t[2] / determinant;
    double const d = t[0] / determinant;
    return Transform {a, b, c, d, -(a * t[4] + c * t[5]), -(b * t[4] + d * t[5])};
}

} // namespace detail

namespace {

using detail::PageFrame;

// The visible box in pixels, rounded outwards and kept inside the image.
std::array<std::int32_t, 4> pixel_clip(PageFrame const& frame)
{
    auto const p = apply(frame.page_to_pixel, frame.visible.x0, frame.visible.y0);
    auto const q = apply(frame.page_to_pixel, frame.visible.x1, frame.visible.y1);
    auto const bound = [](double value, std::uint32_t side) {
        double const limited = std::clamp(value, 0.0, static_cast<double>(side));
        return static_cast<std::int32_t>(limited);
    };
    return {bound(std::floor(std::min(p[0], q[0])), frame.width), bound(std::floor(std::min(p[1], q[1])), frame.height),
        bound(std::ceil(std::max(p[0], q[0])), frame.width), bound(std::ceil(std::max(p[1], q[1])), frame.height)};
}

// Premultiplied to straight alpha: each colour channel becomes
// round(channel × 255 / alpha), 0 where alpha is 0.
void unpremultiply(std::vector<std::uint8_t>& pixels)
{
    std::array<double, 256> factor {};
    for (std::size_t alpha = 1; alpha < factor.size(); ++alpha) {
        factor[alpha] = 255.0 / static_cast<double>(alpha);
    }
    for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) {
        std::uint8_t const alpha = pixels[i + 3];
        if (alpha == 255) {
            continue;
        }
        for (std::size_t k = 0; k < 3; ++k) {
            double const value = std::round(static_cast<double>(pixels[i + k]) * factor[alpha]);
            pixels[i + k] = static_cast<std::uint8_t>(std::min(value, 255.0));
        }
    }
}

// The share of pixel (px, py) that the rectangle covers.
double coverage(std::array<double, 4> const& r, double px, double py)
{
    double const across = std::clamp(std::min(r[2], px + 1.0) - std::max(r[0], px), 0.0, 1.0);
    double const down = std::clamp(std::min(r[3], py + 1.0) - std::max(r[1], py), 0.0, 1.0);
    return across * down;
}

// The pixel columns (or rows) from ⌊low⌋ to ⌈high⌉ - 1, kept inside the
// image; empty when the range misses it.
std::pair<std::int64_t, std::int64_t> pixel_range(double low, double high, std::uint32_t side)
{
    double const first = std::max(std::floor(low), 0.0);
    double const end = std::min(std::ceil(high), static_cast<double>(side));
    if (!(first < end)) {
        return {0, 0};
    }
    return {static_cast<std::int64_t>(first), static_cast<std::int64_t>(end)};
}

// Why a drawing stopped by the engine's work budget is refused.
std::string work_budget_text()
{
    return fmt::format(
        "the page's content exceeded the render's work budget ({} operator units)", core::engine_work_budget);
}

std::expected<core::EngineDocument const*, RenderError> engine_of(core::Document const& document)
{
    if (auto const* error = document.engine_error()) {
        RenderEngine engine {*error};
        if (*error == core::EngineError::Encrypted) {
            engine.reason = core::encryption_lock(document).value_or("");
        } else if (*error == core::EngineError::TooManyKeys) {
            engine.reason = core::dictionary_keys_refusal(document).value_or("");
        }
        return std::unexpected(RenderError {std::move(engine)});
    }
    return &std::get<core::EngineDocument>(document.engine);
}

struct Placement {
    PageFrame frame;
    Transform inverse;
};

std::expected<Placement, RenderError> place_page(core::EngineDocument const& engine, std::uint32_t page, float scale)
{
    // A page whose boxes cannot be read is drawn as the engine's default
    // page: the size rules below then give US Letter.
    core::EnginePageGeometry geometry;
    if (auto read = engine.page_geometry(page)) {
        geometry = *read;
    }
    core::Rect const media = geometry.media_box.value_or(core::us_letter);
    core::Rect const crop = geometry.crop_box.value_or(media);
    PageFrame const frame = detail::page_frame(media, crop, geometry.rotation, scale);
    if (frame.width < 1 || frame.width > max_side || frame.height < 1 || frame.height > max_side) {
        return std::unexpected(RenderError {RenderBadSize {frame.width, frame.height}});
    }
    auto const inverse = detail::inverse(frame.page_to_pixel);
    if (!inverse) {
        return std::unexpected(RenderError {RenderBadSize {frame.width, frame.height}});
    }
    return Placement {frame, *inverse};
}

std::expected<std::uint32_t, RenderError> check_request(
    core::Document const& document, std::uint32_t page, float scale, core::EngineDocument const*& engine)
{
    if (!std::isfinite(scale) || !(scale > 0.0F)) {
        return std::unexpected(RenderError {RenderInvalidScale {}});
    }
    auto found = engine_of(document);
    if (!found) {
        return std::unexpected(std::move(found.error()));
    }
    engine = *found;
    // The index is checked against the engine's page list, so that list's
    // length is the count reported.
    std::uint32_t const count = engine->page_count();
    if (page >= count) {
        // A page of the page tree that the engine does not list is one it
        // could not load, which is not the same as no page at all.
        if (page < document.pages.size()) {
            return std::unexpected(RenderError {RenderPageNotLoaded {page, engine->page_lookup_failure(page)}});
        }
        return std::unexpected(RenderError {RenderNoSuchPage {page, count}});
    }
    return count;
}

} // namespace

void blend_pixel(Pixmap& pixmap, std::int64_t x, std::int64_t y, Rgba colour, double cover)
{
    double const a = static_cast<double>(colour[3]) / 255.0 * std::clamp(cover, 0.0, 1.0);
    if (!(a > 0.0)) {
        return;
    }
    if (x < 0 || y < 0 || x >= static_cast<std::int64_t>(pixmap.width)
        || y >= static_cast<std::int64_t>(pixmap.height)) {
        return;
    }
    std::size_t const index
        = (static_cast<std::size_t>(y) * pixmap.width + static_cast<std::size_t>(x)) * std::size_t {4};
    if (index + 3 >= pixmap.pixels.size()) {
        return;
    }
    std::uint8_t* pixel = pixmap.pixels.data() + index;
    double const below = static_cast<double>(pixel[3]) / 255.0;
    double const out_alpha = a + below * (1.0 - a);
    for (std::size_t k = 0; k < 3; ++k) {
        double const value
            = (static_cast<double>(colour[k]) * a + static_cast<double>(pixel[k]) * below * (1.0 - a)) / out_alpha;
        pixel[k] = static_cast<std::uint8_t>(std::min(std::round(value), 255.0));
    }
    pixel[3] = static_cast<std::uint8_t>(std::min(std::round(out_alpha * 255.0), 255.0));
}

void paint_mark(Pixmap& pixmap, Mark const& mark)
{
    auto const p = apply(pixmap.page_to_pixel, mark.rect[0], mark.rect[1]);
    auto const q = apply(pixmap.page_to_pixel, mark.rect[2], mark.rect[3]);
    std::array<double, 4> const r {
        std::min(p[0], q[0]), std::min(p[1], q[1]), std::max(p[0], q[0]), std::max(p[1], q[1])};
    auto const paint = [&](std::array<double, 4> const& area, Rgba colour, auto const& share) {
        auto const [x_first, x_end] = pixel_range(area[0], area[2], pixmap.width);
        auto const [y_first, y_end] = pixel_range(area[1], area[3], pixmap.height);
        for (std::int64_t y = y_first; y < y_end; ++y) {
            for (std::int64_t x = x_first; x < x_end; ++x) {
                blend_pixel(pixmap, x, y, colour, share(static_cast<double>(x), static_cast<double>(y)));
            }
        }
    };
    if (mark.fill) {
        paint(r, *mark.fill, [&](double x, double y) { return coverage(r, x, y); });
    }
    double const width = static_cast<double>(mark.stroke_width);
    double const half = std::isnan(width) ? 0.0 : std::max(width, 0.0) / 2.0;
    if (half == 0.0) {
        return;
    }
    std::array<double, 4> const outer {r[0] - half, r[1] - half, r[2] + half, r[3] + half};
    std::array<double, 4> const inner {r[0] + half, r[1] + half, r[2] - half, r[3] - half};
    bool const has_inner = inner[2] - inner[0] > 0.0 && inner[3] - inner[1] > 0.0;
    paint(outer, mark.stroke,
        [&](double x, double y) { return coverage(outer, x, y) - (has_inner ? coverage(inner, x, y) : 0.0); });
}

std::expected<core::EngineDocument, core::EngineError> open_engine_document(raw::SharedBytes bytes)
{
    return core::EngineDocument::open(std::move(bytes));
}

std::expected<Pixmap, RenderError> draw_page(core::EngineDocument const& engine, std::uint32_t page,
    RenderOptions const& options, Background background, std::vector<core::EngineNote>* notes)
{
    auto const placed = place_page(engine, page, options.scale);
    if (!placed) {
        return std::unexpected(placed.error());
    }
    auto const& [frame, inverse] = *placed;

    core::EngineDrawRequest request;
    request.page_to_pixel = frame.page_to_pixel;
    request.width = frame.width;
    request.height = frame.height;
    request.clip = pixel_clip(frame);
    request.background
        = background == Background::OpaqueWhite ? std::array<float, 4> {1, 1, 1, 1} : std::array<float, 4> {0, 0, 0, 0};
    request.stop = options.stop;
    auto raster = engine.draw_page(page, request);
    // What the engine said while drawing is not kept between calls.
    auto said = engine.take_notes();
    if (notes) {
        notes->insert(notes->end(), std::make_move_iterator(said.begin()), std::make_move_iterator(said.end()));
    }
    if (raster && raster->content_past_cap) {
        // The engine would decode the whole stream, however far past the
        // cap, before it had drawn the page.
        return std::unexpected(RenderError {RenderContentPastCap {*raster->content_past_cap}});
    }
    if (raster && raster->stopped) {
        return std::unexpected(RenderError {RenderEngine {core::EngineError::Invalid, stopped_text}});
    }
    if (raster && raster->budget_spent) {
        // What was drawn before the stop is not the page, and may be nothing
        // at all: shown as the page it would mislead.
        return std::unexpected(RenderError {RenderEngine {core::EngineError::Invalid, work_budget_text()}});
    }
    Pixmap pixmap;
    pixmap.width = frame.width;
    pixmap.height = frame.height;
    pixmap.page_to_pixel = frame.page_to_pixel;
    pixmap.pixel_to_page = inverse;
    if (raster) {
        pixmap.pixels = std::move(raster->pixels);
        if (!raster->opaque) {
            unpremultiply(pixmap.pixels);
        }
    } else {
        // The page vanished from the engine's list between the caller's
        // check and the draw; the image stays the background.
        auto const value = background == Background::OpaqueWhite ? std::uint8_t {255} : std::uint8_t {0};
        pixmap.pixels.assign(std::size_t {frame.width} * frame.height * 4, value);
    }
    for (auto const& mark : options.marks) {
        paint_mark(pixmap, mark);
    }
    return pixmap;
}

namespace {

bool content_stops_early(core::Document const& document, std::uint32_t page)
{
    auto const captured = document.captured[page];
    return captured && !captured->stopped.empty();
}

// The checks of the request are made on the document's own engine; the
// page is drawn with `drawing`, which is that engine or one the caller
// opened over the same bytes.
std::expected<Pixmap, RenderError> render_with(core::Document const& document, core::EngineDocument const* drawing,
    std::uint32_t page, RenderOptions const& options)
{
    core::EngineDocument const* engine = nullptr;
    if (auto checked = check_request(document, page, options.scale, engine); !checked) {
        return std::unexpected(std::move(checked.error()));
    }
    if (drawing == nullptr) {
        drawing = engine;
    }
    // A page whose content is damaged part of the way is drawn from what
    // its capture read, which the engine alone would lose with the damage.
    if (std::holds_alternative<PaintAll>(options.filter) && !content_stops_early(document, page)) {
        return draw_page(*drawing, page, options, Background::OpaqueWhite);
    }
    auto bytes = rewrite::rewrite_page(document, page, options.filter);
    if (!bytes) {
        return std::unexpected(RenderError {RenderFilter {std::move(bytes.error())}});
    }
    auto shared = raw::share_bytes(std::move(*bytes));
    auto rewritten = open_engine_document(std::move(shared));
    if (!rewritten || rewritten->page_count() <= page) {
        return std::unexpected(RenderError {RenderFilter {RewriteRejected {}}});
    }
    return draw_page(*rewritten, page, options, Background::OpaqueWhite);
}

} // namespace

std::expected<Pixmap, RenderError> render_page(
    core::Document const& document, std::uint32_t page, RenderOptions const& options)
{
    return render_with(document, nullptr, page, options);
}

std::expected<Pixmap, RenderError> render_page(core::Document const& document, core::EngineDocument const& engine,
    std::uint32_t page, RenderOptions const& options)
{
    return render_with(document, &engine, page, options);
}

std::expected<Pixmap, RenderError> page_target(core::Document const& document, std::uint32_t page, float scale)
{
    core::EngineDocument const* engine = nullptr;
    if (auto checked = check_request(document, page, scale, engine); !checked) {
        return std::unexpected(std::move(checked.error()));
    }
    auto const placed = place_page(*engine, page, scale);
    if (!placed) {
        return std::unexpected(placed.error());
    }
    Pixmap target;
    target.width = placed->frame.width;
    target.height = placed->frame.height;
    target.page_to_pixel = placed->frame.page_to_pixel;
    target.pixel_to_page = placed->inverse;
    return target;
}

} // namespace quorven::render

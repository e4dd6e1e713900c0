/*
 * Draws previews of a document's pages and objects on a worker thread and keeps them as textures.
 * request_preview starts the worker when first needed and sends it requests; preview_worker runs
 * each through the renderer from document_renderer, where serve builds small PDF pages, renders
 * them and returns plain pixels. On the caller's side poll_results turns the answers into textures
 * and store_result keeps them. The worker works through two channels and never touches
 * PreviewState, which has no lock and so must stay with one thread.
 */
#include "previews.h"

#include "platform/repaint.h"
#include "platform/system.h"
#include "workers.h"

#include <quorven/core/describe.h>
#include <quorven/core/format.h>
#include <quorven/raw/document.h>
#include <quorven/render/render.h>
#include <quorven/render/rewrite.h>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <system_error>
#include <thread>
#include <utility>

namespace quorven::app::previews {

namespace {

namespace preview = render::preview;
using core::format_number;

// The longest side, in pixels, of the pictures of pages, forms, shadings and patterns.
constexpr std::uint32_t picture_pixels = 480;
// Images are drawn a pixel to a sample up to this side, so one picture can take 2048 x 2048 x 4
// bytes, 16 MiB.
constexpr std::uint32_t max_image_pixels = 2048;
// Pixels per em. The same two values go into the pages in preview_pages and into the textures in
// upload, and must agree in both places.
constexpr float specimen_em = 112.0F;
constexpr float cell_em = 48.0F;
constexpr float margin_ems = 0.15F;
constexpr double repaint_seconds = 0.05;
// Bytes of pixels, 4 MiB, that one call of poll_results uploads before it leaves the rest to a
// later frame.
constexpr std::uint64_t upload_budget = std::uint64_t {4} << 20U;

// For kind "XObject" and reference "12 0 R" the result maps the preview's object name to 12 0 R in
// the /XObject subdictionary. The page contents below call the object by that same name.
std::string object_resources(char const* kind, std::string const& reference)
{
    return fmt::format("<< /{} << /{} {} >> >>", kind, preview::object_name, reference);
}

preview::PreviewPage image_page(core::visual::ImageVisual const& image, std::string const& reference)
{
    double const w = image.width;
    double const h = image.height;
    preview::PreviewPage page;
    page.resources = object_resources("XObject", reference);
    // An image fills the unit square in PDF, so the matrix stretches it to its width and height in
    // points.
    page.content = raw::to_bytes(
        fmt::format("q {} 0 0 {} 0 0 cm /{} Do Q", format_number(w), format_number(h), preview::object_name));
    // A 300 x 200 image is drawn 300 pixels wide, a 6000 x 4000 one 2048.
    page.size = preview::LongestSide {std::min(std::max(image.width, image.height), max_image_pixels)};
    page.media_box = {std::min(0.0, w), std::min(0.0, h), std::max(0.0, w), std::max(0.0, h)};
    return page;
}

// Draws the form alone on a page whose box is the form's area. The plain resources set first stay
// in force whenever a step towards the page's own resources fails, so a form always gets a page.
preview::PreviewPage form_page(core::Document const& document, raw::RawDocument const& raw,
    core::visual::FormVisual const& form, raw::ObjRef object, std::string const& reference)
{
    preview::PreviewPage page;
    page.resources = object_resources("XObject", reference);
    // A form without resources of its own finds its fonts and images in
    // those of the page that draws it.
    if (form.page && *form.page < document.pages.size() && !raw.revisions.empty()) {
        core::PageInfo const& info = document.pages[*form.page];
        if (info.resources_owner) {
            // Read as of the last revision; the check above that there is one keeps the
            // subtraction from wrapping.
            auto const owner = raw::document::get_object(
                raw, info.resources_owner->num, info.resources_owner->generation, raw.revisions.size() - 1);
            if (owner) {
                if (raw::Dict const* dict = core::dict_of(owner->object)) {
                    raw::Dict const resources = render::rewrite::page_resources(raw, std::nullopt, *dict);
                    // The form joins the page's resources under the preview's object name, so the
                    // content below is the same with either set of resources.
                    render::rewrite::AddedForm const added {
                        std::string(preview::object_name), object.num, object.generation};
                    page.resources = render::rewrite::write_resources(raw, resources, {&added, 1});
                }
            }
        }
    }
    page.content = raw::to_bytes(fmt::format("/{} Do", preview::object_name));
    page.size = preview::LongestSide {picture_pixels};
    page.media_box = {form.area.x0, form.area.y0, form.area.x1, form.area.y1};
    return page;
}

// A shading with an axis is shown as a strip along it, one without as its area. With neither there
// is nothing to bound the page, which is an error.
std::expected<preview::PreviewPage, PreviewError> shading_page(
    core::visual::ShadingVisual const& shading, std::string const& reference)
{
    preview::PreviewPage page;
    page.resources = object_resources("Shading", reference);
    page.size = preview::LongestSide {picture_pixels};
    if (shading.axis) {
        auto const [x0, y0, x1, y1] = *shading.axis;
        double const length = std::hypot(x1 - x0, y1 - y0);
        // An axis of no length has no direction and would divide by zero; it falls through to the
        // area, as does one whose length is infinite or not a number.
        if (length > 0.0 && std::isfinite(length)) {
            double const c = (x1 - x0) / length;
            double const s = (y1 - y0) / length;
            // Turns and moves the axis so that it runs from (0, length / 16) to (length, length /
            // 16), the middle line of a box an eighth as high as it is long. For an axis from (10,
            // 20) to (10, 180), length is 160, c 0 and s 1; the matrix is 0 -1 1 0 -20 20, which
            // takes the start to (0, 10) and the end to (160, 10) in a box of 160 x 20.
            std::array<double, 6> const matrix {c, -s, s, c, -(x0 * c + y0 * s), length / 16.0 + (x0 * s - y0 * c)};
            std::string numbers;
            for (double const value : matrix) {
                if (!numbers.empty()) {
                    numbers += ' ';
                }
                numbers += format_number(value);
            }
            page.content = raw::to_bytes(fmt::format("q {} cm /{} sh Q", numbers, preview::object_name));
            page.media_box = {0.0, 0.0, length, length / 8.0};
            return page;
        }
    }
    if (shading.area) {
        page.content = raw::to_bytes(fmt::format("/{} sh", preview::object_name));
        page.media_box = {shading.area->x0, shading.area->y0, shading.area->x1, shading.area->y1};
        return page;
    }
    return std::unexpected(make_error(ErrorKind::MeshWithoutBBox));
}

// Fills the pattern's area with the pattern itself, the page's box being the same area.
std::expected<preview::PreviewPage, PreviewError> pattern_page(
    core::visual::PatternVisual const& pattern, std::string const& reference)
{
    if (!pattern.area) {
        return std::unexpected(make_error(ErrorKind::MeshWithoutBBox));
    }
    core::Rect const& box = *pattern.area;
    std::string const rect = fmt::format("{} {} {} {} re f", format_number(box.x0), format_number(box.y0),
        format_number(box.x1 - box.x0), format_number(box.y1 - box.y0));
    constexpr std::string_view space = "QuorvenPatternSpace";
    preview::PreviewPage page;
    std::string extra;
    // An uncoloured tiling pattern takes its colour from whoever paints with it. It therefore
    // needs a Pattern colour space with an underlying one, here DeviceGray, and a component, the
    // dark grey 0.2, before the pattern's name.
    if (pattern.uncoloured) {
        page.content = raw::to_bytes(fmt::format("/{} cs 0.2 /{} scn {}", space, preview::object_name, rect));
        extra = fmt::format(" /ColorSpace << /{} [/Pattern /DeviceGray] >>", space);
    } else {
        page.content = raw::to_bytes(fmt::format("/Pattern cs /{} scn {}", preview::object_name, rect));
    }
    page.resources = fmt::format("<< /Pattern << /{} {} >>{} >>", preview::object_name, reference, extra);
    page.media_box = {box.x0, box.y0, box.x1, box.y1};
    page.size = preview::LongestSide {picture_pixels};
    return page;
}

// The swatch grid: 20-point cells, 4-point gaps, 12-point margins, rows
// filled from the top.
preview::PreviewPage swatch_page(core::visual::ColorSpaceVisual const& space, std::string const& reference)
{
    std::uint64_t const n = space.swatches.size();
    // At least one column, as the row count and the cell positions divide by it.
    std::uint64_t const cols = std::max<std::uint64_t>(space.columns, 1);
    // Rounded up: 10 swatches in 4 columns take (10 + 3) / 4 = 3 rows. No swatches still give one
    // row, so the page has a height.
    std::uint64_t const rows = std::max<std::uint64_t>((n + cols - 1) / cols, 1);
    // Four columns give 4 x 20 + 3 x 4 + 24 = 116 points, three rows 60 + 8 + 24 = 92.
    double const width = static_cast<double>(cols * 20 + (cols - 1) * 4 + 24);
    double const height = static_cast<double>(rows * 20 + (rows - 1) * 4 + 24);
    std::string content;
    for (std::uint64_t i = 0; i < n; ++i) {
        std::string components;
        for (double const value : space.swatches[i]) {
            if (!components.empty()) {
                components += ' ';
            }
            components += format_number(value);
        }
        double const x = static_cast<double>((i % cols) * 24 + 12);
        // PDF's y grows upwards, so the first row lies at the height less the 12-point margin and
        // the 20-point cell. With a height of 92 and 4 columns, swatch 5 is in the second row and
        // column, at x = 24 + 12 = 36 and y = 60 - 24 = 36.
        double const y = (height - 32.0) - static_cast<double>((i / cols) * 24);
        content += fmt::format(
            "/{} cs {} scn {} {} 20 20 re f\n", preview::object_name, components, format_number(x), format_number(y));
    }
    // A profile stream is not a colour space by itself and has to be wrapped in an ICCBased array;
    // other objects are referred to as they are.
    std::string const cs = space.icc_profile ? fmt::format("[/ICCBased {}]", reference) : reference;
    preview::PreviewPage page;
    page.resources = fmt::format("<< /ColorSpace << /{} {} >> >>", preview::object_name, cs);
    page.content = raw::to_bytes(content);
    // Fixed rather than fitted to a longest side: serve has the colours read back from the pixels
    // knowing only the counts of swatches and columns.
    page.size = preview::Scale {1.0F};
    page.media_box = {0.0, 0.0, width, height};
    return page;
}

} // namespace

// Gives each kind its fixed text, with no causes; callers that know more add them. The texts start
// in lower case and have no full stop, which failure_sentence supplies.
PreviewError make_error(ErrorKind kind)
{
    switch (kind) {
    case ErrorKind::NoFontProgram:
        return {kind, "no font program is embedded; a viewer draws this text with a font of its own", {}};
    case ErrorKind::FontProgramUnreadable:
        return {kind, "the embedded font program cannot be read; a viewer would substitute another font", {}};
    case ErrorKind::FontKindUnsupported:
        return {kind, "the renderer does not support this kind of font", {}};
    case ErrorKind::FontDrawsNothing:
        return {kind, "the font program draws nothing for these codes", {}};
    case ErrorKind::NoTextWithFont:
        return {kind, "the document shows no text with this font and its widths name no character", {}};
    case ErrorKind::ImageUndecodable:
        return {kind, "the image data cannot be decoded", {}};
    case ErrorKind::MeshWithoutBBox:
        return {kind, "a mesh shading without /BBox covers an area that is only known by decoding the mesh", {}};
    case ErrorKind::PageBuildFailed:
        return {kind, "cannot build the preview page", {}};
    case ErrorKind::CannotStart:
        return {kind, "cannot start the preview thread", {}};
    case ErrorKind::Stopped:
        return {kind, "the preview thread stopped", {}};
    // Render and Open errors are built with their own texts in from_render_error and
    // document_renderer. Asked for here, they come back as Crashed.
    case ErrorKind::Crashed:
    case ErrorKind::Render:
    case ErrorKind::Open:
        break;
    }
    return {ErrorKind::Crashed, "the renderer crashed on this object", {}};
}

// The first link of the error's chain becomes the text and the others the causes, in order. An
// empty chain falls back on the error's own text.
PreviewError from_render_error(render::RenderError const& error)
{
    std::vector<std::string> chain = render::render_error_chain(error);
    PreviewError result {ErrorKind::Render, chain.empty() ? render::render_error_text(error) : chain.front(), {}};
    if (chain.size() > 1) {
        result.causes.assign(chain.begin() + 1, chain.end());
    }
    return result;
}

PreviewError from_preview_error(preview::PreviewError const& error)
{
    if (auto const* failed = std::get_if<preview::PageBuildFailed>(&error)) {
        PreviewError result = make_error(ErrorKind::PageBuildFailed);
        result.causes.push_back(render::rewrite_error_text(failed->error));
        return result;
    }
    if (std::holds_alternative<preview::FontKindUnsupported>(error)) {
        return make_error(ErrorKind::FontKindUnsupported);
    }
    if (std::holds_alternative<preview::FontProgramUnreadable>(error)) {
        return make_error(ErrorKind::FontProgramUnreadable);
    }
    if (std::holds_alternative<preview::ImageUndecodable>(error)) {
        return make_error(ErrorKind::ImageUndecodable);
    }
    // std::get throws for an alternative not tested above, so a new kind of error needs a branch
    // of its own before this.
    return from_render_error(std::get<preview::Render>(error).error);
}

// Joins the text and its causes with colons into one sentence: "cannot start the preview thread"
// with the cause "out of memory" becomes "Cannot start the preview thread: out of memory."
std::string failure_sentence(PreviewError const& error)
{
    std::string text = error.text;
    for (std::string const& cause : error.causes) {
        text += ": ";
        text += cause;
    }
    // The texts are ASCII at their start; an upper-case mapping of a byte
    // outside it is left alone.
    if (!text.empty() && text.front() >= 'a' && text.front() <= 'z') {
        text.front() = static_cast<char>(text.front() - 'a' + 'A');
    }
    if (text.empty() || text.back() != '.') {
        text += '.';
    }
    return text;
}

// The scale that makes the longest side of the page's visible part, where media box and crop box
// overlap, 480 pixels. A page of 612 x 792 gets 480 / 792, about 0.61.
float page_preview_scale(core::PageInfo const& page)
{
    constexpr double degenerate = 1.0 / 4096.0;
    constexpr double a4_height = 841.8898;
    core::Rect const& media = page.media_box;
    core::Rect const& crop = page.crop_box;
    // Boxes that do not overlap give a negative difference, which becomes 0 and leads to the A4
    // height below.
    double const w = std::max(std::min(media.x1, crop.x1) - std::max(media.x0, crop.x0), 0.0);
    double const h = std::max(std::min(media.y1, crop.y1) - std::max(media.y0, crop.y0), 0.0);
    double longest = a4_height;
    if (w > degenerate && h > degenerate) {
        // Sides count as at least one point, so that a tiny page cannot raise the scale above 480.
        longest = std::max({std::max(w, 1.0), std::max(h, 1.0), std::ldexp(1.0, -23)});
    }
    return static_cast<float>(picture_pixels / longest);
}

// The pages to render for one object, in an order serve relies on: a single page for anything but
// a font; for a font the specimen, if it has a sample, then one page for each glyph.
std::expected<std::vector<preview::PreviewPage>, PreviewError> preview_pages(core::Document const& document,
    raw::RawDocument const& raw, core::visual::ObjectVisual const& visual, raw::ObjRef object)
{
    std::string const reference = fmt::format("{} {} R", object.num, object.generation);
    using Pages = std::vector<preview::PreviewPage>;
    if (auto const* image = std::get_if<core::visual::ImageVisual>(&visual)) {
        return Pages {image_page(*image, reference)};
    }
    if (auto const* form = std::get_if<core::visual::FormVisual>(&visual)) {
        return Pages {form_page(document, raw, *form, object, reference)};
    }
    // Turns one page or its error into the list or error this function returns.
    auto single = [](std::expected<preview::PreviewPage, PreviewError> page)
        -> std::expected<std::vector<preview::PreviewPage>, PreviewError> {
        if (!page) {
            return std::unexpected(page.error());
        }
        return Pages {std::move(*page)};
    };
    if (auto const* shading = std::get_if<core::visual::ShadingVisual>(&visual)) {
        return single(shading_page(*shading, reference));
    }
    if (auto const* pattern = std::get_if<core::visual::PatternVisual>(&visual)) {
        return single(pattern_page(*pattern, reference));
    }
    if (auto const* space = std::get_if<core::visual::ColorSpaceVisual>(&visual)) {
        return Pages {swatch_page(*space, reference)};
    }
    auto const& font = *std::get<std::shared_ptr<core::visual::FontVisual const>>(visual);
    if (font.kind == core::visual::FontVisualKind::NotEmbedded) {
        return std::unexpected(make_error(ErrorKind::NoFontProgram));
    }
    // Without codes to show there would be no pages at all, and the user is better told why.
    if (font.sample.empty() && font.glyphs.empty()) {
        return std::unexpected(make_error(ErrorKind::NoTextWithFont));
    }
    // How a code of the font becomes the glyph to draw; replaced below when a parent font does the
    // drawing.
    std::function<preview::SampleGlyph(core::glyph::GlyphCode const&)> sample_of
        = [](core::glyph::GlyphCode const& code) { return preview::SampleGlyph {code.code, code.text}; };
    // A CIDFont draws only through a Type0 font: its glyphs are shown with
    // the codes of its first parent, set in that parent.
    core::glyph::FontFacts const* shown_facts = &font.facts;
    std::string shown_reference = reference;
    // Declared out here because sample_of and shown_facts refer into it until the last page is
    // built.
    std::optional<core::visual::FontVisual> parent;
    if (font.facts.subtype == "CIDFontType0" || font.facts.subtype == "CIDFontType2") {
        std::vector<raw::ObjRef> const parents = core::visual::type0_parents(document, object);
        if (!parents.empty()) {
            parent = core::visual::font_visual(document, parents.front());
        }
        // Facts, reference and codes change together, since a parent's codes mean nothing with the
        // CIDFont's reference. If there is no parent, or it yields no font visual, all three stay
        // those of the font itself.
        if (parent) {
            shown_facts = &parent->facts;
            shown_reference = fmt::format("{} {} R", parents.front().num, parents.front().generation);
            sample_of = [&parent](core::glyph::GlyphCode const& code) {
                core::glyph::GlyphCode const own = core::glyph::code_text(code.code, true, parent->facts);
                return preview::SampleGlyph {own.code, own.text};
            };
        }
    }
    Pages pages;
    if (!font.sample.empty()) {
        std::vector<preview::SampleGlyph> sample;
        std::ranges::transform(font.sample, std::back_inserter(sample), sample_of);
        pages.push_back(preview::font_sample_content(*shown_facts, sample, shown_reference, specimen_em));
    }
    for (core::glyph::GlyphCode const& code : font.glyphs) {
        preview::SampleGlyph const one = sample_of(code);
        pages.push_back(preview::font_sample_content(*shown_facts, {&one, 1}, shown_reference, cell_em));
    }
    return pages;
}

namespace {

// Turns a picture of dark ink on white into coverage, 255 less the pixel's luminance. White gives
// 0 and black 255; pure red gives 255 - 76 = 179. The pixels' own alpha is not looked at.
Mask mask_of(render::Pixmap const& pixmap)
{
    Mask mask {std::vector<std::uint8_t>(std::size_t {pixmap.width} * pixmap.height), pixmap.width, pixmap.height};
    for (std::size_t i = 0; i < mask.alpha.size(); ++i) {
        unsigned const r = pixmap.pixels[i * 4];
        unsigned const g = pixmap.pixels[i * 4 + 1];
        unsigned const b = pixmap.pixels[i * 4 + 2];
        mask.alpha[i] = static_cast<std::uint8_t>(255U - (299U * r + 587U * g + 114U * b) / 1000U);
    }
    return mask;
}

} // namespace

// Renders one request to pixels, on the worker. A document without bytes or with encryption is
// refused first, for pages and objects alike. Pages are then rendered directly, while objects go
// through the pages of preview_pages, and the pixmaps are read back by kind.
Outcome serve(core::Document const& document, PreviewRequest const& request, core::EngineDocument const* engine)
{
    object_facts::PreviewVisual const& visual = request.visual;
    raw::RawDocument const& raw = document.raw;
    if (!raw.bytes) {
        PreviewError error = make_error(ErrorKind::PageBuildFailed);
        error.causes.emplace_back(render::unreadable::no_header);
        return error;
    }
    if (raw.encrypt) {
        PreviewError error = make_error(ErrorKind::PageBuildFailed);
        error.causes.emplace_back(render::unreadable::encrypted);
        return error;
    }
    // A request with neither a page nor a visual shows the first page.
    if (visual.page || !visual.visual) {
        std::uint32_t const index = visual.page.value_or(0);
        render::RenderOptions options;
        // The index may lie past the last page, so it is checked before the page's boxes are read;
        // render_page gets it in either case.
        options.scale = index < document.pages.size() ? page_preview_scale(document.pages[index]) : 1.0F;
        // Without an engine document of the caller's, the other overload is given the document
        // alone.
        auto pixmap = engine != nullptr ? render::render_page(document, *engine, index, options)
                                        : render::render_page(document, index, options);
        if (!pixmap) {
            return from_render_error(pixmap.error());
        }
        return PicturePixels {std::move(*pixmap), false};
    }
    core::visual::ObjectVisual const& object = *visual.visual;
    auto pages = preview_pages(document, raw, object, request.object);
    if (!pages) {
        return pages.error();
    }
    bool const image = std::holds_alternative<core::visual::ImageVisual>(object);
    bool const font = std::holds_alternative<std::shared_ptr<core::visual::FontVisual const>>(object);
    preview::PreviewKind const kind = image ? preview::PreviewKind::Image
        : font                              ? preview::PreviewKind::Font
                                            : preview::PreviewKind::Other;
    auto pixmaps = preview::object_page_document(*raw.bytes, raw, *pages, kind);
    if (!pixmaps) {
        return from_preview_error(pixmaps.error());
    }
    // The uses of front, back and the first element below rely on there being a pixmap.
    if (pixmaps->empty()) {
        return make_error(ErrorKind::Crashed);
    }
    // A colour space comes back as colours, not as a picture: the grid was only drawn to have the
    // renderer convert them.
    if (auto const* space = std::get_if<core::visual::ColorSpaceVisual>(&object)) {
        Swatches swatches;
        for (auto const& [r, g, b] : preview::sample_swatches(static_cast<std::uint32_t>(space->swatches.size()),
                 static_cast<std::uint32_t>(space->columns), pixmaps->front())) {
            swatches.colours.push_back({r, g, b, 255});
        }
        return swatches;
    }
    if (font) {
        auto const& facts = *std::get<std::shared_ptr<core::visual::FontVisual const>>(object);
        GlyphPixels glyphs;
        // Walks the pixmaps in the order preview_pages made the pages. The specimen takes the
        // first one under the same condition as there, a sample that is not empty; otherwise each
        // cell would show its neighbour's glyph.
        std::size_t next = 0;
        if (!facts.sample.empty()) {
            glyphs.specimen = mask_of((*pixmaps)[next++]);
        }
        for (core::glyph::GlyphCode const& code : facts.glyphs) {
            // Should there be fewer pixmaps than glyphs, the last glyphs are left out.
            if (next < pixmaps->size()) {
                glyphs.cells.emplace_back(code, mask_of((*pixmaps)[next++]));
            }
        }
        auto const inked
            = [](Mask const& mask) { return std::ranges::any_of(mask.alpha, [](std::uint8_t v) { return v != 0; }); };
        // One pixel of ink anywhere is enough; only a font whose specimen and cells are all blank
        // is reported as drawing nothing.
        bool const any = (glyphs.specimen && inked(*glyphs.specimen))
            || std::ranges::any_of(glyphs.cells, [&](auto const& cell) { return inked(cell.second); });
        if (!any) {
            return make_error(ErrorKind::FontDrawsNothing);
        }
        return glyphs;
    }
    // These kinds have a single page. An image is marked for nearest sampling, the other pictures
    // are not.
    return PicturePixels {std::move(pixmaps->back()), image};
}

// Works in two steps: the function returned here is called once by preview_worker, on its own
// thread, and gives the renderer for all of that worker's requests. Both hold the document, which
// so outlives whoever asked for it.
std::function<PreviewRenderer()> document_renderer(std::shared_ptr<core::Document const> document)
{
    return [document = std::move(document)]() -> PreviewRenderer {
        if (!document) {
            PreviewError const error {
                ErrorKind::Open, core::load_error_text(core::LoadError {core::LoadNotPdf {}}), {}};
            // Without a document each request is still answered, with the same error, so no
            // preview is left pending.
            return [error](PreviewRequest const&) -> Outcome { return error; };
        }
        // Page previews are drawn with an engine document of the worker's
        // own, opened when the first one is asked for.
        auto engine = std::make_shared<std::optional<std::expected<core::EngineDocument, core::EngineError>>>();
        return [document, engine](PreviewRequest const& request) {
            bool const page = request.visual.page || !request.visual.visual;
            if (page && !engine->has_value()) {
                engine->emplace(core::EngineDocument::open(document->bytes));
            }
            // Null until a page was asked for, and also when the opening failed; serve then
            // renders without it.
            core::EngineDocument const* own = engine->has_value() && **engine ? &***engine : nullptr;
            return serve(*document, request, own);
        };
    };
}

// Answers requests, the newest first, until either channel's other end is gone. Each request gets
// one answer, also when the renderer throws.
void preview_worker(channel::Receiver<PreviewRequest> requests, channel::Sender<PreviewResult> results,
    std::function<PreviewRenderer()> make_renderer)
{
    PreviewRenderer renderer;
    try {
        renderer = make_renderer();
    } catch (...) {
        // An empty renderer keeps the loop going, which then answers each request as crashed.
        renderer = {};
    }
    // Used as a stack, so what the user looks at now comes before what was scrolled past. With A,
    // B and C waiting, C is drawn first; a D that arrives meanwhile is drawn before B.
    std::vector<PreviewRequest> stack;
    auto collect = [&] {
        while (auto next = requests.try_receive()) {
            stack.push_back(std::move(*next));
        }
    };
    // Blocks while there is nothing to do. It ends, and the thread with it, once the requests'
    // sender is gone.
    while (auto first = requests.receive()) {
        stack.push_back(std::move(*first));
        collect();
        while (!stack.empty()) {
            PreviewRequest const request = std::move(stack.back());
            stack.pop_back();
            // Stands when there is no renderer to replace it.
            Outcome outcome = make_error(ErrorKind::Crashed);
            if (renderer) {
                try {
                    outcome = renderer(request);
                } catch (...) {
                    // An exception that left the thread's function would end the whole program.
                    outcome = make_error(ErrorKind::Crashed);
                }
            }
            // With nobody left to receive the answers, the requests still stacked are dropped.
            if (!results.send(PreviewResult {request.object, std::move(outcome)})) {
                return;
            }
            // Wakes the frame loop, whose next request_preview fetches the answer.
            platform::request_repaint();
            collect();
        }
    }
}

// Files a result as the newest and ends the object's pending state. An object has one entry at
// most; past max_results the front one goes, which is the one unused longest, as request_preview
// moves each entry it finds to the back.
void store_result(PreviewState& state, StoredResult result)
{
    state.pending.erase(result.object);
    // Removed before the size is checked, so that replacing an entry in a full list does not push
    // out another object's.
    std::erase_if(state.results, [&](StoredResult const& each) { return each.object == result.object; });
    if (state.results.size() >= max_results) {
        state.results.pop_front();
    }
    state.results.push_back(std::move(result));
}

namespace {

GlyphTexture upload_mask(Mask const& mask, float em_pixels)
{
    std::vector<std::uint8_t> rgba(mask.alpha.size() * 4);
    for (std::size_t i = 0; i < mask.alpha.size(); ++i) {
        // White ink with the mask as its coverage.
        rgba[i * 4] = 255;
        rgba[i * 4 + 1] = 255;
        rgba[i * 4 + 2] = 255;
        rgba[i * 4 + 3] = mask.alpha[i];
    }
    return {textures::upload(rgba.data(), mask.width, mask.height), mask.width, mask.height, em_pixels,
        em_pixels * margin_ems};
}

// What uploading an outcome will cost, in bytes. Masks hold one byte a pixel but are uploaded as
// RGBA, hence the factor 4: a mask of 100 x 50 counts as 20,000. Swatches and errors make no
// texture and cost nothing.
std::uint64_t outcome_bytes(Outcome const& outcome)
{
    if (auto const* picture = std::get_if<PicturePixels>(&outcome)) {
        return picture->pixmap.pixels.size();
    }
    if (auto const* glyphs = std::get_if<GlyphPixels>(&outcome)) {
        std::uint64_t bytes = glyphs->specimen ? glyphs->specimen->alpha.size() * 4 : 0;
        for (auto const& cell : glyphs->cells) {
            bytes += cell.second.alpha.size() * 4;
        }
        return bytes;
    }
    return 0;
}

// Takes the pixels out of `outcome`.
std::variant<Preview, PreviewError> upload(Outcome& outcome)
{
    if (auto* picture = std::get_if<PicturePixels>(&outcome)) {
        render::Pixmap const& pixmap = picture->pixmap;
        textures::Handle texture = picture->nearest
            ? textures::upload_nearest(pixmap.pixels.data(), pixmap.width, pixmap.height)
            : textures::upload(pixmap.pixels.data(), pixmap.width, pixmap.height);
        return Preview {Picture {std::move(texture), pixmap.width, pixmap.height}};
    }
    if (auto* glyphs = std::get_if<GlyphPixels>(&outcome)) {
        Glyphs result;
        if (glyphs->specimen) {
            result.specimen = upload_mask(*glyphs->specimen, specimen_em);
        }
        for (auto const& [code, mask] : glyphs->cells) {
            result.cells.push_back({code, upload_mask(mask, cell_em)});
        }
        return Preview {std::move(result)};
    }
    if (auto* swatches = std::get_if<Swatches>(&outcome)) {
        return Preview {std::move(*swatches)};
    }
    return std::get<PreviewError>(outcome);
}

} // namespace

// Takes in all the worker's answers, then uploads them in order of arrival within the budget. What
// does not fit stays in state.arrived for the next call.
void poll_results(PreviewState& state)
{
    if (state.worker != WorkerState::Running) {
        return;
    }
    auto received = state.replies.try_receive();
    // The loop leaves in `received` the error that ended it, which tells below an empty channel
    // from a closed one.
    for (; received; received = state.replies.try_receive()) {
        state.arrived.push_back(std::move(*received));
    }
    std::uint64_t uploaded = 0;
    while (!state.arrived.empty()) {
        PreviewResult& next = state.arrived.front();
        std::uint64_t const bytes = outcome_bytes(next.outcome);
        // The first upload passes whatever its size; a picture of 16 MiB would otherwise wait for
        // ever. After one of 3 MiB, one of 2 MiB waits for the next frame.
        if (uploaded > 0 && uploaded + bytes > upload_budget) {
            platform::request_repaint();
            break;
        }
        uploaded += bytes;
        StoredResult result {next.object, upload(next.outcome)};
        store_result(state, std::move(result));
        // Last, because `next` refers to the element this removes.
        state.arrived.pop_front();
    }
    // Only once the arrived answers are used up: those sent before the worker ended are still good
    // and must not be overwritten as stopped.
    if (received.error() == channel::ReceiveError::Disconnected && state.arrived.empty()) {
        // The worker is gone: what it did not answer never comes, so those
        // previews end as stopped rather than waiting for ever.
        std::set<raw::ObjRef> const unanswered = std::move(state.pending);
        // A moved-from set is valid but its contents are unspecified.
        state.pending.clear();
        for (raw::ObjRef const object : unanswered) {
            store_result(state, {object, make_error(ErrorKind::Stopped)});
        }
        state.requests.reset();
        // Final: polls return at once from now on, and no new worker is started.
        state.worker = WorkerState::Failed;
        state.failure = make_error(ErrorKind::Stopped);
    }
}

// Meant to be called again while a preview is shown: the first call sends the request and answers
// Pending, later ones find the result. Drawing never happens in here, but textures are uploaded
// through poll_results.
PreviewStatus request_preview(PreviewState& state, raw::SharedBytes const& bytes,
    object_facts::PreviewVisual const& visual, std::function<std::function<PreviewRenderer()>()> const& make_renderer)
{
    if (visual.visual) {
        if (auto const* font = std::get_if<std::shared_ptr<core::visual::FontVisual const>>(&*visual.visual)) {
            // Known without drawing, so it costs neither a request nor a worker.
            if (*font && (*font)->kind == core::visual::FontVisualKind::NotEmbedded) {
                return NotEmbedded {};
            }
        }
    }
    // Without the document's bytes nothing is sent, and the object is not marked as pending
    // either.
    if (!bytes) {
        return Pending {};
    }
    // Polled before the search, so that an answer already there is shown in this same call.
    poll_results(state);
    PreviewStatus answer = Pending {};
    auto const found = std::ranges::find(state.results, visual.object, &StoredResult::object);
    if (found != state.results.end()) {
        // Taken out and put back at the end, which marks it as just used and keeps it longest.
        // Failures are kept likewise, so a broken object is not drawn anew on each frame.
        StoredResult entry = std::move(*found);
        state.results.erase(found);
        if (auto const* preview = std::get_if<Preview>(&entry.outcome)) {
            answer = Ready {*preview};
        } else {
            answer = Failed {failure_sentence(std::get<PreviewError>(entry.outcome))};
        }
        state.results.push_back(std::move(entry));
    } else if (!state.pending.contains(visual.object)) {
        // The worker starts with the first object that has no result, so a program that shows no
        // previews has no such thread.
        if (state.worker == WorkerState::NotStarted) {
            auto [sender, receiver] = channel::make_channel<PreviewRequest>();
            auto [reply_sender, reply_receiver] = channel::make_channel<PreviewResult>();
            try {
                // make_renderer is called here, on the caller's thread, but what it returns runs
                // on the worker. The ticket lives in the thread's closure and so lasts as long as
                // the thread.
                std::thread([requests = std::move(receiver), replies = std::move(reply_sender), make = make_renderer(),
                                ticket = std::make_shared<workers::Ticket>()]() mutable {
                    platform::name_this_thread("quorven-preview");
                    platform::yield_to_the_frame_thread();
                    preview_worker(std::move(requests), std::move(replies), std::move(make));
                }).detach();
                // Set only after the thread exists: if std::thread throws, the state holds no
                // channel to a worker that never was.
                state.requests.emplace(std::move(sender));
                state.replies = std::move(reply_receiver);
                state.worker = WorkerState::Running;
            } catch (std::system_error const& error) {
                PreviewError failure = make_error(ErrorKind::CannotStart);
                failure.causes.push_back(error.code().message());
                state.failure = std::move(failure);
                // Not tried again; later objects fail with the kept reason.
                state.worker = WorkerState::Failed;
            }
        }
        if (state.worker == WorkerState::Running) {
            if (state.requests->send(PreviewRequest {visual.object, visual})) {
                // Marked only when the request was really sent. While it is marked the object is
                // not sent again, however often it is asked for.
                state.pending.insert(visual.object);
                ++state.sent;
            } else {
                // The worker ended after the poll above. The failure is not stored here; a later
                // poll finds the channel closed and settles the state.
                answer = Failed {failure_sentence(make_error(ErrorKind::Stopped))};
            }
        } else {
            answer = Failed {failure_sentence(state.failure.value_or(make_error(ErrorKind::Stopped)))};
        }
    }
    // As long as any object is unanswered, frames keep coming at this interval, so its result or
    // the worker's end gets noticed.
    if (!state.pending.empty()) {
        platform::request_repaint_after(repaint_seconds);
    }
    return answer;
}

} // namespace quorven::app::previews

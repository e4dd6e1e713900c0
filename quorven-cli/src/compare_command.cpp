/*
 * Renders one page with the built-in engine and with PDFium, writes an image of where they differ
 * and prints the figures as JSON. run_compare goes from cheap checks to costly work: output path,
 * document and page, PDFium library, decoded stream sizes, then the two renderings. pixel_diff
 * joins both images into one picture plus totals, which are written as a PNG before the JSON is
 * printed. Each failure ends the run at once, with context added where the step alone would not
 * say what was being done.
 */
#include <quorven/cli/compare_command.h>

#include <quorven/cli/dispatch.h>
#include <quorven/cli/pdfium.h>
#include <quorven/cli/png.h>
#include <quorven/core/json.h>
#include <quorven/raw/document.h>
#include <quorven/raw/text.h>
#include <quorven/render/render.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace quorven::cli {
namespace diff {

// Compares the images from their top left corner on a canvas as wide and as high as the larger of
// each: 100x50 against 80x60 gives 100x60. Where only one image has a pixel, the difference counts
// as the full 255.
PixelDiff pixel_diff(ImageView ours, ImageView theirs, std::uint8_t tolerance)
{
    PixelDiff result;
    result.width = std::max(ours.width, theirs.width);
    result.height = std::max(ours.height, theirs.height);
    // Widening before the multiplication keeps width * height * 4 from wrapping in 32 bits.
    result.pixels.resize(std::size_t {result.width} * result.height * 4);
    auto const pixel = [](ImageView const& image, std::uint32_t x, std::uint32_t y) -> std::uint8_t const* {
        if (x >= image.width || y >= image.height) {
            return nullptr;
        }
        std::size_t const at = (std::size_t {y} * image.width + x) * 4;
        // A buffer shorter than its stated size also yields null, so a truncated image reads as
        // missing pixels and not past its end.
        return at + 4 <= image.rgba.size() ? image.rgba.data() + at : nullptr;
    };
    for (std::uint32_t y = 0; y < result.height; ++y) {
        for (std::uint32_t x = 0; x < result.width; ++x) {
            std::uint8_t* out = result.pixels.data() + (std::size_t {y} * result.width + x) * 4;
            auto const* a = pixel(ours, x, y);
            auto const* b = pixel(theirs, x, y);
            std::uint8_t delta = 255;
            if (a && b) {
                delta = 0;
                for (std::size_t k = 0; k < 4; ++k) {
                    // The largest of the four channel differences counts, alpha included:
                    // differences of 3, 10, 0 and 0 give 10. The subtraction is done in int so
                    // that it can go negative before abs.
                    delta = std::max(delta, static_cast<std::uint8_t>(std::abs(int {a[k]} - int {b[k]})));
                }
            }
            // The comparison is strict: with tolerance 48 a difference of 48 still agrees and 49
            // is red.
            bool red = delta > tolerance;
            if (!a) {
                // Without a pixel of ours the difference is 255, so only a tolerance of 255 keeps
                // this spot from being red.
                red = tolerance < 255;
            }
            if (red) {
                out[0] = 255;
                out[1] = 0;
                out[2] = 0;
                out[3] = 255;
                ++result.differing;
            } else if (!a) {
                // Reached only at tolerance 255; there is no pixel of ours to take a grey from, so
                // the spot becomes white.
                std::fill(out, out + 4, std::uint8_t {255});
            } else {
                // The weights add up to 1000, so the result stays within 0 to 255; pure red gives
                // 299 * 255 / 1000 = 76. The grey comes from our image alone, and its alpha is
                // ignored.
                auto const grey = static_cast<std::uint8_t>((299 * a[0] + 587 * a[1] + 114 * a[2]) / 1000);
                out[0] = grey;
                out[1] = grey;
                out[2] = grey;
                out[3] = 255;
            }
            // The totals take in every pixel, also those within the tolerance, so mean_delta can
            // be above zero while `differing` is 0.
            result.delta_sum += delta;
            result.max_delta = std::max(result.max_delta, delta);
        }
    }
    std::uint64_t const area = std::uint64_t {result.width} * result.height;
    // Two empty images have no area; the mean is then 0 instead of a division by zero.
    result.mean_delta = area == 0 ? 0.0 : static_cast<double>(result.delta_sum) / static_cast<double>(area);
    return result;
}

} // namespace diff

namespace {

// PDFium decodes whole, without a bound, the cross-reference streams and the
// object streams it meets while loading the file and the content streams of
// the page it draws, and keeps the object streams it decoded; streams that
// decode to gigabytes make it run out of memory and end the process. The raw
// reader bounds each decode and the object streams it keeps, so a file whose
// structure streams passed those bounds, or a page whose content streams
// reach the cap, is refused before PDFium sees it.
std::expected<void, Error> check_decoded_sizes(core::Document const& document, std::uint32_t page)
{
    auto const refused = [](std::string const& what, std::string_view streams, std::string_view whole) {
        return std::unexpected(Error(fmt::format(
            "{}; PDFium would run out of memory on {}, so the {} is not handed to PDFium", what, streams, whole)));
    };
    // The file's structure streams come first, because they matter whichever page is drawn. Only
    // the first capped stream is named; one is enough to refuse the file.
    if (!document.raw.capped_streams.empty()) {
        raw::CappedStream const& capped = document.raw.capped_streams.front();
        std::string const stream = fmt::format("{} {}",
            capped.kind == raw::StructureStream::XrefStream ? "cross-reference stream" : "object stream",
            raw::object::write_reference(capped.object));
        // This limit is on the sum of the kept object streams, so the named stream is the one that
        // crossed it and may be small itself. The other message concerns the size of a single
        // stream.
        if (capped.limit == raw::StreamLimit::KeptObjectStreams) {
            return refused(fmt::format("{} takes the file's decoded object streams past {} bytes, the limit on "
                                       "what is kept",
                               stream, raw::max_kept_object_stream_bytes),
                "them", "file");
        }
        return refused(fmt::format("{} decodes to {} bytes or more, the decoding limit", stream, raw::max_decoded_size),
            "it", "file");
    }
    // This depends on the page: another page of the same file may still be compared.
    if (auto const stream = core::content_stream_at_decode_cap(document, page)) {
        return refused(fmt::format("content stream {} decodes to {} bytes or more, the decoding limit",
                           raw::object::write_reference(*stream), raw::max_decoded_size),
            "it", "page");
    }
    return {};
}

} // namespace

std::expected<void, Error> run_compare(command::Compare const& compare, Output& out, bool pretty)
{
    // The path is printed once the image is written; one that cannot be
    // printed is refused before anything is rendered or written.
    auto output_text = path_text(compare.output);
    if (!output_text) {
        auto error = std::move(output_text.error());
        error.context(fmt::format("writing {}", displayed(compare.output)));
        return std::unexpected(std::move(error));
    }
    auto document = open_page(compare.file, compare.page);
    if (!document) {
        return std::unexpected(std::move(document.error()));
    }
    // Loaded before any rendering, so a missing library is reported without first spending time on
    // our own image.
    auto const loaded = pdfium::load_library(compare.pdfium);
    if (!loaded) {
        return std::unexpected(loaded.error());
    }

    if (auto checked = check_decoded_sizes(*document, compare.page); !checked) {
        auto error = std::move(checked.error());
        error.context(fmt::format("rendering page {} with PDFium", compare.page));
        return std::unexpected(about_file(std::move(error), compare.file));
    }

    render::RenderOptions options;
    // Both engines get the same scale; otherwise the sizes would differ and the pixels would not
    // line up.
    options.scale = compare.scale;
    auto const ours = render::render_page(*document, compare.page, options);
    if (!ours) {
        auto error = Error::from_chain(render::render_error_chain(ours.error()));
        error.context(fmt::format("rendering page {} with {}", compare.page, builtin_engine_name));
        return std::unexpected(about_file(std::move(error), compare.file));
    }
    auto const theirs = pdfium::render_page(*document, compare.page, compare.scale);
    if (!theirs) {
        Error error(pdfium::error_text(theirs.error()));
        // A geometry error wraps an error of our own renderer, so its full chain replaces the
        // plain text set above.
        if (auto const* geometry = std::get_if<pdfium::Geometry>(&theirs.error())) {
            error = Error::from_chain(render::render_error_chain(geometry->error));
        }
        error.context(fmt::format("rendering page {} with PDFium", compare.page));
        return std::unexpected(about_file(std::move(error), compare.file));
    }
    // The document's memory goes before the images are compared.
    document = std::unexpected(Error(""));

    // The views borrow the pixels of `ours` and `theirs`, which must stay alive through this call.
    // The document is already gone here.
    auto const result = diff::pixel_diff(
        {ours->pixels, ours->width, ours->height}, {theirs->pixels, theirs->width, theirs->height}, compare.tolerance);
    // Passing the input file as `keep` makes the writer refuse an output path that would overwrite
    // the PDF being compared.
    if (auto written = png::write_rgba(compare.output, result.pixels, result.width, result.height, compare.file);
        !written) {
        auto error = std::move(written.error());
        error.context(fmt::format("writing {}", displayed(compare.output)));
        return std::unexpected(std::move(error));
    }
    std::uint64_t const area = std::uint64_t {result.width} * result.height;
    auto value = core::json::Value::object();
    // A fraction from 0 to 1, not a percentage: 50 differing pixels on a 100x100 canvas give
    // 0.005. The keys are set in byte order.
    value.set(
        "differing_fraction", area == 0 ? 0.0 : static_cast<double>(result.differing) / static_cast<double>(area));
    value.set("differing_pixels", result.differing);
    value.set("height", result.height);
    value.set("max_channel_delta", result.max_delta);
    value.set("mean_delta", result.mean_delta);
    value.set("output", std::move(*output_text));
    value.set("pdfium_version", (*loaded)->version);
    value.set("width", result.width);
    return write_value(out, value, pretty);
}

} // namespace quorven::cli

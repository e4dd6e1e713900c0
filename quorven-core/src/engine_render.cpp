// Drawing pages with the engine: the page's declared boxes and a raster of
// the page under a transform the caller chooses.

#include <quorven/core/engine.h>

#include "engine_internal.h"

#include <algorithm>
#include <cstring>

namespace quorven::core {

namespace engine_detail {
namespace {

// Plain numbers and flags, so the shim can fill it under the engine's longjmp. A box's four floats
// mean something only while its `_set` flag is 1; zeros alone can't tell a missing box from a
// declared one.
struct GeometryShimOut {
    int media_set = 0;
    float media[4] = {};
    int crop_set = 0;
    float crop[4] = {};
    int rotate = 0;
};

// Reads four numbers of a rectangle array; 0 when the value is no such
// array.
int read_box(fz_context* context, pdf_obj* box, float* out)
{
    if (!pdf_is_array(context, box) || pdf_array_len(context, box) != 4) {
        return 0;
    }
    for (int i = 0; i < 4; ++i) {
        pdf_obj* number = pdf_array_get(context, box, i);
        // Leaving here keeps the numbers already stored in `out`, so callers go by the return
        // value and not by the array.
        if (!pdf_is_number(context, number)) {
            return 0;
        }
        out[i] = pdf_to_real(context, number);
    }
    return 1;
}

int geometry_shim(fz_context* context, pdf_obj* page, GeometryShimOut* out, ShimError* error) noexcept
{
    fz_try(context)
    {
        // The lookup climbs from the page through its parents, since a page may inherit its boxes
        // and rotation from a page tree node.
        out->media_set = read_box(context, pdf_dict_get_inheritable(context, page, PDF_NAME(MediaBox)), out->media);
        out->crop_set = read_box(context, pdf_dict_get_inheritable(context, page, PDF_NAME(CropBox)), out->crop);
        // A missing /Rotate reads as 0.
        out->rotate = pdf_to_int(context, pdf_dict_get_inheritable(context, page, PDF_NAME(Rotate)));
    }
    fz_catch(context)
    {
        copy_caught(context, error);
        return error->code;
    }
    return 0;
}

struct DrawShimIn {
    float page_to_pixel[6] = {};
    int width = 0;
    int height = 0;
    int clip[4] = {};
    int annotations = 1;
};

// Draws into `samples` (width × height × 4 bytes, already holding the
// background). The engine applies the page's own transform (its box, its
// /Rotate and its /UserUnit) before the one it is given, so it is given the
// inverse of the page's transform followed by the caller's: the product is
// the caller's transform exactly.
int draw_shim(fz_context* context, pdf_document* document, int index, DrawShimIn const* in, unsigned char* samples,
    ShimError* error) noexcept
{
    pdf_page* page = nullptr;
    fz_pixmap* pixmap = nullptr;
    fz_device* device = nullptr;
    // These three are assigned inside fz_try and read in fz_always. Without fz_var their values
    // could be lost when an error jumps out, and the drops would miss them or get garbage.
    fz_var(page);
    fz_var(pixmap);
    fz_var(device);
    fz_try(context)
    {
        page = pdf_load_page(context, document, index);
        fz_rect page_box;
        fz_matrix page_ctm;
        pdf_page_transform(context, page, &page_box, &page_ctm);
        fz_matrix const wanted {in->page_to_pixel[0], in->page_to_pixel[1], in->page_to_pixel[2], in->page_to_pixel[3],
            in->page_to_pixel[4], in->page_to_pixel[5]};
        // fz_concat applies its left matrix first. If the page's transform flips a 200-high page,
        // (10, 30) becomes (10, 170), the inverse brings it back to (10, 30), and a wanted scale
        // of 2 puts it at (20, 60).
        fz_matrix const ctm = fz_concat(fz_invert_matrix(page_ctm), wanted);
        // The pixmap borrows `samples`, so dropping it leaves the pixels with the caller. Three
        // colours and one alpha make 4 bytes a pixel, hence a stride of width × 4.
        pixmap = fz_new_pixmap_with_data(
            context, fz_device_rgb(context), in->width, in->height, nullptr, 1, in->width * 4, samples);
        fz_irect const clip {in->clip[0], in->clip[1], in->clip[2], in->clip[3]};
        device = fz_new_draw_device_with_bbox(context, fz_identity, pixmap, &clip);
        // The order sets what lies on top: annotations paint over the contents, and widgets over
        // both.
        pdf_run_page_contents(context, page, device, ctm, nullptr);
        if (in->annotations) {
            pdf_run_page_annots(context, page, device, ctm, nullptr);
            pdf_run_page_widgets(context, page, device, ctm, nullptr);
        }
        // Closing finishes the device's pending work, so it comes before the drop; after an error
        // the device is dropped unclosed.
        fz_close_device(context, device);
    }
    fz_always(context)
    {
        fz_drop_device(context, device);
        fz_drop_pixmap(context, pixmap);
        fz_drop_page(context, page ? &page->super : nullptr);
    }
    fz_catch(context)
    {
        copy_caught(context, error);
        return error->code;
    }
    return 0;
}

std::uint8_t channel_byte(float value)
{
    // Written as a negation so that NaN, which fails every comparison, gives 0 too and never
    // reaches the cast below.
    if (!(value > 0.0F)) {
        return 0;
    }
    if (value >= 1.0F) {
        return 255;
    }
    // Adding a half rounds to nearest: 0.5 gives 127.5 + 0.5 = 128.
    return static_cast<std::uint8_t>(value * 255.0F + 0.5F);
}

} // namespace
} // namespace engine_detail

std::expected<EnginePageGeometry, EngineFailure> EngineDocument::page_geometry(std::uint32_t index) const
{
    if (index >= m_state->page_count) {
        return std::unexpected(engine_detail::page_out_of_range());
    }
    // Held until the return, so both the page lookup and the shim run under it.
    std::lock_guard const lock(m_state->use_mutex);
    engine_detail::GeometryShimOut out;
    engine_detail::ShimError error;
    pdf_obj* page = engine_detail::page_object(*m_state, index);
    if (!page) {
        return std::unexpected(engine_detail::page_not_found(index));
    }
    int const code = engine_detail::geometry_shim(m_state->context(), page, &out, &error);
    if (code != 0) {
        return std::unexpected(EngineFailure {code, error.message});
    }
    auto const rect = [](float const* corners) {
        return normalised_rect(static_cast<double>(corners[0]), static_cast<double>(corners[1]),
            static_cast<double>(corners[2]), static_cast<double>(corners[3]));
    };
    EnginePageGeometry geometry;
    if (out.media_set) {
        geometry.media_box = rect(out.media);
    }
    if (out.crop_set) {
        geometry.crop_box = rect(out.crop);
    }
    geometry.rotation = page_rotation(out.rotate);
    return geometry;
}

// Only an index outside the page list returns an error. When the drawing itself fails, the raster
// still comes back, with `failure` set and whatever was painted before the error.
std::expected<EngineRaster, EngineFailure> EngineDocument::draw_page(
    std::uint32_t index, EngineDrawRequest const& request) const
{
    if (index >= m_state->page_count) {
        return std::unexpected(engine_detail::page_out_of_range());
    }
    // Widened before multiplying: 70000 × 70000 is 4,900,000,000, more than 32 bits hold.
    std::size_t const pixel_count = std::size_t {request.width} * request.height;
    EngineRaster raster;
    // The background, premultiplied.
    std::uint8_t const alpha = engine_detail::channel_byte(request.background[3]);
    std::array<std::uint8_t, 4> fill {};
    for (std::size_t i = 0; i < 3; ++i) {
        // Multiplied as floats and rounded once: background (1, 0.5, 0, 0.5) is stored as 128, 64,
        // 0, 128.
        fill[i] = engine_detail::channel_byte(request.background[i] * request.background[3]);
    }
    fill[3] = alpha;
    raster.pixels.resize(pixel_count * 4);
    // Opaque white (four times 255) and full transparency (four zeros) take the memset; opaque
    // black, 0, 0, 0, 255, needs the loop.
    if (fill[0] == fill[1] && fill[1] == fill[2] && fill[2] == fill[3]) {
        std::memset(raster.pixels.data(), fill[0], raster.pixels.size());
    } else {
        for (std::size_t i = 0; i < pixel_count; ++i) {
            std::memcpy(raster.pixels.data() + i * 4, fill.data(), 4);
        }
    }

    engine_detail::DrawShimIn in;
    for (std::size_t i = 0; i < 6; ++i) {
        in.page_to_pixel[i] = static_cast<float>(request.page_to_pixel[i]);
    }
    in.width = static_cast<int>(request.width);
    in.height = static_cast<int>(request.height);
    for (std::size_t i = 0; i < 4; ++i) {
        in.clip[i] = request.clip[i];
    }
    in.annotations = request.annotations ? 1 : 0;
    engine_detail::ShimError error;
    int code = 0;
    {
        // The lock covers the engine call alone, since filling and scanning the pixels touch only
        // this call's own buffer.
        std::lock_guard const lock(m_state->use_mutex);
        code = engine_detail::draw_shim(
            m_state->context(), m_state->document, static_cast<int>(index), &in, raster.pixels.data(), &error);
    }
    if (code != 0) {
        raster.failure = EngineFailure {code, error.message};
    }
    if (alpha == 255) {
        // The engine composites over an opaque background and never lowers
        // alpha, so the whole image stays opaque.
        raster.opaque = true;
    } else {
        raster.opaque = true;
        // Starts at the first alpha byte and steps a pixel at a time. A page that paints every
        // pixel fully counts as opaque even over a transparent background, and so does an empty
        // image.
        for (std::size_t i = 3; i < raster.pixels.size(); i += 4) {
            if (raster.pixels[i] != 255) {
                raster.opaque = false;
                break;
            }
        }
    }
    return raster;
}

} // namespace quorven::core

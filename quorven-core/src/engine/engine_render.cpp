// Drawing pages with the engine: the page's declared boxes and a raster of
// the page under a transform the caller chooses.

#include <quorven/core/engine.h>

#include "engine/engine_guard.h"
#include "engine/engine_internal.h"

#include <quorven/raw/filters.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace quorven::core {

namespace engine_detail {
namespace {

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
        out->media_set = read_box(context, pdf_dict_get_inheritable(context, page, PDF_NAME(MediaBox)), out->media);
        out->crop_set = read_box(context, pdf_dict_get_inheritable(context, page, PDF_NAME(CropBox)), out->crop);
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

// What follows runs the page as the engine's own pdf_run_page_contents,
// pdf_run_page_annots and pdf_run_page_widgets do (MuPDF 1.21), with one
// difference: the run processor is made here, so that its callbacks can be
// guarded and every operator counted against the drawing's budget. The
// engine offers no other way in: its page runs make their processors
// themselves, and the draw device hears nothing while forms paint nothing.

// Runs the page's content through a guarded run processor, as the engine's
// page run does: with the page's default colour spaces, and inside the
// page's transparency group when the page has one.
void run_page_contents(fz_context* context, pdf_page* page, fz_device* device, fz_matrix ctm, RunGuard* guard)
{
    pdf_processor* run = nullptr;
    fz_default_colorspaces* default_cs = nullptr;
    fz_colorspace* colorspace = nullptr;
    RunGuard* const outer_guard = active_run_guard;
    fz_var(run);
    fz_var(default_cs);
    fz_var(colorspace);
    fz_try(context)
    {
        default_cs = pdf_load_default_colorspaces(context, page->doc, page);
        if (default_cs) {
            fz_set_default_colorspaces(context, device, default_cs);
        }
        fz_rect mediabox;
        fz_matrix page_ctm;
        pdf_page_transform(context, page, &mediabox, &page_ctm);
        ctm = fz_concat(page_ctm, ctm);
        mediabox = fz_transform_rect(mediabox, ctm);
        pdf_obj* resources = pdf_page_resources(context, page);
        pdf_obj* contents = pdf_page_contents(context, page);
        if (page->transparency) {
            pdf_obj* group = pdf_page_group(context, page);
            if (group) {
                pdf_obj* space = pdf_dict_get(context, group, PDF_NAME(CS));
                if (space) {
                    fz_try(context)
                    {
                        colorspace = pdf_load_colorspace(context, space);
                    }
                    fz_catch(context)
                    {
                        fz_rethrow_if(context, FZ_ERROR_TRYLATER);
                        fz_warn(context, "Ignoring Page blending colorspace.");
                    }
                    if (!fz_is_valid_blend_colorspace(context, colorspace)) {
                        fz_warn(context, "Ignoring invalid Page blending colorspace: %s.",
                            fz_colorspace_name(context, colorspace));
                        fz_drop_colorspace(context, colorspace);
                        colorspace = nullptr;
                    }
                }
            } else {
                colorspace = fz_keep_colorspace(context, fz_default_output_intent(context, default_cs));
            }
            fz_begin_group(context, device, mediabox, colorspace, 1, 0, 0, 1);
        }
        run = pdf_new_run_processor(context, device, ctm, "View", nullptr, default_cs, &guard->budget->cookie);
        guard_run_processor(run, guard);
        active_run_guard = guard;
        pdf_process_contents(context, run, page->doc, resources, contents, &guard->budget->cookie);
        pdf_close_processor(context, run);
        if (page->transparency) {
            fz_end_group(context, device);
        }
    }
    fz_always(context)
    {
        active_run_guard = outer_guard;
        pdf_drop_processor(context, run);
        fz_drop_colorspace(context, colorspace);
        fz_drop_default_colorspaces(context, default_cs);
    }
    fz_catch(context)
    {
        fz_rethrow(context);
    }
}

// Draws the appearance of one annotation or widget as the engine's
// annotation run does: widgets only with both a field type and a name, and
// annotations flagged NoRotate turned back about their upper left corner.
void run_annotation(
    fz_context* context, pdf_page* page, pdf_annot* annot, fz_device* device, fz_matrix ctm, RunGuard* guard)
{
    pdf_processor* run = nullptr;
    fz_default_colorspaces* default_cs = nullptr;
    RunGuard* const outer_guard = active_run_guard;
    fz_var(run);
    fz_var(default_cs);
    pdf_obj* object = pdf_annot_obj(context, annot);
    pdf_annot_push_local_xref(context, annot);
    if (pdf_name_eq(context, pdf_dict_get(context, object, PDF_NAME(Subtype)), PDF_NAME(Widget))
        && (!pdf_dict_get_inheritable(context, object, PDF_NAME(FT))
            || !pdf_dict_get_inheritable(context, object, PDF_NAME(T)))) {
        pdf_annot_pop_local_xref(context, annot);
        return;
    }
    fz_try(context)
    {
        default_cs = pdf_load_default_colorspaces(context, page->doc, page);
        if (default_cs) {
            fz_set_default_colorspaces(context, device, default_cs);
        }
        fz_rect mediabox;
        fz_matrix page_ctm;
        pdf_page_transform(context, page, &mediabox, &page_ctm);
        if (pdf_dict_get_int(context, object, PDF_NAME(F)) & PDF_ANNOT_IS_NO_ROTATE) {
            int const rotate = pdf_to_int(context, pdf_dict_get_inheritable(context, page->obj, PDF_NAME(Rotate)));
            fz_rect const rect = pdf_dict_get_rect(context, object, PDF_NAME(Rect));
            fz_point const corner = fz_transform_point_xy(rect.x0, rect.y1, page_ctm);
            page_ctm = fz_concat(page_ctm, fz_translate(-corner.x, -corner.y));
            page_ctm = fz_concat(page_ctm, fz_rotate(static_cast<float>(-rotate)));
            page_ctm = fz_concat(page_ctm, fz_translate(corner.x, corner.y));
        }
        ctm = fz_concat(page_ctm, ctm);
        run = pdf_new_run_processor(context, device, ctm, "View", nullptr, default_cs, &guard->budget->cookie);
        guard_run_processor(run, guard);
        active_run_guard = guard;
        pdf_process_annot(context, run, annot, &guard->budget->cookie);
        pdf_close_processor(context, run);
    }
    fz_always(context)
    {
        active_run_guard = outer_guard;
        pdf_drop_processor(context, run);
        fz_drop_default_colorspaces(context, default_cs);
        pdf_annot_pop_local_xref(context, annot);
    }
    fz_catch(context)
    {
        fz_rethrow(context);
    }
}

// Draws into `samples` (width × height × 4 bytes, already holding the
// background). The engine applies the page's own transform (its box, its
// /Rotate and its /UserUnit) before the one it is given, so it is given the
// inverse of the page's transform followed by the caller's: the product is
// the caller's transform exactly. Every run counts against `guard`'s budget;
// once it is spent, nothing more is drawn.
int draw_shim(fz_context* context, pdf_document* document, int index, DrawShimIn const* in, unsigned char* samples,
    RunGuard* guard, ShimError* error) noexcept
{
    pdf_page* page = nullptr;
    fz_pixmap* pixmap = nullptr;
    fz_device* device = nullptr;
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
        fz_matrix const ctm = fz_concat(fz_invert_matrix(page_ctm), wanted);
        pixmap = fz_new_pixmap_with_data(
            context, fz_device_rgb(context), in->width, in->height, nullptr, 1, in->width * 4, samples);
        fz_irect const clip {in->clip[0], in->clip[1], in->clip[2], in->clip[3]};
        device = fz_new_draw_device_with_bbox(context, fz_identity, pixmap, &clip);
        run_page_contents(context, page, device, ctm, guard);
        if (in->annotations) {
            for (pdf_annot* annot = pdf_first_annot(context, page); annot && guard->budget->cookie.abort == 0;
                annot = pdf_next_annot(context, annot)) {
                run_annotation(context, page, annot, device, ctm, guard);
            }
            for (pdf_annot* widget = pdf_first_widget(context, page); widget && guard->budget->cookie.abort == 0;
                widget = pdf_next_widget(context, widget)) {
                run_annotation(context, page, widget, device, ctm, guard);
            }
        }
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

// How much a filter the engine decodes can grow its data at most, as the
// raw reader bounds it; infinity for a filter of no known bound, so that its
// stream is decoded to find out.
double filter_growth(fz_context* context, pdf_obj* name)
{
    if (pdf_name_eq(context, name, PDF_NAME(FlateDecode)) || pdf_name_eq(context, name, PDF_NAME(Fl))) {
        return 1032;
    }
    if (pdf_name_eq(context, name, PDF_NAME(LZWDecode)) || pdf_name_eq(context, name, PDF_NAME(LZW))) {
        return 4096;
    }
    if (pdf_name_eq(context, name, PDF_NAME(RunLengthDecode)) || pdf_name_eq(context, name, PDF_NAME(RL))) {
        return 64;
    }
    if (pdf_name_eq(context, name, PDF_NAME(ASCII85Decode)) || pdf_name_eq(context, name, PDF_NAME(A85))) {
        return 4;
    }
    if (pdf_name_eq(context, name, PDF_NAME(ASCIIHexDecode)) || pdf_name_eq(context, name, PDF_NAME(AHx))
        || pdf_name_eq(context, name, PDF_NAME(Crypt))) {
        return 1;
    }
    return std::numeric_limits<double>::infinity();
}

// Whether the decoded data of `stream` runs past `cap` bytes. A stream whose
// /Length and filters could not make it that long is answered without
// decoding; any other is decoded into one small buffer over and over, so
// that the memory it takes does not grow with it. A read that fails ends
// the data there, as it does for the engine's interpreter.
int runs_past_cap(fz_context* context, pdf_obj* stream, std::uint64_t cap)
{
    pdf_obj* const filter = pdf_dict_get(context, stream, PDF_NAME(Filter));
    double bound = static_cast<double>(std::max(pdf_dict_get_int(context, stream, PDF_NAME(Length)), 0));
    if (pdf_is_array(context, filter)) {
        for (int i = 0, count = pdf_array_len(context, filter); i < count; ++i) {
            bound *= filter_growth(context, pdf_array_get(context, filter, i));
        }
    } else if (filter) {
        bound *= filter_growth(context, filter);
    }
    if (bound <= static_cast<double>(cap)) {
        return 0;
    }
    fz_stream* data = pdf_open_stream(context, stream);
    std::uint64_t decoded = 0;
    fz_var(decoded);
    fz_try(context)
    {
        unsigned char chunk[16384];
        while (decoded <= cap) {
            std::size_t const got = fz_read(context, data, chunk, sizeof chunk);
            if (got == 0) {
                break;
            }
            decoded += got;
        }
    }
    fz_always(context)
    {
        fz_drop_stream(context, data);
    }
    fz_catch(context)
    {
        fz_rethrow(context);
    }
    return decoded > cap ? 1 : 0;
}

// The first content stream of `page` (its /Contents, or each stream of the
// array there) whose decoded data runs past `cap`, as its object number and
// generation; 0 in `out_num` when none does. Entries that are no streams
// are passed over, as the engine's interpreter passes them.
int content_cap_shim(
    fz_context* context, pdf_obj* page, std::uint64_t cap, int* out_num, int* out_generation, ShimError* error) noexcept
{
    *out_num = 0;
    fz_try(context)
    {
        pdf_obj* const contents = pdf_dict_get(context, page, PDF_NAME(Contents));
        int const count = pdf_is_array(context, contents) ? pdf_array_len(context, contents) : 1;
        for (int i = 0; i < count && *out_num == 0; ++i) {
            pdf_obj* const entry = pdf_is_array(context, contents) ? pdf_array_get(context, contents, i) : contents;
            if (pdf_is_indirect(context, entry) && pdf_is_stream(context, entry)
                && runs_past_cap(context, entry, cap)) {
                *out_num = pdf_to_num(context, entry);
                *out_generation = pdf_to_gen(context, entry);
            }
        }
    }
    fz_catch(context)
    {
        copy_caught(context, error);
        return error->code;
    }
    return 0;
}

// The first content stream of page `index` that decodes past the cap, found
// once per page and kept in `state`. A page whose streams cannot be read
// has none: the drawing then meets what stopped the check and says so.
// Call with the document's lock held.
std::optional<raw::ObjRef> content_past_cap(DocumentState& state, std::uint32_t index)
{
    if (auto const found = state.content_past_cap.find(index); found != state.content_past_cap.end()) {
        return found->second;
    }
    std::optional<raw::ObjRef> result;
    int num = 0;
    int generation = 0;
    ShimError error;
    if (pdf_obj* page = page_object(state, index); page
        && content_cap_shim(state.context(), page, raw::max_decoded_size, &num, &generation, &error) == 0 && num > 0
        && generation >= 0 && generation <= std::numeric_limits<std::uint16_t>::max()) {
        result = raw::ObjRef {static_cast<std::uint32_t>(num), static_cast<std::uint16_t>(generation)};
    }
    state.content_past_cap.emplace(index, result);
    return result;
}

std::uint8_t channel_byte(float value)
{
    if (!(value > 0.0F)) {
        return 0;
    }
    if (value >= 1.0F) {
        return 255;
    }
    return static_cast<std::uint8_t>(value * 255.0F + 0.5F);
}

} // namespace
} // namespace engine_detail

std::expected<EnginePageGeometry, EngineFailure> EngineDocument::page_geometry(std::uint32_t index) const
{
    if (index >= m_state->page_count) {
        return std::unexpected(engine_detail::page_out_of_range());
    }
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

std::expected<EngineRaster, EngineFailure> EngineDocument::draw_page(
    std::uint32_t index, EngineDrawRequest const& request) const
{
    if (index >= m_state->page_count) {
        return std::unexpected(engine_detail::page_out_of_range());
    }
    std::size_t const pixel_count = std::size_t {request.width} * request.height;
    EngineRaster raster;
    // The background, premultiplied.
    std::uint8_t const alpha = engine_detail::channel_byte(request.background[3]);
    std::array<std::uint8_t, 4> fill {};
    for (std::size_t i = 0; i < 3; ++i) {
        fill[i] = engine_detail::channel_byte(request.background[i] * request.background[3]);
    }
    fill[3] = alpha;
    raster.pixels.resize(pixel_count * 4);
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
    engine_detail::WorkBudget budget;
    budget.limit = engine_work_budget;
    budget.cancel = request.stop;
    engine_detail::RunGuard guard;
    guard.budget = &budget;
    int code = 0;
    {
        std::lock_guard const lock(m_state->use_mutex);
        raster.content_past_cap = engine_detail::content_past_cap(*m_state, index);
        if (!raster.content_past_cap) {
            code = engine_detail::draw_shim(m_state->context(), m_state->document, static_cast<int>(index), &in,
                raster.pixels.data(), &guard, &error);
        }
    }
    raster.budget_spent = budget.exhausted;
    raster.stopped = budget.cancelled;
    if (code != 0 && !budget.exhausted && !budget.cancelled) {
        raster.failure = EngineFailure {code, error.message};
    }
    if (alpha == 255) {
        // The engine composites over an opaque background and never lowers
        // alpha, so the whole image stays opaque.
        raster.opaque = true;
    } else {
        raster.opaque = true;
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

// The engine side of the page capture: object access through handles, capped
// stream reads, and the engine run with the capture device.
//
// The engine's device interface (MuPDF 1.21) reports no marked content with
// properties, so a processor of our own stands in front of the engine's run
// processor: it recognises the operator markers of the rewrite, tells the
// device which operator is current, swallows the markers and forwards every
// other operator. Before it switches operators it forwards an identity `cm`,
// because the run processor holds text back until the next state change and
// would otherwise report one operator's glyphs under the next operator.

#include "capture/engine_capture.h"

#include "engine/engine_guard.h"
#include "engine/engine_internal.h"

#include <quorven/raw/filters.h>
#include <quorven/raw/parser.h>
#include <quorven/raw/text.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <utility>

namespace quorven::core::capture {

using engine_detail::active_run_guard;
using engine_detail::copy_caught;
using engine_detail::RunGuard;
using engine_detail::ShimError;

namespace {

// CaptureEngine keeps its object references through this context, so its destructor drops them
// through the same one.
fz_context* context_of(EngineDocument& document)
{
    return document.state().context();
}

pdf_document* pdf_of(EngineDocument& document)
{
    return document.state().document;
}

// ---------------------------------------------------------------------------
// Object access shims. Each one runs a single engine call under fz_try.

pdf_obj* dict_get_shim(fz_context* context, pdf_obj* dict, char const* key) noexcept
{
    // The result is borrowed from the dictionary: nothing here adds a reference, so callers hand
    // it to CaptureEngine::keep, which takes one.
    pdf_obj* result = nullptr;
    // fz_try is built on setjmp. A local that changes inside the try block and is read after a
    // throw would have an indeterminate value without fz_var.
    fz_var(result);
    fz_try(context)
    {
        // The test looks through a reference, so `dict` may be indirect. An object of another kind
        // gives null, like a missing key.
        if (pdf_is_dict(context, dict)) {
            result = pdf_dict_gets(context, dict, key);
        }
    }
    fz_catch(context)
    {
        // A load that throws is answered like an absent entry, so callers have one empty case to
        // handle.
        result = nullptr;
    }
    return result;
}

// Follows references until a direct object is reached. The result is borrowed from the document,
// as with dict_get_shim.
pdf_obj* resolve_shim(fz_context* context, pdf_obj* object) noexcept
{
    pdf_obj* result = nullptr;
    fz_var(result);
    fz_try(context)
    {
        result = pdf_resolve_indirect_chain(context, object);
    }
    fz_catch(context)
    {
        result = nullptr;
    }
    return result;
}

// Serves both CaptureEngine::element and CaptureEngine::array_length: it writes the length, and
// looks an element up when `index` is not negative. array_length passes -1 to get the length
// alone.
pdf_obj* element_shim(fz_context* context, pdf_obj* array, int index, int* length) noexcept
{
    pdf_obj* result = nullptr;
    fz_var(result);
    fz_try(context)
    {
        // For anything but an array `*length` is not written, so callers set it to 0 before the
        // call.
        if (pdf_is_array(context, array)) {
            *length = pdf_array_len(context, array);
            if (index >= 0) {
                result = pdf_array_get(context, array, index);
            }
        }
    }
    fz_catch(context)
    {
        result = nullptr;
    }
    return result;
}

// Unlike the shims above, this one returns a new reference that the caller owns and must drop;
// CaptureEngine::object does so once it has its handle.
pdf_obj* new_indirect_shim(fz_context* context, pdf_document* document, int num, int generation) noexcept
{
    pdf_obj* result = nullptr;
    fz_var(result);
    fz_try(context)
    {
        result = pdf_new_indirect(context, document, num, generation);
    }
    fz_catch(context)
    {
        result = nullptr;
    }
    return result;
}

// The object number of the stream that `object` is (through its reference,
// or as the stream's own resolved dictionary); 0 when it is no stream. The
// engine tells streams only by their number, and a resolved dictionary only
// knows the number of the object it sits in.
int stream_number_shim(fz_context* context, pdf_document* document, pdf_obj* object) noexcept
{
    int result = 0;
    pdf_obj* loaded = nullptr;
    fz_var(result);
    fz_var(loaded);
    fz_try(context)
    {
        // A reference knows its own number, so asking whether that object is a stream is enough.
        if (pdf_is_indirect(context, object)) {
            if (pdf_is_stream(context, object)) {
                result = pdf_to_num(context, object);
            }
        } else if (pdf_is_dict(context, object)) {
            // A dictionary nested in a stream's dictionary reports the same parent number as the
            // stream's dictionary itself. If object 12 is a stream with a /DecodeParms dictionary,
            // both answer 12, so the number alone does not settle it.
            int const num = pdf_obj_parent_num(context, object);
            if (num > 0 && pdf_obj_num_is_stream(context, document, num)) {
                loaded = pdf_load_object(context, document, num);
                // Comparing pointers tells the two apart: the object loaded under the number is
                // the outer dictionary, so /DecodeParms of object 12 differs from it and the
                // result stays 0.
                if (loaded == object) {
                    result = num;
                }
            }
        }
    }
    fz_always(context)
    {
        // pdf_load_object returned a reference of ours. It is dropped on both ways out; when
        // nothing was loaded the pointer is null, which the engine's drop accepts.
        pdf_drop_obj(context, loaded);
    }
    fz_catch(context)
    {
        result = 0;
    }
    return result;
}

// Filled by page_setup_shim. Both pointers are borrowed from the document until
// CaptureEngine::page keeps them; `box` holds x0, y0, x1, y1 in that order.
struct PageSetupOut {
    pdf_obj* page = nullptr;
    pdf_obj* resources = nullptr;
    float box[4] = {};
};

int page_setup_shim(fz_context* context, pdf_obj* page, PageSetupOut* out) noexcept
{
    fz_try(context)
    {
        out->page = page;
        // Resources and the two boxes may stand on a parent node of the page tree, so they are
        // looked up through the page's ancestors too.
        out->resources = pdf_dict_get_inheritable(context, out->page, PDF_NAME(Resources));
        fz_rect media = pdf_to_rect(context, pdf_dict_get_inheritable(context, out->page, PDF_NAME(MediaBox)));
        // A missing or malformed /MediaBox reads as an empty rectangle. US Letter, 612 by 792
        // points, takes its place.
        if (fz_is_empty_rect(media)) {
            media = fz_make_rect(0, 0, 612, 792);
        }
        fz_rect crop = pdf_to_rect(context, pdf_dict_get_inheritable(context, out->page, PDF_NAME(CropBox)));
        // The crop box narrows the media box and cannot widen it: media 0 0 612 792 with crop 10
        // 10 700 700 gives 10 10 612 700. An empty or missing crop box leaves the media box as it
        // is.
        if (!fz_is_empty_rect(crop)) {
            media = fz_intersect_rect(media, crop);
        }
        out->box[0] = media.x0;
        out->box[1] = media.y0;
        out->box[2] = media.x1;
        out->box[3] = media.y1;
    }
    fz_catch(context)
    {
        return 1;
    }
    return 0;
}

// Reads at most `cap` + 1 bytes of a stream's decoded data into a buffer of
// the engine's, so that a decompression bomb is cut at the cap instead of
// exhausting memory.
// The stream's decoded data, up to `cap` + 1 bytes; `stopped` says whether a
// read failed on the way (the engine then ends the data where it failed).
int stream_shim(
    fz_context* context, pdf_document* document, int num, std::uint64_t cap, fz_buffer** out, int* stopped) noexcept
{
    fz_stream* stream = nullptr;
    fz_buffer* buffer = nullptr;
    fz_var(stream);
    fz_var(buffer);
    fz_try(context)
    {
        stream = pdf_open_stream_number(context, document, num);
        buffer = fz_new_buffer(context, 4096);
        // The one byte beyond the cap is how the caller learns that there was more: stream_data
        // sets `cut` when the buffer holds more than `cap` bytes.
        std::uint64_t const limit = cap + 1;
        for (;;) {
            // Growing a full buffer first keeps `room` above zero. A request for zero bytes would
            // return zero and be taken for the end of the data.
            if (buffer->len == buffer->cap) {
                fz_grow_buffer(context, buffer);
            }
            std::size_t const room = buffer->cap - buffer->len;
            // With a cap of 5000 the limit is 5001. Once the first 4096 bytes are in, at most 905
            // more are asked for, however much the buffer has grown.
            std::uint64_t const wanted = std::min<std::uint64_t>(room, limit - buffer->len);
            std::size_t const got
                = fz_read(context, stream, buffer->data + buffer->len, static_cast<std::size_t>(wanted));
            if (got == 0) {
                break;
            }
            buffer->len += got;
            if (buffer->len >= limit) {
                break;
            }
        }
        *stopped = stream->error;
    }
    fz_always(context)
    {
        fz_drop_stream(context, stream);
    }
    fz_catch(context)
    {
        // The buffer is dropped here on failure alone; on success it goes to the caller, who must
        // drop it.
        fz_drop_buffer(context, buffer);
        return 1;
    }
    *out = buffer;
    return 0;
}

// The stream's data as the file holds it, before its filters.
int raw_stream_shim(fz_context* context, pdf_document* document, int num, fz_buffer** out) noexcept
{
    // No local changes inside this try block, so there is nothing to declare with fz_var. The
    // buffer written to `out` belongs to the caller.
    fz_try(context)
    {
        *out = pdf_load_raw_stream_number(context, document, num);
    }
    fz_catch(context)
    {
        return 1;
    }
    return 0;
}

// The engine keeps reals as 32-bit floats. The shortest decimal that reads
// back as the same float is, for numbers written with up to seven
// significant digits, the number the file wrote; reading it as a double
// gives 0.01 instead of 0.0099999998.
double widen_real(float value)
{
    std::array<char, 64> buffer {};
    // The float overload is what makes this work. Widened to double before printing, 0.01f would
    // come out as 0.009999999776482582.
    auto const written = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    // Plain widening is the answer if the conversion to text fails.
    double result = static_cast<double>(value);
    if (written.ec == std::errc {}) {
        (void)std::from_chars(buffer.data(), written.ptr, result);
    }
    return result;
}

// Direct values only: no call below resolves a reference, so none throws.
raw::Object convert(fz_context* context, pdf_obj* object, int depth, bool stream_dict = false)
{
    raw::Object result;
    // A null object and anything nested too deeply become a default raw::Object. The outermost
    // value has depth 0, so levels 0 to 32 are converted and level 33 is not.
    if (!object || depth > 32) {
        return result;
    }
    // References must be dealt with first. The type tests below look through a reference, which
    // can load an object and throw, and no fz_try surrounds this function. Stopping here also ends
    // the recursion on objects that refer to each other.
    if (pdf_is_indirect(context, object)) {
        int const num = pdf_to_num(context, object);
        int const generation = pdf_to_gen(context, object);
        // raw::ObjRef holds unsigned fields, the generation in 16 bits. A negative number becomes
        // 0, and so does a generation outside 0 to 65535: 70000 gives 0 instead of wrapping to
        // 4464.
        result.value = raw::ObjRef {static_cast<std::uint32_t>(std::max(num, 0)),
            generation < 0 || generation > 65535 ? std::uint16_t {0} : static_cast<std::uint16_t>(generation)};
        return result;
    }
    if (pdf_is_bool(context, object)) {
        result.value = pdf_to_bool(context, object) != 0;
    } else if (pdf_is_int(context, object)) {
        result.value = static_cast<std::int64_t>(pdf_to_int64(context, object));
    } else if (pdf_is_real(context, object)) {
        result.value = widen_real(pdf_to_real(context, object));
    } else if (pdf_is_string(context, object)) {
        // Strings may contain zero bytes, so the data is taken by its length and not as a C
        // string.
        auto const* data = reinterpret_cast<std::uint8_t const*>(pdf_to_str_buf(context, object));
        result.value = raw::String {raw::Bytes(data, data + pdf_to_str_len(context, object)), false};
    } else if (pdf_is_name(context, object)) {
        char const* name = pdf_to_name(context, object);
        result.value = raw::Name {raw::to_bytes(name)};
    } else if (pdf_is_array(context, object)) {
        raw::Array array;
        int const length = pdf_array_len(context, object);
        array.reserve(static_cast<std::size_t>(std::max(length, 0)));
        for (int i = 0; i < length; ++i) {
            // `stream_dict` stays false for nested values: a PDF stream is an object of its own
            // and can appear inside another value by reference only.
            array.push_back(convert(context, pdf_array_get(context, object, i), depth + 1));
        }
        result.value = std::move(array);
    } else if (pdf_is_dict(context, object)) {
        raw::Dict dict;
        int const length = pdf_dict_len(context, object);
        dict.entries.reserve(static_cast<std::size_t>(std::max(length, 0)));
        for (int i = 0; i < length; ++i) {
            raw::DictEntry entry;
            entry.key = raw::to_bytes(pdf_to_name(context, pdf_dict_get_key(context, object, i)));
            entry.value = convert(context, pdf_dict_get_val(context, object, i), depth + 1);
            dict.entries.push_back(std::move(entry));
        }
        // Wrapping the dictionary as a stream records what kind of object it is. The data is not
        // read here; that is the work of CaptureEngine::stream_data.
        if (stream_dict) {
            raw::Stream stream;
            stream.dict = std::move(dict);
            result.value = std::move(stream);
        } else {
            result.value = std::move(dict);
        }
    }
    return result;
}

// ---------------------------------------------------------------------------
// The capture device.

// A clip the engine pushed, with what the device needs to tell a pattern
// fill (a clip pushed and popped by the same operator around the pattern's
// cells) from an ordinary clip.
enum class ClipKind : std::uint8_t { Path, Text, Mask, Image };

// `op` is the operator that was current at the push and `event_mark` the number of events its slot
// held then. pop_clip compares the first with the operator of the pop and cuts the slot back to
// the second.
struct ClipEntry {
    ClipKind kind = ClipKind::Path;
    // Page-space bounds of what is inside all clips up to this one.
    Box box;
    // False when neither this clip nor the ones around it gave a usable box; `box` means nothing
    // then.
    bool bounded = false;
    std::optional<std::uint64_t> op;
    std::size_t event_mark = 0;
    // Set for ClipKind::Image alone. Its box is the image's full area, while `box` above is
    // already cut to the outer clips.
    ImageEvent image {};
};

// Exact comparison is enough: both boxes come from image_box, and the same matrix gives the same
// doubles.
bool same_box(Box const& a, Box const& b)
{
    return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
}

// The state one run shares between the front processor, which sets `current`, and the device
// callbacks, which file what they are told under it. CaptureEngine::run creates it, and it must
// outlive the device and the processors, which hold plain pointers to it.
struct DeviceState {
    DeviceRun run;
    // The interpreter's operators count against it; its cookie ends the run.
    engine_detail::WorkBudget budget;
    // One flag for each slot of `run.slots`, borrowed from the caller of CaptureEngine::run. An
    // index checked against the slots is therefore valid here too.
    std::vector<bool> const* form_flags = nullptr;
    // Empty until the first marker has been met; reports that arrive before it are counted in
    // `run.outside`.
    std::optional<std::uint64_t> current;
    std::vector<ClipEntry> clips;
    // Both depths are counters and not flags, because a pattern cell or a mask can itself use
    // patterns and masks.
    int tile_depth = 0;
    int mask_depth = 0;
    Box page_box;
    // A C++ exception must not pass through the engine's C frames. Callbacks catch it and set
    // this, and CaptureEngine::run turns it into a failure at the end.
    bool failed = false;
    RunLimits limits;
    // A glyph's advance and outline as the engine measured them, with the
    // flags of those it has.
    std::map<std::pair<void*, int>, PackedGlyph> glyph_cache;

    // Notes that the current operator reached the device, without an event. Clips, groups and
    // shapes without a usable box use it, so that the operator still counts as reported.
    void mark()
    {
        if (!current) {
            ++run.outside;
        } else if (*current < run.slots.size()) {
            run.slots[*current].reported = true;
        }
    }

    void record(DeviceEvent event)
    {
        if (!current) {
            ++run.outside;
            return;
        }
        // A marker's number comes from the content and can lie beyond the slots the caller asked
        // for; such reports are left out.
        if (*current >= run.slots.size()) {
            return;
        }
        OperatorSlot& slot = run.slots[*current];
        slot.reported = true;
        // Inside a tile or a soft mask the engine paints the pattern cell or
        // the mask, not the page.
        if (tile_depth > 0 || mask_depth > 0) {
            return;
        }
        // For an operator flagged as a form the report is noted, but the events of what the form
        // draws are not kept.
        if ((*form_flags)[*current]) {
            return;
        }
        slot.events.push_back(std::move(event));
    }

    // Each entry's box is already cut to the clips outside it, so the innermost entry alone gives
    // the answer.
    [[nodiscard]] std::optional<Box> clip_box() const
    {
        if (clips.empty() || !clips.back().bounded) {
            return std::nullopt;
        }
        return clips.back().box;
    }

    void push_clip(ClipKind kind, std::optional<Box> box)
    {
        ClipEntry entry;
        entry.kind = kind;
        entry.op = current;
        if (current && *current < run.slots.size()) {
            // Everything the operator reports from here to the matching pop lies behind this mark,
            // which lets pop_clip discard exactly that part.
            entry.event_mark = run.slots[*current].events.size();
        }
        // Read before the new entry goes on the stack; afterwards clip_box would return that entry
        // itself.
        std::optional<Box> const outer = clip_box();
        if (box && outer) {
            entry.box = Box {std::max(box->x0, outer->x0), std::max(box->y0, outer->y0), std::min(box->x1, outer->x1),
                std::min(box->y1, outer->y1)};
            // Clips that do not overlap would give an inverted box. An outer clip from x 0 to 100
            // and a new one from 150 to 200 yield 150 to 100, which becomes an empty box at 150.
            entry.box.x1 = std::max(entry.box.x1, entry.box.x0);
            entry.box.y1 = std::max(entry.box.y1, entry.box.y0);
            entry.bounded = true;
        } else if (box || outer) {
            // With one box known, that one holds. A text clip gives none and so keeps the bounds
            // of the clip around it.
            entry.box = box ? *box : *outer;
            entry.bounded = true;
        }
        clips.push_back(entry);
    }

    void pop_clip()
    {
        if (clips.empty()) {
            // A pop without a push changes nothing.
            return;
        }
        ClipEntry const entry = clips.back();
        clips.pop_back();
        // A pattern fill: the operator that pushed the clip pops it again
        // after the pattern's cells, which are not what the page shows. The
        // painted area is the clip's own.
        if (!current || entry.op != current || *current >= run.slots.size() || (*form_flags)[*current]) {
            // An ordinary clip is pushed by one operator and popped under a later one, so its `op`
            // differs from `current` and the slot stays as it is.
            return;
        }
        if (tile_depth > 0 || mask_depth > 0) {
            return;
        }
        OperatorSlot& slot = run.slots[*current];
        if (entry.kind == ClipKind::Path && entry.bounded) {
            // If the slot held one event at the push and holds three now, it is cut back to one
            // and the clip's box becomes the second. The minimum keeps resize from adding events
            // should the slot be shorter than the mark.
            slot.events.resize(std::min(slot.events.size(), entry.event_mark));
            slot.events.push_back(BoxEvent {entry.box});
        } else if (entry.kind == ClipKind::Image) {
            // An image with a soft mask is drawn as a clip by the mask and
            // the image itself inside it, over the same area: the image's own
            // event stands, not the mask's. Otherwise the clip was a stencil
            // mask filled with a pattern, whose cells are not what the page
            // shows.
            auto const drawn = std::find_if(
                slot.events.begin() + static_cast<std::ptrdiff_t>(std::min(slot.events.size(), entry.event_mark)),
                slot.events.end(), [&](DeviceEvent const& event) {
                    // The search starts at the mark, so an equal image the operator drew before
                    // this clip does not count.
                    auto const* image = std::get_if<ImageEvent>(&event);
                    return image && same_box(image->box, entry.image.box);
                });
            if (drawn == slot.events.end()) {
                slot.events.resize(std::min(slot.events.size(), entry.event_mark));
                slot.events.push_back(entry.image);
            }
        }
    }
};

// `base` must stay the first member. The engine passes back a pointer to it, and state_of casts
// that pointer to the whole structure.
struct CaptureFzDevice {
    fz_device base;
    DeviceState* state;
};

DeviceState& state_of(fz_device* device)
{
    return *reinterpret_cast<CaptureFzDevice*>(device)->state;
}

// Called first in every device callback, before any C++ object is alive in
// it: content that makes the engine report without end (forms that draw
// each other many times over) is stopped by unwinding the engine's run.
void check_budget(fz_context* context, fz_device* device)
{
    DeviceState& state = state_of(device);
    ++state.run.reports;
    // A limit of 0 means no limit. With a limit of 100 the hundred-and-first report ends the run.
    if (state.limits.max_reports != 0 && state.run.reports > state.limits.max_reports) {
        state.run.budget_spent = true;
        // fz_throw jumps out with longjmp and skips destructors, so callbacks make this call
        // before they create anything that needs one.
        fz_throw(context, FZ_ERROR_ABORT, "capture budget spent");
    }
    // The shared flag is looked at once in 1024 reports, which keeps the cost low. Relaxed order
    // is enough because no other data is read on the strength of it.
    if ((state.run.reports & 1023) == 0 && state.limits.cancel
        && state.limits.cancel->load(std::memory_order_relaxed)) {
        state.run.cancelled = true;
        fz_throw(context, FZ_ERROR_ABORT, "capture cancelled");
    }
}

// Tight bounds of a path through a transform: curves by their extremes.
struct PathBounds {
    fz_matrix ctm;
    // The bounds start inverted, so the first point sets all four of them without a special case.
    double x0 = std::numeric_limits<double>::infinity();
    double y0 = std::numeric_limits<double>::infinity();
    double x1 = -std::numeric_limits<double>::infinity();
    double y1 = -std::numeric_limits<double>::infinity();
    // The current point and the start of the current subpath, both already transformed to page
    // space like the bounds.
    double cx = 0;
    double cy = 0;
    double sx = 0;
    double sy = 0;
    // Tells an empty path, whose bounds are still infinite, from one with points; path_box tests
    // it.
    bool any = false;

    void add_point(double x, double y)
    {
        any = true;
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x);
        y1 = std::max(y1, y);
    }
    // Works in double so that the sums do not lose more precision than the engine's floats already
    // have.
    void transform(double x, double y, double& out_x, double& out_y) const
    {
        out_x = x * static_cast<double>(ctm.a) + y * static_cast<double>(ctm.c) + static_cast<double>(ctm.e);
        out_y = x * static_cast<double>(ctm.b) + y * static_cast<double>(ctm.d) + static_cast<double>(ctm.f);
    }
};

// The extremes of one coordinate of a cubic Bézier in [0, 1] (roots of the
// derivative), added through `add`.
template<typename Add>
void cubic_extremes(double p0, double p1, double p2, double p3, Add add)
{
    // The three values are the coefficients of the derivative divided by 3, written as a t² + b t
    // + c. For the coordinates 0, 1, 1, 0 they are 0, -2 and 1, so the extreme lies at t = 0.5,
    // where the curve reaches 0.75 although its control points reach 1.
    double const a = -p0 + 3 * p1 - 3 * p2 + p3;
    double const b = 2 * (p0 - 2 * p1 + p2);
    double const c = p1 - p0;
    auto try_t = [&](double t) {
        // The ends of the curve are left out because the caller has both end points in the bounds
        // anyway.
        if (t > 0 && t < 1) {
            add(t);
        }
    };
    // With `a` near zero the derivative is a straight line and the quadratic formula would divide
    // by almost nothing. If `b` vanishes as well, the derivative is constant and the curve has no
    // extreme inside.
    if (std::abs(a) < 1e-12) {
        if (std::abs(b) > 1e-12) {
            try_t(-c / b);
        }
        return;
    }
    double const discriminant = b * b - 4 * a * c;
    // Without real roots the coordinate runs one way along the whole curve, so its end points
    // bound it.
    if (discriminant < 0) {
        return;
    }
    double const root = std::sqrt(discriminant);
    try_t((-b + root) / (2 * a));
    try_t((-b - root) / (2 * a));
}

void bounds_moveto(fz_context*, void* arg, float x, float y)
{
    auto& bounds = *static_cast<PathBounds*>(arg);
    bounds.transform(static_cast<double>(x), static_cast<double>(y), bounds.cx, bounds.cy);
    // Remembered for bounds_closepath, which returns the current point to it.
    bounds.sx = bounds.cx;
    bounds.sy = bounds.cy;
    bounds.add_point(bounds.cx, bounds.cy);
}

void bounds_lineto(fz_context*, void* arg, float x, float y)
{
    auto& bounds = *static_cast<PathBounds*>(arg);
    bounds.transform(static_cast<double>(x), static_cast<double>(y), bounds.cx, bounds.cy);
    bounds.add_point(bounds.cx, bounds.cy);
}

void bounds_curveto(fz_context*, void* arg, float x1, float y1, float x2, float y2, float x3, float y3)
{
    auto& bounds = *static_cast<PathBounds*>(arg);
    // The curve starts at the current point, which is already in page space. Transforming the
    // control points first gives the same curve as transforming its points, because the matrix is
    // affine.
    double p[4][2] = {{bounds.cx, bounds.cy}, {}, {}, {}};
    bounds.transform(static_cast<double>(x1), static_cast<double>(y1), p[1][0], p[1][1]);
    bounds.transform(static_cast<double>(x2), static_cast<double>(y2), p[2][0], p[2][1]);
    bounds.transform(static_cast<double>(x3), static_cast<double>(y3), p[3][0], p[3][1]);
    auto at = [&](double t, int axis) {
        double const u = 1 - t;
        return u * u * u * p[0][axis] + 3 * u * u * t * p[1][axis] + 3 * u * t * t * p[2][axis]
            + t * t * t * p[3][axis];
    };
    // Adds the whole point at `t`, not just the axis whose extreme it is. The point lies on the
    // curve, so the bounds do not grow beyond it.
    auto add_t = [&](double t) { bounds.add_point(at(t, 0), at(t, 1)); };
    cubic_extremes(p[0][0], p[1][0], p[2][0], p[3][0], add_t);
    cubic_extremes(p[0][1], p[1][1], p[2][1], p[3][1], add_t);
    bounds.cx = p[3][0];
    bounds.cy = p[3][1];
    bounds.add_point(bounds.cx, bounds.cy);
}

// The closing line joins two points that are already in the bounds, so there is no point to add;
// what follows continues from the subpath's start.
void bounds_closepath(fz_context*, void* arg)
{
    auto& bounds = *static_cast<PathBounds*>(arg);
    bounds.cx = bounds.sx;
    bounds.cy = bounds.sy;
}

int walk_path_shim(fz_context* context, fz_path const* path, PathBounds* bounds) noexcept
{
    // The null entries are optional callbacks. Without them the engine expresses rectangles and
    // the short curve forms through the four given here, so those shapes are measured too.
    static fz_path_walker const walker
        = {bounds_moveto, bounds_lineto, bounds_curveto, bounds_closepath, nullptr, nullptr, nullptr, nullptr};
    fz_try(context)
    {
        fz_walk_path(context, path, &walker, bounds);
    }
    fz_catch(context)
    {
        return 1;
    }
    return 0;
}

// Gives no box for a path without points and for one whose coordinates overflowed or are not
// numbers. Callers then mark the operator instead of recording a shape.
std::optional<Box> path_box(fz_context* context, fz_path const* path, fz_matrix ctm)
{
    PathBounds bounds;
    bounds.ctm = ctm;
    if (walk_path_shim(context, path, &bounds) != 0 || !bounds.any) {
        return std::nullopt;
    }
    if (!std::isfinite(bounds.x0) || !std::isfinite(bounds.y0) || !std::isfinite(bounds.x1)
        || !std::isfinite(bounds.y1)) {
        return std::nullopt;
    }
    return Box {bounds.x0, bounds.y0, bounds.x1, bounds.y1};
}

bool finite(Box const& box)
{
    return std::isfinite(box.x0) && std::isfinite(box.y0) && std::isfinite(box.x1) && std::isfinite(box.y1);
}

// The pattern the other painting callbacks follow: check the budget, measure, then record an event
// or just mark the operator. Colour, opacity and fill rule do not enter the event.
void device_fill_path(fz_context* context, fz_device* device, fz_path const* path, int, fz_matrix ctm, fz_colorspace*,
    float const*, float, fz_color_params) noexcept
{
    // Must stay the first statement, since it can leave the function by longjmp.
    check_budget(context, device);
    DeviceState& state = state_of(device);
    try {
        std::optional<Box> const box = path_box(context, path, ctm);
        if (!box) {
            state.mark();
            return;
        }
        state.record(BoxEvent {*box});
    } catch (...) {
        state.failed = true;
    }
}

// Takes the path's box and widens it on each side by the reach of the pen.
void device_stroke_path(fz_context* context, fz_device* device, fz_path const* path, fz_stroke_state const* stroke,
    fz_matrix ctm, fz_colorspace*, float const*, float, fz_color_params) noexcept
{
    check_budget(context, device);
    DeviceState& state = state_of(device);
    try {
        std::optional<Box> box = path_box(context, path, ctm);
        if (!box) {
            state.mark();
            return;
        }
        // Without a stroke state a line width of 1 is assumed; a negative width counts as 0.
        double const half = std::max(0.0, stroke ? static_cast<double>(stroke->linewidth) : 1.0) / 2;
        double const a = static_cast<double>(ctm.a);
        double const b = static_cast<double>(ctm.b);
        double const c = static_cast<double>(ctm.c);
        double const d = static_cast<double>(ctm.d);
        // Half the line width is the radius of a round pen, and this is how far its transformed
        // circle reaches along x. With a width of 2 and a scale of 3, `half` is 1 and the box
        // grows by 3 on each side; under a pure rotation it grows by 1 at any angle.
        double const grow_x = half * std::sqrt(a * a + c * c);
        double const grow_y = half * std::sqrt(b * b + d * d);
        box->x0 -= grow_x;
        box->x1 += grow_x;
        box->y0 -= grow_y;
        box->y1 += grow_y;
        // The growth can overflow even where the path's own box was finite, so the box is tested
        // again.
        if (!finite(*box)) {
            state.mark();
            return;
        }
        state.record(BoxEvent {*box});
    } catch (...) {
        state.failed = true;
    }
}

void device_clip_path(fz_context* context, fz_device* device, fz_path const* path, int, fz_matrix ctm, fz_rect) noexcept
{
    check_budget(context, device);
    DeviceState& state = state_of(device);
    try {
        // A clip paints nothing, so the operator is marked and no event is recorded.
        state.mark();
        // An entry is pushed even when the path has no box, because the engine will send a pop for
        // this clip and the stack must stay in step.
        state.push_clip(ClipKind::Path, path_box(context, path, ctm));
    } catch (...) {
        state.failed = true;
    }
}

// Pushes an entry like that of a filled clip path, so that the matching pop finds one.
void device_clip_stroke_path(fz_context* context, fz_device* device, fz_path const* path, fz_stroke_state const*,
    fz_matrix ctm, fz_rect) noexcept
{
    check_budget(context, device);
    device_clip_path(context, device, path, 0, ctm, fz_infinite_rect);
}

// Both values are for a font size of 1; GlyphRunEvent scales them to thousandths.
struct GlyphFacts {
    float advance = 0;
    fz_rect outline {};
};

int glyph_facts_shim(fz_context* context, fz_font* font, int gid, int wmode, GlyphFacts* out) noexcept
{
    fz_try(context)
    {
        out->advance = fz_advance_glyph(context, font, gid, wmode);
        // The identity matrix makes the outline independent of where and how large the glyph is
        // shown, which is why one measurement per font and glyph can be cached.
        out->outline = fz_bound_glyph(context, font, gid, fz_identity);
    }
    fz_catch(context)
    {
        return 1;
    }
    return 0;
}

// The engine's glyphs normalised: an item without a glyph (gid -1) carries
// the further characters of a one-to-many mapping and joins the glyph before
// it; U+FFFD (no mapping) counts as no text.
GlyphRunEvent glyph_run(fz_context* context, DeviceState& state, fz_text const* text, fz_matrix ctm, GlyphPaint paint)
{
    GlyphRunEvent event;
    event.paint = paint;
    GlyphRun& run = *event.run;
    run.ctm = {ctm.a, ctm.b, ctm.c, ctm.d, ctm.e, ctm.f};
    // A null text gives an event with an empty run.
    for (fz_text_span const* span = text ? text->head : nullptr; span; span = span->next) {
        run.glyphs.reserve(run.glyphs.size() + static_cast<std::size_t>(std::max(span->len, 0)));
        for (int i = 0; i < span->len; ++i) {
            fz_text_item const& item = span->items[i];
            // Zero, negative values and U+FFFD all mean that the engine has no character for the
            // item.
            bool const has_text = item.ucs > 0 && item.ucs != 0xFFFD;
            if (item.gid < 0) {
                // The last glyph's characters end the texts, so that these
                // extend them.
                if (!run.glyphs.empty() && has_text) {
                    // A ligature mapped to "ffi" arrives as a glyph with "f" and two items with
                    // gid -1. Both are appended here, so the one glyph ends with the text "ffi".
                    // Such an item with no glyph before it in the run is dropped.
                    PackedGlyph& last = run.glyphs.back();
                    last.flags |= PackedGlyph::has_text;
                    raw::object::append_utf8(run.texts, static_cast<char32_t>(item.ucs));
                    last.text_size = raw::saturate_u32(run.texts.size() - last.text_start);
                }
                continue;
            }
            // The writing mode changes the advance, so it is folded into the key: glyph 5 has the
            // key 10 in horizontal text and 11 in vertical text.
            auto key = std::make_pair(static_cast<void*>(span->font), item.gid * 2 + static_cast<int>(span->wmode));
            auto found = state.glyph_cache.find(key);
            if (found == state.glyph_cache.end()) {
                // Stored even when the measurement fails, then without flags, so the engine is not
                // asked again for a glyph it could not measure.
                PackedGlyph measured;
                GlyphFacts facts;
                if (glyph_facts_shim(context, span->font, item.gid, static_cast<int>(span->wmode), &facts) == 0) {
                    measured.advance = facts.advance;
                    measured.flags |= PackedGlyph::has_width;
                    fz_rect const r = facts.outline;
                    // The engine bounds an empty glyph by a tiny sentinel.
                    bool const empty = fz_is_empty_rect(r) || (r.x1 - r.x0 < 1e-5f && r.y1 - r.y0 < 1e-5f);
                    if (!empty && !fz_is_infinite_rect(r)) {
                        measured.outline = {r.x0, r.y0, r.x1, r.y1};
                        measured.flags |= PackedGlyph::has_outline;
                    }
                }
                found = state.glyph_cache.emplace(key, measured).first;
            }
            // The cached entry is shared by all uses of the glyph. Placement and text belong to
            // this one use and are set on the copy.
            PackedGlyph glyph = found->second;
            // The span gives the scale and rotation for all of its items; the position is the
            // item's own.
            glyph.placement = {span->trm.a, span->trm.b, span->trm.c, span->trm.d, item.x, item.y};
            glyph.text_start = raw::saturate_u32(run.texts.size());
            if (has_text) {
                glyph.flags |= PackedGlyph::has_text;
                raw::object::append_utf8(run.texts, static_cast<char32_t>(item.ucs));
            }
            // Comes out as 0 for a glyph without text, since nothing was appended after
            // `text_start` was taken.
            glyph.text_size = raw::saturate_u32(run.texts.size() - glyph.text_start);
            run.glyphs.push_back(glyph);
        }
    }
    return event;
}

} // namespace

// An advance of 0.5 at size 1 is returned as 500. An empty result means the engine could not
// measure the glyph. `index` must be below the number of glyphs in the run.
std::optional<double> GlyphRunEvent::width(std::size_t index) const
{
    PackedGlyph const& glyph = run->glyphs[index];
    if (!(glyph.flags & PackedGlyph::has_width)) {
        return std::nullopt;
    }
    return static_cast<double>(glyph.advance) * 1000.0;
}

// Unpacks one glyph of the run into doubles. As in width, `index` is not checked, and a missing
// flag leaves its field unset.
GlyphEvent GlyphRunEvent::glyph(std::size_t index) const
{
    PackedGlyph const& glyph = run->glyphs[index];
    GlyphEvent unpacked;
    unpacked.width = width(index);
    if (glyph.flags & PackedGlyph::has_outline) {
        auto const& r = glyph.outline;
        unpacked.outline = Box {static_cast<double>(r[0]) * 1000, static_cast<double>(r[1]) * 1000,
            static_cast<double>(r[2]) * 1000, static_cast<double>(r[3]) * 1000};
    }
    if (glyph.flags & PackedGlyph::has_text) {
        unpacked.text = std::string_view(run->texts).substr(glyph.text_start, glyph.text_size);
    }
    auto const& p = glyph.placement;
    Matrix const trm {static_cast<double>(p[0]), static_cast<double>(p[1]), static_cast<double>(p[2]),
        static_cast<double>(p[3]), static_cast<double>(p[4]), static_cast<double>(p[5])};
    auto const& c = run->ctm;
    Matrix const page {static_cast<double>(c[0]), static_cast<double>(c[1]), static_cast<double>(c[2]),
        static_cast<double>(c[3]), static_cast<double>(c[4]), static_cast<double>(c[5])};
    // Takes thousandths back to size 1, then applies the text placement, then the page matrix.
    // With a placement of 12 0 0 12 100 700 and an identity page matrix, an outline x of 500
    // becomes 0.5, then 6, and lands at 106.
    unpacked.transform = multiply(Matrix {0.001, 0, 0, 0.001, 0, 0}, multiply(trm, page));
    return unpacked;
}

namespace {

// Callers run check_budget first. From here on C++ objects are alive, and the engine call that
// measures glyphs sits behind glyph_facts_shim, so no engine error jumps over them.
void record_text(fz_context* context, fz_device* device, fz_text const* text, fz_matrix ctm, GlyphPaint paint) noexcept
{
    DeviceState& state = state_of(device);
    try {
        state.record(glyph_run(context, state, text, ctm, paint));
    } catch (...) {
        state.failed = true;
    }
}

void device_fill_text(fz_context* context, fz_device* device, fz_text const* text, fz_matrix ctm, fz_colorspace*,
    float const*, float, fz_color_params) noexcept
{
    check_budget(context, device);
    record_text(context, device, text, ctm, GlyphPaint::Fill);
}

void device_stroke_text(fz_context* context, fz_device* device, fz_text const* text, fz_stroke_state const*,
    fz_matrix ctm, fz_colorspace*, float const*, float, fz_color_params) noexcept
{
    check_budget(context, device);
    record_text(context, device, text, ctm, GlyphPaint::Stroke);
}

void device_clip_text(fz_context* context, fz_device* device, fz_text const* text, fz_matrix ctm, fz_rect) noexcept
{
    check_budget(context, device);
    // The glyphs are recorded before the clip is pushed, so this event is not part of what
    // pop_clip sees behind the clip's mark.
    record_text(context, device, text, ctm, GlyphPaint::Clip);
    DeviceState& state = state_of(device);
    try {
        // No box is worked out for the text, so the entry takes the bounds of the clip around it,
        // if there are any.
        state.push_clip(ClipKind::Text, std::nullopt);
    } catch (...) {
        state.failed = true;
    }
}

void device_clip_stroke_text(fz_context* context, fz_device* device, fz_text const* text, fz_stroke_state const*,
    fz_matrix ctm, fz_rect) noexcept
{
    check_budget(context, device);
    device_clip_text(context, device, text, ctm, fz_infinite_rect);
}

// Text in the invisible rendering mode still gives a full event; GlyphPaint::Invisible tells it
// from painted text.
void device_ignore_text(fz_context* context, fz_device* device, fz_text const* text, fz_matrix ctm) noexcept
{
    check_budget(context, device);
    record_text(context, device, text, ctm, GlyphPaint::Invisible);
}

int bound_shade_shim(fz_context* context, fz_shade* shade, fz_matrix ctm, fz_rect* out) noexcept
{
    fz_try(context)
    {
        *out = fz_bound_shade(context, shade, ctm);
    }
    fz_catch(context)
    {
        return 1;
    }
    return 0;
}

void device_fill_shade(
    fz_context* context, fz_device* device, fz_shade* shade, fz_matrix ctm, float, fz_color_params) noexcept
{
    check_budget(context, device);
    DeviceState& state = state_of(device);
    try {
        fz_rect bound = fz_infinite_rect;
        if (bound_shade_shim(context, shade, ctm, &bound) != 0) {
            // Set again because a failed call gives no bound to rely on; the shading then counts
            // as unbounded.
            bound = fz_infinite_rect;
        }
        // An extended shading is bounded by the engine's "infinite" box, which
        // is finite: the area painted is the clip's, or the page's.
        Box box = state.clip_box().value_or(state.page_box);
        // A shading with a real bound is cut to it. With a clip from x 0 to 100 and a shading from
        // 40 to 300 the event covers 40 to 100.
        if (!fz_is_infinite_rect(bound) && !fz_is_empty_rect(bound)) {
            box.x0 = std::max(box.x0, static_cast<double>(bound.x0));
            box.y0 = std::max(box.y0, static_cast<double>(bound.y0));
            // The outer maximum keeps a shading that lies outside the clip from giving an inverted
            // box; it becomes an empty one.
            box.x1 = std::max(box.x0, std::min(box.x1, static_cast<double>(bound.x1)));
            box.y1 = std::max(box.y0, std::min(box.y1, static_cast<double>(bound.y1)));
        }
        if (!finite(box)) {
            state.mark();
            return;
        }
        state.record(BoxEvent {box});
    } catch (...) {
        state.failed = true;
    }
}

// An image fills the unit square, so its four corners are transformed and the extremes taken,
// which also covers turned and mirrored images. The matrix 200 0 0 -100 50 400 gives x from 50 to
// 250 and y from 300 to 400.
Box image_box(fz_matrix ctm)
{
    double const xs[4] = {static_cast<double>(ctm.e), static_cast<double>(ctm.e + ctm.a),
        static_cast<double>(ctm.e + ctm.c), static_cast<double>(ctm.e + ctm.a + ctm.c)};
    double const ys[4] = {static_cast<double>(ctm.f), static_cast<double>(ctm.f + ctm.b),
        static_cast<double>(ctm.f + ctm.d), static_cast<double>(ctm.f + ctm.b + ctm.d)};
    return Box {*std::min_element(xs, xs + 4), *std::min_element(ys, ys + 4), *std::max_element(xs, xs + 4),
        *std::max_element(ys, ys + 4)};
}

void record_image(fz_device* device, fz_image const* image, fz_matrix ctm) noexcept
{
    DeviceState& state = state_of(device);
    try {
        Box const box = image_box(ctm);
        if (!finite(box)) {
            state.mark();
            return;
        }
        // Width and height are the image's own pixel counts, not its size on the page; the box
        // carries that.
        state.record(ImageEvent {
            static_cast<std::uint32_t>(std::max(image->w, 0)), static_cast<std::uint32_t>(std::max(image->h, 0)), box});
    } catch (...) {
        state.failed = true;
    }
}

void device_fill_image(
    fz_context* context, fz_device* device, fz_image* image, fz_matrix ctm, float, fz_color_params) noexcept
{
    check_budget(context, device);
    record_image(device, image, ctm);
}

// A stencil mask painted in one colour is recorded like an ordinary image.
void device_fill_image_mask(fz_context* context, fz_device* device, fz_image* image, fz_matrix ctm, fz_colorspace*,
    float const*, float, fz_color_params) noexcept
{
    check_budget(context, device);
    record_image(device, image, ctm);
}

void device_clip_image_mask(fz_context* context, fz_device* device, fz_image* image, fz_matrix ctm, fz_rect) noexcept
{
    check_budget(context, device);
    DeviceState& state = state_of(device);
    try {
        state.mark();
        Box const box = image_box(ctm);
        // A box that is not finite still pushes an entry, without bounds of its own, to keep
        // pushes and pops paired.
        state.push_clip(ClipKind::Image, finite(box) ? std::optional<Box>(box) : std::nullopt);
        // Must follow push_clip, which creates the entry. pop_clip compares this image's box with
        // those drawn inside the clip, and records this image if none matches.
        state.clips.back().image = ImageEvent {
            static_cast<std::uint32_t>(std::max(image->w, 0)), static_cast<std::uint32_t>(std::max(image->h, 0)), box};
    } catch (...) {
        state.failed = true;
    }
}

void device_pop_clip(fz_context* context, fz_device* device) noexcept
{
    check_budget(context, device);
    DeviceState& state = state_of(device);
    try {
        // Marked before the pop, so the operator counts as reported even when pop_clip leaves its
        // events alone.
        state.mark();
        state.pop_clip();
    } catch (...) {
        state.failed = true;
    }
}

void device_begin_mask(
    fz_context* context, fz_device* device, fz_rect, int, fz_colorspace*, float const*, fz_color_params) noexcept
{
    check_budget(context, device);
    DeviceState& state = state_of(device);
    state.mark();
    // Until device_end_mask lowers the depth, record drops the events of what is drawn, since that
    // is the mask and not the page.
    ++state.mask_depth;
}

void device_end_mask(fz_context* context, fz_device* device) noexcept
{
    check_budget(context, device);
    DeviceState& state = state_of(device);
    try {
        state.mark();
        // Held at zero, so that an end without a beginning cannot upset the count for later masks.
        state.mask_depth = std::max(0, state.mask_depth - 1);
        // The mask now acts as a clip until the matching pop.
        state.push_clip(ClipKind::Mask, std::nullopt);
    } catch (...) {
        state.failed = true;
    }
}

// A transparency group adds no event of its own: what is painted inside it reports itself.
void device_begin_group(fz_context* context, fz_device* device, fz_rect, fz_colorspace*, int, int, int, float) noexcept
{
    check_budget(context, device);
    state_of(device).mark();
}

void device_end_group(fz_context* context, fz_device* device) noexcept
{
    check_budget(context, device);
    state_of(device).mark();
}

int device_begin_tile(fz_context* context, fz_device* device, fz_rect, fz_rect, float, float, fz_matrix, int) noexcept
{
    check_budget(context, device);
    DeviceState& state = state_of(device);
    state.mark();
    ++state.tile_depth;
    // Zero tells the engine that the device has no stored copy of the cell, so it goes on to run
    // the cell's content.
    return 0;
}

// No mark is needed, because the operator was marked when the tile began.
void device_end_tile(fz_context* context, fz_device* device) noexcept
{
    check_budget(context, device);
    DeviceState& state = state_of(device);
    state.tile_depth = std::max(0, state.tile_depth - 1);
}

fz_device* new_capture_device(fz_context* context, DeviceState* state)
{
    // The engine hands out zeroed memory, so callbacks that are not set below stay null and the
    // engine skips them. This can throw and has to be called inside fz_try, as run_shim does.
    auto* device = reinterpret_cast<CaptureFzDevice*>(fz_new_device_of_size(context, sizeof(CaptureFzDevice)));
    // Not owned: dropping the device leaves the state alone, so its results can be read after the
    // run.
    device->state = state;
    device->base.fill_path = device_fill_path;
    device->base.stroke_path = device_stroke_path;
    device->base.clip_path = device_clip_path;
    device->base.clip_stroke_path = device_clip_stroke_path;
    device->base.fill_text = device_fill_text;
    device->base.stroke_text = device_stroke_text;
    device->base.clip_text = device_clip_text;
    device->base.clip_stroke_text = device_clip_stroke_text;
    device->base.ignore_text = device_ignore_text;
    device->base.fill_shade = device_fill_shade;
    device->base.fill_image = device_fill_image;
    device->base.fill_image_mask = device_fill_image_mask;
    device->base.clip_image_mask = device_clip_image_mask;
    device->base.pop_clip = device_pop_clip;
    device->base.begin_mask = device_begin_mask;
    device->base.end_mask = device_end_mask;
    device->base.begin_group = device_begin_group;
    device->base.end_group = device_end_group;
    device->base.begin_tile = device_begin_tile;
    device->base.end_tile = device_end_tile;
    return &device->base;
}

// ---------------------------------------------------------------------------
// The front processor.

struct FrontProcessor {
    // Must be the first member, because front_of casts the engine's processor pointer to this
    // structure.
    pdf_processor super;
    // The run processor that does the real work. It belongs to this one and is dropped by
    // front_drop.
    pdf_processor* chain;
    DeviceState* state;
    // The marker's own EMC follows it at once and is swallowed with it.
    int swallow_emc;
};

FrontProcessor* front_of(pdf_processor* processor)
{
    return reinterpret_cast<FrontProcessor*>(processor);
}

// One forwarding callback per processor member: copies the interpreter's
// optional-content hiding to the run processor, which tests its own.
template<auto Member>
struct Forward;

// The argument types are deduced from the member's own type, so one template fits all the operator
// callbacks whatever their parameters.
template<typename... Args, void (*pdf_processor::*Member)(fz_context*, pdf_processor*, Args...)>
struct Forward<Member> {
    static void call(fz_context* context, pdf_processor* processor, Args... args)
    {
        pdf_processor* chain = front_of(processor)->chain;
        // Copied before each call, because the interpreter changes the flag on the front processor
        // while content runs and does not know the one behind it.
        chain->hidden = processor->hidden;
        // The run processor may leave an operator without a callback; the operator is then passed
        // over.
        if (auto function = chain->*Member) {
            function(context, chain, args...);
        }
    }
};

// Returns the operator number of a marker, or -1 for marked content that is the page's own. A
// marker needs both the tag and an integer /MCID. A negative /MCID also counts as ordinary
// content, since front_BDC tests for values below 0.
int marker_mcid(fz_context* context, char const* tag, pdf_obj* cooked)
{
    if (!tag || std::strcmp(tag, "QuorvenOp") != 0) {
        return -1;
    }
    pdf_obj* mcid = pdf_dict_get(context, cooked, PDF_NAME(MCID));
    if (!pdf_is_int(context, mcid)) {
        return -1;
    }
    return pdf_to_int(context, mcid);
}

void front_BDC(fz_context* context, pdf_processor* processor, char const* tag, pdf_obj* raw_properties, pdf_obj* cooked)
{
    FrontProcessor* front = front_of(processor);
    if (front->state->budget.cookie.abort != 0) {
        // The run has ended: what follows was not executed.
        return;
    }
    int const mcid = marker_mcid(context, tag, cooked);
    if (mcid < 0) {
        // Marked content of the page goes through unchanged, with its EMC later, so the run
        // processor's nesting stays balanced.
        Forward<&pdf_processor::op_BDC>::call(context, processor, tag, raw_properties, cooked);
        return;
    }
    // Flush the text the run processor holds, under the operator it belongs
    // to; an identity concatenation changes nothing else.
    Forward<&pdf_processor::op_cm>::call(context, processor, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f);
    // Switched after the flush above and not before: the held text reaches the device during that
    // call and has to be filed under the previous operator.
    auto const index = static_cast<std::uint64_t>(mcid);
    front->state->current = index;
    // One more than the highest marker number met, so after the markers 0, 1 and 2 it is 3.
    front->state->run.seen = std::max(front->state->run.seen, index + 1);
    front->swallow_emc = 1;
}

void front_BMC(fz_context* context, pdf_processor* processor, char const* tag)
{
    // The next EMC belongs to this BMC and has to be forwarded.
    front_of(processor)->swallow_emc = 0;
    Forward<&pdf_processor::op_BMC>::call(context, processor, tag);
}

void front_EMC(fz_context* context, pdf_processor* processor)
{
    FrontProcessor* front = front_of(processor);
    // The run processor was not shown the marker's BDC, so its EMC must not reach it either, or it
    // would close marked content of the page.
    if (front->swallow_emc) {
        front->swallow_emc = 0;
        return;
    }
    Forward<&pdf_processor::op_EMC>::call(context, processor);
}

// A form hidden by optional content is not drawn at all: the run processor
// would still clip to its box, which would mark the operator as drawn.
void front_Do_form(fz_context* context, pdf_processor* processor, char const* name, pdf_obj* form, pdf_obj* resources)
{
    if (processor->hidden) {
        return;
    }
    Forward<&pdf_processor::op_Do_form>::call(context, processor, name, form, resources);
}

void front_close(fz_context* context, pdf_processor* processor)
{
    pdf_close_processor(context, front_of(processor)->chain);
}

// Dropping the front processor drops the run processor with it, which is why run_shim gives up its
// own pointer once the front one exists.
void front_drop(fz_context* context, pdf_processor* processor)
{
    pdf_drop_processor(context, front_of(processor)->chain);
}

// Sets one member of the processor to the callback that forwards it.
#define QUORVEN_FORWARD(member) front->super.member = Forward<&pdf_processor::member>::call;

pdf_processor* new_front_processor(fz_context* context, pdf_processor* chain, DeviceState* state)
{
    auto* front = static_cast<FrontProcessor*>(pdf_new_processor(context, sizeof(FrontProcessor)));
    // No reference is added: from here on the front processor owns `chain`. Both calls that can
    // fail in run_shim come before this point or leave ownership where it is.
    front->chain = chain;
    front->state = state;
    front->super.close_processor = front_close;
    front->super.drop_processor = front_drop;
    // Fills the members with plain forwarding first. The special handlers are assigned after it,
    // so that they replace whatever this put in their place.
    QUORVEN_PROCESSOR_OPS(QUORVEN_FORWARD)
    QUORVEN_FORWARD(op_END)
    front->super.op_BDC = front_BDC;
    front->super.op_BMC = front_BMC;
    front->super.op_EMC = front_EMC;
    front->super.op_Do_form = front_Do_form;
    // The run processor is created with the same usage, so both decide alike which optional
    // content is visible.
    front->super.usage = "View";
    return &front->super;
}

#undef QUORVEN_FORWARD

int run_shim(fz_context* context, pdf_document* document, pdf_obj* resources, unsigned char const* data,
    std::size_t size, fz_matrix ctm, DeviceState* state, RunGuard* guard, ShimError* error) noexcept
{
    fz_device* device = nullptr;
    pdf_processor* run = nullptr;
    pdf_processor* front = nullptr;
    fz_buffer* buffer = nullptr;
    // Put back in the fz_always block, so that a run started while another is active leaves the
    // outer run's guard in force.
    RunGuard* const outer_guard = active_run_guard;
    fz_var(device);
    fz_var(run);
    fz_var(front);
    fz_var(buffer);
    fz_try(context)
    {
        // The buffer points at the caller's bytes without copying or freeing them; they must stay
        // valid until the run is over.
        buffer = fz_new_buffer_from_shared_data(context, data, size);
        device = new_capture_device(context, state);
        run = pdf_new_run_processor(context, device, ctm, "View", nullptr, nullptr, &state->budget.cookie);
        engine_detail::guard_run_processor(run, guard);
        active_run_guard = guard;
        front = new_front_processor(context, run, state);
        // The front processor owns it now. If its creation throws, this line is not reached and
        // the block below drops `run` itself; without the reset it would be dropped twice.
        run = nullptr;
        // Despite its name this runs any content over the given resources.
        pdf_process_glyph(context, front, document, resources, buffer);
        // Closing the processor lets the run processor send the text it still holds, so it has to
        // happen before the device is closed.
        pdf_close_processor(context, front);
        fz_close_device(context, device);
    }
    fz_always(context)
    {
        active_run_guard = outer_guard;
        // Processors go before the device they draw on. On each path at most one of the two
        // pointers still stands for the run processor.
        pdf_drop_processor(context, front);
        pdf_drop_processor(context, run);
        fz_drop_device(context, device);
        fz_drop_buffer(context, buffer);
    }
    fz_catch(context)
    {
        copy_caught(context, error);
        // Not zero, because copy_caught replaces a zero code; a failed run cannot look like a
        // successful one.
        return error->code;
    }
    return 0;
}

// Draws the content into an image with the engine's own drawing device, with neither the front
// processor nor the capture device in between.
int render_shim(fz_context* context, pdf_document* document, pdf_obj* resources, unsigned char const* data,
    std::size_t size, fz_rect area, fz_pixmap** out) noexcept
{
    fz_pixmap* pixmap = nullptr;
    fz_device* device = nullptr;
    pdf_processor* run = nullptr;
    fz_buffer* buffer = nullptr;
    fz_var(pixmap);
    fz_var(device);
    fz_var(run);
    fz_var(buffer);
    fz_try(context)
    {
        // With the identity matrix one page unit is one pixel; the area is rounded to whole
        // pixels.
        fz_irect const box = fz_round_rect(area);
        pixmap = fz_new_pixmap_with_bbox(context, fz_device_rgb(context), box, nullptr, 0);
        // The pixmap has no alpha channel and its memory is not set when it is created, so it is
        // filled with white first.
        fz_clear_pixmap_with_value(context, pixmap, 255);
        device = fz_new_draw_device(context, fz_identity, pixmap);
        buffer = fz_new_buffer_from_shared_data(context, data, size);
        run = pdf_new_run_processor(context, device, fz_identity, "View", nullptr, nullptr, nullptr);
        pdf_process_glyph(context, run, document, resources, buffer);
        pdf_close_processor(context, run);
        fz_close_device(context, device);
    }
    fz_always(context)
    {
        pdf_drop_processor(context, run);
        fz_drop_device(context, device);
        fz_drop_buffer(context, buffer);
    }
    fz_catch(context)
    {
        // Dropped here on failure alone; on success the caller owns the pixmap.
        fz_drop_pixmap(context, pixmap);
        return 1;
    }
    *out = pixmap;
    return 0;
}

} // namespace

CaptureEngine::CaptureEngine(EngineDocument& document)
    : m_document(document)
{
}

// The engine's context is taken from the document, so the document has to outlive this object.
CaptureEngine::~CaptureEngine()
{
    fz_context* context = context_of(m_document);
    for (void* object : m_objects) {
        pdf_drop_obj(context, static_cast<pdf_obj*>(object));
    }
}

// Takes a reference of its own, so the object stays valid even when the document lets go of what
// it parsed. References are held until the destructor runs, and keeping the same object twice
// gives two handles.
ObjHandle CaptureEngine::keep(void* object)
{
    if (!object) {
        return no_object;
    }
    m_objects.push_back(pdf_keep_obj(context_of(m_document), static_cast<pdf_obj*>(object)));
    // Handles count from 1: the first object kept gets handle 1 and sits at position 0.
    return static_cast<ObjHandle>(m_objects.size());
}

void* CaptureEngine::at(ObjHandle handle) const
{
    // An unknown handle is treated like no_object, so the methods that use this give an empty
    // answer for both.
    if (handle == no_object || handle > m_objects.size()) {
        return nullptr;
    }
    return m_objects[handle - 1];
}

std::optional<EnginePageSetup> CaptureEngine::page(std::uint32_t index)
{
    PageSetupOut out;
    pdf_obj* object = engine_detail::page_object(m_document.state(), index);
    // page_object returns null both for an index past the end and for a page the walk of the tree
    // did not find.
    if (!object || page_setup_shim(context_of(m_document), object, &out) != 0 || !out.page) {
        return std::nullopt;
    }
    EnginePageSetup setup;
    setup.page = keep(out.page);
    // A page without resources gets no_object here and is still a valid page.
    setup.resources = keep(out.resources);
    setup.box = Box {static_cast<double>(out.box[0]), static_cast<double>(out.box[1]), static_cast<double>(out.box[2]),
        static_cast<double>(out.box[3])};
    return setup;
}

ObjHandle CaptureEngine::get(ObjHandle dict, std::string_view key)
{
    pdf_obj* object = static_cast<pdf_obj*>(at(dict));
    // The engine takes the key as a C string. A key such as "Font", a zero byte and "X" would be
    // cut short and find the entry for "Font".
    if (!object || key.find('\0') != std::string_view::npos) {
        return no_object;
    }
    std::string const text(key);
    return keep(dict_get_shim(context_of(m_document), object, text.c_str()));
}

ObjHandle CaptureEngine::get(ObjHandle dict, raw::ByteView key)
{
    return get(dict, raw::as_text(key));
}

ObjHandle CaptureEngine::element(ObjHandle array, std::size_t index)
{
    int length = 0;
    // The engine counts elements in int; a larger index could turn negative in the cast.
    if (index > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        return no_object;
    }
    return keep(
        element_shim(context_of(m_document), static_cast<pdf_obj*>(at(array)), static_cast<int>(index), &length));
}

std::size_t CaptureEngine::array_length(ObjHandle array)
{
    int length = 0;
    (void)element_shim(context_of(m_document), static_cast<pdf_obj*>(at(array)), -1, &length);
    return static_cast<std::size_t>(std::max(length, 0));
}

ObjHandle CaptureEngine::resolve(ObjHandle object)
{
    pdf_obj* value = static_cast<pdf_obj*>(at(object));
    if (!value) {
        return no_object;
    }
    if (!pdf_is_indirect(context_of(m_document), value)) {
        // A direct object keeps its handle, so resolving it again and again adds nothing to the
        // kept objects.
        return object;
    }
    return keep(resolve_shim(context_of(m_document), value));
}

ObjHandle CaptureEngine::object(raw::ObjRef reference)
{
    if (reference.num > static_cast<std::uint32_t>(std::numeric_limits<int>::max())) {
        return no_object;
    }
    fz_context* context = context_of(m_document);
    // Makes the reference without loading what it names, so a handle from here does not prove that
    // the object exists.
    pdf_obj* indirect = new_indirect_shim(
        context, pdf_of(m_document), static_cast<int>(reference.num), static_cast<int>(reference.generation));
    ObjHandle const handle = keep(indirect);
    // keep has added a reference of its own, so the one from the creation is given back. If the
    // creation failed, both calls get null and do nothing.
    pdf_drop_obj(context, indirect);
    return handle;
}

// Answers for a handle that is itself a reference. A resolved object gives no answer, even if it
// was reached through one.
std::optional<raw::ObjRef> CaptureEngine::reference(ObjHandle object)
{
    fz_context* context = context_of(m_document);
    pdf_obj* value = static_cast<pdf_obj*>(at(object));
    if (!value || !pdf_is_indirect(context, value)) {
        return std::nullopt;
    }
    int const num = pdf_to_num(context, value);
    int const generation = pdf_to_gen(context, value);
    return raw::ObjRef {static_cast<std::uint32_t>(std::max(num, 0)),
        generation < 0 || generation > 65535 ? std::uint16_t {0} : static_cast<std::uint16_t>(generation)};
}

bool CaptureEngine::is_stream(ObjHandle object)
{
    pdf_obj* value = static_cast<pdf_obj*>(at(object));
    return value && stream_number_shim(context_of(m_document), pdf_of(m_document), value) != 0;
}

raw::Object CaptureEngine::value(ObjHandle object)
{
    fz_context* context = context_of(m_document);
    pdf_obj* value = static_cast<pdf_obj*>(at(object));
    // Asked while `value` is still the reference, if it was one; stream_number_shim can answer
    // from that directly.
    bool const stream = value && stream_number_shim(context, pdf_of(m_document), value) != 0;
    if (value && pdf_is_indirect(context, value)) {
        value = resolve_shim(context, value);
    }
    // A reference that cannot be resolved leaves `value` null, which convert turns into a default
    // object.
    return convert(context, value, 0, stream);
}

// Returns nothing for an object that is no stream or whose stream cannot be opened. A stream that
// fails part of the way still gives its data, with `stopped` set.
std::optional<StreamData> CaptureEngine::stream_data(ObjHandle stream, std::uint64_t cap)
{
    fz_context* context = context_of(m_document);
    pdf_obj* value = static_cast<pdf_obj*>(at(stream));
    int const num = value ? stream_number_shim(context, pdf_of(m_document), value) : 0;
    if (num == 0) {
        return std::nullopt;
    }
    fz_buffer* buffer = nullptr;
    int stopped = 0;
    if (stream_shim(context, pdf_of(m_document), num, cap, &buffer, &stopped) != 0 || !buffer) {
        return std::nullopt;
    }
    StreamData data;
    // With a cap of 100, a buffer of 101 bytes yields 100 bytes and `cut`; one of exactly 100
    // bytes is complete.
    std::size_t const length = std::min<std::size_t>(buffer->len, static_cast<std::size_t>(cap));
    data.cut = buffer->len > length;
    data.bytes.assign(buffer->data, buffer->data + length);
    fz_drop_buffer(context, buffer);
    if (stopped) {
        // The engine drops what its filter had decoded of the block that
        // failed, which can be all a short stream has; the raw reader's
        // filters keep everything before the damage.
        data.stopped = true;
        fz_buffer* encoded = nullptr;
        if (raw_stream_shim(context, pdf_of(m_document), num, &encoded) == 0 && encoded) {
            // The class name is needed because the local variable `value` hides the method.
            raw::Object const described = CaptureEngine::value(stream);
            if (auto const* as_stream = described.as_stream()) {
                auto decoded = raw::filters::decode_chain(
                    raw::ByteView(encoded->data, encoded->len), as_stream->dict, raw::filters::copy_resolver());
                // The second decoding is used only if it got further than the engine did;
                // otherwise the engine's bytes stand.
                if (decoded && raw::filters::holds_decoded_data(*decoded) && decoded->data.size() > data.bytes.size()) {
                    std::size_t const kept = std::min<std::size_t>(decoded->data.size(), static_cast<std::size_t>(cap));
                    // The earlier `cut` described the engine's data, so it is worked out again for
                    // the bytes that replace them.
                    data.cut = decoded->data.size() > kept;
                    decoded->data.resize(kept);
                    data.bytes = std::move(decoded->data);
                }
            }
            fz_drop_buffer(context, encoded);
        }
    }
    return data;
}

// Runs `content` once and returns what each numbered operator reported. Slots filled before a stop
// or a failure are returned too, so the caller has to look at `budget_spent`, `cancelled` and
// `failure` before it trusts them to be complete.
DeviceRun CaptureEngine::run(raw::ByteView content, ObjHandle resources, Matrix const& ctm, Box const& page_box,
    std::vector<bool> const& form_flags, RunLimits const& limits)
{
    DeviceState state;
    state.limits = limits;
    // One slot for each flag; DeviceState relies on the two having the same size.
    state.run.slots.resize(form_flags.size());
    state.form_flags = &form_flags;
    state.page_box = page_box;
    fz_matrix const matrix {static_cast<float>(ctm[0]), static_cast<float>(ctm[1]), static_cast<float>(ctm[2]),
        static_cast<float>(ctm[3]), static_cast<float>(ctm[4]), static_cast<float>(ctm[5])};
    ShimError error;
    state.budget.limit = limits.max_engine_ops;
    state.budget.cancel = limits.cancel;
    RunGuard guard;
    // The guard and the run processor's cookie work on the same budget, so they draw on one limit.
    guard.budget = &state.budget;
    int const code = run_shim(context_of(m_document), pdf_of(m_document), static_cast<pdf_obj*>(at(resources)),
        content.data(), content.size(), matrix, &state, &guard, &error);
    state.run.engine_ops = state.budget.spent;
    // A run can be stopped by the device's count of reports or by the budget of engine operations;
    // either one sets the flag.
    state.run.budget_spent = state.run.budget_spent || state.budget.exhausted;
    state.run.cancelled = state.run.cancelled || state.budget.cancelled;
    // Has to be tested first: a stop by the device leaves the engine through fz_throw, so `code`
    // is not zero then either.
    if (state.run.budget_spent || state.run.cancelled) {
        // Not a failure of the engine: the run was stopped on purpose.
    } else if (code != 0) {
        state.run.failure = std::string(error.message);
    } else if (state.failed) {
        state.run.failure = std::string("the capture device could not record a report");
    }
    // A member of a local variable is not moved on return by itself; without std::move the slots
    // would be copied.
    return std::move(state.run);
}

std::optional<std::vector<std::uint8_t>> CaptureEngine::render_for_testing(
    raw::ByteView content, ObjHandle resources, Box const& page_box)
{
    fz_context* context = context_of(m_document);
    fz_rect const area {static_cast<float>(page_box.x0), static_cast<float>(page_box.y0),
        static_cast<float>(page_box.x1), static_cast<float>(page_box.y1)};
    fz_pixmap* pixmap = nullptr;
    if (render_shim(context, pdf_of(m_document), static_cast<pdf_obj*>(at(resources)), content.data(), content.size(),
            area, &pixmap)
        != 0) {
        return std::nullopt;
    }
    // The stride is the length of a row in bytes, so the result holds the whole image row by row,
    // with three bytes for each pixel.
    std::size_t const size = static_cast<std::size_t>(fz_pixmap_stride(context, pixmap))
        * static_cast<std::size_t>(fz_pixmap_height(context, pixmap));
    unsigned char const* samples = fz_pixmap_samples(context, pixmap);
    std::vector<std::uint8_t> result(samples, samples + size);
    fz_drop_pixmap(context, pixmap);
    return result;
}

std::vector<EngineNote> CaptureEngine::take_notes()
{
    // Takes the notes out of the document's session, so a second call returns just what was added
    // since.
    return m_document.take_notes();
}

} // namespace quorven::core::capture

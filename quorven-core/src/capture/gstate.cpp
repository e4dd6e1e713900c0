// Graphics state tracking: the operators that change the state, build and
// paint paths, clip, set colours and paint shadings (ISO 32000-1, 8.4 to
// 8.7).

#include "capture/operand_text.h"
#include "capture/state.h"
#include "capture/values.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <optional>
#include <span>

namespace quorven::core::capture {

namespace {

Box union_box(Box a, Box const& b)
{
    return Box {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

// Only box events count; glyph runs and images are passed over. Nothing comes back for a missing
// slot or one without boxes, and the callers then record no paint item.
std::optional<Box> union_of_boxes(OperatorSlot const* slot)
{
    std::optional<Box> result;
    if (!slot) {
        return result;
    }
    for (auto const& event : slot->events) {
        if (auto const* box = std::get_if<BoxEvent>(&event)) {
            result = result ? union_box(*result, box->box) : box->box;
        }
    }
    return result;
}

Box intersect(Box const& a, Box const& b)
{
    Box out {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
    // Boxes that do not meet would come out inverted. They collapse to zero size instead: 0 to 10
    // against 20 to 30 gives 20 to 20, so the far edge is not below the near one.
    out.x1 = std::max(out.x1, out.x0);
    out.y1 = std::max(out.y1, out.y0);
    return out;
}

// Grows `target` to cover `box`; the first box is taken over as it is.
void widen(std::optional<Box>& target, Box const& box)
{
    if (!target) {
        target = box;
        return;
    }
    // `std::min` with a NaN depends on the order of its arguments. Here the other value wins, so a
    // NaN edge on one side does not spoil the union.
    auto lower = [](double a, double b) { return std::isnan(b) ? a : std::isnan(a) ? b : std::min(a, b); };
    auto upper = [](double a, double b) { return std::isnan(b) ? a : std::isnan(a) ? b : std::max(a, b); };
    target->x0 = lower(target->x0, box.x0);
    target->y0 = lower(target->y0, box.y0);
    target->x1 = upper(target->x1, box.x1);
    target->y1 = upper(target->y1, box.y1);
}

// A missing operand reads as 0, so `w` without a number sets the width to 0. Operators for which
// that would be wrong check the size of `numbers` before they call this.
double number_at(Numbers const& numbers, std::size_t index)
{
    return index < numbers.size() ? numbers[index] : 0.0;
}

// Path bounds in page space, curves by their real extent.
struct Bounds {
    // The box starts inverted, so the first point sets all four edges; a box that got no usable
    // point still holds infinities, which `path_bounds` refuses.
    double x0 = std::numeric_limits<double>::infinity();
    double y0 = std::numeric_limits<double>::infinity();
    double x1 = -std::numeric_limits<double>::infinity();
    double y1 = -std::numeric_limits<double>::infinity();
    void add(double x, double y)
    {
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x);
        y1 = std::max(y1, y);
    }
};

// Finds where a cubic turns along one axis. A third of its derivative is a*t*t + b*t + c, and the
// roots strictly between 0 and 1 are appended to `ts`. For 0, 10, 10, 0 that gives a = 0, b = -20,
// c = 10, so t = 0.5, where the curve reaches 7.5 and not the 10 of its control points.
void add_cubic_axis_extremes(double p0, double p1, double p2, double p3, std::vector<double>& ts)
{
    double const a = -p0 + 3 * p1 - 3 * p2 + p3;
    double const b = 2 * (p0 - 2 * p1 + p2);
    double const c = p1 - p0;
    auto keep = [&](double t) {
        // The ends are left out because `path_bounds` adds them as points of their own.
        if (t > 0 && t < 1) {
            ts.push_back(t);
        }
    };
    // With `a` near zero the quadratic formula would divide by almost nothing, so the linear
    // equation is solved. If `b` vanishes too, there is no single turning point to find.
    if (std::abs(a) < 1e-12) {
        if (std::abs(b) > 1e-12) {
            keep(-c / b);
        }
        return;
    }
    double const d = b * b - 4 * a * c;
    // No real root: the curve runs one way along this axis, and its ends bound it.
    if (d < 0) {
        return;
    }
    keep((-b + std::sqrt(d)) / (2 * a));
    keep((-b - std::sqrt(d)) / (2 * a));
}

// Points are transformed before they are bounded, as a box taken in user space and then rotated
// would be too large. This is exact for curves too, since an affine map of the control points maps
// the whole curve.
std::optional<Box> path_bounds(std::vector<Segment> const& path, Matrix const& m)
{
    Bounds bounds;
    bool any = false;
    double cx = 0;
    double cy = 0;
    double sx = 0;
    double sy = 0;
    auto tx = [&](double x, double y) { return std::pair {m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]}; };
    for (auto const& segment : path) {
        auto const& p = segment.points;
        switch (segment.kind) {
        case SegmentKind::MoveTo: {
            auto [x, y] = tx(p[0], p[1]);
            // cx, cy hold the current point and sx, sy the start of the subpath, both already in
            // page space.
            cx = sx = x;
            cy = sy = y;
            bounds.add(x, y);
            any = true;
            break;
        }
        case SegmentKind::LineTo: {
            auto [x, y] = tx(p[0], p[1]);
            cx = x;
            cy = y;
            bounds.add(x, y);
            any = true;
            break;
        }
        case SegmentKind::CurveTo: {
            auto [x1, y1] = tx(p[0], p[1]);
            auto [x2, y2] = tx(p[2], p[3]);
            auto [x3, y3] = tx(p[4], p[5]);
            std::vector<double> ts;
            // Turning points of both axes share one list. Evaluating both coordinates at each is
            // harmless, because every such point lies on the curve.
            add_cubic_axis_extremes(cx, x1, x2, x3, ts);
            add_cubic_axis_extremes(cy, y1, y2, y3, ts);
            for (double const t : ts) {
                double const u = 1 - t;
                bounds.add(u * u * u * cx + 3 * u * u * t * x1 + 3 * u * t * t * x2 + t * t * t * x3,
                    u * u * u * cy + 3 * u * u * t * y1 + 3 * u * t * t * y2 + t * t * t * y3);
            }
            cx = x3;
            cy = y3;
            bounds.add(x3, y3);
            any = true;
            break;
        }
        case SegmentKind::Close:
            // Closing adds no point: the line leads back to the start, which is inside the bounds
            // already. Only the current point moves, for a curve that may follow.
            cx = sx;
            cy = sy;
            break;
        }
    }
    // Rejects a path without points and one whose extent is not finite, so that no infinite box
    // reaches an item or the clip.
    if (!any || !std::isfinite(bounds.x0) || !std::isfinite(bounds.y0) || !std::isfinite(bounds.x1)
        || !std::isfinite(bounds.y1)) {
        return std::nullopt;
    }
    return Box {bounds.x0, bounds.y0, bounds.x1, bounds.y1};
}

void close_subpath(CaptureState& state)
{
    // Does nothing on an empty path or one just closed, so `h` followed by `s` closes once. The
    // current point returns to the start of the subpath, where a following `v` takes its first
    // control point from.
    if (!state.path.empty() && state.path.back().kind != SegmentKind::Close) {
        state.path.push_back(Segment {SegmentKind::Close, {}});
        state.current_x = state.start_x;
        state.current_y = state.start_y;
    }
}

std::vector<double> dash_numbers(raw::Object const& array)
{
    std::vector<double> numbers;
    if (auto const* elements = array.as_array()) {
        for (auto const& element : *elements) {
            auto number = number_of(element);
            if (!number) {
                // Stops at the first element that is no number and keeps what came before it;
                // skipping it would pair the later dashes and gaps differently.
                break;
            }
            numbers.push_back(*number);
        }
    }
    return numbers;
}

// The colour in force right after a colour space is selected: black for the device spaces, full
// tint for Separation and DeviceN. `count` matters only for DeviceN and ICCBased; families not
// listed, Pattern among them, get no components.
std::vector<double> initial_components(std::string_view family, std::size_t count)
{
    if (family == "DeviceGray" || family == "CalGray" || family == "Indexed" || family == "I") {
        return {0.0};
    }
    if (family == "DeviceRGB" || family == "CalRGB" || family == "Lab") {
        return {0.0, 0.0, 0.0};
    }
    if (family == "DeviceCMYK") {
        // Black in CMYK is full K with no other ink, so zeros throughout would mean white.
        return {0.0, 0.0, 0.0, 1.0};
    }
    if (family == "Separation") {
        return {1.0};
    }
    if (family == "DeviceN") {
        return std::vector<double>(count, 1.0);
    }
    if (family == "ICCBased") {
        if (count == 4) {
            return {0.0, 0.0, 0.0, 1.0};
        }
        return std::vector<double>(std::max<std::size_t>(count, 1), 0.0);
    }
    return {};
}

// Device spaces, their short names and Pattern are recognised directly and leave `resource` unset.
// Any other name is looked up under /ColorSpace in `resources` and kept in `resource`, even when
// no entry is found and the family stays "Unknown".
Colour colour_space_from_name(CaptureState& state, raw::Object const& operand, ObjHandle resources)
{
    Colour colour;
    std::string const name = name_of(operand).value_or("");
    if (name == "G" || name == "DeviceGray") {
        colour.family = "DeviceGray";
    } else if (name == "RGB" || name == "DeviceRGB") {
        colour.family = "DeviceRGB";
    } else if (name == "CMYK" || name == "DeviceCMYK") {
        colour.family = "DeviceCMYK";
    } else if (name == "Pattern") {
        colour.family = "Pattern";
    } else {
        std::size_t count = 0;
        colour.family = "Unknown";
        raw::Name const* raw_name = operand.as_name();
        ObjHandle const spaces = state.engine->resolve(state.engine->get(resources, "ColorSpace"));
        ObjHandle const entry
            = raw_name && spaces != no_object ? state.engine->get(spaces, raw_name->bytes) : no_object;
        if (entry != no_object) {
            raw::Object const value = state.engine->value(entry);
            // An entry can be a bare name, such as /DeviceRGB, or an array whose first element
            // names the family.
            if (auto family = name_of(value)) {
                colour.family = *family;
            } else if (auto const* array = value.as_array(); array && !array->empty()) {
                colour.family = name_of(array->front()).value_or("Unknown");
                if (colour.family == "DeviceN" && array->size() > 1) {
                    raw::Object const names = follow(*state.engine, (*array)[1]);
                    // The second element of a DeviceN array lists the colorants, one component for
                    // each.
                    count = names.as_array() ? names.as_array()->size() : 0;
                } else if (colour.family == "ICCBased") {
                    // Three components are assumed when the profile stream gives no usable /N.
                    count = 3;
                    if (array->size() > 1) {
                        raw::Object const stream = follow(*state.engine, (*array)[1]);
                        if (raw::Dict const* dict = dict_of(stream)) {
                            if (raw::Object const* n = dict->get("N")) {
                                // The range is checked before the cast, and it also bounds the
                                // list that `initial_components` allocates from the count. A NaN
                                // fails both comparisons.
                                if (auto value_n = number_of(follow(*state.engine, *n));
                                    value_n && *value_n >= 0 && *value_n < 64) {
                                    count = static_cast<std::size_t>(*value_n);
                                }
                            }
                        }
                    }
                }
            }
        }
        colour.components = initial_components(colour.family, count);
        colour.resource = name;
        return colour;
    }
    colour.components = initial_components(colour.family, 0);
    return colour;
}

// Copies the entries of an /ExtGState dictionary that the capture tracks into the state; other
// keys are ignored, and parameters the dictionary does not mention keep their values.
void apply_ext_gstate(CaptureState& state, std::vector<raw::Object> const& operands, ObjHandle resources)
{
    if (operands.empty() || !operands.front().as_name()) {
        return;
    }
    raw::Name const& name = *operands.front().as_name();
    // The name is recorded before the lookup, so it stays in the state even if the resource turns
    // out to be missing.
    state.state.ext_gstate = name_text(name.bytes);
    drop_snapshot(state);
    ObjHandle const states = state.engine->resolve(state.engine->get(resources, "ExtGState"));
    ObjHandle const entry = states != no_object ? state.engine->get(states, name.bytes) : no_object;
    ObjHandle const resolved = state.engine->resolve(entry);
    raw::Object const value = state.engine->value(resolved);
    raw::Dict const* dict = value.as_dict();
    if (!dict) {
        return;
    }
    GraphicsState& gs = state.state;
    auto number_or
        = [&](raw::Object const& v, double fallback) { return number_of(follow(*state.engine, v)).value_or(fallback); };
    // Of a key written twice only the first entry takes effect. The views point into `value`,
    // which outlives the loop.
    std::vector<std::string_view> seen;
    for (auto const& entry_value : dict->entries) {
        std::string_view const key = raw::as_text(entry_value.key);
        if (std::find(seen.begin(), seen.end(), key) != seen.end()) {
            continue;
        }
        seen.push_back(key);
        raw::Object const& v = entry_value.value;
        if (key == "D") {
            raw::Object const d = follow(*state.engine, v);
            if (auto const* array = d.as_array(); array && array->size() >= 2) {
                raw::Object const dashes = follow(*state.engine, (*array)[0]);
                auto const phase = number_of(follow(*state.engine, (*array)[1]));
                // Array and phase are set together or not at all, so a malformed entry leaves the
                // old dash pattern whole.
                if (dashes.as_array() && phase) {
                    gs.dash_array = dash_numbers(dashes);
                    gs.dash_phase = *phase;
                }
            }
        } else if (key == "LW") {
            gs.line_width = number_or(v, 1);
        } else if (key == "LC") {
            gs.line_cap = small_unsigned(number_or(v, 0));
        } else if (key == "LJ") {
            gs.line_join = small_unsigned(number_or(v, 0));
        } else if (key == "ML") {
            gs.miter_limit = number_or(v, 10);
        } else if (key == "FL") {
            gs.flatness = number_or(v, 0);
        } else if (key == "RI") {
            gs.rendering_intent = name_of(v);
        } else if (key == "CA") {
            gs.stroke_alpha = number_or(v, 1);
        } else if (key == "ca") {
            gs.fill_alpha = number_or(v, 1);
        } else if (key == "BM") {
            // A blend mode may be one name or an array of names, of which the first is taken;
            // anything else resets it to Normal.
            raw::Object const mode = follow(*state.engine, v);
            if (auto text = name_of(mode)) {
                gs.blend_mode = *text;
            } else if (auto const* array = mode.as_array(); array && !array->empty() && name_of(array->front())) {
                gs.blend_mode = *name_of(array->front());
            } else {
                gs.blend_mode = "Normal";
            }
        } else if (key == "SMask") {
            raw::Object const mask = follow(*state.engine, v);
            // Only presence is tracked: a dictionary or stream switches the mask on, and a name
            // such as /None switches it off.
            gs.soft_mask = mask.as_dict() != nullptr || mask.as_stream() != nullptr;
        } else if (key == "Font") {
            raw::Object const font = follow(*state.engine, v);
            if (auto const* array = font.as_array(); array && !array->empty()) {
                // Cleared first, because a font written directly in the array has no reference
                // that could identify it.
                gs.font_object = std::nullopt;
                if (auto const* reference = array->front().as_reference()) {
                    gs.font_object = *reference;
                    state.font = font::load_font(*state.engine, state.engine->object(*reference));
                } else if (array->front().as_dict()) {
                    // `load_font` wants a handle and not a value, so a direct font dictionary is
                    // reached again through the resolved graphics state dictionary.
                    ObjHandle const array_handle = state.engine->get(resolved, "Font");
                    state.font
                        = font::load_font(*state.engine, state.engine->element(state.engine->resolve(array_handle), 0));
                }
                if (array->size() > 1) {
                    if (auto size = number_of(follow(*state.engine, (*array)[1]))) {
                        gs.font_size = *size;
                    }
                }
                // The font no longer comes from a resource name, so the earlier name must not be
                // left beside it.
                gs.font_name = std::nullopt;
            }
        }
    }
}

} // namespace

// Turns a number from the file into a byte without an out-of-range cast, which would be undefined:
// NaN, infinities and negatives give 0, 300 gives 255, and 1.9 is cut to 1.
std::uint8_t small_unsigned(double value)
{
    if (!std::isfinite(value) || value <= 0) {
        return 0;
    }
    if (value >= 255) {
        return 255;
    }
    return static_cast<std::uint8_t>(value);
}

namespace {

// Equal to the bit: a state that only compares equal (0 and -0) is
// written differently, so it is not the same state.
bool same_bits(double a, double b)
{
    // A NaN with the same bits counts as equal here, which `==` would deny, so a state holding one
    // can still be shared.
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

bool same_bits(std::span<double const> a, std::span<double const> b)
{
    return std::ranges::equal(a, b, [](double x, double y) { return same_bits(x, y); });
}

bool same_bits(std::optional<Box> const& a, std::optional<Box> const& b)
{
    // Two absent boxes are equal; an absent and a present one are not.
    if (!a || !b) {
        return !a && !b;
    }
    return same_bits(std::array {a->x0, a->y0, a->x1, a->y1}, std::array {b->x0, b->y0, b->x1, b->y1});
}

bool same_record(TextMatrix const& a, TextMatrix const& b)
{
    // An absent record stands for the identity matrix, so it equals a record that spells the
    // identity out.
    return same_bits(text_matrix_or_identity(a), text_matrix_or_identity(b));
}

bool same_colour(Colour const& a, Colour const& b)
{
    return a.family == b.family && same_bits(a.components.view(), b.components.view()) && a.resource == b.resource
        && a.pattern == b.pattern;
}

// Every member of the state; one added to the state is added here too.
bool same_state(GraphicsState const& a, GraphicsState const& b)
{
    // Gathers the plain numbers of the state in one array so that they are compared by their bits
    // as well.
    auto const numbers = [](GraphicsState const& s) {
        return std::array {s.font_size, s.char_spacing, s.word_spacing, s.horizontal_scaling, s.leading, s.rise,
            s.line_width, s.miter_limit, s.dash_phase, s.flatness, s.fill_alpha, s.stroke_alpha};
    };
    return same_bits(numbers(a), numbers(b)) && same_bits(a.ctm, b.ctm) && same_bits(a.clip, b.clip)
        && same_colour(a.fill, b.fill) && same_colour(a.stroke, b.stroke)
        && same_bits(a.dash_array.view(), b.dash_array.view()) && a.blend_mode == b.blend_mode
        && a.rendering_intent == b.rendering_intent && a.font_name == b.font_name && a.font_object == b.font_object
        && a.render_mode == b.render_mode && a.ext_gstate == b.ext_gstate && a.soft_mask == b.soft_mask
        && a.line_cap == b.line_cap && a.line_join == b.line_join;
}

} // namespace

// Returns a shared copy of the current state, made on first need and reused until `drop_snapshot`.
// Code that changes `state.state` must drop it, or later items would be recorded with the old
// state.
GraphicsSnapshot gstate_snapshot(CaptureState& state)
{
    if (!state.snapshot) {
        // An operator that sets what is set already (a colour, a width)
        // changes nothing: the state it leaves is the last one's.
        if (state.last_snapshot && same_state(*state.last_snapshot, state.state)) {
            state.snapshot = state.last_snapshot;
        } else {
            // Only a real copy is charged to `recorded_bytes`; reusing the last snapshot costs
            // nothing.
            state.snapshot = GraphicsSnapshot(state.state);
            // The state and its reference count.
            state.recorded_bytes += sizeof(GraphicsState) + sizeof(std::size_t);
        }
        state.last_snapshot = state.snapshot;
    }
    return state.snapshot;
}

// Gives the record for the current text matrix, sharing the previous one while the bits agree.
// Identity is stored as an empty record and adds no bytes.
TextMatrix text_matrix_record(CaptureState& state)
{
    Matrix const& matrix = state.text_place.matrix;
    if (same_bits(matrix, text_matrix_or_identity(state.last_text_matrix))) {
        return state.last_text_matrix;
    }
    if (same_bits(matrix, identity_matrix)) {
        state.last_text_matrix.reset();
    } else {
        state.last_text_matrix = matrix;
        // The matrix and its reference count.
        state.recorded_bytes += sizeof(Matrix) + sizeof(std::size_t);
    }
    return state.last_text_matrix;
}

// Forgets only the current snapshot. `last_snapshot` stays, so `gstate_snapshot` can return to it
// if the state proves unchanged.
void drop_snapshot(CaptureState& state)
{
    state.snapshot.reset();
}

// Undoes everything a `q` saved: the graphics state, the text position and the loaded font. The
// state is put back first, since the comparison below checks the saved snapshot against it.
void restore_state(CaptureState& state, SavedState saved)
{
    state.state = std::move(saved.state);
    state.text_place = saved.text;
    state.font = std::move(saved.font);
    // The snapshot taken when the state was saved stands for it again, so
    // that every `q` ... `Q` does not leave one more copy of the same state.
    if (saved.snapshot && same_state(*saved.snapshot, state.state)) {
        state.snapshot = std::move(saved.snapshot);
        state.last_snapshot = state.snapshot;
    } else {
        drop_snapshot(state);
    }
}

// Records one painted item with its box and a context shared with its neighbours. `snapshot` is
// the state the item was painted in, which may differ from the current one. The item's memory is
// accounted for first, and once the capture has stopped or `record_bytes` refuses, nothing is
// recorded.
void push_paint_item(CaptureState& state, std::uint32_t exec, PaintKind kind, Box box, GraphicsSnapshot const& snapshot,
    PaintItem&& item, ImageData image)
{
    if (state.stopped || !state.record_bytes(sizeof(PaintItem), exec)) {
        return;
    }
    // Read before the push below, so the index equals the item's position in `items`.
    item.index = raw::saturate_u32(state.items.size());
    // An operator number too large for the field is held at the maximum and does not wrap round to
    // that of another operator.
    item.op = std::min(exec, max_item_op) & max_item_op;
    item.kind = kind;
    item.box = box;
    // The lists of open marked content and open forms are copied only when they differ from the
    // last shared copy, so a run of items inside one sequence holds a single list.
    if (!std::ranges::equal(state.shared_marked, state.open_marked)) {
        state.shared_marked = SharedList<std::uint32_t>(state.open_marked);
    }
    if (!std::ranges::equal(state.shared_forms, state.open_forms)) {
        state.shared_forms = SharedList<std::uint32_t>(state.open_forms);
    }
    TextMatrix text_matrix = text_matrix_record(state);
    // A new context is made only when the state, text matrix, marked content, forms or image
    // differ from the last one. A hundred fills in a row under one state therefore point at one
    // context, and its bytes are charged once.
    SharedRef<ItemContext> const& last = state.shared_context;
    if (!last || last->state != snapshot || !same_record(last->text_matrix, text_matrix)
        || last->marked != state.shared_marked || last->forms != state.shared_forms || last->image != image) {
        state.shared_context = SharedRef<ItemContext>(
            ItemContext {snapshot, std::move(text_matrix), state.shared_marked, state.shared_forms, image});
        // The context and its reference count.
        state.recorded_bytes += sizeof(ItemContext) + sizeof(std::size_t);
    }
    item.set_context(state.shared_context);
    // All open marked-content sequences grow, not just the innermost, because an item inside
    // nested sequences belongs to each of them.
    for (std::uint32_t const index : state.open_marked) {
        if (index < state.marked.size()) {
            widen(state.marked[index].box, box);
        }
    }
    state.items.push_back(std::move(item));
}

// For items that carry nothing beyond the common fields, such as path fills, clips and shadings.
void push_paint_item(CaptureState& state, std::uint32_t exec, PaintKind kind, Box box, GraphicsSnapshot const& snapshot)
{
    push_paint_item(state, exec, kind, box, snapshot, PaintItem {});
}

void clip_to_box(CaptureState& state, Box box)
{
    // A clip can only shrink, so the new box is intersected with the old: 0 to 100 cut by 50 to
    // 200 leaves 50 to 100. Without an earlier clip the box is taken whole. The caller passes page
    // space.
    state.state.clip = state.state.clip ? intersect(*state.state.clip, box) : box;
    drop_snapshot(state);
}

// Ends the current path after a painting operator or `n`. A clip asked for by `W` takes effect
// here, after the paint, as the standard demands; the path is dropped whether or not there was
// one.
void end_path(CaptureState& state, OpContext const& op)
{
    bool const clip = state.pending_clip;
    // Reset even when the path is empty or has no usable bounds, so that the request cannot carry
    // over to the next path.
    state.pending_clip = false;
    if (clip && !state.path.empty()) {
        // Path points are stored in user space, and the transform to the page is applied only now.
        if (auto box = path_bounds(state.path, state.state.ctm)) {
            // The clip item gets `op.before`, the state ahead of the operator, so it does not show
            // the clip it is about to set.
            push_paint_item(state, op.exec, PaintKind::Clip, *box, op.before);
            clip_to_box(state, *box);
        }
    }
    state.path.clear();
}

// Applies one operator of this group and returns false for a keyword it does not know. True means
// the keyword was recognised, not that it had an effect: operators with too few operands are
// mostly ignored. `operands` holds all operands and `numbers` the numeric ones.
bool handle_graphics(CaptureState& state, std::string_view keyword, std::vector<raw::Object> const& operands,
    Numbers const& numbers, OpContext const& op)
{
    GraphicsState& gs = state.state;
    auto const n = [&](std::size_t i) { return number_at(numbers, i); };
    auto set_colour = [&](Colour& colour, std::string family, std::size_t count) {
        // Takes at most `count` numbers and keeps a shorter list as it is. The resource and
        // pattern names are cleared because a device colour has neither.
        colour.family = std::move(family);
        colour.components = SharedList<double>(
            numbers.begin(), numbers.begin() + static_cast<std::ptrdiff_t>(std::min(count, numbers.size())));
        colour.resource.reset();
        colour.pattern.reset();
        drop_snapshot(state);
    };
    auto paint = [&](PaintKind kind) {
        // The painted box comes from what the engine reported for this operator and not from the
        // tracked path, which serves only the clip. Without a report no item is made, yet the path
        // must still end.
        if (auto box = union_of_boxes(op.slot)) {
            push_paint_item(state, op.exec, kind, *box, op.before);
        }
        end_path(state, op);
    };
    if (keyword == "q") {
        // `op.before` goes along so that the matching `Q` can reuse that snapshot and need not
        // copy the state again.
        state.saved.push_back(SavedState {gs, state.text_place, state.font, op.before});
    } else if (keyword == "Q") {
        // `saved_floor` protects the entries below it: a surplus `Q` is noted and ignored, and
        // does not undo a `q` from outside this stream.
        if (state.saved.size() <= state.saved_floor) {
            state.note("`Q` without a matching `q` in this stream ignored", op.exec);
        } else {
            // The entry is moved out before it is popped; the other way round would read a
            // destroyed element.
            restore_state(state, std::move(state.saved.back()));
            state.saved.pop_back();
        }
    } else if (keyword == "cm") {
        if (numbers.size() >= 6) {
            // The operand matrix comes first, so points pass through it and then through the old
            // transform. With an old shift of 10 and `2 0 0 2 0 0 cm`, x = 1 lands at 2 + 10 = 12.
            gs.ctm = multiply(Matrix {n(0), n(1), n(2), n(3), n(4), n(5)}, gs.ctm);
            drop_snapshot(state);
        }
    } else if (keyword == "w") {
        gs.line_width = n(0);
        drop_snapshot(state);
    } else if (keyword == "M") {
        gs.miter_limit = n(0);
        drop_snapshot(state);
    } else if (keyword == "i") {
        gs.flatness = n(0);
        drop_snapshot(state);
    } else if (keyword == "J") {
        gs.line_cap = small_unsigned(n(0));
        drop_snapshot(state);
    } else if (keyword == "j") {
        gs.line_join = small_unsigned(n(0));
        drop_snapshot(state);
    } else if (keyword == "d") {
        if (!operands.empty() && operands.front().as_array()) {
            gs.dash_array = dash_numbers(operands.front());
            // The array comes first among the operands, so the first plain number is the phase; a
            // missing one counts as 0.
            gs.dash_phase = numbers.empty() ? 0 : numbers.front();
            drop_snapshot(state);
        }
    } else if (keyword == "ri") {
        gs.rendering_intent = operands.empty() ? std::nullopt : name_of(operands.front());
        drop_snapshot(state);
    } else if (keyword == "gs") {
        apply_ext_gstate(state, operands, op.resources);
    } else if (keyword == "m") {
        // Construction operators with too few numbers are skipped, as filling in zeros would
        // stretch the path to the origin.
        if (numbers.size() >= 2) {
            state.path.push_back(Segment {SegmentKind::MoveTo, {n(0), n(1)}});
            state.current_x = state.start_x = n(0);
            state.current_y = state.start_y = n(1);
        }
    } else if (keyword == "l") {
        // A line or curve needs a point to start from, so it is ignored while the path is empty.
        if (numbers.size() >= 2 && !state.path.empty()) {
            state.path.push_back(Segment {SegmentKind::LineTo, {n(0), n(1)}});
            state.current_x = n(0);
            state.current_y = n(1);
        }
    } else if (keyword == "c") {
        if (numbers.size() >= 6 && !state.path.empty()) {
            state.path.push_back(Segment {SegmentKind::CurveTo, {n(0), n(1), n(2), n(3), n(4), n(5)}});
            state.current_x = n(4);
            state.current_y = n(5);
        }
    } else if (keyword == "v") {
        if (numbers.size() >= 4 && !state.path.empty()) {
            state.path.push_back(
                Segment {SegmentKind::CurveTo, {state.current_x, state.current_y, n(0), n(1), n(2), n(3)}});
            state.current_x = n(2);
            state.current_y = n(3);
        }
    } else if (keyword == "y") {
        // `y` uses its end point as the second control point as well: `1 2 3 4 y` becomes the
        // curve 1 2 3 4 3 4.
        if (numbers.size() >= 4 && !state.path.empty()) {
            state.path.push_back(Segment {SegmentKind::CurveTo, {n(0), n(1), n(2), n(3), n(2), n(3)}});
            state.current_x = n(2);
            state.current_y = n(3);
        }
    } else if (keyword == "h") {
        close_subpath(state);
    } else if (keyword == "re") {
        if (numbers.size() >= 4) {
            // Written out as a closed subpath: `10 20 30 40 re` runs through (10, 20), (40, 20),
            // (40, 60) and (10, 60). Negative sizes need no special case, since `path_bounds`
            // sorts the edges. The current point ends at the first corner.
            double const x = n(0);
            double const y = n(1);
            state.path.push_back(Segment {SegmentKind::MoveTo, {x, y}});
            state.path.push_back(Segment {SegmentKind::LineTo, {x + n(2), y}});
            state.path.push_back(Segment {SegmentKind::LineTo, {x + n(2), y + n(3)}});
            state.path.push_back(Segment {SegmentKind::LineTo, {x, y + n(3)}});
            state.path.push_back(Segment {SegmentKind::Close, {}});
            state.current_x = state.start_x = x;
            state.current_y = state.start_y = y;
        }
    } else if (keyword == "W" || keyword == "W*") {
        // Only sets a flag, which `end_path` acts on. The two winding rules are not told apart
        // because the clip is kept as a box.
        state.pending_clip = true;
    } else if (keyword == "f" || keyword == "F" || keyword == "f*") {
        paint(PaintKind::Fill);
    } else if (keyword == "S") {
        paint(PaintKind::Stroke);
    } else if (keyword == "s") {
        close_subpath(state);
        paint(PaintKind::Stroke);
    } else if (keyword == "B" || keyword == "B*") {
        paint(PaintKind::FillStroke);
    } else if (keyword == "b" || keyword == "b*") {
        close_subpath(state);
        paint(PaintKind::FillStroke);
    } else if (keyword == "n") {
        // Paints nothing, but still has to apply a pending clip: `W n` is the usual way to clip
        // without painting.
        end_path(state, op);
    } else if (keyword == "g") {
        set_colour(gs.fill, "DeviceGray", 1);
    } else if (keyword == "rg") {
        set_colour(gs.fill, "DeviceRGB", 3);
    } else if (keyword == "k") {
        set_colour(gs.fill, "DeviceCMYK", 4);
    } else if (keyword == "G") {
        set_colour(gs.stroke, "DeviceGray", 1);
    } else if (keyword == "RG") {
        set_colour(gs.stroke, "DeviceRGB", 3);
    } else if (keyword == "K") {
        set_colour(gs.stroke, "DeviceCMYK", 4);
    } else if (keyword == "cs" || keyword == "CS") {
        Colour& target = keyword == "cs" ? gs.fill : gs.stroke;
        // Selecting a space replaces the whole colour, so components and pattern of the previous
        // one do not survive.
        target = operands.empty() ? Colour {"Unknown", {}, std::nullopt, std::nullopt}
                                  : colour_space_from_name(state, operands.front(), op.resources);
        if (operands.empty()) {
            target.family = "Unknown";
        }
        drop_snapshot(state);
    } else if (keyword == "sc" || keyword == "scn" || keyword == "SC" || keyword == "SCN") {
        // The case of the first letter decides: lower case sets the fill colour, upper case the
        // stroke colour.
        Colour& target = keyword[0] == 's' ? gs.fill : gs.stroke;
        std::vector<double> components;
        for (auto const& operand : operands) {
            if (auto number = number_of(operand)) {
                components.push_back(*number);
            }
        }
        target.components = std::move(components);
        // A pattern name comes last, after any tint numbers: `0.5 0.2 /P1 scn` gives two
        // components and the pattern P1. With numbers alone `name_of` finds no name, and an
        // earlier pattern is cleared. The family chosen by `cs` stays.
        target.pattern = operands.empty() ? std::nullopt : name_of(operands.back());
        drop_snapshot(state);
    } else if (keyword == "sh") {
        // A shading fills the clip region and uses no path, so the path is left alone. Its
        // reported box is cut to the clip in force before the operator, or to the page box when
        // there is no clip.
        if (auto box = union_of_boxes(op.slot)) {
            std::optional<Box> const clip = op.before ? op.before->clip : std::nullopt;
            Box const& page = state.page_box;
            // A page box with an edge that is NaN or infinite is no usable bound; the box then
            // stays as the engine reported it.
            bool const page_finite
                = std::isfinite(page.x0) && std::isfinite(page.y0) && std::isfinite(page.x1) && std::isfinite(page.y1);
            if (clip) {
                *box = intersect(*box, *clip);
            } else if (page_finite) {
                *box = intersect(*box, page);
            }
            push_paint_item(state, op.exec, PaintKind::Shading, *box, op.before);
        }
    } else {
        return false;
    }
    return true;
}

} // namespace quorven::core::capture

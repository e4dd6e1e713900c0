/*
 * Turns PDF objects into facts that a preview can be drawn from: colour swatches, areas, gradient
 * stops, glyph codes, image sizes. object_visual looks an object up, recognises its kind by its
 * keys and hands it to one builder. The builders share small readers for numbers, boxes and
 * matrices, which give nothing or a default when an entry is malformed. Fonts and forms also need
 * to know what the pages drew; drawn_resources gathers that once per version of the captured pages
 * and keeps it in the document's cache under a mutex. Shading functions are evaluated with limits
 * on depth, number of functions and outputs.
 */
#include <quorven/core/visual.h>

#include "capture/values.h"

#include <quorven/core/resources.h>
#include <quorven/raw/document.h>
#include <quorven/raw/text.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <mutex>
#include <set>

namespace quorven::core::visual {

namespace {

// Narrowest stitching segment that is still divided by; below it the segment counts as empty.
constexpr double epsilon = std::numeric_limits<double>::epsilon();
// Caps both the swatches in a tint row and the columns of the grid, so that each row holds one
// tint.
constexpr std::size_t max_devicen_colorants = 8;
constexpr std::uint64_t palette_columns = 16;

using capture::number_of;

// The corners must already be in order: x0 = 10 with x1 = 0 is refused, as are zero width or
// height and coordinates that are infinite or not a number.
bool finite_area(Rect const& rect)
{
    return std::isfinite(rect.x0) && std::isfinite(rect.y0) && std::isfinite(rect.x1) && std::isfinite(rect.y1)
        && rect.x1 - rect.x0 > 0 && rect.y1 - rect.y0 > 0;
}

// The last step for the computed rectangles here: callers order the corners first, and an unusable
// rectangle becomes no value.
std::optional<Rect> checked(Rect const& rect)
{
    return finite_area(rect) ? std::optional(rect) : std::nullopt;
}

// The text of a palette's highest index as a whole number: digits after
// at most one "+", nothing else.
std::optional<std::uint64_t> hival_of(std::string_view text)
{
    // from_chars does not accept a leading plus sign, so it is taken off here. A second one fails
    // the digit test below.
    if (text.starts_with('+')) {
        text.remove_prefix(1);
    }
    // from_chars alone would read "12a" as 12 and report success; testing all characters first
    // refuses such text, and a minus sign too.
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    auto const [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A run of digits too long for 64 bits gets here and is reported as an error, so it counts as
    // no index.
    if (error != std::errc {} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// An empty result means that no swatches can be shown. The order of the tests matters: an indexed
// space has a palette rather than a tint ramp, and Lab and DeviceN must be caught before the plain
// counts of three and four components, whose values run from 0 to 1 for each component.
std::vector<std::vector<double>> swatches_of(ColorSpaceFacts const& facts, std::uint64_t components)
{
    std::string const& family = facts.family;
    if (family == "I" || family == "Indexed") {
        auto const hival_param = std::find_if(
            facts.params.begin(), facts.params.end(), [](auto const& param) { return param.first == "HiVal"; });
        auto const hival = hival_param == facts.params.end() ? std::nullopt : hival_of(hival_param->second);
        if (!hival) {
            return {};
        }
        std::vector<std::vector<double>> palette;
        // HiVal is the highest index, not the count: 3 gives the four swatches 0, 1, 2 and 3. The
        // limit is applied to the index, so a huge HiVal is never increased by one and cannot
        // overflow.
        for (std::uint64_t i = 0; i <= std::min<std::uint64_t>(*hival, max_palette_swatches - 1); ++i) {
            palette.push_back({static_cast<double>(i)});
        }
        return palette;
    }
    if (components == 1 || family == "Separation") {
        std::vector<std::vector<double>> tints;
        // Nine even steps from 0 to 1, 0.125 apart, with both ends included.
        for (int i = 0; i <= 8; ++i) {
            tints.push_back({i / 8.0});
        }
        return tints;
    }
    if (family == "Lab") {
        // Four neutral swatches of falling lightness, then one lightness with a and b each pushed
        // to both sides. Lightness runs to 100, unlike the 0 to 1 components of the other spaces.
        return {{100, 0, 0}, {70, 0, 0}, {40, 0, 0}, {10, 0, 0}, {55, 70, 0}, {55, -70, 0}, {55, 0, 70}, {55, 0, -70}};
    }
    if (family == "DeviceN") {
        std::size_t const shown = std::min<std::uint64_t>(components, max_devicen_colorants);
        std::vector<std::vector<double>> colorants;
        // Full tints come first, then half tints. Three colorants give (1,0,0), (0,1,0), (0,0,1),
        // (0.5,0,0) and so on, six in all. Each swatch has a value for every component, even when
        // only the first eight colorants are shown.
        for (double const tint : {1.0, 0.5}) {
            for (std::size_t i = 0; i < shown; ++i) {
                std::vector<double> swatch(components, 0.0);
                swatch[i] = tint;
                colorants.push_back(std::move(swatch));
            }
        }
        return colorants;
    }
    if (components == 3) {
        return {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 1, 1}, {1, 0, 1}, {1, 1, 0}, {1, 1, 1}, {0, 0, 0}};
    }
    if (components == 4) {
        return {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}, {1, 1, 0, 0}, {0, 1, 1, 0}, {1, 0, 1, 0},
            {0, 0, 0, 0.4}};
    }
    return {};
}

// The numbers of `key` when there are exactly `count` of them.
std::optional<std::vector<double>> exactly(
    ObjectTable const& objects, raw::Dict const& dict, std::string_view key, std::size_t count)
{
    auto numbers = key_numbers(objects, dict, key);
    if (!numbers || numbers->size() != count) {
        return std::nullopt;
    }
    return numbers;
}

// A missing or malformed Domain counts as 0 to 1. The two ends keep the order of the file, so
// callers must allow for the first being the larger.
std::pair<double, double> domain_of(ObjectTable const& objects, raw::Dict const& dict)
{
    auto const domain = exactly(objects, dict, "Domain", 2);
    return domain ? std::pair {(*domain)[0], (*domain)[1]} : std::pair {0.0, 1.0};
}

// For an array of functions, one per colour component, the type of the first element stands for
// the whole array. An empty array has no type.
std::optional<std::int64_t> function_type_of(ObjectTable const& objects, raw::Object const& function)
{
    raw::Object const* first = &function;
    if (auto const* array = function.as_array()) {
        if (array->empty()) {
            return std::nullopt;
        }
        first = resolve_value(objects, array->front());
    }
    raw::Dict const* dict = first ? dict_of(*first) : nullptr;
    return dict ? dict_get_int(objects, *dict, "FunctionType") : std::nullopt;
}

// Interpolates from C0 to C1 by x to the power N. With C0 [0 0 0], C1 [1 0.5 0], N 2 and x 0.5 the
// weight is 0.25, and the result is 0.25, 0.125, 0.
std::optional<std::vector<double>> exponential(ObjectTable const& objects, raw::Dict const& function, double x)
{
    auto const c0 = key_numbers(objects, function, "C0").value_or(std::vector {0.0});
    auto const c1 = key_numbers(objects, function, "C1").value_or(std::vector {1.0});
    double exponent = 1;
    if (raw::Object const* entry = raw::object::dict_get(function, "N")) {
        if (raw::Object const* resolved = resolve_value(objects, *entry)) {
            exponent = number_of(*resolved).value_or(1);
        }
    }
    // The defaults have one element each, so a dictionary that gives three numbers for C0 and no
    // C1 ends here. Without the test the loop would read beyond the shorter list.
    if (c0.size() != c1.size()) {
        return std::nullopt;
    }
    double const e = std::pow(x, exponent);
    std::vector<double> out(c0.size());
    for (std::size_t i = 0; i < c0.size(); ++i) {
        out[i] = c0[i] + e * (c1[i] - c0[i]);
    }
    return out;
}

// One evaluation's bounds on its work, whatever the file nests: an array of
// functions whose elements are arrays again (not valid PDF, but readable)
// would otherwise multiply its breadth level by level.
struct Evaluation {
    // Held by reference: the table must outlive the evaluation.
    ObjectTable const& objects;
    // Shared by all branches of one evaluation and counted down by each evaluate call that passes
    // the limits. The depth limit bounds nesting only, so this is what bounds breadth.
    std::size_t functions_left = max_function_evaluations;
};

// Declared ahead because stitching and evaluate call each other.
std::optional<std::vector<double>> evaluate(
    Evaluation& evaluation, raw::Object const& function, std::uint8_t depth, double x);

// Finds the segment that holds x, maps x onto that segment's Encode pair and evaluates the
// segment's function there. With domain 0 to 1, Bounds [0.25 0.75], Encode [0 1 1 0 0 1] and x
// 0.375, k is 1, the pair is 1 and 0, and the input is 1 - 0.125 / 0.5 = 0.75. The caller has
// already clamped x to the domain.
std::optional<std::vector<double>> stitching(
    Evaluation& evaluation, raw::Dict const& function, std::pair<double, double> domain, std::uint8_t depth, double x)
{
    ObjectTable const& objects = evaluation.objects;
    raw::Array const* functions = dict_get_array(objects, function, "Functions");
    if (!functions) {
        return std::nullopt;
    }
    auto const bounds = key_numbers(objects, function, "Bounds").value_or(std::vector<double> {});
    auto const encode = key_numbers(objects, function, "Encode").value_or(std::vector<double> {});
    std::size_t k = 0;
    // An x equal to a bound belongs to the segment after it. The end of the domain needs no
    // special case, since k stops at the last segment.
    while (k < bounds.size() && x >= bounds[k]) {
        ++k;
    }
    // Bounds holds only the inner limits, so the first and last segments take their outer limits
    // from the domain.
    double const low = k == 0 ? domain.first : bounds[k - 1];
    double const high = k == bounds.size() ? domain.second : bounds[k];
    // A missing Encode pair, or a missing half of one, falls back to 0 and 1.
    double const e0 = 2 * k < encode.size() ? encode[2 * k] : 0;
    double const e1 = 2 * k + 1 < encode.size() ? encode[2 * k + 1] : 1;
    // A segment without width, such as one whose bound equals the start of the domain, would
    // divide by zero; it takes the start of its Encode pair instead.
    double const input = std::abs(high - low) < epsilon ? e0 : e0 + (x - low) * (e1 - e0) / (high - low);
    // k can equal the number of bounds, so Functions needs one element more than Bounds. A shorter
    // list must be caught before it is indexed.
    if (k >= functions->size()) {
        return std::nullopt;
    }
    raw::Object const* segment = resolve_value(objects, (*functions)[k]);
    if (!segment) {
        return std::nullopt;
    }
    return evaluate(evaluation, *segment, static_cast<std::uint8_t>(depth + 1), input);
}

// Evaluates one function or an array of them, whose outputs are joined in order. One failing
// element fails the whole array, because a colour with a component left out would be read with its
// components shifted.
std::optional<std::vector<double>> evaluate(
    Evaluation& evaluation, raw::Object const& function, std::uint8_t depth, double x)
{
    ObjectTable const& objects = evaluation.objects;
    if (depth >= max_function_depth || evaluation.functions_left == 0) {
        return std::nullopt;
    }
    // Counted before any work is done, so arrays and functions that fail use up the allowance as
    // well.
    --evaluation.functions_left;
    if (auto const* array = function.as_array()) {
        std::vector<double> joined;
        for (auto const& element : *array) {
            raw::Object const* resolved = resolve_value(objects, element);
            auto const part
                = resolved ? evaluate(evaluation, *resolved, static_cast<std::uint8_t>(depth + 1), x) : std::nullopt;
            // Tested before appending, so the joined list never grows past the limit.
            if (!part || joined.size() + part->size() > max_function_outputs) {
                return std::nullopt;
            }
            joined.insert(joined.end(), part->begin(), part->end());
        }
        return joined;
    }
    raw::Dict const* dict = dict_of(function);
    if (!dict) {
        return std::nullopt;
    }
    auto const domain = domain_of(objects, *dict);
    // std::clamp needs its lower limit first, and a Domain may be written in reverse.
    x = std::clamp(x, std::min(domain.first, domain.second), std::max(domain.first, domain.second));
    auto const type = dict_get_int(objects, *dict, "FunctionType");
    std::optional<std::vector<double>> out;
    // Only exponential (2) and stitching (3) functions are evaluated. For sampled and calculator
    // functions the result stays empty, and callers show no colour.
    if (type == 2) {
        out = exponential(objects, *dict, x);
    } else if (type == 3) {
        out = stitching(evaluation, *dict, domain, depth, x);
    }
    if (out && out->size() > max_function_outputs) {
        return std::nullopt;
    }
    return out;
}

} // namespace

// No value means that the key does not lead to an array; callers use this to apply their own
// defaults.
std::optional<std::vector<double>> key_numbers(ObjectTable const& objects, raw::Dict const& dict, std::string_view key)
{
    raw::Array const* array = dict_get_array(objects, dict, key);
    if (!array) {
        return std::nullopt;
    }
    return array_numbers(*array);
}

// BBox may name any two opposite corners: [100 50 0 0] becomes 0, 0, 100, 50. A box without area
// counts as missing.
std::optional<Rect> read_bbox(ObjectTable const& objects, raw::Dict const& dict)
{
    auto const box = exactly(objects, dict, "BBox", 4);
    if (!box) {
        return std::nullopt;
    }
    auto const& n = *box;
    return checked({std::min(n[0], n[2]), std::min(n[1], n[3]), std::max(n[0], n[2]), std::max(n[1], n[3])});
}

// Does not fail: a missing Matrix, or one without exactly six numbers, counts as the identity.
capture::Matrix read_matrix(ObjectTable const& objects, raw::Dict const& dict)
{
    auto const numbers = exactly(objects, dict, "Matrix", 6);
    if (!numbers) {
        return capture::identity_matrix;
    }
    capture::Matrix matrix {};
    std::copy(numbers->begin(), numbers->end(), matrix.begin());
    return matrix;
}

// Maps all four corners and takes the box around them, since a rotation or skew can make any
// corner the outermost. With the quarter turn [0 1 -1 0 0 0], a box of 0 to 2 by 0 to 1 becomes -1
// to 0 by 0 to 2. A matrix that flattens the box gives no value.
std::optional<Rect> transform_rect(Rect const& rect, capture::Matrix const& m)
{
    // The limits start inside out, so that the first corner replaces them all. If no corner maps
    // to a number they stay infinite, and checked refuses them.
    double x0 = std::numeric_limits<double>::infinity();
    double y0 = x0;
    double x1 = -x0;
    double y1 = -x0;
    for (auto const& [x, y] : {std::pair {rect.x0, rect.y0}, std::pair {rect.x1, rect.y0}, std::pair {rect.x0, rect.y1},
             std::pair {rect.x1, rect.y1}}) {
        double const px = m[0] * x + m[2] * y + m[4];
        double const py = m[1] * x + m[3] * y + m[5];
        x0 = std::min(x0, px);
        y0 = std::min(y0, py);
        x1 = std::max(x1, px);
        y1 = std::max(y1, py);
    }
    return checked({x0, y0, x1, y1});
}

// The sign only gives a direction, so -20 becomes 20. A step of zero would put all tiles on one
// spot, so it is replaced by the fallback, like a missing one.
double tile_step(ObjectTable const& objects, raw::Dict const& dict, std::string_view key, double fallback)
{
    raw::Object const* entry = dict_resolved(objects, dict, key);
    auto const step = entry ? number_of(*entry) : std::nullopt;
    return step && *step != 0 ? std::abs(*step) : fallback;
}

// Gives nothing for a space whose component count is unknown or zero, for Pattern, which has no
// colours of its own, and for spaces that swatches_of has no set for.
std::optional<ColorSpaceVisual> color_space_visual(ColorSpaceFacts const& facts)
{
    if (!facts.components || *facts.components == 0 || facts.family == "Pattern") {
        return std::nullopt;
    }
    std::uint64_t const components = *facts.components;
    auto swatches = swatches_of(facts, components);
    if (swatches.empty()) {
        return std::nullopt;
    }
    // Taken before the swatches are moved into the result. The default is a single row. An indexed
    // palette of 40 wraps at 16 columns, and a DeviceN space with three colorants gets three
    // columns, which puts the half tints under the full ones.
    std::uint64_t const count = swatches.size();
    std::uint64_t columns = count;
    if (facts.family == "I" || facts.family == "Indexed") {
        columns = std::min(count, palette_columns);
    } else if (facts.family == "DeviceN") {
        columns = std::min(count, std::min<std::uint64_t>(components, max_devicen_colorants));
    }
    return ColorSpaceVisual {facts.family, color_space_summary(facts), std::move(swatches), components, columns, false};
}

// Builds the visual of a bare ICC profile stream as if it were an ICCBased space. The profile data
// is not read: the swatches follow from N alone, and Alternate only adds to the summary.
std::optional<ColorSpaceVisual> alternate_visual(ObjectTable const& objects, raw::Dict const& profile)
{
    auto const n = dict_get_int(objects, profile, "N");
    if (!n) {
        return std::nullopt;
    }
    ColorSpaceFacts facts;
    facts.family = "ICCBased";
    // A negative count would turn into a huge one when cast. It is left unset, and
    // color_space_visual then gives nothing.
    if (*n >= 0) {
        facts.components = static_cast<std::uint64_t>(*n);
    }
    facts.params.emplace_back("N", std::to_string(*n));
    if (raw::Object const* alternate = dict_resolved(objects, profile, "Alternate")) {
        facts.params.emplace_back("Alternate", color_space_summary(color_space_rows(objects, *alternate, 1)));
    }
    auto visual = color_space_visual(facts);
    if (visual) {
        visual->icc_profile = true;
    }
    return visual;
}

// A profile stream carries no type name, so it is recognised by a component count that ICCBased
// allows and by what it lacks. Object streams also have an N, but with a Type; embedded font
// programs may have a Length1.
bool is_icc_profile(ObjectTable const& objects, raw::Dict const& stream)
{
    auto const n = dict_get_int(objects, stream, "N");
    return (n == 1 || n == 3 || n == 4) && !raw::object::dict_get(stream, "Type")
        && !raw::object::dict_get(stream, "Length1");
}

// A tiling pattern needs a usable BBox and a shading pattern needs its Shading, otherwise there is
// no visual. The area may still be empty, and a pattern of another type gets only its type and
// detail.
std::optional<PatternVisual> pattern_visual(Document const& document, raw::Dict const& pattern)
{
    ObjectTable const& objects = document.objects;
    PatternVisual visual;
    visual.pattern_type = dict_get_int(objects, pattern, "PatternType");
    auto const matrix = read_matrix(objects, pattern);
    if (visual.pattern_type == 1) {
        auto const box = read_bbox(objects, pattern);
        if (!box) {
            return std::nullopt;
        }
        double const xstep = tile_step(objects, pattern, "XStep", box->x1 - box->x0);
        double const ystep = tile_step(objects, pattern, "YStep", box->y1 - box->y0);
        // Three steps each way show how the tiles repeat.
        Rect const tiles {box->x0, box->y0, box->x0 + 3 * xstep, box->y0 + 3 * ystep};
        // A box of 0 to 10 with a step of 12 covers 0 to 36 before the pattern's matrix is
        // applied.
        visual.area = transform_rect(tiles, matrix);
        visual.uncoloured = dict_get_int(objects, pattern, "PaintType") == 2;
    } else if (visual.pattern_type == 2) {
        raw::Dict const* shading = dict_get_dict(objects, pattern, "Shading");
        if (!shading) {
            return std::nullopt;
        }
        if (auto const box = shading_box(objects, *shading)) {
            visual.area = transform_rect(*box, matrix);
        }
    }
    visual.detail = resources::pattern_detail(document, pattern);
    return visual;
}

// The shading's own BBox wins. Without it the area follows from the geometry of types 1 to 3; the
// mesh types give nothing, because their extent lies in the stream data.
std::optional<Rect> shading_box(ObjectTable const& objects, raw::Dict const& shading)
{
    if (auto const box = read_bbox(objects, shading)) {
        return box;
    }
    auto const type = dict_get_int(objects, shading, "ShadingType");
    if (type == 1) {
        // Domain lists both x limits and then both y limits, unlike a box, which lists corners.
        // Hence the pairs 0, 1 and 2, 3 below.
        auto const domain = key_numbers(objects, shading, "Domain").value_or(std::vector {0.0, 1.0, 0.0, 1.0});
        if (domain.size() != 4) {
            return std::nullopt;
        }
        Rect const square {std::min(domain[0], domain[1]), std::min(domain[2], domain[3]),
            std::max(domain[0], domain[1]), std::max(domain[2], domain[3])};
        auto const mapped = transform_rect(square, read_matrix(objects, shading));
        return mapped ? checked(*mapped) : std::nullopt;
    }
    if (type == 2) {
        auto const coords = exactly(objects, shading, "Coords", 4);
        if (!coords) {
            return std::nullopt;
        }
        auto const [x0, y0, x1, y1] = std::array {(*coords)[0], (*coords)[1], (*coords)[2], (*coords)[3]};
        // A quarter of the axis around its midpoint gives a level or upright
        // axis an area.
        double const r = std::hypot(x1 - x0, y1 - y0) / 4;
        // Halving before adding keeps very large coordinates from overflowing. For the axis 0 0
        // 100 0, r is 25 and the midpoint is (50, 0), which gives a box of 0 to 100 by -25 to 25.
        // An axis of no length has r 0 and gives no box.
        double const mx = x0 / 2 + x1 / 2;
        double const my = y0 / 2 + y1 / 2;
        return checked({std::min(std::min(x0, x1), mx - r), std::min(std::min(y0, y1), my - r),
            std::max(std::max(x0, x1), mx + r), std::max(std::max(y0, y1), my + r)});
    }
    if (type == 3) {
        auto const coords = exactly(objects, shading, "Coords", 6);
        if (!coords) {
            return std::nullopt;
        }
        auto const& c = *coords;
        double const r0 = std::abs(c[2]);
        double const r1 = std::abs(c[5]);
        // The box around both circles. Radius 10 at (0, 0) and radius 20 at (50, 0) give -10 to 70
        // by -20 to 20.
        return checked({std::min(c[0] - r0, c[3] - r1), std::min(c[1] - r0, c[4] - r1), std::max(c[0] + r0, c[3] + r1),
            std::max(c[1] + r0, c[4] + r1)});
    }
    return std::nullopt;
}

// Returns a visual whatever the dictionary holds; what cannot be read leaves its field empty or at
// its default.
ShadingVisual shading_visual(ObjectTable const& objects, raw::Dict const& shading)
{
    ShadingVisual visual;
    visual.shading_type = dict_get_int(objects, shading, "ShadingType");
    visual.area = shading_box(objects, shading);
    visual.summary = shading_description(objects, shading);
    bool const axial = visual.shading_type == 2;
    bool const radial = visual.shading_type == 3;
    if (axial) {
        if (auto const coords = exactly(objects, shading, "Coords", 4)) {
            visual.axis = std::array {(*coords)[0], (*coords)[1], (*coords)[2], (*coords)[3]};
        }
    }
    if (axial || radial) {
        if (raw::Array const* extend = dict_get_array(objects, shading, "Extend")) {
            // An array shorter than two leaves the other end at its default, and an entry that is
            // not a boolean counts as false.
            for (std::size_t i = 0; i < 2 && i < extend->size(); ++i) {
                raw::Object const* value = resolve_value(objects, (*extend)[i]);
                auto const* flag = value ? value->as_bool() : nullptr;
                visual.extend[i] = flag && *flag;
            }
        }
    }
    raw::Object const* function = dict_resolved(objects, shading, "Function");
    if (function) {
        visual.function_type = function_type_of(objects, *function);
    }
    if ((axial || radial) && function) {
        // The domain is that of the shading, not of its function: it is the range that t covers
        // along the gradient.
        auto const [t0, t1] = domain_of(objects, shading);
        double const q = t1 - t0;
        std::vector<double> bounds;
        // Only a single stitching function adds inner stops, where its segments meet. An array of
        // functions gets the two end stops only, even when its elements are stitched.
        if (raw::Dict const* dict = dict_of(*function); dict && dict_get_int(objects, *dict, "FunctionType") == 3) {
            bounds = key_numbers(objects, *dict, "Bounds").value_or(std::vector<double> {});
        }
        // Maps t to its place along the gradient: with a domain of 2 to 6 a bound of 3 lies at
        // 0.25. It also holds for a reversed domain, where 1 to 0 puts 0.25 at 0.75. An empty
        // domain would divide by zero.
        auto const position = [&](double t) { return q == 0 ? 0.0 : (t - t0) / q; };
        std::vector<std::pair<double, double>> stops {{t0, 0.0}};
        for (double const bound : bounds) {
            // Strictly inside, so that a bound equal to either end does not repeat an end stop.
            if (bound > std::min(t0, t1) && bound < std::max(t0, t1)) {
                stops.emplace_back(bound, position(bound));
            }
        }
        stops.emplace_back(t1, q == 0 ? 0.0 : 1.0);
        for (auto const& [t, at] : stops) {
            // A stop whose colour cannot be evaluated is kept with an empty list, so users of the
            // stops must expect one. Each stop is evaluated with an allowance of its own.
            visual.stops.push_back(
                {evaluate_function(objects, *function, 0, t).value_or(std::vector<double> {}), t, at});
        }
    }
    if (raw::Object const* space = dict_resolved(objects, shading, "ColorSpace")) {
        visual.color_space = color_space_summary(color_space_rows(objects, *space, 0));
    }
    return visual;
}

// Starts a fresh allowance, so one costly function does not use up that of the next call.
std::optional<std::vector<double>> evaluate_function(
    ObjectTable const& objects, raw::Object const& function, std::uint8_t depth, double x)
{
    Evaluation evaluation {objects};
    return evaluate(evaluation, function, depth, x);
}

// Collects the codes drawn with each font and the first page that drew each form. The lock is held
// while gathering, so a second thread waits and then finds the result instead of walking the pages
// again.
std::shared_ptr<DrawnResources const> drawn_resources(Document const& document)
{
    DrawnResourcesCache& cache = *document.drawn;
    // A reader that must not wait does not wait for another thread's
    // gathering either: it misses the resources.
    std::unique_lock lock(cache.mutex, std::defer_lock);
    if (capture::NoWaitReads::active()) {
        if (!lock.try_lock()) {
            capture::NoWaitReads::note_miss(std::nullopt);
            return std::make_shared<DrawnResources const>();
        }
    } else {
        lock.lock();
    }
    // Read before the pages are: if the captures change during the walk, the result is stored
    // under the older version and the next call gathers again.
    std::uint64_t const version = document.captured.version();
    if (cache.resources && cache.version == version) {
        return cache.resources;
    }
    // Compared after the walk to find out whether reading the pages missed any of them.
    std::uint64_t const misses_before = capture::NoWaitReads::misses();
    std::map<ObjRef, std::set<std::uint32_t>> codes;
    auto drawn = std::make_shared<DrawnResources>();
    // Page numbers are stored in 32 bits, so pages beyond that range are not walked.
    std::size_t const pages = std::min<std::size_t>(document.pages.size(), std::numeric_limits<std::uint32_t>::max());
    for (std::size_t page = 0; page < pages && page < document.captured.size(); ++page) {
        auto const captured = document.captured[page];
        if (!captured) {
            continue;
        }
        // A code 0 on a degraded capture means that the code is not known.
        for (auto const& item : captured->items) {
            if (item.kind == capture::PaintKind::Glyph && item.state() && item.state()->font_object
                && (item.glyph.code != 0 || !captured->degraded)) {
                // The set drops repeats and sorts, so each font's list of codes ends up ascending
                // and without duplicates.
                codes[*item.state()->font_object].insert(item.glyph.code);
            }
        }
        for (capture::CapturedForm const& form : captured->forms) {
            if (form.object) {
                // try_emplace keeps the entry that is there, and pages are walked in order, so the
                // first page that drew the form stays.
                drawn->form_pages.try_emplace(*form.object, static_cast<std::uint32_t>(page));
            }
        }
    }
    for (auto& [font, used] : codes) {
        drawn->font_codes.emplace(font, std::vector<std::uint32_t>(used.begin(), used.end()));
    }
    if (capture::NoWaitReads::misses() != misses_before) {
        // Some page was not in memory: what was gathered is not kept.
        return drawn;
    }
    cache.version = version;
    // drawn is empty after the move, so the return below must use the cached pointer, still under
    // the lock.
    cache.resources = std::move(drawn);
    return cache.resources;
}

namespace {

// Whether `value` (an array, or a reference to one) lists `font`.
bool lists_font(ObjectTable const& objects, raw::Dict const& dict, std::string_view key, ObjRef font)
{
    // The list itself may be indirect, but its entries are compared as references and not
    // followed.
    raw::Object const* list = dict_resolved(objects, dict, key);
    return list && list->as_array() && std::ranges::any_of(*list->as_array(), [&](raw::Object const& entry) {
        return entry.as_reference() && *entry.as_reference() == font;
    });
}

} // namespace

// Collects referrers up to two levels away and then checks each one. If Type0 font 10 refers to
// array 11, which lists font 12, the candidates for 12 include 11 and 10, and only 10 passes the
// test.
std::vector<ObjRef> type0_parents(Document const& document, ObjRef font)
{
    // The parent refers to the descendant itself, or through a
    // /DescendantFonts array kept as an object of its own.
    std::vector<ObjRef> candidates;
    for (ObjRef const from : document.objects.referrers_of(font)) {
        candidates.push_back(from);
        for (ObjRef const outer : document.objects.referrers_of(from)) {
            candidates.push_back(outer);
        }
    }
    // A candidate can be reached in several ways, and unique removes only neighbours that are
    // equal, so the list must be sorted first.
    std::ranges::sort(candidates);
    auto const repeated = std::ranges::unique(candidates);
    candidates.erase(repeated.begin(), repeated.end());
    std::vector<ObjRef> parents;
    for (ObjRef const candidate : candidates) {
        auto const found = document.objects.objects.find(candidate);
        raw::Dict const* dict = found == document.objects.objects.end() ? nullptr : found->second.object.as_dict();
        if (dict && dict->get("Subtype") && dict->get("Subtype")->is_name("Type0")
            && lists_font(document.objects, *dict, "DescendantFonts", font)) {
            parents.push_back(candidate);
        }
    }
    return parents;
}

std::optional<FontVisual> font_visual(Document const& document, ObjRef font)
{
    auto facts = glyph::describe_font(document, std::nullopt, std::nullopt, font);
    if (!facts) {
        return std::nullopt;
    }
    FontVisual visual;
    visual.kind = facts->subtype == "Type3" ? FontVisualKind::Type3
        : facts->embedded                   ? FontVisualKind::Embedded
                                            : FontVisualKind::NotEmbedded;
    // A subset font holds only the glyphs its document needed, so the letters of the sample may be
    // missing from it.
    bool const subset = facts->base_font && glyph::subset_prefix(*facts->base_font);
    // The sample's letters are character codes of a simple font only; a
    // composite font's codes (and its descendant's CIDs) are no letters.
    bool const composite
        = facts->subtype == "Type0" || facts->subtype == "CIDFontType0" || facts->subtype == "CIDFontType2";
    if (visual.kind == FontVisualKind::Embedded && !composite && !subset) {
        for (char const c : std::string_view("Aa Bb Cc 0123")) {
            visual.sample.push_back(glyph::code_text(static_cast<unsigned char>(c), true, facts));
        }
    }
    std::set<std::uint32_t> used;
    auto const drawn = drawn_resources(document);
    if (auto const codes = drawn->font_codes.find(font); codes != drawn->font_codes.end()) {
        used.insert(codes->second.begin(), codes->second.end());
    }
    // A CIDFont is drawn wherever a Type0 font that has it as its
    // descendant is: the text shows the parent's codes.
    if (facts->subtype == "CIDFontType0" || facts->subtype == "CIDFontType2") {
        for (ObjRef const parent : type0_parents(document, font)) {
            if (auto const codes = drawn->font_codes.find(parent); codes != drawn->font_codes.end()) {
                used.insert(codes->second.begin(), codes->second.end());
            }
        }
    }
    // Counted before the fallback below: with a count of 0, any glyphs listed come from the widths
    // and not from drawn text.
    visual.used_count = used.size();
    if (used.empty()) {
        if (auto const* simple = std::get_if<glyph::SimpleWidths>(&facts->widths)) {
            for (std::size_t i = 0; i < simple->widths.size(); ++i) {
                std::int64_t const code = simple->first_char + static_cast<std::int64_t>(i);
                // A positive width is taken as the sign that a code has a glyph. With a first code
                // of 32 and widths 250, 0, 500, codes 32 and 34 are listed. The range test keeps a
                // negative or oversized first code from wrapping in the cast.
                if (simple->widths[i] > 0 && code >= 0 && code <= std::numeric_limits<std::uint32_t>::max()) {
                    used.insert(static_cast<std::uint32_t>(code));
                }
            }
        }
    }
    // The set is ascending, so the lowest codes are kept when there are too many. used_count still
    // gives the full number.
    for (auto const code : used) {
        if (visual.glyphs.size() == max_font_glyphs) {
            break;
        }
        visual.glyphs.push_back(glyph::code_text(code, true, facts));
    }
    // Moved last, because code_text needs the facts in the loops above.
    visual.facts = std::move(*facts);
    return visual;
}

// Both sides must be at least 1 and fit in 32 bits, otherwise there is no visual. The other
// entries are optional.
std::optional<ImageVisual> image_visual(ObjectTable const& objects, raw::Dict const& image)
{
    constexpr std::int64_t largest = std::numeric_limits<std::uint32_t>::max();
    auto const width = dict_get_int(objects, image, "Width");
    auto const height = dict_get_int(objects, image, "Height");
    if (!width || !height || *width < 1 || *width > largest || *height < 1 || *height > largest) {
        return std::nullopt;
    }
    ImageVisual visual;
    visual.width = static_cast<std::uint32_t>(*width);
    visual.height = static_cast<std::uint32_t>(*height);
    raw::Object const* mask = dict_resolved(objects, image, "ImageMask");
    visual.image_mask = mask && mask->as_bool() && *mask->as_bool();
    // A stencil mask has one bit per sample and no colour space, so neither entry is read for it.
    if (visual.image_mask) {
        visual.bits_per_component = 1;
    } else {
        auto const bits = dict_get_int(objects, image, "BitsPerComponent");
        if (bits && *bits >= 0 && *bits <= largest) {
            visual.bits_per_component = static_cast<std::uint32_t>(*bits);
        }
        if (raw::Object const* space = dict_resolved(objects, image, "ColorSpace")) {
            visual.color_space = color_space_summary(color_space_rows(objects, *space, 0));
        }
    }
    // Only the presence of the key counts; the mask it refers to is not looked up.
    visual.has_smask = raw::object::dict_get(image, "SMask") != nullptr;
    return visual;
}

// A form without an area has no visual. A form with Resources of its own can be shown by itself
// and returns before the costly gathering; one without them depends on a page's names, so the
// first page that drew it is added when there is one.
std::optional<FormVisual> xobject_visual(Document const& document, raw::Dict const& form, ObjRef object)
{
    auto const box = read_bbox(document.objects, form);
    auto const area = box ? transform_rect(*box, read_matrix(document.objects, form)) : std::nullopt;
    if (!area) {
        return std::nullopt;
    }
    FormVisual visual {std::nullopt, *area};
    if (raw::object::dict_get(form, "Resources")) {
        return visual;
    }
    auto const drawn = drawn_resources(document);
    if (auto const page = drawn->form_pages.find(object); page != drawn->form_pages.end()) {
        visual.page = page->second;
    }
    return visual;
}

// Reads the object as it stood in the given revision. The stored bytes are returned even when
// decoding fails; the filters and decoded data are then left unset.
std::optional<StreamContent> decoded_data(
    Document const& document, std::uint32_t number, std::uint16_t generation, std::uint32_t revision)
{
    auto const object = raw::document::get_object(document.raw, number, generation, revision);
    raw::Stream const* stream = object ? object->object.as_stream() : nullptr;
    std::size_t const size = document.bytes ? document.bytes->size() : 0;
    // The offsets come from the parsed file and must be known to lie in order within its bytes
    // before iterators are built from them.
    if (!stream || stream->data_start > stream->data_end || stream->data_end > size) {
        return std::nullopt;
    }
    StreamContent content;
    content.raw.assign(document.bytes->begin() + static_cast<std::ptrdiff_t>(stream->data_start),
        document.bytes->begin() + static_cast<std::ptrdiff_t>(stream->data_end));
    content.data_start = stream->data_start;
    content.data_end = stream->data_end;
    if (auto decoded = raw::document::decode_stream(document.raw, *stream)) {
        for (auto const& name : decoded->filters) {
            content.filters.push_back(raw::object::text_lossy(name));
        }
        // Clean means that the decoder finished and left no notes.
        content.clean = decoded->notes.empty();
        content.decoded = std::move(decoded->data);
    }
    return content;
}

// The order of the tests decides the kind. Tiling patterns and mesh shadings can be streams, so
// PatternType and ShadingType are tested before the stream subtypes. Once an array, font or
// pattern is recognised, a builder that gives nothing ends the search; no other kind is tried.
std::optional<ObjectVisual> object_visual(Document const& document, ObjRef reference)
{
    ObjectTable const& objects = document.objects;
    auto const found = objects.objects.find(reference);
    if (found == objects.objects.end()) {
        return std::nullopt;
    }
    raw::Object const& value = found->second.object;
    if (value.as_array()) {
        if (auto visual = color_space_visual(color_space_rows(objects, value, 0))) {
            return ObjectVisual {std::move(*visual)};
        }
        return std::nullopt;
    }
    raw::Dict const* dict = dict_of(value);
    if (!dict) {
        return std::nullopt;
    }
    // A font is a plain dictionary, so a stream that claims this Type goes on to the later tests.
    if (value.as_dict() && dict_get_name(objects, *dict, "Type") == "Font") {
        if (auto visual = font_visual(document, reference)) {
            return ObjectVisual {std::make_shared<FontVisual const>(std::move(*visual))};
        }
        return std::nullopt;
    }
    if (dict_get_int(objects, *dict, "PatternType")) {
        if (auto visual = pattern_visual(document, *dict)) {
            return ObjectVisual {std::move(*visual)};
        }
        return std::nullopt;
    }
    if (dict_get_int(objects, *dict, "ShadingType")) {
        return ObjectVisual {shading_visual(objects, *dict)};
    }
    if (!value.as_stream()) {
        return std::nullopt;
    }
    auto const subtype = dict_get_name(objects, *dict, "Subtype");
    if (subtype == "Image") {
        if (auto visual = image_visual(objects, *dict)) {
            return ObjectVisual {*visual};
        }
    } else if (subtype == "Form") {
        if (auto visual = xobject_visual(document, *dict, reference)) {
            return ObjectVisual {*visual};
        }
    } else if (!subtype && is_icc_profile(objects, *dict)) {
        if (auto visual = alternate_visual(objects, *dict)) {
            return ObjectVisual {std::move(*visual)};
        }
    }
    return std::nullopt;
}

} // namespace quorven::core::visual

/*
 * Turns a PDF font dictionary into the few facts the capture needs, and splits shown strings into
 * character codes with them. `load_font` branches on /Subtype: a Type0 font gets a CMap and takes
 * its metrics from its descendant, a Type3 font gets widths and glyph boxes scaled by its own
 * /FontMatrix, and other fonts get metrics alone. Metrics come from the descriptor, then from the
 * family name, then from fixed defaults. The loaded font is immutable to its users;
 * `push_shown_element` later passes its CMap to `split_codes`, adding codes to a list the caller
 * keeps across the elements of one text operator.
 */
#include "capture/font.h"

#include "capture/operand_text.h"
#include "capture/values.h"

#include <quorven/raw/lexer.h>
#include <quorven/raw/parser.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <string>

namespace quorven::core::capture::font {

namespace {

// Glyph procedures can be large; only their first operators matter here.
constexpr std::uint64_t max_charproc_bytes = 65536;

// Follows a reference to the number; an absent key and a value that is no number both give
// nothing, so callers need a single check.
std::optional<double> number_entry(CaptureEngine& engine, raw::Dict const& dict, std::string_view key)
{
    raw::Object const* value = dict.get(key);
    if (!value) {
        return std::nullopt;
    }
    return number_of(follow(engine, *value));
}

// Looks at the entry as written: there is no engine here to follow a reference with.
std::optional<std::string> name_entry(raw::Dict const& dict, std::string_view key)
{
    raw::Object const* value = dict.get(key);
    return value ? name_of(*value) : std::nullopt;
}

// Elements that are no numbers are left out, so the result can be shorter than the array. Callers
// that need a fixed shape, such as the six numbers of a matrix, check the size first. A value that
// is no array gives an empty list.
std::vector<double> numbers_of(CaptureEngine& engine, raw::Object const& value)
{
    std::vector<double> numbers;
    raw::Object const resolved = follow(engine, value);
    if (auto const* array = resolved.as_array()) {
        for (auto const& element : *array) {
            if (auto number = number_of(follow(engine, element))) {
                numbers.push_back(*number);
            }
        }
    }
    return numbers;
}

// For a Type0 font `metrics_dict` is the descendant, or null when there is none, while `font`
// stays the outer dictionary whose /BaseFont is the second choice.
std::pair<double, double> metrics_or_default(
    CaptureEngine& engine, raw::Dict const* metrics_dict, raw::Dict const& font)
{
    if (metrics_dict) {
        if (auto metrics = descriptor_metrics(engine, *metrics_dict)) {
            return *metrics;
        }
    }
    if (auto base = name_entry(font, "BaseFont")) {
        if (auto metrics = standard_family(*base)) {
            return *metrics;
        }
    }
    return {800, -200};
}

// The d1 box of a glyph procedure among its first four operators.
std::optional<Box> d1_box(raw::ByteView content)
{
    raw::Lexer lexer(content);
    std::vector<double> numbers;
    std::size_t operand_count = 0;
    int operators = 0;
    while (operators < 4) {
        auto value = raw::document::parse_value(lexer, 0);
        // A value is an operand; on a keyword or closer the parser stops, and the token is read
        // from the lexer below. Any other error ends the search.
        if (value) {
            ++operand_count;
            if (auto number = number_of(*value)) {
                numbers.push_back(*number);
            }
            continue;
        }
        if (value.error() != raw::ParseStop::Keyword && value.error() != raw::ParseStop::Closer) {
            break;
        }
        raw::Token const token = raw::lexer::next_token(lexer);
        if (token.kind == raw::TokenKind::End) {
            break;
        }
        // A stray closer is consumed without counting as an operator, and the operands gathered so
        // far stay.
        if (token.kind == raw::TokenKind::Keyword) {
            ++operators;
            // Both counts must be 6, so a `d1` with an operand that is no number is refused. The
            // first two numbers are the advance: `500 0 10 -20 480 700 d1` gives the box 10, -20,
            // 480, 700.
            if (raw::lexer::token_text(lexer, token) == "d1" && operand_count == 6 && numbers.size() == 6) {
                return Box {numbers[2], numbers[3], numbers[4], numbers[5]};
            }
            numbers.clear();
            operand_count = 0;
        }
    }
    return std::nullopt;
}

void load_type3(CaptureEngine& engine, ObjHandle handle, raw::Dict const& font, CaptureFont& result)
{
    std::array<double, 6> matrix {0.001, 0, 0, 0.001, 0, 0};
    if (raw::Object const* value = font.get("FontMatrix")) {
        auto const numbers = numbers_of(engine, *value);
        if (numbers.size() == 6) {
            std::copy(numbers.begin(), numbers.end(), matrix.begin());
        }
    }
    if (raw::Object const* value = font.get("FontBBox")) {
        auto const numbers = numbers_of(engine, *value);
        // A box without height, such as [0 0 0 0], says nothing about the glyphs, so the default
        // ascent and descent stay.
        if (numbers.size() == 4 && std::min(numbers[1], numbers[3]) < std::max(numbers[1], numbers[3])) {
            // The matrix takes glyph space to text space, and 1000 takes that to thousandths: with
            // a vertical scale of 0.01, a top edge at 80 gives 0.01 * 80 * 1000 = 800.
            result.ascent = matrix[3] * std::max(numbers[1], numbers[3]) * 1000;
            result.descent = matrix[3] * std::min(numbers[1], numbers[3]) * 1000;
        }
    }
    if (auto first = number_entry(engine, font, "FirstChar")) {
        if (std::isfinite(*first)) {
            // Casting a double outside the integer's range is undefined, so the value is clamped
            // first; the test above keeps NaN out, which the clamp would let through.
            result.first_char = static_cast<std::int64_t>(std::clamp(*first, -1e15, 1e15));
        }
    }
    if (raw::Object const* value = font.get("Widths")) {
        for (double const width : numbers_of(engine, *value)) {
            result.widths.push_back(width * matrix[0] * 1000);
        }
    }
    ObjHandle const procs = engine.resolve(engine.get(handle, "CharProcs"));
    raw::Object const encoding = font.get("Encoding") ? follow(engine, *font.get("Encoding")) : raw::Object {};
    raw::Dict const* encoding_dict = encoding.as_dict();
    // From here on only the glyph boxes are missing; the metrics and widths set above remain valid
    // without them.
    if (procs == no_object || !encoding_dict) {
        return;
    }
    raw::Object const* differences_value = encoding_dict->get("Differences");
    if (!differences_value) {
        return;
    }
    raw::Object const differences = follow(engine, *differences_value);
    raw::Array const* entries = differences.as_array();
    if (!entries) {
        return;
    }
    std::int64_t code = 0;
    // A number sets the code of the next name, and names count up from it: [65 /A /B 97 /a] gives
    // /A 65, /B 66 and /a 97.
    for (auto const& entry : *entries) {
        if (auto number = number_of(entry)) {
            code = std::isfinite(*number) ? static_cast<std::int64_t>(std::clamp(*number, -1e15, 1e15)) : 0;
            continue;
        }
        raw::Name const* name = entry.as_name();
        if (!name) {
            continue;
        }
        ObjHandle const proc = engine.get(procs, name->bytes);
        // The code is the 32-bit key of `glyph_boxes`, so values outside that range must be
        // refused before the cast.
        if (proc != no_object && code >= 0 && code <= 0xFFFFFFFF) {
            if (auto data = engine.stream_data(proc, max_charproc_bytes)) {
                if (auto box = d1_box(data->bytes)) {
                    // All four corners are transformed, because a matrix that rotates, skews or
                    // flips can make any of them the extreme one.
                    double xs[4];
                    double ys[4];
                    double const corners[4][2]
                        = {{box->x0, box->y0}, {box->x1, box->y0}, {box->x0, box->y1}, {box->x1, box->y1}};
                    for (int i = 0; i < 4; ++i) {
                        xs[i] = 1000 * (matrix[0] * corners[i][0] + matrix[2] * corners[i][1] + matrix[4]);
                        ys[i] = 1000 * (matrix[1] * corners[i][0] + matrix[3] * corners[i][1] + matrix[5]);
                    }
                    result.glyph_boxes[static_cast<std::uint32_t>(code)] = Box {*std::min_element(xs, xs + 4),
                        *std::min_element(ys, ys + 4), *std::max_element(xs, xs + 4), *std::max_element(ys, ys + 4)};
                }
            }
        }
        // A name uses up its code even when it has no procedure or no `d1` box; otherwise the
        // names after it would shift.
        ++code;
    }
}

} // namespace

std::optional<std::pair<double, double>> standard_family(std::string_view name)
{
    // Drops a subset tag: "ABCDEF+Helvetica-Bold" is looked up as "Helvetica-Bold".
    if (auto const plus = name.find('+'); plus != std::string_view::npos) {
        name.remove_prefix(plus + 1);
    }
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(),
        [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    struct Family {
        std::string_view prefix;
        double ascent;
        double descent;
    };
    static constexpr std::array<Family, 6> families {{
        {"helvetica", 718, -207},
        {"arial", 718, -207},
        {"times", 683, -217},
        {"courier", 629, -157},
        {"symbol", 1010, -293},
        {"zapfdingbats", 820, -143},
    }};
    // Matching by prefix lets style suffixes through, as in "Arial-BoldMT". No prefix in the table
    // begins another, so their order does not matter.
    for (auto const& family : families) {
        if (lower.starts_with(family.prefix)) {
            return std::make_pair(family.ascent, family.descent);
        }
    }
    return std::nullopt;
}

std::optional<std::pair<double, double>> descriptor_metrics(CaptureEngine& engine, raw::Dict const& font)
{
    raw::Object const* descriptor_value = font.get("FontDescriptor");
    if (!descriptor_value) {
        return std::nullopt;
    }
    raw::Object const descriptor = follow(engine, *descriptor_value);
    raw::Dict const* dict = descriptor.as_dict();
    if (!dict) {
        return std::nullopt;
    }
    auto const ascent = number_entry(engine, *dict, "Ascent");
    auto const descent = number_entry(engine, *dict, "Descent");
    // A zero entry counts as not filled in and leads to the box below. Descent is made negative
    // whatever its sign in the file: 905 and 212 give 905 and -212.
    if (ascent && *ascent > 0 && descent && *descent != 0) {
        return std::make_pair(*ascent, -std::abs(*descent));
    }
    if (raw::Object const* bbox = dict->get("FontBBox")) {
        auto const numbers = numbers_of(engine, *bbox);
        // Elements 1 and 3 are the vertical edges, accepted in either order; a box without height
        // is refused.
        if (numbers.size() == 4 && std::min(numbers[1], numbers[3]) < std::max(numbers[1], numbers[3])) {
            return std::make_pair(std::max(numbers[1], numbers[3]), std::min(numbers[1], numbers[3]));
        }
    }
    return std::nullopt;
}

FontRef fallback_font()
{
    auto font = std::make_shared<CaptureFont>();
    auto const metrics = standard_family("Helvetica");
    // Dereferenced without a check because the table in `standard_family` holds "helvetica"; that
    // entry must stay.
    font->ascent = metrics->first;
    font->descent = metrics->second;
    return font;
}

// The result is never null: a handle that leads to no dictionary gives a font with the default
// metrics and no CMap.
FontRef load_font(CaptureEngine& engine, ObjHandle handle)
{
    auto result = std::make_shared<CaptureFont>();
    raw::Object const value = engine.value(handle);
    raw::Dict const* font = dict_of(value);
    if (!font) {
        return result;
    }
    std::string const subtype = name_entry(*font, "Subtype").value_or("");
    if (subtype == "Type0") {
        // The handle is kept beside the value, since the value of a stream carries only its
        // dictionary and `embedded_cmap` needs the stream itself.
        ObjHandle const encoding = engine.get(handle, "Encoding");
        raw::Object const encoding_value = engine.value(encoding);
        if (auto name = name_of(encoding_value)) {
            if (*name == "Identity-H" || *name == "Identity-V") {
                result->cmap = engine.identity_cmap(*name == "Identity-V" ? 1 : 0);
            } else {
                // When the engine has no such CMap, `cmap` stays empty and `split_codes` falls
                // back to one code per byte.
                result->cmap = engine.system_cmap(*name);
            }
        } else if (encoding_value.as_stream()) {
            result->cmap = engine.embedded_cmap(engine.resolve(encoding));
        }
        raw::Dict const* descendant = nullptr;
        // Declared outside the block because `descendant` points into it and is still read by
        // `metrics_or_default` below.
        raw::Object descendant_value;
        if (raw::Object const* descendants = font->get("DescendantFonts")) {
            raw::Object const array = follow(engine, *descendants);
            if (auto const* elements = array.as_array(); elements && !elements->empty()) {
                descendant_value = follow(engine, elements->front());
                descendant = descendant_value.as_dict();
            }
        }
        std::tie(result->ascent, result->descent) = metrics_or_default(engine, descendant, *font);
    } else if (subtype == "Type3") {
        load_type3(engine, engine.resolve(handle), *font, *result);
    } else {
        std::tie(result->ascent, result->descent) = metrics_or_default(engine, font, *font);
    }
    return result;
}

void split_codes(std::vector<ShownCode>& codes, CmapInfo const* cmap, raw::ByteView bytes)
{
    if (!cmap) {
        for (std::uint8_t const byte : bytes) {
            codes.push_back(ShownCode {byte, 1});
        }
        return;
    }
    std::size_t position = 0;
    while (position < bytes.size()) {
        std::uint32_t code = 0;
        bool matched = false;
        std::size_t const longest = std::min<std::size_t>(4, bytes.size() - position);
        // Tries the shortest length first and takes the first range that fits. With ranges 00-80
        // (one byte) and 8140-9FFC (two bytes), the bytes 41 82 A0 give 0x41 of length 1, then
        // 0x82A0 of length 2.
        for (std::size_t length = 1; length <= longest && !matched; ++length) {
            code = (code << 8) | bytes[position + length - 1];
            for (auto const& range : cmap->ranges) {
                if (range.length == length && code >= range.low && code <= range.high) {
                    codes.push_back(ShownCode {code, static_cast<std::uint8_t>(length)});
                    position += length;
                    matched = true;
                    break;
                }
            }
        }
        // Consuming one byte keeps the loop moving. Under a two-byte CMap a lone last byte ends up
        // here as well.
        if (!matched) {
            codes.push_back(ShownCode {0, 1});
            ++position;
        }
    }
}

void push_shown_element(std::vector<ShownCode>& codes, CaptureFont const& font, double& adjustment,
    double& leading_adjustment, raw::Object const& element)
{
    if (auto number = number_of(element)) {
        adjustment -= *number;
        // Works only if the caller starts an operator with an empty list. For [-50 (A) 30]
        // `adjustment` goes to 50 and then 20, while `leading_adjustment` stays at 50.
        if (codes.empty()) {
            leading_adjustment -= *number;
        }
        return;
    }
    if (auto const* string = element.as_string()) {
        split_codes(codes, font.cmap ? &*font.cmap : nullptr, string->bytes);
    }
}

} // namespace quorven::core::capture::font

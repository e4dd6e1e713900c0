/*
 * Turns one PDF content stream operator and its operands, given as text, into a short English
 * line. The entry point hands the operator to `explain`, which tries three tables (fixed text,
 * operands by position, a named first operand) and then a chain of special cases, and the result
 * is cleaned and cut to `line_limit`. The helpers keep no state between calls, so they can be
 * called in any order. Missing or unreadable operands do not stop the work: they become "?",
 * "unknown" or a more general sentence.
 */
#include <quorven/core/explain.h>

#include <quorven/core/format.h>
#include <quorven/raw/object.h>
#include <quorven/raw/text.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <numbers>

#include <fmt/format.h>

namespace quorven::core {
namespace operators {
namespace {

// NUL is white space too, but it would end this literal early, so `is_white` tests for it
// separately.
constexpr std::string_view white_space = " \t\r\n\f";
// Below this a part of a coordinate change (a scale off 1, a rotation, a
// skew) counts as none.
constexpr double tiny = 0.000001;
constexpr double degrees_per_radian = 180.0 / std::numbers::pi;

bool is_white(char c)
{
    return c == '\0' || white_space.find(c) != std::string_view::npos;
}

// The result is a view into the caller's text, not a copy, and is empty when the text is all white
// space.
std::string_view trim_white(std::string_view text)
{
    while (!text.empty() && is_white(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && is_white(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

std::string_view cap_name(std::string_view cap)
{
    if (cap == "0") {
        return "flat ends";
    }
    if (cap == "1") {
        return "round ends";
    }
    if (cap == "2") {
        return "square ends";
    }
    return "unknown";
}

std::string_view join_name(std::string_view join)
{
    if (join == "0") {
        return "sharp corners";
    }
    if (join == "1") {
        return "round corners";
    }
    if (join == "2") {
        return "bevelled corners";
    }
    return "unknown";
}

// Only the first operand, the array, is read; the phase is left out of the line. "[3 2]" gives
// "set dashed lines: 3 2", while "[]" and "[ ]" both end up empty and mean solid lines.
std::string dash_text(std::span<std::string const> operands)
{
    if (operands.empty()) {
        return "set solid lines";
    }
    std::string_view pattern = operands.front();
    while (!pattern.empty() && (pattern.front() == '[' || pattern.front() == ']')) {
        pattern.remove_prefix(1);
    }
    while (!pattern.empty() && (pattern.back() == '[' || pattern.back() == ']')) {
        pattern.remove_suffix(1);
    }
    // This has to follow the bracket stripping, since the spaces in "[ 3 2 ]" only reach the ends
    // once the brackets are gone.
    pattern = trim_white(pattern);
    if (pattern.empty()) {
        return "set solid lines";
    }
    return fmt::format("set dashed lines: {}", pattern);
}

bool near_zero(double value)
{
    return std::abs(value) < tiny;
}

// The placement a `cm` matrix makes, as scale, rotation, skew and move.
std::string coordinate_change(std::span<std::string const> operands)
{
    std::vector<double> numbers;
    for (auto const& operand : operands) {
        if (auto const number = decimal_number(operand)) {
            numbers.push_back(*number);
        }
    }
    // Operands that are not numbers were skipped above, so this count catches both a short list
    // and a malformed one, and it guards the six index reads below.
    if (numbers.size() != 6) {
        return "change the coordinate system";
    }
    double const a = numbers[0];
    double const b = numbers[1];
    double const c = numbers[2];
    double const d = numbers[3];
    double const e = numbers[4];
    double const f = numbers[5];
    if (near_zero(a - 1) && near_zero(b) && near_zero(c) && near_zero(d - 1) && near_zero(e) && near_zero(f)) {
        return "change the coordinate system (no change)";
    }
    std::vector<std::string> parts;
    // The length of the transformed x axis is the horizontal scale. For "2 0 0 3 10 20" it is 2,
    // the determinant 6 makes sy 3, and the line reads "place: scale 2 × 3, move to 10, 20".
    double const sx = std::hypot(a, b);
    double rotation = 0;
    double skew = 0;
    // An x axis of no length has no direction and cannot be a divisor, so rotation and skew stay
    // at 0 and the second scale is the plain length of the y axis.
    if (sx < 1e-12) {
        parts.push_back(fmt::format("scale {} × {}", format_number(sx), format_number(std::hypot(c, d))));
    } else {
        double const det = a * d - b * c;
        // The determinant is the signed area spanned by both axes, so dividing by sx leaves the
        // height at right angles to the x axis, negative for a mirror.
        double const sy = det / sx;
        // The angle of the x axis: "0 1 -1 0 0 0" has a 0 and b 1, which gives "rotate 90°".
        rotation = std::atan2(b, a) * degrees_per_radian;
        // The dot product of the axes over their area is the tangent of the skew. For "1 0 1 1 0
        // 0" both are 1, which gives 45°; axes at right angles give 0.
        skew = std::atan2(a * c + b * d, std::abs(det)) * degrees_per_radian;
        // The zero test comes first so that the ratio never divides by a vanishing sy. Two numbers
        // are shown when the scales differ in size, one when they agree and are not 1.
        if (std::abs(sy) < 1e-12 || std::abs(sx / std::abs(sy) - 1) >= tiny) {
            parts.push_back(fmt::format("scale {} × {}", format_number(sx), format_number(sy)));
        } else if (std::abs(sx - 1) > tiny) {
            // A uniform scale hides the sign of sy: a mirror shows no part.
            parts.push_back(fmt::format("scale {}×", format_number(sx)));
        }
    }
    if (std::abs(rotation) > tiny) {
        parts.push_back(fmt::format("rotate {}°", format_number(rotation)));
    }
    if (std::abs(skew) > tiny) {
        parts.push_back(fmt::format("skew {}°", format_number(skew)));
    }
    if (e != 0 || f != 0) {
        parts.push_back(fmt::format("move to {}, {}", format_number(e), format_number(f)));
    }
    return fmt::format("place: {}", fmt::join(parts, ", "));
}

// A whole number written as an optional minus sign and digits.
std::optional<std::int64_t> whole_number(std::string_view text)
{
    std::size_t const digits_from = !text.empty() && text.front() == '-' ? 1 : 0;
    // Rejects an empty text and a lone minus sign, which hold no digits.
    if (text.size() == digits_from) {
        return std::nullopt;
    }
    for (std::size_t i = digits_from; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return std::nullopt;
        }
    }
    std::int64_t value = 0;
    auto const [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The characters are known to be good by now, so what can still fail is a number too large for
    // 64 bits, which gives no value instead of a wrong one.
    if (error != std::errc {} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// The second operand is either an inline dictionary or the name of a property list. The cases run
// from most to least specific: artifact, MCID, property name, bare tag. "/P" with "<</MCID 3>>"
// gives "start tagged content: P, MCID 3".
std::string marked_content_with_properties(std::span<std::string const> operands)
{
    std::string const tag = name_operand(operands);
    std::string_view const properties = operands.size() >= 2 ? std::string_view(operands[1]) : std::string_view {};
    if (tag == "Artifact") {
        auto const names = artifact_names(properties);
        if (names.empty()) {
            return "start artifact (not real content)";
        }
        return fmt::format("start artifact: {}", fmt::join(names, " "));
    }
    if (auto const value = find_key_value(properties, "MCID")) {
        // `find_key_value` returns all the text after the key, such as "3>>", so the leading run
        // of digits and minus signs is cut out. If nothing follows the number, the position is
        // npos and `substr` keeps everything.
        auto const run = value->substr(0, value->find_first_not_of("0123456789-"));
        if (auto const mcid = whole_number(run)) {
            return fmt::format("start tagged content: {}, MCID {}", tag, *mcid);
        }
    }
    if (properties.starts_with('/')) {
        return fmt::format("start tagged content: {} ({})", tag, properties);
    }
    return fmt::format("start tagged content: {}", tag);
}

// Shared by two tables: in `fixed_lines` the text is the finished line, in `named_lines` it is a
// form with one `{}` for the name.
struct Fixed {
    std::string_view name;
    std::string_view text;
};

// Operators whose line takes no operand.
constexpr Fixed fixed_lines[] = {
    {"h", "close the current subpath"},
    {"S", "stroke the path"},
    {"s", "close and stroke the path"},
    {"f", "fill the path (non-zero winding)"},
    {"F", "fill the path (non-zero winding)"},
    {"f*", "fill the path (even-odd)"},
    {"B", "fill and stroke (non-zero winding)"},
    {"B*", "fill and stroke (even-odd)"},
    {"b", "close, fill and stroke (non-zero)"},
    {"b*", "close, fill and stroke (even-odd)"},
    {"n", "end the path without painting"},
    {"W", "clip to the path (non-zero winding)"},
    {"W*", "clip to the path (even-odd)"},
    {"q", "save graphics state"},
    {"Q", "restore graphics state"},
    {"BI", "begin inline image"},
    {"ID", "inline image data starts"},
    {"EI", "end inline image"},
    {"BT", "begin text"},
    {"ET", "end text"},
    {"T*", "move to the next line"},
    {"EMC", "end tagged content"},
    {"BX", "begin compatibility section"},
    {"EX", "end compatibility section"},
};

// Operators whose line fills in operands: `{}` in `form` takes, in order,
// the operand at each position of `positions`, by `operand_text`.
struct Numbered {
    std::string_view name;
    std::string_view form;
    // Zero-based operand positions, in the order the form prints them. Slots past `count` are
    // zero-filled and must not be read as operand 0.
    std::array<std::size_t, 4> positions;
    // Has to equal the number of `{}` in `form`: a smaller count prints "?", a larger one drops
    // values.
    std::size_t count;
};

// The printed order can differ from the operand order. `re` takes x, y, width and height but
// prints the size first, so "10 20 30 40" becomes "rectangle 30 × 40 at x 10, y 20". Curves show
// just their end point, the last operand pair.
constexpr Numbered numbered_lines[] = {
    {"m", "start a path at x {}, y {}", {0, 1}, 2},
    {"l", "line to x {}, y {}", {0, 1}, 2},
    {"c", "curve to x {}, y {}", {4, 5}, 2},
    {"v", "curve to x {}, y {} (first handle at the start)", {2, 3}, 2},
    {"y", "curve to x {}, y {} (last handle at the end)", {2, 3}, 2},
    {"re", "rectangle {} × {} at x {}, y {}", {2, 3, 0, 1}, 4},
    {"w", "set line width to {}", {0}, 1},
    {"M", "set miter limit to {}", {0}, 1},
    {"i", "set flatness tolerance to {}", {0}, 1},
    {"G", "stroke grey {}", {0}, 1},
    {"g", "fill grey {}", {0}, 1},
    {"RG", "stroke colour RGB {} {} {}", {0, 1, 2}, 3},
    {"rg", "fill colour RGB {} {} {}", {0, 1, 2}, 3},
    {"K", "stroke colour CMYK {} {} {} {}", {0, 1, 2, 3}, 4},
    {"k", "fill colour CMYK {} {} {} {}", {0, 1, 2, 3}, 4},
    {"Tc", "set character spacing to {}", {0}, 1},
    {"Tw", "set word spacing to {}", {0}, 1},
    {"Tz", "set horizontal scaling to {}%", {0}, 1},
    {"TL", "set line spacing to {}", {0}, 1},
    {"Ts", "raise text by {}", {0}, 1},
    {"Td", "move to x {}, y {}", {0, 1}, 2},
    {"TD", "move to x {}, y {} and set line spacing", {0, 1}, 2},
    {"Tm", "set text matrix, origin x {}, y {}", {4, 5}, 2},
    {"d0", "glyph width {} (coloured glyph)", {0}, 1},
    {"d1", "glyph width {} (uses current colour)", {0}, 1},
};

// Operators whose line names their first operand.
constexpr Fixed named_lines[] = {
    {"ri", "set rendering intent: {}"},
    {"gs", "apply graphics-state settings {}"},
    {"CS", "stroke colour space: {}"},
    {"cs", "fill colour space: {}"},
    {"sh", "paint shading {}"},
    {"Do", "draw image or form /{}"},
    {"MP", "marker point: {}"},
    {"DP", "marker point: {} with properties"},
};

// Works in a single pass and does not scan inserted values again, so braces inside an operand are
// copied as they are. A `{}` with no value left becomes "?".
std::string fill_in(std::string_view form, std::span<std::string const> values)
{
    std::string out;
    std::size_t next = 0;
    for (std::size_t at = 0; at < form.size(); ++at) {
        if (form.substr(at, 2) == "{}") {
            out += next < values.size() ? values[next] : std::string("?");
            ++next;
            // Together with the loop's own step this moves past both braces.
            ++at;
        } else {
            out += form[at];
        }
    }
    return out;
}

// Names are compared exactly, since case matters: `S` strokes while `s` closes first. `shown` is
// the text the caller knows was painted, and only the four text-showing operators use it.
std::string explain(std::string_view name, std::span<std::string const> operands, std::optional<std::string_view> shown)
{
    for (auto const& line : fixed_lines) {
        if (line.name == name) {
            return std::string(line.text);
        }
    }
    for (auto const& line : numbered_lines) {
        if (line.name == name) {
            std::vector<std::string> values;
            for (std::size_t i = 0; i < line.count; ++i) {
                values.push_back(operand_text(operands, line.positions[i]));
            }
            return fill_in(line.form, values);
        }
    }
    for (auto const& line : named_lines) {
        if (line.name == name) {
            // Needs to be a named local, because the span in the next statement points at it.
            std::string const value = name_operand(operands);
            return fill_in(line.text, std::span(&value, 1));
        }
    }
    if (name == "cm") {
        return coordinate_change(operands);
    }
    if (name == "J") {
        // `operand_text` normalises the number first, so "1.0" arrives as "1" and still matches a
        // cap name. Joins and text modes rely on the same step.
        return fmt::format("set line cap: {}", cap_name(operand_text(operands, 0)));
    }
    if (name == "j") {
        return fmt::format("set line join: {}", join_name(operand_text(operands, 0)));
    }
    if (name == "d") {
        return dash_text(operands);
    }
    if (name == "SC" || name == "SCN") {
        return fmt::format("stroke colour {}", colour_operands(operands));
    }
    if (name == "sc" || name == "scn") {
        return fmt::format("fill colour {}", colour_operands(operands));
    }
    if (name == "Tf") {
        return fmt::format("font {} at {} pt", name_operand(operands), operand_text(operands, 1));
    }
    if (name == "Tr") {
        return fmt::format("text mode: {}", render_mode_name(operand_text(operands, 0)));
    }
    if (name == "Tj") {
        return describe_show(shown_text(shown, operands, 0), "show text");
    }
    if (name == "TJ") {
        // The array's strings are not quoted: only the caller knows what
        // they painted once the adjustments are taken out.
        return describe_show(
            shown ? std::optional<std::string>(*shown) : std::nullopt, "show text with spacing adjustments");
    }
    if (name == "'") {
        return describe_show(shown_text(shown, operands, 0), "next line, show text");
    }
    if (name == "\"") {
        // The string is the third operand here, after the word and character spacing, hence
        // position 2.
        return describe_show(shown_text(shown, operands, 2), "set spacing, next line, show text");
    }
    if (name == "BMC") {
        std::string const tag = name_operand(operands);
        if (tag == "Artifact") {
            return "start artifact (not real content)";
        }
        return fmt::format("start tagged content: {}", tag);
    }
    if (name == "BDC") {
        return marked_content_with_properties(operands);
    }
    return fmt::format("unknown operator {}", name);
}

} // namespace

// Accepts an optional sign, digits and at most one point, so "-.5" is -0.5. Exponents, "inf" and
// "nan" give no value although `from_chars` would read them, and so does a lone ".". The sign is
// taken off by hand because `from_chars` refuses a leading plus.
std::optional<double> decimal_number(std::string_view text)
{
    bool const negative = text.starts_with('-');
    if (negative || text.starts_with('+')) {
        text.remove_prefix(1);
    }
    std::size_t digits = 0;
    std::size_t points = 0;
    // True once a non-zero digit stands before the point. It tells a number that is too large from
    // one that is too small, since `from_chars` reports both with the same error and leaves
    // `value` untouched.
    bool whole_part = false;
    for (char const c : text) {
        if (c >= '0' && c <= '9') {
            ++digits;
            whole_part = whole_part || (c != '0' && points == 0);
        } else if (c == '.') {
            ++points;
        } else {
            return std::nullopt;
        }
    }
    if (digits == 0 || points > 1) {
        return std::nullopt;
    }
    double value = 0;
    auto const [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error == std::errc::result_out_of_range) {
        // Past the range of a double: as large as it goes, or as small.
        value = whole_part ? HUGE_VAL : 0.0;
    } else if (error != std::errc {} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

// Numbers are rewritten by `format_number`, to at most four decimals without trailing zeros, so
// "0.50" reads "0.5". Other operands come back unchanged, and a position past the end gives "?".
std::string operand_text(std::span<std::string const> operands, std::size_t position)
{
    if (position >= operands.size()) {
        return "?";
    }
    if (auto const number = decimal_number(operands[position])) {
        return format_number(*number);
    }
    return operands[position];
}

// Takes off a single leading slash; an operand without one is returned whole.
std::string name_operand(std::span<std::string const> operands)
{
    if (operands.empty()) {
        return "?";
    }
    std::string_view name = operands.front();
    if (name.starts_with('/')) {
        name.remove_prefix(1);
    }
    return std::string(name);
}

std::string_view render_mode_name(std::string_view mode)
{
    static constexpr std::array<std::string_view, 8> names {"fill", "stroke", "fill and stroke", "invisible",
        "fill, add to clip", "stroke, add to clip", "fill, stroke, add to clip", "add to clip only"};
    // The check for one digit from 0 to 7 keeps the index inside the eight names. Mode "3" is
    // "invisible"; "03" or "8" is "unknown".
    if (mode.size() == 1 && mode[0] >= '0' && mode[0] <= '7') {
        return names[static_cast<std::size_t>(mode[0] - '0')];
    }
    return "unknown";
}

// Control characters become spaces so that the result stays on one line. Cutting comes last, so
// `limit` counts the cleaned characters, and the ellipsis is one of them: a limit of 5 turns
// "abcdefg" into "abcd…".
std::string shorten(std::string_view text, std::size_t limit)
{
    std::string const valid = raw::object::text_lossy(raw::as_bytes(text));
    std::string clean;
    clean.reserve(valid.size());
    for (std::size_t at = 0; at < valid.size(); ++at) {
        auto const byte = static_cast<unsigned char>(valid[at]);
        if (byte < 0x20 || byte == 0x7F) {
            clean += ' ';
        } else if (byte == 0xC2 && at + 1 < valid.size() && static_cast<unsigned char>(valid[at + 1]) >= 0x80
            && static_cast<unsigned char>(valid[at + 1]) <= 0x9F) {
            // U+0080 to U+009F, the C1 controls.
            clean += ' ';
            // A C1 control takes two bytes in UTF-8; skipping the second makes the pair one space.
            ++at;
        } else {
            clean += valid[at];
        }
    }
    return truncate_text(clean, limit);
}

// The caller's text wins, even when it is empty. Otherwise only a plain literal such as "(Hello)"
// is quoted: one with a backslash would need its escapes decoded, and a hex string is not readable
// text, so both give nothing.
std::optional<std::string> shown_text(
    std::optional<std::string_view> shown, std::span<std::string const> operands, std::size_t position)
{
    if (shown) {
        return std::string(*shown);
    }
    if (position >= operands.size()) {
        return std::nullopt;
    }
    std::string_view const operand = operands[position];
    // The length test runs first because `front` and `back` need a non-empty view and the later
    // `size() - 2` must not wrap round.
    if (operand.size() < 2 || operand.front() != '(' || operand.back() != ')'
        || operand.find('\\') != std::string_view::npos) {
        return std::nullopt;
    }
    return std::string(operand.substr(1, operand.size() - 2));
}

// With no text to quote, the line falls back to `plain`. The quotation has its own limit, so a
// long string still leaves its closing mark in place before the whole line is cut.
std::string describe_show(std::optional<std::string> const& text, std::string_view plain)
{
    if (!text || text->empty()) {
        return std::string(plain);
    }
    return fmt::format("draw “{}”", shorten(*text, quote_limit));
}

// If there is at least one number, names are left out: "0.5 /P1" gives "0.5". A pattern alone,
// "/P1", gives "P1".
std::string colour_operands(std::span<std::string const> operands)
{
    std::vector<std::string> numbers;
    for (auto const& operand : operands) {
        if (auto const number = decimal_number(operand)) {
            numbers.push_back(format_number(*number));
        }
    }
    if (!numbers.empty()) {
        return fmt::format("{}", fmt::join(numbers, " "));
    }
    std::vector<std::string_view> names;
    for (std::string_view operand : operands) {
        // An operand with nothing but slashes makes the search return npos; the minimum clamps
        // that to the length, since removing more than the view holds is undefined.
        operand.remove_prefix(std::min(operand.find_first_not_of('/'), operand.size()));
        names.push_back(operand);
    }
    return fmt::format("{}", fmt::join(names, " "));
}

// Searches the dictionary's text without parsing it. The returned view starts at the value and
// runs to the end of the dictionary, so callers must find where the value stops.
std::optional<std::string_view> find_key_value(std::string_view dict, std::string_view key)
{
    std::string const needle = fmt::format("/{}", key);
    std::size_t from = 0;
    while (true) {
        auto const at = dict.find(needle, from);
        if (at == std::string_view::npos) {
            return std::nullopt;
        }
        std::size_t const after = at + needle.size();
        if (after >= dict.size()) {
            return std::nullopt;
        }
        // The key has to end here, or "/Type" would match the start of a longer name such as
        // "/TypeX". A slash also ends it, as in "/Type/Pagination".
        if (is_white(dict[after]) || dict[after] == '/') {
            std::string_view value = dict.substr(after);
            while (!value.empty() && is_white(value.front())) {
                value.remove_prefix(1);
            }
            return value;
        }
        // The hit was only the start of a longer name; going on behind it means the loop always
        // advances.
        from = after;
    }
}

// The type comes before the subtype whatever their order in the dictionary. "<</Subtype /Header
// /Type /Pagination>>" gives "Pagination" and "Header"; a key that is absent or whose value is not
// a name is passed over.
std::vector<std::string> artifact_names(std::string_view properties)
{
    std::vector<std::string> names;
    for (std::string_view const key : {"Type", "Subtype"}) {
        auto const value = find_key_value(properties, key);
        if (!value || !value->starts_with('/')) {
            continue;
        }
        auto const rest = value->substr(1);
        std::size_t end = 0;
        // A name ends at white space or a delimiter, so "Header>>" yields "Header".
        while (end < rest.size() && !is_white(rest[end])
            && std::string_view("/<>[]()").find(rest[end]) == std::string_view::npos) {
            ++end;
        }
        if (end > 0) {
            names.emplace_back(rest.substr(0, end));
        }
    }
    return names;
}

} // namespace operators

std::string explain_operator(
    std::string_view name, std::span<std::string const> operands, std::optional<std::string_view> shown)
{
    // This second pass also covers text that was not quoted, such as tags and unknown operator
    // names, which come straight from the content stream.
    return operators::shorten(operators::explain(name, operands, shown), operators::line_limit);
}

} // namespace quorven::core

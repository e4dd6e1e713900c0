/*
 * Turns values into JSON text in two ways: a Writer that sends each piece to its sink as it is
 * called, and a Value tree that is built first and then replays itself through a Writer. Every
 * value and key passes before_value(), which decides on the comma and line break from the stack of
 * open containers, so callers supply only structure and data. Strings share one escaping routine
 * that replaces invalid UTF-8, and floating-point numbers share one layout routine. A key must be
 * followed by its value, and each begin call needs its matching end call.
 */
#include <quorven/core/json.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

namespace quorven::core::json {
namespace {

// Lays out the shortest round-trip digits as the JSON number text. The input
// is what std::to_chars writes in scientific form, e.g. "-1.25e+02".
std::string layout_scientific(std::string_view scientific)
{
    std::string result;
    bool negative = false;
    if (!scientific.empty() && scientific.front() == '-') {
        negative = true;
        scientific.remove_prefix(1);
    }
    // For "1.25e+02" this splits the mantissa "1.25" from the exponent; dropping the point leaves
    // the digits "125".
    auto const e = scientific.find('e');
    std::string digits;
    for (char c : scientific.substr(0, e)) {
        if (c != '.') {
            digits.push_back(c);
        }
    }
    int exponent = 0;
    if (e != std::string_view::npos) {
        auto exponent_text = scientific.substr(e + 1);
        // std::from_chars accepts a leading minus but not a plus, so "+02" would fail to parse and
        // leave the exponent at 0.
        if (!exponent_text.empty() && exponent_text.front() == '+') {
            exponent_text.remove_prefix(1);
        }
        std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);
    }
    // The value is 0.digits times ten to the power k.
    int const d = static_cast<int>(digits.size());
    int const k = exponent + 1;

    if (negative) {
        result.push_back('-');
    }
    // All digits lie before the point: "1.25e+02" has d = 3 and k = 3 and gives "125.0", while
    // "1e+15" has k = 16 and is padded with 15 zeros. The ".0" keeps a whole number recognisable
    // as floating point.
    if (d <= k && k <= 16) {
        result += digits;
        result.append(static_cast<std::size_t>(k - d), '0');
        result += ".0";
    } else if (k >= 1 && k <= 16 && k < d) {
        result.append(digits, 0, static_cast<std::size_t>(k));
        result.push_back('.');
        result.append(digits, static_cast<std::size_t>(k));
    } else if (k >= -4 && k <= 0) {
        result += "0.";
        result.append(static_cast<std::size_t>(-k), '0');
        result += digits;
    } else {
        // Everything else keeps an exponent, k - 1 because one digit stands before the point:
        // "1e+16" gives "1e16" and "1.5e-06" gives "1.5e-6". This reads the first digit, so the
        // input must hold at least one.
        result.push_back(digits.front());
        if (d > 1) {
            result.push_back('.');
            result.append(digits, 1);
        }
        result.push_back('e');
        result += std::to_string(k - 1);
    }
    return result;
}

// Stays a template so that std::to_chars sees the original type: 0.1f comes out as "0.1", whereas
// widening it to double first would give "0.10000000149011612".
template<class Float>
std::string format_float(Float value)
{
    // JSON has no spelling for NaN or the infinities, so they become null.
    if (!std::isfinite(value)) {
        return "null";
    }
    if (value == 0) {
        return std::signbit(value) ? "-0.0" : "0.0";
    }
    std::array<char, 64> buffer {};
    auto const [end, error]
        = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::scientific);
    if (error != std::errc {}) {
        return "null";
    }
    return layout_scientific(std::string_view(buffer.data(), static_cast<std::size_t>(end - buffer.data())));
}

// Length of the valid UTF-8 sequence at the start of `text`, or 0 when it does
// not start with one (RFC 3629: no overlongs, no surrogates, at most U+10FFFF).
std::size_t utf8_sequence_length(std::string_view text)
{
    // The cast matters where char is signed: bytes from 0x80 up would otherwise compare as
    // negative. The text must not be empty, since byte 0 is read before any size check.
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char const first = byte(0);
    if (first < 0x80) {
        return 1;
    }
    std::size_t length = 0;
    // Only the second byte ever has a narrower range, which is enough to rule out the forbidden
    // code points: E0 80 fails against the low bound A0 (overlong), ED A0 against the high bound
    // 9F (surrogate), F4 90 against 8F (beyond U+10FFFF).
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (first >= 0xC2 && first <= 0xDF) {
        length = 2;
    } else if (first >= 0xE0 && first <= 0xEF) {
        length = 3;
        if (first == 0xE0) {
            low = 0xA0;
        }
        if (first == 0xED) {
            high = 0x9F;
        }
    } else if (first >= 0xF0 && first <= 0xF4) {
        length = 4;
        if (first == 0xF0) {
            low = 0x90;
        }
        if (first == 0xF4) {
            high = 0x8F;
        }
    } else {
        // A stray continuation byte (80 to BF), C0, C1 and F5 upwards can't start a sequence.
        return 0;
    }
    // A sequence cut off by the end of the text is invalid; this check must precede the reads of
    // the later bytes.
    if (text.size() < length) {
        return 0;
    }
    if (byte(1) < low || byte(1) > high) {
        return 0;
    }
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(i) < 0x80 || byte(i) > 0xBF) {
            return 0;
        }
    }
    return length;
}

constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

} // namespace

std::string format_number(double value)
{
    return format_float(value);
}

std::string format_number(float value)
{
    return format_float(value);
}

bool is_valid_utf8(std::string_view text)
{
    while (!text.empty()) {
        auto const length = utf8_sequence_length(text);
        if (length == 0) {
            return false;
        }
        text.remove_prefix(length);
    }
    return true;
}

std::string to_valid_utf8(std::string_view text)
{
    std::string result;
    // A guess that is exact for valid input; each invalid byte grows to three, so the string may
    // still reallocate.
    result.reserve(text.size());
    while (!text.empty()) {
        auto const length = utf8_sequence_length(text);
        if (length == 0) {
            result += replacement_character;
            // Skipping a single byte lets decoding resume at the next possible start: E2 82
            // followed by "x" gives two replacement characters and then "x", so the "x" is not
            // lost.
            text.remove_prefix(1);
        } else {
            result.append(text.substr(0, length));
            text.remove_prefix(length);
        }
    }
    return result;
}

// Appends to `out` without clearing it, quotes included. Invalid bytes are replaced one at a time,
// as in to_valid_utf8(), so the caller need not check the text first.
void append_string(std::string& out, std::string_view text)
{
    static constexpr char hex_digits[] = "0123456789abcdef";
    out.push_back('"');
    while (!text.empty()) {
        auto const c = static_cast<unsigned char>(text.front());
        if (c >= 0x80) {
            auto const length = utf8_sequence_length(text);
            if (length == 0) {
                out += replacement_character;
                text.remove_prefix(1);
            } else {
                out.append(text.substr(0, length));
                text.remove_prefix(length);
            }
            continue;
        }
        text.remove_prefix(1);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case 0x08:
            out += "\\b";
            break;
        case 0x09:
            out += "\\t";
            break;
        case 0x0A:
            out += "\\n";
            break;
        case 0x0C:
            out += "\\f";
            break;
        case 0x0D:
            out += "\\r";
            break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out.push_back(hex_digits[c >> 4]);
                out.push_back(hex_digits[c & 0x0F]);
            } else {
                out.push_back(static_cast<char>(c));
            }
        }
    }
    out.push_back('"');
}

void Writer::newline_and_indent(std::size_t depth)
{
    // One string holds the break and the indent, two spaces a level, so the sink gets a single
    // write: depth 2 is a newline and four spaces.
    std::string text(1 + depth * 2, ' ');
    text[0] = '\n';
    m_sink.write(text);
}

void Writer::before_value()
{
    // key() has already written the comma and indentation for this member, so its value follows
    // directly and only clears the flag.
    if (m_after_key) {
        m_after_key = false;
        return;
    }
    if (m_frames.empty()) {
        return;
    }
    auto& frame = m_frames.back();
    if (!frame.empty) {
        m_sink.write(",");
    }
    frame.empty = false;
    if (m_layout == Layout::Pretty) {
        newline_and_indent(m_frames.size());
    }
}

void Writer::open(char bracket)
{
    // Must run before the push: the comma and indent of a nested container belong to its parent's
    // frame, not to its own.
    before_value();
    m_sink.write(std::string_view(&bracket, 1));
    m_frames.push_back({});
}

void Writer::close(char bracket)
{
    if (m_frames.empty()) {
        return;
    }
    // Read before the pop destroys the frame. Popping before the indent puts the closing bracket
    // at the parent's depth, and an empty container closes on the same line, as in "[]".
    bool const empty = m_frames.back().empty;
    m_frames.pop_back();
    if (!empty && m_layout == Layout::Pretty) {
        newline_and_indent(m_frames.size());
    }
    m_sink.write(std::string_view(&bracket, 1));
}

void Writer::begin_object()
{
    open('{');
}

void Writer::end_object()
{
    close('}');
}

void Writer::begin_array()
{
    open('[');
}

void Writer::end_array()
{
    close(']');
}

void Writer::key(std::string_view name)
{
    before_value();
    std::string text;
    append_string(text, name);
    text += m_layout == Layout::Pretty ? ": " : ":";
    m_sink.write(text);
    // Set last, since before_value() above would otherwise take the key itself for the awaited
    // value and leave out its comma.
    m_after_key = true;
}

void Writer::string(std::string_view text)
{
    before_value();
    std::string quoted;
    quoted.reserve(text.size() + 2);
    append_string(quoted, text);
    m_sink.write(quoted);
}

void Writer::boolean(bool value)
{
    before_value();
    m_sink.write(value ? "true" : "false");
}

void Writer::null()
{
    before_value();
    m_sink.write("null");
}

void Writer::number(double value)
{
    before_value();
    m_sink.write(format_number(value));
}

void Writer::number(float value)
{
    before_value();
    m_sink.write(format_number(value));
}

void Writer::write_signed(std::int64_t value)
{
    before_value();
    // The longest value, "-9223372036854775808", takes 20 characters, so the conversion can't run
    // out of room and its error code is not looked at.
    std::array<char, 24> buffer {};
    auto const result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    m_sink.write(std::string_view(buffer.data(), static_cast<std::size_t>(result.ptr - buffer.data())));
}

void Writer::write_unsigned(std::uint64_t value)
{
    before_value();
    std::array<char, 24> buffer {};
    auto const result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    m_sink.write(std::string_view(buffer.data(), static_cast<std::size_t>(result.ptr - buffer.data())));
}

Value Value::object()
{
    Value value;
    value.m_data = Object {};
    return value;
}

Value Value::array()
{
    Value value;
    value.m_data = Array {};
    return value;
}

// A value that is not an object becomes an empty one first, losing what it held. A repeated key
// replaces the earlier value in place, so keys added here stay unique, at the cost of a linear
// search per call. Returns the value itself for chaining.
Value& Value::set(std::string key, Value value)
{
    if (!std::holds_alternative<Object>(m_data)) {
        m_data = Object {};
    }
    auto& members = std::get<Object>(m_data);
    for (auto& member : members) {
        if (member.key == key) {
            member.value = std::move(value);
            return *this;
        }
    }
    members.push_back({std::move(key), std::move(value)});
    return *this;
}

Value& Value::push(Value value)
{
    // As with set(), any other kind of content is discarded and replaced by an empty array.
    if (!std::holds_alternative<Array>(m_data)) {
        m_data = Array {};
    }
    std::get<Array>(m_data).push_back(std::move(value));
    return *this;
}

void Value::write(Writer& writer) const
{
    // One overload for each kind of content; arrays and objects call write() on their children, so
    // the call depth follows the nesting of the tree.
    struct Visitor {
        Writer& writer;
        void operator()(std::nullptr_t) const { writer.null(); }
        void operator()(bool value) const { writer.boolean(value); }
        void operator()(std::int64_t value) const { writer.integer(value); }
        void operator()(std::uint64_t value) const { writer.integer(value); }
        void operator()(double value) const { writer.number(value); }
        void operator()(std::string const& text) const { writer.string(text); }
        void operator()(Array const& elements) const
        {
            writer.begin_array();
            for (auto const& element : elements) {
                element.write(writer);
            }
            writer.end_array();
        }
        void operator()(Object const& members) const
        {
            // std::string compares through char_traits<char>, which orders
            // bytes as unsigned char: byte order of the UTF-8 keys.
            std::vector<Member const*> sorted;
            // Sorting pointers leaves this const value in its insertion order and copies no
            // members. The output then depends on the keys alone: setting "b" and then "a" still
            // writes "a" first.
            sorted.reserve(members.size());
            for (auto const& member : members) {
                sorted.push_back(&member);
            }
            std::stable_sort(
                sorted.begin(), sorted.end(), [](Member const* a, Member const* b) { return a->key < b->key; });
            writer.begin_object();
            for (auto const* member : sorted) {
                writer.key(member->key);
                member->value.write(writer);
            }
            writer.end_object();
        }
    };
    std::visit(Visitor {writer}, m_data);
}

} // namespace quorven::core::json

/*
 * Turns parsed PDF objects and raw byte strings back into text. Dictionary lookup and name
 * comparison match raw bytes, while the writers produce PDF syntax and the UTF-8 helpers produce
 * readable text. A whole value goes through write_syntax into append_syntax, which picks a writer
 * by the type held and calls itself for nested arrays and dictionaries, adding to one shared
 * output string. Nothing here keeps state between calls.
 */
#include <quorven/raw/text.h>

#include <quorven/raw/document.h>

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <cmath>

namespace quorven::raw {

Object const* Dict::get(std::string_view key) const
{
    return object::dict_get(*this, key);
}

bool Object::is_name(std::string_view name) const
{
    // An object of another type gives a null pointer here and so false, which lets callers test
    // without checking the type first.
    auto const* own = as_name();
    return own && as_text(own->bytes) == name;
}

std::string version_text(FileHeader const& header)
{
    return fmt::format("{}.{}", header.major, header.minor);
}

std::string raw_load_error_text(RawLoadError error)
{
    switch (error) {
    // The case only leaves the switch, so an enumerator added later without its own text would get
    // the message below.
    case RawLoadError::MissingHeader:
        break;
    }
    return "no %PDF-x.y header in the first 1024 bytes";
}

namespace object {
namespace {

constexpr char hex_digits[] = "0123456789ABCDEF";

// Bytes outside 0x21 to 0x7E and PDF delimiters would end a name early when read back, and '#'
// would start an escape, so write_name writes all of these as '#' and two hex digits.
bool is_plain_name_byte(std::uint8_t byte)
{
    if (byte < 0x21 || byte > 0x7E) {
        return false;
    }
    switch (byte) {
    case '#':
    case '%':
    case '(':
    case ')':
    case '/':
    case '<':
    case '>':
    case '[':
    case ']':
    case '{':
    case '}':
        return false;
    default:
        return true;
    }
}

// Declared ahead because append_dict and append_syntax call each other.
void append_syntax(std::string& out, ObjectValue const& value);

// Each key and value brings its own leading space, so one entry gives "<< /A 1 >>" and an empty
// dictionary "<< >>".
void append_dict(std::string& out, Dict const& dict)
{
    out += "<<";
    for (auto const& entry : dict.entries) {
        out += ' ';
        out += write_name(entry.key);
        out += ' ';
        append_syntax(out, entry.value.value);
    }
    out += " >>";
}

// Indirect references are written as references and not followed, so the recursion covers only
// what is nested directly in the value.
void append_syntax(std::string& out, ObjectValue const& value)
{
    struct Writer {
        std::string& out;
        void operator()(Null) const { out += "null"; }
        void operator()(bool v) const { out += v ? "true" : "false"; }
        void operator()(std::int64_t v) const { out += fmt::to_string(v); }
        void operator()(double v) const { out += write_real(v); }
        void operator()(String const& v) const
        {
            if (!v.hex) {
                out += write_literal_string(v.bytes);
                return;
            }
            // Strings flagged as hex keep that form, two digits a byte with the high half first:
            // 0x4F becomes "4F".
            out += '<';
            for (std::uint8_t byte : v.bytes) {
                out += hex_digits[byte >> 4];
                out += hex_digits[byte & 0xF];
            }
            out += '>';
        }
        void operator()(Name const& v) const { out += write_name(v.bytes); }
        void operator()(Array const& v) const
        {
            out += '[';
            for (std::size_t i = 0; i < v.size(); ++i) {
                if (i > 0) {
                    out += ' ';
                }
                append_syntax(out, v[i].value);
            }
            out += ']';
        }
        void operator()(Dict const& v) const { append_dict(out, v); }
        void operator()(StreamBox const& box) const
        {
            Stream const& v = *box;
            append_dict(out, v.dict);
            // The positions are unsigned, so an end before the start would wrap to a huge length;
            // it counts as 0 instead.
            std::uint64_t const length = v.data_end >= v.data_start ? v.data_end - v.data_start : 0;
            // Only the size of the data is shown, so the text for a stream is a summary and cannot
            // be parsed back into one.
            out += fmt::format(" stream[{} bytes]", length);
        }
        void operator()(ObjRef v) const { out += write_reference(v); }
    };
    std::visit(Writer {out}, value);
}

} // namespace

// Linear search in entry order: with duplicate keys the first one wins. The result points into
// `dict`, so it must not be used after the dictionary is changed or destroyed.
Object const* dict_get(Dict const& dict, std::string_view key)
{
    for (auto const& entry : dict.entries) {
        if (as_text(entry.key) == key) {
            return &entry.value;
        }
    }
    return nullptr;
}

// Valid UTF-8 passes through unchanged and the rest becomes U+FFFD, so the result is always valid
// UTF-8. For example E2 82 41 gives one U+FFFD for the first two bytes, then "A".
std::string text_lossy(ByteView bytes)
{
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    auto const size = bytes.size();
    while (i < size) {
        std::uint8_t const lead = bytes[i];
        std::size_t length = 0;
        std::uint32_t minimum = 0;
        if (lead < 0x80) {
            out += static_cast<char>(lead);
            ++i;
            continue;
        }
        // C0 and C1 could only start overlong forms and F5 upwards only codes above U+10FFFF. Like
        // stray continuation bytes they keep length 0 and are replaced one at a time.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            minimum = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            minimum = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            minimum = 0x10000;
        }
        // Decode one sequence; on failure replace the maximal invalid prefix
        // (the lead and the continuation bytes that fitted) by one U+FFFD.
        std::size_t taken = 1;
        bool valid = length != 0;
        std::uint32_t code = length == 2 ? lead & 0x1Fu : length == 3 ? lead & 0x0Fu : lead & 0x07u;
        for (; valid && taken < length; ++taken) {
            if (i + taken >= size || (bytes[i + taken] & 0xC0) != 0x80) {
                valid = false;
                break;
            }
            code = code << 6 | (bytes[i + taken] & 0x3Fu);
        }
        // Refuses overlong forms, surrogates and codes above U+10FFFF. All bytes were taken by
        // then, so ED A0 80 (0xD800) becomes a single U+FFFD.
        if (valid && (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))) {
            valid = false;
        }
        if (valid) {
            out.append(reinterpret_cast<char const*>(bytes.data() + i), length);
            i += length;
        } else {
            out += "\xEF\xBF\xBD";
            i += taken;
        }
    }
    return out;
}

// The ranges choose one to four bytes: 0x20AC falls in the third and gives E2 82 AC. A code above
// 0x10FFFF appends nothing.
void append_utf8(std::string& out, char32_t code)
{
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x110000) {
        out.push_back(static_cast<char>(0xF0 | (code >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

// The bytes "A B" become "/A#20B", and an empty name is just "/".
std::string write_name(ByteView bytes)
{
    std::string out = "/";
    for (std::uint8_t byte : bytes) {
        if (is_plain_name_byte(byte)) {
            out += static_cast<char>(byte);
        } else {
            out += '#';
            out += hex_digits[byte >> 4];
            out += hex_digits[byte & 0xF];
        }
    }
    return out;
}

std::string write_real(double value)
{
    // PDF has no notation for infinity or NaN, so both are written as zero.
    if (!std::isfinite(value)) {
        return "0.0";
    }
    // The shortest text that reads back to the same double, in positional
    // notation: large enough for 1.7976931348623157e308 written out.
    std::array<char, 400> buffer {};
    auto const result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
    std::string out(buffer.data(), result.ptr);
    // Fixed notation writes 3.0 as "3", which would read back as an integer; the suffix keeps it a
    // real.
    if (out.find('.') == std::string::npos) {
        out += ".0";
    }
    return out;
}

// Both parentheses are escaped whether or not they balance, so the closing one added at the end is
// the only bare one after the opening.
std::string write_literal_string(ByteView bytes)
{
    std::string out = "(";
    for (std::uint8_t byte : bytes) {
        switch (byte) {
        case '\b':
            out += "\\b";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\r':
            out += "\\r";
            break;
        case '(':
            out += "\\(";
            break;
        case ')':
            out += "\\)";
            break;
        case '\\':
            out += "\\\\";
            break;
        default:
            if (byte < 0x20 || byte > 0x7E) {
                // Three digits every time, because a reader takes up to three: byte 1 followed by
                // the character 7 must be "\0017", as "\17" would be read as one byte.
                out += fmt::format("\\{:03o}", byte);
            } else {
                out += static_cast<char>(byte);
            }
        }
    }
    out += ')';
    return out;
}

std::string write_syntax(ObjectValue const& value)
{
    std::string out;
    append_syntax(out, value);
    return out;
}

std::string write_reference(ObjRef reference)
{
    return fmt::format("{} {} R", reference.num, reference.generation);
}

} // namespace object
} // namespace quorven::raw

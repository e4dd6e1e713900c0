/*
 * Turns parsed operand values into text and decides how names are shown. operand_text switches on
 * the value's type and goes down into arrays and dictionaries through member_text and dict_text;
 * each container passes its members a depth one higher, and the depth limit ends the recursion.
 * Numbers have two forms: real_text for operands that are listed, plain_number for numbers written
 * into content. No state is kept between calls, so they may come in any order.
 */
#include "capture/operand_text.h"

#include <quorven/core/capture.h>
#include <quorven/raw/lexer.h>
#include <quorven/raw/text.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>

namespace quorven::core::capture {

namespace {

constexpr char hex_digits[] = "0123456789ABCDEF";

// Decodes each sequence to its code point and checks that as well as the byte pattern, so overlong
// forms and surrogates fail too. Empty input passes.
bool is_utf8(raw::ByteView bytes)
{
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::uint8_t const lead = bytes[i];
        std::size_t extra = 0;
        std::uint32_t code = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        }
        if ((lead & 0xE0) == 0xC0) {
            extra = 1;
            code = lead & 0x1Fu;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2;
            code = lead & 0x0Fu;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3;
            code = lead & 0x07u;
        } else {
            return false;
        }
        // The last continuation byte sits at i + extra, so that index must exist: a lead 0xC3 as
        // the final byte fails here, before the loop could read past the end.
        if (i + extra >= bytes.size()) {
            return false;
        }
        for (std::size_t k = 1; k <= extra; ++k) {
            std::uint8_t const next = bytes[i + k];
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            code = (code << 6) | (next & 0x3Fu);
        }
        // The smallest code point that needs each number of extra bytes. C0 80 decodes to 0, which
        // is below 0x80, and is refused as overlong. Index 0 is a filler, since single bytes never
        // get here.
        static constexpr std::array<std::uint32_t, 4> minimum {0, 0x80, 0x800, 0x10000};
        if (code < minimum[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            return false;
        }
        i += extra + 1;
    }
    return true;
}

std::string reference_text(raw::ObjRef reference)
{
    return std::to_string(reference.num) + " " + std::to_string(reference.generation) + " R";
}

// A reference is written before operand_text can test the depth, so one at level nine still reads
// "12 0 R" and not "...".
std::string member_text(raw::Object const& value, std::size_t depth)
{
    if (auto const* reference = value.as_reference()) {
        return reference_text(*reference);
    }
    return operand_text(value, depth);
}

std::string dict_text(raw::Dict const& dict, std::size_t depth)
{
    std::string text = "<<";
    for (auto const& entry : dict.entries) {
        text += ' ';
        text += raw::object::write_name(entry.key);
        text += ' ';
        text += member_text(entry.value, depth + 1);
    }
    text += " >>";
    return text;
}

} // namespace

std::string plain_number(double value)
{
    if (!std::isfinite(value)) {
        return "0";
    }
    // Catches negative zero too, which to_chars would write as "-0".
    if (value == 0) {
        return "0";
    }
    // The longest fixed form of a double is under 330 characters, for tiny values such as 5e-324,
    // so the buffer holds every result.
    std::array<char, 400> buffer {};
    auto const result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
    return std::string(buffer.data(), result.ptr);
}

std::string real_text(double value)
{
    if (std::isnan(value)) {
        return "0.0";
    }
    double const magnitude = std::abs(value);
    std::array<char, 400> buffer {};
    if (value == 0 || (magnitude >= 0.0001 && magnitude < 1e16)) {
        auto const result
            = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
        std::string text(buffer.data(), result.ptr);
        // to_chars writes 100 without a point; the added ".0" keeps a real apart from an integer
        // in the listing.
        if (text.find('.') == std::string::npos) {
            text += ".0";
        }
        return text;
    }
    // Infinity gets this far because it fails the 1e16 test. It has to leave before the split
    // below, as its text holds no exponent.
    if (std::isinf(value)) {
        return value < 0 ? "-inf" : "inf";
    }
    auto const result
        = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::scientific);
    std::string const text(buffer.data(), result.ptr);
    auto const e = text.find('e');
    std::string mantissa = text.substr(0, e);
    std::string exponent = text.substr(e + 1);
    // to_chars writes a sign and at least two exponent digits. "1e-05" becomes "1e-5" and "1e+16"
    // becomes "1e16"; the loop leaves the last digit in place.
    bool const negative = !exponent.empty() && exponent.front() == '-';
    if (!exponent.empty() && (exponent.front() == '-' || exponent.front() == '+')) {
        exponent.erase(0, 1);
    }
    while (exponent.size() > 1 && exponent.front() == '0') {
        exponent.erase(0, 1);
    }
    return mantissa + "e" + (negative ? "-" : "") + exponent;
}

std::optional<raw::Bytes> decode_name_escapes(std::string_view text)
{
    std::vector<std::uint64_t> invalid;
    raw::Bytes bytes = raw::lexer::unescape_name(raw::as_bytes(text), &invalid);
    // One bad escape rejects the whole name instead of giving a partly decoded one.
    if (!invalid.empty()) {
        return std::nullopt;
    }
    return bytes;
}

std::string name_text(raw::ByteView bytes)
{
    if (!is_utf8(bytes)) {
        return std::string(non_ascii_key);
    }
    return std::string(raw::as_text(bytes));
}

std::optional<std::string> name_of(raw::Object const& value)
{
    if (auto const* name = value.as_name()) {
        return name_text(name->bytes);
    }
    return std::nullopt;
}

std::string operand_text(raw::Object const& value, std::size_t depth)
{
    // The operand itself has depth 0, so levels 0 to 8 are written. The test comes before the type
    // is looked at, so a plain number at level nine is cut as well.
    if (depth >= 9) {
        return "...";
    }
    return std::visit(
        [&](auto const& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, raw::Null>) {
                return "null";
            } else if constexpr (std::is_same_v<T, bool>) {
                return v ? "true" : "false";
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                return std::to_string(v);
            } else if constexpr (std::is_same_v<T, double>) {
                return real_text(v);
            } else if constexpr (std::is_same_v<T, raw::String>) {
                // A single byte outside 32 to 126 switches the whole string to hex: the bytes 41
                // 0A give "<410A>".
                bool printable = true;
                for (std::uint8_t const byte : v.bytes) {
                    if (byte < 32 || byte > 126) {
                        printable = false;
                        break;
                    }
                }
                std::string text;
                if (printable) {
                    text = "(";
                    for (std::uint8_t const byte : v.bytes) {
                        // Every parenthesis is escaped, balanced or not, so a(b becomes (a\(b).
                        if (byte == '(' || byte == ')' || byte == '\\') {
                            text += '\\';
                        }
                        text += static_cast<char>(byte);
                    }
                    text += ')';
                } else {
                    text = "<";
                    for (std::uint8_t const byte : v.bytes) {
                        text += hex_digits[byte >> 4];
                        text += hex_digits[byte & 0x0F];
                    }
                    text += '>';
                }
                return text;
            } else if constexpr (std::is_same_v<T, raw::Name>) {
                return raw::object::write_name(v.bytes);
            } else if constexpr (std::is_same_v<T, raw::Array>) {
                std::string text = "[";
                for (std::size_t i = 0; i < v.size(); ++i) {
                    if (i > 0) {
                        text += ' ';
                    }
                    text += member_text(v[i], depth + 1);
                }
                text += ']';
                return text;
            } else if constexpr (std::is_same_v<T, raw::Dict>) {
                return dict_text(v, depth);
            } else if constexpr (std::is_same_v<T, raw::StreamBox>) {
                // The data of the stream is left out; the word after the dictionary tells it from
                // a plain one.
                return dict_text(v->dict, depth) + " stream";
            } else {
                // The alternative left is a reference, which comes here when operand_text is
                // called on it directly and not through member_text.
                return reference_text(v);
            }
        },
        value.value);
}

} // namespace quorven::core::capture

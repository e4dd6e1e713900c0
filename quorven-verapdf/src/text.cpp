/*
 * Decodes UTF-8, trims and splits text, and parses numbers for the rest of the library.
 * sequence_length judges one sequence at a time; utf8_lossy uses it directly to repair bytes, and
 * trim uses it through decode to recognise white space. The trimming and splitting functions
 * return views into their argument, which must outlive them.
 */
#include "text.h"

#include <array>
#include <cstdint>

namespace quorven::verapdf::text {
namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

// The length of the valid UTF-8 sequence at `at`, or 0 with `invalid` set to
// the length of the maximal subpart to replace.
std::size_t sequence_length(std::string_view bytes, std::size_t at, std::size_t& invalid)
{
    auto const byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    unsigned char const lead = byte(at);
    // A byte that cannot start a sequence is replaced on its own.
    invalid = 1;
    if (lead < 0x80) {
        return 1;
    }
    std::size_t need = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // C0 and C1 could only start overlong forms, and F5 and above would pass U+10FFFF, so neither
    // is accepted as a lead.
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        // Only the first continuation byte has a narrower range. E0 and F0 raise its lower bound
        // to exclude overlong forms, ED lowers the upper bound to exclude surrogates, and F4
        // lowers it to stay within U+10FFFF.
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    for (std::size_t k = 1; k <= need; ++k) {
        if (at + k >= bytes.size()) {
            invalid = k;
            return 0;
        }
        unsigned char const next = byte(at + k);
        unsigned char const lo = k == 1 ? low : 0x80;
        unsigned char const hi = k == 1 ? high : 0xBF;
        // The offending byte is not consumed, as it may start a sequence itself. E2 82 41 gives a
        // subpart of 2 and then a plain "A", while ED A0 80 fails at once and yields three
        // subparts of 1.
        if (next < lo || next > hi) {
            invalid = k;
            return 0;
        }
    }
    return need + 1;
}

// The code point of the valid sequence that starts at `at`, with its length.
char32_t decode(std::string_view text, std::size_t at, std::size_t& length)
{
    std::size_t invalid = 0;
    length = sequence_length(text, at, invalid);
    if (length == 0) {
        // The length is at least 1 even for invalid input, and U+FFFD is not white space, so trim
        // stops there.
        length = invalid;
        return 0xFFFD;
    }
    auto const byte = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(text[i])); };
    switch (length) {
    case 1:
        return byte(at);
    case 2:
        // C2 A0 gives (2 << 6) | 0x20 = 0xA0, the no-break space.
        return ((byte(at) & 0x1F) << 6) | (byte(at + 1) & 0x3F);
    case 3:
        return ((byte(at) & 0x0F) << 12) | ((byte(at + 1) & 0x3F) << 6) | (byte(at + 2) & 0x3F);
    default:
        return ((byte(at) & 0x07) << 18) | ((byte(at + 1) & 0x3F) << 12) | ((byte(at + 2) & 0x3F) << 6)
            | (byte(at + 3) & 0x3F);
    }
}

bool is_white_space(char32_t c)
{
    constexpr std::array<char32_t, 12> others {
        0x85, 0xA0, 0x1680, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000, 0x09, 0x0B, 0x0C, 0x0D};
    if (c == ' ' || c == '\n' || (c >= 0x2000 && c <= 0x200A)) {
        return true;
    }
    for (char32_t other : others) {
        if (c == other) {
            return true;
        }
    }
    return false;
}

// Compares directly instead of calling isspace, which depends on the locale and is undefined for
// negative char values.
bool is_ascii_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

} // namespace

std::string utf8_lossy(std::string_view bytes)
{
    std::string out;
    // Enough for valid input. A replacement takes three bytes, so invalid input can make the
    // result longer.
    out.reserve(bytes.size());
    std::size_t at = 0;
    while (at < bytes.size()) {
        std::size_t invalid = 0;
        std::size_t const length = sequence_length(bytes, at, invalid);
        if (length == 0) {
            out.append(replacement);
            at += invalid;
        } else {
            out.append(bytes.substr(at, length));
            at += length;
        }
    }
    return out;
}

std::string_view trim(std::string_view text)
{
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t length = 0;
        if (!is_white_space(decode(text, start, length))) {
            break;
        }
        start += length;
    }
    std::size_t end = text.size();
    while (end > start) {
        // Step back to the start of the last sequence.
        std::size_t begin = end - 1;
        // Goes back over at most three continuation bytes, the most a sequence can have. For E2 80
        // 83 it lands on E2, which decodes to the space U+2003.
        while (begin > start && (static_cast<unsigned char>(text[begin]) & 0xC0) == 0x80 && end - begin < 4) {
            --begin;
        }
        std::size_t length = 0;
        char32_t const c = decode(text, begin, length);
        // The sequence must end exactly at end. With a space followed by a stray 80, the step back
        // reaches the space, but its length of 1 falls short, so trimming stops.
        if (begin + length != end || !is_white_space(c)) {
            break;
        }
        end = begin;
    }
    return text.substr(start, end - start);
}

std::string_view trim_ascii(std::string_view text)
{
    while (!text.empty() && is_ascii_space(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && is_ascii_space(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

std::vector<std::string_view> lines(std::string_view text)
{
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        auto line = text.substr(start, end - start);
        // A carriage return at the very end without a line feed stays: "a\r\nb\r" gives "a" and
        // "b\r".
        if (end < text.size() && line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        out.push_back(line);
        start = end + 1;
    }
    return out;
}

// Writes out only on success. A lone "+", a minus sign or inner blanks fail; leading zeros are
// fine.
bool parse_unsigned(std::string_view text, unsigned long long max, unsigned long long& out)
{
    if (text.starts_with('+')) {
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return false;
    }
    unsigned long long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        auto const digit = static_cast<unsigned long long>(c - '0');
        // Tests before multiplying, so value cannot overflow. With max 255 and value 25, digit 5
        // passes as 250 / 10 = 25, but digit 6 fails as 249 / 10 = 24. This needs a max of at
        // least 9, or the unsigned subtraction could wrap.
        if (value > (max - digit) / 10) {
            return false;
        }
        value = value * 10 + digit;
    }
    out = value;
    return true;
}

} // namespace quorven::verapdf::text

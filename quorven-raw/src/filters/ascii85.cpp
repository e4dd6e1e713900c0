/*
 * Decodes base-85 text in one pass, gathering five digits into a group that is written as four
 * big-endian bytes. Damage only sets a flag and decoding goes on, whereas reaching the size cap
 * returns at once. A short last group is padded and written after the loop.
 */
#include "filters/ascii85.h"

#include <quorven/raw/lexer.h>

#include <cstddef>
#include <cstdint>

namespace quorven::raw::filters::ascii85 {
namespace {

// The highest digit, "u". Padding with it rounds a short group up, so the bytes kept are exact;
// padding with 0 could leave the last one too low by one.
constexpr std::uint64_t pad_digit = 84;

// Appends the first `count` big-endian bytes of `value`.
void append_bytes(Bytes& out, std::uint32_t value, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        out.push_back(static_cast<std::uint8_t>(value >> (24 - 8 * i)));
    }
}

} // namespace

DecodeResult decode(ByteView input)
{
    DecodeResult result;
    Bytes& out = result.data;
    bool corrupt = false;
    std::size_t pos = 0;
    while (pos < input.size() && lexer::is_whitespace(input[pos])) {
        ++pos;
    }
    // Left in place, "<" would count as a digit and "~" would end the data.
    if (input.size() - pos >= 2 && input[pos] == '<' && input[pos + 1] == '~') {
        pos += 2;
    }

    // Needs 64 bits: five digits reach 4,437,053,124, more than 32 bits hold.
    std::uint64_t group = 0;
    std::size_t digits = 0;
    for (; pos < input.size(); ++pos) {
        std::uint8_t const byte = input[pos];
        if (lexer::is_whitespace(byte)) {
            continue;
        }
        // "~" ends the data whether or not ">" follows; a missing end marker
        // is tolerated as many writers omit it.
        if (byte == '~') {
            break;
        }
        if (byte == 'z') {
            if (digits == 0) {
                reserve_more(out, 4);
                append_bytes(out, 0, 4);
            } else {
                corrupt = true;
            }
        } else if (byte < '!' || byte > 'u') {
            corrupt = true;
            continue;
        } else {
            // "9jqo^" has the digits 24, 73, 80, 78 and 61, which make 0x4D616E20, the bytes "Man
            // ".
            group = group * 85 + (byte - 33U);
            if (++digits == 5) {
                if (group > 0xFFFFFFFFU) {
                    corrupt = true;
                } else {
                    reserve_more(out, 4);
                    append_bytes(out, static_cast<std::uint32_t>(group), 4);
                }
                group = 0;
                digits = 0;
            }
        }
        // Only "z" makes the output outgrow its input, but that alone lets a
        // large file pass the cap.
        if (cut_at_cap(out)) {
            result.status = DecodeStatus::TooLarge;
            return result;
        }
    }

    // One digit alone cannot fill a byte, so it yields no output. Otherwise n digits give n - 1
    // bytes: "9jqo" is padded to 0x4D616E37 and its first three bytes, "Man", are kept.
    if (digits == 1) {
        corrupt = true;
    } else if (digits > 1) {
        for (std::size_t i = digits; i < 5; ++i) {
            group = group * 85 + pad_digit;
        }
        std::uint32_t const value = group > 0xFFFFFFFFU ? 0xFFFFFFFFU : static_cast<std::uint32_t>(group);
        reserve_more(out, 4);
        append_bytes(out, value, digits - 1);
        if (cut_at_cap(out)) {
            result.status = DecodeStatus::TooLarge;
            return result;
        }
    }
    result.status = corrupt ? DecodeStatus::Corrupt : DecodeStatus::Complete;
    return result;
}

} // namespace quorven::raw::filters::ascii85

/*
 * Decodes hexadecimal text in one pass, pairing digits through `high`, which holds the first digit
 * of a pair until the second arrives. Damage is remembered and reported at the end, but reaching
 * the size cap returns at once.
 */
#include "filters/asciihex.h"

#include <quorven/raw/lexer.h>

#include <cstddef>
#include <cstdint>

namespace quorven::raw::filters::asciihex {

DecodeResult decode(ByteView input)
{
    DecodeResult result;
    Bytes& out = result.data;
    bool corrupt = false;
    // -1 means no digit is waiting; 0 would not do, being a digit itself.
    int high = -1;
    for (std::uint8_t const byte : input) {
        if (lexer::is_whitespace(byte)) {
            continue;
        }
        if (byte == '>') {
            break;
        }
        int const value = lexer::hex_value(byte);
        if (value < 0) {
            corrupt = true;
            // `high` is kept, so "4x1>" still yields 0x41, with the status Corrupt.
            continue;
        }
        if (high < 0) {
            high = value;
            continue;
        }
        reserve_more(out, 1);
        out.push_back(static_cast<std::uint8_t>((high << 4) | value));
        high = -1;
        if (cut_at_cap(out)) {
            result.status = DecodeStatus::TooLarge;
            return result;
        }
    }
    // An odd last digit stands for its high nibble, ISO 32000-1, 7.4.2.
    if (high >= 0) {
        reserve_more(out, 1);
        // "417>" gives the bytes 0x41 and 0x70.
        out.push_back(static_cast<std::uint8_t>(high << 4));
        if (cut_at_cap(out)) {
            result.status = DecodeStatus::TooLarge;
            return result;
        }
    }
    result.status = corrupt ? DecodeStatus::Corrupt : DecodeStatus::Complete;
    return result;
}

} // namespace quorven::raw::filters::asciihex

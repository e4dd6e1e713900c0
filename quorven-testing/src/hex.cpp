/*
 * Converts between bytes and hex text; `from_hex` reads back whatever `to_hex` writes.
 */
#include <quorven/testing/hex.h>

namespace quorven::testkit {

raw::Bytes from_hex(std::string_view hex)
{
    raw::Bytes out;
    // Holds the first digit of a pair, or -1 between pairs. Characters other than hex digits are
    // skipped even inside a pair, and an unpaired last digit is dropped: "4F 4" gives the single
    // byte 4F.
    int high = -1;
    for (char const c : hex) {
        int digit = -1;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            continue;
        }
        if (high < 0) {
            high = digit;
        } else {
            out.push_back(static_cast<std::uint8_t>(high * 16 + digit));
            high = -1;
        }
    }
    return out;
}

std::string to_hex(raw::ByteView bytes)
{
    constexpr std::string_view digits = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (auto const byte : bytes) {
        out += digits[byte >> 4U];
        out += digits[byte & 0x0FU];
    }
    return out;
}

} // namespace quorven::testkit

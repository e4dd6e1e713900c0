// PDF text strings (ISO 32000-2, 7.9.2.2): UTF-16 or UTF-8 behind a byte
// order mark, PDFDocEncoding (Annex D.2) otherwise.

#include <quorven/core/tags.h>

#include <quorven/raw/text.h>

#include <array>

namespace quorven::core::tags {
namespace {

// PDFDocEncoding's code points for 0x18-0x1F and 0x80-0xA0, where it
// differs from Latin-1. Bytes the encoding leaves undefined (0x7F, 0x9F,
// 0xAD) keep their own value.
constexpr std::array<char32_t, 8> low_table {0x02D8, 0x02C7, 0x02C6, 0x02D9, 0x02DD, 0x02DB, 0x02DA, 0x02DC};
constexpr std::array<char32_t, 33> high_table {0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044, 0x2039,
    0x203A, 0x2212, 0x2030, 0x201E, 0x201C, 0x201D, 0x2018, 0x2019, 0x201A, 0x2122, 0xFB01, 0xFB02, 0x0141, 0x0152,
    0x0160, 0x0178, 0x017D, 0x0131, 0x0142, 0x0153, 0x0161, 0x017E, 0x009F, 0x20AC};

constexpr char32_t replacement = 0xFFFD;

std::string decode_utf16(raw::ByteView bytes, bool big_endian)
{
    std::string out;
    out.reserve(bytes.size());
    std::size_t const units = bytes.size() / 2;
    auto unit = [&](std::size_t i) -> char32_t {
        std::uint8_t const a = bytes[2 * i];
        std::uint8_t const b = bytes[2 * i + 1];
        return big_endian ? static_cast<char32_t>((a << 8) | b) : static_cast<char32_t>((b << 8) | a);
    };
    for (std::size_t i = 0; i < units; ++i) {
        char32_t const code = unit(i);
        if (code >= 0xD800 && code < 0xDC00) {
            if (i + 1 < units) {
                char32_t const low = unit(i + 1);
                if (low >= 0xDC00 && low < 0xE000) {
                    raw::object::append_utf8(out, 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00));
                    ++i;
                    continue;
                }
            }
            raw::object::append_utf8(out, replacement);
        } else if (code >= 0xDC00 && code < 0xE000) {
            raw::object::append_utf8(out, replacement);
        } else {
            raw::object::append_utf8(out, code);
        }
    }
    return out;
}

std::string decode(raw::ByteView bytes)
{
    if (bytes.size() >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
        return decode_utf16(bytes.subspan(2), true);
    }
    if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
        return decode_utf16(bytes.subspan(2), false);
    }
    if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
        return raw::object::text_lossy(bytes.subspan(3));
    }
    std::string out;
    out.reserve(bytes.size());
    for (std::uint8_t const byte : bytes) {
        if (byte >= 0x18 && byte <= 0x1F) {
            raw::object::append_utf8(out, low_table[byte - 0x18u]);
        } else if (byte >= 0x80 && byte <= 0xA0) {
            raw::object::append_utf8(out, high_table[byte - 0x80u]);
        } else {
            raw::object::append_utf8(out, byte);
        }
    }
    return out;
}

} // namespace

std::string text_string(raw::ByteView bytes)
{
    std::string text = decode(bytes);
    // Producers that write C strings leave their terminator in the PDF
    // string; readers end the text there, so trailing NULs are not text.
    while (!text.empty() && text.back() == '\0') {
        text.pop_back();
    }
    return text;
}

} // namespace quorven::core::tags

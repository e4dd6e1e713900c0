/*
 * Lower-cases UTF-8 text, splits it into search words, trims it and tests whether words occur in
 * it. The first three walk the text one character at a time through decode, which reports each
 * character's code and byte length; bytes that do not decode are stepped over singly and never
 * count as white space. matches_all compares plain bytes, so the words and the text must both have
 * gone through lower_case first; search_words does that for the words it returns.
 */
#include "navigator/text.h"

#include <array>
#include <cstdint>
#include <optional>

namespace quorven::app::navigator {

namespace {

// One step of a walk through the text. A failed decode keeps the defaults, whose length of 1 still
// moves a caller forward.
struct Decoded {
    char32_t code = 0;
    std::size_t length = 1;
    bool valid = false;
};

// Needs `at` to be inside the text, since the first byte is read unchecked. The lead byte gives
// the length and the top bits, and each continuation byte adds six more: C3 A9 starts with 3, and
// 3 * 64 + 0x29 gives U+00E9.
Decoded decode(std::string_view text, std::size_t at)
{
    auto const byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    unsigned char const first = byte(0);
    if (first < 0x80U) {
        return {first, 1, true};
    }
    std::size_t length = 0;
    char32_t code = 0;
    if ((first & 0xE0U) == 0xC0U) {
        length = 2;
        code = first & 0x1FU;
    } else if ((first & 0xF0U) == 0xE0U) {
        length = 3;
        code = first & 0x0FU;
    } else if ((first & 0xF8U) == 0xF0U) {
        length = 4;
        code = first & 0x07U;
    } else {
        return {};
    }
    // Must come before the loop, which would otherwise read past the end of a character cut short.
    if (at + length > text.size()) {
        return {};
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0U) != 0x80U) {
            return {};
        }
        code = (code << 6U) | (byte(i) & 0x3FU);
    }
    return {code, length, true};
}

void encode(char32_t code, std::string& out)
{
    if (code < 0x80U) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800U) {
        out.push_back(static_cast<char>(0xC0U | (code >> 6U)));
        out.push_back(static_cast<char>(0x80U | (code & 0x3FU)));
    } else if (code < 0x10000U) {
        out.push_back(static_cast<char>(0xE0U | (code >> 12U)));
        out.push_back(static_cast<char>(0x80U | ((code >> 6U) & 0x3FU)));
        out.push_back(static_cast<char>(0x80U | (code & 0x3FU)));
    } else {
        out.push_back(static_cast<char>(0xF0U | (code >> 18U)));
        out.push_back(static_cast<char>(0x80U | ((code >> 12U) & 0x3FU)));
        out.push_back(static_cast<char>(0x80U | ((code >> 6U) & 0x3FU)));
        out.push_back(static_cast<char>(0x80U | (code & 0x3FU)));
    }
}

char32_t lower(char32_t code)
{
    // These ranges keep capital and small letter 0x20 apart, as U+0410 and U+0430. The exceptions
    // inside them, such as the multiplication sign U+00D7, are not capitals.
    if ((code >= U'A' && code <= U'Z') || (code >= 0xC0U && code <= 0xDEU && code != 0xD7U)
        || (code >= 0x391U && code <= 0x3ABU && code != 0x3A2U) || (code >= 0x410U && code <= 0x42FU)) {
        return code + 0x20U;
    }
    if (code >= 0x400U && code <= 0x40FU) {
        return code + 0x50U;
    }
    if (code >= 0x100U && code <= 0x17FU && code != 0x130U && code != 0x138U && code != 0x149U && code != 0x17FU) {
        // In these two stretches the capital has the odd code: U+0139 becomes U+013A.
        bool const odd_pairs = (code >= 0x139U && code <= 0x148U) || (code >= 0x179U && code <= 0x17EU);
        bool const upper = odd_pairs ? (code % 2U) == 1U : (code % 2U) == 0U;
        return upper ? code + 1U : code;
    }
    return code;
}

bool is_white_space(char32_t code)
{
    return (code >= 0x09U && code <= 0x0DU) || code == 0x20U || code == 0x85U || code == 0xA0U || code == 0x1680U
        || (code >= 0x2000U && code <= 0x200AU) || code == 0x2028U || code == 0x2029U || code == 0x202FU
        || code == 0x205FU || code == 0x3000U;
}

} // namespace

std::string lower_case(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        Decoded const decoded = decode(text, at);
        if (!decoded.valid) {
            // The byte is copied as it stands and the walk resumes at the next one, so one bad
            // byte does not spoil the text behind it.
            out.push_back(text[at]);
            ++at;
            continue;
        }
        if (decoded.code < 0x80U) {
            out.push_back(static_cast<char>(lower(decoded.code)));
        } else {
            encode(lower(decoded.code), out);
        }
        at += decoded.length;
    }
    return out;
}

std::vector<std::string> search_words(std::string_view search)
{
    std::vector<std::string> words;
    std::size_t start = 0;
    auto const flush = [&](std::size_t end) {
        // Two white space characters in a row, or one at the start, leave an empty stretch, which
        // gives no word.
        if (end > start) {
            words.push_back(lower_case(search.substr(start, end - start)));
        }
    };
    for (std::size_t at = 0; at < search.size();) {
        Decoded const decoded = decode(search, at);
        if (decoded.valid && is_white_space(decoded.code)) {
            flush(at);
            at += decoded.length;
            start = at;
        } else {
            at += decoded.valid ? decoded.length : 1;
        }
    }
    flush(search.size());
    return words;
}

std::string_view trim(std::string_view text)
{
    while (!text.empty()) {
        Decoded const decoded = decode(text, 0);
        if (!decoded.valid || !is_white_space(decoded.code)) {
            break;
        }
        text.remove_prefix(decoded.length);
    }
    while (!text.empty()) {
        // Back to the start of the last character.
        std::size_t start = text.size() - 1;
        // Continuation bytes have the form 10xxxxxx, so this stops at the lead byte of the last
        // character, or at the start of the text.
        while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0U) == 0x80U) {
            --start;
        }
        Decoded const decoded = decode(text, start);
        // The length test catches stray continuation bytes behind a space: the step back lands on
        // the space, but its one byte does not reach the end, so nothing is cut.
        if (!decoded.valid || !is_white_space(decoded.code) || start + decoded.length != text.size()) {
            break;
        }
        text.remove_suffix(decoded.length);
    }
    return text;
}

// An empty list of words matches every text.
bool matches_all(std::string_view haystack, std::vector<std::string> const& words)
{
    for (std::string const& word : words) {
        if (haystack.find(word) == std::string_view::npos) {
            return false;
        }
    }
    return true;
}

} // namespace quorven::app::navigator

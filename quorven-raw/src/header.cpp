/*
 * Scans forward one byte at a time for the first marker followed by digit, dot and digit, and
 * returns where it starts, where it ends and the two digits as numbers; bytes before it only raise
 * a diagnostic.
 */
#include "header.h"

#include <quorven/raw/lexer.h>

#include <algorithm>
#include <string_view>

namespace quorven::raw::header {

std::expected<FileHeader, RawLoadError> find_header(ByteView bytes, RawDiagnostics& diagnostics)
{
    constexpr std::string_view marker = "%PDF-";
    std::uint64_t const length = bytes.size();
    std::uint64_t const window = std::min(length, header_window);
    // The marker's size is added to `i`, not taken from `window`, which would wrap below zero for
    // inputs under five bytes; in a full window the last start tried is 1019.
    for (std::uint64_t i = 0; i + marker.size() <= window; ++i) {
        if (as_text(bytes.subspan(i, marker.size())) != marker) {
            continue;
        }
        // The version digits may lie past the window; only the marker must
        // start inside it.
        if (i + 8 > length) {
            continue;
        }
        std::uint8_t const major = bytes[i + 5];
        std::uint8_t const dot = bytes[i + 6];
        std::uint8_t const minor = bytes[i + 7];
        if (!lexer::is_digit(major) || dot != '.' || !lexer::is_digit(minor)) {
            continue;
        }
        FileHeader header;
        header.offset = i;
        header.end = i + 8;
        header.major = static_cast<std::uint8_t>(major - '0');
        header.minor = static_cast<std::uint8_t>(minor - '0');
        if (i > 0) {
            diagnostics.push_back({RawDiagnosticKind::HeaderNotAtStart, payload::Number {i}, {i, i + 8}});
        }
        return header;
    }
    return std::unexpected(RawLoadError::MissingHeader);
}

} // namespace quorven::raw::header

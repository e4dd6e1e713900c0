#include "scan.h"

#include "search.h"

#include <quorven/raw/lexer.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <numeric>
#include <optional>

namespace quorven::raw {

std::span<std::uint64_t const> ScannedHeaders::positions_of(std::uint32_t number) const
{
    auto const number_at
        = [this](std::uint64_t position) { return headers[static_cast<std::size_t>(position)].number; };
    auto const [first, last] = std::ranges::equal_range(by_number, number, std::less {}, number_at);
    return {first, last};
}

} // namespace quorven::raw

namespace quorven::raw::scan {

namespace {

// Reads the run of decimal digits [first, last) as a 32-bit value; nothing
// when the value does not fit. Leading zeros are allowed, however many.
std::optional<std::uint32_t> digits_value(ByteView bytes, std::uint64_t first, std::uint64_t last)
{
    std::uint64_t value = 0;
    for (std::uint64_t i = first; i < last; ++i) {
        value = value * 10 + static_cast<std::uint64_t>(bytes[i] - '0');
        if (value > std::numeric_limits<std::uint32_t>::max()) {
            return std::nullopt;
        }
    }
    return static_cast<std::uint32_t>(value);
}

// Matches the text before the "obj" at `hit`, walking backwards.
std::optional<ScannedHeader> header_before(ByteView bytes, std::uint64_t hit)
{
    std::uint64_t pos = hit;
    auto skip_back = [&](auto predicate) {
        std::uint64_t const from = pos;
        while (pos > 0 && predicate(bytes[pos - 1])) {
            --pos;
        }
        return from - pos;
    };
    if (skip_back(lexer::is_whitespace) == 0) {
        return std::nullopt;
    }
    std::uint64_t const generation_end = pos;
    if (skip_back(lexer::is_digit) == 0) {
        return std::nullopt;
    }
    std::uint64_t const generation_start = pos;
    if (skip_back(lexer::is_whitespace) == 0) {
        return std::nullopt;
    }
    std::uint64_t const number_end = pos;
    if (skip_back(lexer::is_digit) == 0) {
        return std::nullopt;
    }
    std::uint64_t const number_start = pos;
    if (number_start > 0 && !lexer::is_boundary(bytes[number_start - 1])) {
        return std::nullopt;
    }
    auto const generation = digits_value(bytes, generation_start, generation_end);
    auto const number = digits_value(bytes, number_start, number_end);
    if (!generation || !number) {
        return std::nullopt;
    }
    return ScannedHeader {number_start, hit + 3, *number, *generation};
}

// The first "obj" at or after `from`. Searches for its last byte, which is
// rare in PDF data outside this keyword, and checks the two before it: much
// faster than a general substring search on a large file.
std::optional<std::uint64_t> find_obj(ByteView bytes, std::uint64_t from)
{
    std::uint64_t const size = bytes.size();
    std::uint64_t pos = from + 2;
    while (pos < size) {
        void const* hit = std::memchr(bytes.data() + pos, 'j', static_cast<std::size_t>(size - pos));
        if (!hit) {
            return std::nullopt;
        }
        pos = static_cast<std::uint64_t>(static_cast<std::uint8_t const*>(hit) - bytes.data());
        if (bytes[pos - 2] == 'o' && bytes[pos - 1] == 'b') {
            return pos - 2;
        }
        ++pos;
    }
    return std::nullopt;
}

} // namespace

std::vector<std::uint64_t> find_all(ByteView bytes, std::string_view needle)
{
    std::vector<std::uint64_t> hits;
    if (needle.empty()) {
        return hits;
    }
    std::uint64_t from = 0;
    while (auto const hit = find_forward(bytes, from, needle)) {
        hits.push_back(*hit);
        from = *hit + needle.size();
    }
    return hits;
}

bool at_token_start(ByteView bytes, std::uint64_t position)
{
    if (position == 0) {
        return true;
    }
    if (position - 1 >= bytes.size()) {
        return false;
    }
    return lexer::is_boundary(bytes[position - 1]);
}

ScannedHeaders scan_object_headers(ByteView bytes)
{
    ScannedHeaders result;
    std::uint64_t from = 0;
    while (auto const hit = find_obj(bytes, from)) {
        from = *hit + 3;
        if (*hit + 3 < bytes.size() && !lexer::is_boundary(bytes[*hit + 3])) {
            continue;
        }
        // The backward walk of one hit never passes the "obj" of an earlier
        // one, so the scan stays linear in the file's length.
        auto const header = header_before(bytes, *hit);
        if (!header) {
            continue;
        }
        result.headers.push_back(*header);
    }
    result.by_number.resize(result.headers.size());
    std::iota(result.by_number.begin(), result.by_number.end(), std::uint64_t {0});
    std::ranges::stable_sort(result.by_number, std::less {}, [&headers = result.headers](std::uint64_t position) {
        return headers[static_cast<std::size_t>(position)].number;
    });
    return result;
}

} // namespace quorven::raw::scan

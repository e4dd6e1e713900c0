/*
 * Expands run-length data in a single pass: a length byte below 128 copies the bytes that follow
 * it, one above 128 repeats the next byte, and the size cap is checked after each run.
 */
#include "filters/runlength.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace quorven::raw::filters::runlength {

DecodeResult decode(ByteView input)
{
    DecodeResult result;
    Bytes& out = result.data;
    std::size_t pos = 0;
    // The input ending without the end-of-data byte counts as complete: many
    // writers leave it out.
    while (pos < input.size()) {
        std::uint8_t const length = input[pos++];
        if (length == 128) {
            break;
        }
        if (length < 128) {
            // Length 0 copies one byte and 127 copies 128; when fewer are left, those are still
            // kept.
            std::size_t const wanted = std::size_t {length} + 1;
            std::size_t const available = std::min(wanted, input.size() - pos);
            reserve_more(out, available);
            out.insert(out.end(), input.begin() + static_cast<std::ptrdiff_t>(pos),
                input.begin() + static_cast<std::ptrdiff_t>(pos + available));
            pos += available;
            // The cap is tested before the shortage, so TooLarge wins when both apply.
            if (cut_at_cap(out)) {
                result.status = DecodeStatus::TooLarge;
                return result;
            }
            if (available < wanted) {
                result.status = DecodeStatus::Incomplete;
                return result;
            }
            continue;
        }
        if (pos >= input.size()) {
            result.status = DecodeStatus::Incomplete;
            return result;
        }
        // 129 repeats the next byte 128 times, 255 repeats it twice.
        std::size_t const count = 257U - length;
        reserve_more(out, count);
        out.insert(out.end(), count, input[pos++]);
        if (cut_at_cap(out)) {
            result.status = DecodeStatus::TooLarge;
            return result;
        }
    }
    result.status = DecodeStatus::Complete;
    return result;
}

} // namespace quorven::raw::filters::runlength

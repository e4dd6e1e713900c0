#pragma once

// What one decoder hands back to the filter chain, and the output buffer
// rule every decoder shares.

#include <quorven/raw/filters.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace quorven::raw::filters {

// How a decoder finished; every status but Complete stops the chain.
enum class DecodeStatus : std::uint8_t {
    Complete,
    Incomplete,
    Corrupt,
    TooLarge,
};

struct DecodeResult {
    Bytes data;
    DecodeStatus status = DecodeStatus::Complete;
};

// The largest single append any decoder makes past the size cap before it
// cuts its output; buffers never grow beyond the cap plus this.
inline constexpr std::size_t max_decode_step = 65536;

// Makes room for `extra` more bytes, doubling as usual but never reserving
// more than the cap plus one step, so that a hostile stream cannot make the
// buffer's growth policy allocate far past the cap.
inline void reserve_more(Bytes& out, std::size_t extra)
{
    std::size_t const needed = out.size() + extra;
    if (needed <= out.capacity()) {
        return;
    }
    std::size_t const limit = static_cast<std::size_t>(max_decoded_size) + max_decode_step;
    std::size_t const doubled = std::min(std::max<std::size_t>(out.capacity() * 2, 4096), limit);
    out.reserve(std::max(needed, doubled));
}

// Cuts `out` to the cap; true when it had reached it.
inline bool cut_at_cap(Bytes& out)
{
    if (out.size() < max_decoded_size) {
        return false;
    }
    out.resize(static_cast<std::size_t>(max_decoded_size));
    return true;
}

} // namespace quorven::raw::filters

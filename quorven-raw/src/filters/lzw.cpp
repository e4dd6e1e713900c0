#include "filters/lzw.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace quorven::raw::filters::lzw {
namespace {

constexpr std::uint32_t clear_code = 256;
constexpr std::uint32_t end_code = 257;
constexpr std::uint32_t first_free_code = 258;
constexpr std::uint32_t table_size = 4096;
constexpr std::uint32_t min_width = 9;
constexpr std::uint32_t max_width = 12;
constexpr std::size_t step_size = 65536;

// How a step of decoding ended.
enum class StepEnd : std::uint8_t {
    // The step's buffer is full; more may follow.
    Full,
    // The end-of-data code was read.
    EndCode,
    // The input holds no further whole code and nothing is pending.
    NoProgress,
    // A code that is neither in the table nor the next one to be added.
    InvalidCode,
};

// One code's string, stored as its prefix code plus its last byte.
struct Entry {
    std::uint16_t prefix = 0;
    std::uint16_t length = 0;
    std::uint8_t last = 0;
    std::uint8_t first = 0;
};

class Decoder {
public:
    Decoder(ByteView input, bool early_change)
        : m_input(input)
        , m_early(early_change ? 1U : 0U)
    {
        for (std::uint32_t code = 0; code < 256; ++code) {
            auto const byte = static_cast<std::uint8_t>(code);
            m_table[code] = Entry {0, 1, byte, byte};
        }
        reset();
    }

    // Decodes into `out` until `step_size` bytes were added or decoding
    // cannot go on; `consumed` tells whether any input bits were read.
    StepEnd step(Bytes& out, bool& consumed)
    {
        consumed = false;
        std::size_t produced = 0;
        while (produced < step_size) {
            if (m_pending_pos < m_pending_length) {
                std::size_t const n = std::min(step_size - produced, m_pending_length - m_pending_pos);
                out.insert(out.end(), m_pending.begin() + static_cast<std::ptrdiff_t>(m_pending_pos),
                    m_pending.begin() + static_cast<std::ptrdiff_t>(m_pending_pos + n));
                m_pending_pos += n;
                produced += n;
                continue;
            }
            if (m_ended) {
                return StepEnd::EndCode;
            }
            std::uint32_t code = 0;
            if (!read_code(code)) {
                return StepEnd::NoProgress;
            }
            consumed = true;
            if (code == clear_code) {
                reset();
                continue;
            }
            if (code == end_code) {
                m_ended = true;
                return StepEnd::EndCode;
            }
            if (!m_previous) {
                // After a clear only a literal byte can follow.
                if (code >= 256) {
                    return StepEnd::InvalidCode;
                }
                out.push_back(static_cast<std::uint8_t>(code));
                ++produced;
                m_previous = code;
                continue;
            }
            std::uint32_t const previous = *m_previous;
            if (code < m_next_code) {
                emit(code);
                add_entry(previous, m_table[code].first);
            } else if (code == m_next_code && m_next_code < table_size) {
                // The KwKwK case: the string is the previous one plus its own
                // first byte.
                add_entry(previous, m_table[previous].first);
                emit(code);
            } else {
                return StepEnd::InvalidCode;
            }
            m_previous = code;
        }
        return StepEnd::Full;
    }

private:
    void reset()
    {
        m_next_code = first_free_code;
        m_width = min_width;
        m_previous.reset();
    }

    // Reads the next code most significant bit first; false when fewer bits
    // than a whole code remain.
    bool read_code(std::uint32_t& code)
    {
        while (m_bit_count < m_width) {
            if (m_pos >= m_input.size()) {
                return false;
            }
            m_bits = (m_bits << 8) | m_input[m_pos++];
            m_bit_count += 8;
        }
        m_bit_count -= m_width;
        code = static_cast<std::uint32_t>(m_bits >> m_bit_count) & ((1U << m_width) - 1U);
        m_bits &= (std::uint64_t {1} << m_bit_count) - 1U;
        return true;
    }

    // Once the table is full (4096 entries) no more entries are added and
    // codes stay 12 bits wide until the next clear code, as common encoders
    // and decoders do.
    void add_entry(std::uint32_t prefix, std::uint8_t byte)
    {
        if (m_next_code >= table_size) {
            return;
        }
        Entry const& base = m_table[prefix];
        m_table[m_next_code]
            = Entry {static_cast<std::uint16_t>(prefix), static_cast<std::uint16_t>(base.length + 1), byte, base.first};
        ++m_next_code;
        // With early change the width grows when the next code to be added
        // is one below the power of two, ISO 32000-1, table 8.
        std::uint32_t const limit = m_next_code + m_early;
        if (limit >= 2048) {
            m_width = max_width;
        } else if (limit >= 1024) {
            m_width = 11;
        } else if (limit >= 512) {
            m_width = 10;
        }
    }

    // Writes the string of `code` into the pending buffer, last byte first.
    void emit(std::uint32_t code)
    {
        std::size_t const length = m_table[code].length;
        std::size_t index = length;
        std::uint32_t current = code;
        while (index > 0) {
            Entry const& entry = m_table[current];
            m_pending[--index] = entry.last;
            current = entry.prefix;
        }
        m_pending_pos = 0;
        m_pending_length = length;
    }

    ByteView m_input;
    std::size_t m_pos = 0;
    std::uint64_t m_bits = 0;
    std::uint32_t m_bit_count = 0;
    std::uint32_t m_early = 1;
    std::uint32_t m_width = min_width;
    std::uint32_t m_next_code = first_free_code;
    std::optional<std::uint32_t> m_previous;
    bool m_ended = false;
    std::array<Entry, table_size> m_table {};
    // A string is at most 4096 - 256 + 1 bytes long.
    std::array<std::uint8_t, table_size> m_pending {};
    std::size_t m_pending_pos = 0;
    std::size_t m_pending_length = 0;
};

} // namespace

DecodeResult decode(ByteView input, bool early_change)
{
    DecodeResult result;
    // The table is 20 KiB; keep it off the caller's stack.
    auto decoder = std::make_unique<Decoder>(input, early_change);
    while (true) {
        reserve_more(result.data, step_size);
        bool consumed = false;
        std::size_t const before = result.data.size();
        StepEnd const end = decoder->step(result.data, consumed);
        bool const produced = result.data.size() != before;
        if (cut_at_cap(result.data)) {
            result.status = DecodeStatus::TooLarge;
            break;
        }
        if (end == StepEnd::EndCode || end == StepEnd::NoProgress) {
            result.status = DecodeStatus::Complete;
            break;
        }
        if (end == StepEnd::InvalidCode) {
            result.status = DecodeStatus::Corrupt;
            break;
        }
        if (!consumed && !produced) {
            result.status = DecodeStatus::Incomplete;
            break;
        }
    }
    return result;
}

} // namespace quorven::raw::filters::lzw

#include "filters/flate.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>

namespace quorven::raw::filters::flate {
namespace {

constexpr std::size_t min_initial_capacity = 1024;
constexpr std::size_t max_initial_capacity = 4194304;
// Growth happens before a step that would have this little room or less.
constexpr std::size_t grow_threshold = 1023;
constexpr std::size_t min_growth = 4096;
constexpr std::size_t max_growth = 8388608;
// zlib counts input in uInt; feed a larger buffer in slices of this size.
constexpr std::size_t max_input_slice = std::size_t {1} << 30;
// The most output a step may hold: the cap and one byte more.
constexpr std::size_t cap_room = static_cast<std::size_t>(max_decoded_size) + 1;

std::size_t initial_capacity(std::size_t input_size)
{
    if (input_size > max_initial_capacity / 3) {
        return max_initial_capacity;
    }
    return std::clamp(input_size * 3, min_initial_capacity, max_initial_capacity);
}

// The capacity rule grows the room by at most 8 MiB at a time, which would
// copy a large output over and over if storage followed it exactly. Storage
// doubles instead, but never past the most the room can reach: the cap plus
// one growth step.
void reserve_storage(Bytes& buffer, std::size_t capacity)
{
    if (capacity <= buffer.capacity()) {
        return;
    }
    constexpr std::size_t most_room = static_cast<std::size_t>(max_decoded_size) + max_growth + grow_threshold;
    buffer.reserve(std::max(capacity, std::min(buffer.capacity() * 2, most_room)));
}

// Owns the inflater so that every return path frees it.
class Inflater {
public:
    Inflater() { m_ok = inflateInit(&m_stream) == Z_OK; }
    ~Inflater()
    {
        if (m_ok) {
            inflateEnd(&m_stream);
        }
    }
    Inflater(Inflater const&) = delete;
    Inflater& operator=(Inflater const&) = delete;

    [[nodiscard]] bool ok() const { return m_ok; }
    z_stream& stream() { return m_stream; }

private:
    z_stream m_stream {};
    bool m_ok = false;
};

} // namespace

DecodeResult decode(ByteView input)
{
    DecodeResult result;
    Inflater inflater;
    if (!inflater.ok()) {
        // Only an allocation failure inside zlib gets here.
        result.status = DecodeStatus::Corrupt;
        return result;
    }
    z_stream& stream = inflater.stream();

    // `capacity` is the room the steps may fill (the buffer's size) and
    // `length` how much of it holds output.
    Bytes& buffer = result.data;
    std::size_t capacity = initial_capacity(input.size());
    buffer.reserve(capacity);
    buffer.resize(capacity);
    std::size_t length = 0;
    std::size_t input_pos = 0;

    while (true) {
        if (capacity - length <= grow_threshold) {
            capacity += std::clamp(length, min_growth, max_growth);
            reserve_storage(buffer, capacity);
            buffer.resize(capacity);
        }
        std::size_t const in_slice = std::min(input.size() - input_pos, max_input_slice);
        // One byte of room past the cap tells a stream of exactly the cap
        // from a longer one; no step may write further, so that the cap bounds
        // the output even when the stream ends in the step that crosses it.
        std::size_t const out_room = std::min(capacity - length, cap_room - length);
        // The input pointer is only read by inflate; zlib's API is not const.
        stream.next_in = const_cast<Bytef*>(input.data() + input_pos);
        stream.avail_in = static_cast<uInt>(in_slice);
        stream.next_out = buffer.data() + length;
        stream.avail_out = static_cast<uInt>(out_room);

        int const rc = inflate(&stream, Z_NO_FLUSH);
        std::size_t const consumed = in_slice - stream.avail_in;
        std::size_t const produced = out_room - stream.avail_out;
        input_pos += consumed;
        length += produced;

        // Z_NEED_DICT counts as damage: PDF has no way to supply a preset
        // dictionary. Z_BUF_ERROR only means no progress and is judged below.
        if (rc == Z_DATA_ERROR || rc == Z_STREAM_ERROR || rc == Z_MEM_ERROR || rc == Z_NEED_DICT) {
            result.status = DecodeStatus::Corrupt;
            break;
        }
        if (length > max_decoded_size) {
            result.status = DecodeStatus::TooLarge;
            break;
        }
        if (rc == Z_STREAM_END) {
            result.status = DecodeStatus::Complete;
            break;
        }
        if (consumed == 0 && produced == 0) {
            result.status = DecodeStatus::Incomplete;
            break;
        }
    }
    length = std::min(length, static_cast<std::size_t>(max_decoded_size));
    buffer.resize(length);
    // The capacity rule can leave much more room than output; give it back
    // when it is worth a copy, since decoded streams may be kept for long.
    if (buffer.capacity() - length > length / 2 + 65536) {
        buffer.shrink_to_fit();
    }
    return result;
}

} // namespace quorven::raw::filters::flate

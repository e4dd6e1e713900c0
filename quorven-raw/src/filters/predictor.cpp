#include "filters/predictor.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string_view>

namespace quorven::raw::filters::predictor {
namespace {

constexpr std::int64_t max_colors = 64;
constexpr std::int64_t max_columns = 16777216;
constexpr std::uint64_t max_row_length = 16777216;

// The integer a parameter resolves to; anything else counts as absent.
std::optional<std::int64_t> integer_param(Dict const& params, std::string_view key, ParamResolver const& resolve)
{
    for (DictEntry const& entry : params.entries) {
        if (as_text(entry.key) == key) {
            ObjectValue const value = resolve(entry.value.value);
            if (auto const* integer = std::get_if<std::int64_t>(&value)) {
                return *integer;
            }
            return std::nullopt;
        }
    }
    return std::nullopt;
}

struct Layout {
    std::int64_t predictor = 1;
    std::uint32_t colors = 1;
    std::uint32_t bits = 8;
    std::uint64_t columns = 1;
    // Bytes of one row without the PNG type byte.
    std::size_t row_length = 0;
    // Bytes of one pixel, at least 1; the PNG filters' left distance.
    std::size_t pixel_bytes = 1;
};

bool is_usable_bits(std::int64_t bits)
{
    return bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16;
}

// TIFF predictor 2 on one row (possibly short) of `row.size()` bytes.
void undo_tiff_row(std::span<std::uint8_t> row, Layout const& layout)
{
    std::size_t const colors = layout.colors;
    if (layout.bits == 8) {
        for (std::size_t i = colors; i < row.size(); ++i) {
            row[i] = static_cast<std::uint8_t>(row[i] + row[i - colors]);
        }
        return;
    }
    if (layout.bits == 16) {
        // Samples are big-endian pairs; a lone last byte is no sample.
        std::size_t const samples = row.size() / 2;
        for (std::size_t i = colors; i < samples; ++i) {
            auto const left = static_cast<std::uint32_t>((row[2 * (i - colors)] << 8) | row[2 * (i - colors) + 1]);
            auto const own = static_cast<std::uint32_t>((row[2 * i] << 8) | row[2 * i + 1]);
            std::uint32_t const sum = (own + left) & 0xFFFFU;
            row[2 * i] = static_cast<std::uint8_t>(sum >> 8);
            row[2 * i + 1] = static_cast<std::uint8_t>(sum);
        }
        return;
    }
    // 1, 2 or 4 bits: samples packed from the most significant bit. Only the
    // row's real samples are touched; the padding bits stay as they are.
    std::size_t const bits = layout.bits;
    std::uint32_t const mask = (1U << bits) - 1U;
    std::size_t const samples = std::min<std::size_t>(row.size() * 8 / bits, layout.columns * colors);
    auto sample_at = [&](std::size_t index) {
        std::size_t const bit = index * bits;
        std::size_t const shift = 8 - bits - bit % 8;
        return (static_cast<std::uint32_t>(row[bit / 8]) >> shift) & mask;
    };
    for (std::size_t i = colors; i < samples; ++i) {
        std::uint32_t const value = (sample_at(i) + sample_at(i - colors)) & mask;
        std::size_t const bit = i * bits;
        std::size_t const shift = 8 - bits - bit % 8;
        std::uint8_t& byte = row[bit / 8];
        byte = static_cast<std::uint8_t>((byte & ~(mask << shift)) | (value << shift));
    }
}

std::uint8_t paeth(std::uint8_t a, std::uint8_t b, std::uint8_t c)
{
    int const p = a + b - c;
    int const pa = std::abs(p - a);
    int const pb = std::abs(p - b);
    int const pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) {
        return a;
    }
    return pb <= pc ? b : c;
}

// The PNG row filters (ISO/IEC 15948, 9.2): each row carries its own type
// byte, whatever value /Predictor between 10 and 15 named. Decodes in place
// and packs the rows without their type bytes at the front of `data`.
void undo_png(Bytes& data, Layout const& layout)
{
    std::size_t const row_length = layout.row_length;
    std::size_t const stride = row_length + 1;
    std::size_t const pixel = layout.pixel_bytes;
    std::size_t in = 0;
    std::size_t out = 0;
    // Offset of the previous decoded row in the packed output, if any.
    std::optional<std::size_t> previous;
    while (in < data.size()) {
        std::uint8_t const type = data[in];
        std::size_t const length = std::min(row_length, data.size() - in - 1);
        // Move the row's bytes down over the type bytes first; the output is
        // always behind the input, so the copy never overwrites unread data.
        std::copy(data.begin() + static_cast<std::ptrdiff_t>(in + 1),
            data.begin() + static_cast<std::ptrdiff_t>(in + 1 + length),
            data.begin() + static_cast<std::ptrdiff_t>(out));
        std::uint8_t* row = data.data() + out;
        std::uint8_t const* above = previous ? data.data() + *previous : nullptr;
        for (std::size_t i = 0; i < length; ++i) {
            std::uint8_t const a = i >= pixel ? row[i - pixel] : 0;
            std::uint8_t const b = above ? above[i] : 0;
            std::uint8_t const c = above && i >= pixel ? above[i - pixel] : 0;
            std::uint8_t add = 0;
            switch (type) {
            case 1:
                add = a;
                break;
            case 2:
                add = b;
                break;
            case 3:
                add = static_cast<std::uint8_t>((static_cast<unsigned>(a) + b) / 2);
                break;
            case 4:
                add = paeth(a, b, c);
                break;
            default:
                break;
            }
            row[i] = static_cast<std::uint8_t>(row[i] + add);
        }
        previous = out;
        out += length;
        in += stride;
    }
    data.resize(out);
}

} // namespace

DecodeResult apply(Bytes data, DecodeStatus status, Dict const& params, ParamResolver const& resolve, ByteView filter,
    std::vector<DecodeNote>& notes)
{
    Layout layout;
    layout.predictor = integer_param(params, "Predictor", resolve).value_or(1);
    if (layout.predictor <= 1) {
        return {std::move(data), status};
    }
    std::int64_t const colors = integer_param(params, "Colors", resolve).value_or(1);
    std::int64_t const bits = integer_param(params, "BitsPerComponent", resolve).value_or(8);
    std::int64_t const columns = integer_param(params, "Columns", resolve).value_or(1);
    bool usable = (layout.predictor == 2 || (layout.predictor >= 10 && layout.predictor <= 15)) && colors >= 1
        && colors <= max_colors && is_usable_bits(bits) && columns >= 1 && columns <= max_columns;
    if (usable) {
        layout.colors = static_cast<std::uint32_t>(colors);
        layout.bits = static_cast<std::uint32_t>(bits);
        layout.columns = static_cast<std::uint64_t>(columns);
        // At most 2^24 * 64 * 16 bits, far inside 64 bits.
        std::uint64_t const row_bits = layout.columns * layout.colors * layout.bits;
        std::uint64_t const row_length = (row_bits + 7) / 8;
        usable = row_length <= max_row_length;
        layout.row_length = static_cast<std::size_t>(row_length);
        layout.pixel_bytes = std::max<std::size_t>(1, (std::size_t {layout.colors} * layout.bits + 7) / 8);
    }
    if (!usable) {
        notes.push_back(DecodeNote {DecodeNoteKind::PredictorUnusable, Bytes(filter.begin(), filter.end())});
        return {std::move(data), status};
    }
    if (data.empty()) {
        return {std::move(data), status};
    }

    bool short_row = false;
    if (layout.predictor == 2) {
        std::size_t const row_length = layout.row_length;
        for (std::size_t start = 0; start < data.size(); start += row_length) {
            std::size_t const length = std::min(row_length, data.size() - start);
            short_row = length < row_length;
            undo_tiff_row(std::span<std::uint8_t>(data.data() + start, length), layout);
        }
    } else {
        std::size_t const stride = layout.row_length + 1;
        short_row = data.size() % stride != 0;
        undo_png(data, layout);
    }
    // The input is already within the cap and both predictors only keep or
    // shrink it, so the output stays within it too.
    if (short_row && status == DecodeStatus::Complete) {
        notes.push_back(DecodeNote {DecodeNoteKind::ShortRow, Bytes(filter.begin(), filter.end())});
    }
    return {std::move(data), status};
}

} // namespace quorven::raw::filters::predictor

/*
 * Turns plain C++ values into raw objects, so that a test can write a nested parameter dictionary
 * as one expression. The object builders go through value(), which attaches a default Span since
 * nothing here was parsed from a file. The PrintTo overloads stand in the namespaces of their
 * types because GoogleTest finds them by argument-dependent lookup.
 */
#pragma once

// Small builders for the dictionaries and values the filter tests feed to
// the decoders.

#include <quorven/raw/filters.h>
#include <quorven/raw/object.h>

#include "filters/decode_status.h"

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <ostream>
#include <string_view>
#include <utility>
#include <vector>

namespace quorven::raw::test_values {

// Bytes from small integers, for decoder inputs written as numbers.
inline Bytes bytes(std::initializer_list<int> values)
{
    Bytes out;
    for (int const v : values) {
        // Keeps the low eight bits: 255 stays 255, 256 becomes 0 and -1 becomes 255.
        out.push_back(static_cast<std::uint8_t>(v));
    }
    return out;
}

inline Object value(ObjectValue v)
{
    return Object {std::move(v), Span {}};
}
inline Object name(std::string_view text)
{
    return value(Name {to_bytes(text)});
}
inline Object integer(std::int64_t number)
{
    return value(number);
}
inline Object array(std::initializer_list<Object> items)
{
    return value(Array(items));
}
inline Dict dict(std::initializer_list<std::pair<std::string_view, Object>> entries)
{
    Dict result;
    for (auto const& [key, item] : entries) {
        // Entries keep the order given and a repeated key is appended again, so dictionaries with
        // duplicate keys can be built too.
        result.entries.push_back(DictEntry {to_bytes(key), Span {}, item});
    }
    return result;
}
inline Object dict_value(std::initializer_list<std::pair<std::string_view, Object>> entries)
{
    return value(dict(entries));
}

// A zlib stream of `data` at the default level.
inline Bytes zlib_compress(ByteView data)
{
    // Capacity on the way in, compressed length on the way out; compressBound gives the worst
    // case, so the resize below only trims.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    Bytes out(size);
    compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), Z_DEFAULT_COMPRESSION);
    out.resize(size);
    return out;
}

} // namespace quorven::raw::test_values

namespace quorven::raw {

// Readable failures for the decode notes.
inline void PrintTo(DecodeNoteKind kind, std::ostream* out)
{
    // Indexed by the enumerator's value, so the order must follow DecodeNoteKind; a value past the
    // end prints "?".
    static constexpr char const* names[]
        = {"UnsupportedFilter", "Incomplete", "Corrupt", "TooLarge", "PredictorUnusable", "ShortRow", "Encrypted"};
    auto const index = static_cast<std::size_t>(kind);
    *out << (index < std::size(names) ? names[index] : "?");
}
namespace filters {
inline void PrintTo(DecodeStatus status, std::ostream* out)
{
    static constexpr char const* names[] = {"Complete", "Incomplete", "Corrupt", "TooLarge"};
    auto const index = static_cast<std::size_t>(status);
    *out << (index < std::size(names) ? names[index] : "?");
}
} // namespace filters
inline void PrintTo(DecodeNote const& note, std::ostream* out)
{
    // A Corrupt note for FlateDecode prints as Corrupt "FlateDecode".
    PrintTo(note.kind, out);
    *out << " \"" << as_text(note.filter) << "\"";
}

} // namespace quorven::raw

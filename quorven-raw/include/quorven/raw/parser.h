#pragma once

// Turns tokens into values and reads whole indirect objects. Built to survive
// damaged files: bad syntax is recorded as a diagnostic, repaired in a fixed
// way (closing containers, skipping stray keywords, finding stream data by
// "endstream") and reading goes on.

#include <quorven/raw/diagnostic.h>
#include <quorven/raw/lexer.h>
#include <quorven/raw/object.h>

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>

namespace quorven::raw {

// Containers nest at most this deep (depths 0 to 95); deeper input would
// otherwise let a hostile file exhaust the stack.
inline constexpr std::uint64_t max_nesting_depth = 96;

// Why `parse_value` produced no value.
enum class ParseStop : std::uint8_t {
    // The data ended.
    End,
    // The next token was "]" or ">>"; it was left unread.
    Closer,
    // The next token was a keyword other than null, true and false; unread.
    Keyword,
    // Nesting got too deep earlier in this pass.
    Stopped,
};

// Answers the integer value of object (number, generation), or nothing; used
// for a stream's indirect /Length.
using LengthResolver = std::function<std::optional<std::int64_t>(std::uint32_t, std::uint16_t)>;

// A resolver that never answers, for callers without a loaded document.
LengthResolver no_length_resolver();

struct ObjectHeader {
    std::uint32_t number = 0;
    std::uint32_t generation = 0;
    // Offset just past "obj".
    std::uint64_t end = 0;
};

struct ParsedObject {
    Object object;
    // From the header's first digit to just past "endobj" (or the value's end
    // when "endobj" is missing).
    Span span;
    std::uint32_t number = 0;
    // As written; callers saturate it to 16 bits.
    std::uint32_t generation = 0;
};

namespace document {

// Whether a keyword is one that ends every value and container the parser
// reads: "obj", "endobj", "stream", "endstream", "xref", "trailer" or
// "startxref".
[[nodiscard]] bool is_structural_keyword(std::string_view text);

// Reads one value at `depth` (0 for the value after an object header).
[[nodiscard]] std::expected<Object, ParseStop> parse_value(Lexer& lexer, std::uint64_t depth);

// Matches "N G obj" exactly at `offset` (no white-space or comment before it)
// followed by a boundary byte or the end of the data.
[[nodiscard]] std::optional<ObjectHeader> parse_object_header(ByteView bytes, std::uint64_t offset);

// Reads the indirect object whose header starts exactly at `offset`, appending
// every finding of the parse to `diagnostics`. Nothing is returned, and
// nothing recorded, when no header matches there.
[[nodiscard]] std::optional<ParsedObject> parse_indirect_object(
    ByteView bytes, std::uint64_t offset, LengthResolver const& resolver, RawDiagnostics& diagnostics);

} // namespace document

// Saturating narrowing used wherever the file gives a wider number than the
// model keeps.
constexpr std::uint16_t saturate_u16(std::uint64_t value)
{
    return value > 0xFFFF ? std::uint16_t {0xFFFF} : static_cast<std::uint16_t>(value);
}
constexpr std::uint32_t saturate_u32(std::uint64_t value)
{
    return value > 0xFFFFFFFFu ? std::uint32_t {0xFFFFFFFFu} : static_cast<std::uint32_t>(value);
}

} // namespace quorven::raw

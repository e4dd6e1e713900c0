#pragma once

// The model of the cross-reference layer: entries, the sections they are
// read from and the revisions the sections become. The readers of sections
// and of the revision chain produce these, and the raw document holds them;
// both include this header, which depends on neither.

#include <quorven/raw/object.h>

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

namespace quorven::raw {

struct EntryFree {
    // Next free object number of the free list; 0 ends it.
    std::uint32_t next = 0;
    friend bool operator==(EntryFree, EntryFree) = default;
};
struct EntryInUse {
    // Where the object's header should be.
    std::uint64_t offset = 0;
    friend bool operator==(EntryInUse, EntryInUse) = default;
};
struct EntryCompressed {
    // Object number of the object stream holding it, and its index there.
    std::uint32_t stream = 0;
    std::uint32_t index = 0;
    friend bool operator==(EntryCompressed, EntryCompressed) = default;
};
using EntryKind = std::variant<EntryFree, EntryInUse, EntryCompressed>;

struct XrefEntry {
    // Table entries: from the offset field to the end of "n" or "f". Entries
    // of a section rebuilt by scanning: the scanned header. Rows of a
    // cross-reference stream have none.
    std::optional<Span> span;
    EntryKind kind;
    std::uint32_t number = 0;
    std::uint16_t generation = 0;

    [[nodiscard]] bool is_free() const { return std::holds_alternative<EntryFree>(kind); }
    [[nodiscard]] EntryInUse const* in_use() const { return std::get_if<EntryInUse>(&kind); }
    [[nodiscard]] EntryCompressed const* compressed() const { return std::get_if<EntryCompressed>(&kind); }
};

struct SectionTable {
    friend bool operator==(SectionTable, SectionTable) = default;
};
struct SectionStream {
    ObjRef object;
    friend bool operator==(SectionStream, SectionStream) = default;
};
// A classic "xref" table, or a cross-reference stream object.
using SectionKind = std::variant<SectionTable, SectionStream>;

struct StartxrefInfo {
    // From the "startxref" keyword to the end of its number.
    Span span;
    std::uint64_t value = 0;
};

// An integer value of a trailer key with the span of that value.
struct TrailerNumber {
    std::int64_t value = 0;
    Span span;
};

// One cross-reference section as read, before it joins the chain.
struct XrefSection {
    SectionKind kind;
    // Offset of "xref", or of the stream object's header; just after the
    // trailer dictionary or after the stream's "endobj".
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::vector<XrefEntry> entries;
    std::optional<Dict> trailer;
    std::optional<TrailerNumber> prev;
    std::optional<TrailerNumber> xref_stm;
    // A stream section whose decoded rows reached `max_decoded_size` and
    // were cut there.
    bool decode_capped = false;
};

// One revision: a cross-reference section with what belongs to it.
struct Revision {
    std::uint64_t index = 0;
    SectionKind kind;
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    // For a table with /XRefStm the stream's entries follow the table's own.
    std::vector<XrefEntry> entries;
    std::optional<Dict> trailer;
    std::optional<StartxrefInfo> startxref;
    std::optional<Span> eof;
    // The revision's cross-reference stream (its own, or the /XRefStm stream
    // of a table) when decoding it reached `max_decoded_size`.
    std::optional<ObjRef> capped_xref_stream;

    [[nodiscard]] Span section_span() const { return {start, end}; }
};

} // namespace quorven::raw

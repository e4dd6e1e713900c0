#pragma once

// The facts of one object as the object view, the inspector and the
// previews hold them: its lines, stream, operators, referrers and visual.
// object_facts/ builds them.

#include <quorven/core/document.h>
#include <quorven/core/props.h>
#include <quorven/core/refs.h>
#include <quorven/core/visual.h>
#include <quorven/raw/object.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace quorven::app::object_facts {

namespace format {

struct TextRun {
    std::string text;
    friend bool operator==(TextRun const&, TextRun const&) = default;
};
using FactRun = std::variant<TextRun, raw::ObjRef>;

enum class FactLineKind : std::uint8_t { Bracket, Entry, StreamKeyword };

struct FactLine {
    std::vector<FactRun> runs;
    // The dictionary key the line belongs to, for a dictionary's entries.
    std::optional<std::string> key;
    FactLineKind kind = FactLineKind::Entry;
    friend bool operator==(FactLine const&, FactLine const&) = default;
};

} // namespace format

enum class FactsKind : std::uint8_t {
    ContentStream,
    FormXObject,
    Image,
    OtherStream,
    Page,
    Font,
    TypedDictionary,
    Array,
    Value,
    Trailer,
};

struct StreamFacts {
    std::vector<std::string> filters;
    raw::Span data_span;
    std::uint64_t decoded_len = 0;
    std::uint64_t encoded_len = 0;
    // As written in the object's /Length; none when missing or not an
    // integer.
    std::optional<std::int64_t> declared_length;
    bool decoded = false;
    // Every filter ran without a problem.
    bool complete = false;
};

// What a preview draws: a page by its index, or the visual of an object.
struct PreviewVisual {
    raw::ObjRef object;
    std::optional<core::visual::ObjectVisual> visual;
    std::optional<std::uint32_t> page;
};

struct ObjectOpRow {
    std::string name;
    // The operands joined by single spaces.
    std::string operands;
    std::string explanation;
    std::uint32_t exec_index = 0;
    std::uint8_t depth = 0;
};

struct ReferrerRow {
    std::string key;
    std::string label;
    // None for the trailer.
    std::optional<raw::ObjRef> object;
};

// The decoded text kept for display, and the lines it had in all.
inline constexpr std::size_t max_text_lines = 2000;
// Objects the search for a path from the trailer expands at most.
inline constexpr std::size_t max_path_expansions = 200;

struct ObjectFacts {
    // The header's name: "12 0 obj", or "Trailer".
    std::string title;
    // "dictionary · trailer", "stream · page drawing"
    std::string kind_line;
    // The line under the header: "The newest trailer · 4 keys", "Page 3's
    // drawing instructions · 120 operators".
    std::string key_count_line;
    std::vector<std::string> value_lines;
    std::uint32_t revision = 0;

    // Absent for the trailer.
    std::optional<raw::ObjRef> object;
    std::vector<format::FactLine> lines;
    std::string kind_name;
    std::optional<std::string> location;
    std::optional<raw::Span> span;
    std::optional<raw::ObjRef> object_stream;
    std::optional<StreamFacts> stream;
    std::optional<PreviewVisual> preview;
    std::vector<core::Diagnostic> diagnostics;
    std::vector<raw::ObjRef> path;
    std::vector<ReferrerRow> referrers;
    std::vector<core::refs::ObjectUse> uses;
    std::optional<std::vector<ObjectOpRow>> ops;
    std::optional<std::vector<std::string>> text_lines;
    std::uint64_t line_count = 0;
    std::optional<std::uint32_t> content_page;
    std::uint32_t changed_in = 0;
    FactsKind kind = FactsKind::Trailer;
    bool older_revision = false;
    bool replaced_earlier = false;
    bool xref_offset_ok = true;
};

} // namespace quorven::app::object_facts

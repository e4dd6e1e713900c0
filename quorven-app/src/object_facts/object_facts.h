#pragma once

// The facts the object view shows for the selected object or trailer,
// built once per selection and shared by the frames that draw them.

#include "object_facts/format.h"

#include <quorven/core/document.h>
#include <quorven/core/props.h>
#include <quorven/core/refs.h>
#include <quorven/core/visual.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorven::app::object_facts {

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
    raw::ObjRef object;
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

// The facts of object `number` `generation` as revision `revision` (the
// newest when none) defines it; none when it does not exist there.
[[nodiscard]] std::optional<ObjectFacts> describe_object(core::Document const& document, std::uint32_t number,
    std::uint16_t generation, std::optional<std::uint32_t> revision = std::nullopt);

// The rows of the group "Value", in order; empty without one.
[[nodiscard]] std::vector<std::pair<std::string, std::string>> value_rows(core::NodeProps const& props);

// The decoded text of a stream, when it reads as text: at most
// max_text_lines lines and the number it has in all. None for binary data
// (fewer than nine in ten of its first 1024 bytes printable) and for no
// data.
[[nodiscard]] std::optional<std::pair<std::vector<std::string>, std::uint64_t>> text_of(raw::ByteView data);

// The newest trailer's facts: the rows of its "Value" group as "/Key value"
// lines inside the dictionary's brackets.
[[nodiscard]] ObjectFacts trailer_facts(core::Document const& document);

// How many times facts were built in this process; the shell builds them
// only when the selection changes.
[[nodiscard]] std::uint64_t facts_built();

} // namespace quorven::app::object_facts

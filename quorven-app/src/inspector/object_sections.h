#pragma once

// The sections of an indirect object of the file: its diagnostics with
// their explanations, where the index puts it and when it last changed,
// and for a stream its stored and decoded sizes against its /Length.

#include "inspector/sections.h"
#include "object_facts/object_facts.h"

#include <quorven/core/document.h>
#include <quorven/core/props.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorven::app::inspector {

struct StreamFacts {
    std::vector<std::string> filters;
    std::uint64_t encoded_len = 0;
    bool decoded = false;
    std::uint64_t decoded_len = 0;
    bool complete = false;
    std::optional<std::int64_t> declared_length;
};

// What the object sections read of an object, from the loaded document.
struct ObjectSectionFacts {
    core::ObjRef object;
    // The value kind as the core's rows name it ("dictionary", "stream"...).
    std::string subtitle;
    // The object's bytes when it lies directly in the file.
    std::optional<raw::Span> span;
    bool xref_offset_ok = true;
    std::optional<core::ObjRef> object_stream;
    std::uint32_t changed_in = 0;
    bool replaced_earlier = false;
    std::optional<StreamFacts> stream;
    // The document's diagnostics about this object, in document order.
    std::vector<core::Diagnostic> diagnostics;
    // A page or a resource that can be previewed.
    std::optional<object_facts::PreviewVisual> preview;
};

// The facts of `ref` in the newest revision; none when it is not there.
[[nodiscard]] std::optional<ObjectSectionFacts> object_section_facts(
    core::Document const& document, core::ObjRef ref, std::optional<core::NodeProps> const& props);

// One row of a section as it is drawn.
struct RowSpec {
    RowSpec(std::string key_text = {}, std::string value_text = {}, bool warn_colour = false, bool good_colour = false,
        std::optional<std::string> copy_text = std::nullopt, std::optional<SelectionTarget> link_target = std::nullopt)
        : key(std::move(key_text))
        , value(std::move(value_text))
        , warn(warn_colour)
        , good(good_colour)
        , copy(std::move(copy_text))
        , link(std::move(link_target))
    {
    }
    std::string key;
    std::string value;
    bool warn = false;
    bool good = false;
    std::optional<std::string> copy;
    std::optional<SelectionTarget> link;
    friend bool operator==(RowSpec const&, RowSpec const&) = default;
};

[[nodiscard]] std::vector<RowSpec> object_rows(ObjectSectionFacts const& facts);
[[nodiscard]] std::vector<RowSpec> stream_rows(StreamFacts const& facts);

// Draws rows at 11 points, one point apart; a click on a linked row asks to
// select its target.
void draw_rows(std::vector<RowSpec> const& rows, InspectorRequests& requests);

// The sections of an object: warnings, "Diagnostics", "Object", "Stream".
void show_sections(ObjectSectionFacts const& facts, std::vector<NodeWarning> const& warnings, state::AppState& state,
    InspectorRequests& requests);

// One card per diagnostic with its explanation, "Show bytes" and, for two
// codes, a help popup. Returns the span whose bytes were asked for.
[[nodiscard]] std::optional<raw::Span> diagnostics_section(std::vector<core::Diagnostic> const& diagnostics);

// Shows the bytes of `span` of the selected object in the raw byte view,
// with the navigator on Objects and the drawer on References.
void show_bytes(state::AppState& state, raw::Span span);

} // namespace quorven::app::inspector

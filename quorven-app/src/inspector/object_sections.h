#pragma once

// The sections of an indirect object of the file: its diagnostics with
// their explanations, its compact preview, where the index puts it and when
// it last changed, and for a stream its stored and decoded sizes against its
// /Length. They read the object view's facts of the object, so that the two
// panels never tell different stories.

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
    // Shown while the pointer rests on the value.
    std::optional<std::string> tooltip;
    friend bool operator==(RowSpec const&, RowSpec const&) = default;
};

// The "Object" rows; none for the trailer's facts.
[[nodiscard]] std::vector<RowSpec> object_rows(object_facts::ObjectFacts const& facts);
[[nodiscard]] std::vector<RowSpec> stream_rows(object_facts::StreamFacts const& facts);

// Draws rows at 11 points, one point apart; a click on a linked row asks to
// select its target.
void draw_rows(std::vector<RowSpec> const& rows, InspectorRequests& requests);

// The sections of an object: warnings, "Diagnostics", "Preview", "Object",
// "Stream".
void show_sections(object_facts::ObjectFacts const& facts, std::vector<NodeWarning> const& warnings,
    state::AppState& state, InspectorRequests& requests);

// One card per diagnostic with its explanation, "Show bytes" and, for two
// codes, a help popup. Returns the span whose bytes were asked for.
[[nodiscard]] std::optional<raw::Span> diagnostics_section(std::vector<core::Diagnostic> const& diagnostics);

// Shows the bytes of `span` of the selected object in the raw byte view,
// with the navigator on Objects and the drawer on References.
void show_bytes(state::AppState& state, raw::Span span);

} // namespace quorven::app::inspector

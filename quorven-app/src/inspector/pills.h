#pragma once

// The pills under the inspector's header (a few facts that matter most for
// the kind of node shown) and the warnings about the node: validation
// findings located at it, else a built-in note about untagged content or a
// figure without alternate text.

#include "components/buttons.h"
#include "inspector/object_sections.h"
#include "inspector/sections.h"

#include <quorven/core/findings.h>
#include <quorven/core/props.h>

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorven::app::inspector {

struct Pill {
    Pill(std::string pill_text = {}, bool warn_tone = false)
        : text(std::move(pill_text))
        , warn(warn_tone)
    {
    }
    std::string text;
    bool warn = false;
    friend bool operator==(Pill const&, Pill const&) = default;
};

inline constexpr std::size_t max_pills = 4;

// Leading slashes off; then a "Device" prefix, a "Decode" suffix and a
// "Based" suffix off when enough remains: /DeviceRGB is RGB, /FlateDecode
// Flate, /ICCBased ICC.
[[nodiscard]] std::string short_name(std::string_view text);

// The pills of a target, at most four.
[[nodiscard]] std::vector<Pill> target_pills(
    state::AppState const& state, SelectionTarget const& target, std::optional<core::NodeProps> const& props);

// The pills of an object: its kind, or a stream's filters and sizes; its
// revision; "changed later" when it replaced an older definition.
[[nodiscard]] std::vector<Pill> object_pills(object_facts::ObjectFacts const& facts);

// "{w} × {h} {unit}" of the page's CropBox times its /UserUnit, swapped for
// a quarter turn, with " · {paper}" when it matches a paper size.
[[nodiscard]] std::string page_size_text(core::PageInfo const& page, units::LengthUnit unit);
// "own", "inherited · /Pages {ref}", "not set · defaults to {box}".
[[nodiscard]] std::string box_source_text(core::BoxKind kind, core::BoxSource const& source);

// A warning per finding of the report located at `target`.
[[nodiscard]] std::vector<NodeWarning> findings_at(
    std::span<core::LocatedFinding const> findings, SelectionTarget const& target);

// At most three warnings about the node.
[[nodiscard]] std::vector<NodeWarning> node_warnings(state::AppState& state, SelectionTarget const& target);

// Draws the pills left to right, wrapping.
void chip_row(std::span<Pill const> pills);

} // namespace quorven::app::inspector

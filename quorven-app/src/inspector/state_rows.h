#pragma once

// The "Graphics state" and "Text state" sections of an operator or a glyph:
// the parameters in force when the operator ran, those still at their
// initial value gathered in a compact block at the end.

#include "inspector/object_sections.h"

#include <quorven/core/capture.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quorven::app::inspector {

// One parameter at its initial value: shown as a row when the block is
// open, as a chip in its summary, in place of the row labelled `label`.
struct DefaultEntry {
    std::string value;
    std::string chip;
    std::string label;
    friend bool operator==(DefaultEntry const&, DefaultEntry const&) = default;
};

// "{n} default value{s} ({chips})".
[[nodiscard]] std::string defaults_summary(std::span<DefaultEntry const> entries);
// The closed line and, when opened, one row per entry; nothing without
// entries. Its open state is kept per title.
void defaults_block(std::string const& title, std::vector<DefaultEntry> const& entries);

[[nodiscard]] std::vector<DefaultEntry> graphics_state_defaults(core::capture::GraphicsState const& state);
[[nodiscard]] std::vector<DefaultEntry> text_state_defaults(core::capture::GraphicsState const& state);

// The colour as "#RRGGBB" can show it; none for patterns and for spaces
// whose components are no device colour.
[[nodiscard]] std::optional<theme::Color32> colour_swatch(core::capture::Colour const& colour);

enum class ColourSourceKind : std::uint8_t { Initial, Restored, SetBy };
struct ColourSource {
    ColourSourceKind kind = ColourSourceKind::Initial;
    std::string name;
    std::uint32_t index = 0;
    friend bool operator==(ColourSource const&, ColourSource const&) = default;
};
// Which operator before `op` (inclusive) set the fill (or stroke) colour.
[[nodiscard]] ColourSource colour_source(std::span<core::capture::CapturedOp const> ops, std::uint32_t op, bool fill);

[[nodiscard]] std::vector<RowSpec> graphics_state_rows(core::capture::GraphicsState const& state,
    std::span<core::capture::CapturedOp const> ops, std::uint32_t op, units::LengthUnit unit, double user_unit);
// `text_matrix` is the text matrix after the operator, kept beside the state.
[[nodiscard]] std::vector<RowSpec> text_state_rows(core::capture::GraphicsState const& state,
    core::capture::Matrix const& text_matrix, units::LengthUnit unit, double user_unit);

// Draws rows, with each colour row's swatch, then the block.
void state_section_body(std::string const& title, std::vector<RowSpec> const& rows,
    std::vector<DefaultEntry> const& defaults, core::capture::GraphicsState const* colours,
    InspectorRequests& requests);

} // namespace quorven::app::inspector

#pragma once

// The "Geometry" section of page content: where the selected thing lies on
// the page, how large it is in the chosen unit and on screen, and for
// operators and glyphs the matrix in force and the chain of spaces from the
// painted item to the device.

#include "inspector/object_sections.h"

#include <quorven/core/capture.h>
#include <quorven/core/document.h>
#include <quorven/core/view.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorven::app::inspector {

// "[a b c d e f]" with each number written as the core writes numbers.
[[nodiscard]] std::string matrix_text(core::capture::Matrix const& matrix);

// "{w} × {h} {unit}": the width bare, the height with its unit, both times
// the user unit.
[[nodiscard]] std::string size_text(core::Rect const& rect, units::LengthUnit unit, double user_unit);

// The paint item of an operator (its first that paints) or of a glyph (the
// glyph item of its index); none for other targets or outside the capture.
[[nodiscard]] std::shared_ptr<core::capture::PaintItem const> target_paint_item(
    core::Document const& document, SelectionTarget const& target);

struct GeometryFacts {
    std::vector<RowSpec> rows;
    // Empty for targets other than operators and glyphs.
    std::vector<std::string> chain;
};

[[nodiscard]] GeometryFacts geometry_facts(core::Document const& document, SelectionTarget const& target,
    core::Rect const& bounds, units::LengthUnit unit, double user_unit, float zoom);

// Draws the rows and the transform chain.
void geometry_rows(GeometryFacts const& facts, InspectorRequests& requests);

} // namespace quorven::app::inspector

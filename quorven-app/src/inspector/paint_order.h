#pragma once

// The "Paint order" section of the operator the stepper stands on: its
// place in the page's sequence, what it paints over, which later operators
// cover it, how much stays visible, and the stack at this point.

#include "inspector/object_sections.h"

#include <quorven/core/capture.h>

#include <span>
#include <string>
#include <vector>

namespace quorven::app::inspector {

// "#{index} {name} {text}": the text the operator shows in quotes, else its
// operands; cut to 27 characters and "…" beyond 28.
[[nodiscard]] std::string op_label(core::CapturedPage const& page, std::uint32_t op);

// The rows above the stack; "Covered later by" rows link to their operator.
[[nodiscard]] std::vector<RowSpec> paint_order_rows(
    core::capture::PaintOverlaps const& overlaps, core::CapturedPage const& page, std::uint32_t op);

// Draws the rows, the estimate note and the stack; a click on a covering or
// covered operator asks the stepper to move there.
void paint_order_section(core::capture::PaintOverlaps const& overlaps, core::CapturedPage const& page, std::uint32_t op,
    InspectorRequests& requests);

} // namespace quorven::app::inspector

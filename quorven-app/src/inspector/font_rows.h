#pragma once

// The "Glyph" and "Font" sections of a glyph or of an operator that shows
// text: the glyph's code, Unicode text and route, ActualText, width and
// advance above a specimen between the font's ascent and descent lines;
// the font's resource name and object, names, embedding and encoding.

#include "inspector/object_sections.h"

#include <quorven/core/glyph.h>

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorven::app::inspector {

[[nodiscard]] std::vector<RowSpec> glyph_rows(
    core::glyph::GlyphFacts const& facts, units::LengthUnit unit, double user_unit);
[[nodiscard]] std::vector<RowSpec> font_rows(core::glyph::FontFacts const& facts);

// The ascent and descent the specimen stands between, in em: the font's,
// else 0.8 and -0.2.
struct SpecimenMetrics {
    double ascent = 0.8;
    double descent = -0.2;
    friend bool operator==(SpecimenMetrics, SpecimenMetrics) = default;
};
[[nodiscard]] SpecimenMetrics specimen_metrics(std::optional<core::glyph::FontFacts> const& font);
// Where the baseline lies between the ascent line (0) and the descent line
// (1).
[[nodiscard]] double baseline_fraction(SpecimenMetrics metrics);
// The legend's columns, each a label and its value: ascent, descent and,
// with a bounding box, bbox.
[[nodiscard]] std::vector<std::pair<std::string, std::string>> legend_columns(
    SpecimenMetrics metrics, std::optional<std::array<double, 4>> const& bbox);

// The section bodies; a click on a linked row asks to select its target.
void glyph_section(
    core::glyph::GlyphFacts const& facts, units::LengthUnit unit, double user_unit, InspectorRequests& requests);
void font_section(core::glyph::FontFacts const& facts, InspectorRequests& requests);

// The 64-point specimen box and the legend under it.
void glyph_specimen(core::glyph::GlyphFacts const& facts);
void metrics_legend(SpecimenMetrics metrics, std::optional<std::array<double, 4>> const& bbox);

} // namespace quorven::app::inspector

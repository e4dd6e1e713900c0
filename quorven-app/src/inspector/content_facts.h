#pragma once

// The facts of page content that the inspector's own sections show and
// that cost more than a frame should spend (the core's rows of resources
// and objects, the glyph's facts, the owning element's rows): built when
// the shown target changes, kept in the derived views.

#include "inspector/image_rows.h"
#include "inspector/structure_rows.h"

#include <quorven/core/glyph.h>

#include <optional>

namespace quorven::app::inspector {

struct ContentFacts {
    SelectionTarget target;
    bool with_structure_index = false;
    std::optional<ImageFacts> image;
    std::optional<core::glyph::GlyphFacts> glyph;
    // A glyph's font, or that of the first glyph an operator shows.
    std::optional<core::glyph::FontFacts> font;
    std::optional<StructureFacts> structure;
};

// The font of the first glyph that operator `op` of `page` paints.
[[nodiscard]] std::optional<core::glyph::FontFacts> operator_font(
    core::Document const& document, std::uint32_t page, std::uint32_t op);

// Built for `target` unless the derived views hold them already; needs an
// open document.
[[nodiscard]] ContentFacts const& content_facts(state::AppState& state, SelectionTarget const& target);

// The "Image", "Glyph" and "Font" sections, each when its facts exist.
void content_sections(ContentFacts const& facts, state::NavigatorTab tab, units::LengthUnit unit, double user_unit,
    InspectorRequests& requests);

} // namespace quorven::app::inspector

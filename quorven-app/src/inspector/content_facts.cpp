/*
 * Collects what is known about a selected piece of page content, its image, glyph, font and owning
 * structure element, and draws a section for each of the first three that exists. content_facts
 * builds the set once and keeps it in the document's derived views, so content_sections can run
 * per frame on finished data.
 */
#include "inspector/content_facts.h"

#include "inspector/font_rows.h"

#include <algorithm>
#include <memory>

namespace quorven::app::inspector {

namespace {

using T = SelectionTarget;

} // namespace

std::optional<core::glyph::FontFacts> operator_font(
    core::Document const& document, std::uint32_t page, std::uint32_t op)
{
    auto const page_ref = document.captured.ready(page);
    if (!page_ref) {
        return std::nullopt;
    }
    core::CapturedPage const& captured = *page_ref;
    // The index must be in range, agree with the operator stored there, and belong to an operator
    // that painted; otherwise there is no font to name.
    if (op >= captured.ops.size() || captured.ops[op].exec_index != op || !captured.ops[op].painted) {
        return std::nullopt;
    }
    core::capture::CapturedOp const& found = captured.ops[op];
    // Added as size_t and cut to the item count, so the range cannot run past the captured items.
    std::size_t const end
        = std::min<std::size_t>(captured.items.size(), std::size_t {found.first_item} + found.item_count);
    for (std::size_t i = found.first_item; i < end; ++i) {
        if (captured.items[i].kind == core::capture::PaintKind::Glyph) {
            std::optional<core::glyph::GlyphFacts> glyph
                = core::glyph::glyph_facts(document, T::Glyph {page, op, captured.items[i].glyph.index});
            // The first glyph decides, even when its facts are missing; later glyphs are not
            // tried.
            return glyph ? std::move(glyph->font) : std::nullopt;
        }
    }
    return std::nullopt;
}

ContentFacts const& content_facts(state::AppState& state, SelectionTarget const& target)
{
    std::shared_ptr<ContentFacts const>& cached = state.document->views.content_facts;
    bool const with_index = state.document->views.element_summary.has_value();
    // Facts built before the element summary existed are rebuilt once it is there, even for the
    // same target.
    if (cached && cached->target == target && cached->with_structure_index == with_index) {
        return *cached;
    }
    auto facts = std::make_shared<ContentFacts>();
    facts->target = target;
    facts->with_structure_index = with_index;
    core::Document const& document = state.document->document;
    facts->image = image_facts(document, target);
    facts->glyph = core::glyph::glyph_facts(document, target);
    // An operator is not a glyph itself, so its font is looked up through what it paints.
    if (auto const* op = target.get_if<T::Operator>()) {
        facts->font = operator_font(document, op->page, op->exec_index);
    } else if (facts->glyph) {
        facts->font = facts->glyph->font;
    }
    facts->structure = structure_facts(state, target);
    // Replaces the previous facts, so a reference returned earlier should not be kept across a
    // call for another target.
    cached = std::move(facts);
    return *cached;
}

void content_sections(ContentFacts const& facts, state::NavigatorTab tab, units::LengthUnit unit, double user_unit,
    InspectorRequests& requests)
{
    if (facts.image) {
        std::vector<RowSpec> const rows = image_rows(*facts.image);
        section("Image", default_open(tab, "Image"), [&] { draw_rows(rows, requests); });
    }
    if (facts.glyph) {
        section("Glyph", default_open(tab, "Glyph"), [&] { glyph_section(*facts.glyph, unit, user_unit, requests); });
    }
    if (facts.font) {
        section("Font", default_open(tab, "Font"), [&] { font_section(*facts.font, requests); });
    }
}

} // namespace quorven::app::inspector

/*
 * Gathers what can be told about one selected glyph: its code, text, font, width, advance,
 * position and any replacement text. glyph_facts first checks the target against the captured
 * page, then finds the painted item and its graphics state. describe_font supplies the font, which
 * code_text uses to size the code and table_width uses to look up the width. If the table has no
 * answer, the width is worked back from the advance measured on the page. A target that does not
 * match the captured page gives no facts.
 */
#include <quorven/core/glyph.h>

#include <quorven/core/props.h>

#include <cmath>
#include <limits>

#include <fmt/format.h>

namespace quorven::core::glyph {

namespace {

// Below this em size glyph_facts reports a width of 0 instead of dividing by almost nothing.
constexpr double epsilon = std::numeric_limits<double>::epsilon();

// The scalar values of UTF-8 text; a byte that starts no complete sequence
// stands for itself.
std::vector<char32_t> scalar_values(std::string_view text)
{
    std::vector<char32_t> out;
    std::size_t at = 0;
    while (at < text.size()) {
        auto const lead = static_cast<unsigned char>(text[at]);
        // The lead byte announces the length. If a continuation byte is missing or wrong, the
        // length drops to 1 and decoding resumes at the very next byte, so one bad byte does not
        // swallow its neighbours.
        std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        for (std::size_t i = 1; i < length; ++i) {
            if (at + i >= text.size() || (static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) {
                length = 1;
                break;
            }
        }
        // The mask keeps only the payload bits of the lead byte, and each continuation byte adds
        // six more. E2 82 AC starts as 0x2, becomes 0x82 and ends as 0x20AC.
        char32_t code = length == 1 ? lead : lead & (0xFF >> (length + 1));
        for (std::size_t i = 1; i < length; ++i) {
            code = (code << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
        }
        out.push_back(code);
        at += length;
    }
    return out;
}

// Looks a code up in whichever table the font has. In a simple table starting at 32, code 65 reads
// position 33. A code below the start gives nothing, while one past the end gives the missing
// width. For CID fonts the first matching range wins, then the default width applies.
std::optional<double> table_width(FontWidths const& widths, std::uint32_t code)
{
    if (auto const* simple = std::get_if<SimpleWidths>(&widths)) {
        std::int64_t const index = std::int64_t {code} - simple->first_char;
        if (simple->first_char > std::int64_t {code}) {
            return std::nullopt;
        }
        if (static_cast<std::uint64_t>(index) < simple->widths.size()) {
            return simple->widths[static_cast<std::size_t>(index)];
        }
        return simple->missing_width;
    }
    if (auto const* cid = std::get_if<CidWidths>(&widths)) {
        for (auto const& range : cid->ranges) {
            if (range.first <= std::int64_t {code} && std::int64_t {code} <= range.last) {
                return range.width;
            }
        }
        return cid->default_width;
    }
    return std::nullopt;
}

} // namespace

// Writes the code in hexadecimal, two digits for each byte it takes in the string. Fonts other
// than Type0 use one byte and Identity encodings two, so code 0x41 reads "41" or "0041". In the
// remaining cases, including no font at all, the smallest byte count that holds the value is used.
GlyphCode code_text(std::uint32_t code, bool usable, std::optional<FontFacts> const& font)
{
    std::uint32_t bytes = 0;
    if (font && font->subtype != "Type0") {
        bytes = 1;
    } else if (font && (font->encoding == "/Identity-H" || font->encoding == "/Identity-V")) {
        bytes = 2;
    } else {
        bytes = code < 0x100U ? 1 : code < 0x10000U ? 2 : code < 0x1000000U ? 3 : 4;
    }
    return {fmt::format("{:0{}X}", code, bytes * 2), bytes, code, usable};
}

std::optional<GlyphFacts> glyph_facts(Document const& document, SelectionTarget const& target)
{
    auto const* wanted = target.get_if<SelectionTarget::Glyph>();
    if (!wanted || wanted->page >= document.captured.size() || !document.captured[wanted->page]) {
        return std::nullopt;
    }
    auto const page_ref = document.captured[wanted->page];
    CapturedPage const& page = *page_ref;
    std::uint32_t const op_index = wanted->exec_index;
    // An operator is addressed by its position, so the stored exec_index must agree with it.
    if (op_index >= page.ops.size() || page.ops[op_index].exec_index != op_index) {
        return std::nullopt;
    }
    capture::CapturedOp const& op = page.ops[op_index];
    // The sum is taken in 64 bits; in 32 bits it could wrap and pass the check.
    if (op.item_count == 0 || std::uint64_t {op.first_item} + op.item_count > page.items.size()) {
        return std::nullopt;
    }
    capture::PaintItem const* item = nullptr;
    for (std::uint32_t i = 0; i < op.item_count; ++i) {
        auto const& candidate = page.items[op.first_item + i];
        if (candidate.kind == capture::PaintKind::Glyph && candidate.glyph.index == wanted->glyph_index) {
            item = &candidate;
            break;
        }
    }
    if (!item) {
        return std::nullopt;
    }
    static capture::GraphicsState const fresh = capture::default_graphics_state();
    capture::GraphicsState const& state = item->state() ? *item->state() : fresh;

    GlyphFacts facts;
    facts.target = target;
    facts.op = SelectionTarget::Operator {wanted->page, op_index};
    auto const owner = props::resources_owner(document, wanted->page, page, op.form);
    facts.font = describe_font(document, state.font_name, owner, state.font_object);
    // On a degraded page code 0 is not taken as a real code. It is then marked unusable and the
    // width table is not consulted.
    bool const usable = item->glyph.code != 0 || !page.degraded;
    facts.code = code_text(item->glyph.code, usable, facts.font);
    if (item->glyph.text && !item->glyph.text->empty()) {
        facts.unicode = *item->glyph.text;
        facts.chars = scalar_values(*facts.unicode);
    }

    auto const& tm = item->text_matrix();
    auto const& ctm = state.ctm;
    // The text matrix's x axis carried through the linear part of the CTM. Its direction is the
    // baseline on the page, and its length is the scale from text space to page space.
    double const dx = tm[0] * ctm[0] + tm[1] * ctm[2];
    double const dy = tm[0] * ctm[1] + tm[1] * ctm[3];
    double const scale = std::hypot(dx, dy);
    double const tz = state.horizontal_scaling / 100;
    std::optional<double> from_table;
    if (facts.font && usable) {
        from_table = table_width(facts.font->widths, item->glyph.code);
    }
    if (from_table) {
        facts.width = *from_table;
        facts.width_from_font = true;
    } else {
        // Inverts the advance to thousandths of an em, rounded to three decimals. An advance of 6
        // at font size 12, with scale and tz both 1, gives 500.
        double const page_em = scale * tz * state.font_size;
        facts.width = std::abs(page_em) < epsilon ? 0 : std::round(item->glyph.advance / page_em * 1000 * 1000) / 1000;
    }
    // This advance is in text space, so the page scale is left out. The vector below is built from
    // the measured advance and is in page space.
    facts.advance = tz * (facts.width / 1000) * state.font_size;
    // A collapsed matrix has no direction, so the x axis stands in and a division by zero is
    // avoided.
    std::array<double, 2> const direction = scale > 0 ? std::array {dx / scale, dy / scale} : std::array {1.0, 0.0};
    facts.advance_vector = {direction[0] * item->glyph.advance, direction[1] * item->glyph.advance};
    facts.origin = {item->glyph.origin_x, item->glyph.origin_y};
    facts.bbox = {item->box.x0, item->box.y0, item->box.x1, item->box.y1};
    facts.font_size = state.font_size;
    if (!facts.unicode) {
        facts.unicode_source = UnicodeSource::Missing;
    } else if (facts.font && facts.font->has_to_unicode) {
        facts.unicode_source = UnicodeSource::ToUnicode;
    } else {
        facts.unicode_source = UnicodeSource::Encoding;
    }

    // Innermost last in the item's list.
    for (std::size_t i = item->marked().size(); i-- > 0;) {
        auto const sequence = item->marked()[i];
        if (sequence >= page.marked.size()) {
            continue;
        }
        if (auto const& text = page.marked[sequence].properties.actual_text) {
            // The flag is true when the text comes from an enclosing sequence and not from the
            // innermost one. With three sequences, a match at position 2 gives false and one at
            // position 1 gives true.
            facts.actual_text = GlyphActualText {*text, i + 1 != item->marked().size()};
            break;
        }
    }
    return facts;
}

} // namespace quorven::core::glyph

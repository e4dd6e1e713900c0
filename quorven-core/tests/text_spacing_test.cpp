// Where the readers of painted text part words and lines: every reader
// (element text, reading-order previews, both kinds of speech, the painted
// text of marked content) follows the geometry of the glyphs, so words that
// a producer places with TJ offsets or text moves instead of space glyphs
// are not run together.

#include <quorven/core/capture.h>
#include <quorven/core/document.h>
#include <quorven/core/order.h>
#include <quorven/core/props.h>
#include <quorven/core/speech.h>
#include <quorven/core/view.h>
#include <quorven/testing/pdf_builder.h>

#include "tree_fixtures.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <limits>
#include <string>
#include <vector>

namespace quorven::core {
namespace {

// One tagged page whose paragraph (element 21) is the marked content 0 that
// `text` paints inside BT ... ET, in 10-point Helvetica from (20, 250).
raw::SharedBytes paragraph(std::string_view text)
{
    testkit::PdfBuilder builder;
    builder.add_object(1, "<< /Type /Catalog /Pages 2 0 R /MarkInfo << /Marked true >> /StructTreeRoot 20 0 R >>");
    builder.add_object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 300 300] >>");
    builder.add_object(
        3, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R /StructParents 0 /Resources << /Font << /F1 5 0 R >> >> >>");
    builder.add_stream(4, "", fmt::format("/P << /MCID 0 >> BDC BT /F1 10 Tf 20 250 Td {} ET EMC\n", text));
    builder.add_object(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    builder.add_object(20, "<< /Type /StructTreeRoot /K [21 0 R] >>");
    builder.add_object(21, "<< /Type /StructElem /S /P /P 20 0 R /Pg 3 0 R /K 0 >>");
    builder.add_trailer_entry("Root", "1 0 R");
    return builder.build_shared();
}

struct SpacingCase {
    char const* name;
    char const* content;
    char const* text;
};

SpacingCase const spacing_cases[] = {
    {"a TJ offset of a third of the size parts words", "[(Documentation)-333(for)] TJ", "Documentation for"},
    {"kerning keeps a word whole", "[(W)80(or)-40(d)] TJ", "Word"},
    {"a text move along the line parts words", "(2025) Tj 30 0 Td (International) Tj", "2025 International"},
    {"a glyph placed where the last one ends joins it", "(A) Tj 6.67 0 Td (B) Tj", "AB"},
    {"each line of a column is a word of its own", "(1) Tj 0 -12 Td (2) Tj 0 -12 Td (3) Tj", "1 2 3"},
    {"a space the content paints is kept and not doubled", "[(Hello )-333(World)] TJ", "Hello World"},
    {"a superscript stays with its word", "(x) Tj 3 Ts (2) Tj", "x2"},
    {"the font size counts in page space", "/F1 1 Tf 10 0 0 10 20 250 Tm [(one)-300(two)-20(s)] TJ", "one twos"},
    {"a jump back along the line parts words", "(Right) Tj -40 0 Td (Left) Tj", "Right Left"},
};

TEST(TextSpacingTest, EveryReaderPartsWordsByGlyphGeometry)
{
    for (SpacingCase const& c : spacing_cases) {
        SCOPED_TRACE(c.name);
        Document const document = testing::load_captured(paragraph(c.content));
        ASSERT_EQ(document.tags.elements.size(), 1u);
        ASSERT_TRUE(document.captured[0].has_value());

        std::string element;
        std::uint64_t count = 0;
        view::element_text(document.tags, document, 0, element, count, std::numeric_limits<std::uint64_t>::max());
        EXPECT_EQ(element, c.text) << "element text";

        auto const order = order::reading_order(document.tags, document, 0, order::OrderSource::Structure);
        ASSERT_EQ(order.steps.size(), 1u);
        EXPECT_EQ(order.steps[0].preview, c.text) << "reading-order preview";

        for (SpeechPreset const preset : {SpeechPreset::Structure, SpeechPreset::ChromiumDefault}) {
            auto const speech = build_speech(document, preset);
            ASSERT_EQ(speech.items.size(), 1u) << speech::preset_name(preset);
            EXPECT_EQ(speech.items[0].text, c.text) << speech::preset_name(preset);
        }

        EXPECT_EQ(props::mc_painted_text(*document.captured.at(0), 0), c.text) << "painted text of the sequence";
    }
}

// Between lines a reader that shows more than one line could break the
// line; word gaps and kerning are told apart from it.
TEST(TextSpacingTest, GlyphBreaksTellWordsFromLines)
{
    Document const document = testing::load_captured(paragraph("[(a)-20(b)-333(c)] TJ 0 -12 Td (d) Tj"));
    ASSERT_TRUE(document.captured[0].has_value());
    std::vector<capture::PaintItem const*> glyphs;
    for (auto const& item : document.captured.at(0)->items) {
        if (item.kind == capture::PaintKind::Glyph) {
            glyphs.push_back(&item);
        }
    }
    ASSERT_EQ(glyphs.size(), 4u);
    EXPECT_EQ(capture::glyph_break(*glyphs[0], *glyphs[1]), capture::GlyphBreak::None);
    EXPECT_EQ(capture::glyph_break(*glyphs[1], *glyphs[2]), capture::GlyphBreak::Word);
    EXPECT_EQ(capture::glyph_break(*glyphs[2], *glyphs[3]), capture::GlyphBreak::Line);
    // Glyph data alone carries the geometry: 10 points, left to right.
    EXPECT_NEAR(glyphs[0]->glyph.size(), 10, 1e-9);
    EXPECT_NEAR(glyphs[0]->glyph.direction_x(), 1, 1e-9);
    EXPECT_NEAR(glyphs[0]->glyph.direction_y(), 0, 1e-9);
}

capture::PaintItem glyph_at(std::string text, double x, double y)
{
    capture::PaintItem item;
    item.kind = capture::PaintKind::Glyph;
    item.glyph.text = std::move(text);
    item.glyph.origin_x = x;
    item.glyph.origin_y = y;
    item.glyph.advance = 5;
    item.glyph.frame = capture::GlyphFrame {10, 1, 0};
    return item;
}

// The joiner on glyphs as the capture records them: white space already
// painted is not doubled, glyphs without text leave their gap, and a soft
// hyphen ending a line joins the word across the line.
TEST(TextSpacingTest, JoinerKeepsPaintedSpacesAndHyphenatedWords)
{
    struct JoinCase {
        char const* name;
        std::vector<capture::PaintItem> glyphs;
        std::string text;
    };
    capture::PaintItem unmapped = glyph_at("", 5, 0);
    unmapped.glyph.text.reset();
    std::vector<JoinCase> const joins {
        {"a gap parts words", {glyph_at("a", 0, 0), glyph_at("b", 8, 0)}, "a b"},
        {"a painted space is not doubled", {glyph_at("a ", 0, 0), glyph_at("b", 8, 0)}, "a b"},
        {"nor one that starts the next glyph", {glyph_at("a", 0, 0), glyph_at("\u00A0b", 8, 0)}, "a\u00A0b"},
        {"an unmapped glyph between leaves the gap", {glyph_at("a", 0, 0), unmapped, glyph_at("b", 10, 0)}, "a b"},
        {"a soft hyphen joins across lines", {glyph_at("in\u00AD", 0, 0), glyph_at("cluding", 0, -12)},
            "in\u00ADcluding"},
        {"a hyphen does not", {glyph_at("well-", 0, 0), glyph_at("known", 0, -12)}, "well- known"},
        {"nor a soft hyphen within a line", {glyph_at("a\u00AD", 0, 0), glyph_at("b", 8, 0)}, "a\u00AD b"},
    };
    for (JoinCase const& c : joins) {
        SCOPED_TRACE(c.name);
        std::string out;
        text::GlyphJoiner joiner;
        for (auto const& glyph : c.glyphs) {
            joiner.append(out, glyph);
        }
        EXPECT_EQ(out, c.text);
    }
}

} // namespace
} // namespace quorven::core

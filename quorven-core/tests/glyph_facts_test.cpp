// Glyph facts: the font, code, text, width and placement of one captured
// glyph, on captured fixture pages and on capture records changed to reach
// the edges a real capture rarely shows.

#include <quorven/core/glyph.h>

#include "object_fixtures.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace quorven::core::glyph {
namespace {

using testing::fixture;
using testkit::PdfBuilder;

// Code 41 maps to the same letter the font's encoding would give, so a test can tell the two apart
// by the reported source and not by the text.
constexpr std::string_view to_unicode_cmap = "/CIDInit /ProcSet findresource begin 12 dict begin begincmap "
                                             "/CMapName /X def 1 begincodespacerange <00> <FF> endcodespacerange "
                                             "1 beginbfchar <41> <0041> endbfchar endcmap end end";

// F2 has /Widths for codes 65 and 66 and a /MissingWidth of 250; F3 has a
// /ToUnicode map; F4 has /Widths from code 0 (300) to 65 (500); F1 is
// Helvetica without widths.
Document glyph_fixture()
{
    // Tests pick a glyph by the position of its Tj: 0 is AB and 1 is code 10 followed by C, both
    // in F2; 2 is A and 3 is x in F1; 4 is A in F3; 5 is A in F4. Adding or moving a Tj shifts
    // these numbers.
    return fixture(
        "BT /F2 10 Tf 50 Tz 10 10 Td (AB) Tj ET "
        "BT /F2 10 Tf 10 50 Td (\\012C) Tj ET "
        "BT /F1 12 Tf 10 100 Td (A) Tj ET "
        "/Span << /ActualText (outer) >> BDC /Span << /MCID 0 >> BDC BT /F1 12 Tf 10 150 Td (x) Tj ET EMC EMC "
        "/Span << /ActualText (inner) >> BDC BT /F3 12 Tf 100 150 Td (A) Tj ET EMC "
        "BT /F4 10 Tf 10 180 Td (A) Tj ET",
        "/Font << /F1 5 0 R /F2 10 0 R /F3 12 0 R /F4 14 0 R >>", [](PdfBuilder& builder) {
            // The result has 66 entries: 300 for code 0, 64 zeros, and 500 for code 65.
            std::string widths = "300";
            for (int code = 1; code <= 65; ++code) {
                widths += code == 65 ? " 500" : " 0";
            }
            builder
                .add_object(10,
                    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 65 /LastChar 66 /Widths [500 600] "
                    "/FontDescriptor 11 0 R >>")
                .add_object(11,
                    "<< /Type /FontDescriptor /FontName /Helvetica /Flags 32 /MissingWidth 250 /Ascent 700 "
                    "/Descent -200 >>")
                .add_object(12, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode 13 0 R >>")
                .add_stream(13, "", to_unicode_cmap)
                .add_object(14,
                    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 0 /LastChar 65 /Widths [" + widths
                        + "] >>");
        });
}

// The glyph items of the n-th "Tj" of page 0, as (operator, glyph index).
SelectionTarget glyph_of(Document const& document, std::size_t tj, std::uint32_t glyph)
{
    for (auto const& op : document.captured.at(0)->ops) {
        // The count goes down at Tj operators alone, because the name is tested first. With tj 1
        // the first Tj lowers it to 0 and the second is returned.
        if (op.name == "Tj" && tj-- == 0) {
            return SelectionTarget::Glyph {0, op.exec_index, glyph};
        }
    }
    ADD_FAILURE() << "no such Tj";
    return {};
}

capture::PaintItem& item_of(Document& document, SelectionTarget const& target)
{
    // The target must be a glyph target, as the pointer is used without a test.
    auto const* glyph = target.get_if<SelectionTarget::Glyph>();
    auto& page = *document.captured.edit(0);
    auto const& op = page.ops.at(glyph->exec_index);
    // An operator's items lie next to each other in the page's list, starting at first_item. The
    // reference goes into the editable capture, so a change made through it shows in the next
    // glyph_facts call.
    return page.items.at(op.first_item + glyph->glyph_index);
}

TEST(GlyphFactsTest, WidthsFromTheTableOrMeasured)
{
    auto const document = glyph_fixture();
    // A width of -1 means the value is not compared, just where it came from.
    struct Case {
        std::size_t tj;
        std::uint32_t glyph;
        double width;
        bool from_font;
    };
    Case const cases[] = {
        {0, 0, 500, true},
        {0, 1, 600, true},
        // Code 10 lies below /FirstChar: measured, not the missing width.
        {1, 0, -1, false},
        // Code 67 lies past /Widths: the missing width.
        {1, 1, 250, true},
        // Helvetica without /Widths: measured from the capture's advance.
        {2, 0, 667, false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(::testing::Message() << "Tj " << c.tj << " glyph " << c.glyph);
        auto const facts = glyph_facts(document, glyph_of(document, c.tj, c.glyph)).value();
        EXPECT_EQ(facts.width_from_font, c.from_font);
        if (c.width >= 0) {
            // A width from the table must match exactly; a measured one may be off by 1, since it
            // is worked back from the advance.
            EXPECT_NEAR(facts.width, c.width, c.from_font ? 0 : 1);
        }
        ASSERT_TRUE(facts.font);
    }
    auto const a = glyph_facts(document, glyph_of(document, 0, 0)).value();
    EXPECT_EQ(a.font_size, 10);
    // The width of 500 thousandths is 0.5, times the 50 percent horizontal scale, times size 10,
    // which gives 2.5.
    EXPECT_DOUBLE_EQ(a.advance, 0.5 * 0.5 * 10) << "Tz 50, width 500, size 10";
    EXPECT_EQ(a.code.text, "41");
    EXPECT_EQ(a.code.byte_count, 1U);
    EXPECT_EQ(a.unicode, "A");
    EXPECT_EQ(a.chars, (std::vector<char32_t> {U'A'}));
    EXPECT_EQ(a.unicode_source, UnicodeSource::Encoding);
    EXPECT_EQ(
        a.op, (SelectionTarget::Operator {0, glyph_of(document, 0, 0).get_if<SelectionTarget::Glyph>()->exec_index}));
    EXPECT_EQ(a.font->base_font, "Helvetica");
    EXPECT_DOUBLE_EQ(a.advance_vector[1], 0);
    EXPECT_GT(a.advance_vector[0], 0);
    EXPECT_FALSE(a.actual_text);

    auto const measured = glyph_facts(document, glyph_of(document, 1, 0)).value();
    // Code 10 is written with a leading zero, two hex digits for its one byte.
    EXPECT_EQ(measured.code.text, "0A");
    // Three decimals, whatever the capture measured.
    EXPECT_DOUBLE_EQ(measured.width, std::round(measured.width * 1000) / 1000);
}

TEST(GlyphFactsTest, ActualTextAndUnicodeSources)
{
    auto const document = glyph_fixture();
    auto const outer = glyph_facts(document, glyph_of(document, 3, 0)).value();
    ASSERT_TRUE(outer.actual_text);
    EXPECT_EQ(outer.actual_text->text, "outer");
    // The innermost sequence around x carries just an MCID, so the text comes from the one
    // enclosing it. For the glyph below, the text sits on the innermost sequence itself.
    EXPECT_TRUE(outer.actual_text->from_outer);
    auto const inner = glyph_facts(document, glyph_of(document, 4, 0)).value();
    ASSERT_TRUE(inner.actual_text);
    EXPECT_EQ(inner.actual_text->text, "inner");
    EXPECT_FALSE(inner.actual_text->from_outer);
    EXPECT_EQ(inner.unicode_source, UnicodeSource::ToUnicode);
    EXPECT_TRUE(inner.font->has_to_unicode);
}

TEST(GlyphFactsTest, EditedCapturesReachTheEdges)
{
    // The edits build up on one document, so their order matters. Code 0 stays set for the steps
    // that follow, and the degraded mark is cleared before the matrix step so that it cannot
    // explain that result.
    auto document = glyph_fixture();
    auto const a = glyph_of(document, 5, 0);

    // Code 0 on a degraded page is not usable: measured despite the table.
    item_of(document, a).glyph.code = 0;
    auto const normal = glyph_facts(document, a).value();
    EXPECT_TRUE(normal.code.usable);
    EXPECT_TRUE(normal.width_from_font) << "code 0 of a sound capture is a real code";
    // F4's /Widths begins at code 0, whose entry is 300.
    EXPECT_EQ(normal.width, 300);
    document.captured.edit(0)->degraded = "the capture lost its way";
    auto const degraded = glyph_facts(document, a).value();
    EXPECT_FALSE(degraded.code.usable);
    EXPECT_FALSE(degraded.width_from_font);
    // The capture's advance is the font program's (Helvetica's A is 667
    // wide), not the 500 of /Widths.
    EXPECT_NEAR(degraded.width, 667, 0.5);
    document.captured.edit(0)->degraded.reset();

    // A text matrix of zero scale: direction (1, 0) and a measured width 0.
    capture::GraphicsState flat = *item_of(document, a).state();
    // With no font object and a name the page's resources do not hold, no font can be found, and
    // so no width table either. The state is changed on a copy and put back as a new snapshot.
    flat.font_object.reset();
    flat.font_name = "Nowhere";
    item_of(document, a).set_state(capture::GraphicsSnapshot(std::move(flat)));
    item_of(document, a).set_text_matrix(capture::Matrix {0, 0, 0, 0, 10, 10});
    auto const zero = glyph_facts(document, a).value();
    EXPECT_FALSE(zero.font);
    EXPECT_EQ(zero.width, 0);
    EXPECT_FALSE(zero.width_from_font);
    // The matrix gives no direction to follow, so the advance is laid along the x axis at its full
    // length.
    EXPECT_EQ(zero.advance_vector[0], item_of(document, a).glyph.advance);
    EXPECT_EQ(zero.advance_vector[1], 0);

    // The empty text counts as no text.
    item_of(document, a).glyph.text = "";
    auto const empty = glyph_facts(document, a).value();
    EXPECT_FALSE(empty.unicode);
    EXPECT_TRUE(empty.chars.empty());
    EXPECT_EQ(empty.unicode_source, UnicodeSource::Missing);
    // One glyph may stand for several characters: two letters and one four-byte UTF-8 sequence
    // make three code points, not six.
    item_of(document, a).glyph.text = "fi\xF0\x9F\x98\x80";
    EXPECT_EQ(glyph_facts(document, a).value().chars, (std::vector<char32_t> {U'f', U'i', U'\U0001F600'}));
}

TEST(GlyphFactsTest, TargetsThatNameNoGlyph)
{
    auto document = glyph_fixture();
    auto const a = glyph_of(document, 0, 0);
    // The index of a valid Tj serves as the base for the wrong targets. In this text object Tf, Tz
    // and Td come just before the Tj, so three back from it is the Tf.
    auto const op = a.get_if<SelectionTarget::Glyph>()->exec_index;
    EXPECT_FALSE(glyph_facts(document, SelectionTarget::Operator {0, op}));
    // The string AB has glyphs 0 and 1, so 7 is out of range.
    EXPECT_FALSE(glyph_facts(document, SelectionTarget::Glyph {0, op, 7}));
    EXPECT_FALSE(glyph_facts(document, SelectionTarget::Glyph {1, op, 0}));
    EXPECT_FALSE(glyph_facts(document, SelectionTarget::Glyph {0, 100000, 0}));
    // A Tf paints nothing.
    EXPECT_FALSE(glyph_facts(document, SelectionTarget::Glyph {0, op - 3, 0}));
    // From here the target stays right and the capture is made inconsistent, one field at a time.
    // First the operator's stored index disagrees with its position; that is put back before the
    // item count is changed, so each refusal has a single cause.
    auto& page = *document.captured.edit(0);
    page.ops[op].exec_index = op + 1;
    EXPECT_FALSE(glyph_facts(document, a));
    page.ops[op].exec_index = op;
    page.ops[op].item_count = 1000;
    EXPECT_FALSE(glyph_facts(document, a)) << "a paint span past the item list";
    // With no items, even glyph 0 is out of range.
    page.ops[op].item_count = 0;
    EXPECT_FALSE(glyph_facts(document, a));
}

TEST(GlyphCodeTest, ByteWidthsByFont)
{
    // The four fonts differ in what settles the byte width: a simple font, a composite font with
    // Identity-H, a composite font with another CMap, and one whose subtype is unknown.
    FontFacts simple;
    simple.subtype = "TrueType";
    FontFacts identity;
    identity.subtype = "Type0";
    identity.encoding = "/Identity-H";
    FontFacts cmap = identity;
    cmap.encoding = "embedded CMap";
    FontFacts no_subtype;
    struct Case {
        std::uint32_t code;
        std::optional<FontFacts> font;
        std::string_view text;
        std::uint32_t bytes;
    };
    // A simple font keeps one byte even for 0x141, while Identity-H pads 0x41 to 0041. Without a
    // font the smallest number of whole bytes that holds the code is used, two digits each:
    // 0x12345 needs three and becomes 012345, and 0x1000000 is the first to need four.
    Case const cases[] = {
        {0x41, simple, "41", 1},
        {0x141, simple, "141", 1},
        {0x41, no_subtype, "41", 1},
        {0x41, identity, "0041", 2},
        {0x41, cmap, "41", 1},
        {0xA0, std::nullopt, "A0", 1},
        {0x100, std::nullopt, "0100", 2},
        {0x12345, std::nullopt, "012345", 3},
        {0xFFFFFF, std::nullopt, "FFFFFF", 3},
        {0x1000000, std::nullopt, "01000000", 4},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.code);
        auto const code = code_text(c.code, true, c.font);
        EXPECT_EQ(code.text, c.text);
        EXPECT_EQ(code.byte_count, c.bytes);
        EXPECT_EQ(code.code, c.code);
        EXPECT_TRUE(code.usable);
    }
    // The second argument alone makes the difference here: it is passed through as usable,
    // whatever the code is.
    EXPECT_FALSE(code_text(1, false, std::nullopt).usable);
}

} // namespace
} // namespace quorven::core::glyph

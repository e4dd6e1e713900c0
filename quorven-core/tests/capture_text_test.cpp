// Operand texts, name escapes, font metrics and code splitting of the
// capture.

#include "capture/font.h"
#include "capture/operand_text.h"
#include "capture/ops.h"

#include <quorven/core/engine.h>
#include <quorven/testing/pdf_builder.h>

#include <gtest/gtest.h>

namespace quorven::core::capture {
namespace {

// Moves the value in and leaves the object's second member value-initialised, so the cases below
// can nest objects without spelling that member out.
raw::Object value_of(raw::ObjectValue value)
{
    return raw::Object {std::move(value), {}};
}

TEST(OperandTextTest, Values)
{
    raw::Array deep;
    raw::Object nested = value_of(std::int64_t {1});
    for (int i = 0; i < 12; ++i) {
        // Each pass wraps the previous value once more, which leaves the integer inside twelve
        // arrays. The last check expects "..." in its text: operand_text must cut deep nesting
        // short somewhere within those twelve levels.
        nested = value_of(raw::Array {nested});
    }
    raw::Dict dict;
    // /W goes in before /R, and the expected texts list them in that order, so the entries must be
    // written as stored and not sorted by key.
    dict.entries.push_back(raw::DictEntry {raw::to_bytes("W"), {}, value_of(std::int64_t {2})});
    dict.entries.push_back(raw::DictEntry {raw::to_bytes("R"), {}, value_of(raw::ObjRef {12, 0})});
    raw::Stream stream;
    stream.dict = dict;
    struct Case {
        raw::Object value;
        std::string text;
    };
    // Reals keep a point or an exponent, so 2.0 cannot be mistaken for the integer 2, and negative
    // zero keeps its sign. A string with a newline turns to hex as a whole: a, newline, b gives 61
    // 0A 62. In names the # itself is escaped as #23, since a bare # would read as the start of an
    // escape.
    Case const cases[] = {
        {value_of(raw::Null {}), "null"},
        {value_of(true), "true"},
        {value_of(std::int64_t {-2}), "-2"},
        {value_of(2.0), "2.0"},
        {value_of(0.5), "0.5"},
        {value_of(-0.0), "-0.0"},
        {value_of(0.00001), "1e-5"},
        {value_of(1e16), "1e16"},
        {value_of(raw::String {raw::to_bytes("a)b"), false}), "(a\\)b)"},
        {value_of(raw::String {raw::to_bytes("a\nb"), false}), "<610A62>"},
        {value_of(raw::Name {raw::to_bytes("A B")}), "/A#20B"},
        {value_of(raw::Name {raw::to_bytes("a#b")}), "/a#23b"},
        {value_of(raw::Dict {}), "<< >>"},
        {value_of(dict), "<< /W 2 /R 12 0 R >>"},
        {value_of(stream), "<< /W 2 /R 12 0 R >> stream"},
        {value_of(raw::Array {value_of(std::int64_t {1}), value_of(raw::ObjRef {3, 1})}), "[1 3 1 R]"},
    };
    for (auto const& c : cases) {
        EXPECT_EQ(operand_text(c.value), c.text);
    }
    EXPECT_NE(operand_text(nested).find("..."), std::string::npos);
}

TEST(OperandTextTest, NameEscapesAndNumbers)
{
    EXPECT_EQ(decode_name_escapes("a#2db"), raw::to_bytes("a-b"));
    // An escape needs two hex digits after the #. With one, none, or letters outside a to f, the
    // whole name is refused; no partly decoded text comes back.
    EXPECT_FALSE(decode_name_escapes("ab#2"));
    EXPECT_FALSE(decode_name_escapes("ab#"));
    EXPECT_FALSE(decode_name_escapes("a#zz"));
    // One byte outside ASCII replaces the whole name with the placeholder, although 0x41 alone
    // would be a printable A.
    EXPECT_EQ(name_text(raw::Bytes {0xFF, 0x41}), "{non-ascii key}");
    EXPECT_EQ(plain_number(100), "100");
    EXPECT_EQ(plain_number(0.5), "0.5");
    // Unlike operand_text, which writes 0.00001 as 1e-5, plain_number spells small values out
    // without an exponent.
    EXPECT_EQ(plain_number(1e-7), "0.0000001");
}

TEST(ScanTest, SpansAndRewrite)
{
    std::string_view const content = "  % note\n 1 0 0 1 5 5 cm 7 Tr 7.9 Tr 7 0 Tr";
    auto const scanned = scan_content(raw::as_bytes(content));
    ASSERT_EQ(scanned.ops.size(), 4u);
    // The comment line takes bytes 0 to 8 and a blank byte 9, so the first operand of cm is at 10.
    // The end is exclusive: the 14 bytes up to the m of cm give 24.
    EXPECT_EQ(scanned.ops[0].start, 10u);
    EXPECT_EQ(scanned.ops[0].end, 24u);
    // Each marker stands before the blanks and comments that lead up to its operator, so these
    // stay in the output. Text mode 7 (clip) becomes 3 (invisible), and 7.9 counts as 7; "7 0 Tr"
    // has one operand too many and is copied unchanged. The MCID is the operator's index in the
    // scan.
    std::string const marked = rewrite_content(scanned, raw::as_bytes(content), "");
    EXPECT_EQ(marked,
        "\n/QuorvenOp << /MCID 0 >> BDC EMC\n  % note\n 1 0 0 1 5 5 cm"
        "\n/QuorvenOp << /MCID 1 >> BDC EMC\n 3 Tr"
        "\n/QuorvenOp << /MCID 2 >> BDC EMC\n 3 Tr"
        "\n/QuorvenOp << /MCID 3 >> BDC EMC\n 7 0 Tr\n");
    EXPECT_EQ(rewrite_content(scan_content({}), {}, ""), "\n");
}

// The scan keeps where operators lie; their operands, read again, are what
// the scan read: past stray closers, an inline image as one operand, and
// nothing for an image whose end is lost.
TEST(ScanTest, OperandsReadAgain)
{
    // The stray ] after cm must not become an operand of TJ, and the escaped parenthesis must not
    // end the string early. The image is one pixel of 8 bit grey, so its data is the single byte x
    // before EI.
    std::string_view const content = "1 0 0 1 5 5 cm ] (a\\)) [1 2] TJ\nBI /W 1 /H 1 /BPC 8 /CS /G ID x EI /Im1 Do";
    auto const scanned = scan_content(raw::as_bytes(content));
    ASSERT_EQ(scanned.ops.size(), 4u);
    std::vector<std::vector<std::string>> const expected {
        {"1", "0", "0", "1", "5", "5"}, {"(a\\))", "[1 2]"}, {"<< /W 1 /H 1 /BPC 8 /CS /G >> stream"}, {"/Im1"}};
    // One vector serves all the calls. As each comparison expects the current operator's operands
    // alone, read_operands has to replace what the vector held before.
    std::vector<raw::Object> operands;
    for (std::size_t i = 0; i < scanned.ops.size(); ++i) {
        SCOPED_TRACE(scanned.ops[i].keyword);
        read_operands(scanned, i, raw::as_bytes(content), operands);
        std::vector<std::string> texts;
        for (auto const& operand : operands) {
            texts.push_back(operand_text(operand));
        }
        EXPECT_EQ(texts, expected[i]);
    }
    EXPECT_EQ(scanned.ops[2].keyword, "BI");

    // There is no EI here. The scan still records BI as the second operator, but reports through
    // boundaries_known that the operator limits can't be relied on.
    std::string_view const open = "0 g BI /W 1 /H 1 ID";
    auto const lost = scan_content(raw::as_bytes(open));
    ASSERT_EQ(lost.ops.size(), 2u);
    EXPECT_FALSE(lost.boundaries_known);
    // The vector still holds /Im1 from the loop above, so finding it empty shows that the call
    // cleared it and did not just add nothing.
    read_operands(lost, 1, raw::as_bytes(open), operands);
    EXPECT_TRUE(operands.empty());
}
TEST(FontTest, StandardFamiliesAndMetrics)
{
    struct Case {
        std::string_view name;
        std::optional<std::pair<double, double>> metrics;
    };
    // The pairs are ascent and descent in thousandths of the font size. A subset tag such as
    // ABCDEF+ and a style after a hyphen or comma must not hinder the match; a family outside the
    // standard ones gives nothing, not a default.
    Case const cases[] = {
        {"ABCDEF+Arial-BoldMT", std::pair {718.0, -207.0}},
        {"Arial,Bold", std::pair {718.0, -207.0}},
        {"TimesNewRomanPSMT", std::pair {683.0, -217.0}},
        {"ABCDEF+Courier-Oblique", std::pair {629.0, -157.0}},
        {"ZapfDingbats", std::pair {820.0, -143.0}},
        {"Garamond", std::nullopt},
    };
    for (auto const& c : cases) {
        EXPECT_EQ(font::standard_family(c.name), c.metrics) << c.name;
    }
}

TEST(FontTest, LoadedFonts)
{
    testkit::PdfBuilder builder;
    builder.add_object(1, "<< /Type /Catalog /Pages 2 0 R >>")
        .add_object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 200 200] >>")
        .add_object(3,
            "<< /Type /Page /Parent 2 0 R /Resources << /Font << /T3 4 0 R /T0 6 0 R /TT 8 0 R "
            "/Z 10 0 R >> >> >>")
        .add_object(4,
            "<< /Type /Font /Subtype /Type3 /FontMatrix [0.01 0 0 0.01 0 0] /FontBBox [0 -10 100 90] "
            "/FirstChar 65 /Widths [50 60 70] /Encoding << /Differences [65 /a /b 70 /c] >> "
            "/CharProcs << /a 5 0 R /b 11 0 R /c 5 0 R >> >>")
        .add_stream(5, "", "100 0 0 0 80 90 d1 0 0 80 90 re f")
        .add_stream(11, "", "100 0 d0")
        .add_object(6, "<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding /Identity-V /DescendantFonts [7 0 R] >>")
        .add_object(7, "<< /Type /Font /Subtype /CIDFontType2 /FontDescriptor << /Ascent 750 /Descent 250 >> >>")
        .add_object(8, "<< /Type /Font /Subtype /TrueType /BaseFont /Foo /FontDescriptor 9 0 R >>")
        .add_object(9, "<< /Ascent 0 /Descent -100 /FontBBox [0 -300 1000 900] >>")
        .add_object(10, "<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+Arial-BoldMT >>")
        .add_trailer_entry("Root", "1 0 R");
    auto document = EngineDocument::open(builder.build_shared());
    ASSERT_TRUE(document);
    CaptureEngine engine(*document);
    auto const setup = engine.page(0);
    ASSERT_TRUE(setup);
    ObjHandle const fonts = engine.resolve(engine.get(setup->resources, "Font"));
    // Both the /Font dictionary and its entries may be references, so each lookup is resolved
    // before load_font sees it.
    auto load = [&](std::string_view name) { return font::load_font(engine, engine.resolve(engine.get(fonts, name))); };

    auto const type3 = load("T3");
    ASSERT_EQ(type3->widths.size(), 3u);
    // The font matrix scales by 0.01 and results are in thousandths, so a width of 50 becomes 50 *
    // 0.01 * 1000 = 500.
    EXPECT_NEAR(type3->widths[0], 500, 1e-9);
    EXPECT_NEAR(type3->widths[2], 700, 1e-9);
    EXPECT_EQ(type3->first_char, 65);
    ASSERT_EQ(type3->glyph_boxes.size(), 2u);
    // Only d1 declares a box: code 65 gets 80 by 90 scaled by ten, while code 66 uses d0 and has
    // no entry. In /Differences the number 70 restarts the count, so /c lands on 70 and not on 67.
    EXPECT_EQ(type3->glyph_boxes.at(65), (Box {0, 0, 800, 900}));
    EXPECT_EQ(type3->glyph_boxes.count(66), 0u);
    EXPECT_EQ(type3->glyph_boxes.count(70), 1u);
    EXPECT_DOUBLE_EQ(type3->ascent, 900);
    EXPECT_DOUBLE_EQ(type3->descent, -100);

    auto const type0 = load("T0");
    ASSERT_TRUE(type0->cmap);
    EXPECT_EQ(type0->cmap->wmode, 1);
    EXPECT_EQ(type0->ascent, 750);
    // The descriptor gives /Descent as positive 250; the loader must turn it below the baseline.
    EXPECT_EQ(type0->descent, -250);
    std::vector<font::ShownCode> codes;
    double adjustment = 0;
    double leading = 0;
    font::push_shown_element(
        codes, *type0, adjustment, leading, raw::Object {raw::String {raw::Bytes {0x00, 0x41, 0x00, 0x42}, false}, {}});
    ASSERT_EQ(codes.size(), 2u);
    EXPECT_EQ(codes[0].code, 0x41u);
    EXPECT_EQ(codes[1].length, 2u);

    auto const truetype = load("TT");
    // An /Ascent of 0 counts as absent. Both values then come from /FontBBox, so the descriptor's
    // -100 is dropped for -300.
    EXPECT_EQ(truetype->ascent, 900);
    EXPECT_EQ(truetype->descent, -300);
    EXPECT_EQ(load("Z")->ascent, 718);

    // [(AB) -120 (C)] without a CMap.
    std::vector<font::ShownCode> simple;
    double total = 0;
    double before = 0;
    font::CaptureFont const plain;
    // A font without a CMap reads one byte per code, so AB and C make three codes. The number's
    // sign is turned, as TJ subtracts it from the position: -120 adds 120 to the total. It comes
    // after AB, and before stays 0.
    font::push_shown_element(simple, plain, total, before, raw::Object {raw::String {raw::to_bytes("AB"), false}, {}});
    font::push_shown_element(simple, plain, total, before, raw::Object {std::int64_t {-120}, {}});
    font::push_shown_element(simple, plain, total, before, raw::Object {raw::String {raw::to_bytes("C"), false}, {}});
    EXPECT_EQ(simple.size(), 3u);
    EXPECT_DOUBLE_EQ(total, 120);
    EXPECT_DOUBLE_EQ(before, 0);
}

} // namespace
} // namespace quorven::core::capture

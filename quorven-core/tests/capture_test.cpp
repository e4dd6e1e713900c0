// Page capture on small fixture files: what the engine reports per marked
// operator, and what the walk makes of it.

#include <quorven/core/capture.h>
#include <quorven/core/engine.h>
#include <quorven/testing/pdf_builder.h>

#include "capture/engine_capture.h"
#include "capture/ops.h"
#include "tree_fixtures.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <span>
#include <string>

namespace quorven::core {
namespace {

using capture::Box;
using capture::PaintKind;
using testing::one_page;
using testkit::PdfBuilder;

// Opens the bytes, captures page 0 and hands the record out by value. The document is local to
// this function, so callers read the page after the document is gone. Failures are reported with
// EXPECT, since a function that returns a value cannot use ASSERT; the caller then gets an empty
// page, which has no `degraded` reason to show for it.
CapturedPage capture_of(raw::SharedBytes const& bytes)
{
    auto document = EngineDocument::open(bytes);
    EXPECT_TRUE(document.has_value());
    if (!document) {
        return {};
    }
    CaptureContext context;
    context.engine = &*document;
    auto page = capture_page(context, 0);
    EXPECT_TRUE(page.has_value());
    return page ? std::move(*page) : CapturedPage {};
}

// One entry per item of the kind, in paint order and with repeats, so the result shows both how
// many items there are and which operator each belongs to.
std::vector<std::uint32_t> item_ops(CapturedPage const& page, PaintKind kind)
{
    std::vector<std::uint32_t> ops;
    for (auto const& item : page.items) {
        if (item.kind == kind) {
            ops.push_back(item.op);
        }
    }
    return ops;
}

std::optional<Box> first_box(CapturedPage const& page, PaintKind kind)
{
    for (auto const& item : page.items) {
        if (item.kind == kind) {
            return item.box;
        }
    }
    return std::nullopt;
}

void expect_box(std::optional<Box> const& actual, Box expected, double tolerance = 1e-3)
{
    ASSERT_TRUE(actual.has_value());
    EXPECT_NEAR(actual->x0, expected.x0, tolerance);
    EXPECT_NEAR(actual->y0, expected.y0, tolerance);
    EXPECT_NEAR(actual->x1, expected.x1, tolerance);
    EXPECT_NEAR(actual->y1, expected.y1, tolerance);
}

bool has_note(CapturedPage const& page, std::string_view text)
{
    return std::any_of(page.notes.begin(), page.notes.end(),
        [&](auto const& note) { return note.message.find(text) != std::string::npos; });
}

// The engine holds text back until a state change; the markers flush it,
// so each text operator's glyphs arrive under that operator.
TEST(CaptureDeviceTest, GlyphRunsArriveUnderTheirOwnOperator)
{
    // Counted from 0, the operators are BT, Tf, Td, Tj, Tj, rg, Tj, ET, which puts the three
    // strings at 3, 4 and 6. (AB) and (CD) have no state change between them, so they are the pair
    // that would run together without the flush.
    auto const page = capture_of(one_page("BT /F1 12 Tf 10 10 Td (AB) Tj (CD) Tj 0 0 1 rg (EF) Tj ET"));
    EXPECT_EQ(item_ops(page, PaintKind::Glyph), (std::vector<std::uint32_t> {3, 3, 4, 4, 6, 6}));
    // The reason is dereferenced in the failure message alone, which gtest evaluates just when the
    // check fails and `degraded` therefore holds a value.
    EXPECT_FALSE(page.degraded) << *page.degraded;
    ASSERT_EQ(page.ops.size(), 8u);
    EXPECT_EQ(page.ops[3].name, "Tj");
    EXPECT_EQ(page.ops[3].operands, (std::vector<std::string> {"(AB)"}));
    EXPECT_EQ(page.items[0].glyph.text, "A");
    EXPECT_NEAR(page.items[0].glyph.origin_x, 10, 1e-4);
}

TEST(CaptureDeviceTest, OneToManyMappingsJoinTheirGlyph)
{
    // <41> maps to "fi", <42> to no character, <43> to "C".
    PdfBuilder builder;
    builder.add_object(1, "<< /Type /Catalog /Pages 2 0 R >>")
        .add_object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 200 200] >>")
        .add_object(3, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>")
        .add_stream(4, "", "BT /F1 12 Tf 10 10 Td (ABCA) Tj ET")
        .add_object(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode 6 0 R >>")
        .add_stream(6, "",
            "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /X def "
            "1 begincodespacerange <00> <FF> endcodespacerange "
            "3 beginbfchar <41> <00660069> <42> <FFFD> <43> <0043> endbfchar endcmap end end")
        .add_trailer_entry("Root", "1 0 R");
    auto const page = capture_of(builder.build_shared());
    EXPECT_FALSE(page.degraded) << *page.degraded;
    // Four codes give four items, whatever their texts: "fi" stays on one glyph, and the code
    // mapped to U+FFFD keeps its item without a text, so the glyphs after it do not shift.
    ASSERT_EQ(page.items.size(), 4u);
    EXPECT_EQ(page.items[0].glyph.text, "fi");
    EXPECT_FALSE(page.items[1].glyph.text);
    EXPECT_EQ(page.items[2].glyph.text, "C");
    EXPECT_EQ(page.items[3].glyph.text, "fi");
    EXPECT_LT(page.items[0].glyph.origin_x, page.items[1].glyph.origin_x);
}

TEST(CaptureDeviceTest, PathBoxes)
{
    struct Case {
        std::string_view name;
        std::string_view content;
        PaintKind kind;
        Box box;
    };
    // A stroke grows by half the line width, so width 2 turns the line from 0 to 10 into -1 to 11.
    // The curve's height is 30t(1-t), which peaks at 7.5 for t = 0.5, below its control points at
    // 10. Under the scale of 2 by 3 the line runs from (20, 30) to (40, 30) and the half width of
    // 0.5 becomes 1 across and 1.5 up, hence {19, 28.5, 41, 31.5}.
    Case const cases[] = {
        {"stroked line grows by half the width", "2 w 0 0 m 10 0 l S", PaintKind::Stroke, {-1, -1, 11, 1}},
        {"filled line", "0 0 m 10 0 l 10 0.001 l f", PaintKind::Fill, {0, 0, 10, 0.001}},
        {"curve by its extremes", "0 0 m 0 10 10 10 10 0 c f", PaintKind::Fill, {0, 0, 10, 7.5}},
        {"stroke growth follows the transform", "2 0 0 3 0 0 cm 1 w 10 10 m 20 10 l S", PaintKind::Stroke,
            {19, 28.5, 41, 31.5}},
        {"rectangle under a transform", "1 0 0 1 5 5 cm 0 0 10 20 re f", PaintKind::Fill, {5, 5, 15, 25}},
        {"fill and stroke", "4 w 10 10 20 20 re B", PaintKind::FillStroke, {8, 8, 32, 32}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const page = capture_of(one_page(c.content));
        expect_box(first_box(page, c.kind), c.box);
        EXPECT_FALSE(page.degraded) << *page.degraded;
    }
}

TEST(CaptureDeviceTest, PatternFillHasThePathsBoxNotTheCells)
{
    auto const bytes
        = one_page("/Pattern cs /P1 scn 20 30 100 50 re f", "/Pattern << /P1 10 0 R >>", [](PdfBuilder& builder) {
              builder.add_stream(10,
                  "/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 5 5] /XStep 5 /YStep 5 /Resources << >>",
                  "0 0 1 rg 0 0 3 3 re f");
          });
    auto const page = capture_of(bytes);
    // The path 20 30 100 50 ends at (120, 80). The cell paints a 3 by 3 square and repeats every 5
    // units, so a box or a count taken from the cells would differ from the one fill expected
    // here.
    expect_box(first_box(page, PaintKind::Fill), Box {20, 30, 120, 80});
    EXPECT_EQ(item_ops(page, PaintKind::Fill).size(), 1u);
    // An operator's state is the one it leaves behind: `cs` at 0 already shows the family, while
    // the pattern's name arrives with `scn` at 1.
    EXPECT_EQ(page.ops[0].state->fill.family, "Pattern");
    EXPECT_EQ(page.ops[1].state->fill.pattern, "P1");
}

TEST(CaptureDeviceTest, ShadingFillsTheClipOrThePage)
{
    auto const shading = [](PdfBuilder& builder) {
        builder.add_object(10,
            "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 100 0] /Extend [true true] /Function << "
            "/FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >>");
    };
    // `sh` has no path of its own, so its box is the area it can reach. Without a clip that is the
    // page, 200 by 200; with the rectangle 10 20 30 40 as clip it is {10, 20, 40, 60}.
    auto const page = capture_of(one_page("/Sh1 sh", "/Shading << /Sh1 10 0 R >>", shading));
    expect_box(first_box(page, PaintKind::Shading), Box {0, 0, 200, 200});
    auto const clipped = capture_of(one_page("10 20 30 40 re W n /Sh1 sh", "/Shading << /Sh1 10 0 R >>", shading));
    expect_box(first_box(clipped, PaintKind::Shading), Box {10, 20, 40, 60});
    expect_box(first_box(clipped, PaintKind::Clip), Box {10, 20, 40, 60});
}

TEST(CaptureDeviceTest, ImageBoxAndSize)
{
    // An image fills the unit square, which this matrix carries to 100 by 50 units at (10, 20).
    // `Do` is operator 2, after `q` and `cm`.
    auto const bytes = one_page("q 100 0 0 50 10 20 cm /Im1 Do Q", "/XObject << /Im1 10 0 R >>", [](PdfBuilder& b) {
        b.add_stream(10,
            "/Type /XObject /Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8",
            std::string("\x00\xff", 2));
    });
    auto const page = capture_of(bytes);
    ASSERT_EQ(item_ops(page, PaintKind::Image), (std::vector<std::uint32_t> {2}));
    expect_box(first_box(page, PaintKind::Image), Box {10, 20, 110, 70});
    EXPECT_EQ(page.items[0].image().width, 2u);
    EXPECT_FALSE(page.items[0].image().inline_image);

    // The engine draws an image with a soft mask as a clip by the mask and
    // the image inside it: the paint is the image's, at its own size.
    auto const masked = one_page("q 100 0 0 50 10 20 cm /Im1 Do Q", "/XObject << /Im1 10 0 R >>", [](PdfBuilder& b) {
        b.add_stream(10,
             "/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8 "
             "/SMask 11 0 R",
             std::string("\x00\xff\x00\xff", 4))
            .add_stream(11,
                "/Type /XObject /Subtype /Image /Width 5 /Height 3 /ColorSpace /DeviceGray /BitsPerComponent 8",
                std::string(15, '\x80'));
    });
    auto const masked_page = capture_of(masked);
    ASSERT_EQ(item_ops(masked_page, PaintKind::Image), (std::vector<std::uint32_t> {2}));
    expect_box(first_box(masked_page, PaintKind::Image), Box {10, 20, 110, 70});
    // The mask is 5 by 3 and the image 2 by 2, so the size tells which of the two the item was
    // made from.
    EXPECT_EQ(masked_page.items[0].image().width, 2u);
    EXPECT_EQ(masked_page.items[0].image().height, 2u);

    auto const inline_page = capture_of(one_page("q 10 0 0 10 0 0 cm BI /W 1 /H 1 /CS /G /BPC 8 ID \x80 EI Q"));
    ASSERT_EQ(item_ops(inline_page, PaintKind::Image), (std::vector<std::uint32_t> {2}));
    EXPECT_TRUE(inline_page.items[0].image().inline_image);
    EXPECT_FALSE(inline_page.degraded) << *inline_page.degraded;
    EXPECT_EQ(inline_page.ops[2].name, "BI");
    EXPECT_EQ(inline_page.ops[3].name, "Q");
}

TEST(CaptureDeviceTest, RenderModes)
{
    struct Case {
        std::string_view mode;
        std::size_t glyphs;
        bool clip_at_et;
    };
    // Text in mode 3 is invisible but still yields its glyph item. Modes 4 to 7 add the glyphs to
    // the clip, which takes effect at ET, so 4 and 7 also give a Clip item. Mode 2 fills and
    // strokes and still counts as one glyph here, though the engine reports two runs for it.
    Case const cases[] = {{"0", 1, false}, {"2", 1, false}, {"3", 1, false}, {"7", 1, true}, {"4", 1, true}};
    for (auto const& c : cases) {
        SCOPED_TRACE(c.mode);
        auto const page = capture_of(one_page(fmt::format("BT /F1 10 Tf {} Tr 5 5 Td (A) Tj ET", c.mode)));
        EXPECT_EQ(item_ops(page, PaintKind::Glyph).size(), c.glyphs);
        EXPECT_EQ(!item_ops(page, PaintKind::Clip).empty(), c.clip_at_et);
        EXPECT_FALSE(page.degraded) << *page.degraded;
        EXPECT_EQ(page.ops[2].state->render_mode, std::stoi(std::string(c.mode)));
    }
}

TEST(CaptureDeviceTest, FillAndStrokeTextGivesTwoRuns)
{
    auto const bytes = one_page("BT /F1 10 Tf 2 Tr (A) Tj ET");
    auto document = EngineDocument::open(bytes);
    ASSERT_TRUE(document);
    capture::CaptureEngine engine(*document);
    auto const setup = engine.page(0);
    ASSERT_TRUE(setup);
    std::string_view const content = "BT /F1 10 Tf 2 Tr (A) Tj ET";
    // This test works below `capture_page`: the scan finds the operators, the rewrite marks them,
    // and the run sorts the engine's events into one slot per operator. The flag list is sized
    // from the scan, one entry per operator. `Tj` is the fourth, so its events are in slot 3.
    auto const scanned = capture::scan_content(raw::as_bytes(content));
    std::string const marked = capture::rewrite_content(scanned, raw::as_bytes(content), "");
    auto const run = engine.run(raw::as_bytes(marked), setup->resources, capture::identity_matrix, setup->box,
        std::vector<bool>(scanned.ops.size(), false));
    ASSERT_EQ(run.slots.size(), 5u);
    EXPECT_EQ(run.seen, 5u);
    EXPECT_EQ(run.outside, 0u);
    ASSERT_EQ(run.slots[3].events.size(), 2u);
    auto const* fill = std::get_if<capture::GlyphRunEvent>(&run.slots[3].events[0]);
    auto const* stroke = std::get_if<capture::GlyphRunEvent>(&run.slots[3].events[1]);
    ASSERT_TRUE(fill && stroke);
    EXPECT_EQ(fill->paint, capture::GlyphPaint::Fill);
    EXPECT_EQ(stroke->paint, capture::GlyphPaint::Stroke);
    ASSERT_EQ(fill->size(), 1u);
    EXPECT_EQ(fill->glyph(0).text, "A");
    ASSERT_TRUE(fill->glyph(0).width);
    EXPECT_NEAR(*fill->glyph(0).width, 667, 1);
}

TEST(CaptureDeviceTest, HiddenFormIsMarkedButEmpty)
{
    // The content names group oc1 around the `Do`, and the catalog's default configuration lists
    // that group under OFF.
    PdfBuilder builder;
    builder.add_object(1, "<< /Type /Catalog /Pages 2 0 R /OCProperties 12 0 R >>")
        .add_object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 200 200] >>")
        .add_object(3,
            "<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Resources << /XObject << /Fm1 10 0 R >> "
            "/Properties << /oc1 11 0 R >> >> >>")
        .add_stream(4, "", "/OC /oc1 BDC /Fm1 Do EMC")
        .add_stream(10, "/Type /XObject /Subtype /Form /BBox [0 0 100 100]", "0 0 50 50 re f")
        .add_object(11, "<< /Type /OCG /Name (hidden) >>")
        .add_object(12, "<< /OCGs [11 0 R] /D << /OFF [11 0 R] >> >>")
        .add_trailer_entry("Root", "1 0 R");
    auto const page = capture_of(builder.build_shared());
    EXPECT_TRUE(page.items.empty());
    EXPECT_TRUE(page.forms.empty());
    EXPECT_TRUE(has_note(page, "form Fm1 was not drawn"));
    // Leaving out a hidden form is a proper result: the page gets a note, but the capture still
    // matches what the page shows, so it is not degraded.
    EXPECT_FALSE(page.degraded);
}

TEST(CaptureWalkTest, FormInheritsLineWidthAndClipsToItsBox)
{
    auto const bytes = one_page("6 w q 1 0 0 1 10 10 cm /Fm1 Do Q", "/XObject << /Fm1 10 0 R >>",
        [](PdfBuilder& b) { b.add_stream(10, "/Type /XObject /Subtype /Form /BBox [0 0 100 100]", "0 0 m 50 0 l S"); });
    auto const page = capture_of(bytes);
    ASSERT_EQ(page.forms.size(), 1u);
    // The page's w, q, cm and Do are 0 to 3; the form's m, l and S take 4 to 6, and the page's Q
    // comes after them. Indices thus follow execution, not the place in a stream.
    EXPECT_EQ(page.forms[0].do_index, 3u);
    EXPECT_EQ(page.forms[0].first_op, 4u);
    EXPECT_EQ(page.forms[0].last_op, 6u);
    expect_box(page.forms[0].page_box, Box {10, 10, 110, 110});
    // The form sets no width, so the 6 from the page applies and grows the line from (10, 10) to
    // (60, 10) by 3 on each side. The result starts at 7, left of the form's box at 10: the item's
    // box is not cut to the form's clip.
    expect_box(first_box(page, PaintKind::Stroke), Box {7, 7, 63, 13});
    EXPECT_EQ(page.ops[4].form, 0u);
    ASSERT_TRUE(std::holds_alternative<capture::FormContent>(page.ops[4].source));
    EXPECT_EQ(page.form_of_do.at(3), 0u);
    EXPECT_FALSE(page.degraded) << *page.degraded;
}

// The records of a page share what repeats: the state that `Q` or the end
// of a form restores is the snapshot taken before, an operator that sets
// what is set already leaves the same snapshot (but not one that differs in
// the sign of a zero, which is written differently), and the glyphs of one
// run share their context and frame.
TEST(CaptureWalkTest, RepeatedStatesAndContextsAreShared)
{
    auto const bytes = one_page("0 w q 2 w 0 0 1 1 re S Q 0 w -0.0 w /Fm1 Do BT /F1 12 Tf 10 10 Td (ABC) Tj ET",
        "/XObject << /Fm1 10 0 R >>",
        [](PdfBuilder& b) { b.add_stream(10, "/Type /XObject /Subtype /Form /BBox [0 0 100 100]", "3 w"); });
    auto const page = capture_of(bytes);
    ASSERT_FALSE(page.degraded) << *page.degraded;
    ASSERT_EQ(page.ops.size(), 15u);
    // 0 w, q, 2 w, re, S, Q, 0 w, -0.0 w, Do, 3 w (in the form), BT, Tf, Td, Tj, ET.
    EXPECT_EQ(page.ops[5].state.get(), page.ops[1].state.get());
    // Addresses are compared on purpose: two equal copies of a state would pass a comparison by
    // value and still take the memory twice.
    EXPECT_EQ(page.ops[6].state.get(), page.ops[5].state.get());
    // 0.0 and -0.0 compare equal, so sharing decided by a plain == on the width would merge these
    // two states; the sign bit is what tells them apart.
    EXPECT_NE(page.ops[7].state.get(), page.ops[6].state.get());
    EXPECT_TRUE(std::signbit(page.ops[7].state->line_width));
    EXPECT_DOUBLE_EQ(page.ops[9].state->line_width, 3);
    // The form ends without a `Q` of its own, and BT is back on the snapshot that `Do` had, not on
    // the form's width of 3.
    EXPECT_EQ(page.ops[10].state.get(), page.ops[8].state.get());

    ASSERT_EQ(page.items.size(), 4u);
    auto const& glyphs = std::span(page.items).subspan(1);
    for (auto const& glyph : glyphs) {
        EXPECT_EQ(glyph.shared_context().get(), glyphs[0].shared_context().get());
        EXPECT_EQ(glyph.glyph.frame.operator->(), glyphs[0].glyph.frame.operator->());
        EXPECT_NEAR(glyph.glyph.size(), 12, 1e-9);
        EXPECT_NEAR(glyph.glyph.direction_x(), 1, 1e-9);
    }
    EXPECT_NE(page.items[0].shared_context().get(), glyphs[0].shared_context().get());
    EXPECT_EQ(page.items[0].op, 4u);
    EXPECT_EQ(page.items[0].kind, PaintKind::Stroke);
    EXPECT_DOUBLE_EQ(page.items[0].state()->line_width, 2);
}

// A run of text keeps one state: the text matrix, which moves with every
// operator, is recorded beside it, for each operator as it leaves it and for
// each item as it was painted. `TD` also sets the leading, so it starts a
// state of its own; `q` ... `Q` restores the text matrix with the state.
TEST(CaptureWalkTest, TextRunsShareOneStateAndRecordTheirTextMatrix)
{
    auto const page
        = capture_of(one_page("BT /F1 12 Tf 10 20 Td (A) Tj 0 -14 Td (B) Tj 5 -2 TD q 2 0 0 2 7 8 Tm Q ET"));
    ASSERT_FALSE(page.degraded) << *page.degraded;
    // BT, Tf, Td, Tj, Td, Tj, TD, q, Tm, Q, ET.
    ASSERT_EQ(page.ops.size(), 11u);
    for (std::size_t i : {3u, 4u, 5u}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(page.ops[i].state.get(), page.ops[2].state.get());
    }
    EXPECT_NE(page.ops[6].state.get(), page.ops[5].state.get());
    // TD sets the leading to the negated vertical move, here 2 from -2.
    EXPECT_DOUBLE_EQ(page.ops[6].state->leading, 2);
    EXPECT_EQ(page.ops[9].state.get(), page.ops[7].state.get());

    auto const origin = [](capture::TextMatrix const& matrix) {
        auto const& m = capture::text_matrix_or_identity(matrix);
        return std::array {m[4], m[5]};
    };
    EXPECT_EQ(capture::text_matrix_or_identity(page.ops[0].text_matrix), capture::identity_matrix);
    EXPECT_EQ(origin(page.ops[2].text_matrix), (std::array {10.0, 20.0}));
    // Td moves from the start of the line and not from where the last glyph ended, so the width of
    // (A) plays no part: x stays 10 and y is 20 - 14 = 6. TD then adds 5 and -2 for (15, 4), the
    // value that Q brings back after Tm.
    EXPECT_EQ(origin(page.ops[4].text_matrix), (std::array {10.0, 6.0}));
    EXPECT_EQ(origin(page.ops[6].text_matrix), (std::array {15.0, 4.0}));
    EXPECT_EQ(capture::text_matrix_or_identity(page.ops[8].text_matrix), (capture::Matrix {2, 0, 0, 2, 7, 8}));
    EXPECT_EQ(origin(page.ops[9].text_matrix), (std::array {15.0, 4.0}));

    ASSERT_EQ(page.items.size(), 2u);
    EXPECT_EQ(page.items[0].text_matrix(), (capture::Matrix {1, 0, 0, 1, 10, 20}));
    EXPECT_EQ(page.items[1].text_matrix(), (capture::Matrix {1, 0, 0, 1, 10, 6}));
    EXPECT_EQ(page.items[0].state().get(), page.items[1].state().get());
}

// An operator's operand texts, kept in one block, read back as written,
// empty ones and copies included.
TEST(CaptureWalkTest, OperandListsReadBackTheirTexts)
{
    // Empty texts at both ends show that the boundaries between texts are kept even where there is
    // nothing between them; the 300-character text makes one list much larger than the others.
    std::vector<std::vector<std::string>> const cases {
        {}, {"1"}, {"", "/F1", ""}, {"[(A) 120 (B)]", std::string(300, 'x'), "0.5"}};
    for (auto const& texts : cases) {
        SCOPED_TRACE(texts.size());
        capture::OperandList const list(texts);
        EXPECT_EQ(list, texts);
        EXPECT_EQ(list.size(), texts.size());
        EXPECT_EQ(list.empty(), texts.empty());
        EXPECT_EQ(std::vector<std::string>(list.begin(), list.end()), texts);
        capture::OperandList copy;
        copy = list;
        EXPECT_EQ(copy, list);
        EXPECT_EQ(capture::OperandList(copy), texts);
        if (!texts.empty()) {
            EXPECT_EQ(list.back(), texts.back());
        }
    }
    EXPECT_EQ(capture::OperandList().footprint(), 0u);
}

TEST(CaptureWalkTest, FormThatDrawsItselfIsWalkedOnce)
{
    // The form's own resources name the form itself as Fm1, so its last operator would start it
    // again without end. One record and a note show that the inner `Do` was not followed.
    auto const bytes = one_page("/Fm1 Do", "/XObject << /Fm1 10 0 R >>", [](PdfBuilder& b) {
        b.add_stream(10,
            "/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Resources << /XObject << /Fm1 10 0 R >> >>",
            "0 0 5 5 re f /Fm1 Do");
    });
    auto const page = capture_of(bytes);
    EXPECT_EQ(page.forms.size(), 1u);
    EXPECT_TRUE(has_note(page, "Form XObject Fm1 invokes itself; recursion skipped"));
}

// Forms 0..count-1, form k drawing form k+1 `copies` times after its own
// content `own`; the last form holds `last` alone.
raw::SharedBytes nested_forms(
    int count, int copies, std::string_view own = "0 0 1 1 re f", std::string_view last = "0 0 1 1 re f")
{
    // Form k is object 10 + k and draws X(k+1), which is object 11 + k. With count 3 and copies 2,
    // the first form's content is "0 0 1 1 re f /X1 Do /X1 Do" and the forms are visited 1 + 2 + 4
    // = 7 times. The file grows slowly with `count` while the visits grow as a power of `copies`,
    // which is what the budget tests need.
    return one_page("/X0 Do", "/XObject << /X0 10 0 R >>", [&](PdfBuilder& b) {
        for (int k = 0; k < count; ++k) {
            std::string content(k + 1 < count ? own : last);
            std::string resources;
            if (k + 1 < count) {
                for (int c = 0; c < copies; ++c) {
                    content += fmt::format(" /X{} Do", k + 1);
                }
                resources = fmt::format("/Resources << /XObject << /X{} {} 0 R >> >>", k + 1, 11 + k);
            }
            b.add_stream(static_cast<std::uint32_t>(10 + k),
                fmt::format("/Type /XObject /Subtype /Form /BBox [0 0 100 100] {}", resources), content);
        }
    });
}

TEST(CaptureWalkTest, NestingDepthIsBounded)
{
    // With one copy per level the visits do not multiply, so this chain of 60 tests depth alone.
    // 49 forms are recorded and the deeper ones are skipped.
    auto const page = capture_of(nested_forms(60, 1));
    EXPECT_EQ(page.forms.size(), 49u);
    EXPECT_TRUE(has_note(page, "Form XObject nesting too deep; inner content skipped"));
    auto const note = std::find_if(page.notes.begin(), page.notes.end(),
        [](auto const& n) { return n.message.find("too deep") != std::string::npos; });
    EXPECT_FALSE(note->op.has_value());
}

TEST(CaptureWalkTest, DoublingFormsEndWithinTheBudget)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // A million engine reports take long under the sanitizers; the plain
    // build checks the budget.
    GTEST_SKIP() << "too slow under sanitizers";
#endif
    // 40 levels that double come to 2^40 - 1 visits, about a million million, so a walk without a
    // budget would not end in any useful time.
    auto const page = capture_of(nested_forms(40, 2));
    ASSERT_TRUE(page.degraded);
    EXPECT_NE(page.degraded->find("budget"), std::string::npos) << *page.degraded;
}

// Forms that paint nothing make no device reports, however many operators
// the engine runs for them: its own operator count ends the run.
TEST(CaptureWalkTest, FormsThatPaintNothingEndWithinTheBudget)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "too slow under sanitizers";
#endif
    // The forms hold nothing but `Do` calls and the last one `q Q`, so no paint comes up to be
    // counted. The last form alone would be entered 4^29 times.
    auto const page = capture_of(nested_forms(30, 4, "", "q Q"));
    ASSERT_TRUE(page.degraded);
    EXPECT_EQ(*page.degraded,
        "the capture stopped at operator 1 to stay within its budget of operators and form visits for one page; "
        "the rest of the page was not captured");
    ASSERT_EQ(page.ops.size(), 1u);
    EXPECT_EQ(page.ops[0].name, "Do");
}

// The engine run itself is bounded, by its operator budget and by the
// cancel flag, which it reads between operators at every form depth.
TEST(CaptureDeviceTest, RunsThatPaintNothingStopAtTheBudgetOrTheCancelFlag)
{
    auto const bytes = nested_forms(30, 4, "", "q Q");
    auto document = EngineDocument::open(bytes);
    ASSERT_TRUE(document);
    capture::CaptureEngine engine(*document);
    auto const setup = engine.page(0);
    ASSERT_TRUE(setup);
    std::atomic<bool> cancel = true;
    std::atomic<bool> no_cancel = false;
    struct Case {
        char const* name;
        capture::RunLimits limits;
        bool budget_spent;
        bool cancelled;
        // Work units at most: the budget or the cancel check's period of
        // 1024, and one form's entry (16) beyond it.
        std::uint64_t most_work;
    };
    // A limit of 0 means no limit: the second case has both at 0 and still goes past 1000 units
    // without `budget_spent`. The two bounds are 5000 + 16 and 1024 + 16.
    Case const cases[] = {
        {"budget", capture::RunLimits {.max_reports = 0, .max_engine_ops = 5000, .cancel = &no_cancel}, true, false,
            5016},
        {"cancel", capture::RunLimits {.max_reports = 0, .max_engine_ops = 0, .cancel = &cancel}, false, true, 1040},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const run = engine.run(raw::as_bytes("/X0 Do"), setup->resources, capture::identity_matrix, setup->box,
            std::vector<bool> {}, c.limits);
        EXPECT_EQ(run.budget_spent, c.budget_spent);
        EXPECT_EQ(run.cancelled, c.cancelled);
        // Stopping early is not a failure; the two flags above say what ended the run.
        EXPECT_FALSE(run.failure);
        EXPECT_LE(run.engine_ops, c.most_work);
        // The lower bound shows that the run went into the forms instead of ending at once.
        EXPECT_GT(run.engine_ops, 1000u);
    }
}

TEST(CaptureWalkTest, InlineImageWithoutEiEndsWithItsData)
{
    // Two by two pixels of one byte need four bytes, so the end of the data can be worked out from
    // the dictionary where no EI marks it.
    std::string const content = std::string("0 0 10 10 re f BI /W 2 /H 2 /CS /G /BPC 8 ID ") + "\x01\x02\x03\x04"
        + " 20 20 10 10 re f 1 0 0 RG";
    auto const page = capture_of(one_page(content));
    std::vector<std::string> names;
    for (auto const& op : page.ops) {
        names.push_back(op.name);
    }
    EXPECT_EQ(names, (std::vector<std::string> {"re", "f", "BI", "re", "f", "RG"}));
    EXPECT_EQ(page.degraded, "could not locate operator boundaries in a content stream");
    // The six operators are listed with their operands, but no items are recorded, not even for
    // the fill that comes before the image.
    EXPECT_TRUE(page.items.empty());
    ASSERT_EQ(page.ops.size(), 6u);
    std::size_t const data_end = content.find(" 20 20");
    // Spans are half-open byte ranges. BI starts after the 15 bytes of "0 0 10 10 re f " and its
    // span includes the image data; the 14 bytes of "20 20 10 10 re" begin one space later.
    EXPECT_EQ(page.ops[2].span, (raw::Span {15, data_end}));
    EXPECT_EQ(page.ops[3].span, (raw::Span {data_end + 1, data_end + 15}));
    EXPECT_EQ(page.ops[5].operands, (std::vector<std::string> {"1", "0", "0"}));
}

TEST(CaptureWalkTest, HostileContentIsBounded)
{
    std::string nested_q;
    for (int i = 0; i < 100000; ++i) {
        nested_q += "q ";
    }
    auto const q_page = capture_of(one_page(nested_q + "0 0 1 1 re f"));
    EXPECT_EQ(q_page.ops.size(), 100002u);

    std::string operands;
    for (int i = 0; i < 1000000; ++i) {
        operands += "1 ";
    }
    auto const operand_page = capture_of(one_page(operands + "0 0 1 1 re f"));
    ASSERT_EQ(operand_page.ops.size(), 2u);
    // The million extra numbers precede `re`, whose operand list is cut at the cap; the operator
    // itself stays.
    EXPECT_EQ(operand_page.ops[0].operands.size(), capture::max_operands);

    auto const image_page = capture_of(one_page("0 0 1 1 re f BI /W 10 /H 10 /CS /G /BPC 8 ID abc"));
    EXPECT_EQ(image_page.degraded, "could not locate operator boundaries in a content stream");
    EXPECT_TRUE(image_page.items.empty());
    EXPECT_EQ(image_page.ops.size(), 3u);
}

// A page whose record outgrows its memory budget keeps what it recorded up
// to the budget, is degraded with the budget in its reason, and the walk
// stops; below the budget nothing changes.
TEST(CaptureWalkTest, PageMemoryIsBounded)
{
    std::string const content = "BT /F1 12 Tf 10 10 Td (" + std::string(400, 'A') + ") Tj ET 0 0 1 1 re f";
    auto const bytes = one_page(content);
    auto document = EngineDocument::open(bytes);
    ASSERT_TRUE(document.has_value());
    CaptureContext context;
    context.engine = &*document;
    // The capture under the default limits is the yardstick: the larger budget below must give the
    // same number of items.
    auto const whole = capture_page(context, 0);
    ASSERT_TRUE(whole.has_value());
    ASSERT_EQ(whole->items.size(), 401u);
    EXPECT_FALSE(whole->degraded);

    struct Case {
        std::uint64_t budget;
        bool degraded;
    };
    for (auto const& c : {Case {30'000, true}, Case {400'000, false}}) {
        SCOPED_TRACE(c.budget);
        capture::WalkLimits limits;
        limits.max_page_bytes = c.budget;
        auto const page = capture::capture_page_within(context, 0, limits);
        ASSERT_TRUE(page.has_value());
        if (!c.degraded) {
            EXPECT_EQ(page->items.size(), whole->items.size());
            EXPECT_FALSE(page->degraded);
            continue;
        }
        // How many glyphs fit depends on the size of the records, so the test accepts a range.
        // More than 10 and fewer than 400 puts the stop in the middle of the text operator.
        EXPECT_LT(page->items.size(), 400u);
        EXPECT_GT(page->items.size(), 10u);
        // The text operator is kept with the glyphs it recorded; nothing after it.
        ASSERT_EQ(page->ops.size(), 4u);
        EXPECT_EQ(page->ops.back().name, "Tj");
        // The count has to match the glyphs kept, not the 400 in the string; otherwise the
        // operator's run would reach past the end of `items`.
        EXPECT_EQ(page->ops.back().item_count, page->items.size());
        EXPECT_EQ(page->degraded,
            "the capture stopped at operator 3 to stay within its memory budget of 30000 bytes for one page; the "
            "rest of the page was not captured");
    }
}

TEST(CaptureWalkTest, ContentCapIsANote)
{
    auto const bytes = one_page("0 0 10 10 re f 0 0 10 10 re f");
    auto document = EngineDocument::open(bytes);
    ASSERT_TRUE(document);
    capture::CaptureEngine engine(*document);
    auto const setup = engine.page(0);
    ASSERT_TRUE(setup);
    // The last argument caps the bytes returned. The content has 29, so 10 ends it before the
    // first `re`, and `cut` tells the caller that data was left out.
    auto const data = engine.stream_data(engine.resolve(engine.get(setup->page, "Contents")), 10);
    ASSERT_TRUE(data);
    EXPECT_TRUE(data->cut);
    EXPECT_EQ(data->bytes.size(), 10u);
}

TEST(CaptureWalkTest, TwoContentStreamsCountAcrossThePage)
{
    PdfBuilder builder;
    builder.add_object(1, "<< /Type /Catalog /Pages 2 0 R >>")
        .add_object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 200 200] >>")
        .add_object(3, "<< /Type /Page /Parent 2 0 R /Contents [4 0 R 9 0 R 5 0 R] >>")
        .add_stream(4, "", "q 1 w")
        .add_stream(5, "", "  0 0 5 5 re f Q")
        .add_trailer_entry("Root", "1 0 R");
    auto const page = capture_of(builder.build_shared());
    ASSERT_EQ(page.ops.size(), 5u);
    // Object 9 is not in the file. The source index counts the streams that were read, so object 5
    // is 1 even though it stands third in the array; the note below counts places in the array.
    EXPECT_EQ(std::get<capture::PageStream>(page.ops[2].source).index, 1u);
    // The count goes on from `q` and `w` in the first stream, while the span is relative to the
    // second stream's own bytes: two spaces, then the ten bytes of "0 0 5 5 re".
    EXPECT_EQ(page.ops[2].index_in_stream, 2u);
    EXPECT_EQ(page.ops[2].span, (raw::Span {2, 12}));
    EXPECT_TRUE(has_note(page, "content stream 1 of the page is missing or not a stream"));
}

TEST(CaptureWalkTest, UnreadableContentIsDegraded)
{
    PdfBuilder builder;
    builder.add_object(1, "<< /Type /Catalog /Pages 2 0 R >>")
        .add_object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 200 200] >>")
        .add_object(3, "<< /Type /Page /Parent 2 0 R /Contents [8 0 R 9 0 R] >>")
        .add_trailer_entry("Root", "1 0 R");
    auto const page = capture_of(builder.build_shared());
    EXPECT_TRUE(page.ops.empty());
    ASSERT_TRUE(page.degraded);
    EXPECT_NE(page.degraded->find("could be read"), std::string::npos);

    // A stream that is there but empty differs from streams that cannot be found: it gives a page
    // without operators that is not degraded.
    auto const empty = capture_of(one_page(""));
    EXPECT_TRUE(empty.ops.empty());
    EXPECT_FALSE(empty.degraded);
}

TEST(CaptureWalkTest, TokenizeStoppedAtAnOperandWithoutOperator)
{
    auto const page = capture_of(one_page("0 0 5 5 re f (unterminated"));
    EXPECT_EQ(page.ops.size(), 2u);
    // The open parenthesis is byte 13, after the 12 bytes of "0 0 5 5 re f" and a space. `re` and
    // `f` come before it and are kept.
    EXPECT_EQ(page.degraded,
        "the content stream could not be tokenized from byte 13; operators after it are neither "
        "executed nor captured");
}

TEST(CaptureWalkTest, UnmatchedQAndEmcInAFormLeaveTheOuterStateAlone)
{
    // The form's content starts with a `Q` and an `EMC` that have nothing to close in it. If they
    // reached outwards, the first would restore the state from before the page's `q` and the
    // second would end the MCID sequence before the page's stroke.
    auto const bytes = one_page(
        "q /Span << /MCID 3 >> BDC 2 w /Fm1 Do 0 0 5 5 re S EMC Q", "/XObject << /Fm1 10 0 R >>", [](PdfBuilder& b) {
            b.add_stream(10, "/Type /XObject /Subtype /Form /BBox [0 0 100 100]", "Q EMC 5 w 0 0 m 1 1 l S");
        });
    auto const page = capture_of(bytes);
    EXPECT_TRUE(has_note(page, "`Q` without a matching `q` in this stream ignored"));
    EXPECT_TRUE(has_note(page, "`EMC` without a matching `BMC`/`BDC` in this stream ignored"));
    ASSERT_EQ(page.marked.size(), 1u);
    EXPECT_EQ(page.marked[0].properties.mcid, 3);
    EXPECT_TRUE(page.marked[0].end.has_value());
    EXPECT_EQ(page.by_mcid.at(3), (std::vector<std::uint32_t> {0}));
    // The stroke after the form uses the page's line width of 2.
    auto const strokes = item_ops(page, PaintKind::Stroke);
    // One stroke is the form's and one the page's. The last item is the page's: it has width 2,
    // not the form's 5, and still lies in sequence 0.
    ASSERT_EQ(strokes.size(), 2u);
    EXPECT_DOUBLE_EQ(page.items.back().state()->line_width, 2);
    EXPECT_EQ(page.items.back().marked(), (std::vector<std::uint32_t> {0}));
}

} // namespace
} // namespace quorven::core

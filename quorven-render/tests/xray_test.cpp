/*
 * Builds small captured pages and PDFs in memory and compares what the x-ray helpers report with
 * hand-worked answers. The first three tests paint items through `item` and check why an item
 * can't be seen, which marks it gets under each colouring, and which tint its transparency earns.
 * Marks come out through a sink callback, which `collect` turns into a list in item order. The
 * last two tests load a generated PDF and map selection targets to sets of operator indices,
 * counted in execution order.
 */
#include <quorven/render/xray.h>

#include <quorven/render/targets.h>

#include "render_fixtures.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace quorven::render::xray {
namespace {

using core::capture::Box;
using core::capture::Colour;
using core::capture::GraphicsState;
using core::capture::PaintItem;
using core::capture::PaintKind;

// Leaves the colour family at its default. Here 1 is white and 0 is black, the reverse of the ink
// amounts in `cmyk`.
Colour gray(double value)
{
    Colour colour;
    colour.components = {value};
    return colour;
}

Colour cmyk(double c, double m, double y, double k)
{
    Colour colour;
    colour.family = "DeviceCMYK";
    colour.components = {c, m, y, k};
    return colour;
}

// A paint item on `box` whose fill and stroke are `colour`.
PaintItem item(PaintKind kind, Box box, Colour colour = gray(0), std::uint8_t render_mode = 0)
{
    // Starting from the default state leaves alpha, blend mode and soft mask at their defaults, so
    // a test sees only the effect of what it sets itself.
    GraphicsState state = core::capture::default_graphics_state();
    state.fill = colour;
    state.stroke = colour;
    state.render_mode = render_mode;
    PaintItem painted;
    painted.kind = kind;
    painted.box = box;
    // The state is moved into the snapshot, so it has to be complete before this line.
    painted.set_state(core::capture::GraphicsSnapshot(std::move(state)));
    return painted;
}

// List order is paint order: an earlier item lies beneath a later one. The page has no marked
// sequences until a test adds them.
core::CapturedPage page_of(std::vector<PaintItem> items)
{
    core::CapturedPage page;
    page.items = std::move(items);
    return page;
}

// Left, bottom, right and top in points, so x runs to 612 and y to 792. Boxes use the same order.
constexpr std::array<float, 4> letter {0, 0, 612, 792};
constexpr Box text_box {100, 100, 110, 112};
// Encloses `text_box` on all sides, so an item painted here first is a full backdrop for one
// painted there later.
constexpr Box under {50, 50, 200, 200};

TEST(XrayTest, InvisibilityReasons)
{
    struct Case {
        char const* name;
        std::vector<PaintItem> items;
        // Nothing means the item counts as visible.
        std::optional<InvisibleReason> reason;
    };
    // The last item of each row is the one judged; those before it are its backdrop. The page edge
    // is inclusive: a box starting at x = 612 is still on the page, one starting at 700 is off.
    // White is hidden unless an image or a non-white fill lies beneath it, and a stroke doesn't
    // count as such a backdrop.
    Case const cases[] = {
        {"render mode 7", {item(PaintKind::Glyph, text_box, gray(0), 7)}, InvisibleReason::InvisibleText},
        {"render mode 4 is drawn", {item(PaintKind::Glyph, text_box, gray(0), 4)}, std::nullopt},
        {"off the page", {item(PaintKind::Fill, {700, 0, 800, 10})}, InvisibleReason::OffPage},
        {"touching the edge", {item(PaintKind::Fill, {612, 0, 700, 10})}, std::nullopt},
        {"white text on an empty page", {item(PaintKind::Glyph, text_box, gray(1))}, InvisibleReason::WhiteOnWhite},
        {"white text over a white fill",
            {item(PaintKind::Fill, under, gray(1)), item(PaintKind::Glyph, text_box, gray(1))},
            InvisibleReason::WhiteOnWhite},
        {"white text over a grey fill",
            {item(PaintKind::Fill, under, gray(0.5)), item(PaintKind::Glyph, text_box, gray(1))}, std::nullopt},
        {"white text over an image", {item(PaintKind::Image, under), item(PaintKind::Glyph, text_box, gray(1))},
            std::nullopt},
        {"a grey fill elsewhere",
            {item(PaintKind::Fill, {300, 300, 400, 400}, gray(0.5)), item(PaintKind::Glyph, text_box, gray(1))},
            InvisibleReason::WhiteOnWhite},
        {"a black stroke underneath",
            {item(PaintKind::Stroke, under, gray(0)), item(PaintKind::Fill, text_box, gray(1))},
            InvisibleReason::WhiteOnWhite},
        {"CMYK zero is white", {item(PaintKind::Fill, text_box, cmyk(0, 0, 0, 0))}, InvisibleReason::WhiteOnWhite},
        {"gray 0.99 is not", {item(PaintKind::Fill, text_box, gray(0.99))}, std::nullopt},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const page = page_of(c.items);
        // The subtraction needs at least one item, which each row supplies; on an empty list it
        // would wrap around.
        EXPECT_EQ(invisibility(page, letter, page.items.size() - 1), c.reason);
    }
    // An index past the end of the items gives no reason instead of being an error.
    EXPECT_EQ(invisibility(page_of({}), letter, 3), std::nullopt);
}

TEST(XrayTest, MarksByColouring)
{
    auto page = page_of({item(PaintKind::Glyph, text_box), item(PaintKind::Image, under), item(PaintKind::Clip, under),
        item(PaintKind::Fill, {700, 0, 800, 10})});
    core::capture::MarkedSequence artifact;
    artifact.properties.tag = "Artifact";
    artifact.properties.artifact = core::capture::ArtifactInfo {};
    core::capture::MarkedSequence paragraph;
    paragraph.properties.tag = "P";
    paragraph.properties.mcid = 4;
    // `set_marked` below refers to positions in this list: 0 is the artifact, 1 the paragraph. The
    // list holds copies, so later edits must go through `page.marked`, not the local variables.
    page.marked = {artifact, paragraph};
    page.items[0].set_marked({1});
    // The image sits in both sequences, with the paragraph last. This is what separates the
    // colourings: by tag the last sequence decides, while by artifact or role the enclosing
    // artifact wins.
    page.items[1].set_marked({0, 1});

    // Captures the page by reference, so changes made to its marked sequences between calls show
    // up in the next result.
    auto const strokes = [&page](XrayOptions options, RoleLookup const& roles, std::uint8_t opacity = 255) {
        std::vector<Rgba> out;
        for (auto const& mark :
            collect([&](MarkSink const& sink) { item_marks(page, letter, options, roles, opacity, sink); })) {
            out.push_back(mark.stroke);
        }
        return out;
    };
    // The clip paints nothing; the off-page fill has no mark with the
    // invisible option off.
    EXPECT_EQ(strokes({false, XrayColouring::Kind}, {}), (std::vector<Rgba> {{0, 90, 200, 255}, {230, 120, 0, 255}}));
    // "P" hashes (64-bit FNV-1a) to 0xaf640d4c86023fcf; the low three bits
    // pick entry 7 of the tag table. An empty tag picks entry 5.
    EXPECT_EQ(strokes({false, XrayColouring::Tag}, {}), (std::vector<Rgba> {{188, 189, 34, 255}, {188, 189, 34, 255}}));
    // Both colours change because both items end in sequence 1. The tag must be cleared on the
    // page's own copy to have this effect.
    page.marked[1].properties.tag.clear();
    EXPECT_EQ(
        strokes({false, XrayColouring::Tag}, {}), (std::vector<Rgba> {{227, 119, 194, 255}, {227, 119, 194, 255}}));
    page.marked[1].properties.tag = "P";
    EXPECT_EQ(
        strokes({false, XrayColouring::Artifact}, {}), (std::vector<Rgba> {{0, 140, 130, 255}, {230, 140, 0, 255}}));
    // Roles are looked up by MCID, not by tag. The glyph, in MCID 4, gets the colour for P, while
    // the image keeps the artifact colour although it is in MCID 4 too.
    RoleLookup const roles = [](std::int32_t mcid) -> std::optional<core::order::RoleClass> {
        if (mcid == 4) {
            return core::order::RoleClass::P;
        }
        return std::nullopt;
    };
    EXPECT_EQ(
        strokes({false, XrayColouring::Role}, roles), (std::vector<Rgba> {{90, 169, 255, 255}, {138, 147, 163, 255}}));
    // With no lookup the glyph falls back to mid grey; the artifact colour needs no lookup and
    // stays the same.
    EXPECT_EQ(
        strokes({false, XrayColouring::Role}, {}), (std::vector<Rgba> {{128, 128, 128, 255}, {138, 147, 163, 255}}));

    // With the invisible option, the off-page item gets the heavier mark;
    // opacity scales every alpha.
    auto const marks
        = collect([&](MarkSink const& sink) { item_marks(page, letter, {true, XrayColouring::Kind}, {}, 128, sink); });
    // Must stop the test on failure, since the lines below index up to 2. The clip yields no mark,
    // so the off-page fill, item 3, is mark 2.
    ASSERT_EQ(marks.size(), 3U);
    EXPECT_EQ(marks[0].stroke, (Rgba {0, 90, 200, 128}));
    EXPECT_EQ(marks[0].stroke_width, 1.0F);
    EXPECT_FALSE(marks[0].fill);
    EXPECT_EQ(marks[2].stroke, (Rgba {230, 0, 230, 128}));
    EXPECT_EQ(marks[2].stroke_width, 1.5F);
    // The fill alpha shrinks by 128/255 as well, so 24 stands for about 48 at full opacity.
    EXPECT_EQ(marks[2].fill, (Rgba {230, 0, 230, 24}));
    // The rectangle is the item's own box, not cut to the page: it keeps x from 700 to 800 though
    // the page ends at 612.
    EXPECT_EQ(marks[2].rect, (std::array<double, 4> {700, 0, 800, 10}));

    // The sink can stop early.
    std::size_t seen = 0;
    // A sink returns true to go on. The first mark gives 1 < 2, true; the second gives 2 < 2,
    // false, so the third is never delivered.
    item_marks(page, letter, {true, XrayColouring::Kind}, {}, 255, [&seen](Mark const&) { return ++seen < 2; });
    EXPECT_EQ(seen, 2U);
    EXPECT_EQ(colouring_from_byte(7), XrayColouring::Artifact);
}

TEST(XrayTest, TransparencyTints)
{
    struct Case {
        char const* name;
        double fill_alpha;
        double stroke_alpha;
        char const* blend;
        bool soft_mask;
        PaintKind kind;
        // Nothing means the item must produce no mark at all.
        std::optional<Rgba> tint;
    };
    // A soft mask takes precedence over both alpha and blend mode. Images use the fill alpha, as
    // fills do, and an alpha of 0 or below gets a stronger tint than a partial one.
    Case const cases[] = {
        {"half fill alpha", 0.5, 1, "Normal", false, PaintKind::Fill, Rgba {255, 100, 0, 120}},
        {"no fill alpha", 0, 1, "Normal", false, PaintKind::Fill, Rgba {255, 0, 0, 180}},
        {"negative alpha counts as 0", -2, 1, "Normal", false, PaintKind::Image, Rgba {255, 0, 0, 180}},
        {"multiply", 1, 1, "Multiply", false, PaintKind::Fill, Rgba {200, 0, 200, 90}},
        {"compatible is normal", 1, 1, "Compatible", false, PaintKind::Fill, std::nullopt},
        {"soft mask first", 0.5, 1, "Multiply", true, PaintKind::Fill, Rgba {30, 60, 220, 90}},
        {"stroke alpha for strokes", 1, 0.5, "Normal", false, PaintKind::Stroke, Rgba {255, 100, 0, 120}},
        {"fill alpha ignored by strokes", 0.5, 1, "Normal", false, PaintKind::Stroke, std::nullopt},
        {"the smaller for fill and stroke", 0.75, 0.5, "Normal", false, PaintKind::FillStroke, Rgba {255, 100, 0, 120}},
        {"opaque", 1, 1, "Normal", false, PaintKind::Shading, std::nullopt},
        {"clips paint nothing", 0.5, 0.5, "Normal", false, PaintKind::Clip, std::nullopt},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        PaintItem painted = item(c.kind, under);
        // Edits a copy of the state and installs it as a new snapshot, keeping the colours that
        // `item` set.
        GraphicsState state = *painted.state();
        state.fill_alpha = c.fill_alpha;
        state.stroke_alpha = c.stroke_alpha;
        state.blend_mode = c.blend;
        state.soft_mask = c.soft_mask;
        painted.set_state(core::capture::GraphicsSnapshot(std::move(state)));
        std::vector<PaintItem> const items {painted};
        auto const marks = collect([&](MarkSink const& sink) { transparency_items(items, sink); });
        if (!c.tint) {
            EXPECT_TRUE(marks.empty());
            // Skipping here keeps the lines below from reading an empty tint.
            continue;
        }
        ASSERT_EQ(marks.size(), 1U);
        EXPECT_EQ(marks[0].fill, c.tint);
        // The outline has the tint's colour at full alpha: a fill of {255, 100, 0, 120} is
        // outlined in {255, 100, 0, 255}.
        EXPECT_EQ(marks[0].stroke, (Rgba {(*c.tint)[0], (*c.tint)[1], (*c.tint)[2], 255}));
    }
}

TEST(XrayTest, TargetOperators)
{
    // Exec indices: 0 BDC (MCID 0), 1 re, 2 f, 3 EMC, 4 BDC artifact, 5 re,
    // 6 f, 7 EMC, 8 Do (a form of 2 operators: 9 re, 10 f), 11 BDC (MCID 1,
    // never closed), 12 re, 13 f.
    testkit::PdfBuilder builder;
    builder.add_object(1, "<< /Type /Catalog /Pages 2 0 R >>")
        .add_object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
        .add_object(3,
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R /Resources << /XObject << /F1 5 0 "
            "R >> >> >>")
        .add_stream(4, "",
            "/P << /MCID 0 >> BDC 0 0 10 10 re f EMC /Artifact BMC 20 20 10 10 re f EMC /F1 Do /Span << /MCID 1 >> "
            "BDC 40 40 10 10 re f")
        .add_stream(5, "/Type /XObject /Subtype /Form /BBox [0 0 100 100]", "60 60 10 10 re f")
        .set_root(raw::ObjRef {1, 0});
    auto const document = testing_support::load(builder.build());
    // Capture can fail for a page, and without it there are no operators to look up.
    ASSERT_TRUE(document.captured[0].has_value());
    using T = core::SelectionTarget;
    struct Case {
        char const* name;
        core::SelectionTarget target;
        OperatorSet operators;
    };
    // Sets include the opening and closing operators. Artifacts are numbered apart from other
    // marked content, so the page's second sequence is artifact 0. Selecting a form's Do also
    // takes in the operators run inside it. A glyph target resolves to its operator index alone,
    // here 2, though that operator paints a path. Unknown targets and whole pages both give an
    // empty set.
    Case const cases[] = {
        {"marked content", T::MarkedContent {0, 0}, {0, 1, 2, 3}},
        {"unclosed to the end", T::MarkedContent {0, 1}, {11, 12, 13}},
        {"artifact", T::Artifact {0, 0}, {4, 5, 6, 7}},
        {"form drawing operator", T::Operator {0, 8}, {8, 9, 10}},
        {"plain operator", T::Operator {0, 2}, {2}},
        {"no such operator", T::Operator {0, 99}, {}},
        {"glyph's operator", T::Glyph {0, 2, 0}, {2}},
        {"no such page", T::MarkedContent {5, 0}, {}},
        {"page", T::Page {0}, {}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(target_operators(document, c.target), c.operators);
    }
}

// Structure elements are found on their page by their bounds, and their
// operators are those of their marked content.
TEST(XrayTest, TargetOperatorsOfElements)
{
    testkit::PdfBuilder builder;
    // Execution indices are 0 to 3 for MCID 0 and 4 to 7 for MCID 1. Elements 7 and 8 both claim
    // MCID 0, and element 9 names MCID 5, which the content never uses.
    builder.add_object(1, "<< /Type /Catalog /Pages 2 0 R /StructTreeRoot 6 0 R /MarkInfo << /Marked true >> >>")
        .add_object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
        .add_object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R >>")
        .add_stream(4, "", "/P << /MCID 0 >> BDC 0 0 10 10 re f EMC /Span << /MCID 1 >> BDC 40 40 10 10 re f EMC")
        .add_object(6, "<< /Type /StructTreeRoot /K [7 0 R 8 0 R 9 0 R] >>")
        .add_object(7, "<< /Type /StructElem /S /P /P 6 0 R /Pg 3 0 R /K 0 >>")
        .add_object(8, "<< /Type /StructElem /S /Span /P 6 0 R /Pg 3 0 R /K [1 0] >>")
        .add_object(9, "<< /Type /StructElem /S /Figure /P 6 0 R /Pg 3 0 R /K 5 >>")
        .set_root(raw::ObjRef {1, 0});
    auto const document = testing_support::load(builder.build());
    ASSERT_TRUE(document.captured[0].has_value());
    ASSERT_EQ(document.tags.elements.size(), 3U);
    using T = core::SelectionTarget;
    EXPECT_EQ(target_page(document, T::StructElem {{7, 0}}), 0U);
    EXPECT_EQ(target_operators(document, T::StructElem {{7, 0}}), (OperatorSet {0, 1, 2, 3}));
    // The result is the union of both sequences, whatever order /K lists them in: [1 0] still
    // gives 0 to 7.
    EXPECT_EQ(target_operators(document, T::StructElem {{8, 0}}), (OperatorSet {0, 1, 2, 3, 4, 5, 6, 7}));
    // An element whose MCID the page never opens has no bounds, so no page.
    EXPECT_EQ(target_page(document, T::StructElem {{9, 0}}), std::nullopt);
    EXPECT_EQ(target_operators(document, T::StructElem {{9, 0}}), OperatorSet {});
}

} // namespace
} // namespace quorven::render::xray

// Object visuals: swatches of colour spaces, areas of patterns and
// shadings, colour stops and the functions behind them, image, form and
// font facts for previews, and stream data.

#include <quorven/core/visual.h>

#include <quorven/testing/pdf_builder.h>

#include "object_fixtures.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quorven::core::visual {
namespace {

using testing::dict;
using testing::fixture;
using testing::object;
using testing::values;
using testkit::PdfBuilder;

// Builds one object per row of the table, reads it with color_space_rows and passes the facts to
// color_space_visual. Just the number of swatches, the columns and the two end swatches are
// compared, so a change in the middle of a palette passes unseen.
TEST(ColorSpaceVisualTest, SwatchesAndColumnsByFamily)
{
    // An unset swatches means that the space gives no visual at all. The three fields after it are
    // then left at their defaults and are not compared.
    struct Case {
        std::string_view space;
        std::optional<std::size_t> swatches;
        std::size_t columns = 0;
        std::vector<double> first = {};
        std::vector<double> last = {};
    };
    // An index range is HiVal + 1 swatches, capped at 256: 300 gives indices 0 to 255, 7 gives 0
    // to 7. A HiVal that is negative, real, a name, absent or too large for an integer gives no
    // visual. Of ten DeviceN colorants eight are shown, at 1 and at 0.5, which makes 16 swatches
    // in 8 columns and ends on the eighth at 0.5. A lone component is a ramp of nine swatches from
    // 0 to 1, in a single column for DeviceN.
    Case const cases[] = {
        {"[/Indexed /DeviceRGB 300 <00>]", 256, 16, {0}, {255}},
        {"[/Indexed /DeviceRGB 7 <00>]", 8, 8, {0}, {7}},
        {"[/I /DeviceRGB +3 <00>]", 4, 4, {0}, {3}},
        {"[/Indexed /DeviceRGB -1 <00>]", std::nullopt},
        {"[/Indexed /DeviceRGB 7.5 <00>]", std::nullopt},
        {"[/Indexed /DeviceRGB /x <00>]", std::nullopt},
        {"[/Indexed /DeviceRGB]", std::nullopt},
        {"[/Indexed /DeviceRGB 99999999999999999999 <00>]", std::nullopt},
        {"[/DeviceN [/A /B /C /D /E /F /G /H /I /J] /DeviceCMYK 10 0 R]", 16, 8, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0},
            {0, 0, 0, 0, 0, 0, 0, 0.5, 0, 0}},
        {"[/DeviceN [/A] /DeviceCMYK 10 0 R]", 9, 1, {0}, {1}},
        {"[/DeviceN [/A /B] /DeviceCMYK 10 0 R]", 4, 2, {1, 0}, {0, 0.5}},
        {"[/Separation /Spot /DeviceCMYK 10 0 R]", 9, 9, {0}, {1}},
        {"[/CalGray << /WhitePoint [1 1 1] >>]", 9, 9, {0}, {1}},
        {"[/Lab << /WhitePoint [1 1 1] >>]", 8, 8, {100, 0, 0}, {55, 0, -70}},
        {"[/CalRGB << /WhitePoint [1 1 1] >>]", 8, 8, {1, 0, 0}, {0, 0, 0}},
        {"[/DeviceCMYK]", 8, 8, {1, 0, 0, 0}, {0, 0, 0, 0.4}},
        {"[/Pattern /DeviceRGB]", std::nullopt},
        {"[/ICCBased 11 0 R]", std::nullopt},
        {"[/DeviceN [] /DeviceGray 10 0 R]", std::nullopt},
        {"[/Unheard]", std::nullopt},
        {"[5]", std::nullopt},
    };
    // The position in bodies fixes the object number: bodies[i] belongs to object 10 + i. Entry 0
    // is the tint function that the DeviceN and Separation rows refer to as 10 0 R.
    std::vector<std::string> bodies {"<< /FunctionType 2 /Domain [0 1] /N 1 >>"};
    // Holds the place of object 11 so that the rows start at index 2. Its text is not written to
    // the file, because the builder adds that stream itself.
    bodies.emplace_back("<< /N 2 >> stream\nendstream");
    for (auto const& c : cases) {
        bodies.emplace_back(c.space);
    }
    // The ICC stream of object 11 is a stream; write it properly.
    auto const document = fixture("", "", [&](PdfBuilder& builder) {
        builder.add_object(10, bodies[0]);
        builder.add_stream(11, "/N 2", "x");
        // Starts at 2 because objects 10 and 11 have been added above. Starting lower would define
        // them a second time.
        for (std::size_t i = 2; i < bodies.size(); ++i) {
            builder.add_object(static_cast<std::uint32_t>(10 + i), bodies[i]);
        }
    });
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        auto const& c = cases[i];
        SCOPED_TRACE(c.space);
        // Row i is object 12 + i, after the function and the profile stream. A new shared object
        // put before the rows must move this offset and the start of the loop above together.
        auto const facts = color_space_rows(document.objects, object(document, static_cast<std::uint32_t>(12 + i)), 0);
        auto const visual = color_space_visual(facts);
        // Must be an ASSERT: the lines below read both optionals. A failure ends the test, so the
        // rows after the failing one do not run.
        ASSERT_EQ(visual.has_value(), c.swatches.has_value());
        if (!visual) {
            continue;
        }
        EXPECT_EQ(visual->swatches.size(), *c.swatches);
        EXPECT_EQ(visual->columns, c.columns);
        EXPECT_EQ(visual->swatches.front(), c.first);
        EXPECT_EQ(visual->swatches.back(), c.last);
        EXPECT_EQ(visual->family, facts.family);
        EXPECT_EQ(visual->summary, color_space_summary(facts));
        // The flag stays false for a colour space object, the ICCBased family included. The next
        // test shows it set when the visual is made from the profile stream itself.
        EXPECT_FALSE(visual->icc_profile);
    }
    // Facts made by hand reach states that the table does not. A known family name does not stand
    // in for a missing or zero component count, and five components under an unknown family have
    // no palette.
    ColorSpaceFacts const no_components {std::nullopt, "DeviceRGB", {}};
    EXPECT_FALSE(color_space_visual(no_components));
    ColorSpaceFacts const zero {0, "DeviceRGB", {}};
    EXPECT_FALSE(color_space_visual(zero));
    ColorSpaceFacts const five {5, "Whatever", {}};
    EXPECT_FALSE(color_space_visual(five));
}

// A profile stream carries no type of its own, so it is recognised by its entries. Object 10 is
// the accepted form, and the others change an entry or two to find where recognition ends.
TEST(ColorSpaceVisualTest, IccProfileStreams)
{
    // Object 11 differs from 10 by a /Type, 12 has the /Length1 of a font file, and 13 has a
    // component count of 2. Objects 14 and 15 cover the counts 4 and 1, with /Alternate absent and
    // null.
    auto const document = fixture("", "", [](PdfBuilder& builder) {
        builder.add_stream(10, "/N 3 /Alternate /DeviceRGB", "icc")
            .add_stream(11, "/N 3 /Alternate /DeviceRGB /Type /Whatever", "icc")
            .add_stream(12, "/N 3 /Length1 3", "ttf")
            .add_stream(13, "/N 2", "icc")
            .add_stream(14, "/N 4", "icc")
            .add_stream(15, "/N 1 /Alternate null", "icc");
    });
    auto const rgb = alternate_visual(document.objects, dict(document, 10));
    ASSERT_TRUE(rgb);
    EXPECT_EQ(rgb->family, "ICCBased");
    EXPECT_EQ(rgb->summary, "ICCBased (N=3, Alternate=DeviceRGB)");
    EXPECT_EQ(rgb->swatches.size(), 8U);
    EXPECT_TRUE(rgb->icc_profile);
    EXPECT_TRUE(is_icc_profile(document.objects, dict(document, 10)));
    // A /Type is enough to refuse the stream, even though /N and /Alternate match those of object
    // 10.
    EXPECT_FALSE(is_icc_profile(document.objects, dict(document, 11)));
    EXPECT_FALSE(is_icc_profile(document.objects, dict(document, 12)));
    EXPECT_FALSE(is_icc_profile(document.objects, dict(document, 13)));
    // The visual follows the same rule as the recognition: what is_icc_profile refuses for its
    // count of 2 gets no swatches either.
    EXPECT_FALSE(alternate_visual(document.objects, dict(document, 13)));
    // Four components without an /Alternate get the DeviceCMYK palette, which ends on black at 0.4
    // as in the table of the first test.
    EXPECT_EQ(
        alternate_visual(document.objects, dict(document, 14))->swatches.back(), (std::vector {0.0, 0.0, 0.0, 0.4}));
    auto const gray = alternate_visual(document.objects, dict(document, 15));
    ASSERT_TRUE(gray);
    // A null /Alternate counts as absent, so the summary leaves it out instead of naming it.
    EXPECT_EQ(gray->summary, "ICCBased (N=1)");
    EXPECT_EQ(gray->swatches.size(), 9U);

    // object_visual has to find the kind by itself from the reference. It takes object 10 for a
    // profile, and gives nothing for object 11, whose /Type is not one it knows.
    auto const chosen = object_visual(document, ObjRef {10, 0});
    ASSERT_TRUE(chosen);
    EXPECT_TRUE(std::get<ColorSpaceVisual>(*chosen).icc_profile);
    EXPECT_FALSE(object_visual(document, ObjRef {11, 0}));
}

// Separates two outcomes that are easy to mix up: no visual at all, when a required part is
// missing, and a visual without an area, when the pattern is readable but its extent cannot be
// told.
TEST(PatternVisualTest, TilesAndShadingPatterns)
{
    // The bodies become objects 10, 11 and so on in this order. Inserting one in the middle shifts
    // the numbers used in the checks below.
    auto const document = values({
        "<< /PatternType 1 /PaintType 1 /BBox [0 0 10 20] /XStep 0 /YStep -30 >>",
        "<< /PatternType 1 /PaintType 2 /BBox [0 0 10 20] /Matrix [2 0 0 2 5 5] >>",
        "<< /PatternType 1 /PaintType 1 /XStep 5 /YStep 5 >>",
        "<< /PatternType 2 /Shading << /ShadingType 2 /Coords [0 0 100 0] /ColorSpace /DeviceRGB >> >>",
        "<< /PatternType 2 >>",
        "<< /PatternType 2 /Shading << /ShadingType 4 >> >>",
        "<< /PatternType 7 >>",
        "<< /PatternType 1 /BBox [0 0 10 20] /Matrix [0 0 0 0 0 0] >>",
    });
    auto const tiling = pattern_visual(document, dict(document, 10)).value();
    EXPECT_EQ(tiling.pattern_type, 1);
    // The area spans three steps each way. XStep 0 falls back to the BBox width of 10, giving 30,
    // and YStep -30 counts by its size, giving 90.
    EXPECT_EQ(tiling.area, (Rect {0, 0, 30, 90}));
    EXPECT_FALSE(tiling.uncoloured);
    EXPECT_EQ(tiling.detail, "Tiling, coloured");
    auto const uncoloured = pattern_visual(document, dict(document, 11)).value();
    // Without steps the BBox size 10 by 20 is used, so three tiles are 30 by 60. The matrix
    // doubles that and moves it by 5: 2 * 30 + 5 = 65 and 2 * 60 + 5 = 125.
    EXPECT_EQ(uncoloured.area, (Rect {5, 5, 65, 125}));
    EXPECT_TRUE(uncoloured.uncoloured);
    // Steps alone do not make a tile: without a /BBox there is no visual.
    EXPECT_FALSE(pattern_visual(document, dict(document, 12)));
    auto const shading = pattern_visual(document, dict(document, 13)).value();
    // The area comes from the shading's own geometry, here an axis of length 100 widened by 25 on
    // both sides.
    EXPECT_EQ(shading.area, (Rect {0, -25, 100, 25}));
    EXPECT_FALSE(shading.uncoloured);
    EXPECT_FALSE(pattern_visual(document, dict(document, 14)));
    auto const mesh = pattern_visual(document, dict(document, 15)).value();
    // A mesh without a /BBox has no known extent, yet the pattern still gets a visual. Callers
    // must check area before they use it.
    EXPECT_FALSE(mesh.area);
    auto const unknown = pattern_visual(document, dict(document, 16)).value();
    EXPECT_FALSE(unknown.area);
    // An unknown pattern type is passed on as it was read, not replaced or refused.
    EXPECT_EQ(unknown.pattern_type, 7);
    auto const flattened = pattern_visual(document, dict(document, 17)).value();
    // An all-zero matrix maps the tiles onto one point. The area is dropped but the visual stays,
    // unlike a form with such a matrix, which gets no visual.
    EXPECT_FALSE(flattened.area);
}

TEST(ShadingVisualTest, AreasByType)
{
    struct Case {
        std::string_view shading;
        std::optional<Rect> area;
    };
    // An axis is widened by a quarter of its length on both sides: length 40 at x = 10 gives x
    // from 0 to 20. Circles give the box round both, with a radius of -5 counted as 5. A type 1
    // domain is the unit square by default, and [2 0 0 3] is put in order before the matrix takes
    // 2 to 14 and 3 to 16. The distance between the coordinates ±1.7e308 overflows a double, so
    // that row has no area. A usable /BBox wins over /Coords, and one of zero width is ignored.
    Case const cases[] = {
        {"<< /ShadingType 2 /Coords [0 0 100 0] >>", Rect {0, -25, 100, 25}},
        {"<< /ShadingType 2 /Coords [10 0 10 40] >>", Rect {0, 0, 20, 40}},
        {"<< /ShadingType 2 /Coords [0 0 0 0] >>", std::nullopt},
        {"<< /ShadingType 2 /Coords [0 0 100] >>", std::nullopt},
        {"<< /ShadingType 2 /Coords [-1.7e308 0 1.7e308 0] >>", std::nullopt},
        {"<< /ShadingType 3 /Coords [50 50 0 50 50 40] >>", Rect {10, 10, 90, 90}},
        {"<< /ShadingType 3 /Coords [0 0 -5 100 0 10] >>", Rect {-5, -10, 110, 10}},
        {"<< /ShadingType 1 >>", Rect {0, 0, 1, 1}},
        {"<< /ShadingType 1 /Domain [2 0 0 3] /Matrix [2 0 0 2 10 10] >>", Rect {10, 10, 14, 16}},
        {"<< /ShadingType 1 /Domain [0 1] >>", std::nullopt},
        {"<< /ShadingType 4 >>", std::nullopt},
        {"<< /ShadingType 6 /BBox [0 0 5 5] >>", Rect {0, 0, 5, 5}},
        {"<< /ShadingType 2 /BBox [5 5 0 0] /Coords [0 0 100 0] >>", Rect {0, 0, 5, 5}},
        {"<< /ShadingType 2 /BBox [0 0 0 5] /Coords [0 0 100 0] >>", Rect {0, -25, 100, 25}},
        {"<< >>", std::nullopt},
    };
    std::vector<std::string> bodies;
    for (auto const& c : cases) {
        bodies.emplace_back(c.shading);
    }
    auto const document = values(bodies);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].shading);
        // Compares optionals, so a row without an area fails if a box appears. The sums in the
        // table are exact in doubles, so no tolerance is needed.
        EXPECT_EQ(shading_box(document.objects, dict(document, static_cast<std::uint32_t>(10 + i))), cases[i].area);
    }
}

TEST(ShadingVisualTest, StopsAxisExtendAndSummary)
{
    // Object 11 is the function t squared, shared by several of the shadings. It takes a number in
    // the sequence, so the shadings are 10 and 12 to 16.
    auto const document = values({
        "<< /ShadingType 2 /Coords [0 0 100 0] /Extend [true false] /ColorSpace /DeviceRGB /Domain [0 1] /Function "
        "<< /FunctionType 3 /Domain [0 1] /Bounds [0.25 0.75] /Encode [0 1 0 1 0 1] /Functions [11 0 R 11 0 R 11 0 "
        "R] >> >>",
        "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0] /C1 [1 1 1] /N 2 >>",
        "<< /ShadingType 2 /Coords [0 0 1 1] /Domain [1 0] /Function 11 0 R >>",
        "<< /ShadingType 3 /Coords [0 0 0 0 0 1] /Domain [0 1] /Function << /FunctionType 3 /Domain [0 1] /Bounds [0 "
        "1] /Functions [11 0 R 11 0 R 11 0 R] >> /Extend [1 true] >>",
        "<< /ShadingType 2 /Coords [0 0 1 1] /Function << /FunctionType 2 /C0 [0 0 0] /C1 [1 1 1 1] >> >>",
        "<< /ShadingType 1 /Function 11 0 R /ColorSpace [/ICCBased 16 0 R] >>",
        "<< /ShadingType 2 /Coords [0 0 1 1] /Domain [0.5 0.5] /Function [11 0 R 11 0 R] >>",
    });
    auto const axial = shading_visual(document.objects, dict(document, 10));
    EXPECT_EQ(axial.shading_type, 2);
    EXPECT_EQ(axial.axis, (std::array {0.0, 0.0, 100.0, 0.0}));
    EXPECT_EQ(axial.extend, (std::array {true, false}));
    EXPECT_EQ(axial.function_type, 3);
    EXPECT_EQ(axial.color_space, "DeviceRGB");
    EXPECT_EQ(axial.summary, "axial (type 2), DeviceRGB");
    // The two ends of the domain plus the two bounds inside it make four stops. The ASSERT
    // protects the indexed reads further down.
    ASSERT_EQ(axial.stops.size(), 4U);
    std::vector<double> ts;
    std::vector<double> positions;
    for (auto const& stop : axial.stops) {
        ts.push_back(stop.t);
        positions.push_back(stop.position);
    }
    EXPECT_EQ(ts, (std::vector {0.0, 0.25, 0.75, 1.0}));
    EXPECT_EQ(positions, (std::vector {0.0, 0.25, 0.75, 1.0}));
    // Each bound starts a segment encoded from 0, and t = 1 ends the last.
    EXPECT_EQ(axial.stops[1].color, (std::vector {0.0, 0.0, 0.0}));
    EXPECT_EQ(axial.stops[2].color, (std::vector {0.0, 0.0, 0.0}));
    EXPECT_EQ(axial.stops[3].color, (std::vector {1.0, 1.0, 1.0}));

    auto const reversed = shading_visual(document.objects, dict(document, 12));
    ASSERT_EQ(reversed.stops.size(), 2U);
    // A falling domain [1 0] keeps its direction: the first stop is t = 1 at position 0. Position
    // is thus the share of the way from the first domain value to the second, not t itself.
    EXPECT_EQ(reversed.stops[0].t, 1.0);
    EXPECT_EQ(reversed.stops[0].position, 0.0);
    EXPECT_EQ(reversed.stops[1].t, 0.0);
    EXPECT_EQ(reversed.stops[1].position, 1.0);
    // The colour belongs to t and not to the position: t squared at t = 1 is 1, although this stop
    // stands at position 0.
    EXPECT_EQ(reversed.stops[0].color, (std::vector {1.0, 1.0, 1.0}));
    EXPECT_EQ(reversed.axis, (std::array {0.0, 0.0, 1.0, 1.0}));

    auto const radial = shading_visual(document.objects, dict(document, 13));
    EXPECT_EQ(radial.stops.size(), 2U) << "bounds on the domain's ends add no stops";
    // The 1 in /Extend [1 true] is not a boolean and counts as false. It does not spoil the entry
    // after it.
    EXPECT_EQ(radial.extend, (std::array {false, true}));
    // The axis is kept for axial shadings; a radial one leaves it unset, though it has six
    // coordinates.
    EXPECT_FALSE(radial.axis);

    auto const mismatched = shading_visual(document.objects, dict(document, 14));
    // /C0 has three values and /C1 has four, so the function cannot be evaluated. The stops remain
    // with empty colours, which means that code drawing them must handle a stop without a colour.
    ASSERT_EQ(mismatched.stops.size(), 2U);
    EXPECT_TRUE(mismatched.stops[0].color.empty());
    EXPECT_TRUE(mismatched.stops[1].color.empty());

    auto const function_based = shading_visual(document.objects, dict(document, 15));
    // A type 1 shading runs over two inputs, so there is no single t to place stops on. The
    // function type is still reported.
    EXPECT_TRUE(function_based.stops.empty());
    EXPECT_EQ(function_based.function_type, 2);
    EXPECT_EQ(function_based.extend, (std::array {false, false}));

    auto const flat = shading_visual(document.objects, dict(document, 16));
    ASSERT_EQ(flat.stops.size(), 2U);
    // Domain [0.5 0.5] has no length, so the share of the way would be 0 divided by 0. Position 0
    // is given for the end stop instead.
    EXPECT_EQ(flat.stops[1].position, 0.0);
    // For an array of functions the type reported is that of its members, both of type 2 here.
    EXPECT_EQ(flat.function_type, 2);
    // The outputs of the array's members are joined: two functions with three values each make
    // six.
    EXPECT_EQ(flat.stops[0].color.size(), 6U);
}

TEST(FunctionEvaluationTest, ExponentialStitchingArraysAndTheDepthBound)
{
    // Objects 17 to 20 each wrap the next object and 21 is the function at the bottom. Object 10
    // squares its input and object 12 returns it unchanged, which shows which segment of a
    // stitching function was taken.
    auto const document = values({
        "<< /FunctionType 2 /C0 [0 0 0] /C1 [1 1 1] /N 2 >>",
        "<< /FunctionType 2 /C0 [0 0 0] /C1 [1 1 1 1] >>",
        "<< /FunctionType 2 /Domain [0 2] >>",
        "<< /FunctionType 2 /C0 [1] /C1 [3] /N /Bad >>",
        "<< /FunctionType 3 /Domain [0 1] /Bounds [0.5] /Encode [1 0 0 1] /Functions [10 0 R 12 0 R] >>",
        "<< /FunctionType 3 /Domain [0 1] /Bounds [0.5] /Functions [10 0 R] >>",
        "<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 8 >>",
        "<< /FunctionType 3 /Domain [0 1] /Functions [18 0 R] >>",
        "<< /FunctionType 3 /Domain [0 1] /Functions [19 0 R] >>",
        "<< /FunctionType 3 /Domain [0 1] /Functions [20 0 R] >>",
        "<< /FunctionType 3 /Domain [0 1] /Functions [21 0 R] >>",
        "<< /FunctionType 2 /C0 [0.25] /C1 [0.75] >>",
        "<< /FunctionType 3 /Domain [0 1] /Bounds [0.5 0.5] /Functions [10 0 R 12 0 R 13 0 R] >>",
        "<< /FunctionType 3 /Domain [0 1] /Functions 10 0 R >>",
    });
    // Starts at depth 0 unless told otherwise, so a check can begin partway towards the depth
    // bound without a deeper file.
    auto const at = [&](std::uint32_t number, double x, std::uint8_t depth = 0) {
        return evaluate_function(document.objects, object(document, number), depth, x);
    };
    EXPECT_EQ(at(10, 0.5), (std::vector {0.25, 0.25, 0.25}));
    EXPECT_EQ(at(10, 2), (std::vector {1.0, 1.0, 1.0})) << "x is clamped into the domain";
    // /C0 and /C1 of different lengths fail the whole evaluation. The shorter one is not padded.
    EXPECT_FALSE(at(11, 0.5));
    EXPECT_EQ(at(12, 1.5), (std::vector {1.5})) << "C0 [0], C1 [1] and N 1 by default";
    EXPECT_EQ(at(13, 0.5), (std::vector {2.0})) << "an exponent of another type counts as 1";
    // Below the bound, segment 0 maps 0..0.5 onto 1..0.
    EXPECT_EQ(at(14, 0.25), (std::vector {0.25, 0.25, 0.25}));
    // The second segment maps 0.5..1 onto 0..1, so 0.75 arrives as 0.5. Object 12 gives it back
    // unchanged as one value, where object 10 would give three values of 0.25.
    EXPECT_EQ(at(14, 0.75), (std::vector {0.5}));
    EXPECT_FALSE(at(15, 0.75)) << "no function for the second segment";
    EXPECT_FALSE(at(16, 0.5)) << "sampled functions are not evaluated";
    // Object 17 nests 17 -> 18 -> 19 -> 20 -> 21: five levels, 0 to 4.
    EXPECT_EQ(at(17, 0.5), (std::vector {0.5}));
    // Now object 21 is reached at level 5 instead of 4, and the failure at the bottom makes the
    // whole chain fail.
    EXPECT_FALSE(at(17, 0.5, 1)) << "starting one level deeper reaches the bound";
    // The bound holds for the starting depth too, even for a function that nests nothing.
    EXPECT_FALSE(at(10, 0.5, max_function_depth));
    // With bounds 0.5 and 0.5 the middle segment has no width. The last one is taken and its start
    // is encoded as 0, so object 13 gives its /C0 of 1; object 12 would have given 0.
    EXPECT_EQ(at(22, 0.5), (std::vector {1.0})) << "bounds that x equals pick the segment after them";
    // /Functions must be an array. A single reference is not taken as an array of one.
    EXPECT_FALSE(at(23, 0.5));

    // Mixes a direct member with a reference, so members must be resolved before evaluation. Their
    // outputs are joined in array order: three values of 0.25, then object 21's 0.25 + 0.5 * 0.5 =
    // 0.5.
    raw::Object array {raw::Array {object(document, 10), raw::Object {ObjRef {21, 0}, {}}}, {}};
    EXPECT_EQ(evaluate_function(document.objects, array, 0, 0.5), (std::vector {0.25, 0.25, 0.25, 0.5}));
    raw::Object with_bad {raw::Array {object(document, 10), raw::Object {ObjRef {11, 0}, {}}}, {}};
    // One failing member fails the array. Leaving it out would shift the outputs after it onto the
    // wrong components.
    EXPECT_FALSE(evaluate_function(document.objects, with_bad, 0, 0.5));
    EXPECT_FALSE(evaluate_function(document.objects, raw::Object {std::int64_t {3}, {}}, 0, 0.5));
}

// Arrays of arrays are not valid functions, but a file may hold them: each
// level multiplies the work, so an evaluation reads at most a fixed number
// of functions and gives at most a fixed number of values.
TEST(FunctionEvaluationTest, HostileNestingIsRefusedNotFollowed)
{
    std::string wide_c0;
    std::string wide_c1;
    // Running up to and including the limit makes one value too many. Both arrays grow together,
    // so the refusal below comes from their size and not from a mismatch of lengths.
    for (std::size_t i = 0; i <= max_function_outputs; ++i) {
        wide_c0 += "0 ";
        wide_c1 += "1 ";
    }
    auto const document = values({
        // 10: four levels of eight arrays over the function 14: 4096 leaves.
        "[11 0 R 11 0 R 11 0 R 11 0 R 11 0 R 11 0 R 11 0 R 11 0 R]",
        "[12 0 R 12 0 R 12 0 R 12 0 R 12 0 R 12 0 R 12 0 R 12 0 R]",
        "[13 0 R 13 0 R 13 0 R 13 0 R 13 0 R 13 0 R 13 0 R 13 0 R]",
        "[14 0 R 14 0 R 14 0 R 14 0 R 14 0 R 14 0 R 14 0 R 14 0 R]",
        "<< /FunctionType 2 /C0 [0] /C1 [1] >>",
        "<< /FunctionType 2 /C0 [" + wide_c0 + "] /C1 [" + wide_c1 + "] >>",
        // 16: two levels of eight, 64 leaves: within the limits.
        "[13 0 R 13 0 R 13 0 R 13 0 R 13 0 R 13 0 R 13 0 R 13 0 R]",
    });
    // Function 14 lies at level 4 here, which the depth bound allows. It is the 8 * 8 * 8 * 8 =
    // 4096 leaves that must be refused.
    EXPECT_FALSE(evaluate_function(document.objects, object(document, 10), 0, 0.5));
    EXPECT_FALSE(evaluate_function(document.objects, object(document, 15), 0, 0.5));
    auto const fine = evaluate_function(document.objects, object(document, 16), 0, 0.5);
    ASSERT_TRUE(fine);
    // Objects 16 and 13 are two levels of eight, and each leaf gives one value: 8 * 8 = 64.
    EXPECT_EQ(fine->size(), 64U);
}

// A bad width or height refuses the image, as nothing can be laid out without them. A bad bit
// depth just leaves that one fact unset.
TEST(ImageVisualTest, SizesMasksAndColourSpaces)
{
    auto const document = values({
        "<< /Subtype /Image /Width 640 /Height 480 /BitsPerComponent 8 /ColorSpace /DeviceRGB /SMask 99 0 R >>",
        "<< /Subtype /Image /Width 0 /Height 480 >>",
        "<< /Subtype /Image /Width 10 /Height -1 >>",
        "<< /Subtype /Image /Width 10 /Height 10 /ImageMask true /ColorSpace /DeviceRGB /BitsPerComponent 8 >>",
        "<< /Subtype /Image /Width 4294967296 /Height 1 >>",
        "<< /Subtype /Image /Width 2 /Height 3 /BitsPerComponent -1 /ColorSpace [/Indexed /DeviceRGB 1 <000000ffffff>] "
        ">>",
        "<< /Subtype /Image /Width 2.0 /Height 3 >>",
    });
    auto const rgb = image_visual(document.objects, dict(document, 10)).value();
    EXPECT_EQ(rgb.width, 640U);
    EXPECT_EQ(rgb.height, 480U);
    EXPECT_EQ(rgb.bits_per_component, 8U);
    EXPECT_EQ(rgb.color_space, "DeviceRGB");
    // No object 99 exists in this file: the presence of the /SMask entry is what counts, not
    // whether it can be read.
    EXPECT_TRUE(rgb.has_smask);
    EXPECT_FALSE(rgb.image_mask);
    EXPECT_FALSE(image_visual(document.objects, dict(document, 11)));
    EXPECT_FALSE(image_visual(document.objects, dict(document, 12)));
    auto const mask = image_visual(document.objects, dict(document, 13)).value();
    EXPECT_TRUE(mask.image_mask);
    // A stencil mask has one bit per sample by definition, so the 8 in the dictionary is overruled
    // and its colour space is dropped.
    EXPECT_EQ(mask.bits_per_component, 1U);
    EXPECT_FALSE(mask.color_space);
    // 4294967296 is 2^32, one more than 32 unsigned bits hold. A plain cast would turn it into 0,
    // so the range has to be checked first.
    EXPECT_FALSE(image_visual(document.objects, dict(document, 14)));
    auto const indexed = image_visual(document.objects, dict(document, 15)).value();
    // A depth of -1 is left out, while the size 2 by 3 and the colour space are still reported.
    EXPECT_FALSE(indexed.bits_per_component);
    EXPECT_EQ(indexed.color_space, "Indexed (Base=DeviceRGB, HiVal=1)");
    EXPECT_FALSE(indexed.has_smask);
    // A width written as the real 2.0 is refused, though its value is whole.
    EXPECT_FALSE(image_visual(document.objects, dict(document, 16)));
}

TEST(FormVisualTest, AreaAndThePageWhoseResourcesItUses)
{
    std::string const draws = "q /Fm0 Do /Fm1 Do Q";
    // Pages 3 and 5 (indices 2 and 4) draw the forms.
    auto const document = fixture("", "/XObject << /Fm0 10 0 R /Fm1 11 0 R >>",
        [&](PdfBuilder& builder) {
            // Object 10 has /Resources, if empty ones, and 11 has none. Objects 12 and 13 have no
            // usable area: the first through its box, the second through its matrix.
            builder
                .add_stream(10,
                    "/Type /XObject /Subtype /Form /BBox [0 0 50 25] /Matrix [2 0 0 2 10 10] /Resources << >>",
                    "0 0 5 5 re f")
                .add_stream(11, "/Type /XObject /Subtype /Form /BBox [0 0 50 25]", "0 0 5 5 re f")
                .add_stream(12, "/Type /XObject /Subtype /Form /BBox [0 0 0 25]", "")
                .add_stream(13, "/Type /XObject /Subtype /Form /BBox [0 0 5 5] /Matrix [0 0 0 0 0 0]", "");
        },
        {"", draws, "", draws});
    // The first page comes from the fixture's own content argument and the other four from the
    // list, which is why the list's second entry is page index 2.
    ASSERT_EQ(document.pages.size(), 5U);
    auto const own = xobject_visual(document, dict(document, 10), ObjRef {10, 0}).value();
    // The matrix doubles the box and moves it by 10: 2 * 50 + 10 = 110 and 2 * 25 + 10 = 60.
    EXPECT_EQ(own.area, (Rect {10, 10, 110, 60}));
    // Even an empty /Resources counts as the form's own, so no page is named although two pages
    // draw it.
    EXPECT_FALSE(own.page);
    auto const borrowed = xobject_visual(document, dict(document, 11), ObjRef {11, 0}).value();
    // Without resources of its own the form borrows those of the first page that draws it, index 2
    // and not 4.
    EXPECT_EQ(borrowed.page, 2U);
    EXPECT_EQ(borrowed.area, (Rect {0, 0, 50, 25}));
    EXPECT_FALSE(xobject_visual(document, dict(document, 12), ObjRef {12, 0}));
    EXPECT_FALSE(xobject_visual(document, dict(document, 13), ObjRef {13, 0}));
    EXPECT_TRUE(std::holds_alternative<FormVisual>(object_visual(document, ObjRef {11, 0}).value()));
}

// Page 0 draws A and B and the form, page 1 draws A and the form, and the form draws C. B thus
// depends on page 0 alone, which shows whether a change of that page reaches the answer.
TEST(DrawnResourcesTest, GatheredOnceUntilAPageChanges)
{
    auto document = fixture("BT /F1 10 Tf 10 10 Td (AB) Tj ET /Fm0 Do", "/XObject << /Fm0 10 0 R >>",
        [](PdfBuilder& builder) {
            builder.add_stream(10, "/Type /XObject /Subtype /Form /BBox [0 0 5 5]", "BT /F1 10 Tf (C) Tj ET");
        },
        {"BT /F1 10 Tf (A) Tj ET /Fm0 Do"});
    // Nothing kept in memory: every page read is captured again, so a
    // second answer gathered from the pages would capture them again too.
    document.captured.set_budget(0);
    auto const gathered = drawn_resources(document);
    // Codes are sorted and free of repeats, though A and C are drawn on both pages. 67 comes from
    // inside the form, so text in forms counts for its font as well.
    EXPECT_EQ(gathered->font_codes.at(ObjRef {5, 0}), (std::vector<std::uint32_t> {65, 66, 67}));
    EXPECT_EQ(gathered->form_pages.at(ObjRef {10, 0}), 0U);
    EXPECT_EQ(drawn_resources(document), gathered);
    EXPECT_EQ(font_visual(document, ObjRef {5, 0}).value().used_count, 3U);

    // Replaces what is known of page 0 with nothing. This must make the gathered answer stale, or
    // the checks below would still see B.
    document.captured.set(0, std::nullopt);
    auto const again = drawn_resources(document);
    EXPECT_NE(again, gathered);
    // C remains because page 1 draws the form too, and for the same reason the form's first page
    // moves from 0 to 1.
    EXPECT_EQ(again->font_codes.at(ObjRef {5, 0}), (std::vector<std::uint32_t> {65, 67}));
    EXPECT_EQ(again->form_pages.at(ObjRef {10, 0}), 1U);
}

// A CIDFont is used wherever its Type0 parent is, whether the parent
// lists it directly or through an array object of its own.
TEST(FontVisualTest, ADescendantCountsTheCodesOfItsParent)
{
    // The content selects the two Type0 fonts and no CIDFont, so the descendants can get their
    // counts through their parents alone. Identity-H reads two bytes per code: three codes for /F3
    // and one for /F4.
    auto document = fixture("BT /F3 10 Tf 10 50 Td <000100020003> Tj ET BT /F4 10 Tf <0007> Tj ET",
        "/Font << /F3 11 0 R /F4 21 0 R >>", [](PdfBuilder& builder) {
            builder
                .add_object(11,
                    "<< /Type /Font /Subtype /Type0 /BaseFont /Cid /Encoding /Identity-H /DescendantFonts [12 0 R] >>")
                .add_object(12,
                    "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Cid /CIDSystemInfo << /Registry (Adobe) "
                    "/Ordering (Identity) /Supplement 0 >> /FontDescriptor 13 0 R >>")
                .add_object(13, "<< /Type /FontDescriptor /FontName /Cid /Flags 32 >>")
                .add_object(21,
                    "<< /Type /Font /Subtype /Type0 /BaseFont /Other /Encoding /Identity-H /DescendantFonts 23 0 R >>")
                .add_object(22,
                    "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /Other /CIDSystemInfo << /Registry (Adobe) "
                    "/Ordering (Identity) /Supplement 0 >> /FontDescriptor 13 0 R >>")
                .add_object(23, "[22 0 R]")
                .add_object(24,
                    "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Alone /CIDSystemInfo << /Registry (Adobe) "
                    "/Ordering (Identity) /Supplement 0 >> /FontDescriptor 13 0 R >>");
        });
    EXPECT_EQ(font_visual(document, ObjRef {11, 0}).value().used_count, 3U);
    EXPECT_EQ(type0_parents(document, ObjRef {12, 0}), (std::vector<ObjRef> {{11, 0}}));
    EXPECT_EQ(font_visual(document, ObjRef {12, 0}).value().used_count, 3U);
    // Object 21 names its descendants through the array object 23. A search that looked for direct
    // arrays alone would miss this parent and leave the count at 0.
    EXPECT_EQ(type0_parents(document, ObjRef {22, 0}), (std::vector<ObjRef> {{21, 0}}));
    EXPECT_EQ(font_visual(document, ObjRef {22, 0}).value().used_count, 1U);
    EXPECT_EQ(font_visual(document, ObjRef {24, 0}).value().used_count, 0U) << "a CIDFont nothing uses";
}

TEST(FontVisualTest, UsedCodesWidthsAndSamples)
{
    std::string content = "BT /F2 10 Tf 10 10 Td (AB) Tj ET BT /F3 10 Tf 10 50 Td <";
    // Writes the codes 1 to 200 as two-byte hex. The + 1 keeps code 0 out, since that one has a
    // special meaning on degraded captures.
    for (int code = 0; code < 200; ++code) {
        content += fmt::format("{:04X}", code + 1);
    }
    content += "> Tj ET";
    auto document = fixture(content, "/Font << /F2 10 0 R /F3 11 0 R >>", [](PdfBuilder& builder) {
        builder
            .add_object(10,
                "<< /Type /Font /Subtype /TrueType /BaseFont /Arial /FirstChar 65 /LastChar 66 /Widths [500 600] "
                "/FontDescriptor 12 0 R >>")
            .add_object(11,
                "<< /Type /Font /Subtype /Type0 /BaseFont /Cid /Encoding /Identity-H /DescendantFonts [<< /Type /Font "
                "/Subtype /CIDFontType2 /BaseFont /Cid /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) "
                "/Supplement 0 >> /FontDescriptor 17 0 R /CIDToGIDMap /Identity >>] >>")
            .add_object(12, "<< /Type /FontDescriptor /FontName /Arial /Flags 32 /FontFile2 13 0 R >>")
            .add_stream(13, "/Length1 4", "true")
            .add_object(14, "<< /Type /Font /Subtype /Type1 /BaseFont /Unused /FirstChar 32 /Widths [0 500 0 250] >>")
            .add_object(15,
                "<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+Arial /FontDescriptor 12 0 R /FirstChar 65 "
                "/Widths [1] >>")
            .add_object(17, "<< /Type /FontDescriptor /FontName /Cid /Flags 32 /Ascent 700 /Descent -200 >>")
            .add_object(
                16, "<< /Type /Font /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] /FirstChar 0 /Widths [1] >>");
    });
    auto const embedded = font_visual(document, ObjRef {10, 0}).value();
    EXPECT_EQ(embedded.kind, FontVisualKind::Embedded);
    EXPECT_EQ(embedded.used_count, 2U);
    ASSERT_EQ(embedded.glyphs.size(), 2U);
    // The text of a glyph is its code in hex, two digits for a simple font: 65 is 41. The
    // composite font below shows four.
    EXPECT_EQ(embedded.glyphs[0].text, "41");
    EXPECT_EQ(embedded.glyphs[1].code, 66U);
    ASSERT_EQ(embedded.sample.size(), 13U);
    EXPECT_EQ(embedded.sample[0].code, 65U);
    EXPECT_EQ(embedded.sample[2].text, "20");

    // The page must be sound at the start, or the added code 0 would not count and the first check
    // below would prove nothing.
    EXPECT_FALSE(document.captured.at(0)->degraded);
    // A code 0 counts on a sound capture only: on a degraded one it means
    // the code is not known.
    auto& page = *document.captured.edit(0);
    // Copies an item drawn with this font, so the new one belongs to the same font and differs in
    // its code alone.
    auto unknown_code = page.items.front();
    unknown_code.glyph.code = 0;
    page.items.push_back(unknown_code);
    // The edit reaches the count at once: 65, 66 and 0 make three, so an answer gathered before
    // the edit must not be reused.
    EXPECT_EQ(font_visual(document, ObjRef {10, 0}).value().used_count, 3U);
    page.degraded = "the capture lost its way";
    EXPECT_EQ(font_visual(document, ObjRef {10, 0}).value().used_count, 2U);
    // Puts the page back as it was. With the extra item left on a sound page, the count at the end
    // of the test would be 3 and not 2.
    page.degraded.reset();
    page.items.pop_back();

    auto const cid = font_visual(document, ObjRef {11, 0}).value();
    EXPECT_EQ(cid.used_count, 200U);
    // used_count tells the full number, while the list of glyphs is cut at max_font_glyphs. The
    // codes run upwards from 1, so the cut keeps the lowest, up to 96.
    ASSERT_EQ(cid.glyphs.size(), max_font_glyphs);
    EXPECT_EQ(cid.glyphs.front().text, "0001");
    EXPECT_EQ(cid.glyphs.back().code, 96U);
    EXPECT_TRUE(cid.sample.empty());
    // The descriptor of the descendant, object 17, names no font file. The lookup has to go
    // through the Type0 font to find that out.
    EXPECT_EQ(cid.kind, FontVisualKind::NotEmbedded);

    auto const unused = font_visual(document, ObjRef {14, 0}).value();
    EXPECT_EQ(unused.used_count, 0U);
    // With no code used, the glyphs come from /Widths instead. From /FirstChar 32 the widths 0,
    // 500, 0 and 250 leave 33 and 35, as a zero width is skipped.
    ASSERT_EQ(unused.glyphs.size(), 2U);
    EXPECT_EQ(unused.glyphs[0].code, 33U);
    EXPECT_EQ(unused.glyphs[1].code, 35U);
    EXPECT_TRUE(unused.sample.empty());

    EXPECT_TRUE(font_visual(document, ObjRef {15, 0}).value().sample.empty()) << "a subset";
    auto const type3 = font_visual(document, ObjRef {16, 0}).value();
    EXPECT_EQ(type3.kind, FontVisualKind::Type3);
    EXPECT_TRUE(type3.sample.empty());
    // An object that is not in the file gives no visual, in contrast to the unused font above,
    // which gets one with a count of 0.
    EXPECT_FALSE(font_visual(document, ObjRef {99, 0}));
    auto const chosen = object_visual(document, ObjRef {10, 0}).value();
    EXPECT_EQ(std::get<std::shared_ptr<FontVisual const>>(chosen)->used_count, 2U);
}

TEST(DecodedDataTest, RawAndDecodedBytes)
{
    // Uses the builder directly because the test needs the bytes of the file itself, to compare
    // them with the offsets reported for a stream.
    PdfBuilder builder;
    builder.add_object(1, "<< /Type /Catalog /Pages 2 0 R >>")
        .add_object(2, "<< /Type /Pages /Kids [] /Count 0 >>")
        .add_stream(10, "", "hello", {testkit::StreamEncoding::Flate})
        .add_stream(11, "/Filter /DCTDecode", "jpeg")
        .add_object(12, "<< /Not /AStream >>");
    builder.add_trailer_entry("Root", "1 0 R");
    auto const bytes = builder.build_shared();
    auto const document = load_document("fixture.pdf", bytes).value();
    auto const flate = decoded_data(document, 10, 0, 0).value();
    ASSERT_TRUE(flate.decoded);
    EXPECT_EQ(raw::as_text(*flate.decoded), "hello");
    EXPECT_EQ(flate.filters, (std::vector<std::string> {"FlateDecode"}));
    EXPECT_TRUE(flate.clean);
    // data_start and data_end are offsets into the file and enclose the encoded bytes. raw must be
    // exactly that range, before any filter is applied.
    EXPECT_EQ(flate.raw.size(), flate.data_end - flate.data_start);
    EXPECT_TRUE(
        std::equal(flate.raw.begin(), flate.raw.end(), bytes->begin() + static_cast<std::ptrdiff_t>(flate.data_start)));
    auto const jpeg = decoded_data(document, 11, 0, 0).value();
    // For the DCTDecode stream clean is false, yet the call succeeds and the raw bytes can still
    // be shown.
    EXPECT_FALSE(jpeg.clean);
    EXPECT_EQ(std::string(jpeg.raw.begin(), jpeg.raw.end()), "jpeg");
    // A dictionary without stream data and an object number that does not exist both give nothing,
    // not an empty result.
    EXPECT_FALSE(decoded_data(document, 12, 0, 0));
    EXPECT_FALSE(decoded_data(document, 13, 0, 0));
    // Object 10 decoded well above with a last argument of 0; with 7 the same object gives nothing
    // and does not fall back to the earlier result.
    EXPECT_FALSE(decoded_data(document, 10, 0, 7));
}

} // namespace
} // namespace quorven::core::visual

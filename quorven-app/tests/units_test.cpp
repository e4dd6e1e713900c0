/*
 * Checks how numbers, lengths and counts are written, which unit a page's lengths are shown in,
 * and where the rulers put their ticks and labels. The display unit pairs the user's chosen unit
 * with the page's /UserUnit factor, and ruler_ticks takes the same two values, so both must treat
 * the factor alike. Small PDFs built in memory supply pages with good, bad and absent factors. The
 * ruler tests pass plain numbers and need no document.
 */
#include "center/canvas/rulers.h"
#include "document_state.h"
#include "units.h"

#include <quorven/testing/pdf_builder.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quorven::app::units {
namespace {

TEST(UnitsTest, Decimals)
{
    // `decimals` is an upper limit: trailing zeros are dropped, so 2.5 with two decimals stays
    // "2.5".
    struct Case {
        double value;
        std::uint16_t decimals;
        char const* text;
    };
    double const nan = std::numeric_limits<double>::quiet_NaN();
    double const inf = std::numeric_limits<double>::infinity();
    Case const cases[] = {
        {2.5, 2, "2.5"},
        {2.0, 2, "2"},
        {-0.001, 2, "0"},
        {-0.004, 2, "0"},
        {-0.0, 2, "0"},
        {-0.0, 0, "0"},
        {612.0, 3, "612"},
        {0.1234, 3, "0.123"},
        {10.0, 0, "10"},
        {100.0, 0, "100"},
        {10.50, 1, "10.5"},
        // 0.125 is exact, so its tie goes to the even digit; 0.375 too.
        {0.125, 2, "0.12"},
        {0.375, 2, "0.38"},
        // 2.675 is stored just below, so it rounds down.
        {2.675, 2, "2.67"},
        {-1.5, 0, "-2"},
        {1e21, 0, "1000000000000000000000"},
        {nan, 2, "NaN"},
        {inf, 2, "inf"},
        {-inf, 0, "-inf"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.text);
        // Zeros may be trimmed only after a decimal point, or 10 and 100 with no decimals would
        // become "1". The sign is dropped when the rounded value is zero: -0.004 gives "0", not
        // "-0". Large values are written out in digits, never with an exponent.
        EXPECT_EQ(format_decimal(c.value, c.decimals), c.text);
    }
}

TEST(UnitsTest, LengthsInEveryUnit)
{
    // The lengths come in as points, 72 to the inch: 612 / 72 = 8.5 in, 612 × 96 / 72 = 816 px,
    // 595.2756 × 25.4 / 72 = 210 mm. Finer results for larger units: one point is 0.014 in with
    // three decimals but 0.35 mm with two.
    struct Case {
        LengthUnit unit;
        double points;
        char const* text;
    };
    Case const cases[] = {
        {LengthUnit::Pt, 612.0, "612 pt"},
        {LengthUnit::Mm, 595.2756, "210 mm"},
        {LengthUnit::In, 612.0, "8.5 in"},
        {LengthUnit::Px, 612.0, "816 px"},
        {LengthUnit::In, 1.0, "0.014 in"},
        {LengthUnit::Mm, 1.0, "0.35 mm"},
        {LengthUnit::Pt, 1.005, "1 pt"},
        {LengthUnit::Px, -0.001, "0 px"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(format_length(c.unit, c.points), c.text);
    }
}

TEST(UnitsTest, CountsWithSeparators)
{
    // The rows stand at the group borders: 999 has no comma, 100000 must not begin with one, and
    // the largest 64-bit value needs six.
    struct Case {
        std::uint64_t count;
        char const* text;
    };
    Case const cases[] = {
        {0, "0"},
        {999, "999"},
        {1000, "1,000"},
        {100000, "100,000"},
        {1234567, "1,234,567"},
        {std::numeric_limits<std::uint64_t>::max(), "18,446,744,073,709,551,615"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(format_count(c.count), c.text);
    }
}

// Builds a document of one page, 200 by 200. The text is pasted as it is into the page's
// dictionary, so an empty string means a page without the entry.
raw::Bytes page_with_user_unit(std::string_view user_unit)
{
    return quorven::testkit::PdfBuilder {}
        .add_object(1, "<< /Type /Catalog /Pages 2 0 R >>")
        .add_object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
        .add_object(3, fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] {} >>", user_unit))
        .set_root(raw::ObjRef {1, 0})
        .build();
}

TEST(UnitsTest, DisplayUnitTakesThePagesUserUnit)
{
    state::AppState state = state::AppState::defaults();
    state.unit = LengthUnit::Mm;
    // With no document open there is no page to ask, and the factor is 1.
    EXPECT_EQ(state::display_unit(state), std::pair(LengthUnit::Mm, 1.0));

    struct Case {
        char const* entry;
        double user_unit;
    };
    Case const cases[] = {
        {"/UserUnit 2", 2.0},
        {"/UserUnit 0", 1.0},
        {"/UserUnit -3", 1.0},
        {"", 1.0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.entry);
        app::testkit::show_document(state, page_with_user_unit(c.entry));
        // The factor scales lengths, so zero and negative values are replaced by 1, just as a
        // missing entry is.
        EXPECT_EQ(state::display_unit(state), std::pair(LengthUnit::Mm, c.user_unit));
        // A page out of range counts as 1.
        state.document->view.page = 5;
        // The document has a single page, so index 5 must be caught before the page is looked up.
        EXPECT_EQ(state::display_unit(state).second, 1.0);
    }
}

// Collects the labels in the order of the ticks and skips the unlabelled ticks between them.
std::vector<std::string> labels(std::vector<scroll::Tick> const& ticks)
{
    std::vector<std::string> out;
    for (scroll::Tick const& tick : ticks) {
        if (tick.label) {
            out.push_back(*tick.label);
        }
    }
    return out;
}

TEST(RulersTest, TicksOfAPageShownAtItsOwnSize)
{
    struct Case {
        LengthUnit unit;
        double user_unit;
        std::vector<std::string> labels;
        // Page points between two ticks.
        double half_step;
    };
    Case const cases[] = {
        {LengthUnit::Pt, 1.0, {"0", "100", "200", "300", "400", "500", "600"}, 50.0},
        {LengthUnit::Mm, 1.0, {"0", "20", "40", "60", "80", "100", "120", "140", "160", "180", "200"},
            10.0 * 72.0 / 25.4},
        {LengthUnit::In, 1.0, {"0", "1", "2", "3", "4", "5", "6", "7", "8"}, 36.0},
        {LengthUnit::Pt, 2.0, {"0", "200", "400", "600", "800", "1000", "1200"}, 100.0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.labels.back());
        // The screen span and the page span are both 612, so one unit of the page's coordinates is
        // one point on the screen.
        std::vector<scroll::Tick> const ticks = scroll::ruler_ticks(c.unit, 0.0F, 612.0F, 0.0, 612.0, c.user_unit);
        EXPECT_EQ(labels(ticks), c.labels);
        ASSERT_GE(ticks.size(), 2U);
        // Between two labels stands one tick without text, half a step along.
        EXPECT_FALSE(ticks[1].label);
        // With a factor of 2 the page is 1224 points long but still drawn over 612, so the scale
        // is 0.5 and a half step of 100 points is 50 on the screen.
        double const scale = 612.0 / (612.0 * c.user_unit);
        EXPECT_NEAR(ticks[1].position - ticks[0].position, c.half_step * scale, 1e-3);
    }
    // The last labelled millimetre tick stands at 200 mm, 566.9 points.
    std::vector<scroll::Tick> const mm = scroll::ruler_ticks(LengthUnit::Mm, 0.0F, 612.0F, 0.0, 612.0, 1.0);
    // Searched from the end because an unlabelled tick at 210 mm, about 595.3 points, still fits
    // behind the one wanted.
    auto const last = std::find_if(mm.rbegin(), mm.rend(), [](scroll::Tick const& tick) { return tick.label; });
    EXPECT_NEAR(last->position, 566.929, 1e-2);
}

TEST(RulersTest, NoTicksAndBoundedTicks)
{
    // Half a screen point is too short for a ruler.
    EXPECT_TRUE(scroll::ruler_ticks(LengthUnit::Pt, 10.0F, 10.5F, 0.0, 612.0, 1.0).empty());
    // An empty page range has no scale, since working it out would divide by zero; a range that is
    // not a number has none either.
    EXPECT_TRUE(scroll::ruler_ticks(LengthUnit::Pt, 0.0F, 612.0F, 100.0, 100.0, 1.0).empty());
    EXPECT_TRUE(scroll::ruler_ticks(LengthUnit::Pt, 0.0F, 612.0F, 0.0, std::nan(""), 1.0).empty());
    // A 14,400-point page at zoom 0.1, and at a zoom far smaller still.
    for (float const screen : {1440.0F, 1.0F, -2.0F}) {
        SCOPED_TRACE(screen);
        // 14,400 points are 5,080 mm, squeezed into 1440, 1 and 2 screen points, the last running
        // backwards. The step has to grow with the range, or the list would pass its limit.
        std::vector<scroll::Tick> const ticks = scroll::ruler_ticks(LengthUnit::Mm, 0.0F, screen, 0.0, 14400.0, 1.0);
        EXPECT_LE(ticks.size(), scroll::max_ruler_ticks);
    }
    // An enormous range must neither overflow the tick count nor keep the loop running.
    EXPECT_LE(scroll::ruler_ticks(LengthUnit::Pt, 0.0F, 1e6F, 0.0, 1e300, 1.0).size(), scroll::max_ruler_ticks);
    // A ruler drawn right to left still lists its ticks by page coordinate.
    std::vector<scroll::Tick> const reversed = scroll::ruler_ticks(LengthUnit::Pt, 612.0F, 0.0F, 0.0, 612.0, 1.0);
    ASSERT_FALSE(reversed.empty());
    // Page coordinate 0 lies at screen position 612 here and still comes first.
    EXPECT_EQ(reversed.front().position, 612.0F);
    EXPECT_EQ(reversed.front().label, "0");
}

TEST(RulersTest, Tooltip)
{
    // With a factor of 1 the text ends at the sentence about the unit; other factors add their own
    // sentence, with the number written without needless zeros.
    std::string const plain = scroll::ruler_tooltip(1.0);
    EXPECT_TRUE(plain.starts_with("Ruler origin: the top-left corner of the page as shown"));
    EXPECT_TRUE(plain.ends_with("Values are in the unit chosen in the status bar."));
    EXPECT_TRUE(scroll::ruler_tooltip(2.0).ends_with(
        " This page has /UserUnit 2: lengths are the coordinates in the file times 2."));
    EXPECT_TRUE(scroll::ruler_tooltip(0.75).ends_with("/UserUnit 0.75: lengths are the coordinates in the file "
                                                      "times 0.75."));
}

} // namespace
} // namespace quorven::app::units

/*
 * Steps a small toolbar through frames of chosen length and checks when its tooltip appears, how
 * it fades and where it stands. A test moves or presses the pointer first, then calls frame(),
 * which draws the buttons, passes their responses to shortcut_tooltip and returns what was shown.
 * The time of the tooltips is thus the sum of the seconds passed in, not the wall clock. The last
 * two tests call the placement and colour functions directly, without frames.
 */
#include "components/buttons.h"
#include "components/tooltip.h"
#include "gui_fixture.h"
#include "theme/motion.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace quorven::app::components {
namespace {

using Kind = TooltipPlacement::Kind;

class TooltipTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The variable goes first, then the remembered setting is reset, so that the next look at
        // it finds motion allowed whatever the environment held.
        unsetenv("QUORVEN_REDUCE_MOTION");
        theme::motion::reset_reduce_motion_for_testing();
    }
    // Keeps a setting read during one test from reaching the next.
    void TearDown() override { theme::motion::reset_reduce_motion_for_testing(); }

    // One frame `seconds` later with two toolbar buttons and, optionally, a
    // button in the bottom strip; returns the tooltip shown in it.
    std::optional<ShownTooltip> frame(float seconds, float button_y = 100.0F)
    {
        gui.frame(
            [&] {
                // Runs once per frame, ahead of the buttons whose tooltips depend on it.
                track_pointer_for_tooltips();
                for (int index = 0; index < 2; ++index) {
                    // The buttons start at x 100 and 130, so a pointer at 110 is on the first and
                    // one at 140 on the second.
                    ImGui::SetCursorScreenPos({100.0F + 30.0F * static_cast<float>(index), button_y});
                    IconButton button;
                    button.label = index == 0 ? "Back" : "Forward";
                    button.icon_only = true;
                    Response const response = icon_button(button);
                    // Kept so that a test can compare the shown tooltip's widget with a button's
                    // id.
                    responses[index] = response;
                    shortcut_tooltip(response, button.label, index == 0 ? "Ctrl+[" : "Ctrl+]");
                }
            },
            seconds);
        return last_shown_tooltip();
    }

    testkit::GuiFrames gui;
    Response responses[2];
};

TEST_F(TooltipTest, ShowsAfterRestFadesAndGrows)
{
    // Starts away from the buttons, so the move to 110, 110 is a real arrival and the rest is
    // counted from there.
    gui.pointer(20.0F, 20.0F);
    frame(0.1F);
    gui.pointer(110.0F, 110.0F);
    EXPECT_FALSE(frame(0.05F));
    EXPECT_FALSE(frame(0.3F)) << "0.3 s of rest is not enough";
    auto shown = frame(0.1F);
    ASSERT_TRUE(shown);
    // The frame that first shows the tooltip is the start of its animation, hence no opacity and
    // the smallest scale.
    EXPECT_FLOAT_EQ(shown->fade, 0.0F);
    EXPECT_FLOAT_EQ(shown->scale, 0.97F);
    // Below the button, left edges aligned, 4 points under it.
    EXPECT_FLOAT_EQ(shown->box.x0, 100.0F);
    // The button is 26 points high, so its lower edge is at 126.
    EXPECT_FLOAT_EQ(shown->box.y0, 126.0F + 4.0F);
    shown = frame(0.07F);
    ASSERT_TRUE(shown);
    // 0.875 is 1 − 0.5³, a cubic ease-out at its midpoint. The scale follows the same curve: 0.97
    // + 0.03 × 0.875 = 0.99625.
    EXPECT_NEAR(shown->fade, 0.875F, 1e-3);
    EXPECT_NEAR(shown->scale, 0.97F + 0.03F * 0.875F, 1e-4);
    shown = frame(0.1F);
    ASSERT_TRUE(shown);
    // After 0.17 s in all the animation is over, and both values stay at exactly 1.
    EXPECT_FLOAT_EQ(shown->fade, 1.0F);
    EXPECT_FLOAT_EQ(shown->scale, 1.0F);
}

TEST_F(TooltipTest, LeavingHidesAndReturningFadesInAgain)
{
    gui.pointer(110.0F, 110.0F);
    frame(0.1F);
    ASSERT_TRUE(frame(0.5F));
    ASSERT_TRUE(frame(0.05F));
    gui.pointer(400.0F, 400.0F);
    // Leaving hides the tooltip in the same frame, without a fade-out.
    EXPECT_FALSE(frame(0.05F));
    // Half a second away outlasts the grace that lets a tooltip return at once, so the next
    // showing needs a full rest again.
    frame(0.5F);
    gui.pointer(110.0F, 110.0F);
    frame(0.05F);
    auto const again = frame(0.5F);
    ASSERT_TRUE(again);
    EXPECT_FLOAT_EQ(again->fade, 0.0F);
}

TEST_F(TooltipTest, NeighbourWithinGraceShowsAtOnce)
{
    gui.pointer(110.0F, 110.0F);
    frame(0.1F);
    ASSERT_TRUE(frame(0.5F));
    gui.pointer(140.0F, 110.0F);
    // The first tooltip closes on this frame; one tooltip per layer.
    EXPECT_FALSE(frame(0.05F));
    // Far less than the usual rest, but a tooltip was showing a moment ago; only the fade still
    // starts from 0.
    auto const neighbour = frame(0.02F);
    ASSERT_TRUE(neighbour);
    EXPECT_EQ(neighbour->widget, responses[1].id);
    EXPECT_FLOAT_EQ(neighbour->fade, 0.0F);
}

TEST_F(TooltipTest, ClickHidesWhileThePointerRests)
{
    gui.pointer(110.0F, 110.0F);
    frame(0.1F);
    ASSERT_TRUE(frame(0.5F));
    gui.press(true);
    frame(0.05F);
    gui.press(false);
    EXPECT_FALSE(frame(0.05F));
    // Even a full second of rest does not bring it back, since the pointer has not moved since the
    // click.
    EXPECT_FALSE(frame(1.0F));
}

TEST_F(TooltipTest, ReducedMotionShowsFullAtOnce)
{
    setenv("QUORVEN_REDUCE_MOTION", "1", 1);
    // Needed after setenv, because SetUp's reset came before the variable was set.
    theme::motion::reset_reduce_motion_for_testing();
    gui.pointer(110.0F, 110.0F);
    frame(0.1F);
    auto const shown = frame(0.5F);
    ASSERT_TRUE(shown);
    EXPECT_FLOAT_EQ(shown->fade, 1.0F);
    EXPECT_FLOAT_EQ(shown->scale, 1.0F);
    unsetenv("QUORVEN_REDUCE_MOTION");
}

TEST_F(TooltipTest, BottomStripGoesAbove)
{
    gui.pointer(110.0F, 885.0F);
    frame(0.1F, 870.0F);
    frame(0.5F, 870.0F);
    // The area's size is known from the first showing; it then goes above.
    auto const shown = frame(0.05F, 870.0F);
    ASSERT_TRUE(shown);
    // The button starts at y 870, so the whole box must end above that.
    EXPECT_LT(shown->box.y1, 870.0F);
    EXPECT_FLOAT_EQ(shown->box.x0, 100.0F);
}

TEST(TooltipPlacementTest, CandidatesNearEachEdge)
{
    Rect const area {0.0F, 0.0F, 1000.0F, 800.0F};
    struct Case {
        char const* label;
        Kind kind;
        Rect anchor;
        Point expected;
    } const cases[] = {
        {"below, left aligned", Kind::Below, {100, 100, 130, 126}, {100, 130}},
        {"right edge: right aligned", Kind::Below, {950, 100, 980, 126}, {980 - 200, 130}},
        {"bottom strip: above", Kind::Below, {100, 770, 130, 796}, {100, 770 - 4 - 50}},
        {"bottom right corner: above, right aligned", Kind::Below, {950, 770, 980, 796}, {780, 716}},
        {"beside menu: right, top aligned", Kind::BesideMenu, {300, 200, 500, 220}, {508, 200}},
        {"beside menu near the right edge: left", Kind::BesideMenu, {700, 200, 900, 220}, {492 - 0, 200}},
        {"right of a rail item, centred", Kind::Right, {0, 300, 40, 340}, {48, 295}},
        {"fits nowhere: right, pushed back in", Kind::BesideMenu, {100, 200, 900, 220}, {800, 200}},
    };
    for (Case const& row : cases) {
        SCOPED_TRACE(row.label);
        // A tooltip of 200 by 50 in the bottom right corner: 950 + 200 passes 1000, so x is 980 −
        // 200 = 780; 796 + 4 + 50 passes 800, so y is 770 − 4 − 50 = 716. Beside a menu the gap is
        // 8: 500 + 8 = 508. Where neither side fits, x is pushed back to 1000 − 200 = 800.
        Point const point = place_tooltip(row.kind, row.anchor, 200.0F, 50.0F, area);
        EXPECT_FLOAT_EQ(point.x, row.expected.x);
        EXPECT_FLOAT_EQ(point.y, row.expected.y);
    }
}

TEST(TooltipPlacementTest, FrameColoursFade)
{
    // All four channels shrink together because the colours are premultiplied. Halves round up:
    // 255 gives 127.5 and then 128, 23 gives 12, 89 gives 45.
    TooltipFrameColours const half = tooltip_frame_colours(0.5F);
    EXPECT_EQ(half.fill, (theme::Color32 {13, 15, 18, 128}));
    EXPECT_EQ(half.stroke, (theme::Color32 {12, 12, 12, 12}));
    EXPECT_EQ(half.shadow, (theme::Color32 {0, 0, 0, 45}));
    TooltipFrameColours const full = tooltip_frame_colours(1.0F);
    EXPECT_EQ(full.fill, (theme::Color32 {26, 30, 36, 255}));
    EXPECT_EQ(full.stroke, (theme::Color32 {23, 23, 23, 23}));
    EXPECT_EQ(full.shadow, (theme::Color32 {0, 0, 0, 89}));
}

} // namespace
} // namespace quorven::app::components

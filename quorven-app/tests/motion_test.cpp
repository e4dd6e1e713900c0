/*
 * Checks the easing functions, the reduce-motion decision with its cache, and tweens that run over
 * simulated GUI frames. The tween tests share one fixture: step advances its GUI by a chosen time,
 * calls animate inside that frame and hands the value back, so each call builds on the tween state
 * the calls before it left. The repaint deadline is read by taking it, which is why tests drain it
 * before they check that a settled tween asks for no more frames.
 */
#include "gui_fixture.h"
#include "platform/repaint.h"
#include "theme/motion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>

namespace quorven::app::theme::motion {
namespace {

// Input outside 0 to 1 is clamped. The out curve is 1 - (1 - t)^3, so 0.5 gives 1 - 0.125 = 0.875;
// the in-out curve is 4t^3 in its first half, so 0.25 gives 0.0625, and mirrors that in the
// second.
TEST(MotionTest, EasingCurves)
{
    struct Case {
        float t;
        float out;
        float in_out;
    } const cases[] = {
        {-1.0F, 0.0F, 0.0F},
        {0.0F, 0.0F, 0.0F},
        {0.25F, 1.0F - 0.75F * 0.75F * 0.75F, 0.0625F},
        {0.5F, 0.875F, 0.5F},
        {0.75F, 1.0F - 0.25F * 0.25F * 0.25F, 0.9375F},
        {1.0F, 1.0F, 1.0F},
        {2.0F, 1.0F, 1.0F},
    };
    for (Case const& row : cases) {
        SCOPED_TRACE(row.t);
        EXPECT_FLOAT_EQ(ease_out_cubic(row.t), row.out);
        EXPECT_FLOAT_EQ(ease_in_out_cubic(row.t), row.in_out);
    }
}

// The variable decides only when its trimmed text is exactly 0 or 1. Otherwise the system's answer
// counts, and there just a trimmed 1 means yes.
TEST(MotionTest, ReduceMotionDecision)
{
    using Answer = std::optional<std::string_view>;
    struct Case {
        char const* label;
        Answer variable;
        Answer system;
        bool expected;
    } const cases[] = {
        {"one with spaces", " 1 ", "0", true},
        {"zero overrides the system", "0", "1", false},
        {"tab and newline trimmed", "\t1\n", std::nullopt, true},
        {"yes defers to the system", "yes", "1\n", true},
        {"empty defers to the system", "", "0", false},
        {"unset, system on", std::nullopt, "1\n", true},
        {"unset, no answer", std::nullopt, std::nullopt, false},
        {"unset, other answer", std::nullopt, "true", false},
        {"10 is not 1", "10", std::nullopt, false},
    };
    for (Case const& row : cases) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(decide_reduce_motion(row.variable, row.system), row.expected);
    }
}

TEST(MotionTest, ReduceMotionReadsTheVariableOnceAndCaches)
{
    struct Case {
        char const* value;
        bool expected;
    } const cases[] = {{" 1 ", true}, {"0", false}, {"yes", false}, {"", false}, {"\xff", false}, {nullptr, false}};
    for (Case const& row : cases) {
        SCOPED_TRACE(row.value == nullptr ? "unset" : row.value);
        if (row.value == nullptr) {
            unsetenv("QUORVEN_REDUCE_MOTION");
        } else {
            setenv("QUORVEN_REDUCE_MOTION", row.value, 1);
        }
        // Without this reset the second row would still get the true cached by the first.
        reset_reduce_motion_for_testing();
        EXPECT_EQ(reduce_motion(), row.expected);
        // Cached: a changed variable no longer matters.
        setenv("QUORVEN_REDUCE_MOTION", row.expected ? "0" : "1", 1);
        EXPECT_EQ(reduce_motion(), row.expected);
    }
    // The environment and the cache belong to the whole process, so both are put back for later
    // tests.
    unsetenv("QUORVEN_REDUCE_MOTION");
    reset_reduce_motion_for_testing();
}

class TweenTest : public ::testing::Test {
protected:
    // Runs a frame `seconds` later and returns animate's value in it.
    float step(float seconds, float target, bool from_zero = true, Easing easing = ease_out_cubic)
    {
        float value = 0.0F;
        gui.frame([&] { value = animate(7, target, 1.0F, easing, from_zero); }, seconds);
        return value;
    }
    testkit::GuiFrames gui;
};

TEST_F(TweenTest, FromZeroRisesAlongTheCurveAndSettles)
{
    EXPECT_FLOAT_EQ(step(0.01F, 1.0F), 0.0F);
    EXPECT_NEAR(step(0.5F, 1.0F), 0.875F, 1e-4);
    EXPECT_TRUE(platform::take_repaint_deadline().has_value());
    EXPECT_FLOAT_EQ(step(0.5F, 1.0F), 1.0F);
    // Drops the request of the frame that reached the end, so the next check sees only a new one.
    static_cast<void>(platform::take_repaint_deadline());
    // Settled: the end value and no repaint.
    EXPECT_FLOAT_EQ(step(0.5F, 1.0F), 1.0F);
    EXPECT_FALSE(platform::take_repaint_deadline().has_value());
}

TEST_F(TweenTest, WithoutFromZeroStandsAtTheTarget)
{
    EXPECT_FLOAT_EQ(step(0.01F, 3.0F, false), 3.0F);
    EXPECT_FLOAT_EQ(step(0.5F, 3.0F, false), 3.0F);
}

TEST_F(TweenTest, RetargetContinuesFromTheCurrentValue)
{
    step(0.01F, 1.0F, true, ease_in_out_cubic);
    float const halfway = step(0.5F, 1.0F, true, ease_in_out_cubic);
    EXPECT_NEAR(halfway, 0.5F, 1e-4);
    // A new target: the first value is where the old tween stood.
    EXPECT_NEAR(step(1e-6F, 0.0F, true, ease_in_out_cubic), halfway, 1e-4);
    // It takes the full duration again from there.
    EXPECT_NEAR(step(0.5F, 0.0F, true, ease_in_out_cubic), 0.25F, 1e-4);
    EXPECT_NEAR(step(0.5F, 0.0F, true, ease_in_out_cubic), 0.0F, 1e-4);
}

TEST_F(TweenTest, NotANumberTargetDoesNotRestartTheTween)
{
    step(0.01F, 1.0F);
    step(1.5F, 1.0F);
    static_cast<void>(platform::take_repaint_deadline());
    // NaN is unequal even to itself, so a plain comparison with the stored target would see a new
    // target in every frame.
    EXPECT_FLOAT_EQ(step(0.1F, std::numeric_limits<float>::quiet_NaN()), 1.0F);
    EXPECT_FALSE(platform::take_repaint_deadline().has_value());
}

TEST_F(TweenTest, ForgetStartsAfresh)
{
    step(0.01F, 1.0F);
    step(2.0F, 1.0F);
    gui.frame([] { forget(7); });
    EXPECT_FLOAT_EQ(step(0.01F, 1.0F), 0.0F);
}

} // namespace
} // namespace quorven::app::theme::motion

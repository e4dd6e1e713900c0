#include "platform/probe.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorven::app::platform::probe {
namespace {

// Each case folds its steps, a key and a value each, into a figure of its
// own and expects the figure after each step.
TEST(ProbeFiguresTest, FiguresFoldUntilTheirKeyChanges)
{
    struct Step {
        char const* key;
        double value;
        double expected;
    };
    struct Case {
        char const* name;
        Keep keep;
        std::vector<Step> steps;
    };
    std::vector<Case> const cases {
        {"figures-test.first", Keep::First, {{"a", 4.0, 4.0}, {"a", 9.0, 4.0}, {"b", 2.0, 2.0}, {"b", 7.0, 2.0}}},
        // A smaller value after a larger one keeps the larger; a new key
        // starts again from its first value, even a smaller one.
        {"figures-test.largest", Keep::Largest,
            {{"a", 3.0, 3.0}, {"a", 8.0, 8.0}, {"a", 5.0, 8.0}, {"b", 1.0, 1.0}, {"b", 2.0, 2.0}}},
        {"figures-test.sum", Keep::Sum, {{"", 1.0, 1.0}, {"", 1.0, 2.0}, {"", 1.0, 3.0}, {"x", 1.0, 1.0}}},
        // Going back to an earlier key is a change too.
        {"figures-test.back", Keep::Largest, {{"a", 6.0, 6.0}, {"b", 1.0, 1.0}, {"a", 2.0, 2.0}}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        for (Step const& step : c.steps) {
            EXPECT_EQ(keep_figure(c.name, step.key, step.value, c.keep), step.expected);
        }
    }
    // Figures of different names do not touch each other.
    EXPECT_EQ(keep_figure("figures-test.first", "b", 0.0, Keep::First), 2.0);
}

} // namespace
} // namespace quorven::app::platform::probe

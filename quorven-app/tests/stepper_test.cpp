/*
 * Runs a sample document through the stepper, isolation and finding functions, first by direct
 * calls and then through key chords in GUI frames. The selection links them: entering the stepper
 * and isolating read it, while stepping through operators or findings writes it. The expected
 * operator, element and MCID numbers belong to the sample, so a change to the sample means
 * changing them too.
 */
#include "document_state.h"
#include "findings.h"
#include "gui_fixture.h"
#include "platform/memory.h"
#include "shell/shortcuts.h"
#include "state/isolation.h"
#include "stepper.h"

#include <quorven/render/targets.h>

#include <gtest/gtest.h>
#include <imgui_internal.h>

namespace quorven::app::stepper {
namespace {

using Target = core::SelectionTarget;

// Page one of the sample runs operators 0 to 30; those at 4, 11, 17, 22 and
// 28 paint (four Tj and an f), the others only change the state.
constexpr std::uint32_t last_op = 30;

// GoogleTest makes a new fixture for each test, so no test sees another's state; rows within a
// test share it and reset what they depend on.
class StepperTest : public ::testing::Test {
protected:
    void SetUp() override { app::testkit::show_sample(state); }

    state::AppState state = state::AppState::defaults();
};

// step returns whether the position moved, and a move also selects the operator reached. With skip
// on, 5 forward passes 6 to 10 and lands on 11. From 4 back nothing earlier paints, so the
// position stays at 4 and does not run on to 0.
TEST_F(StepperTest, StepsStopAtTheEnds)
{
    struct Case {
        bool skip;
        std::uint32_t from;
        bool forward;
        bool moved;
        std::uint32_t to;
    };
    Case const cases[] = {
        {false, 5, true, true, 6},
        {false, 5, false, true, 4},
        {false, last_op, true, false, last_op},
        {false, 0, false, false, 0},
        {true, 5, true, true, 11},
        {true, 5, false, true, 4},
        {true, 4, false, false, 4},
        // State-only operators follow the last painting one.
        {true, 28, true, false, 28},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << (c.forward ? " forward" : " back") << (c.skip ? " skip" : ""));
        state.view.skip_state_only = c.skip;
        state.document->view.stepper.position = c.from;
        state.document->selection.reset();
        EXPECT_EQ(step(state, c.forward), c.moved);
        EXPECT_EQ(state.document->view.stepper.position, c.to);
        if (c.moved) {
            EXPECT_EQ(state.document->selection, (Target {Target::Operator {0, c.to}}));
        }
    }
    // The painting steps leave state-only operators out in either mode.
    state.view.skip_state_only = false;
    state.document->view.stepper.position = 5;
    EXPECT_TRUE(step_painting(state, true));
    EXPECT_EQ(state.document->view.stepper.position, 11U);

    // Without a document nothing steps.
    state.document.reset();
    state.view.skip_state_only = false;
    EXPECT_FALSE(step(state, true));
    EXPECT_FALSE(step(state, false));
    EXPECT_TRUE(at_end(state));
}

// Entering starts at the selected operator if it is on the current page, otherwise at the page's
// last one. It moves the drawer to PaintOrder, and leaving puts the earlier tab back.
TEST_F(StepperTest, EnteringAndLeaving)
{
    struct Case {
        char const* label;
        std::optional<Target> selection;
        std::uint32_t start;
    };
    Case const cases[] = {
        {"an operator of the page", Target::Operator {0, 12}, 12},
        {"an operator of another page", Target::Operator {1, 3}, last_op},
        {"an element", Target::StructElem {{14, 0}}, last_op},
        {"nothing", std::nullopt, last_op},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.label);
        state.document->view.page = 0;
        state.document->selection = c.selection;
        state.drawer.tab = state::DrawerTab::Diagnostics;
        set_active(state, true);
        EXPECT_TRUE(state::stepper_on(state));
        EXPECT_EQ(state.document->view.stepper.position, c.start);
        EXPECT_EQ(state.drawer.tab, state::DrawerTab::PaintOrder);
        EXPECT_EQ(state.document->selection, (Target {Target::Operator {0, c.start}}));
        set_active(state, false);
        EXPECT_FALSE(state::stepper_on(state));
        EXPECT_EQ(state.drawer.tab, state::DrawerTab::Diagnostics);
        EXPECT_FALSE(state.drawer.stepper_tab);
    }
    // The user's own choice of tab while stepping stays.
    set_active(state, true);
    // As the drawer is no longer on PaintOrder, leaving does not bring back the tab from before.
    state.drawer.tab = state::DrawerTab::Speech;
    set_active(state, false);
    EXPECT_EQ(state.drawer.tab, state::DrawerTab::Speech);
    // A page that was not captured has nothing to step through.
    state.document->document.captured.set(0, std::nullopt);
    set_active(state, true);
    EXPECT_FALSE(state::stepper_on(state));
}

TEST_F(StepperTest, PlayingAtEightOperatorsASecond)
{
    toggle_play(state);
    EXPECT_FALSE(state.document->view.stepper.playing) << "the stepper is off";
    // Entering lands on the last operator, 30, which is why the first play below starts from 0.
    set_active(state, true);
    // At the end, play starts over from the first operator.
    toggle_play(state);
    EXPECT_TRUE(state.document->view.stepper.playing);
    EXPECT_EQ(state.document->view.stepper.position, 0U);
    // Sixty frames of 1/60 s make one second, hence eight steps. The tolerance of one allows for
    // rounding in the summed frame times, which may leave the eighth step just short.
    for (int frame = 0; frame < 60; ++frame) {
        autoplay(state, std::chrono::duration<double>(1.0 / 60.0));
    }
    EXPECT_NEAR(state.document->view.stepper.position, 8, 1);
    // A long frame counts as 250 ms: two steps.
    std::uint32_t const before = state.document->view.stepper.position;
    // Three seconds would be 24 steps without the cap; 250 ms at 125 ms a step gives two.
    autoplay(state, std::chrono::seconds {3});
    EXPECT_EQ(state.document->view.stepper.position, before + 2);
    toggle_play(state);
    EXPECT_FALSE(state.document->view.stepper.playing);
    // From the middle it goes on from there.
    toggle_play(state);
    EXPECT_EQ(state.document->view.stepper.position, before + 2);
    // Starting to play clears the time carried over, so the first step takes a full 125 ms.
    EXPECT_EQ(state.document->view.stepper.autoplay_time.count(), 0.0);

    // At the last operator playing stops on that frame.
    state.document->view.stepper.position = last_op - 1;
    EXPECT_FALSE(autoplay(state, std::chrono::milliseconds {125}));
    EXPECT_EQ(state.document->view.stepper.position, last_op);
    EXPECT_FALSE(state.document->view.stepper.playing);
    // Skipping state-only operators it stops once no later one paints.
    state.view.skip_state_only = true;
    // The step from 17 to 22 keeps playing, but the one to 28 ends it although 29 and 30 are still
    // there, as those only change the state.
    state.document->view.stepper.position = 17;
    toggle_play(state);
    EXPECT_TRUE(autoplay(state, std::chrono::milliseconds {125}));
    EXPECT_EQ(state.document->view.stepper.position, 22U);
    EXPECT_FALSE(autoplay(state, std::chrono::milliseconds {125}));
    EXPECT_EQ(state.document->view.stepper.position, 28U);
}

// Toggling isolation records the selected node, a page and the node's MCIDs on that page, and
// moves the view there. The paragraph over two pages gets only MCID 1, from its first page; the
// list on page two takes the view from page 0 to 1.
TEST_F(StepperTest, Isolation)
{
    struct Case {
        char const* label;
        Target node;
        std::set<std::uint32_t> mcids;
        std::uint32_t page;
    };
    Case const cases[] = {
        {"a paragraph over two pages, on its first", Target::StructElem {{15, 0}}, {1}, 0},
        {"a table", Target::StructElem {{17, 0}}, {3, 4}, 0},
        {"a list on page two", Target::StructElem {{21, 0}}, {1, 2}, 1},
        {"marked content", Target::MarkedContent {1, 3}, {3}, 1},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.label);
        state.document->view.page = 0;
        state.document->view.isolation.reset();
        state.document->selection = c.node;
        state::toggle_isolation(state, state::hide_mode);
        ASSERT_TRUE(state.document->view.isolation);
        EXPECT_EQ(state.document->view.isolation->node, c.node);
        EXPECT_EQ(state.document->view.isolation->mcids, c.mcids);
        EXPECT_EQ(state.document->view.isolation->page, c.page);
        EXPECT_EQ(state.document->view.isolation->mode, state::hide_mode);
        EXPECT_FALSE(state.document->view.isolation->label.empty());
        EXPECT_EQ(state.document->view.page, c.page);
        EXPECT_EQ(state.document->view.pending_scroll, c.page);
    }
    // Nothing to isolate: no selection, a page, content without an MCID.
    for (std::optional<Target> const& selection : {std::optional<Target> {}, std::optional<Target> {Target::Page {0}},
             std::optional<Target> {Target::MarkedContent {0, -1}}}) {
        state.document->view.isolation.reset();
        state.document->selection = selection;
        state::toggle_isolation(state, state::isolate_mode);
        EXPECT_FALSE(state.document->view.isolation);
    }
}

// isolation_target keeps a record of what the selection would isolate and makes a new one when the
// selected node changes. For an operator or a glyph the node stays what was selected, while the
// MCID is that of the marked content around it.
TEST_F(StepperTest, AnOperatorOrAGlyphIsIsolatedItselfAndTheTargetIsKept)
{
    auto const page = state.document->document.captured.at(0);
    ASSERT_TRUE(page);
    // The first painting operator drawn in marked content with an MCID.
    std::optional<std::uint32_t> drawn;
    for (core::capture::CapturedOp const& op : page->ops) {
        // Each operator is selected in turn because isolation_target works from the selection; the
        // first Tj with an MCID ends the search.
        state.document->selection = Target::Operator {0, op.exec_index};
        state::isolation_target(state);
        if (op.name.str() == "Tj" && state.view.isolation_target && !state.view.isolation_target->mcids.empty()) {
            drawn = op.exec_index;
            break;
        }
    }
    ASSERT_TRUE(drawn);
    for (Target const& node : {Target {Target::Operator {0, *drawn}}, Target {Target::Glyph {0, *drawn, 0}}}) {
        SCOPED_TRACE(core::target_key(node));
        state.document->view.isolation.reset();
        state.document->selection = node;
        state::isolation_target(state);
        ASSERT_TRUE(state.view.isolation_target);
        EXPECT_EQ(state.view.isolation_target->node, node);
        EXPECT_EQ(state.view.isolation_target->page, 0U);
        EXPECT_EQ(state.view.isolation_target->mcids.size(), 1U);
        // The record stays while the selection does: it is not made again
        // on the next frame.
        state.view.isolation_target->mcids.insert(999);
        state::isolation_target(state);
        EXPECT_TRUE(state.view.isolation_target->mcids.contains(999));
        state.view.isolation_target->mcids.erase(999);
        state::toggle_isolation(state, state::isolate_mode);
        ASSERT_TRUE(state.document->view.isolation);
        EXPECT_EQ(state.document->view.isolation->node, node);
        EXPECT_EQ(render::target_operators(state.document->document, node), render::OperatorSet {*drawn});
    }
    // A structure element's record stays as well.
    state.document->selection = Target::StructElem {{15, 0}};
    state::isolation_target(state);
    ASSERT_TRUE(state.view.isolation_target);
    state.view.isolation_target->mcids.insert(999);
    state::isolation_target(state);
    EXPECT_TRUE(state.view.isolation_target->mcids.contains(999));
}

// Fills in the rule and target, which these tests step by; the rest keeps its defaults.
core::LocatedFinding finding(std::string rule, std::optional<Target> target)
{
    core::LocatedFinding located;
    located.rule = std::move(rule);
    located.target = std::move(target);
    return located;
}

// step_finding follows finding_order, which keeps the findings of one rule together, and wraps at
// both ends. Element 15 0 is finding 1, last in the order 0, 2, 3, 1, so one step back from it
// gives 3. Page 1 matches no finding, so forward begins at 0.
TEST_F(StepperTest, FindingStepping)
{
    findings::step_finding(state, 1);
    EXPECT_FALSE(state.document->selection) << "no validation yet";
    core::StoredValidation validation;
    // Listed rule by rule: 0, 2, 3, then 1.
    validation.findings
        = {finding("ISO 7.1-1", Target::StructElem {{14, 0}}), finding("ISO 7.2-1", Target::StructElem {{15, 0}}),
            finding("ISO 7.1-1", std::nullopt), finding("ISO 7.1-1", Target::StructElem {{14, 0}})};
    state.document->document.validation = validation;
    EXPECT_EQ(findings::finding_order(validation.findings), (std::vector<std::uint32_t> {0, 2, 3, 1}));

    struct Case {
        char const* label;
        std::optional<Target> selection;
        std::int32_t direction;
        std::uint32_t current;
    };
    Case const cases[] = {
        {"nothing selected, forward", std::nullopt, 1, 0},
        {"nothing selected, back", std::nullopt, -1, 1},
        {"from the last, wrapping", Target::Finding {1}, 1, 0},
        {"from the first, wrapping back", Target::Finding {0}, -1, 1},
        {"from a finding without a location", Target::Finding {2}, 1, 3},
        {"from a selection no finding names", Target::Page {1}, 1, 0},
        {"from a location", Target::StructElem {{15, 0}}, -1, 3},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.label);
        state.document->selection = c.selection;
        // With this unset, the place to step from can come only from the row's selection.
        state.validation.current_finding.reset();
        findings::step_finding(state, c.direction);
        EXPECT_EQ(state.validation.current_finding, c.current);
        auto const& target = validation.findings[c.current].target;
        EXPECT_EQ(state.document->selection, target.value_or(Target::Finding {c.current}));
        EXPECT_TRUE(state.validation.reveal_finding);
        EXPECT_FALSE(state.validation.collapsed_groups.contains(validation.findings[c.current].rule));
    }
    // The fourth finding of a rule shows its group's tail.
    EXPECT_FALSE(state.validation.expanded_groups.contains("ISO 7.1-1"));

    // Two findings at one place: the current one stands for it.
    state.validation.current_finding = 3;
    // Findings 0 and 3 both point at 14 0. With 3 current the answer is 3; with 1 current, which
    // is elsewhere, it is the first match, 0. An index past the list, such as 4 of four, gives
    // nothing.
    EXPECT_EQ(findings::finding_for(state, Target::StructElem {{14, 0}}), 3U);
    state.validation.current_finding = 1;
    EXPECT_EQ(findings::finding_for(state, Target::StructElem {{14, 0}}), 0U);
    EXPECT_EQ(findings::finding_for(state, Target::Finding {3}), 3U);
    EXPECT_FALSE(findings::finding_for(state, Target::Finding {4}));
    EXPECT_FALSE(findings::finding_for(state, Target::Page {0}));
}

// Adds GUI frames to the fixture, so that tests press keys instead of calling the stepper
// functions.
class StepperKeysTest : public StepperTest {
protected:
    // Runs the three handlers in this order inside the frames made for the chord, since ImGui's
    // key state is read during a frame. Their effect on state can be checked once this returns.
    void keys(std::initializer_list<ImGuiKey> chord)
    {
        gui.chord(chord, [this] {
            shell::handle_command_keys(state);
            shell::handle_isolation_and_stepper_keys(state);
            shell::handle_stepper_keys(state);
        });
    }

    app::testkit::GuiFrames gui;
};

TEST_F(StepperKeysTest, PlainKeys)
{
    state.document->selection = Target::StructElem {{17, 0}};
    keys({ImGuiKey_I});
    ASSERT_TRUE(state.document->view.isolation);
    EXPECT_EQ(state.document->view.isolation->mode, state::isolate_mode);
    keys({ImGuiKey_I});
    EXPECT_FALSE(state.document->view.isolation);
    keys({ImGuiKey_H});
    ASSERT_TRUE(state.document->view.isolation);
    EXPECT_EQ(state.document->view.isolation->mode, state::hide_mode);
    keys({ImGuiKey_I});
    ASSERT_TRUE(state.document->view.isolation);
    EXPECT_EQ(state.document->view.isolation->mode, state::isolate_mode);
    keys({ImGuiKey_H});
    EXPECT_EQ(state.document->view.isolation->mode, state::hide_mode);
    keys({ImGuiKey_H});
    EXPECT_FALSE(state.document->view.isolation);
    // Held with shift, a key is no plain key.
    keys({ImGuiMod_Shift, ImGuiKey_I});
    EXPECT_FALSE(state.document->view.isolation);

    // The selection is still a table, not an operator, so the stepper starts at 30 and the right
    // arrow has nowhere to go.
    keys({ImGuiKey_P});
    EXPECT_TRUE(state::stepper_on(state));
    EXPECT_EQ(state.document->view.stepper.position, last_op);
    keys({ImGuiKey_RightArrow});
    EXPECT_EQ(state.document->view.stepper.position, last_op);
    keys({ImGuiKey_LeftArrow});
    EXPECT_EQ(state.document->view.stepper.position, last_op - 1);
    // With Shift the arrows go by painting operators, 29 to 28 and then 22, although the plain
    // arrow just stopped at 29.
    keys({ImGuiMod_Shift, ImGuiKey_LeftArrow});
    EXPECT_EQ(state.document->view.stepper.position, 28U);
    keys({ImGuiMod_Shift, ImGuiKey_LeftArrow});
    EXPECT_EQ(state.document->view.stepper.position, 22U);
    keys({ImGuiKey_Space});
    EXPECT_TRUE(state.document->view.stepper.playing);
    keys({ImGuiKey_Space});
    EXPECT_FALSE(state.document->view.stepper.playing);
    // Over the stepper bar the arrows are the bar's.
    gui.pointer(10.0F, 10.0F);
    // Stored by hand in place of a drawn bar; the band from 0 to 2000 takes in the pointer at 10,
    // so the left arrow must leave the stepper at 22.
    platform::ui_memory().store(ImHashStr(shell::stepper_bar_band_id), shell::StepperBarBand {0.0F, 2000.0F});
    keys({ImGuiKey_LeftArrow});
    EXPECT_EQ(state.document->view.stepper.position, 22U);
    // Removed so that the last arrow below is ignored because the stepper is off, not because of
    // the bar.
    platform::ui_memory().erase<shell::StepperBarBand>(ImHashStr(shell::stepper_bar_band_id));
    keys({ImGuiKey_P});
    EXPECT_FALSE(state::stepper_on(state));
    keys({ImGuiKey_LeftArrow});
    EXPECT_EQ(state.document->view.stepper.position, 22U);
}

// Ctrl with a right or left bracket steps forward or back through the findings while the
// Validation tab is chosen. With two findings the steps wrap: 0, 1, 0, then back to 1.
TEST_F(StepperKeysTest, BracketsStepThroughFindingsOnTheValidationTab)
{
    core::StoredValidation validation;
    validation.findings = {finding("A 1-1", Target::StructElem {{14, 0}}), finding("B 1-1", std::nullopt)};
    state.document->document.validation = validation;
    state.navigator.tab = state::NavigatorTab::Validation;
    keys({ImGuiMod_Ctrl, ImGuiKey_RightBracket});
    EXPECT_EQ(state.validation.current_finding, 0U);
    keys({ImGuiMod_Ctrl, ImGuiKey_RightBracket});
    EXPECT_EQ(state.validation.current_finding, 1U);
    // Finding 1 has no location, yet the next step still goes on from it and wraps to 0.
    keys({ImGuiMod_Ctrl, ImGuiKey_RightBracket});
    EXPECT_EQ(state.validation.current_finding, 0U);
    keys({ImGuiMod_Ctrl, ImGuiKey_LeftBracket});
    EXPECT_EQ(state.validation.current_finding, 1U);
    state.navigator.tab = state::NavigatorTab::Tags;
    // A step back from 1 would give 0, so a 1 here shows that the chord did nothing on Tags.
    keys({ImGuiMod_Ctrl, ImGuiKey_LeftBracket});
    EXPECT_EQ(state.validation.current_finding, 1U);
}

} // namespace
} // namespace quorven::app::stepper

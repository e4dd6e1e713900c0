/*
 * Checks the screen shown while a document opens, from its figures to its drawn card. The first
 * tests feed five optional reports, one per load step and each a count and a total, to functions
 * that derive step states, count texts, a facts line and a progress fraction. The card tests draw
 * real frames from a shared application state and then read the accessibility nodes of the last
 * frame. Cancelling is checked from both ends: the state loses its opening, and the loading side
 * finds its flag set and its channel closed.
 */
#include "states/opening.h"

#include "gui_fixture.h"
#include "platform/memory.h"
#include "state/app_state.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quorven::app::states::opening {
namespace {

namespace a11y = platform::a11y;
using Report = std::optional<std::pair<std::uint64_t, std::uint64_t>>;

// Each position is a load step, and each pair is the amount done followed by the total: {3, 14}
// for the fourth step reads as 3 / 14 pages. An empty position means the step has not reported,
// which differs from a report of 0 of 0.
Stages stages_of(std::array<Report, 5> reports)
{
    return reports;
}

TEST(OpeningScreenTest, StepsTheirCountsAndTheFacts)
{
    constexpr auto none = std::nullopt;
    struct Case {
        char const* what;
        Stages stages;
        std::array<StepState, 5> states;
        std::array<std::optional<std::string>, 5> counts;
        std::string facts;
    };
    using S = StepState;
    Case const cases[] = {
        {"nothing reported", stages_of({none, none, none, none, none}),
            {S::Waiting, S::Waiting, S::Waiting, S::Waiting, S::Waiting}, {none, none, none, none, none}, ""},
        {"reading the file", stages_of({Report {{0, 0}}, none, none, none, none}),
            {S::Running, S::Waiting, S::Waiting, S::Waiting, S::Waiting}, {none, none, none, none, none}, ""},
        {"objects counted, not finished", stages_of({Report {{1, 1}}, Report {{10, 1200}}, none, none, none}),
            {S::Done, S::Running, S::Waiting, S::Waiting, S::Waiting},
            {"xref + 1 revision", "1,200 objects", none, none, none}, ""},
        {"objects finished, no pages yet", stages_of({Report {{2, 2}}, Report {{1, 1}}, Report {{0, 0}}, none, none}),
            {S::Done, S::Done, S::Running, S::Waiting, S::Waiting},
            {"xref + 2 revisions", "1 object", none, none, none}, "1 object"},
        // A page tree of no pages is done only once the capture reports,
        // and then counts 0 pages.
        {"no pages", stages_of({Report {{1, 1}}, Report {{7, 7}}, Report {{0, 0}}, Report {{0, 0}}, none}),
            {S::Done, S::Done, S::Done, S::Running, S::Waiting},
            {"xref + 1 revision", "7 objects", "0 pages", none, none}, "7 objects \u00B7 0 pages"},
        {"capturing one page", stages_of({Report {{1, 1}}, Report {{9, 9}}, Report {{1, 1}}, Report {{0, 1}}, none}),
            {S::Done, S::Done, S::Done, S::Running, S::Waiting},
            {"xref + 1 revision", "9 objects", "1 page", "0 / 1 pages", none}, "9 objects \u00B7 1 page"},
        {"captured, no structure tree",
            stages_of({Report {{1, 1}}, Report {{9, 9}}, Report {{1, 1}}, Report {{1, 1}}, Report {{0, 0}}}),
            {S::Done, S::Done, S::Done, S::Done, S::Running},
            {"xref + 1 revision", "9 objects", "1 page", "1 page", none}, "9 objects \u00B7 1 page"},
        // A step made done by a later report shows its own total, even 0.
        {"skipped to the capture", stages_of({Report {{0, 0}}, none, none, Report {{3, 14}}, none}),
            {S::Done, S::Done, S::Done, S::Running, S::Waiting},
            {"xref + 0 revisions", none, none, "3 / 14 pages", none}, ""},
    };
    // In these rows a step counts as done once a later step has reported, even if it sent no
    // report itself: in the last row the fourth report alone finishes the second and third steps.
    // A 0 of 0 with nothing after it is still running and shows no count.
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        for (std::size_t step = 0; step < step_count; ++step) {
            SCOPED_TRACE(step);
            EXPECT_EQ(step_state(c.stages, step), c.states[step]);
            EXPECT_EQ(step_count_text(c.stages, step), c.counts[step]);
        }
        EXPECT_EQ(facts_line(std::nullopt, c.stages), c.facts);
    }
    // The file size leads the line and needs no report: 17199 / 1024 is 16.796, shown as 16.8 KB.
    EXPECT_EQ(facts_line(17199, stages_of({none, none, none, none, none})), "16.8 KB");
    // A total joins the facts when its count is complete, here 3 of 3, although no later step has
    // reported. The 10 of 1,200 objects in the table above left the line empty.
    EXPECT_EQ(
        facts_line(2048, stages_of({Report {{1, 1}}, Report {{3, 3}}, none, none, none})), "2.0 KB \u00B7 3 objects");
    EXPECT_EQ(step_label(3), "Capture page content");
    // Steps are numbered from 0 to 4, so 5 is one past the end and gets an empty label.
    EXPECT_EQ(step_label(5), "");
}

TEST(OpeningScreenTest, ProgressCountsEachStepAFifth)
{
    constexpr auto none = std::nullopt;
    EXPECT_EQ(progress_fraction(stages_of({none, none, none, none, none})), 0.0F);
    // A report of 0 of 0 adds nothing until a later step reports.
    EXPECT_EQ(progress_fraction(stages_of({Report {{0, 0}}, none, none, none, none})), 0.0F);
    // The later report completes the first step, worth 1/5, and a quarter of the second adds 1/20,
    // which makes 0.25.
    EXPECT_FLOAT_EQ(progress_fraction(stages_of({Report {{0, 0}}, Report {{1, 4}}, none, none, none})), 0.25F);
    // Three finished steps and half of the fourth give 3.5 / 5 = 0.7.
    EXPECT_FLOAT_EQ(
        progress_fraction(stages_of({Report {{1, 1}}, Report {{4, 4}}, Report {{2, 2}}, Report {{1, 2}}, none})), 0.7F);
    EXPECT_FLOAT_EQ(progress_fraction(stages_of(
                        {Report {{1, 1}}, Report {{4, 4}}, Report {{2, 2}}, Report {{2, 2}}, Report {{0, 0}}})),
        0.8F);
    // The bar is full when the last step's own count is complete, since no later report can finish
    // that step.
    EXPECT_EQ(progress_fraction(
                  stages_of({Report {{1, 1}}, Report {{4, 4}}, Report {{2, 2}}, Report {{2, 2}}, Report {{5, 5}}})),
        1.0F);
}

TEST(OpeningScreenTest, TheLogoPicksItsImageBySize)
{
    // 48 is the largest size tested that takes the small image, and 49 already takes the master.
    EXPECT_EQ(logo_image(48.0F).texture_name, "quorven-logo-small");
    EXPECT_EQ(logo_image(48.0F).pixels, 258);
    EXPECT_EQ(logo_image(49.0F).texture_name, "quorven-logo-master");
    EXPECT_EQ(logo_image(72.0F).pixels, 1030);
    // The drawing rasterises, and is not blank.
    std::vector<std::uint8_t> const pixels = icons::rasterise(logo_document(), 64, 64);
    ASSERT_EQ(pixels.size(), 64U * 64U * 4U);
    // Looks at the pixel in row 32, column 32 of a picture 64 wide with four bytes to a pixel. Its
    // fourth byte is at (32 * 64 + 32) * 4 + 3 = 8323.
    EXPECT_EQ(pixels[(32U * 64U + 32U) * 4U + 3U], 255);
}

class OpeningCardTest : public ::testing::Test {
protected:
    // Draws one frame of the card in a 1100 by 700 area that starts at the cursor. The nodes that
    // node() searches come from such a frame, so call this first.
    void run()
    {
        gui.frame([this] {
            ImVec2 const origin = ImGui::GetCursorScreenPos();
            show(state, {origin, {origin.x + 1100.0F, origin.y + 700.0F}});
        });
    }
    // Returns a copy of the first node with exactly this name, so the result stays usable after
    // later frames have replaced the list. An absent name gives an empty optional, which the tests
    // use to show that something was not drawn.
    std::optional<a11y::Node> node(std::string const& name) const
    {
        for (a11y::Node const& found : a11y::frame_nodes()) {
            if (found.name == name) {
                return found;
            }
        }
        return std::nullopt;
    }

    testkit::GuiFrames gui;
    state::AppState state = state::AppState::defaults();
};

TEST_F(OpeningCardTest, ShowsTheStepsAndCancels)
{
    // The receiver moves into the state while the sender stays here, in the place of the loading
    // thread. That lets the end of the test see whether anyone still listens.
    auto [sender, receiver] = open::make_event_channel();
    // A second owner of the flag, so that it can be read after cancelling has destroyed the
    // opening.
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    state.opening.emplace(
        open::Opening {4096, {Report {{1, 1}}, Report {{12, 12}}, Report {{3, 3}}, Report {{1, 3}}, std::nullopt},
            std::move(receiver), std::nullopt, std::chrono::steady_clock::now(), cancel});
    run();
    // The second frame gives the logo a chance to be stored twice, and the memory check below
    // finds a single entry after both.
    run();
    ASSERT_TRUE(node("Opening struct-rich.pdf"));
    EXPECT_TRUE(node("4.0 KB \u00B7 12 objects \u00B7 3 pages"));
    EXPECT_TRUE(node("quorven logo"));
    std::optional<a11y::Node> const list = node("Load steps");
    ASSERT_TRUE(list);
    EXPECT_EQ(list->role, a11y::Role::List);
    std::optional<a11y::Node> const capture = node("Capture page content, running, 1 / 3 pages");
    ASSERT_TRUE(capture);
    EXPECT_EQ(capture->role, a11y::Role::ListItem);
    EXPECT_TRUE(node("Read file structure, done, xref + 1 revision"));
    EXPECT_TRUE(node("Build structure tree, waiting"));
    std::optional<a11y::Node> const bar = node("Opening progress");
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->role, a11y::Role::ProgressBar);
    // Three finished steps plus a third of the capture, over five steps, is about 0.667.
    EXPECT_NEAR(bar->numeric, (3.0 + 1.0 / 3.0) / 5.0, 1e-6);
    // The small logo is drawn once for the window.
    EXPECT_EQ(platform::ui_memory().size(), 1U);

    std::optional<a11y::Node> const button = node("Cancel");
    ASSERT_TRUE(button);
    EXPECT_EQ(button->role, a11y::Role::Button);
    // The frames drawn during the click have to show the same card in the same place, or the
    // button would not be under the coordinates taken from the earlier frame.
    gui.click((button->x0 + button->x1) / 2.0F, (button->y0 + button->y1) / 2.0F, [this] {
        ImVec2 const origin = ImGui::GetCursorScreenPos();
        show(state, {origin, {origin.x + 1100.0F, origin.y + 700.0F}});
    });
    EXPECT_FALSE(state.opening);
    EXPECT_TRUE(cancel->load());
    EXPECT_EQ(state.status, "Cancelled opening struct-rich.pdf");
    // The thread's later events go nowhere.
    EXPECT_FALSE(sender.send(open::OpenEvent {open::OpenEvent::FileSize {1}}));
}

TEST_F(OpeningCardTest, NothingWithoutAnOpening)
{
    run();
    EXPECT_FALSE(node("Cancel"));
    // Cancelling with no opening must leave the status text as it was.
    cancel(state);
    EXPECT_EQ(state.status, "Ready");
}

} // namespace
} // namespace quorven::app::states::opening

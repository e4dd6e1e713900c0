/*
 * Checks the property row, a key with a value and a copy button, first through its pure functions
 * and then in drawn frames. The fixture draws one row per frame in a child window at a fixed
 * place, so pointer positions can be given as plain numbers. Hover, clicks and timers carry over
 * from frame to frame, so the order and the length of the frames are part of each frame test.
 * Results are read from the returned value, the accessibility nodes, the clipboard and the vertex
 * count.
 */
#include "components/prop_row.h"
#include "components/tooltip.h"
#include "gui_fixture.h"
#include "platform/a11y.h"
#include "platform/repaint.h"
#include "theme/motion.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

namespace quorven::app::components::prop_row {
namespace {

namespace palette = theme::palette;

TEST(PropRowTest, LayoutTable)
{
    // The value gets the width less 152, so 400 gives 248, but at least 40: a width of 100 would
    // give -52. Swatch and icon together take 38, of which 20 move the value to the right. The
    // first line's height is at least 28 and `centre` is half of it; further lines add to the
    // height below, so 33 - 11 = 22 makes 50 while the centre stays at 14.
    struct Case {
        char const* label;
        float width;
        bool swatch, icon;
        float first_line, text_height;
        float value_width, value_x, height, centre;
    } const cases[] = {
        {"one line", 400, false, false, 11, 11, 248, 124, 28, 14},
        {"three lines", 400, false, false, 11, 33, 248, 124, 28 + 22, 14},
        {"swatch and icon", 400, true, true, 11, 11, 248 - 38, 144, 28, 14},
        {"narrow panel", 100, false, false, 11, 11, 40, 124, 28, 14},
        {"empty value", 400, false, false, 0, 0, 248, 124, 28, 14},
        {"large value text", 400, false, false, 30, 30, 248, 124, 30, 15},
    };
    for (Case const& row : cases) {
        SCOPED_TRACE(row.label);
        RowLayout const layout = layout_row(row.width, row.swatch, row.icon, row.first_line, row.text_height);
        EXPECT_FLOAT_EQ(layout.value_width, row.value_width);
        EXPECT_FLOAT_EQ(layout.value_x, row.value_x);
        EXPECT_FLOAT_EQ(layout.height, row.height);
        EXPECT_FLOAT_EQ(layout.centre, row.centre);
    }
}

TEST(PropRowTest, GlossaryAndValueColours)
{
    EXPECT_EQ(glossary("Tc"), "Character spacing: extra space added after every glyph, in unscaled text units.");
    EXPECT_EQ(glossary("TL"), "Leading: the distance between baselines that T*, ' and \" move down by.");
    // Operators are matched exactly: case counts, and a trailing space is not trimmed.
    EXPECT_EQ(glossary("tc"), std::nullopt);
    EXPECT_EQ(glossary("Tc "), std::nullopt);

    // A warning wins over good, and both win over the link colour. Hovering brightens a plain
    // link.
    struct Case {
        char const* label;
        bool link, warn, good, hovered;
        theme::Color32 expected;
    } const cases[] = {
        {"plain", false, false, false, false, palette::strong_text},
        {"link", true, false, false, false, palette::accent},
        {"hovered link", true, false, false, true, palette::accent_top},
        {"warn link", true, true, false, false, palette::warning},
        {"good link", true, false, true, false, palette::good},
        {"warn wins over good", false, true, true, false, palette::warning},
    };
    for (Case const& row : cases) {
        SCOPED_TRACE(row.label);
        PropRowView view = PropRowView::of("Key", "Value");
        view.link = row.link;
        view.warn = row.warn;
        view.good = row.good;
        EXPECT_EQ(value_colour(view, row.hovered), row.expected);
    }
}

class PropRowFrames : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The variable goes before the reset, so that a setting read afresh cannot come from the
        // caller's environment; the flash test needs motion.
        unsetenv("QUORVEN_REDUCE_MOTION");
        theme::motion::reset_reduce_motion_for_testing();
    }

    PropRowResult frame(PropRowView const& view, float seconds = 1.0F / 60.0F)
    {
        PropRowResult result;
        gui.frame(
            [&] {
                // The row starts at y = 100 and one line is 28 high, so the tests point at y =
                // 114, its centre.
                ImGui::SetCursorScreenPos({0.0F, 100.0F});
                ImGui::BeginChild("rows", {400.0F, 200.0F});
                result = prop_row(view);
                // Measures the last item submitted, so it must directly follow the row.
                row_height = ImGui::GetItemRectSize().y;
                ImGui::EndChild();
            },
            seconds);
        return result;
    }

    testkit::GuiFrames gui;
    float row_height = 0.0F;
};

// A key cut short shows whole in the toolkit's tooltip once the pointer has
// rested on it 0.4 s; the idle window is asked for one frame at that moment
// and for none once the tooltip shows.
TEST_F(PropRowFrames, CutKeyShowsItsTooltipAfterTheRestAndThenStaysIdle)
{
    PropRowView const view = PropRowView::of("A property key far too long for its column", "1");
    auto const tooltip_shown = [] {
        // This is the name Dear ImGui gives its first tooltip window. The window is still found
        // after it has been hidden, so `Active` has to be checked too.
        ImGuiWindow const* window = ImGui::FindWindowByName("##Tooltip_00");
        return window != nullptr && window->Active;
    };
    auto const step = [&](float seconds) {
        // Clears the old deadline, so that the returned one was asked for by this frame.
        static_cast<void>(platform::take_repaint_deadline());
        gui.frame(
            [&] {
                ImGui::SetCursorScreenPos({0.0F, 100.0F});
                ImGui::BeginChild("rows", {400.0F, 200.0F});
                static_cast<void>(prop_row(view));
                ImGui::EndChild();
                schedule_toolkit_tooltip_wait();
            },
            seconds);
        return platform::take_repaint_deadline();
    };
    // Dear ImGui finds the hovered window from the previous frame's windows, so the row is drawn
    // once before the pointer moves onto it.
    static_cast<void>(step(1.0F / 60.0F));
    gui.pointer(30.0F, 114.0F);
    auto deadline = step(1.0F / 60.0F);
    // Frames come only when asked for: the rest of the pointer, then the
    // rest of the delay.
    double rested = 1.0 / 60.0;
    int frames = 0;
    // Acts as an idle window would: each frame comes exactly as late as the last one asked for.
    // The bound of 5 ends the loop if the tooltip never shows.
    while (!tooltip_shown() && deadline && frames < 5) {
        double const wait = std::chrono::duration<double>(*deadline - platform::Clock::now()).count();
        ASSERT_GT(wait, 0.0);
        rested += wait;
        deadline = step(static_cast<float>(wait));
        ++frames;
    }
    EXPECT_TRUE(tooltip_shown());
    EXPECT_LE(frames, 3);
    EXPECT_GE(rested, 0.4);
    EXPECT_LT(rested, 0.45);
    // Shown, it asks for no more frames.
    EXPECT_FALSE(deadline);
    EXPECT_FALSE(step(1.0F / 60.0F));
    EXPECT_TRUE(tooltip_shown());
}

TEST_F(PropRowFrames, OneLineRowIs28High)
{
    frame(PropRowView::of("Object", "12 0 R"));
    EXPECT_FLOAT_EQ(row_height, 28.0F);
}

TEST_F(PropRowFrames, CopyPutsTheCopyTextOnTheClipboardOnce)
{
    PropRowView view = PropRowView::of("Tc", "0.25");
    view.copy_text = "Tc 0.25";
    // With a 400 wide row, x = 382 lies 18 from the right edge, on the copy button.
    gui.pointer(382.0F, 114.0F);
    frame(view);
    frame(view);
    auto const& nodes = platform::a11y::frame_nodes();
    ASSERT_FALSE(nodes.empty());
    EXPECT_EQ(nodes.back().name, "Copy Tc");
    gui.press(true);
    frame(view);
    gui.press(false);
    // The click counts on release, which takes a frame with the button down and another with it
    // up. `copied` is true for that one frame, while the "Copied" name stays for a while.
    PropRowResult const clicked = frame(view);
    EXPECT_TRUE(clicked.copied);
    EXPECT_EQ(testkit::GuiFrames::clipboard(), "Tc 0.25");
    EXPECT_FALSE(frame(view).copied);
    EXPECT_EQ(platform::a11y::frame_nodes().back().name, "Copied Tc");
    // The copied state ends by itself after 1.2 s.
    frame(view, 1.3F);
    EXPECT_EQ(platform::a11y::frame_nodes().back().name, "Copy Tc");
}

TEST_F(PropRowFrames, ChangedValueFlashesFirstDrawDoesNot)
{
    PropRowView view = PropRowView::of("Count", "1");
    frame(view);
    // If the first draw flashed, this count would already include the fill and the later
    // comparison with a changed value would fail.
    int const quiet = ImGui::GetDrawData()->TotalVtxCount;
    frame(view);
    EXPECT_EQ(ImGui::GetDrawData()->TotalVtxCount, quiet);
    // Both values are a single character, so the text itself does not change the vertex count.
    view.value = std::string {"2"};
    frame(view);
    EXPECT_GT(ImGui::GetDrawData()->TotalVtxCount, quiet) << "the flash adds a fill";
    frame(view, 0.5F);
    EXPECT_EQ(ImGui::GetDrawData()->TotalVtxCount, quiet) << "the flash is over after 0.4 s";
}

TEST_F(PropRowFrames, LinkValueIsClickableAndReported)
{
    PropRowView view = PropRowView::of("Object", "12 0 R");
    view.link = true;
    // The value column starts at x = 124, so this is just inside it.
    gui.pointer(130.0F, 114.0F);
    frame(view);
    auto const& nodes = platform::a11y::frame_nodes();
    ASSERT_GE(nodes.size(), 2U);
    EXPECT_EQ(nodes.front().role, platform::a11y::Role::Link);
    EXPECT_EQ(nodes.front().name, "12 0 R");
    gui.press(true);
    frame(view);
    gui.press(false);
    EXPECT_TRUE(frame(view).value.clicked);
}

} // namespace
} // namespace quorven::app::components::prop_row

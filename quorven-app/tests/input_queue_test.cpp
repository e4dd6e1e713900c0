#include "gui_fixture.h"
#include "platform/input_queue.h"

#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quorven::app::platform {
namespace {

// A key as GLFW's backend hands it to Dear ImGui: a modifier's state first,
// then the key itself.
void queue_modifier(ImGuiKey mod, ImGuiKey key, bool down)
{
    ImGuiIO& io = ImGui::GetIO();
    io.AddKeyEvent(mod, down);
    io.AddKeyEvent(key, down);
}

void queue_key(ImGuiKey key, bool down)
{
    ImGui::GetIO().AddKeyEvent(key, down);
}

// Frames as the window runs them, until the queued input is taken in; what
// each frame saw, by `seen`.
int frames_until_taken_in(testkit::GuiFrames& gui, std::function<void()> const& seen)
{
    HeldInput held;
    int frames = 0;
    for (; frames < 20 && (frames == 0 || GImGui->InputEventsQueue.Size > 0); ++frames) {
        held.hold_back();
        gui.frame([&] {
            held.give_back();
            seen();
        });
    }
    return frames;
}

TEST(InputQueueTest, ShiftTabInOneFrameIsShiftTab)
{
    testkit::GuiFrames gui;
    // xdotool's order: both down, then both up in the same order.
    queue_modifier(ImGuiMod_Shift, ImGuiKey_LeftShift, true);
    queue_key(ImGuiKey_Tab, true);
    queue_modifier(ImGuiMod_Shift, ImGuiKey_LeftShift, false);
    queue_key(ImGuiKey_Tab, false);
    int with_shift = 0;
    int alone = 0;
    int const frames = frames_until_taken_in(gui, [&] {
        with_shift += ImGui::IsKeyChordPressed(ImGuiMod_Shift | ImGuiKey_Tab) ? 1 : 0;
        alone += ImGui::IsKeyChordPressed(ImGuiKey_Tab) ? 1 : 0;
    });
    EXPECT_EQ(with_shift, 1);
    EXPECT_EQ(alone, 0);
    EXPECT_LT(frames, 20);
    EXPECT_FALSE(ImGui::IsKeyDown(ImGuiKey_Tab));
    EXPECT_FALSE(ImGui::GetIO().KeyShift);
}

TEST(InputQueueTest, ChordsAndPlainKeysInOneFrameKeepTheirModifiers)
{
    testkit::GuiFrames gui;
    // x, Ctrl+X, x and Ctrl+Equal twice, as fast as they come.
    std::vector<std::string> pressed;
    queue_key(ImGuiKey_X, true);
    queue_key(ImGuiKey_X, false);
    for (ImGuiKey const with_ctrl : {ImGuiKey_X, ImGuiKey_Equal, ImGuiKey_Equal}) {
        queue_modifier(ImGuiMod_Ctrl, ImGuiKey_LeftCtrl, true);
        queue_key(with_ctrl, true);
        queue_modifier(ImGuiMod_Ctrl, ImGuiKey_LeftCtrl, false);
        queue_key(with_ctrl, false);
        if (with_ctrl == ImGuiKey_X) {
            queue_key(ImGuiKey_X, true);
            queue_key(ImGuiKey_X, false);
        }
    }
    frames_until_taken_in(gui, [&] {
        for (auto const& [chord, name] : {std::pair {ImGuiKeyChord {ImGuiKey_X}, "x"},
                 std::pair {ImGuiKeyChord {ImGuiMod_Ctrl | ImGuiKey_X}, "ctrl+x"},
                 std::pair {ImGuiKeyChord {ImGuiMod_Ctrl | ImGuiKey_Equal}, "ctrl+equal"},
                 std::pair {ImGuiKeyChord {ImGuiKey_Equal}, "equal"}}) {
            if (ImGui::IsKeyChordPressed(chord)) {
                pressed.emplace_back(name);
            }
        }
    });
    EXPECT_EQ(pressed, (std::vector<std::string> {"x", "ctrl+x", "x", "ctrl+equal", "ctrl+equal"}));
}

TEST(InputQueueTest, AltAloneThenAKeyInOneFrameStayApart)
{
    testkit::GuiFrames gui;
    // Alt pressed and released, then Right, as one batch.
    queue_modifier(ImGuiMod_Alt, ImGuiKey_LeftAlt, true);
    queue_modifier(ImGuiMod_Alt, ImGuiKey_LeftAlt, false);
    queue_key(ImGuiKey_RightArrow, true);
    queue_key(ImGuiKey_RightArrow, false);
    int alt_released = -1;
    int right_pressed = -1;
    int frame = 0;
    frames_until_taken_in(gui, [&] {
        if (ImGui::IsKeyReleased(ImGuiKey_LeftAlt)) {
            alt_released = frame;
        }
        if (ImGui::IsKeyPressed(ImGuiKey_RightArrow, false)) {
            right_pressed = frame;
        }
        ++frame;
    });
    EXPECT_GE(alt_released, 0);
    EXPECT_GT(right_pressed, alt_released);
}

TEST(InputQueueTest, TheWheelTurnedWithCtrlHeldReadsWithCtrl)
{
    testkit::GuiFrames gui;
    queue_modifier(ImGuiMod_Ctrl, ImGuiKey_LeftCtrl, true);
    gui.frame([] { });
    ImGui::GetIO().AddMouseWheelEvent(0.0F, 1.0F);
    queue_modifier(ImGuiMod_Ctrl, ImGuiKey_LeftCtrl, false);
    int with_ctrl = 0;
    int without = 0;
    frames_until_taken_in(gui, [&] {
        if (ImGui::GetIO().MouseWheel != 0.0F) {
            (ImGui::GetIO().KeyCtrl ? with_ctrl : without) += 1;
        }
    });
    EXPECT_EQ(with_ctrl, 1);
    EXPECT_EQ(without, 0);
}

// Two clicks at (100, 100), each press arriving at the time given (and
// happening at the time given, if given), taken in by frames `frame_seconds`
// apart: how many of the frames saw a double click.
int double_clicks_seen(
    std::array<double, 2> arrivals, float frame_seconds, std::array<std::optional<std::uint32_t>, 2> happened = {})
{
    testkit::GuiFrames gui;
    ClickCounts counts;
    HeldInput held;
    ImGuiIO& io = ImGui::GetIO();
    io.AddMousePosEvent(100.0F, 100.0F);
    gui.frame([] { });
    for (std::size_t press = 0; press < arrivals.size(); ++press) {
        counts.pressed(ImGuiMouseButton_Left, happened[press], arrivals[press], 100.0F, 100.0F);
        io.AddMouseButtonEvent(ImGuiMouseButton_Left, true);
        io.AddMouseButtonEvent(ImGuiMouseButton_Left, false);
    }
    int seen = 0;
    for (int frame = 0; frame < 6; ++frame) {
        held.hold_back();
        gui.frame(
            [&] {
                held.give_back();
                counts.apply();
                seen += ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left) ? 1 : 0;
            },
            frame_seconds);
    }
    return seen;
}

TEST(InputQueueTest, ADoubleClickCountsByWhenItsPressesArrived)
{
    // Two presses a tenth of a second apart, taken in by frames half a
    // second apart on a busy machine: a double click.
    EXPECT_EQ(double_clicks_seen({10.0, 10.1}, 0.5F), 1);
    // Half a second apart, taken in by quick frames: two single clicks.
    EXPECT_EQ(double_clicks_seen({10.0, 10.5}, 1.0F / 60.0F), 0);
    // Quick presses and quick frames: a double click, as Dear ImGui counts.
    EXPECT_EQ(double_clicks_seen({10.0, 10.1}, 1.0F / 60.0F), 1);
    // The window system's times win over the arrivals: presses 80 ms apart
    // that a long frame between them made arrive half a second apart, and
    // presses a second apart that arrived together, its clock wrapping.
    EXPECT_EQ(double_clicks_seen({10.0, 10.5}, 0.5F, {4000U, 4080U}), 1);
    EXPECT_EQ(double_clicks_seen({10.0, 10.0}, 0.5F, {0xFFFFFF00U, 1000U}), 0);
    EXPECT_EQ(double_clicks_seen({10.0, 10.0}, 0.5F, {0xFFFFFFF0U, 40U}), 1);
}

} // namespace
} // namespace quorven::app::platform

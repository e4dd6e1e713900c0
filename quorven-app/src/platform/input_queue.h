#pragma once

// Input that reaches the program faster than it draws frames.
//
// Modifier chords that reach the program within one frame. Dear ImGui takes
// in fast input over several frames ("trickling"), one change of a key a
// frame, but a modifier's release in the same frame as the key pressed before
// it: Shift down, Tab down, Shift up in one frame reads as Tab without Shift,
// which is what xdotool, screen readers and a fast hand send for Shift+Tab.
// The queue is cut before such a change, so that the key is seen with the
// modifiers held when it was pressed, and the rest follows a frame later; and
// before a key pressed after a modifier's release, which Dear ImGui takes for
// a key pressed with the modifier held when both come in one frame (Alt
// alone moves the keyboard to the menu bar, Alt and another key do not).

#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <cstdint>
#include <deque>
#include <optional>

namespace quorven::app::platform {

class HeldInput {
public:
    // Before ImGui::NewFrame: holds back the queued input from the first
    // change of a modifier that follows the change of another key, a mouse
    // button or a wheel step, or from the first press of another key that
    // follows a modifier's release.
    void hold_back();
    // After ImGui::NewFrame: puts the held input back behind what Dear ImGui
    // left in its queue, for the next frame.
    void give_back();

private:
    ImVector<ImGuiInputEvent> m_held;
};

// Double clicks counted by when the presses happened. Dear ImGui counts a
// click as the second of a double click by the time between the frames that
// take the presses in; on a busy machine a frame can outlast the double-click
// time, and a double click that came within a tenth of a second read as two
// single clicks.
class ClickCounts {
public:
    // A press of `button` with the pointer at (x, y): when the window system
    // says it happened, in milliseconds of its clock, if it says, and when it
    // arrived, in seconds.
    void pressed(int button, std::optional<std::uint32_t> happened_ms, double arrived, float x, float y);
    // After ImGui::NewFrame: the clicks of this frame take the counts of
    // their presses.
    void apply();

private:
    struct Press {
        int button = 0;
        int count = 0;
    };
    struct Last {
        std::optional<std::uint32_t> happened_ms;
        double arrived = -1.0e9;
        float x = 0.0F;
        float y = 0.0F;
        int count = 0;
    };
    std::deque<Press> m_presses;
    std::array<Last, ImGuiMouseButton_COUNT> m_last {};
};

} // namespace quorven::app::platform

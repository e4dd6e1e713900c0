#pragma once

// Drags on a busy machine. Dear ImGui takes in the press of a drag in a frame
// of its own, but the move that led the pointer to the item can reach that
// frame with it, and the moves after it and the release can reach one frame
// together, in which the item is no longer held: a drag that followed the
// pointer only while held would stop short of where it was let go, and one
// that followed the pointer's moves in the frame of the press would jump.

#include <imgui.h>
#include <imgui_internal.h>

namespace quorven::app::components {

// Whether the last item follows the pointer in this frame: it is held, or
// was let go of in this frame. `held` as ButtonBehavior gives it.
inline bool follows_pointer(bool held)
{
    return held || ImGui::IsItemDeactivated();
}

// The pointer's move in this frame that a drag of the last item follows:
// none in the frame of the press, all of it up to the release in the frame of
// the release.
inline ImVec2 drag_move(bool held)
{
    if (!follows_pointer(held) || ImGui::IsItemActivated()) {
        return {0.0F, 0.0F};
    }
    return ImGui::GetIO().MouseDelta;
}

} // namespace quorven::app::components

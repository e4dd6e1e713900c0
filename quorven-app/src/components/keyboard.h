#pragma once

// Who has the keyboard in this frame. Dear ImGui's io.WantTextInput and
// io.WantCaptureKeyboard tell what the last frame left; a key that comes in
// the frame right after a text field let go of the keyboard (Tab out of the
// search field, then Down) would be taken for typing and lost.

#include <imgui.h>
#include <imgui_internal.h>

namespace quorven::app::components {

// Whether a text field is being edited now.
inline bool text_field_active()
{
    return ImGui::GetInputTextState(ImGui::GetActiveID()) != nullptr;
}

} // namespace quorven::app::components

#pragma once

// What a widget of the UI kit returns: its id, rectangles, window and the
// pointer's dealings with it this frame. Decorating functions (the tooltips)
// take it and hand it back unchanged.

#include "platform/a11y.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <string>

namespace quorven::app::components {

struct Response {
    ImGuiID id = 0;
    // The widget's rectangle and the part of it that takes the pointer.
    ImRect rect;
    ImRect interact_rect;
    // The window the widget lies in: its drawing layer.
    ImGuiWindow* window = nullptr;
    bool enabled = true;
    bool hovered = false;
    bool held = false;
    bool clicked = false;
    bool secondary_clicked = false;
    bool changed = false;
    bool has_focus = false;
};

// Whether the keyboard focus is on `id` and shown: reached with Tab or the
// arrow keys rather than by a click.
bool has_keyboard_focus(ImGuiID id);

// A node of `role` named `name` over `rect`, with no states set.
platform::a11y::Node node_over(ImGuiID id, platform::a11y::Role role, std::string name, ImRect const& rect);

// Opens an accessibility group of `role` named `name` over `rect`; the
// widgets reported until `platform::a11y::close_group` are its children.
void open_group(ImGuiID id, platform::a11y::Role role, std::string name, ImRect const& rect);

// Reports a widget to accessibility: its id, role, name and rectangle, with
// its keyboard focus; the states it has are set by the caller through
// `node`'s other fields before.
void report_widget(
    platform::a11y::Node node, ImGuiID id, platform::a11y::Role role, std::string name, ImRect const& rect);

// Carries out what assistive technology asked of the widget `id` since the
// last frame: a focus request moves the keyboard focus to it; returns
// whether it asked for a click, which an enabled widget treats as one.
bool take_accessibility_actions(ImGuiID id, bool enabled);

// The response of the last item Dear ImGui laid out, with `hovered` as the
// toolkit reports it.
Response last_item_response(bool clicked, bool held);

} // namespace quorven::app::components

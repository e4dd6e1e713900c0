/*
 * Draws a row of object actions in a small window under the selection's box and runs the one
 * clicked. show_floating is the way in: it filters a fixed list through applicable, places the
 * window, lets show draw the buttons, and runs the chosen action once the window has ended. Two
 * values in UI memory carry over between frames: the bar's own height, stored here, and the
 * stepper bar's rectangle, which stepper_bar_area in cards.cpp stores under the same hashed name.
 */
#include "center/canvas/action_bar.h"

#include "center/canvas/render_modes.h"
#include "components/buttons.h"
#include "components/layout.h"
#include "components/popup.h"
#include "components/tooltip.h"
#include "platform/memory.h"
#include "platform/probe.h"
#include "platform/repaint.h"
#include "theme/theme.h"

namespace quorven::app::center::canvas::action_bar {

namespace {

namespace a11y = platform::a11y;
using core::SelectionTarget;

} // namespace

std::vector<ObjectAction> applicable(
    std::vector<ObjectAction> const& from, SelectionTarget const& target, state::AppState const& state)
{
    std::vector<ObjectAction> kept;
    for (ObjectAction const action : from) {
        if (components::action_applies(state, target, action)) {
            kept.push_back(action);
        }
    }
    return kept;
}

std::optional<ObjectAction> show(std::vector<ObjectAction> const& list, state::AppState const& state)
{
    std::optional<ObjectAction> chosen;
    ImGui::PushStyleVarX(ImGuiStyleVar_ItemSpacing, 2.0F);
    components::Row const row(26.0F);
    bool first = true;
    for (ObjectAction const action : list) {
        bool on = false;
        bool enabled = true;
        // The other actions have no on or off state, so they keep the defaults and count as
        // enabled once they pass applicable.
        if (action == ObjectAction::Isolate || action == ObjectAction::Hide) {
            // The same switches as the toolbar's buttons.
            render_modes::CanvasMode const mode
                = action == ObjectAction::Isolate ? render_modes::CanvasMode::Isolate : render_modes::CanvasMode::Hide;
            on = render_modes::mode_on(state, mode);
            enabled = render_modes::mode_enabled(state, mode);
        }
        components::ActionInfo const& described = components::action_info(action);
        components::IconButton button;
        button.label = std::string(described.label);
        button.icon = described.icon;
        button.compact = true;
        button.icon_only = action != ObjectAction::Isolate;
        button.selected = on;
        button.toggle = action == ObjectAction::Isolate || action == ObjectAction::Hide;
        if (!first) {
            ImGui::SameLine();
        }
        first = false;
        // BeginDisabled(false) still pushes an entry, so EndDisabled is called without a
        // condition.
        ImGui::BeginDisabled(!enabled);
        components::Response const response = components::icon_button(button);
        ImGui::EndDisabled();
        components::help_tooltip(response, button.label, std::string(described.description),
            described.shortcut.empty() ? std::nullopt : std::optional<std::string>(described.shortcut));
        if (response.clicked && enabled) {
            chosen = action;
        }
    }
    ImGui::PopStyleVar();
    return chosen;
}

void show_floating(state::AppState& state, ImRect const& box, ImRect const& canvas)
{
    // A document must be open here: state.document is read without a test, and a missing selection
    // draws nothing.
    if (!state.document->selection) {
        return;
    }
    std::vector<ObjectAction> const list
        = applicable({ObjectAction::Isolate, ObjectAction::Hide, ObjectAction::ShowInTree, ObjectAction::Object,
                         ObjectAction::CopyId},
            *state.document->selection, state);
    if (list.empty()) {
        return;
    }
    float bottom_limit = canvas.Max.y;
    // The stored type has to stay std::optional<ImRect> on both sides. An empty optional means the
    // stepper is off and leaves the canvas bottom as the limit.
    if (auto const* stepper = platform::ui_memory().find<std::optional<ImRect>>(ImHashStr("canvas-stepper-rect"));
        stepper != nullptr && stepper->has_value()) {
        bottom_limit = (*stepper)->Min.y - 8.0F;
    }
    ImGuiID const height_key = ImHashStr("canvas-action-bar-height");
    float const* height = platform::ui_memory().find<float>(height_key);
    // With the box ending at 500, a limit of 520 and a remembered height of 34, the top would be
    // 508 and the bar would end at 542, so it moves up to 486 and overlaps the box. On the first
    // frame no height is known and nothing is moved.
    float top = box.Max.y + 8.0F;
    if (height != nullptr && top + *height > bottom_limit) {
        top = bottom_limit - *height;
    }
    ImGui::SetNextWindowPos({box.GetCenter().x, top}, ImGuiCond_Always, {0.5F, 0.0F});
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {4.0F, 4.0F});
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 8.0F);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0F);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, {1.0F, 1.0F});
    ImGui::PushStyleColor(ImGuiCol_WindowBg, theme::to_imgui(theme::scaled(theme::palette::raised, 0.97F)));
    ImGui::PushStyleColor(ImGuiCol_Border, theme::to_imgui(theme::white_alpha(23)));
    ImGui::Begin("##canvas-action-bar", nullptr,
        ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize
            | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing);
    // Begin has already taken these values, so they are popped here and the buttons and tooltips
    // get the usual style.
    ImGui::PopStyleColor(2);
    ImGui::PopStyleVar(4);
    components::draw_window_shadow({0.0F, 4.0F}, 12.0F, theme::black_alpha(89));
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    components::open_group(window->GetID("canvas-action-bar"), a11y::Role::Toolbar, "Actions", window->Rect());
    std::optional<ObjectAction> const chosen = show(list, state);
    a11y::close_group();
    ImRect const drawn = window->Rect();
    // The window fits the content of the frame before: a change shows
    // right on the next frame, which is asked for.
    if (height == nullptr || *height != drawn.GetHeight()) {
        platform::request_repaint();
    }
    platform::ui_memory().store(height_key, drawn.GetHeight());
    platform::probe::record_rect("canvas-action-bar", drawn.Min.x, drawn.Min.y, drawn.Max.x, drawn.Max.y);
    std::string names;
    for (ObjectAction const action : list) {
        names += names.empty() ? "" : ",";
        names += std::string(components::action_info(action).label);
    }
    platform::probe::record_value("action_bar", names);
    ImGui::End();
    if (chosen) {
        // The action gets a copy of the target, which stays unchanged if running it replaces the
        // selection.
        SelectionTarget const target = *state.document->selection;
        components::run_object_action(state, target, *chosen);
    }
}

} // namespace quorven::app::center::canvas::action_bar

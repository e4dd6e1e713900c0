/*
 * Reads and switches the render modes and draws the buttons for them. Nothing is kept here: X-ray,
 * Clip and Alpha are flags in the view state, Isolate and Hide come from the isolation in the
 * document's view, and Paint order is the stepper's state. mode_on gathers these sources into one
 * answer, and the labels, the enabled check and the buttons are built on it. The split button
 * reads the active modes first, draws both halves from them, and applies a click at the end.
 */
#include "center/canvas/render_modes.h"

#include "center/canvas/view_options.h"
#include "components/buttons.h"
#include "components/dropdown.h"
#include "components/icons.h"
#include "components/layout.h"
#include "components/tooltip.h"
#include "state/isolation.h"
#include "stepper.h"

#include <fmt/format.h>

#include <imgui.h>
#include <imgui_internal.h>

namespace quorven::app::center::canvas::render_modes {

namespace {

// Indexed by the number of the CanvasMode, so the rows must stay in the order of the enum: Clip is
// 4 and finds the fifth row. A new mode needs its row at the same place and a larger mode_count.
constexpr std::array<ModeInfo, mode_count> modes {{
    {"X-ray", "Outline every painted item: glyphs, paths, images, shadings", "X"},
    {"Isolate", "Paint only the selected node's content", "I"},
    {"Hide", "Paint everything except the selected node's content", "H"},
    {"Paint order", "Paint the page one operator at a time", "P"},
    {"Clip", "Outline the clip in effect for the selected operator", "C"},
    {"Alpha", "Tint items with a soft mask, a blend mode or alpha below 1", "A"},
}};

// The page has to match as well as the mode: with an isolation held for page 3, the answer on page
// 4 is false.
bool isolating_here(state::DocumentView const& view, state::IsolationMode mode)
{
    return view.isolation && view.isolation->mode == mode && view.isolation->page == view.page;
}

// False without a document, while the page has no capture ready, and when the capture holds no
// operators.
bool page_has_operators(state::AppState const& state)
{
    if (!state.document) {
        return false;
    }
    core::Document const& document = state.document->document;
    std::uint32_t const page = state.document->view.page;
    auto const captured = document.captured.ready(page);
    return captured && !captured->ops.empty();
}

} // namespace

ModeInfo const& info(CanvasMode mode)
{
    // at() throws on a number outside the table instead of reading past its end.
    return modes.at(static_cast<std::size_t>(mode));
}

icons::Icon icon(CanvasMode mode)
{
    // Plain arithmetic on the enum values: XRay is 0 and gives Scan itself, Clip gives the fourth
    // icon after it. Reordering either enum changes the icons without a compile error.
    return static_cast<icons::Icon>(static_cast<std::uint8_t>(icons::Icon::Scan) + static_cast<std::uint8_t>(mode));
}

bool mode_on(state::AppState const& state, CanvasMode mode)
{
    state::ViewState const& view = state.view;
    switch (mode) {
    case CanvasMode::XRay:
        return view.xray;
    case CanvasMode::Isolate:
        return isolating_here(state::view_of(state), state::isolate_mode);
    case CanvasMode::Hide:
        return isolating_here(state::view_of(state), state::hide_mode);
    case CanvasMode::PaintOrder:
        return state::stepper_on(state);
    case CanvasMode::Clip:
        return view.clip;
    case CanvasMode::Alpha:
        return view.alpha;
    }
    return false;
}

std::vector<CanvasMode> active_modes(state::AppState const& state)
{
    std::vector<CanvasMode> active;
    // Isolate and Hide are left out, so the split button neither names them nor toggles them. The
    // order of this list decides which mode comes first in the label and is the one a click
    // switches off.
    for (CanvasMode const mode : {CanvasMode::XRay, CanvasMode::PaintOrder, CanvasMode::Clip, CanvasMode::Alpha}) {
        if (mode_on(state, mode)) {
            active.push_back(mode);
        }
    }
    return active;
}

std::string modes_label(state::AppState const& state)
{
    std::vector<CanvasMode> const active = active_modes(state);
    if (active.empty()) {
        return "View";
    }
    std::string label {info(active.front()).label};
    // The count leaves out the mode already named: with X-ray, Clip and Alpha on, the label is
    // "X-ray +2".
    if (active.size() > 1) {
        label += fmt::format(" +{}", active.size() - 1);
    }
    return label;
}

bool mode_enabled(state::AppState const& state, CanvasMode mode)
{
    switch (mode) {
    case CanvasMode::XRay:
    case CanvasMode::Clip:
    case CanvasMode::Alpha:
        return true;
    case CanvasMode::Isolate:
    case CanvasMode::Hide: {
        auto const& target = state.view.isolation_target;
        // Being on is enough, even when the target has gone or owns no marked content; otherwise
        // the user could not leave the mode.
        return mode_on(state, mode) || (target && !target->mcids.empty());
    }
    case CanvasMode::PaintOrder:
        return state::stepper_on(state) || page_has_operators(state);
    }
    return false;
}

void toggle_mode(state::AppState& state, CanvasMode mode)
{
    state::ViewState& view = state.view;
    switch (mode) {
    case CanvasMode::XRay:
        view.xray = !view.xray;
        break;
    case CanvasMode::Clip:
        view.clip = !view.clip;
        break;
    case CanvasMode::Alpha:
        view.alpha = !view.alpha;
        break;
    case CanvasMode::Isolate:
    case CanvasMode::Hide: {
        state::IsolationMode const isolation_mode
            = mode == CanvasMode::Isolate ? state::isolate_mode : state::hide_mode;
        // An isolation in the same mode on another page does not count as on, so there the toggle
        // goes on to isolate the present target.
        if (isolating_here(state::view_of(state), isolation_mode)) {
            state.document->view.isolation.reset();
        } else {
            state::toggle_isolation(state, isolation_mode);
        }
        break;
    }
    case CanvasMode::PaintOrder:
        stepper::set_active(state, !state::stepper_on(state));
        break;
    }
}

components::Response mode_button(bool enabled, CanvasMode mode, state::AppState const& state)
{
    components::IconButton button;
    button.label = std::string(info(mode).label);
    button.icon = icon(mode);
    button.icon_only = true;
    button.selected = mode_on(state, mode);
    button.toggle = true;
    // Called in both cases, with the flag deciding, so that it always pairs with EndDisabled.
    ImGui::BeginDisabled(!enabled);
    components::Response response = components::icon_button(button);
    ImGui::EndDisabled();
    return response;
}

void split_button(state::AppState& state, bool icon_only)
{
    std::vector<CanvasMode> const active = active_modes(state);
    // With no mode on, the button shows the eye and "View", but its tooltip and its click stand
    // for X-ray.
    CanvasMode const shown = active.empty() ? CanvasMode::XRay : active.front();
    ImGui::PushStyleVarX(ImGuiStyleVar_ItemSpacing, 0.0F);
    components::IconButton main;
    main.label = modes_label(state);
    main.icon = active.empty() ? icons::Icon::Eye : icon(shown);
    main.compact = true;
    main.selected = !active.empty();
    main.toggle = true;
    main.icon_only = icon_only;
    ImGui::PushID("render-mode");
    components::Response const pressed = components::icon_button(main);
    ImGui::PopID();
    ModeInfo const& described = info(shown);
    components::help_tooltip(
        pressed, std::string(described.label), std::string(described.description), std::string(described.key));
    ImGui::SameLine();
    components::IconButton chevron;
    chevron.label = "View options";
    chevron.icon = icons::Icon::ChevronDown;
    chevron.icon_only = true;
    chevron.selected = !active.empty();
    chevron.popup = true;
    components::Response const options = components::icon_button(chevron);
    components::help_tooltip(options, "View options", "Render modes: x-ray, paint order, clip, alpha", std::nullopt);
    // Popped before the popup is drawn, so that the zero spacing that joins the two halves does
    // not reach its content.
    ImGui::PopStyleVar();
    // The click waits until both halves are drawn, so that they show the same state in this frame.
    // With Clip and Alpha on, a click switches Clip off and the next frame's label reads "Alpha".
    if (pressed.clicked) {
        toggle_mode(state, shown);
    }
    components::popup_below(options, view_options::popup_width, components::PopupAlign::Left,
        [&state](float opacity) { view_options::show_popup(opacity, view_options::popup_width, state); });
}

} // namespace quorven::app::center::canvas::render_modes

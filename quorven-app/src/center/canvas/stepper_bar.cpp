/*
 * Draws the row of step buttons, slider and step text, and turns the frame's input into a returned
 * result without touching the state. stepper_bar lays the row out from left to right and gives the
 * slider a child window of its own. There, slider_position maps the pointer to a step while
 * fraction maps steps back to places on the track, and both need the same left edge and width or
 * the thumb would part from the pointer. No position is kept here between frames, so the thumb
 * moves only once the caller passes the reported position back in.
 */
#include "center/canvas/stepper_bar.h"

#include "components/buttons.h"
#include "components/drag.h"
#include "components/draw.h"
#include "components/layout.h"
#include "components/tooltip.h"
#include "platform/probe.h"

#include <fmt/format.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

namespace quorven::app::center::canvas {

namespace {

namespace a11y = platform::a11y;
namespace palette = theme::palette;

constexpr float slider_width = 220.0F;
// Space kept free at both ends of the track, so that the thumb, 4.5 in radius plus half its
// outline, stays inside the item's rectangle at 0 and at the largest position.
constexpr float track_inset = 6.0F;

// The share of the track left of `value`. A value past `largest` counts as `largest`, so 12 of 10
// gives 1.0, and a range with no steps gives 0 instead of dividing by zero.
float fraction(std::uint32_t value, std::uint32_t largest)
{
    if (largest == 0) {
        return 0.0F;
    }
    return static_cast<float>(std::min(value, largest)) / static_cast<float>(largest);
}

components::IconButton step_button(bool forward)
{
    components::IconButton button;
    button.label = forward ? "Next operator" : "Previous operator";
    button.icon = forward ? icons::Icon::SkipForward : icons::Icon::SkipBack;
    button.icon_only = true;
    return button;
}

bool draw_step_button(bool forward, bool enabled)
{
    components::IconButton const button = step_button(forward);
    ImGui::BeginDisabled(!enabled);
    components::Response const response = components::icon_button(button);
    ImGui::EndDisabled();
    components::shortcut_tooltip(response, button.label, forward ? "\u2192" : "\u2190");
    // Masked with `enabled` once more, so a disabled button reports no step whatever the
    // component's response holds.
    return response.clicked && enabled;
}

} // namespace

std::uint32_t slider_position(float x, float left, float width, std::uint32_t largest)
{
    // A track narrower than 1 counts as 1 wide, which keeps the division finite. With left 100,
    // width 200 and largest 10, x = 147 gives t = 0.235 and a wanted step of round(2.35) = 2.
    float const t = std::clamp((x - left) / std::max(width, 1.0F), 0.0F, 1.0F);
    double const wanted = std::round(static_cast<double>(t) * static_cast<double>(largest));
    // Written as a negation so that NaN also ends here and does not reach the integer cast.
    if (!(wanted > 0.0)) {
        return 0;
    }
    return wanted >= static_cast<double>(largest) ? largest : static_cast<std::uint32_t>(wanted);
}

SliderResult position_slider(SliderParams const& params)
{
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    ImGuiID const id = window->GetID("paint-order-position");
    ImVec2 const size {std::max(ImGui::GetContentRegionAvail().x, 12.0F), params.height};
    ImRect const rect = components::place_item(size);
    a11y::Node node;
    node.numeric = static_cast<double>(params.value);
    node.level = params.largest;
    node.value = fmt::format("{}", params.value);
    // Reported ahead of ItemAdd, so accessibility still gets the slider when it is clipped and the
    // function returns early.
    components::report_widget(std::move(node), id, a11y::Role::Slider, "Paint order position", rect);
    platform::probe::record_rect("stepper.slider", rect.Min.x, rect.Min.y, rect.Max.x, rect.Max.y);
    SliderResult result {false, params.value};
    if (!ImGui::ItemAdd(rect, id)) {
        return result;
    }
    bool hovered = false;
    bool held = false;
    // PressedOnClick makes the press itself count, so the thumb jumps on mouse down rather than on
    // release; `held` then carries the drag.
    bool clicked = ImGui::ButtonBehavior(rect, id, &hovered, &held, ImGuiButtonFlags_PressedOnClick);
    if (components::take_accessibility_actions(id, true)) {
        clicked = true;
    }
    float const left = rect.Min.x + track_inset;
    float const width = rect.GetWidth() - 2.0F * track_inset;
    float const cy = rect.GetCenter().y;
    ImDrawList* draw_list = window->DrawList;
    float const f = fraction(params.value, params.largest);
    components::fill_rect(
        draw_list, {{left, cy - 2.0F}, {rect.Max.x - track_inset, cy + 2.0F}}, palette::control, 2.0F);
    components::fill_rect(draw_list, {{left, cy - 2.0F}, {left + width * f, cy + 2.0F}}, theme::palette::content, 2.0F);
    // Emphasised markers stand above the track and the others hang below it, so two at the same
    // position both stay visible.
    for (auto const& [position, emphasised] : params.markers) {
        float const x = left + width * fraction(position, params.largest);
        if (emphasised) {
            draw_list->AddLine({x, cy - 9.0F}, {x, cy - 4.0F}, theme::to_imgui(palette::error), 2.0F);
        } else {
            draw_list->AddLine({x, cy + 5.0F}, {x, cy + 9.0F}, theme::to_imgui({0x30, 0x34, 0x3A, 0x73}), 1.0F);
        }
    }
    float const thumb = left + width * f;
    draw_list->AddLine({thumb, cy - 8.0F}, {thumb, cy + 8.0F}, theme::to_imgui(palette::accent), 1.5F);
    draw_list->AddCircleFilled({thumb, cy}, 4.5F, theme::to_imgui(palette::accent));
    draw_list->AddCircle({thumb, cy}, 4.5F, theme::to_imgui(theme::black_alpha(0x5A)), 0, 1.5F);
    if (components::has_keyboard_focus(id)) {
        components::stroke_rect_inside(draw_list, rect, palette::accent, 4.0F);
    }
    ImVec2 const pointer = ImGui::GetIO().MousePos;
    // ImGui marks a missing mouse with a huge negative position, which would otherwise read as a
    // request for step 0.
    if ((clicked || components::follows_pointer(held)) && ImGui::IsMousePosValid(&pointer)) {
        std::uint32_t const position = slider_position(pointer.x, left, width, params.largest);
        // Holding the pointer still within one step gives `changed` false, though the position is
        // filled in all the same.
        result = {position != params.value, position};
    }
    return result;
}

std::uint32_t page_operator_count(state::AppState const& state)
{
    if (!state.document) {
        return 0;
    }
    core::Document const& document = state.document->document;
    std::uint32_t const page = state.document->view.page;
    auto const captured = document.captured.ready(page);
    return captured ? static_cast<std::uint32_t>(captured->ops.size()) : 0;
}

StepperBarOutput stepper_bar(StepperBarInput const& input, state::AppState const& state)
{
    StepperBarOutput output;
    ImGui::PushStyleVarX(ImGuiStyleVar_ItemSpacing, 8.0F);
    components::Row const row(26.0F);
    if (draw_step_button(false, input.can_back)) {
        output.step = BarStep::Back;
    }
    ImGui::SameLine();
    ImGui::BeginGroup();
    ImGui::PushItemWidth(slider_width);
    ImVec2 const at = ImGui::GetCursorScreenPos();
    // The slider is 20 high in a row of 26, so moving down by 3 centres it.
    ImGui::SetCursorScreenPos({at.x, at.y + 3.0F});
    // NavFlattened lets keyboard navigation cross between this child and the buttons around it as
    // if they shared one window.
    ImGui::BeginChild("slider", {slider_width, 20.0F}, ImGuiChildFlags_NavFlattened,
        ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoBackground);
    output.slider = position_slider({{}, input.position, input.largest, 20.0F});
    ImGui::EndChild();
    ImGui::PopItemWidth();
    ImGui::EndGroup();
    ImGui::SameLine();
    // Positions count from 0 and the text from 1, so position 4 of 10 operators reads "step 5 /
    // 10". Widening first keeps the largest 32-bit position from wrapping to 0.
    std::string const text
        = fmt::format("step {} / {}", static_cast<std::uint64_t>(input.position) + 1, page_operator_count(state));
    theme::FontRef const font = theme::font(theme::Face::InterRegular, 11.0F);
    ImRect const label = components::place_item(components::text_size(font, text));
    components::draw_text(ImGui::GetWindowDrawList(), font, label.Min, palette::text, text);
    a11y::Node node;
    components::report_widget(node, ImGui::GetID("step-text"), a11y::Role::Label, text, label);
    platform::probe::record_value("stepper.text", text);
    ImGui::SameLine();
    if (draw_step_button(true, input.can_forward)) {
        output.step = BarStep::Forward;
    }
    ImGui::PopStyleVar();
    return output;
}

} // namespace quorven::app::center::canvas

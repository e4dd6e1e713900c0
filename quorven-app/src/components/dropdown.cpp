#include "components/dropdown.h"

#include "components/popup.h"
#include "theme/motion.h"
#include "theme/theme.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

namespace quorven::app::components {

namespace {

constexpr float fade_seconds = 0.14F;
constexpr float gap = 4.0F;

void close_popup(ImGuiID id)
{
    ImGuiContext const& g = *GImGui;
    for (int level = 0; level < g.OpenPopupStack.Size; ++level) {
        if (g.OpenPopupStack[level].PopupId == id) {
            ImGui::ClosePopupToLevel(level, true);
            return;
        }
    }
}

} // namespace

float popup_opacity(float t)
{
    return std::clamp(t, 0.0F, 1.0F);
}

void popup_below(
    Response const& anchor, float width, PopupAlign align, std::function<void(float opacity)> const& content)
{
    ImGuiID const id = anchor.id;
    ImGuiID const fade_id = ImHashStr("popup-fade", 0, id);
    // A press on the button while the popup is open lands outside the
    // popup, which closes it; the button, covered by the popup at the press,
    // takes no click then. A click or the keyboard opens it again.
    if (anchor.clicked) {
        if (ImGui::IsPopupOpen(id, ImGuiPopupFlags_None)) {
            close_popup(id);
        } else {
            ImGui::OpenPopupEx(id);
        }
    }
    if (!ImGui::IsPopupOpen(id, ImGuiPopupFlags_None)) {
        theme::motion::forget(fade_id);
        return;
    }
    float const t = theme::motion::reduce_motion()
        ? 1.0F
        : theme::motion::animate(fade_id, 1.0F, fade_seconds, theme::motion::ease_out_cubic, true);
    float const opacity = popup_opacity(t);
    ImRect const& button = anchor.rect;
    if (align == PopupAlign::Left) {
        ImGui::SetNextWindowPos({button.Min.x, button.Max.y + gap}, ImGuiCond_Always, {0.0F, 0.0F});
    } else {
        ImGui::SetNextWindowPos({button.Max.x, button.Max.y + gap}, ImGuiCond_Always, {1.0F, 0.0F});
    }
    ImGui::SetNextWindowSizeConstraints({width + 16.0F, 28.0F}, {FLT_MAX, FLT_MAX});
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {8.0F, 8.0F});
    ImGui::PushStyleVar(ImGuiStyleVar_PopupRounding, 8.0F);
    ImGui::PushStyleVar(ImGuiStyleVar_PopupBorderSize, 1.0F);
    ImGui::PushStyleVar(ImGuiStyleVar_Alpha, opacity);
    ImGui::PushStyleColor(ImGuiCol_PopupBg, theme::to_imgui(theme::palette::window_fill));
    ImGui::PushStyleColor(ImGuiCol_Border, theme::to_imgui(theme::palette::border_white));
    bool const shown = ImGui::BeginPopupEx(
        id, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoSavedSettings);
    ImGui::PopStyleColor(2);
    ImGui::PopStyleVar(3);
    if (shown) {
        draw_window_shadow();
        content(opacity);
        ImGui::EndPopup();
    }
    ImGui::PopStyleVar();
}

} // namespace quorven::app::components

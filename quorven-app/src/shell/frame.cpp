#include "shell/app.h"

#include "platform/probe.h"
#include "shell/test_page.h"
#include "theme/theme.h"

#include <imgui.h>
#include <imgui_internal.h>

namespace quorven::app::shell {

namespace {

void record_item(char const* name)
{
    ImVec2 const min = ImGui::GetItemRectMin();
    ImVec2 const max = ImGui::GetItemRectMax();
    platform::probe::record_rect(name, min.x, min.y, max.x, max.y);
}

// The card in the middle of the empty window: the program's name and what
// to do first.
void draw_empty_card(ImVec2 viewport_size)
{
    ImVec2 const size {360.0F, 120.0F};
    ImGui::SetNextWindowPos({(viewport_size.x - size.x) / 2.0F, (viewport_size.y - size.y) / 2.0F});
    ImGui::SetNextWindowSize(size);
    ImGuiWindowFlags const flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove
        | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing;
    ImGui::Begin("empty-card", nullptr, flags);
    ImVec2 const min = ImGui::GetWindowPos();
    platform::probe::record_rect("empty-card", min.x, min.y, min.x + size.x, min.y + size.y);
    theme::FontRef const heading = theme::text_style(theme::TextStyle::Heading);
    ImGui::PushFont(heading.font, heading.size);
    ImGui::TextUnformatted("quorven");
    ImGui::PopFont();
    record_item("empty-heading");
    ImGui::TextUnformatted("No document is open.");
    record_item("empty-text");
    ImGui::End();
}

} // namespace

void show_shell(state::AppState& state)
{
    ImGuiViewport const* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->Pos);
    ImGui::SetNextWindowSize(viewport->Size);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0F);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0F);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, theme::to_imgui(theme::palette::panel));
    ImGuiWindowFlags const flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove
        | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus
        | ImGuiWindowFlags_NoFocusOnAppearing;
    // The keyboard works in the focused window; with none focused (at
    // start-up, or after a click on the bare background) Tab goes to the
    // shell's widgets.
    if (ImGui::GetCurrentContext()->NavWindow == nullptr) {
        ImGui::SetNextWindowFocus();
    }
    ImGui::Begin("shell", nullptr, flags);
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(2);
    if (test_page_requested()) {
        draw_test_page(state);
    }
    ImGui::End();
    if (!test_page_requested()) {
        draw_empty_card(viewport->Size);
    }
    platform::probe::record_value("selection", state.selection ? core::target_key(*state.selection) : std::string {});
}

} // namespace quorven::app::shell

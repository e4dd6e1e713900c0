#include "shell/app.h"

#include "components/popup.h"
#include "open.h"
#include "platform/a11y.h"
#include "platform/probe.h"
#include "recents.h"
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

// The last item, a text that the user reads, as a label of the
// accessibility tree.
void report_label(char const* id, char const* text)
{
    ImVec2 const min = ImGui::GetItemRectMin();
    ImVec2 const max = ImGui::GetItemRectMax();
    platform::a11y::Node label;
    label.id = ImGui::GetID(id);
    label.role = platform::a11y::Role::Label;
    label.name = text;
    label.x0 = min.x;
    label.y0 = min.y;
    label.x1 = max.x;
    label.y1 = max.y;
    platform::a11y::report(std::move(label));
}

// The card in the middle of the empty window: the program's name and what
// to do first.
void draw_empty_card(ImVec2 viewport_size, std::optional<std::string> const& open_error)
{
    ImVec2 const size {360.0F, 120.0F};
    ImGui::SetNextWindowPos({(viewport_size.x - size.x) / 2.0F, (viewport_size.y - size.y) / 2.0F});
    ImGui::SetNextWindowSize(size);
    ImGuiWindowFlags const flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove
        | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing;
    ImGui::Begin("empty-card", nullptr, flags);
    components::draw_window_shadow();
    ImVec2 const min = ImGui::GetWindowPos();
    platform::probe::record_rect("empty-card", min.x, min.y, min.x + size.x, min.y + size.y);
    platform::a11y::Node card;
    card.id = ImGui::GetID("empty-card");
    card.role = platform::a11y::Role::Group;
    card.name = "Welcome";
    card.x0 = min.x;
    card.y0 = min.y;
    card.x1 = min.x + size.x;
    card.y1 = min.y + size.y;
    platform::a11y::open_group(std::move(card));
    theme::FontRef const heading = theme::text_style(theme::TextStyle::Heading);
    ImGui::PushFont(heading.font, heading.size);
    ImGui::TextUnformatted("quorven");
    ImGui::PopFont();
    record_item("empty-heading");
    report_label("empty-heading", "quorven");
    ImGui::TextUnformatted("No document is open.");
    record_item("empty-text");
    report_label("empty-text", "No document is open.");
    if (open_error) {
        ImGui::PushStyleColor(ImGuiCol_Text, theme::to_imgui(theme::palette::error));
        ImGui::TextWrapped("%s", open_error->c_str());
        ImGui::PopStyleColor();
        report_label("open-error", open_error->c_str());
    }
    platform::a11y::close_group();
    ImGui::End();
}

} // namespace

void show_shell(state::AppState& state)
{
    open::poll_opening(state);
    recents::poll_missing(state);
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
        draw_empty_card(viewport->Size, state.open_error);
    }
    platform::probe::record_value("status", state.status);
    platform::probe::record_value("selection", state.selection ? core::target_key(*state.selection) : std::string {});
}

} // namespace quorven::app::shell

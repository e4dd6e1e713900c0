#include "shell/app.h"

#include "components/icons.h"
#include "components/tooltip.h"
#include "open.h"
#include "platform/data_dir.h"
#include "recents.h"
#include "theme/motion.h"
#include "theme/theme.h"

#include <imgui.h>

namespace quorven::app::shell {

platform::WindowOptions window_options()
{
    return {"quorven", 1440, 900, 1100, 700};
}

state::AppState new_app_state()
{
    ImGui::StyleColorsDark();
    ImGuiIO& io = ImGui::GetIO();
    theme::install_fonts(*io.Fonts);
    io.FontDefault = theme::text_style(theme::TextStyle::Body).font;
    // Dear ImGui keeps one style, so the dark and the light appearance are
    // the same by construction.
    theme::build_style(ImGui::GetStyle());
    io.ConfigInputTextCursorBlink = true;
    static_cast<void>(theme::motion::reduce_motion());
    icons::install_rasteriser();
    state::AppState state = state::AppState::defaults();
    state.window_title.clear();
    return state;
}

int start_app(std::optional<std::string> path)
{
    return platform::run_window(window_options(), [path = std::move(path)] {
        state::AppState state = new_app_state();
        recents::start_loading(state, platform::data_dir());
        if (path) {
            open::start_opening(state, std::filesystem::path {*path});
        }
        return std::make_unique<QuorvenApp>(std::move(state));
    });
}

void QuorvenApp::update()
{
    components::track_pointer_for_tooltips();
    show_shell(m_state);
}

} // namespace quorven::app::shell

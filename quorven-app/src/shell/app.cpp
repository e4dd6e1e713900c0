#include "shell/app.h"

#include "components/icons.h"
#include "components/tooltip.h"
#include "open.h"
#include "platform/data_dir.h"
#include "platform/file_chooser.h"
#include "platform/menu.h"
#include "platform/picker.h"
#include "platform/probe.h"
#include "platform/repaint.h"
#include "platform/system_fonts.h"
#include "recents.h"
#include "theme/motion.h"
#include "theme/theme.h"

#include <imgui.h>

#include <atomic>
#include <charconv>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace quorven::app::shell {

platform::WindowOptions window_options()
{
    return {"quorven", 1440, 900, 1100, 700};
}

namespace {

// Tests fix the wall clock that the recent files' times are counted from:
// QUORVEN_TEST_NOW in seconds since 1970.
void use_test_clock(state::AppState& state)
{
    std::optional<std::string> const text = platform::probe::test_setting("QUORVEN_TEST_NOW");
    std::uint64_t seconds = 0;
    if (!text || std::from_chars(text->data(), text->data() + text->size(), seconds).ec != std::errc {}) {
        return;
    }
    state.now = [seconds] { return seconds; };
}

} // namespace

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
    auto queues = std::make_shared<platform::PlatformQueues>();
    // There is no native menu bar here: the window draws the menu model as
    // a strip of its own, and its key equivalents are the window's own
    // shortcuts.
    platform::PlatformHandles handles = platform::build_menu_bar();
    // The file starts loading before the window exists: making the window
    // (the GL driver's set-up) and loading the fonts take a few hundred
    // milliseconds, which the load need not wait for.
    auto early = std::make_shared<std::optional<open::Opening>>();
    if (path) {
        early->emplace(open::spawn_open(std::filesystem::path {*path}));
    }
    // Asking fontconfig for the other scripts' faces takes a few tens of
    // milliseconds, spent beside the window's making instead of after it.
    std::jthread const font_lookup {[] { static_cast<void>(platform::fallback_fonts()); }};
    int const status = platform::run_window(window_options(), [early, queues, handles = std::move(handles)] {
        state::AppState state = new_app_state();
        use_test_clock(state);
        recents::start_loading(state, platform::data_dir());
        if (*early) {
            open::start_opening(state, std::move(**early));
            early->reset();
        }
        // Files and commands queued before the window existed are taken
        // on the first frames.
        platform::attach_context(*queues);
        platform::request_repaint();
        state.queues = queues;
        state.native_menu = false;
        state.platform = handles;
        // The desktop's file dialog runs beside the window and hands the
        // chosen file over like any other; without one, the window's own
        // chooser opens.
        auto picker = std::make_shared<platform::PdfPicker>();
        state.pick_pdf = [picker, queues, chooser = state.file_chooser] {
            platform::PickerStart const started = picker->start(
                [queues](std::string chosen) { platform::push_opened_files(*queues, {std::move(chosen)}); });
            if (started == platform::PickerStart::Unavailable) {
                platform::open_file_chooser(*chooser);
            }
        };
        return std::make_unique<QuorvenApp>(std::move(state));
    });
    // Without a window the load is abandoned.
    if (*early) {
        (*early)->cancel->store(true, std::memory_order_relaxed);
    }
    return status;
}

} // namespace quorven::app::shell

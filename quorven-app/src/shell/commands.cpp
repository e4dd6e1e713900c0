/*
 * Carries out menu commands on the application state. run_command first drops document commands
 * that do not apply, then hands the work to the opening, recent-files, validation or platform
 * code, or changes the zoom itself. The zoom value lives in the state's shared view, while the
 * flag that it was chosen by hand lives in the open document. The zoom and validation functions
 * can also be called directly, without that check.
 */
#include "shell/commands.h"

#include "open.h"
#include "platform/open_url.h"
#include "platform/window_control.h"
#include "recents.h"
#include "validation.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

namespace quorven::app::shell {

namespace {

using Kind = platform::MenuCommand::Kind;

constexpr float zoom_step = 1.25F;
constexpr float min_zoom = 0.1F;
constexpr float max_zoom = 8.0F;

float limit_zoom(float zoom)
{
    // NaN is caught first because the clamp's comparisons with it are false and would let it
    // through.
    if (std::isnan(zoom)) {
        return 1.0F;
    }
    return std::clamp(zoom, min_zoom, max_zoom);
}

void open_recent(state::AppState& state, std::size_t index)
{
    // An index past the end, as after the list was cleared, does nothing.
    if (index >= state.recents.entries.size()) {
        return;
    }
    recents::Recent const& entry = state.recents.entries[index];
    std::error_code error;
    // This overload fills `error` instead of throwing, and a file that is not found sets it too.
    // The entry then stays in the list.
    static_cast<void>(std::filesystem::status(entry.path, error));
    if (error) {
        state.status = fmt::format("Cannot open {}: it is no longer at {}", entry.name, entry.path.string());
        return;
    }
    open::open_paths(state, {entry.path});
}

} // namespace

bool opening_screen_shows(state::AppState const& state, std::chrono::steady_clock::time_point now)
{
    return state.opening && now - state.opening->started >= state.opening_screen_delay;
}

bool document_commands_apply(state::AppState const& state, std::chrono::steady_clock::time_point now)
{
    // Until the delay has passed, commands still act on the document that was open before.
    return state.document && !opening_screen_shows(state, now);
}

float zoom_in(float zoom)
{
    // From 7 a step gives 8.75, cut to 8; stepping out again gives 6.4, not 7.
    return limit_zoom(zoom * zoom_step);
}

float zoom_out(float zoom)
{
    return limit_zoom(zoom / zoom_step);
}

void request_validation(state::AppState& state)
{
    // Without the qualifier this would call itself without end.
    validation::request_validation(state);
}

namespace {

// The zoom is chosen by hand (or fits the page again) in the open document.
void set_manual_zoom(state::AppState& state, bool manual)
{
    if (state.document) {
        state.document->view.manual_zoom = manual;
    }
}

} // namespace

void run_command(state::AppState& state, platform::MenuCommand const& command)
{
    if (command.needs_document() && !document_commands_apply(state, std::chrono::steady_clock::now())) {
        return;
    }
    state::ViewState& view = state.view;
    switch (command.kind) {
    case Kind::NewWindow:
        open::open_in_new_window(state, std::nullopt);
        break;
    case Kind::Open:
        // start_app sets this while the window is made; while it is empty the command does
        // nothing.
        if (state.pick_pdf) {
            state.pick_pdf();
        }
        break;
    case Kind::Recent:
        open_recent(state, command.index);
        break;
    case Kind::ClearRecent:
        state.recents.entries.clear();
        recents::save_later(state);
        break;
    case Kind::CloseWindow:
        platform::request_window(platform::WindowRequest::Close);
        break;
    case Kind::Validate:
        request_validation(state);
        break;
    case Kind::ZoomIn:
        view.zoom = zoom_in(view.zoom);
        set_manual_zoom(state, true);
        break;
    case Kind::ZoomOut:
        view.zoom = zoom_out(view.zoom);
        set_manual_zoom(state, true);
        break;
    case Kind::ActualSize:
        view.zoom = 1.0F;
        set_manual_zoom(state, true);
        break;
    case Kind::FitPage:
        // Only the flag changes here; view.zoom keeps its last value.
        set_manual_zoom(state, false);
        break;
    case Kind::UserGuide:
        platform::open_url(platform::user_guide_address());
        break;
    }
}

} // namespace quorven::app::shell

/*
 * Chooses each frame between the object view and the page canvas by the navigator's tab, and
 * offers the one entry point that turns the object view to raw bytes. Both functions work through
 * the shared application state, so a call to open_raw_bytes shows when the centre is next drawn.
 */
#include "center/center.h"

#include "center/canvas/page_view.h"
#include "center/object_view/object_view.h"
#include "components/draw.h"
#include "platform/a11y.h"
#include "platform/probe.h"
#include "theme/theme.h"

namespace quorven::app::center {

void show_center(state::AppState& state, ImRect const& rect)
{
    bool const objects = state.navigator.tab == state::NavigatorTab::Objects;
    platform::probe::record_value("centre.view", std::string(objects ? "objects" : "canvas"));
    if (objects) {
        object_view::show_object_view(state, rect);
        return;
    }
    // The page view says why, when it shows no pages.
    platform::probe::record_value("centre.message", std::string());
    canvas::show_page_view(state, rect);
}

void open_raw_bytes(state::AppState& state, std::optional<raw::Span> scope)
{
    // Needs an open document. Passing no scope also clears an earlier one, so no old highlight
    // remains.
    state::ObjectViewState& view = state.document->object_view;
    view.raw_bytes = true;
    view.scroll_to_scope = scope.has_value();
    view.raw_scope = scope;
    if (state.navigator.tab != state::NavigatorTab::Objects) {
        state::set_navigator_tab(state, state::NavigatorTab::Objects);
        state.drawer.open = true;
    } else {
        // Already on Objects, the drawer stays open or closed as it was; the current run and
        // stepper state are noted as seen.
        state.drawer.seen_run = state.validation.last_run;
        state.drawer.seen_stepper = state::stepper_on(state);
    }
    state.drawer.tab = state::DrawerTab::References;
    state.drawer.diagnostics_page_box_filter = false;
}

} // namespace quorven::app::center

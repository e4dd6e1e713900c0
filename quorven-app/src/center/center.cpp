#include "center/center.h"

#include "center/canvas/scroll.h"
#include "center/object_view/object_view.h"
#include "components/draw.h"
#include "platform/a11y.h"
#include "platform/probe.h"
#include "theme/theme.h"

namespace quorven::app::center {

namespace {

// What the centre shows in place of pages, or none when it shows them.
std::optional<std::string> empty_state(state::AppState const& state)
{
    if (!state.document) {
        return "Open a PDF to see its pages.";
    }
    core::Document const& document = state.document->document;
    if (core::EngineError const* error = document.engine_error()) {
        return *error == core::EngineError::Encrypted ? "Encrypted: not rendered in v1"
                                                      : "The rendering engine could not read this document.";
    }
    if (document.pages.empty()) {
        return "This document has no pages.";
    }
    return std::nullopt;
}

} // namespace

void centred_text(ImRect const& rect, std::string const& text)
{
    theme::FontRef const font = theme::text_style(theme::TextStyle::Body);
    ImVec2 const size = components::text_size(font, text);
    ImVec2 const at {rect.GetCenter().x - size.x / 2.0F, rect.GetCenter().y - size.y / 2.0F};
    components::draw_text(
        ImGui::GetWindowDrawList(), font, {IM_ROUND(at.x), IM_ROUND(at.y)}, theme::palette::muted_text, text);
    platform::a11y::Node node;
    node.id = ImGui::GetID("centre-message");
    node.role = platform::a11y::Role::Label;
    node.name = text;
    node.x0 = at.x;
    node.y0 = at.y;
    node.x1 = at.x + size.x;
    node.y1 = at.y + size.y;
    platform::a11y::report(std::move(node));
}

void show_center(state::AppState& state, ImRect const& rect)
{
    bool const objects = state.navigator.tab == state::NavigatorTab::Objects;
    platform::probe::record_value("centre.view", std::string(objects ? "objects" : "canvas"));
    if (objects) {
        object_view::show_object_view(state, rect);
        return;
    }
    if (auto const message = empty_state(state)) {
        platform::probe::record_value("centre.message", *message);
        centred_text(rect, *message);
        return;
    }
    platform::probe::record_value("centre.message", std::string());
    canvas::show_canvas(state, rect);
}

void open_raw_bytes(state::AppState& state, std::optional<raw::Span> scope)
{
    state::ObjectViewState& view = state.object_view;
    view.raw_bytes = true;
    view.scroll_to_scope = scope.has_value();
    view.raw_scope = scope;
    if (state.navigator.tab != state::NavigatorTab::Objects) {
        state::set_navigator_tab(state, state::NavigatorTab::Objects);
        state.drawer.open = true;
    } else {
        state.drawer.seen_run = state.validation.last_run;
        state.drawer.seen_stepper = state.view.stepper.on;
    }
    state.drawer.tab = state::DrawerTab::References;
    state.drawer.diagnostics_page_box_filter = false;
}

} // namespace quorven::app::center

#include "center/canvas/page_view.h"

#include "center/canvas/action_bar.h"
#include "center/canvas/cards.h"
#include "center/canvas/damage_banner.h"
#include "center/canvas/scroll.h"
#include "center/canvas/toolbar.h"
#include "platform/probe.h"
#include "theme/theme.h"

#include <quorven/core/document.h>
#include <quorven/core/engine.h>
#include <quorven/core/view.h>

#include <fmt/format.h>

namespace quorven::app::center::canvas {

namespace {

constexpr theme::Color32 toolbar_fill = theme::palette::toolbar_fill;

void toolbar_panel(state::AppState& state, ImRect const& rect)
{
    ImGui::SetCursorScreenPos(rect.Min);
    ImGui::PushStyleColor(ImGuiCol_ChildBg, theme::to_imgui(toolbar_fill));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0.0F, 0.0F});
    ImGui::BeginChild("canvas-toolbar", rect.GetSize(), ImGuiChildFlags_NavFlattened,
        ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoSavedSettings);
    ImGui::PopStyleVar();
    ImGui::PopStyleColor();
    std::uint32_t const pages = state.document ? shown_page_count(state.document->document) : 0;
    toolbar::show_toolbar(state, pages);
    ImGui::EndChild();
    platform::probe::record_rect("canvas-toolbar", rect.Min.x, rect.Min.y, rect.Max.x, rect.Max.y);
}

// The selection's box on the current page, on the screen.
std::optional<ImRect> selection_box(state::AppState const& state, CanvasOutput const& output)
{
    if (!state.document || !state.document->selection || !output.current_view || !output.current_page) {
        return std::nullopt;
    }
    auto const bounds = state::ready_node_bounds(state.document->document, *state.document->selection);
    if (!bounds || bounds->page != *output.current_page) {
        return std::nullopt;
    }
    ImVec2 const a = output.current_view->to_screen(bounds->rect.x0, bounds->rect.y0);
    ImVec2 const b = output.current_view->to_screen(bounds->rect.x1, bounds->rect.y1);
    return ImRect {ImMin(a, b), ImMax(a, b)};
}

} // namespace

std::uint32_t shown_page_count(core::Document const& document)
{
    auto const* engine = std::get_if<core::EngineDocument>(&document.engine);
    if (engine != nullptr && engine->page_count() == 0) {
        return 0;
    }
    return static_cast<std::uint32_t>(document.pages.size());
}

std::optional<std::string> empty_centre_text(state::AppState const& state)
{
    if (!state.document) {
        return "Open a PDF to see its pages.";
    }
    core::Document const& document = state.document->document;
    if (core::EngineError const* error = document.engine_error()) {
        switch (*error) {
        case core::EngineError::Encrypted:
            return "Encrypted: not rendered in v1";
        case core::EngineError::TooManyKeys:
            // The reason `render` gives for every page, when the load
            // found which dictionary it is.
            if (std::optional<std::string> reason = core::dictionary_keys_refusal(document);
                reason && !reason->empty()) {
                return fmt::format("Not rendered: {}", *reason);
            }
            return "Not rendered: this document's dictionaries hold too many keys for the rendering engine.";
        case core::EngineError::Invalid:
            break;
        }
        return "The rendering engine could not read this document.";
    }
    if (shown_page_count(document) == 0) {
        return "This document has no pages.";
    }
    return std::nullopt;
}

void show_page_view(state::AppState& state, ImRect const& rect)
{
    ImRect const bar {rect.Min, {rect.Max.x, rect.Min.y + toolbar::toolbar_height}};
    toolbar_panel(state, bar);
    ImRect below {{rect.Min.x, bar.Max.y}, rect.Max};
    ImGui::SetCursorScreenPos(below.Min);
    below.Min.y += show_damage_banner(state, below);
    platform::probe::record_value("drawer.sorted_by_severity", state.document->validation_by_severity);
    if (std::optional<std::string> const text = empty_centre_text(state)) {
        centred_message(below, *text);
        return;
    }
    if (state.document->view.page >= state.document->document.pages.size() || !(below.GetHeight() > 0.0F)) {
        return;
    }
    CanvasOutput const output = show_canvas(state, below);
    cards::page_cards(state, below, output.page_rects);
    bool const offered = !state.view.measure_tool_on && state.navigator.tab != state::NavigatorTab::Validation;
    if (std::optional<ImRect> const box = selection_box(state, output); box && offered) {
        action_bar::show_floating(state, *box, below);
    }
}

} // namespace quorven::app::center::canvas

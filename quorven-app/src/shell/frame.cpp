#include "shell/app.h"

#include "center/canvas/scroll.h"
#include "center/center.h"
#include "components/drag.h"
#include "components/draw.h"
#include "components/response.h"
#include "components/tooltip.h"
#include "drawer/drawer.h"
#include "inspector/panel.h"
#include "navigator/navigator.h"
#include "open.h"
#include "platform/a11y.h"
#include "platform/file_chooser.h"
#include "platform/memory.h"
#include "platform/probe.h"
#include "platform/repaint.h"
#include "platform/window.h"
#include "recents.h"
#include "shell/commands.h"
#include "shell/layout.h"
#include "shell/menu_strip.h"
#include "shell/rail.h"
#include "shell/shortcuts.h"
#include "shell/status_bar.h"
#include "shell/test_page.h"
#include "shell/title_bar.h"
#include "state/isolation.h"
#include "states/encrypted_screen.h"
#include "states/opening.h"
#include "states/welcome.h"
#include "stepper.h"
#include "theme/theme.h"
#include "validation.h"

#include <quorven/core/capture.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

namespace quorven::app::shell {

namespace {

namespace a11y = platform::a11y;

// How far an arrow key moves a focused splitter.
constexpr float splitter_key_step = 10.0F;
constexpr float splitter_width = 6.0F;

void record(char const* name, ImRect const& rect)
{
    platform::probe::record_rect(name, rect.Min.x, rect.Min.y, rect.Max.x, rect.Max.y);
}

// A panel: a child window over `rect` in its fill colour, reported to
// accessibility as a group named `name`. Returns whether its body is drawn.
void begin_panel(char const* id, char const* name, ImRect const& rect, theme::Color32 fill)
{
    record(id, rect);
    ImGui::SetCursorScreenPos(rect.Min);
    ImGui::PushStyleColor(ImGuiCol_ChildBg, theme::to_imgui(fill));
    ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 0.0F);
    ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, 0.0F);
    ImGui::BeginChild(id, rect.GetSize(), ImGuiChildFlags_NavFlattened, ImGuiWindowFlags_NoSavedSettings);
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor();
    components::open_group(ImGui::GetID("panel"), a11y::Role::Group, name, rect);
}

void end_panel()
{
    a11y::close_group();
    ImGui::EndChild();
}

// The handle on the edge `x` between two panels: dragging it or pressing
// Left and Right while it has the keyboard focus moves the edge; `width` is
// the width it changes, growing by `sign` times the movement, and kept
// within `limits`, so that a drag past a limit does not have to be undone
// before the edge moves back.
void splitter(char const* id, char const* name, float x, ImRect const& band, float& width, float sign, Limits limits)
{
    ImRect const rect {{x - splitter_width / 2.0F, band.Min.y}, {x + splitter_width / 2.0F, band.Max.y}};
    // A child window of its own lies over the panels on both sides, so that
    // the pointer reaches the handle rather than the panel below it.
    ImGui::SetCursorScreenPos(rect.Min);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0.0F, 0.0F});
    ImGui::BeginChild(id, rect.GetSize(), ImGuiChildFlags_NavFlattened,
        ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoSavedSettings);
    ImGui::PopStyleVar();
    ImGui::SetCursorScreenPos(rect.Min);
    // Reached with Tab like any other control.
    ImGui::InvisibleButton(id, rect.GetSize(), ImGuiButtonFlags_EnableNav);
    ImGuiID const item = ImGui::GetItemID();
    width += sign * components::drag_move(ImGui::IsItemActive()).x;
    if (ImGui::IsItemHovered() || ImGui::IsItemActive()) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
    }
    if (ImGui::IsItemFocused()) {
        // The arrow keys are the handle's own while it has the focus: the
        // keyboard navigation would otherwise move the focus away on the
        // same press, and a second press would move something else.
        ImGui::SetKeyOwner(ImGuiKey_LeftArrow, item);
        ImGui::SetKeyOwner(ImGuiKey_RightArrow, item);
        if (ImGui::IsKeyPressed(ImGuiKey_LeftArrow, ImGuiInputFlags_Repeat, item)) {
            width -= sign * splitter_key_step;
        }
        if (ImGui::IsKeyPressed(ImGuiKey_RightArrow, ImGuiInputFlags_Repeat, item)) {
            width += sign * splitter_key_step;
        }
    }
    width = std::clamp(width, limits.min, limits.max);
    components::take_accessibility_actions(item, true);
    // The handle is otherwise invisible: with the keyboard on it, it shows
    // as an accent bar so that the arrow keys' target can be seen.
    if (components::has_keyboard_focus(item)) {
        components::fill_rect(
            ImGui::GetWindowDrawList(), {{x - 1.0F, rect.Min.y}, {x + 1.0F, rect.Max.y}}, theme::palette::accent, 0.0F);
    }
    // Its value is the width it sets.
    a11y::Node node;
    node.numeric = width;
    components::report_widget(node, item, a11y::Role::Splitter, name, rect);
    record(id, rect);
    ImGui::EndChild();
}

// The facts of the selected object or trailer, built when the selection
// changes.
void sync_object_facts(state::AppState& state)
{
    if (!state.document) {
        return;
    }
    state::ObjectViewState& view = state.document->object_view;
    std::optional<core::SelectionTarget> const& selection = state.document->selection;
    bool const trailer = selection && selection->is<core::SelectionTarget::Trailer>();
    bool const object = selection && selection->is<core::SelectionTarget::Object>();
    if (!(trailer || object)) {
        view.facts.reset();
        view.building.reset();
        return;
    }
    // Facts stand for one revision of the object: looking at another
    // revision builds them again.
    if (view.facts && view.facts->target == *selection && (trailer || view.facts->revision == view.revision)) {
        return;
    }
    view.counter = 0;
    if (trailer) {
        view.facts = state::ObjectViewState::CachedFacts {*selection,
            std::make_shared<object_facts::ObjectFacts const>(object_facts::trailer_facts(state.document->document)),
            view.revision};
    } else {
        raw::ObjRef const ref = selection->get_if<core::SelectionTarget::Object>()->ref;
        std::optional<std::uint32_t> const revision = view.revision;
        auto const describe = [ref, revision](core::Document const& document) {
            auto facts = object_facts::describe_object(document, ref.num, ref.generation, revision);
            return facts ? std::make_shared<object_facts::ObjectFacts const>(std::move(*facts)) : nullptr;
        };
        std::optional<std::shared_ptr<object_facts::ObjectFacts const>> facts;
        if (view.building && view.building->target == *selection && view.building->revision == revision) {
            if (!view.building->result->ready()) {
                return;
            }
            facts = view.building->result->value;
        } else {
            // Built in the frame when every page they read is in memory;
            // otherwise on a worker, and the view says so meanwhile.
            core::capture::NoWaitReads reads;
            facts = describe(state.document->document);
            if (reads.missed()) {
                auto result = state::facts_worker::build_on_worker<std::shared_ptr<object_facts::ObjectFacts const>>(
                    state.document->share(), describe);
                if (result) {
                    view.building = {*selection, revision, reads.missed_page(), std::move(result)};
                    view.facts.reset();
                    return;
                }
                facts.reset();
            }
        }
        if (!facts) {
            // No worker could be started: built here, waiting.
            facts = describe(state.document->document);
        }
        view.building.reset();
        view.facts = state::ObjectViewState::CachedFacts {*selection, std::move(*facts), revision};
        view.picked_op.reset();
    }
}

// For tests: how long after its start an opening first showed its screen,
// which a stalled frame thread would delay.
void record_opening_screen_delay(open::Opening const& opening, std::chrono::steady_clock::time_point now)
{
    // The figure is kept once per opening, named by its start.
    std::string const name = "opening_screen.delay_ms";
    std::string const key = std::to_string(opening.started.time_since_epoch().count());
    platform::probe::record_value(name,
        platform::probe::keep_figure(name, key,
            std::chrono::duration<double, std::milli>(now - opening.started).count(), platform::probe::Keep::First));
}

std::string_view screen_name(state::AppState const& state, bool opening_screen)
{
    if (opening_screen) {
        return "opening";
    }
    if (!state.document) {
        return "welcome";
    }
    if (state.encrypted_notice && state.document->encryption) {
        return "encrypted";
    }
    return "document";
}

void draw_document_view(state::AppState& state, ShellRects const& rects)
{
    ImGuiStorage* storage = ImGui::GetStateStorage();
    float& navigator_width = *storage->GetFloatRef(ImGui::GetID("navigator-width"), navigator_default_width);
    float& inspector_width = *storage->GetFloatRef(ImGui::GetID("inspector-width"), inspector_default_width);
    // The panels are drawn in the order in which they read, from the left,
    // which is the order of Tab.
    begin_panel("navigator", "Navigator", rects.navigator, theme::palette::panel);
    navigator::show_navigator(state);
    end_panel();
    publish_navigator_rect(rects.navigator);
    // The drawer takes its height from the centre column first; the
    // document view gets the rest.
    float const drawer_height = drawer::panel_height(state.drawer, rects.centre.GetHeight());
    state.view.drawer_reach = std::max(drawer_height - drawer::strip_height, 0.0F);
    ImRect const document_view {rects.centre.Min, {rects.centre.Max.x, rects.centre.Max.y - drawer_height}};
    platform::ui_memory().store(ImHashStr(page_keys_area_id), document_view);
    platform::ui_memory().store(ImHashStr(central_area_id), rects.central);
    begin_panel("centre", "Document", document_view, theme::palette::deepest);
    center::show_center(state, document_view);
    end_panel();
    drawer::show_drawer(state, {{rects.centre.Min.x, document_view.Max.y}, rects.centre.Max});
    begin_panel("inspector", "Inspector", rects.inspector, theme::palette::panel);
    inspector::show_inspector(state, rects.inspector);
    end_panel();
    // The handles lie over the panels on both sides: drawn after them, they
    // take the pointer first.
    float const central_width = rects.central.GetWidth();
    splitter("navigator-splitter", "Navigator width", rects.navigator.Max.x, rects.central, navigator_width, 1.0F,
        navigator_limits(central_width));
    splitter("inspector-splitter", "Inspector width", rects.inspector.Min.x, rects.central, inspector_width, -1.0F,
        inspector_limits(central_width - rects.navigator.GetWidth()));
}

void draw_shell(state::AppState& state, float top)
{
    auto const now = std::chrono::steady_clock::now();
    bool const opening_screen = opening_screen_shows(state, now);
    ImGuiViewport const* viewport = ImGui::GetMainViewport();
    ImRect const window {{viewport->Pos.x, viewport->Pos.y + top}, viewport->Pos + viewport->Size};
    ImGuiStorage* storage = ImGui::GetStateStorage();
    ShellRects const rects
        = shell_rects(window, storage->GetFloat(ImGui::GetID("navigator-width"), navigator_default_width),
            storage->GetFloat(ImGui::GetID("inspector-width"), inspector_default_width));
    std::string_view const screen = screen_name(state, opening_screen);
    platform::probe::record_value("screen", std::string(screen));
    publish_navigator_rect(std::nullopt);

    // Drawn in the order in which the window reads, top to bottom, which is
    // the order of Tab: the status bar comes last.
    begin_panel("title-bar", "Title bar", rects.title_bar, theme::palette::title_bar_fill);
    title_bar::show_title_bar(state, rects.title_bar);
    end_panel();
    begin_panel("rail", "Navigation rail", rects.rail, theme::palette::near_black);
    rail::show_rail(state, rects.rail);
    end_panel();
    if (screen == "document") {
        draw_document_view(state, rects);
    } else {
        begin_panel("central", "Content", rects.central, theme::palette::deepest);
        if (screen == "opening") {
            record_opening_screen_delay(*state.opening, now);
            states::opening::show(state, rects.central);
        } else if (screen == "welcome") {
            states::welcome::show(state, rects.central);
        } else {
            states::encrypted::show(state, rects.central);
        }
        end_panel();
    }
    begin_panel("status-bar", "Status bar", rects.status_bar, theme::palette::near_black);
    status_bar::show_status_bar(state, rects.status_bar);
    end_panel();
}

// The frame's duration: the GUI's, or for tests the fixed one that
// QUORVEN_TEST_FRAME_SECONDS gives, so that the stepper's autoplay runs on a
// clock the test knows.
std::chrono::duration<double> frame_duration()
{
    static std::optional<double> const fixed = []() -> std::optional<double> {
        char const* text = std::getenv("QUORVEN_TEST_FRAME_SECONDS");
        if (text == nullptr) {
            return std::nullopt;
        }
        char* end = nullptr;
        double const seconds = std::strtod(text, &end);
        if (end == text || !(seconds > 0.0) || seconds > 1.0) {
            return std::nullopt;
        }
        return seconds;
    }();
    return std::chrono::duration<double>(fixed.value_or(ImGui::GetIO().DeltaTime));
}

// Steps a playing stepper while the document is shown.
void advance_autoplay(state::AppState& state)
{
    state::Stepper const& stepper = state::view_of(state).stepper;
    bool& was_playing = state.view.autoplay_was_playing;
    double& played_seconds = state.view.autoplay_played_seconds;
    bool const shown = !opening_screen_shows(state, std::chrono::steady_clock::now()) && state.document
        && !(state.encrypted_notice && state.document->encryption);
    if (!stepper.playing || !shown) {
        was_playing = stepper.playing;
        return;
    }
    if (!was_playing) {
        played_seconds = 0.0;
    }
    std::chrono::duration<double> const frame = frame_duration();
    played_seconds += std::min(frame.count(), std::chrono::duration<double>(stepper::autoplay_longest_frame).count());
    was_playing = stepper::autoplay(state, frame);
    if (was_playing) {
        platform::request_repaint_after(0.016);
    }
}

// For tests: the stepper, the drawer and the isolation.
void record_view_values(state::AppState const& state)
{
    state::Stepper const& stepper = state::view_of(state).stepper;
    platform::probe::record_value("stepper.on", stepper.on);
    platform::probe::record_value("stepper.playing", stepper.playing);
    platform::probe::record_value("stepper.position", static_cast<double>(stepper.position));
    platform::probe::record_value("stepper.played_s", state.view.autoplay_played_seconds);
    platform::probe::record_value("drawer.open", state.drawer.open);
    platform::probe::record_value("drawer.tab", static_cast<double>(static_cast<int>(state.drawer.tab)));
    std::string isolation;
    if (auto const& kept = state::view_of(state).isolation) {
        isolation
            = std::string(kept->mode == state::isolate_mode ? "isolate " : "hide ") + core::target_key(kept->node);
    }
    platform::probe::record_value("isolation", isolation);
}

} // namespace

void show_shell(state::AppState& state)
{
    if (std::vector<std::string> dropped = platform::take_dropped_files(); !dropped.empty()) {
        open::start_opening(state, std::filesystem::path(std::move(dropped.front())));
    }
    if (state.opening) {
        open::poll_opening(state);
    }
    validation::poll_validation(state);
    recents::poll_missing(state);
    recents::poll_saved(state);
    handle_command_keys(state);
    handle_menu_keys(state);
    advance_autoplay(state);
    handle_plain_keys(state);
    handle_isolation_and_stepper_keys(state);
    handle_stepper_keys(state);
    handle_page_keys(state);
    handle_escape(state);
    drawer::correct_tab(state);
    drawer::follow_runs_and_stepper(state);
    sync_object_facts(state);
    if (state.document) {
        previews::poll_results(state.document->previews);
    }

    // The kit's test pages fill the whole window; otherwise the shell's
    // window carries the menu strip as its menu bar.
    bool const strip = state.platform && !test_page_requested();
    ImGuiViewport const* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->Pos);
    ImGui::SetNextWindowSize(viewport->Size);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0F);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0F);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0.0F, 0.0F});
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, menu_strip_padding());
    ImGui::PushStyleColor(ImGuiCol_WindowBg, theme::to_imgui(theme::palette::panel));
    ImGuiWindowFlags const flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove
        | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus
        | ImGuiWindowFlags_NoFocusOnAppearing | (strip ? ImGuiWindowFlags_MenuBar : ImGuiWindowFlags_None);
    // The keyboard works in the focused window; with none focused (at
    // start-up, or after a click on the bare background) Tab goes to the
    // shell's widgets.
    if (ImGui::GetCurrentContext()->NavWindow == nullptr) {
        ImGui::SetNextWindowFocus();
    }
    ImGui::Begin("shell", nullptr, flags);
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(4);
    if (strip) {
        draw_menu_strip(state);
    }
    if (test_page_requested()) {
        draw_test_page(state);
    } else {
        draw_shell(state, strip ? menu_strip_height : 0.0F);
    }
    ImGui::End();
    draw_about(state);
    if (std::optional<std::string> const chosen = platform::file_chooser(*state.file_chooser)) {
        open::open_paths(state, {std::filesystem::path(*chosen)});
    }
    components::schedule_toolkit_tooltip_wait();
    platform::probe::record_value("status", state.status);
    std::optional<core::SelectionTarget> const none;
    std::optional<core::SelectionTarget> const& selection = state.document ? state.document->selection : none;
    platform::probe::record_value("selection", selection ? core::target_key(*selection) : std::string {});
    platform::probe::record_value("page", static_cast<double>(state::view_of(state).page));
    platform::probe::record_value("zoom", static_cast<double>(state.view.zoom));
    platform::probe::record_value("manual_zoom", state::view_of(state).manual_zoom);
    platform::probe::record_value("pick_mode", static_cast<double>(static_cast<int>(state.view.pick_mode)));
    platform::probe::record_value("navigator.tab", static_cast<double>(static_cast<int>(state.navigator.tab)));
    platform::probe::record_value("drawer.page_box_filter", state.drawer.diagnostics_page_box_filter);
    record_view_values(state);
    if (state.document) {
        platform::probe::record_value(
            "load_ms", std::chrono::duration<double, std::milli>(state.document->load_time).count());
    }
}

} // namespace quorven::app::shell

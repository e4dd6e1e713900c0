/*
 * Reads the frame's key presses and applies them to the application state, in handlers divided by
 * when their keys may act. Chords with Ctrl go through ImGui's global shortcut route, while the
 * single letters, digits and arrows first ask single_keys_taken. The left and right arrows have
 * two users: handle_stepper_keys reads them while the stepper is on, and handle_page_keys then
 * leaves them alone. Page changes go through go_to, which leaves a scroll request in the
 * document's view.
 */
#include "shell/shortcuts.h"

#include "components/keyboard.h"
#include "drawer/drawer.h"
#include "findings.h"
#include "platform/memory.h"
#include "platform/menu.h"
#include "shell/commands.h"
#include "state/isolation.h"
#include "stepper.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <chrono>

namespace quorven::app::shell {

namespace {

using state::DrawerTab;
using state::NavigatorTab;

bool chord(ImGuiKeyChord keys)
{
    // The global route lets the chord work whichever window has the focus. As no repeat is asked
    // for, holding the keys counts once.
    return ImGui::Shortcut(keys, ImGuiInputFlags_RouteGlobal);
}

void step_history(state::AppState& state, int direction)
{
    if (!state.document) {
        return;
    }
    state::History& history = state.document->history;
    // The cursor may stand one past the end. With three entries, going back from 3 selects the
    // last entry, 2, while going forward from 2 is refused because 3 < 3 fails. At either end the
    // function returns without selecting anything again.
    if (direction < 0 && history.cursor > 0 && history.cursor <= history.entries.size()) {
        --history.cursor;
    } else if (direction > 0 && history.cursor + 1 < history.entries.size()) {
        ++history.cursor;
    } else {
        return;
    }
    state::select(state, history.entries[history.cursor]);
}

void toggle(bool& flag)
{
    flag = !flag;
}

// Whether the single keys are the user's typing or belong to a dialog: a
// text field is being edited, or a modal dialog (the Open PDF chooser, with
// its path field) is open. A field that Return has just let go of is edited
// again on the next frame, and the letters typed meanwhile must not turn
// into shortcuts.
bool single_keys_taken()
{
    return components::text_field_active() || ImGui::GetTopMostPopupModal() != nullptr;
}

// How far one press of Up or Down scrolls the canvas, in points.
constexpr float arrow_scroll_step = 40.0F;

// False as well when no rectangle is stored under the id, so an area that has not been laid out
// never counts as being under the pointer.
bool over(char const* id, ImVec2 point)
{
    ImRect const* rect = platform::ui_memory().find<ImRect>(ImHashStr(id));
    return rect != nullptr && rect->Contains(point);
}

void go_to(state::AppState& state, std::uint32_t page)
{
    // The scroll is asked for only if the page change was accepted; a refused change leaves an
    // earlier request as it was.
    if (state::go_to_page(state, page)) {
        state.document->view.pending_scroll = page;
    }
}

} // namespace

std::span<DrawerTab const> drawer_strip(state::AppState const& state)
{
    return drawer::strip_list(state);
}

void handle_command_keys(state::AppState& state)
{
    using Kind = platform::MenuCommand::Kind;
    // With a native menu these three chords are left to it; reading them here too could run a
    // command twice.
    if (!state.native_menu) {
        if (chord(ImGuiMod_Ctrl | ImGuiKey_N)) {
            run_command(state, {Kind::NewWindow, 0});
        }
        if (chord(ImGuiMod_Ctrl | ImGuiKey_O)) {
            run_command(state, {Kind::Open, 0});
        }
        if (chord(ImGuiMod_Ctrl | ImGuiKey_W)) {
            run_command(state, {Kind::CloseWindow, 0});
        }
    }
    if (chord(ImGuiMod_Ctrl | ImGuiKey_F)) {
        state.navigator.focus_search = true;
    }
    constexpr std::array<ImGuiKey, 5> digits {ImGuiKey_1, ImGuiKey_2, ImGuiKey_3, ImGuiKey_4, ImGuiKey_5};
    for (std::size_t index = 0; index < digits.size(); ++index) {
        if (!chord(ImGuiMod_Ctrl | digits[index])) {
            continue;
        }
        std::span<DrawerTab const> const strip = drawer_strip(state);
        // The digit counts places in the strip as it is now, not fixed tabs. With three tabs,
        // Ctrl+3 opens the last one, and Ctrl+4 has index 3 and does nothing.
        if (index < strip.size()) {
            drawer::open_on(state, strip[index]);
        }
    }
    // The brackets step through the findings on the Validation tab and
    // through the object history on the Objects tab.
    if (chord(ImGuiMod_Ctrl | ImGuiKey_LeftBracket)) {
        // The tab decides what a bracket steps through; on the other tabs it does nothing.
        if (state.navigator.tab == NavigatorTab::Validation) {
            findings::step_finding(state, -1);
        } else if (state.navigator.tab == NavigatorTab::Objects) {
            step_history(state, -1);
        }
    }
    if (chord(ImGuiMod_Ctrl | ImGuiKey_RightBracket)) {
        if (state.navigator.tab == NavigatorTab::Validation) {
            findings::step_finding(state, +1);
        } else if (state.navigator.tab == NavigatorTab::Objects) {
            step_history(state, +1);
        }
    }
}

void handle_plain_keys(state::AppState& state)
{
    if (single_keys_taken()) {
        return;
    }
    // These settings belong to the application's view, not the document's, so the keys change them
    // even when no document is open. Only the measurement cleared at the end lives in the
    // document.
    state::ViewState& view = state.view;
    struct PickKey {
        ImGuiKey key;
        state::PickMode mode;
    };
    constexpr std::array<PickKey, 5> picks {{
        {ImGuiKey_1, state::PickMode::All},
        {ImGuiKey_2, state::PickMode::Tags},
        {ImGuiKey_3, state::PickMode::Content},
        {ImGuiKey_5, state::PickMode::Boxes},
        {ImGuiKey_6, state::PickMode::Artifacts},
    }};
    for (PickKey const& pick : picks) {
        // The modifiers must match exactly, so Ctrl+1, which opens a drawer tab, does not also
        // change the pick mode.
        if (ImGui::IsKeyChordPressed(pick.key)) {
            view.pick_mode = pick.mode;
        }
    }
    struct ToggleKey {
        ImGuiKeyChord chord;
        bool* flag;
    };
    // Holds pointers into the state, so the table is built anew on each call and must not outlive
    // it. Only T wants Shift; Shift with one of the other letters toggles nothing.
    std::array<ToggleKey, 7> const toggles {{
        {ImGuiKey_X, &view.xray},
        {ImGuiKey_C, &view.clip},
        {ImGuiKey_A, &view.alpha},
        {ImGuiMod_Shift | ImGuiKey_T, &view.options.all_tag_boxes},
        {ImGuiKey_L, &view.options.tag_labels},
        {ImGuiKey_R, &view.options.reading_order},
        {ImGuiKey_B, &view.page_boxes},
    }};
    for (ToggleKey const& key : toggles) {
        if (ImGui::IsKeyChordPressed(key.chord)) {
            toggle(*key.flag);
        }
    }
    if (ImGui::IsKeyChordPressed(ImGuiKey_M)) {
        toggle(view.measure_tool_on);
        // Switching the tool off discards the measurement, while switching it on leaves the
        // document untouched.
        if (!view.measure_tool_on && state.document) {
            state.document->view.measure = {};
        }
    }
}

// One press counts once, however long the key is held, and not at all with a modifier down. That
// keeps the plain arrows apart from the Shift arrows in handle_stepper_keys.
bool plain_key_pressed(ImGuiKey key)
{
    ImGuiIO const& io = ImGui::GetIO();
    if (io.KeyAlt || io.KeyCtrl || io.KeyShift || io.KeySuper) {
        return false;
    }
    return ImGui::IsKeyPressed(key, false);
}

void handle_isolation_and_stepper_keys(state::AppState& state)
{
    if (single_keys_taken()) {
        return;
    }
    auto const isolating_here = [&](state::IsolationMode mode) {
        state::DocumentView const& view = state::view_of(state);
        return view.isolation && view.isolation->mode == mode && view.isolation->page == view.page;
    };
    if (plain_key_pressed(ImGuiKey_I)) {
        if (isolating_here(state::isolate_mode)) {
            state.document->view.isolation.reset();
        } else {
            state::toggle_isolation(state, state::isolate_mode);
        }
    }
    if (plain_key_pressed(ImGuiKey_H)) {
        if (isolating_here(state::hide_mode)) {
            state.document->view.isolation.reset();
        } else {
            state::toggle_isolation(state, state::hide_mode);
        }
    }
    if (plain_key_pressed(ImGuiKey_P)) {
        stepper::set_active(state, !state::stepper_on(state));
    }
}

void handle_stepper_keys(state::AppState& state)
{
    if (!state::stepper_on(state) || single_keys_taken()) {
        return;
    }
    // While the pointer is level with the stepper's bar, edges included, this handler leaves the
    // keys alone. Only the height is compared, and with no band stored the keys work everywhere.
    if (auto const* band = platform::ui_memory().find<StepperBarBand>(ImHashStr(stepper_bar_band_id))) {
        float const y = ImGui::GetIO().MousePos.y;
        if (y >= band->top && y <= band->bottom) {
            return;
        }
    }
    // Shift with an arrow moves by a painting, the plain arrow by a single step. plain_key_pressed
    // refuses Shift, so one press cannot do both.
    if (ImGui::IsKeyChordPressed(ImGuiMod_Shift | ImGuiKey_LeftArrow)) {
        static_cast<void>(stepper::step_painting(state, false));
    }
    if (ImGui::IsKeyChordPressed(ImGuiMod_Shift | ImGuiKey_RightArrow)) {
        static_cast<void>(stepper::step_painting(state, true));
    }
    if (plain_key_pressed(ImGuiKey_LeftArrow)) {
        static_cast<void>(stepper::step(state, false));
    }
    if (plain_key_pressed(ImGuiKey_RightArrow)) {
        static_cast<void>(stepper::step(state, true));
    }
    if (plain_key_pressed(ImGuiKey_Space)) {
        stepper::toggle_play(state);
    }
}

void handle_escape(state::AppState& state)
{
    // While a popup is open Escape belongs to it, and the document keeps its state.
    if (!ImGui::IsKeyChordPressed(ImGuiKey_Escape) || ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId)) {
        return;
    }
    if (!state.document) {
        return;
    }
    // One press undoes one thing: first the measurement, then the comparison, then the selection.
    // With all three present, it takes three presses to clear them.
    if (!state.document->view.measure.empty()) {
        state.document->view.measure = {};
    } else if (state.document->compare) {
        state.document->compare.reset();
    } else {
        state.document->selection.reset();
    }
}

void handle_page_keys(state::AppState& state)
{
    ImGuiIO const& io = ImGui::GetIO();
    // The document is tested first because the later terms read through it. The page count must
    // not be zero either, or the last page computed below would wrap round to a huge number.
    bool const shown = state.document && !state.document->document.pages.empty()
        && state.navigator.tab != state::NavigatorTab::Objects
        && !(state.encrypted_notice && state.document->encryption)
        && !opening_screen_shows(state, std::chrono::steady_clock::now());
    // Shift is not among these modifiers: it gets past this check so that the paging keys are
    // still claimed, and is refused at each use instead.
    if (!shown || single_keys_taken() || ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId) || io.KeyCtrl || io.KeyAlt
        || io.KeySuper) {
        return;
    }
    // The shell claims the keys for the next frame, so that the toolkit's
    // keyboard navigation does not also scroll whichever panel it is in; a
    // widget that claims one after this keeps it.
    ImGuiID const owner = ImHashStr("page-keys");
    // A key that another owner holds reads as not pressed. Repeat is on, so holding Page Down
    // keeps turning pages.
    auto const pressed = [owner](ImGuiKey key) {
        bool const down = ImGui::IsKeyPressed(key, ImGuiInputFlags_Repeat, owner);
        ImGui::SetKeyOwner(key, owner);
        return down;
    };
    std::uint32_t const current = state.document->view.page;
    auto const last = static_cast<std::uint32_t>(state.document->document.pages.size() - 1);
    bool const shift = io.KeyShift;
    // pressed stands first in these conditions because it also claims the key. On the last page,
    // or with Shift, Page Down is thus still kept from the toolkit though no page changes.
    if (pressed(ImGuiKey_PageDown) && !shift && current < last) {
        go_to(state, current + 1);
    }
    if (pressed(ImGuiKey_PageUp) && !shift && current > 0) {
        go_to(state, current - 1);
    }
    if (pressed(ImGuiKey_Home) && !shift) {
        go_to(state, 0);
    }
    if (pressed(ImGuiKey_End) && !shift) {
        go_to(state, last);
    }

    // The arrows are given up, unclaimed, when the toolkit's keyboard cursor is showing, a menu or
    // the window switcher has the keyboard, or the pointer is in the central area but outside the
    // part registered for page keys. Lists there can then use them.
    ImGuiContext const& g = *GImGui;
    bool const navigating
        = (g.NavCursorVisible && g.NavId != 0) || g.NavLayer != ImGuiNavLayer_Main || g.NavWindowingTarget != nullptr;
    bool const over_lists = over(central_area_id, io.MousePos) && !over(page_keys_area_id, io.MousePos);
    if (navigating || over_lists || shift) {
        return;
    }
    // Both keys are read, and so claimed, on each pass; pressed together they cancel out.
    int const down = (pressed(ImGuiKey_DownArrow) ? 1 : 0) - (pressed(ImGuiKey_UpArrow) ? 1 : 0);
    if (down != 0) {
        state::ViewState& view = state.view;
        // Starts from the scroll already asked for, then from the animation's value, and only then
        // from the current offset, so that quick presses add up: at offset 100 with 140 requested,
        // Down asks for 180.
        state::Vec2 from = view.scroll_to_offset.value_or(view.scroll_animation.value_or(view.scroll_offset));
        // Content shorter than the viewport gives 0 here, not a negative limit, which std::clamp
        // does not allow. With content of 900 in a viewport of 600 the limit is 300, so Down at
        // 280 stops at 300.
        float const bottom = std::max(view.content_size.y - view.viewport_size.y, 0.0F);
        from.y = std::clamp(from.y + static_cast<float>(down) * arrow_scroll_step, 0.0F, bottom);
        view.scroll_to_offset = from;
    }
    // Left and Right belong to the stepper while it is on, and returning here leaves them
    // unclaimed; Up and Down have already scrolled.
    if (state::stepper_on(state)) {
        return;
    }
    if (pressed(ImGuiKey_RightArrow) && current < last) {
        go_to(state, current + 1);
    }
    if (pressed(ImGuiKey_LeftArrow) && current > 0) {
        go_to(state, current - 1);
    }
}

} // namespace quorven::app::shell

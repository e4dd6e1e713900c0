/*
 * Turns pointer and key input on a page into changes of the selection, the comparison, the hovered
 * target and the object menu. A click reads the hits under a point into a stack kept in the
 * document; its first entry is selected or compared, and later Alt-clicks or the period key step
 * through the same stack without reading the hits again. act_on_pointer takes the canvas output
 * and picks one action for it, while page_menu and the selection descriptions serve the painting
 * of each page. The page has to be made current before a point is picked, because the stack is
 * read from the current page.
 */
#include "center/canvas/pointer.h"

#include "center/canvas/measure.h"
#include "components/keyboard.h"
#include "components/object_menu.h"
#include "findings.h"
#include "platform/probe.h"

#include <quorven/core/hit.h>
#include <quorven/core/props.h>
#include <quorven/core/view.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace quorven::app::center::canvas {

namespace {

using core::SelectionTarget;

// Reads the reveal flag before the selection and writes it after, so the outcome does not depend
// on what state::select does to the flag. A reveal requested earlier survives: with had_reveal
// true and `reveal` false the flag ends up true.
void select_entry(state::AppState& state, SelectionTarget const& target, bool reveal)
{
    // The selection stays where the user clicked unless it is revealed.
    bool const had_reveal = state.view.reveal;
    state::select(state, target);
    state.view.reveal = reveal || had_reveal;
}

// The entry of the kept stack after the selection, wrapping; the first
// without a selection or with one that is not in it.
std::size_t next_index(state::PickList const& list, std::optional<SelectionTarget> const& selection)
{
    if (selection) {
        auto const found = std::ranges::find(list.entries, *selection, &state::PickEntry::target);
        if (found != list.entries.end()) {
            // In a stack of three, a selection at index 2 gives (2 + 1) % 3 = 0. The division is
            // by at least 1 because an entry was found; for an empty stack the function returns 0,
            // so callers check for entries before they index.
            return static_cast<std::size_t>(found - list.entries.begin() + 1) % list.entries.size();
        }
    }
    return 0;
}

// A missing stack and an empty one both give an empty string.
std::string record_list(std::optional<state::PickList> const& list)
{
    if (!list) {
        return {};
    }
    std::vector<std::string> keys;
    keys.reserve(list->entries.size());
    for (state::PickEntry const& entry : list->entries) {
        keys.push_back(core::target_key(entry.target));
    }
    return fmt::format("{}", fmt::join(keys, ","));
}

// For tests: the hit stack and the comparison.
void record_pointer_values(state::AppState const& state)
{
    platform::probe::record_value("canvas.pick_list", record_list(state.document->pick_list));
    platform::probe::record_value(
        "compare", state.document->compare ? core::target_key(*state.document->compare) : std::string {});
    platform::probe::record_value("canvas.description", selection_description(state));
}

// Whether an Alt-click asks for cycling: Alt alone, or with Ctrl where the
// window manager keeps Alt-clicks for itself.
bool cycling(std::array<std::uint8_t, 5> const& modifiers)
{
    // Index 0 is Alt and index 2 is Shift. With both held this is false, and act_on_pointer goes
    // on to its Shift case, the comparison.
    return modifiers[0] != 0 && modifiers[2] == 0;
}

bool any_modifier(std::array<std::uint8_t, 5> const& modifiers)
{
    return std::ranges::any_of(modifiers, [](std::uint8_t held) { return held != 0; });
}

} // namespace

// Builds the stack without storing it; take_pick_list puts it in the document. Point and page are
// kept with the entries so that click_page can tell a repeated click from a new one.
std::optional<state::PickList> pick_list(state::AppState const& state, double x, double y)
{
    if (!state.document) {
        return std::nullopt;
    }
    // Held while the hits are read, which read the page's capture; a page
    // still being captured has none to offer yet.
    auto const held = state::ready_capture(state, state.document->view.page);
    // Returning none here, rather than an empty stack, makes take_pick_list leave the kept stack
    // and the drawer as they are.
    if (!held && state::capture_pending(state, state.document->view.page)) {
        return std::nullopt;
    }
    core::Document const& document = state.document->document;
    state::PickList list;
    list.point = {x, y};
    list.page = state.document->view.page;
    // The order of the hits is kept, and the rest of the code relies on it: the first entry is the
    // one that a click selects, a Shift-click compares and the menu opens on.
    for (SelectionTarget const& hit :
        core::view::hits_at(document, state.document->view.page, state.view.pick_mode, x, y)) {
        state::PickEntry entry;
        if (std::optional<core::NodeProps> props = core::inspector_rows(document, hit)) {
            entry.title = std::move(props->title);
            entry.kind = std::move(props->kind);
        } else {
            entry.title = core::target_key(hit);
        }
        entry.target = hit;
        list.entries.push_back(std::move(entry));
    }
    return list;
}

namespace {

// Steps 1 and 2 of a plain click: the stack replaces the last one and the
// drawer opens on it. False without a document.
bool take_pick_list(state::AppState& state, double x, double y)
{
    std::optional<state::PickList> list = pick_list(state, x, y);
    if (!list) {
        return false;
    }
    // An empty stack is stored too and still opens the drawer, and the result is true. Callers
    // therefore test for entries themselves before they take the first.
    state.document->pick_list = std::move(list);
    state.drawer.open = true;
    state.drawer.tab = state::DrawerTab::HitStack;
    return true;
}

} // namespace

void pick_at(state::AppState& state, double x, double y)
{
    // The order of the two tests matters: only after take_pick_list returns true is the optional
    // stack known to hold a value that can be read.
    if (!take_pick_list(state, x, y) || state.document->pick_list->entries.empty()) {
        return;
    }
    select_entry(state, state.document->pick_list->entries.front().target, false);
}

void compare_at(state::AppState& state, double x, double y)
{
    if (!take_pick_list(state, x, y) || state.document->pick_list->entries.empty()) {
        return;
    }
    toggle_compare(state, state.document->pick_list->entries.front().target);
}

// For a stack A, B, C, the first Alt-click picks afresh and selects A, and further ones on the
// spot select B, C and then A again. The stack is not replaced on the way, so distance is measured
// from the click that built it, not from the latest one.
void click_page(state::AppState& state, double x, double y)
{
    // Two screen points converted to page space: 1 page point at zoom 2, and 4 at zoom 0.5. The
    // lower bound avoids a division by zero. The distance is tested on each axis, so the area is a
    // square.
    double const radius = 2.0 / std::max<double>(state.view.zoom, std::numeric_limits<double>::epsilon());
    std::optional<state::PickList> const& kept = state.document->pick_list;
    bool const same_spot = kept && kept->page == state.document->view.page && std::abs(x - kept->point[0]) <= radius
        && std::abs(y - kept->point[1]) <= radius;
    if (!same_spot) {
        pick_at(state, x, y);
        return;
    }
    // Repeating a click where nothing was hit changes nothing.
    if (kept->entries.empty()) {
        return;
    }
    // Copied because `kept` refers into the state that the selection is about to change.
    SelectionTarget const target = kept->entries[next_index(*kept, state.document->selection)].target;
    select_entry(state, target, true);
}

void hover_at(state::AppState& state, std::optional<std::pair<std::uint32_t, std::array<double, 2>>> point)
{
    state.document->view.hovered.reset();
    if (!point || !state.document) {
        return;
    }
    auto const held = state::ready_capture(state, point->first);
    // While the page is still being captured nothing is hovered, as the hits cannot be read yet.
    if (!held && state::capture_pending(state, point->first)) {
        return;
    }
    bool const boxes = state.view.pick_mode == core::PickMode::Boxes;
    for (SelectionTarget const& hit : core::view::hits_at(
             state.document->document, point->first, state.view.pick_mode, point->second[0], point->second[1])) {
        // Hits of a page box followed by the page leave nothing hovered, except in the Boxes mode,
        // where the box is taken.
        if (hit.is<SelectionTarget::Page>() || (!boxes && hit.is<SelectionTarget::PageBox>())) {
            continue;
        }
        state.document->view.hovered = hit;
        return;
    }
}

// With A selected, B becomes the comparison, B again clears it, and C in place of B replaces it.
// Passing A changes nothing, so the selection is not compared with itself. Needs an open document.
void toggle_compare(state::AppState& state, SelectionTarget const& target)
{
    if (!state.document->selection) {
        state::select(state, target);
        // Written after the selection so that the view stays put; unlike select_entry, this also
        // drops a reveal requested earlier.
        state.view.reveal = false;
    } else if (target == *state.document->selection) {
        return;
    } else if (state.document->compare == target) {
        state.document->compare.reset();
    } else {
        state.document->compare = target;
    }
}

void handle_pointer_keys(state::AppState& state)
{
    if (components::text_field_active() || !state.document->pick_list || state.document->pick_list->entries.empty()) {
        return;
    }
    state::PickList const& list = *state.document->pick_list;
    // ImGui matches the modifiers of a chord exactly, so Shift+"." does not trigger this case and
    // reaches the next one.
    if (ImGui::IsKeyChordPressed(ImGuiKey_Period)) {
        select_entry(state, list.entries[next_index(list, state.document->selection)].target, true);
    } else if (ImGui::IsKeyChordPressed(ImGuiMod_Shift | ImGuiKey_Period)) {
        // The selection does not move here, so the same entry comes up each time: the first press
        // sets the comparison and the second clears it. If the selection is the only entry, the
        // next one wraps to it and nothing happens.
        toggle_compare(state, list.entries[next_index(list, state.document->selection)].target);
    }
}

// At most one branch of the chain below runs in a frame, then the hover is updated in any case.
// Needs an open document.
void act_on_pointer(state::AppState& state, CanvasOutput const& output)
{
    state::ViewState& view = state.view;
    state::DocumentView& doc_view = state.document->view;
    // Without this the last pointer position and hovered target would remain after the pointer has
    // left the pages.
    if (!output.interaction) {
        doc_view.pointer_position.reset();
        hover_at(state, std::nullopt);
        record_pointer_values(state);
        return;
    }
    auto const& [page, interaction] = *output.interaction;
    // Comes first because pick_list reads the hits of the current page; a click on another page
    // would otherwise be looked up on the wrong one.
    static_cast<void>(state::go_to_page(state, page));
    bool const tool = view.measure_tool_on;
    bool const shift = interaction.modifiers[2] != 0;
    // The tool takes over only for a drag or a click. Mere hovering with the tool on leaves the
    // later branches open.
    bool const measuring = tool && (interaction.drag_start || interaction.drag || interaction.click);
    // A footnote link is followed only with the tool off, so that measuring across one does not
    // jump away. A clicked finding is handled even with the tool on, as it is tested before
    // measuring.
    if (interaction.go_to && !tool) {
        state::select(state, *interaction.go_to);
    } else if (interaction.finding) {
        findings::select_finding(state, *interaction.finding);
    } else if (measuring) {
        measure::apply(doc_view.measure, {page, interaction.drag_start, interaction.drag, interaction.click, shift});
    } else if (interaction.click) {
        auto const [x, y] = *interaction.click;
        platform::probe::record_value(
            "canvas.click_modifiers", fmt::format("{}", fmt::join(interaction.modifiers, "")));
        if (cycling(interaction.modifiers)) {
            click_page(state, x, y);
        } else if (shift) {
            compare_at(state, x, y);
        } else {
            // The pick runs even when a tag box replaces its selection, so the hit stack and the
            // drawer still match the clicked point.
            pick_at(state, x, y);
            // A tag box drawn on the page wins over the most specific hit.
            if (interaction.target && !any_modifier(interaction.modifiers)) {
                select_entry(state, *interaction.target, false);
            }
        }
    } else if (interaction.target) {
        // An overlay item can report a target without a click on the page itself; the hit stack
        // then stays as it was.
        select_entry(state, *interaction.target, false);
    }
    if (interaction.hover) {
        std::array<double, 2> const display = interaction.display.value_or(std::array<double, 2> {});
        // The first two numbers are in page space, the last two in points from the corner of the
        // page as shown, or zeros when the canvas gave none.
        doc_view.pointer_position
            = std::array<double, 4> {(*interaction.hover)[0], (*interaction.hover)[1], display[0], display[1]};
        hover_at(state, std::make_pair(page, *interaction.hover));
    } else {
        doc_view.pointer_position.reset();
        hover_at(state, std::nullopt);
    }
    record_pointer_values(state);
}

void page_menu(state::AppState& state, std::uint32_t page, PageView const& view, ImGuiID page_id, bool secondary_click)
{
    if (!state.document) {
        return;
    }
    ImGuiIO const& io = ImGui::GetIO();
    std::optional<SelectionTarget>& target = state.view.context_menu_target;
    components::Response response;
    // Filled in by hand because the page is a plain ImGui button; the menu component gets the
    // widget's id, rect and window this way.
    response.id = page_id;
    response.rect = view.rect;
    response.interact_rect = view.rect;
    response.window = ImGui::GetCurrentWindow();
    bool const focused = ImGui::GetFocusID() == page_id && !components::text_field_active();
    if (secondary_click) {
        // Made current before the pick for the same reason as in act_on_pointer.
        static_cast<void>(state::go_to_page(state, page));
        auto const [x, y] = view.to_page(io.MousePos);
        pick_at(state, x, y);
        target.reset();
        if (state.document->pick_list && !state.document->pick_list->entries.empty()) {
            target = state.document->pick_list->entries.front().target;
        }
        // With no entry under the pointer the target stays empty and no menu opens.
        response.secondary_clicked = target.has_value();
    } else if (focused
        && (ImGui::IsKeyPressed(ImGuiKey_Menu, false) || (io.KeyShift && ImGui::IsKeyPressed(ImGuiKey_F10, false)))) {
        // Uses only bounds that are ready. When they are not, or the selection lies on another
        // page, the menu falls back to the page itself.
        std::optional<core::view::NodeBounds> const bounds = state.document->selection
            ? state::ready_node_bounds(state.document->document, *state.document->selection)
            : std::nullopt;
        target = bounds && bounds->page == page ? *state.document->selection
                                                : SelectionTarget {SelectionTarget::Page {page}};
        // Opened as a right click opens it, at the pointer: the page is too
        // large a widget for a menu placed at its keyboard focus.
        response.secondary_clicked = true;
    }
    // Runs in each frame while a target is set, not only in the one that opened the menu, which is
    // what keeps the menu drawn.
    if (target) {
        // Copied: choosing an action may change the target on the way.
        SelectionTarget const shown = *target;
        components::object_menu(response, state, shown);
    }
}

namespace {

// Shared by both descriptions; without a page the selection may lie on any page. A selection whose
// bounds are not ready gives an empty text.
std::string describe(state::AppState const& state, std::optional<std::uint32_t> page)
{
    if (!state.document || !state.document->selection) {
        return {};
    }
    core::Document const& document = state.document->document;
    std::optional<core::view::NodeBounds> const bounds = state::ready_node_bounds(document, *state.document->selection);
    if (!bounds || (page && bounds->page != *page)) {
        return {};
    }
    std::optional<core::NodeProps> const props = core::inspector_rows(document, *state.document->selection);
    std::string const title = props ? props->title : core::target_key(*state.document->selection);
    // Widened before adding 1, so that even the highest 32-bit page index, 4294967295, does not
    // wrap round to page 0.
    return fmt::format("{}, page {}", title, std::uint64_t {bounds->page} + 1);
}

} // namespace

std::string selection_description(state::AppState const& state)
{
    return describe(state, std::nullopt);
}

std::string selection_description(state::AppState const& state, std::uint32_t page)
{
    return describe(state, page);
}

} // namespace quorven::app::center::canvas

/*
 * Draws the tab that steps through the captured operators of the page in view: a toolbar, a slider
 * with marks, and a row of up to seven cards around the current operator. While drawing, the
 * widgets change no stepper state; a press is noted as one StepAction, a later widget's action
 * replacing an earlier one, and show hands it to apply once everything is drawn. So the whole
 * frame is laid out from one position. The toolbar and the marks read the page's last operator
 * untested, so show must first turn away a missing or empty capture.
 */
#include "center/canvas/coverage.h"
#include "components/buttons.h"
#include "components/drag.h"
#include "components/draw.h"
#include "components/tooltip.h"
#include "drawer/operators.h"
#include "drawer/rows.h"
#include "drawer/tabs.h"
#include "platform/a11y.h"
#include "platform/probe.h"
#include "stepper.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace quorven::app::drawer::paint_order {

namespace palette = theme::palette;
namespace a11y = platform::a11y;

// The slider's marks, one entry a pixel column from the slider's left end:
// 0 for none, 1 where an operator paints, 2 where an untagged one paints,
// which covers the others. Worked out again only when the page, its
// untagged operators or the slider's width change: a page of thousands of
// operators took milliseconds a frame to mark.
struct MarkColumns {
    // Held weakly, so that a page the capture cache let go of is not kept
    // alive.
    std::weak_ptr<core::CapturedPage const> page;
    // Kept only to be compared with the list passed in; the columns are built from the argument,
    // so nothing is read through this pointer later.
    std::vector<std::uint32_t> const* untagged = nullptr;
    // A list that grew or shrank at the same address is told from the old one by its size.
    std::size_t untagged_count = 0;
    // The slider's width in pixel columns, which is also the size of `columns` once they are made.
    std::size_t count = 0;
    std::vector<std::uint8_t> columns;
};

namespace {

// Above this many operators the slider shows no marks: they would blur into
// one band and cost a frame.
constexpr std::uint32_t max_marked_ops = 20000;

// Empty without an open document, and possibly empty with one, so callers must test the result
// before they read the page.
core::CapturedPageRef current_capture(state::AppState const& state)
{
    return state.document ? state.document->document.captured.ready(state.document->view.page)
                          : core::CapturedPageRef {};
}

// The open document's slider marks, made on first use.
MarkColumns& mark_columns_of(state::AppState& state)
{
    // Needs an open document. The cache hangs on the document rather than on the tab, so another
    // open document starts with marks of its own.
    if (!state.document->mark_columns) {
        state.document->mark_columns = std::make_shared<MarkColumns>();
    }
    return *state.document->mark_columns;
}

// Returns the cached columns, rebuilt when any part of the key differs. The page must have
// operators and `count` must be at least 1, since `count - 1` is the last column. The reference
// points into the cache and holds what was asked for only until the next rebuild.
std::vector<std::uint8_t> const& mark_columns(MarkColumns& cached, core::CapturedPageRef const& page,
    std::vector<std::uint32_t> const* untagged, std::size_t count)
{
    std::size_t const untagged_count = untagged ? untagged->size() : 0;
    auto const held = cached.page.lock();
    // A page that was let go of locks to null and never matches, so a new capture placed at the
    // old address is not taken for the old one.
    if (held && held == page.shared() && cached.untagged == untagged && cached.untagged_count == untagged_count
        && cached.count == count) {
        return cached.columns;
    }
    // The columns get their full size here, before `mark` writes into them by position.
    cached = {page.shared(), untagged, untagged_count, count, std::vector<std::uint8_t>(count, 0)};
    // The same end of scale as the slider's knob uses, so that a mark lies under the knob when its
    // operator is current.
    std::uint32_t const last = page->ops.back().exec_index;
    auto const mark = [&](std::uint32_t index, std::uint8_t kind) {
        // Scales an execution index to a column. With `last` 199 and 100 columns, operator 50
        // gives 50 / 199 * 99 = 24.87, and adding 0.5 before the cut rounds it to column 25. A
        // page whose last index is 0 would divide by zero, so it uses column 0.
        double const at = last == 0 ? 0.0 : static_cast<double>(index) / last * static_cast<double>(count - 1);
        // An index past `last` is held to the last column instead of writing beyond the vector.
        std::uint8_t& seen = cached.columns[std::min(static_cast<std::size_t>(at + 0.5), count - 1)];
        // The larger kind wins, so the order in which operators share a column does not matter.
        seen = std::max(seen, kind);
    };
    for (core::capture::CapturedOp const& op : page->ops) {
        // The sum is made in std::size_t and cut to the item list. With 10 items, a first item of
        // 8 and a count of 5, the end is 10 and not 13, so items 8 and 9 are looked at.
        std::size_t const end = std::min<std::size_t>(page->items.size(), std::size_t {op.first_item} + op.item_count);
        bool paints = false;
        // One painting item is enough for a mark, so the search stops at the first.
        for (std::size_t index = op.first_item; index < end && !paints; ++index) {
            paints = page->items[index].paints();
        }
        if (paints) {
            mark(op.exec_index, 1);
        }
    }
    // Without a list the slider shows only the marks for painting operators.
    if (untagged) {
        for (std::uint32_t const op : *untagged) {
            mark(op, 2);
        }
    }
    return cached.columns;
}

// Draws one toolbar button and tells whether it was pressed this frame. `enabled` is tested once
// more on return, so that a click reported for a disabled button never becomes a step. An empty
// `key` gives a tooltip without a shortcut.
bool icon_button(char const* id, icons::Icon icon, std::string const& label, std::string const& key, bool enabled)
{
    components::IconButton button;
    button.icon = icon;
    button.icon_only = true;
    button.label = label;
    ImGui::PushID(id);
    ImGui::BeginDisabled(!enabled);
    components::Response const response = components::icon_button(button);
    ImGui::EndDisabled();
    ImGui::PopID();
    if (key.empty()) {
        components::hint_tooltip(response, label);
    } else {
        components::shortcut_tooltip(response, label, key);
    }
    return response.clicked && enabled;
}

// Draws the round button by hand and returns true on a press; it does not change the playing
// state, which the caller asks for through its action.
bool play_button(bool playing)
{
    ImVec2 const origin = ImGui::GetCursorScreenPos();
    ImRect const rect {origin, origin + ImVec2 {32.0F, 32.0F}};
    ImGuiID const id = ImGui::GetID("play");
    ImGui::ItemSize(rect);
    std::string const label = playing ? "Pause" : "Play";
    a11y::Node node;
    node.toggled = playing;
    // Reported ahead of the clipping test below, so that assistive tools and the probe learn of
    // the button even when it is scrolled out of sight.
    components::report_widget(std::move(node), id, a11y::Role::Button, label, rect);
    platform::probe::record_rect("paint-play", rect.Min.x, rect.Min.y, rect.Max.x, rect.Max.y);
    if (!ImGui::ItemAdd(rect, id)) {
        return false;
    }
    bool hovered = false;
    bool held = false;
    bool clicked = ImGui::ButtonBehavior(rect, id, &hovered, &held);
    // The call stands left of the || so that it runs on every visible frame, also when the mouse
    // has already clicked.
    clicked = components::take_accessibility_actions(id, true) || clicked;
    components::Response response = components::last_item_response(clicked, held);
    ImDrawList* draw_list = ImGui::GetWindowDrawList();
    ImVec2 const centre = rect.GetCenter();
    draw_list->AddCircleFilled(centre, 15.0F, theme::to_imgui(theme::with_alpha(palette::accent, hovered ? 56 : 31)));
    draw_list->AddCircle(centre, 15.0F, theme::to_imgui(palette::accent), 0, 1.5F);
    ImU32 const accent = theme::to_imgui(palette::accent);
    // The picture shows what a press will do: two bars to pause while playing, a triangle to start
    // otherwise.
    if (playing) {
        draw_list->AddRectFilled({centre.x - 5.0F, centre.y - 6.0F}, {centre.x - 2.0F, centre.y + 6.0F}, accent);
        draw_list->AddRectFilled({centre.x + 2.0F, centre.y - 6.0F}, {centre.x + 5.0F, centre.y + 6.0F}, accent);
    } else {
        draw_list->AddTriangleFilled({centre.x - 4.0F, centre.y - 6.0F}, {centre.x - 4.0F, centre.y + 6.0F},
            {centre.x + 6.0F, centre.y}, accent);
    }
    if (response.has_focus) {
        draw_list->AddCircle(centre, 16.5F, accent, 0, 1.0F);
    }
    if (hovered) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    }
    components::shortcut_tooltip(response, label, "space");
    return clicked;
}

// The stepper's position as a slider with the marks of the page's operators
// (none for `page` empty); returns a new position.
std::optional<std::uint32_t> position_slider(MarkColumns& marks, core::CapturedPageRef const& page,
    std::vector<std::uint32_t> const* untagged, std::uint32_t position, std::uint32_t last)
{
    ImVec2 const origin = ImGui::GetCursorScreenPos();
    // At the least width of 40 the two margins of 6 still leave a track of 28 pixels. The margins
    // equal the knob's radius, so the knob stays inside the rectangle at both ends.
    float const width = std::max(ImGui::GetContentRegionAvail().x, 40.0F);
    ImRect const rect {origin, origin + ImVec2 {width, 24.0F}};
    ImGuiID const id = ImGui::GetID("paint-slider");
    ImGui::ItemSize(rect);
    a11y::Node node;
    // Counted from one for the reader: position 0 with `last` 199 reads "1 of 200". `last` is
    // widened first so that adding one cannot wrap.
    node.value = fmt::format("{} of {}", position + 1, std::uint64_t {last} + 1);
    node.numeric = last == 0 ? 0.0 : static_cast<double>(position) / last;
    components::report_widget(std::move(node), id, a11y::Role::ProgressBar, "Operator position", rect);
    platform::probe::record_rect("paint-slider", rect.Min.x, rect.Min.y, rect.Max.x, rect.Max.y);
    if (!ImGui::ItemAdd(rect, id)) {
        return std::nullopt;
    }
    bool hovered = false;
    bool held = false;
    ImGui::ButtonBehavior(rect, id, &hovered, &held);
    float const left = rect.Min.x + 6.0F;
    float const right = rect.Max.x - 6.0F;
    // Maps index 0 to the left end and `last` to the right one. With a track from 10 to 210 and
    // `last` 100, index 25 lies at 10 + 200 * 25 / 100 = 60. A single operator sits at the left
    // end.
    auto x_of = [&](std::uint32_t index) {
        return last == 0 ? left : left + (right - left) * static_cast<float>(index) / static_cast<float>(last);
    };
    ImDrawList* draw_list = ImGui::GetWindowDrawList();
    float const middle = rect.GetCenter().y;
    draw_list->AddLine({left, middle}, {right, middle}, theme::to_imgui(palette::control_hovered), 2.0F);
    // One line a pixel column, and one rectangle for a run of them: the
    // marks of a page with thousands of operators fall on the same columns.
    if (page && right > left) {
        // Rounded so that each column covers a whole pixel. Both ends count: a track from 16 to
        // 116 has 101 columns. The test above keeps the count at 1 or more, as mark_columns needs.
        float const first_column = std::round(left);
        std::vector<std::uint8_t> const& columns
            = mark_columns(marks, page, untagged, static_cast<std::size_t>(std::round(right) - first_column) + 1);
        // Indexed by the mark's kind; entry 0 is only a filler, since columns without a mark are
        // skipped.
        ImU32 const colours[] = {0, theme::to_imgui(palette::badge_stroke), theme::to_imgui(palette::warning)};
        // Each pass takes a run of equal columns. For 0, 1, 1, 2 it skips the first, draws one
        // rectangle over columns 1 and 2, and another over column 3. The half pixel on either side
        // makes neighbouring runs meet without a gap.
        for (std::size_t column = 0; column < columns.size();) {
            std::size_t run = column + 1;
            while (run < columns.size() && columns[run] == columns[column]) {
                ++run;
            }
            if (columns[column] != 0) {
                float const x0 = first_column + static_cast<float>(column);
                float const x1 = first_column + static_cast<float>(run - 1);
                draw_list->AddRectFilled(
                    {x0 - 0.5F, middle - 4.0F}, {x1 + 0.5F, middle + 4.0F}, colours[columns[column]]);
            }
            column = run;
        }
    }
    draw_list->AddCircleFilled({x_of(position), middle}, 6.0F, theme::to_imgui(palette::accent));
    if (components::has_keyboard_focus(id)) {
        components::stroke_rect_inside(draw_list, rect, palette::accent, 4.0F);
    }
    std::optional<std::uint32_t> moved;
    // A pointer held still over the current position reports nothing, so no GoTo is applied again
    // on each frame of a drag.
    if (components::follows_pointer(held) && right > left) {
        // The clamp lets a drag go on past either end of the track and stay at the first or last
        // operator. Halfway along with `last` 99 gives 49.5, which lround takes to 50.
        float const t = std::clamp((ImGui::GetIO().MousePos.x - left) / (right - left), 0.0F, 1.0F);
        auto const index = static_cast<std::uint32_t>(std::lround(t * static_cast<float>(last)));
        if (index != position) {
            moved = index;
        }
    }
    // Read after the pointer, so Home or End wins over a drag in the same frame.
    if (components::has_keyboard_focus(id)) {
        if (ImGui::IsKeyPressed(ImGuiKey_Home)) {
            moved = 0;
        } else if (ImGui::IsKeyPressed(ImGuiKey_End)) {
            moved = last;
        }
    }
    return moved;
}

} // namespace

// Places the current operator in slot 4 of slots 0 to 6. With `current` 10, index 6 falls in slot
// 0 and index 12 in slot 6. The sum is signed, because `current` can be larger than 4.
std::int64_t card_slot(std::uint32_t current, std::uint32_t index)
{
    return 4 - std::int64_t {current} + std::int64_t {index};
}

// Turns an action into a change of state. The steps and the play button go through the stepper,
// while GoTo fetches the capture again and does nothing when there is none or it has no operators.
void apply(state::AppState& state, StepAction const& action)
{
    auto const page = current_capture(state);
    switch (action.kind) {
    case StepKind::None:
        return;
    case StepKind::GoTo: {
        if (!page || page->ops.empty()) {
            return;
        }
        // The index is held to the page's last operator, and the selection below is made from the
        // stored value, so both name the same operator.
        state.document->view.stepper.position = std::min(action.index, page->ops.back().exec_index);
        state::select(
            state, core::SelectionTarget::Operator {state.document->view.page, state.document->view.stepper.position});
        return;
    }
    case StepKind::Back:
        static_cast<void>(stepper::step(state, false));
        return;
    case StepKind::Forward:
        static_cast<void>(stepper::step(state, true));
        return;
    case StepKind::TogglePlay:
        stepper::toggle_play(state);
        return;
    case StepKind::SetSkip:
        // Kept in the application's view and not in the document's, so the choice is not tied to
        // the open document.
        state.view.skip_state_only = action.skip;
        return;
    }
}

// Draws the buttons, the position and the switch, and returns what was pressed; the state is const
// here. It reads the captured page and its last operator without a test, so it may be called only
// when both exist.
StepAction toolbar(state::AppState const& state)
{
    StepAction action;
    auto const page_ref = current_capture(state);
    core::CapturedPage const& page = *page_ref;
    state::Stepper const& stepper = state.document->view.stepper;
    std::uint32_t const last = page.ops.back().exec_index;
    // The stored position can lie past this page's last operator. It is limited for drawing only
    // and not written back.
    std::uint32_t const current = std::min(stepper.position, last);
    bool back = current > 0;
    bool forward = current < last;
    // With state-only operators skipped, an end of the page is no longer the limit: a direction is
    // open only if the search finds a painting operator there. `back` governs First and Previous
    // alike, `forward` Next and Last.
    if (state.view.skip_state_only) {
        auto const& pages = state.document->document.captured;
        back = core::capture::step_painting_op(pages, state.document->view.page, current, false).has_value();
        forward = core::capture::step_painting_op(pages, state.document->view.page, current, true).has_value();
    }
    // The spacing pushed here and the group opened below are both undone at the end, so an early
    // return in between would leave them open for the widgets that follow.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {6.0F, 0.0F});
    components::open_group(ImGui::GetID("paint-toolbar"), a11y::Role::Group, "Paint order steps", {});
    if (icon_button("first", icons::Icon::SkipBack, "First operator", "", back)) {
        // First and Last name an index outright, also while skipping is on; only Previous and Next
        // pass through the stepper.
        action = {StepKind::GoTo, 0};
    }
    ImGui::SameLine();
    if (icon_button("previous", icons::Icon::ChevronLeft, "Previous operator", "\u2190", back)) {
        action = {StepKind::Back};
    }
    ImGui::SameLine();
    if (play_button(stepper.playing)) {
        action = {StepKind::TogglePlay};
    }
    ImGui::SameLine();
    if (icon_button("next", icons::Icon::ChevronRight, "Next operator", "\u2192", forward)) {
        action = {StepKind::Forward};
    }
    ImGui::SameLine();
    if (icon_button("last", icons::Icon::SkipForward, "Last operator", "", forward)) {
        action = {StepKind::GoTo, last};
    }
    ImGui::SameLine();
    ImVec2 const at = ImGui::GetCursorScreenPos();
    ImDrawList* draw_list = ImGui::GetWindowDrawList();
    // Counted from one, while the cards show the bare index: the first operator reads "1" here and
    // "#0" on its card.
    std::string const position = std::to_string(std::uint64_t {current} + 1);
    std::string const of = fmt::format(" / {} ops", page.ops.size());
    theme::FontRef const big = theme::font(theme::Face::MonoMedium, 14.0F);
    ImVec2 const big_size = components::text_size(big, position);
    components::draw_text(draw_list, big, {at.x, at.y + 8.0F}, palette::strong_text, position);
    components::draw_text(draw_list, mono(12.0F), {at.x + big_size.x, at.y + 10.0F}, palette::muted_text, of);
    float const text_width = big_size.x + components::text_size(mono(12.0F), of).x;
    components::report_widget(
        {}, ImGui::GetID("paint-position"), a11y::Role::Label, position + of, {at, at + ImVec2 {text_width, 32.0F}});
    platform::probe::record_value("drawer.paint.position", position + of);
    // Text put on the draw list takes no room in the layout, so an empty item of the same size
    // moves the cursor past it.
    ImGui::Dummy({text_width, 32.0F});
    ImGui::SameLine();
    // The switch flips this copy; the new value travels in the action and reaches the state in
    // apply.
    bool skip = state.view.skip_state_only;
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 4.0F);
    if (components::toggle_switch(skip, "Skip state-only ops").changed) {
        action = {StepKind::SetSkip, 0, skip};
    }
    a11y::close_group();
    ImGui::PopStyleVar();
    return action;
}

void show(state::AppState& state)
{
    auto const page = current_capture(state);
    // Asked before the general test, since a page still being captured also has no capture yet and
    // would be said to have no operators.
    if (state::stepper_on(state) && !page && state::capture_pending(state, state.document->view.page)) {
        empty_label(state::capturing_text);
        return;
    }
    // Past this return the page exists and has at least one operator, on which the toolbar, the
    // slider and the cards rely.
    if (!state::stepper_on(state) || !page || page->ops.empty()) {
        empty_label("This page has no operators.");
        return;
    }
    StepAction action = toolbar(state);
    std::uint32_t const last = page->ops.back().exec_index;
    std::uint32_t const current = std::min(state.document->view.stepper.position, last);
    // Above the limit the marks would blur into one band.
    core::CapturedPageRef const marked = last < max_marked_ops ? page : core::CapturedPageRef {};
    // Looked up only when marks will be drawn, so a page above the limit does not ask for its
    // coverage. A null result leaves out the untagged marks.
    auto const* coverage = marked
        ? state::page_coverage(state.document->views, state.document->document, state.document->view.page)
        : nullptr;
    ImGui::Dummy({0.0F, 4.0F});
    if (auto const moved = position_slider(
            mark_columns_of(state), marked, coverage ? &coverage->untagged_ops : nullptr, current, last)) {
        action = {StepKind::GoTo, *moved};
    }
    ImGui::Dummy({0.0F, 4.0F});

    ImVec2 const origin = ImGui::GetCursorScreenPos();
    // Seven cards with six gaps of 6 pixels, which are the 36 taken off: 736 pixels give cards of
    // 100. Below 40 a card shrinks no further and the row runs wider than the tab.
    float const card_width = std::max((ImGui::GetContentRegionAvail().x - 36.0F) / 7.0F, 40.0F);
    ImDrawList* draw_list = ImGui::GetWindowDrawList();
    ImGui::PushID("paint-card");
    // Four operators before the current one and two after, cut at the page's ends. With `current`
    // 2 and `last` 3 the cards 0 to 3 fill slots 2 to 5, so the current card keeps its place while
    // stepping. The test keeps the unsigned difference from wrapping.
    std::uint32_t const first = current > 4 ? current - 4 : 0;
    std::uint32_t const end = std::min(current + 2, last);
    for (std::uint32_t index = first; index <= end; ++index) {
        std::optional<operators::OpSummary> const summary = operators::op_summary(*page, index);
        if (!summary) {
            // The slot of an operator without a summary stays empty; the cards after it do not
            // move up.
            continue;
        }
        auto const slot = static_cast<float>(card_slot(current, index));
        ImRect const rect {{origin.x + slot * (card_width + 6.0F), origin.y},
            {origin.x + slot * (card_width + 6.0F) + card_width, origin.y + 58.0F}};
        ImGuiID const id = ImGui::GetID(static_cast<int>(index));
        std::string const label = fmt::format("op #{} {}", index, summary->name);
        components::report_widget({}, id, a11y::Role::Button, label, rect);
        platform::probe::record_rect(
            fmt::format("paint-card:{}", index), rect.Min.x, rect.Min.y, rect.Max.x, rect.Max.y);
        // The card's place is computed, not taken from the layout cursor, so it adds no size of
        // its own; the row's height is added after the loop.
        ImGui::ItemSize({0.0F, 0.0F});
        bool hovered = false;
        bool clicked = false;
        if (ImGui::ItemAdd(rect, id)) {
            bool held = false;
            clicked = ImGui::ButtonBehavior(rect, id, &hovered, &held);
        }
        // Outside the visibility test, so that a press through the accessibility tree also reaches
        // a card that is clipped away.
        clicked = components::take_accessibility_actions(id, true) || clicked;
        bool const is_current = index == current;
        // Operators after the current one have not run yet at this position, so their cards are
        // drawn at half strength.
        float const fade = index > current ? 0.5F : 1.0F;
        theme::Color32 fill
            = is_current ? theme::with_alpha(palette::accent, 31) : (hovered ? palette::control : palette::badge_fill);
        theme::Color32 stroke
            = is_current ? palette::accent : (hovered ? palette::control_hovered : palette::badge_stroke);
        components::fill_rect(draw_list, rect, theme::scaled(fill, fade), 6.0F);
        components::stroke_rect_inside(draw_list, rect, theme::scaled(stroke, fade), 6.0F, is_current ? 1.5F : 1.0F);
        components::draw_text(draw_list, theme::font(theme::Face::MonoMedium, 12.0F),
            {rect.Min.x + 8.0F, rect.Min.y + 7.0F},
            theme::scaled(is_current ? palette::accent : palette::muted_text, fade), fmt::format("#{}", index));
        // A long explanation wraps to more lines than the card has room for; the clip cuts it at
        // the card's edge, and the tooltip gives the text in full.
        draw_list->PushClipRect(rect.Min, rect.Max, true);
        components::draw_text(draw_list, proportional(11.0F), {rect.Min.x + 8.0F, rect.Min.y + 25.0F},
            theme::scaled(palette::strong_text, fade), summary->explanation, card_width - 16.0F);
        draw_list->PopClipRect();
        if (hovered) {
            ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
            components::Response response = components::last_item_response(clicked, false);
            response.rect = rect;
            components::hint_tooltip(response, summary->explanation);
        }
        if (clicked) {
            action = {StepKind::GoTo, index};
        }
    }
    ImGui::PopID();
    // Moves below the cards, which took no room themselves. The empty item is needed because ImGui
    // counts a moved cursor into the content size only once an item follows.
    ImGui::SetCursorScreenPos({origin.x, origin.y + 58.0F});
    ImGui::Dummy({0.0F, 0.0F});
    apply(state, action);
}

} // namespace quorven::app::drawer::paint_order

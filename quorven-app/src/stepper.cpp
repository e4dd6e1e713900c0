/*
 * Moves a position through the captured operators of the current page and keeps the selection on
 * the operator it reaches. Manual steps and autoplay both go through `step`, which changes the
 * position by one or hands over to `step_painting`; either way `move_to` caps the position and
 * selects. The position and play state live in the document's view, while the drawer tab to give
 * back lives in the application state. Autoplay moves only after `toggle_play` has set `playing`,
 * which needs the stepper to be on.
 */
#include "stepper.h"

#include "state/app_state.h"

#include <quorven/core/capture.h>

#include <algorithm>
#include <memory>

namespace quorven::app::stepper {

namespace {

// The current page's operators; null without a document, for a page out of
// range or not captured, and for one without operators.
std::shared_ptr<std::vector<core::capture::CapturedOp> const> current_ops(state::AppState const& state)
{
    if (!state.document) {
        return nullptr;
    }
    auto page = state.document->document.captured.ready(state.document->view.page).shared();
    if (!page || page->ops.empty()) {
        return nullptr;
    }
    // Shares the page's ownership, so that the operators stay while the
    // caller uses them.
    auto const* ops = &page->ops;
    // The result points at the operators but counts as a holder of the whole page; the raw pointer
    // is taken first because `page` is moved from here.
    return {std::move(page), ops};
}

void move_to(state::AppState& state, std::uint32_t index)
{
    auto const ops = current_ops(state);
    if (ops == nullptr) {
        return;
    }
    std::uint32_t const page = state.document->view.page;
    // The last operator is taken to have the highest `exec_index`: if that is 9, a request for 12
    // lands on 9.
    state.document->view.stepper.position = std::min(index, ops->back().exec_index);
    state::select(state, core::SelectionTarget::Operator {page, state.document->view.stepper.position});
}

} // namespace

bool step_painting(state::AppState& state, bool forward)
{
    if (!state.document) {
        return false;
    }
    auto const next = core::capture::step_painting_op(
        state.document->document.captured, state.document->view.page, state.document->view.stepper.position, forward);
    if (!next) {
        return false;
    }
    move_to(state, *next);
    return true;
}

bool step(state::AppState& state, bool forward)
{
    if (!state.document) {
        return false;
    }
    state::Stepper const& stepper = state.document->view.stepper;
    std::uint32_t const position = stepper.position;
    if (state.view.skip_state_only) {
        return step_painting(state, forward);
    }
    if (forward) {
        auto const ops = current_ops(state);
        // A position past the last index also counts as the end, and `position + 1` below cannot
        // overflow.
        if (ops == nullptr || position >= ops->back().exec_index) {
            return false;
        }
        move_to(state, position + 1);
        return true;
    }
    // The position is unsigned, so going back from 0 would wrap to the largest value, which
    // `move_to` would cap to the last operator.
    if (position == 0) {
        return false;
    }
    move_to(state, position - 1);
    return true;
}

bool at_end(state::AppState const& state)
{
    if (!state.document) {
        return true;
    }
    state::Stepper const& stepper = state.document->view.stepper;
    // Makes the same choice as `step`, so the end is where `step` finds nothing further. When
    // skipping, that can be before the last operator, if only state-only ones follow.
    if (state.view.skip_state_only) {
        return !core::capture::step_painting_op(
            state.document->document.captured, state.document->view.page, stepper.position, true);
    }
    auto const ops = current_ops(state);
    return ops == nullptr || stepper.position >= ops->back().exec_index;
}

void toggle_play(state::AppState& state)
{
    if (!state::stepper_on(state)) {
        return;
    }
    state::Stepper& stepper = state.document->view.stepper;
    if (stepper.playing) {
        stepper.playing = false;
        return;
    }
    // `at_end` is also true for a page without operators, where there is nothing to rewind.
    if (at_end(state) && current_ops(state) != nullptr) {
        move_to(state, 0);
    }
    // Drops time left from an earlier run, so the first step comes a full period after playing
    // starts.
    stepper.autoplay_time = {};
    stepper.playing = true;
}

void set_active(state::AppState& state, bool on)
{
    state::DrawerState& drawer = state.drawer;
    if (!on) {
        if (state.document) {
            state.document->view.stepper.on = false;
            state.document->view.stepper.playing = false;
        }
        // Outside the document check because the drawer belongs to the application: its tab is
        // given back even when no document is left.
        if (drawer.stepper_tab) {
            if (drawer.tab == state::DrawerTab::PaintOrder) {
                drawer.tab = *drawer.stepper_tab;
            }
            drawer.stepper_tab.reset();
        }
        return;
    }
    auto const ops = current_ops(state);
    if (ops == nullptr) {
        return;
    }
    state::Stepper& stepper = state.document->view.stepper;
    std::uint32_t const page = state.document->view.page;
    std::uint32_t start = ops->back().exec_index;
    // Only an operator selected on this page moves the start; a selection of another kind or on
    // another page leaves it at the last operator.
    if (state.document->selection) {
        if (auto const* op = state.document->selection->get_if<core::SelectionTarget::Operator>();
            op && op->page == page) {
            start = std::min(start, op->exec_index);
        }
    }
    // Only the change from off to on keeps the tab. Switching on again would otherwise store Paint
    // order as the tab to give back.
    if (!stepper.on) {
        drawer.stepper_tab = drawer.tab;
    }
    stepper.on = true;
    drawer.tab = state::DrawerTab::PaintOrder;
    stepper.position = start;
    state::select(state, core::SelectionTarget::Operator {page, start});
}

bool autoplay(state::AppState& state, std::chrono::duration<double> frame)
{
    if (!state.document) {
        return false;
    }
    state::Stepper& stepper = state.document->view.stepper;
    if (!stepper.playing) {
        return false;
    }
    std::chrono::duration<double> const longest = autoplay_longest_frame;
    stepper.autoplay_time += std::clamp(frame, std::chrono::duration<double>::zero(), longest);
    std::chrono::duration<double> const period = autoplay_step;
    // With a period of 125 ms, frames of 100 ms gather 100, then 200: one step, and 75 ms carry
    // over. A 300 ms frame counts as 250 and gives two steps.
    while (stepper.autoplay_time >= period) {
        stepper.autoplay_time -= period;
        if (!step(state, true)) {
            break;
        }
    }
    // Checked even when no step was due, so playing stops in the frame that reaches the last
    // operator instead of one period later.
    if (at_end(state)) {
        stepper.playing = false;
    }
    return stepper.playing;
}

} // namespace quorven::app::stepper

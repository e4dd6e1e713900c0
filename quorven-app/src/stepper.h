#pragma once

// The operator stepper: replaying the painting of the current page operator
// by operator, by hand or by itself at eight operators a second.

#include <chrono>

namespace quorven::app::state {
struct AppState;
}

namespace quorven::app::stepper {

// The time between two automatic steps, and the longest frame counted.
inline constexpr std::chrono::milliseconds autoplay_step {125};
inline constexpr std::chrono::milliseconds autoplay_longest_frame {250};

// One operator on (`forward`) or back, or to the next or previous operator
// that paints while state-only operators are skipped; stops at either end
// instead of wrapping. Selects the operator it lands on. False when no step
// was taken.
bool step(state::AppState& state, bool forward);

// To the next (`forward`) or previous operator that paints, whether or not
// state-only operators are skipped. False when there is none.
bool step_painting(state::AppState& state, bool forward);

// Pauses a playing stepper; otherwise starts playing, from operator 0 when
// the stepper stands at its end. Nothing while the stepper is off.
void toggle_play(state::AppState& state);

// Switches the stepper on (at the selected operator of the current page, or
// at the page's last operator, with the drawer on Paint order) or off
// (giving back the drawer tab it kept, unless the user changed it since).
// Switching on needs a current page with captured operators.
void set_active(state::AppState& state, bool on);

// Whether the stepper can go no further forward on the current page.
[[nodiscard]] bool at_end(state::AppState const& state);

// Advances a playing stepper by the frame's duration (counted as at most
// `autoplay_longest_frame`), one step per `autoplay_step` gathered, and
// stops it at the end. Returns whether it still plays. The caller checks
// that a document is shown.
bool autoplay(state::AppState& state, std::chrono::duration<double> frame);

} // namespace quorven::app::stepper

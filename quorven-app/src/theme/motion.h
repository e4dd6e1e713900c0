#pragma once

// Animation of the desktop program: the reduce-motion decision, tweens kept
// in the GUI memory under a widget id, and the easing curves.

#include <optional>
#include <string_view>

using ImGuiID = unsigned int;

namespace quorven::app::theme::motion {

// True when animations must be off. The first call decides from
// QUORVEN_REDUCE_MOTION and, when that does not decide, from the system's
// setting; every later call returns the cached answer. Never fails.
bool reduce_motion();

// The decision of `reduce_motion` from the variable's value (absent when the
// variable is unset or not UTF-8) and the system's answer (absent when there
// is none): " 1 " turns it on, "0" off; any other value defers to the
// system, whose trimmed answer "1" means on.
bool decide_reduce_motion(std::optional<std::string_view> variable, std::optional<std::string_view> system_answer);

// Forgets the cached decision, so the next `reduce_motion` decides again.
// For tests only.
void reset_reduce_motion_for_testing();

using Easing = float (*)(float);

// 1 - (1 - u)^3, u = t clamped to [0, 1].
float ease_out_cubic(float t);
// 4u^3 below 0.5, else 1 - (2 - 2u)^3 / 2.
float ease_in_out_cubic(float t);

// Moves a value towards `target` over `duration` seconds on the GUI clock
// and returns its current value. The tween lives in the GUI memory under
// `id`; with no tween stored it starts from 0 (`from_zero`) or stands at the
// target. A changed target continues from the current value. While the
// tween runs it asks for a repaint. A target that is not a finite number
// counts as unchanged, so it never restarts the tween every frame.
float animate(ImGuiID id, float target, float duration, Easing easing, bool from_zero);

// Removes the tween stored under `id`; the next `animate` starts afresh.
void forget(ImGuiID id);

// `animate` with `ease_in_out_cubic` over 0.22 s; under reduce motion the
// tween is forgotten and the target comes at once.
float animate_in_out(ImGuiID id, float target);

} // namespace quorven::app::theme::motion

/*
 * Decides whether animations are off, keeping the answer for later calls, and computes eased
 * values from the GUI clock. `animate` keeps one tween per id in the GUI memory, so a widget must
 * pass the same id in each frame to continue its movement. `animate_in_out` asks for the decision
 * first and goes around the tween when motion is reduced.
 */
#include "theme/motion.h"

#include "platform/memory.h"
#include "platform/repaint.h"
#include "platform/system.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace quorven::app::theme::motion {

namespace {

enum class Decision : unsigned char { Undecided, On, Off };
Decision decision = Decision::Undecided;

std::string_view trim(std::string_view text)
{
    auto const is_space
        = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!text.empty() && is_space(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && is_space(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// A movement that began at `start`, in seconds of the GUI clock; a value at rest has `from` equal
// to `to`.
struct Tween {
    double start = 0.0;
    float from = 0.0F;
    float to = 0.0F;
};

} // namespace

bool decide_reduce_motion(std::optional<std::string_view> variable, std::optional<std::string_view> system_answer)
{
    if (variable) {
        std::string_view const value = trim(*variable);
        if (value == "1") {
            return true;
        }
        if (value == "0") {
            return false;
        }
    }
    return system_answer && trim(*system_answer) == "1";
}

bool reduce_motion()
{
    if (decision == Decision::Undecided) {
        std::optional<std::string_view> variable;
        char const* value = std::getenv("QUORVEN_REDUCE_MOTION");
        if (value != nullptr && platform::is_valid_utf8(value)) {
            variable = value;
        }
        // The system is asked only when the variable does not decide.
        std::optional<std::string> system_answer;
        std::string_view const trimmed = variable ? trim(*variable) : std::string_view {};
        // These values must match the ones `decide_reduce_motion` accepts, or it would fall back
        // on a system answer that was not fetched.
        if (trimmed != "1" && trimmed != "0") {
            system_answer = platform::system_reduce_motion_answer();
        }
        decision = decide_reduce_motion(variable, system_answer) ? Decision::On : Decision::Off;
    }
    return decision == Decision::On;
}

void reset_reduce_motion_for_testing()
{
    decision = Decision::Undecided;
}

float ease_out_cubic(float t)
{
    float const u = std::clamp(t, 0.0F, 1.0F);
    float const rest = 1.0F - u;
    return 1.0F - rest * rest * rest;
}

float ease_in_out_cubic(float t)
{
    float const u = std::clamp(t, 0.0F, 1.0F);
    if (u < 0.5F) {
        return 4.0F * u * u * u;
    }
    // Mirrors the first half: both give 0.5 at u = 0.5, and u = 0.75 leaves a rest of 0.5 and
    // gives 1 - 0.125 / 2 = 0.9375.
    float const rest = 2.0F - 2.0F * u;
    return 1.0F - rest * rest * rest / 2.0F;
}

float animate(ImGuiID id, float target, float duration, Easing easing, bool from_zero)
{
    double const now = ImGui::GetTime();
    auto progress = [&](Tween const& tween) {
        float const p = static_cast<float>(now - tween.start) / duration;
        return std::max(p, 0.0F);
    };
    auto& memory = platform::ui_memory();
    Tween tween;
    if (Tween const* stored = memory.find<Tween>(id)) {
        tween = *stored;
    } else {
        // A first target that is not finite would poison later interpolation, so the tween stands
        // at 0 instead.
        float const start_value = std::isfinite(target) ? target : 0.0F;
        tween = {now, from_zero ? 0.0F : start_value, start_value};
    }
    if (std::isfinite(target) && tween.to != target) {
        // Taken from the old tween before it is replaced, so the value does not jump. Halfway from
        // 0 to 1 with `ease_in_out_cubic`, a new target of 0 starts from 0.5 and takes the full
        // duration again.
        float const current = tween.from + (tween.to - tween.from) * easing(std::min(progress(tween), 1.0F));
        tween = {now, current, target};
    }
    memory.store(id, tween);
    float const p = progress(tween);
    if (p < 1.0F) {
        platform::request_repaint();
    }
    return tween.from + (tween.to - tween.from) * easing(std::min(p, 1.0F));
}

void forget(ImGuiID id)
{
    platform::ui_memory().erase<Tween>(id);
}

float animate_in_out(ImGuiID id, float target)
{
    if (reduce_motion()) {
        // Leaves no old tween behind from which a later `animate` under this id would continue.
        forget(id);
        return target;
    }
    constexpr float duration = 0.22F;
    return animate(id, target, duration, ease_in_out_cubic, false);
}

} // namespace quorven::app::theme::motion

/*
 * Shared helpers for the central screens: thin wrappers that pick the regular faces, snap
 * positions, and pass rectangles to the probe and text to accessibility.
 */
#include "states/screen_kit.h"

#include "components/response.h"
#include "platform/probe.h"

#include <cmath>
#include <utility>

namespace quorven::app::states {

float round_to_32nd(float value)
{
    // 10.02 × 32 is 320.64, which rounds to 321 and comes back as 10.03125.
    return std::round(value * 32.0F) / 32.0F;
}

theme::FontRef inter(float size)
{
    return theme::font(theme::Face::InterRegular, size);
}

theme::FontRef mono(float size)
{
    return theme::font(theme::Face::MonoRegular, size);
}

void record(std::string const& name, ImRect const& rect)
{
    platform::probe::record_rect(name, rect.Min.x, rect.Min.y, rect.Max.x, rect.Max.y);
}

void report_label(ImGuiID id, std::string text, ImRect const& rect)
{
    components::report_widget({}, id, platform::a11y::Role::Label, std::move(text), rect);
}

void report_label(char const* id, std::string text, ImRect const& rect)
{
    // The string is hashed against ImGui's current ID stack, so the same name under another PushID
    // is another label.
    report_label(ImGui::GetID(id), std::move(text), rect);
}

} // namespace quorven::app::states

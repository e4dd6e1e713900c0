#include "platform/input_queue.h"

#include <algorithm>
#include <unordered_map>

namespace quorven::app::platform {

namespace {

// The modifiers' own states (ImGuiMod_Ctrl and the others) and the keys
// that hold them down.
bool is_modifier(ImGuiKey key)
{
    return (key & ImGuiMod_Mask_) != 0 || ImGui::IsLRModKey(key);
}

} // namespace

void HeldInput::hold_back()
{
    ImGuiContext& context = *GImGui;
    ImVector<ImGuiInputEvent>& queue = context.InputEventsQueue;
    // The keys' states as the queue changes them, from the frame's.
    std::unordered_map<int, bool> down;
    bool other_changed = false;
    bool modifier_released = false;
    for (int index = 0; index < queue.Size; ++index) {
        ImGuiInputEvent const& event = queue[index];
        if (event.Type == ImGuiInputEventType_MouseButton || event.Type == ImGuiInputEventType_MouseWheel) {
            other_changed = true;
        }
        if (event.Type != ImGuiInputEventType_Key) {
            continue;
        }
        ImGuiKey const key = event.Key.Key;
        auto const [entry, first] = down.try_emplace(static_cast<int>(key), false);
        if (first) {
            entry->second = ImGui::GetKeyData(&context, key)->Down;
        }
        if (entry->second == event.Key.Down) {
            continue;
        }
        entry->second = event.Key.Down;
        bool const modifier = is_modifier(key);
        // A modifier's change after another key's would apply to the key
        // pressed before it; a key pressed after a modifier's release in
        // the same frame would undo what the release alone does (Alt alone
        // moves to the menu bar).
        if ((modifier && other_changed) || (!modifier && event.Key.Down && modifier_released)) {
            for (int rest = index; rest < queue.Size; ++rest) {
                m_held.push_back(queue[rest]);
            }
            queue.resize(index);
            return;
        }
        if (modifier) {
            modifier_released = modifier_released || !event.Key.Down;
        } else {
            other_changed = true;
        }
    }
}

void ClickCounts::pressed(int button, std::optional<std::uint32_t> happened_ms, double arrived, float x, float y)
{
    if (button < 0 || button >= ImGuiMouseButton_COUNT) {
        return;
    }
    ImGuiIO const& io = ImGui::GetIO();
    Last& last = m_last[static_cast<std::size_t>(button)];
    // The window system's clock when both presses have its times (32-bit
    // milliseconds that wrap around), else the times they arrived.
    double const since = happened_ms && last.happened_ms
        ? static_cast<double>(static_cast<std::uint32_t>(*happened_ms - *last.happened_ms)) / 1000.0
        : arrived - last.arrived;
    float const dx = x - last.x;
    float const dy = y - last.y;
    bool const repeated = since < static_cast<double>(io.MouseDoubleClickTime)
        && dx * dx + dy * dy < io.MouseDoubleClickMaxDist * io.MouseDoubleClickMaxDist;
    last = {happened_ms, arrived, x, y, repeated ? last.count + 1 : 1};
    m_presses.push_back({button, last.count});
}

void ClickCounts::apply()
{
    ImGuiIO& io = ImGui::GetIO();
    ImVector<ImGuiInputEvent> const& queue = GImGui->InputEventsQueue;
    for (int button = 0; button < ImGuiMouseButton_COUNT; ++button) {
        auto const index = static_cast<std::size_t>(button);
        auto const own = [button](Press const& press) { return press.button == button; };
        if (io.MouseClicked[index]) {
            if (auto const found = std::ranges::find_if(m_presses, own); found != m_presses.end()) {
                auto const count = static_cast<ImU16>(found->count);
                m_presses.erase(found);
                io.MouseClickedCount[index] = count;
                io.MouseClickedLastCount[index] = count;
                io.MouseDoubleClicked[index] = count == 2;
            }
        }
        // Presses that Dear ImGui will never take in (one it dropped as the
        // same state again) are forgotten once none of the button's waits.
        bool const waiting = std::ranges::any_of(queue, [button](ImGuiInputEvent const& event) {
            return event.Type == ImGuiInputEventType_MouseButton && event.MouseButton.Button == button
                && event.MouseButton.Down;
        });
        if (!waiting) {
            std::erase_if(m_presses, own);
        }
    }
}

void HeldInput::give_back()
{
    ImVector<ImGuiInputEvent>& queue = GImGui->InputEventsQueue;
    for (ImGuiInputEvent const& event : m_held) {
        queue.push_back(event);
    }
    m_held.clear();
}

} // namespace quorven::app::platform

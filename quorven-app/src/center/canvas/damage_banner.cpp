/*
 * Paints the file damage strip and the centred message. show_damage_banner measures the text
 * first, because the frame's height depends on how it wraps, then paints the frame and lets
 * damage_banner lay out icon, text and button inside it. Both work out the text width, fonts and
 * minimum height by the same sums, so a change to one must be made to the other. A click comes
 * back through a flag and is turned into drawer state only after the row is finished.
 */
#include "center/canvas/damage_banner.h"

#include "components/buttons.h"
#include "components/draw.h"
#include "components/icons.h"
#include "platform/probe.h"

#include <quorven/core/format.h>

#include <fmt/format.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

namespace quorven::app::center::canvas {

namespace {

namespace a11y = platform::a11y;
namespace palette = theme::palette;

// The margins pad the row inside its frame. The gap stands on both sides of the text, between icon
// and text and between text and button, which is why the widths below subtract it twice.
constexpr float margin_x = 16.0F;
constexpr float margin_y = 8.0F;
constexpr float banner_gap = 12.0F;
constexpr float icon_size = 16.0F;

// Used for measuring as well as drawing, so the width kept free for the button matches the one
// drawn.
components::IconButton damage_button(std::uint64_t total)
{
    components::IconButton button;
    button.label = damage_button_label(total);
    button.variant = components::ButtonVariant::Secondary;
    return button;
}

// Measures and draws with the same wrap width, so the reported rectangle fits the visible text.
// The ID comes from the text itself, so two labels with equal text in one ID scope would share it.
void wrapped_label(
    theme::FontRef font, theme::Color32 colour, std::string const& text, float width, ImVec2 at, float& height)
{
    ImVec2 const size = components::text_size(font, text, width);
    components::draw_text(ImGui::GetWindowDrawList(), font, at, colour, text, width);
    ImRect const rect {at, at + size};
    a11y::Node node;
    components::report_widget(node, ImGui::GetID(text.c_str()), a11y::Role::Label, text, rect);
    height = size.y;
}

} // namespace

// The total takes in diagnostics of every kind, so the button can show a larger number than the
// sentence: with 5 diagnostics, 2 of them wrong offsets, the button counts 5 problems and the
// sentence speaks of 2 objects.
DamageCounts damage_counts(core::Document const& document)
{
    DamageCounts counts;
    counts.total = document.diagnostics.size();
    counts.offsets = static_cast<std::uint64_t>(std::ranges::count_if(document.diagnostics,
        [](core::Diagnostic const& diagnostic) { return diagnostic.is(raw::RawDiagnosticKind::XrefOffsetWrong); }));
    return counts;
}

std::string damage_button_label(std::uint64_t total)
{
    return fmt::format("View {} problem{}", total, core::plural(total));
}

// Zero means the trouble was found without any wrong-offset diagnostic, so the sentence blames the
// table or pointer instead of objects. One has its own text because verb and pronoun change too.
std::string damage_explanation(std::uint64_t offsets)
{
    if (offsets == 0) {
        return "The xref table or the startxref pointer is wrong. Other viewers silently rebuild it; quorven shows "
               "the damage.";
    }
    if (offsets == 1) {
        return "1 object isn't where the xref says. Other viewers silently search for it; quorven shows the damage.";
    }
    return fmt::format(
        "{} objects aren't where the xref says. Other viewers silently search for them; quorven shows the damage.",
        offsets);
}

// Sets `clicked` but never clears it, so the caller must start it at false. Everything is placed
// around the middle line `cy`, starting from the current cursor position.
void damage_banner(DamageCounts counts, float width, bool& clicked)
{
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    components::IconButton const button = damage_button(counts.total);
    float const button_width = std::max(components::icon_button_size(button).x, 0.0F);
    float const available = width;
    // At a width of 600 with a button of 120, the text gets 600 - 120 - 16 - 24 = 440. The floor
    // of 1 keeps the wrap width positive when the strip is too narrow.
    float const text_width = std::max(available - button_width - icon_size - 2.0F * banner_gap, 1.0F);
    ImVec2 const at = window->DC.CursorPos;
    theme::FontRef const title_font = theme::font(theme::Face::InterSemiBold, 12.0F);
    theme::FontRef const body_font = theme::font(theme::Face::InterRegular, 12.0F);
    std::string const title = "This file's index is damaged";
    std::string const body = damage_explanation(counts.offsets);
    float const title_height = components::text_size(title_font, title, text_width).y;
    float const body_height = components::text_size(body_font, body, text_width).y;
    // Title and body stand 1 apart. Heights of 15 and 30 give 46, while shorter text is raised to
    // 26.
    float const height = std::max(title_height + 1.0F + body_height, 26.0F);
    float const cy = at.y + height / 2.0F;
    icons::paint_icon(window->DrawList, icons::Icon::TriangleAlert, at.x, cy - icon_size / 2.0F, at.x + icon_size,
        cy + icon_size / 2.0F, icon_size, palette::warning);
    float const text_x = at.x + icon_size + banner_gap;
    // Centred separately from the row, so when the minimum height applies the spare space is split
    // above and below the text.
    float const text_top = cy - (title_height + 1.0F + body_height) / 2.0F;
    // Only receives the heights wrapped_label hands back; the layout uses those measured above.
    float drawn = 0.0F;
    wrapped_label(title_font, palette::strong_text, title, text_width, {text_x, text_top}, drawn);
    wrapped_label(body_font, palette::text, body, text_width, {text_x, text_top + title_height + 1.0F}, drawn);
    platform::probe::record_value("banner.text", body);
    ImVec2 const size = components::icon_button_size(button);
    ImGui::SetCursorScreenPos({at.x + available - size.x, cy - size.y / 2.0F});
    components::Response const response = components::icon_button(button);
    platform::probe::record_rect(
        "banner.button", response.rect.Min.x, response.rect.Min.y, response.rect.Max.x, response.rect.Max.y);
    platform::probe::record_value("banner.button", button.label);
    if (response.clicked) {
        clicked = true;
    }
    // Placing the button moved the cursor. Going back and reserving the whole row makes the
    // enclosing group cover the icon and text too, which were drawn without advancing the layout.
    ImGui::SetCursorScreenPos(at);
    ImGui::Dummy({available, height});
}

// Returns 0 when nothing is shown, so the result can be used directly as the space taken from the
// top of `area`.
float show_damage_banner(state::AppState& state, ImRect const& area)
{
    if (!state.document || !state::has_xref_trouble(state.document->document)) {
        return 0.0F;
    }
    DamageCounts const counts = damage_counts(state.document->document);
    // The height follows the explanation's wrapping in the width there is.
    theme::FontRef const font = theme::font(theme::Face::InterRegular, 12.0F);
    float const button = components::icon_button_size(damage_button(counts.total)).x;
    // Has to equal the text width in damage_banner, which gets the frame's width less both
    // margins. An area 632 wide with a button of 120 gives 440 here, and there from 600. If they
    // differed, the text could wrap to more lines than the frame has room for and be clipped.
    float const text_width = std::max(area.GetWidth() - 2.0F * margin_x - button - icon_size - 2.0F * banner_gap, 1.0F);
    float const inner = std::max(components::text_size(theme::font(theme::Face::InterSemiBold, 12.0F),
                                     "This file's index is damaged", text_width)
                                     .y
            + 1.0F + components::text_size(font, damage_explanation(counts.offsets), text_width).y,
        26.0F);
    ImRect const frame {area.Min, {area.Max.x, area.Min.y + inner + 2.0F * margin_y}};
    ImDrawList* draw_list = ImGui::GetWindowDrawList();
    components::fill_rect(draw_list, frame, theme::with_alpha(palette::warning, 26), 0.0F);
    components::stroke_rect_inside(draw_list, frame, theme::with_alpha(palette::warning, 77), 0.0F);
    platform::probe::record_rect("banner", frame.Min.x, frame.Min.y, frame.Max.x, frame.Max.y);
    ImGui::SetCursorScreenPos({frame.Min.x + margin_x, frame.Min.y + margin_y});
    // The style variable, layout group, accessibility group and clip rectangle are undone below in
    // reverse order; keep them paired when adding an early exit.
    ImGui::PushStyleVarX(ImGuiStyleVar_ItemSpacing, banner_gap);
    ImGui::BeginGroup();
    components::open_group(ImGui::GetID("damage-banner"), a11y::Role::Group, "File damage", frame);
    ImGui::PushClipRect(frame.Min, frame.Max, true);
    bool clicked = false;
    damage_banner(counts, frame.GetWidth() - 2.0F * margin_x, clicked);
    ImGui::PopClipRect();
    a11y::close_group();
    ImGui::EndGroup();
    ImGui::PopStyleVar();
    // Besides opening the diagnostics tab, this turns off its page box filter, so a filter left on
    // earlier doesn't narrow the list.
    if (clicked) {
        state.drawer.open = true;
        state.drawer.tab = state::DrawerTab::Diagnostics;
        state.drawer.diagnostics_page_box_filter = false;
        state.document->validation_by_severity = true;
    }
    return frame.GetHeight();
}

// The text isn't wrapped or clipped here, so a message wider than `area` sticks out equally on
// both sides. The ID is fixed, which allows one message per ID scope in a frame.
void centred_message(ImRect const& area, std::string const& text)
{
    theme::FontRef const font = theme::font(theme::Face::InterRegular, 13.0F);
    ImVec2 const size = components::text_size(font, text);
    ImVec2 const at {area.GetCenter().x - size.x / 2.0F, area.GetCenter().y - size.y / 2.0F};
    components::draw_text(ImGui::GetWindowDrawList(), font, at, palette::muted_text, text);
    a11y::Node node;
    components::report_widget(node, ImGui::GetID("centred-message"), a11y::Role::Label, text, {at, at + size});
    platform::probe::record_value("centre.message", text);
    platform::probe::record_rect("centre.message-area", area.Min.x, area.Min.y, area.Max.x, area.Max.y);
}

} // namespace quorven::app::center::canvas

/*
 * Draws one key and value row in immediate mode: it measures the value, reserves the row's height,
 * then handles input and paints the parts in turn. What must outlast a frame, the value's hash
 * with its flash time and the end of the copied state, is kept in the UI memory under ids derived
 * from the row's rectangle. A right click on a value is also left in a slot shared between rows,
 * to be collected once with take_context_row. Submission order decides which part gets the
 * pointer, and the row is put back as the last item at the end.
 */
#include "components/prop_row.h"

#include "components/draw.h"
#include "components/shaped_text.h"
#include "components/tooltip.h"
#include "platform/a11y.h"
#include "platform/memory.h"
#include "platform/probe.h"
#include "platform/repaint.h"
#include "theme/motion.h"
#include "theme/theme.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace quorven::app::components::prop_row {

namespace {

using theme::Color32;
namespace palette = theme::palette;

struct Term {
    std::string_view key;
    std::string_view explanation;
};

// The array's size must match its entries: a surplus slot would hold an empty key, and glossary
// would then match a row whose key is empty.
std::array<Term, 16> const terms {{
    {"CTM",
        "Current transformation matrix: maps the image's unit square to page space. [a b c d e f] = scale x, skew y, "
        "skew x, scale y, translate x, translate y."},
    {"Clip",
        "The clipping path in effect: W clips to the current path with the non-zero winding rule, W* with the "
        "even-odd rule, and n ends the path without painting it."},
    {"Tc", "Character spacing: extra space added after every glyph, in unscaled text units."},
    {"Tw", "Word spacing: extra space added after each single-byte space character (code 32)."},
    {"Tz", "Horizontal scaling: stretches or squeezes glyphs horizontally, as a percentage."},
    {"TL", "Leading: the distance between baselines that T*, ' and \" move down by."},
    {"Ts", "Text rise: moves the baseline up (or down when negative), e.g. for superscripts."},
    {"Tr",
        "Text rendering mode: fill, stroke, both, invisible (3), or add to the clip. Mode 3 text is not painted but is "
        "still read."},
    {"Tf", "Font and size: the font resource and the size the text is set in."},
    {"Tm", "Text matrix: places and orients the text in user space; it moves as glyphs are shown."},
    {"SMask", "Soft mask: a greyscale or alpha image that makes parts of what is painted transparent."},
    {"Blend", "Blend mode: how painted colours combine with what is already on the page."},
    {"Alpha", "Constant alpha: ca for fills and text, CA for strokes. 1 is opaque, 0 is invisible."},
    {"ParentTree",
        "The structure tree's index from content back to its tag: how a marked-content sequence finds the element "
        "that owns it."},
    {"ActualText", "Replacement text read instead of the painted glyphs, e.g. for ligatures or drop capitals."},
    {"UserUnit",
        "The size of one unit of page space, in multiples of 1/72 inch. Lengths shown here already include it."},
}};

// The hash of the value last drawn and the time it last changed. A start of minus infinity means
// no change has been seen yet, which prop_row tests with isfinite.
struct Flash {
    std::uint64_t hash = 0;
    double start = -std::numeric_limits<double>::infinity();
};

// The time at which the check mark gives way to the copy icon. The default lies before any clock
// value, so a row that was never copied is not in the copied state.
struct CopiedUntil {
    double until = -std::numeric_limits<double>::infinity();
};

// Holds one response only: a later right click overwrites an earlier one that has not been taken.
std::optional<Response> context_slot;

// FNV-1a, 64 bits.
std::uint64_t hash_text(std::string_view text)
{
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (char const c : text) {
        // Without the cast, bytes above 127 would be sign-extended where char is signed and would
        // flip the hash's upper bits too.
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

// Scales alpha along with the colour channels, rounding to the nearest integer and clamping before
// the narrowing cast. A channel of 200 at k = 0.125 becomes 25.
Color32 scaled_round(Color32 colour, float k)
{
    auto scale = [k](std::uint8_t channel) {
        return static_cast<std::uint8_t>(std::clamp(std::lround(static_cast<float>(channel) * k), 0L, 255L));
    };
    return {scale(colour.r), scale(colour.g), scale(colour.b), scale(colour.a)};
}

} // namespace

PropRowView PropRowView::of(std::string key, std::string value)
{
    PropRowView view;
    view.key = std::move(key);
    view.value = std::move(value);
    return view;
}

// The returned view points into a string literal, so it stays valid for the whole run.
std::optional<std::string_view> glossary(std::string_view key)
{
    for (Term const& term : terms) {
        if (term.key == key) {
            return term.explanation;
        }
    }
    return std::nullopt;
}

RowLayout layout_row(float width, bool swatch, bool icon, float first_line, float text_height)
{
    RowLayout layout {};
    // The 152 is the 124 before the value plus the 28 kept for the copy button at the right. A row
    // 400 wide with a swatch gets 400 - 152 - 20 = 228, so its value runs from 144 to 372, where
    // the button's box begins. On very narrow rows the floor of 40 wins and the column reaches
    // under the button.
    layout.value_width = std::max(width - 152.0F - (swatch ? 20.0F : 0.0F) - (icon ? 18.0F : 0.0F), 40.0F);
    layout.value_x = swatch ? 144.0F : 124.0F;
    float const line = first_line > 0.0F ? first_line : 28.0F;
    // The padding centres the first line in 28 points, and further lines extend the row downwards.
    // An 11-point line gives a pad of 8.5 and a centre of 14; with a text height of 26 the row
    // becomes 43 high while the centre stays at 14, so swatch, icon and copy button keep to the
    // first line.
    layout.pad = std::max((28.0F - line) / 2.0F, 0.0F);
    layout.height = std::max(28.0F, text_height + 2.0F * layout.pad);
    layout.centre = layout.pad + line / 2.0F;
    return layout;
}

Color32 value_colour(PropRowView const& view, bool value_hovered)
{
    if (view.warn) {
        return palette::warning;
    }
    if (view.good) {
        return palette::good;
    }
    // Hover only changes the colour of links; a row that is merely clickable keeps the strong text
    // colour.
    if (view.link) {
        return value_hovered ? palette::accent_top : palette::accent;
    }
    return palette::strong_text;
}

PropRowResult prop_row(PropRowView const& view)
{
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    platform::UiMemory& memory = platform::ui_memory();
    double const now = ImGui::GetTime();
    float const width = ImGui::GetContentRegionAvail().x;
    ImVec2 const origin = window->DC.CursorPos;
    float const x = origin.x;

    theme::FontRef const value_font = theme::font(theme::Face::MonoRegular, view.value_size);
    bool const has_swatch = view.swatch.has_value();
    bool const has_icon = view.icon.has_value();
    // The wrapping width depends on the row's width, swatch and icon but not on any height, so a
    // first layout with zero heights yields it. The text is then measured at that width, and the
    // second layout gets the real height.
    float const provisional_width = layout_row(width, has_swatch, has_icon, 0.0F, 0.0F).value_width;
    ImVec2 const text_extent
        = view.value.empty() ? ImVec2 {} : shaped::text_size(value_font, view.value, provisional_width);
    float const first_line = view.value.empty() ? 0.0F : value_font.size;
    RowLayout const layout = layout_row(width, has_swatch, has_icon, first_line, text_extent.y);
    float const top = origin.y;
    float const centre = top + layout.centre;
    ImRect const row {{x, top}, {x + width, top + layout.height}};
    // Uses a fixed height of 28 instead of the real one, so a value that wraps onto more lines
    // keeps its id and with it the flash and copied state. The key takes no part in the id:
    // another fact drawn at the same place counts as a changed value.
    ImGuiID const row_id = window->GetIDFromRectangle(ImRect {{x, top}, {x + width, top + 28.0F}});
    ImGui::ItemSize(row.GetSize());
    // The id 0 makes the row a plain item that takes no clicks. A false result means it is
    // clipped; the parts below then skip their pointer handling but are still reported to
    // accessibility.
    bool const row_visible = ImGui::ItemAdd(row, 0, nullptr, ImGuiItemFlags_NoNav);
    // Kept because the key, value and copy button below each replace the last item.
    ImGuiLastItemData const row_item = GImGui->LastItemData;
    // The flag keeps the highlight, and so the copy button, in place while a mouse button is held
    // on an item.
    bool const row_hovered = row_visible && ImGui::IsMouseHoveringRect(row.Min, row.Max)
        && ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
    ImDrawList* draw_list = window->DrawList;

    // Change flash.
    ImGuiID const flash_id = ImHashStr("prop-row-flash", 0, row_id);
    std::uint64_t const hash = hash_text(view.value);
    Flash flash;
    // A row seen for the first time stores its hash without a start time, so it does not flash on
    // appearing. Only a later difference in the hash sets the start to now.
    if (Flash const* stored = memory.find<Flash>(flash_id)) {
        flash = *stored;
        if (flash.hash != hash) {
            flash = {hash, now};
        }
    } else {
        flash = {hash, -std::numeric_limits<double>::infinity()};
    }
    memory.store(flash_id, flash);
    if (!theme::motion::reduce_motion() && std::isfinite(flash.start)) {
        // The flash fades over 0.4 seconds along a cubic curve: after 0.2 seconds t is 0.5 and k
        // is 0.5 cubed, 0.125. Each frame of the fade requests the next, or it would stall until
        // some other event caused a repaint.
        float const t = std::clamp(static_cast<float>((now - flash.start) / 0.4), 0.0F, 1.0F);
        if (t < 1.0F) {
            platform::request_repaint();
            float const rest = 1.0F - t;
            float const k = rest * rest * rest;
            fill_rect(draw_list, row, scaled_round(palette::control, k), 0.0F);
        }
    }
    if (row_hovered) {
        fill_rect(draw_list, row, palette::hairline, 4.0F);
    }

    // Key.
    theme::FontRef const key_font = theme::text_style(theme::TextStyle::Body);
    // Must follow the same rule as layout_row, so that the key is centred on the value's first
    // line, or on the full 28 points when the value is empty.
    float const line = first_line > 0.0F ? first_line : 28.0F;
    ImVec2 const key_extent = text_size(key_font, view.key);
    float const key_top = top + layout.pad + (line - key_extent.y) / 2.0F;
    // The key has 112 points, from 8 to 120, which ends 4 short of the value column at 124. Longer
    // keys are cut with an ellipsis.
    ImRect const key_box {{x + 8.0F, top + layout.pad}, {x + 120.0F, top + layout.pad + line}};
    bool const cut = key_extent.x > 112.0F;
    // RenderTextEllipsis draws with the current font and text colour, so both are pushed around
    // the call.
    ImGui::PushFont(key_font.font, key_font.size);
    ImGui::PushStyleColor(ImGuiCol_Text, theme::to_imgui(palette::muted_text));
    ImGui::RenderTextEllipsis(draw_list, {key_box.Min.x, key_top}, {key_box.Max.x, key_box.Max.y}, key_box.Max.x,
        view.key.c_str(), view.key.c_str() + view.key.size(), &key_extent);
    ImGui::PopStyleColor();
    ImGui::PopFont();
    // Limits hovering to the drawn part of the key, so the blank space after a short key shows no
    // help.
    float const key_width = std::min(key_extent.x, 112.0F);
    bool const key_hovered
        = row_hovered && ImGui::IsMouseHoveringRect(key_box.Min, {key_box.Min.x + key_width, key_box.Max.y});
    ImGuiID const key_id = ImHashStr("prop-row-key", 0, row_id);
    if (cut && row_visible) {
        // The whole key in the toolkit's tooltip, once the pointer has
        // rested on it for the toolkit's delay.
        ImGui::ItemAdd(
            {key_box.Min, {key_box.Min.x + key_width, key_box.Max.y}}, key_id, nullptr, ImGuiItemFlags_NoNav);
        if (key_hovered && ImGui::IsItemHovered(ImGuiHoveredFlags_ForTooltip)) {
            ImGui::SetTooltip("%s", view.key.c_str());
            platform::probe::record_rect(
                "prop-row-key-tooltip", key_box.Min.x, key_box.Min.y, key_box.Min.x + key_width, key_box.Max.y);
        }
    }
    if (auto const explanation = glossary(view.key)) {
        float const dots_y = key_top + key_extent.y / 2.0F + 8.0F;
        // A dotted underline marks keys that have an explanation. For a key 30 wide, dots stand at
        // 9, 12 and so on to 36 from the row's left edge, ten in all.
        for (float dot = x + 9.0F; dot < x + 8.0F + key_width; dot += 3.0F) {
            draw_list->AddCircleFilled({dot, dots_y}, 0.6F, theme::to_imgui(palette::muted_text), 6);
        }
        // GLFW 3.3 has no help cursor: the pointer stays an arrow.
        Response key_response;
        // Filled in by hand because the key is not a button; its hover state comes from the
        // rectangle test above.
        key_response.id = key_id;
        key_response.rect = {key_box.Min, {key_box.Min.x + key_width, key_box.Max.y}};
        key_response.interact_rect = key_response.rect;
        key_response.window = window;
        key_response.hovered = key_hovered;
        help_tooltip(key_response, view.key, std::string {*explanation}, std::nullopt);
    }

    // Swatch.
    if (view.swatch) {
        // A square of 14 points from 124 to 138, leaving 6 before the value, which starts at 144
        // when there is a swatch.
        ImRect const swatch {{x + 124.0F, centre - 7.0F}, {x + 138.0F, centre + 7.0F}};
        fill_rect(draw_list, swatch, *view.swatch, 3.0F);
        stroke_rect_inside(draw_list, swatch, palette::control_hovered, 3.0F);
    }

    // Value.
    float const column = x + layout.value_x;
    ImRect const column_rect {{column, top}, {column + layout.value_width, top + layout.height}};
    // Only as wide as the measured text, up to the column's width, so the blank space beside a
    // link is not part of it.
    ImRect const text_box {{column, top + layout.pad},
        {column + std::min(text_extent.x, layout.value_width), top + layout.pad + text_extent.y}};
    // The text of a link claims the pointer before the column under it.
    bool const interactive = view.link || view.clickable;
    bool text_hovered = false;
    Response text_response;
    if (interactive) {
        ImGuiID const text_id = ImHashStr("prop-row-text", 0, row_id);
        // Stands outside the visibility test, so a clipped row's link is still reported, and a
        // click asked for through accessibility below still takes effect.
        report_widget({}, text_id, platform::a11y::Role::Link, view.value, text_box);
        bool text_held = false;
        bool text_clicked = false;
        if (row_visible) {
            ImGui::ItemAdd(text_box, text_id);
            // Accepts both mouse buttons, so a right click also comes back as clicked; the two are
            // told apart further down.
            text_clicked = ImGui::ButtonBehavior(text_box, text_id, &text_hovered, &text_held,
                ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
        }
        if (take_accessibility_actions(text_id, true)) {
            text_clicked = true;
        }
        // When the row is clipped the text was never added and the last item is still the row, so
        // the id, rectangles and hover state are set explicitly afterwards.
        text_response = last_item_response(text_clicked, text_held);
        text_response.id = text_id;
        text_response.rect = text_box;
        text_response.has_focus = has_keyboard_focus(text_id);
        if (text_response.has_focus) {
            stroke_rect_inside(draw_list, text_box, palette::accent, 4.0F);
        }
        text_response.interact_rect = text_box;
        text_response.hovered = text_hovered;
        if (text_hovered) {
            ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        }
    }
    ImGuiID const column_id = ImHashStr("prop-row-value", 0, row_id);
    bool column_hovered = false;
    bool column_held = false;
    bool column_clicked = false;
    if (row_visible) {
        ImGui::ItemAdd(column_rect, column_id, nullptr, ImGuiItemFlags_NoNav);
        column_clicked = ImGui::ButtonBehavior(column_rect, column_id, &column_hovered, &column_held,
            ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
    }
    Response value_response = last_item_response(column_clicked, column_held);
    value_response.id = column_id;
    value_response.rect = column_rect;
    value_response.interact_rect = column_rect;
    value_response.hovered = column_hovered;
    // For link and clickable rows the text's response replaces the column's, so a click beside the
    // text does not reach the caller.
    if (interactive) {
        value_response = text_response;
    }
    if (value_response.hovered && ImGui::IsMouseReleased(ImGuiMouseButton_Right)) {
        value_response.secondary_clicked = true;
    }
    // A click that ends with the right button's release becomes a secondary click only, so that
    // opening a context menu does not also follow the link.
    if (value_response.clicked && ImGui::IsMouseReleased(ImGuiMouseButton_Right)) {
        value_response.clicked = false;
        value_response.secondary_clicked = true;
    }
    if (value_response.secondary_clicked) {
        context_slot = value_response;
    }
    // Drawn after the input handling so that the link's hover colour is that of this frame.
    shaped::draw_text(
        draw_list, value_font, text_box.Min, value_colour(view, text_hovered), view.value, layout.value_width);

    if (has_icon) {
        // The icon's 18-point box begins 4 points after the text, 13 to its centre less 9 for half
        // its width.
        float const icon_x = column + std::min(text_extent.x, layout.value_width) + 13.0F;
        icons::paint_icon(
            draw_list, *view.icon, icon_x - 9.0F, centre - 9.0F, icon_x + 9.0F, centre + 9.0F, 13.0F, view.icon_color);
    }

    // Copy button.
    ImGuiID const copied_id = ImHashStr("prop-row-copied", 0, row_id);
    CopiedUntil copied_until;
    if (CopiedUntil const* stored = memory.find<CopiedUntil>(copied_id)) {
        copied_until = *stored;
    }
    // While the copied state lasts, a repaint is scheduled for the moment it ends; otherwise the
    // check mark could stay until the next event.
    bool const copied_state = copied_until.until > now;
    if (copied_state) {
        platform::request_repaint_after(copied_until.until - now);
    }
    ImGuiID const copy_id = ImHashStr("prop-row-copy", 0, row_id);
    ImRect const copy_rect {{row.Max.x - 28.0F, centre - 10.0F}, {row.Max.x - 8.0F, centre + 10.0F}};
    std::string const copy_name = (copied_state ? "Copied " : "Copy ") + view.key;
    // The copy button is reported whether or not it is drawn, so that
    // assistive technology can always reach it.
    report_widget({}, copy_id, platform::a11y::Role::Button, copy_name, copy_rect);
    bool copy_clicked = take_accessibility_actions(copy_id, true);
    // The button takes part in keyboard navigation even while hidden, and
    // shows once the keyboard reaches it.
    bool copy_focused = false;
    bool copy_hovered = false;
    if (row_visible) {
        ImGui::ItemAdd(copy_rect, copy_id);
        bool copy_held = false;
        // ButtonBehavior must stand on the left of the ||: on the right, a click from
        // accessibility would short-circuit it and leave the hover state unset.
        copy_clicked = ImGui::ButtonBehavior(copy_rect, copy_id, &copy_hovered, &copy_held) || copy_clicked;
        copy_focused = has_keyboard_focus(copy_id);
    }
    if (row_visible && (row_hovered || copied_state || copy_focused)) {
        if (copy_hovered) {
            ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        }
        if (copied_state) {
            icons::paint_icon(draw_list, icons::Icon::Check, copy_rect.Min.x, copy_rect.Min.y, copy_rect.Max.x,
                copy_rect.Max.y, 13.0F, palette::good);
        } else if (copy_hovered) {
            fill_rect(draw_list, copy_rect, palette::light_overlay, 4.0F);
            icons::paint_icon(draw_list, icons::Icon::Copy, copy_rect.Min.x, copy_rect.Min.y, copy_rect.Max.x,
                copy_rect.Max.y, 13.0F, palette::strong_text);
        } else {
            icons::paint_icon(draw_list, icons::Icon::Copy, copy_rect.Min.x, copy_rect.Min.y, copy_rect.Max.x,
                copy_rect.Max.y, 13.0F, palette::muted_text);
        }
        if (copy_focused) {
            stroke_rect_inside(draw_list, copy_rect, palette::accent, 4.0F);
        }
    }
    PropRowResult result {value_response, false};
    if (copy_clicked) {
        // A copy_text that is set wins over the shown value, even when it is an empty string.
        ImGui::SetClipboardText((view.copy_text ? *view.copy_text : view.value).c_str());
        // The copied state was read before this point, so the check mark appears from the next
        // frame and lasts 1.2 seconds from the click.
        memory.store(copied_id, CopiedUntil {now + 1.2});
        platform::request_repaint_after(1.2);
        result.copied = true;
    }
    // The row, not the link or the copy button inside it, is the last item
    // for the caller.
    GImGui->LastItemData = row_item;
    return result;
}

// Emptying the slot hands each right click over only once. A response stays there across frames
// until it is taken or overwritten, so its rectangles can be older than the current frame.
std::optional<Response> take_context_row()
{
    std::optional<Response> taken = context_slot;
    context_slot.reset();
    return taken;
}

} // namespace quorven::app::components::prop_row

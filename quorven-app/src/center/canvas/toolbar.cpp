/*
 * Draws the canvas toolbar as a single row and writes its clicks back into the app state. Page
 * navigation and the render modes run from the left; picking, page boxes, measuring and zoom are
 * placed from the right edge. show_toolbar measures the variable widths first, lets choose_density
 * decide how much to shorten or leave out, and then draws both sides with that one decision. Page
 * moves, whether by arrow or typed number, go through state::go_to_page, and a scroll is requested
 * only when it returns true. The drawing code dereferences state.document, so a document must be
 * open before show_toolbar is called.
 */
#include "center/canvas/toolbar.h"

#include "center/canvas/render_modes.h"
#include "components/buttons.h"
#include "components/draw.h"
#include "components/dropdown.h"
#include "components/layout.h"
#include "components/tooltip.h"
#include "platform/probe.h"
#include "platform/repaint.h"
#include "state/isolation.h"

#include <fmt/format.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cfenv>
#include <cmath>
#include <limits>

namespace quorven::app::center::canvas::toolbar {

namespace {

namespace a11y = platform::a11y;
namespace palette = theme::palette;
using render_modes::CanvasMode;

// The page field, the page count and the row itself share this height, so the field is centred
// against it.
constexpr float row_height = 26.0F;
constexpr float group_gap = 6.0F;
constexpr float pick_list_width = 220.0F;
constexpr float pick_row_height = 28.0F;

// The page field, its width calculation and the page count use this one font; changing it in one
// place alone would make the measured widths wrong.
theme::FontRef field_font()
{
    return theme::font(theme::Face::MonoRegular, 11.0F);
}

// A row of the pick list. Without a `marker` no colour square is drawn, but the label keeps its
// indent, so labels stay aligned.
struct PickEntry {
    state::PickMode mode;
    std::string_view label;
    std::string_view key;
    std::optional<theme::Color32> marker;
};

// The order here is the order of the rows. pick_label searches the same table, so the button and
// the list cannot name a mode differently.
constexpr std::array<PickEntry, 6> pick_entries {{
    {state::PickMode::All, "All", "1", std::nullopt},
    {state::PickMode::Tags, "Tags", "2", theme::palette::structure},
    {state::PickMode::Content, "Content", "3", theme::palette::content},
    {state::PickMode::Annotations, "Annotations", "v1.1", theme::with_alpha(theme::palette::annotation, 102)},
    {state::PickMode::Boxes, "Boxes", "5", theme::palette::good},
    {state::PickMode::Artifacts, "Artifacts", "6", theme::palette::artifact},
}};

std::string pick_button_label(state::PickMode mode)
{
    return fmt::format("Pick: {}", pick_label(mode));
}

// Used twice a frame: once with `icon_only` false to measure the full label, and once as it is
// drawn. The button looks selected whenever the mode differs from All, so a restricted pick stays
// noticeable even when only the icon shows.
components::IconButton pick_button(state::PickMode mode, bool icon_only)
{
    components::IconButton button;
    button.label = pick_button_label(mode);
    button.icon = icons::Icon::MousePointer2;
    button.compact = true;
    button.secondary = "\u25be";
    button.selected = mode != state::PickMode::All;
    button.icon_only = icon_only;
    button.popup = true;
    return button;
}

// Serves to measure the labelled button for choose_density; render_modes::split_button does the
// drawing. With several modes active, the icon is that of the first in the order active_modes
// gives.
components::IconButton modes_button(state::AppState const& state)
{
    std::vector<CanvasMode> const active = render_modes::active_modes(state);
    components::IconButton button;
    button.label = render_modes::modes_label(state);
    button.icon = active.empty() ? icons::Icon::Eye : render_modes::icon(active.front());
    button.compact = true;
    button.selected = !active.empty();
    return button;
}

// One row of the pick list.
void pick_row(PickEntry const& entry, state::PickMode& current)
{
    std::string const label {entry.label};
    bool const selected = entry.mode == current;
    // Annotations stays in the list but disabled, with a reason passed to the row instead of an
    // empty string.
    bool const enabled = entry.mode != state::PickMode::Annotations;
    components::PopupRow const row
        = components::popup_row(label, pick_row_height, a11y::Role::RadioButton, selected, enabled, palette::selection,
            enabled ? std::string() : std::string("Annotations are not hit-tested yet: picking them comes in v1.1."));
    ImRect const& rect = row.rect;
    ImDrawList* draw_list = ImGui::GetWindowDrawList();
    float const cy = rect.GetCenter().y;
    if (entry.marker) {
        theme::Color32 const colour = enabled ? *entry.marker : theme::scaled(*entry.marker, 0.4F);
        components::fill_rect(
            draw_list, {{rect.Min.x + 10.0F, cy - 3.0F}, {rect.Min.x + 16.0F, cy + 3.0F}}, colour, 2.0F);
    }
    theme::FontRef const font = theme::font(theme::Face::InterRegular, 12.0F);
    ImVec2 const text = components::text_size(font, label);
    // Selection is tested before the disabled state, so a row that is both takes the accent
    // colour.
    theme::Color32 const colour = selected ? palette::accent : !enabled ? palette::muted_text : palette::strong_text;
    components::draw_text(draw_list, font, {rect.Min.x + 26.0F, cy - text.y / 2.0F}, colour, label);
    theme::FontRef const small = theme::font(theme::Face::MonoRegular, 10.0F);
    ImVec2 const key = components::text_size(small, entry.key);
    components::draw_text(
        draw_list, small, {rect.Max.x - 10.0F - key.x, cy - key.y / 2.0F}, palette::muted_text, entry.key);
    if (row.clicked) {
        current = entry.mode;
    }
}

// `mode` is captured by reference, so a clicked row changes the caller's value directly. Rows
// drawn after it in the same frame already compare against the new mode.
void pick_list(float opacity, float width, state::PickMode& mode)
{
    components::popup_list(opacity, width, "Pick", [&mode] {
        for (PickEntry const& entry : pick_entries) {
            pick_row(entry, mode);
        }
    });
}

// Draws `button` with its left edge at `x` on the row's centre line.
components::Response button_at(float x, float cy, components::IconButton const& button)
{
    ImVec2 const size = components::icon_button_size(button);
    ImGui::SetCursorScreenPos({x, cy - size.y / 2.0F});
    return components::icon_button(button);
}

// The zoom and tool group, from the right edge `right` leftwards. The
// places are worked out first and the buttons drawn from left to right, so
// that Tab reaches them in the order in which they read.
void zoom_group(state::AppState& state, Density density, float right, float cy)
{
    // Zoom, pick mode, page boxes and the measure tool's switch belong to the app-wide view.
    // Whether the zoom was set by hand, and the measurement itself, belong to the document's view.
    state::ViewState& view = state.view;
    state::DocumentView& doc_view = state.document->view;
    auto icon_button = [](char const* label, icons::Icon icon, bool selected) {
        components::IconButton button;
        button.label = label;
        button.icon = icon;
        button.icon_only = true;
        button.selected = selected;
        return button;
    };
    auto toggle_button = [&](char const* label, icons::Icon icon, bool on) {
        components::IconButton button = icon_button(label, icon, on);
        button.toggle = true;
        return button;
    };
    components::IconButton const zoom_in_button = icon_button("Zoom in", icons::Icon::ZoomIn, false);
    components::IconButton percent;
    percent.label = zoom_percent(view.zoom);
    // The fixed minimum keeps the buttons to the left from shifting when the percentage gains or
    // loses a digit.
    percent.min_width = zoom_label_width();
    components::IconButton const zoom_out_button = icon_button("Zoom out", icons::Icon::ZoomOut, false);
    // Fit page shows as on for as long as no zoom was chosen by hand.
    components::IconButton const fit_button = toggle_button("Fit page", icons::Icon::Maximize, !doc_view.manual_zoom);
    components::IconButton const boxes_button = toggle_button("Page boxes", icons::Icon::Frame, view.page_boxes);
    components::IconButton const measure_button = toggle_button("Measure", icons::Icon::Ruler, view.measure_tool_on);
    // The pick button loses its label at the first step below Labels, as choose_density assumed
    // for its estimate.
    components::IconButton const pick = pick_button(view.pick_mode, density != Density::Labels);

    float x = right;
    // Takes a button's width off `x`, returns the resulting left edge, then leaves the item
    // spacing free for the next one. With `right` at 800, a button 26 wide and a spacing of 2, the
    // button starts at 774 and the next one ends at 772. The calls must therefore run from the
    // rightmost button to the leftmost.
    auto place = [&](components::IconButton const& button) {
        x -= components::icon_button_size(button).x;
        float const left = x;
        x -= ImGui::GetStyle().ItemSpacing.x;
        return left;
    };
    float const zoom_in_x = place(zoom_in_button);
    float const percent_x = place(percent);
    float const zoom_out_x = place(zoom_out_button);
    float const fit_x = place(fit_button);
    // Widens the space between Fit page and Page boxes by the group gap on top of the item
    // spacing.
    x -= group_gap;
    float const boxes_x = place(boxes_button);
    float const measure_x = place(measure_button);
    float const pick_x = place(pick);

    ImGui::PushID("pick");
    components::Response const picked = button_at(pick_x, cy, pick);
    ImGui::PopID();
    // Once the button is only an icon, the tooltip title carries the current mode as well, since
    // the label no longer shows it.
    components::help_tooltip(picked, density != Density::Labels ? pick.label : std::string("Pick"),
        "What a click on the page selects", "1\u20136");
    components::popup_below(picked, pick_list_width, components::PopupAlign::Right,
        [&view](float opacity) { pick_list(opacity, pick_list_width, view.pick_mode); });
    components::Response const measure = button_at(measure_x, cy, measure_button);
    components::help_tooltip(measure, "Measure", "Measure distances: drag, or click two points", "M");
    if (measure.clicked) {
        view.measure_tool_on = !view.measure_tool_on;
        // Switching the tool off also discards the document's measurement; switching it on leaves
        // that untouched.
        if (!view.measure_tool_on) {
            doc_view.measure = {};
        }
    }
    components::Response const boxes = button_at(boxes_x, cy, boxes_button);
    components::help_tooltip(boxes, "Page boxes", "Draw all five page boxes; dashed ones are defaults", "B");
    if (boxes.clicked) {
        view.page_boxes = !view.page_boxes;
    }
    components::Response const fit = button_at(fit_x, cy, fit_button);
    components::help_tooltip(fit, "Fit page", "Fit the whole page in the canvas", std::nullopt);
    if (fit.clicked) {
        // Only the flag changes here; no zoom is worked out in this function.
        doc_view.manual_zoom = false;
    }
    components::Response const zoom_out = button_at(zoom_out_x, cy, zoom_out_button);
    components::help_tooltip(zoom_out, "Zoom out", "Shrink the page", "\u2318-");
    if (zoom_out.clicked) {
        view.zoom = clamp_zoom(view.zoom / zoom_step);
        // Set even when the zoom was already at its limit and did not change, so Fit page switches
        // off on such a click too.
        doc_view.manual_zoom = true;
    }
    ImGui::PushID("zoom-percent");
    components::Response const actual = button_at(percent_x, cy, percent);
    ImGui::PopID();
    // The label was formatted before this frame's clicks, so the recorded value is the one on
    // screen, not the result of a click.
    platform::probe::record_value("toolbar.zoom_label", percent.label);
    platform::probe::record_rect(
        "toolbar.zoom-percent", actual.rect.Min.x, actual.rect.Min.y, actual.rect.Max.x, actual.rect.Max.y);
    components::help_tooltip(actual, "Actual size", "Reset the zoom to 100%", "\u23180");
    if (actual.clicked) {
        view.zoom = 1.0F;
        doc_view.manual_zoom = true;
    }
    components::Response const zoom_in = button_at(zoom_in_x, cy, zoom_in_button);
    components::help_tooltip(zoom_in, "Zoom in", "Magnify the page", "\u2318=");
    if (zoom_in.clicked) {
        view.zoom = clamp_zoom(view.zoom * zoom_step);
        doc_view.manual_zoom = true;
    }
    // The buttons were set up before the clicks: the next frame shows what
    // a click changed (the percentage, Fit page's state).
    if (measure.clicked || boxes.clicked || fit.clicked || zoom_out.clicked || actual.clicked || zoom_in.clicked) {
        platform::request_repaint();
    }
}

// Shows the current page as an editable number and commits it when the field loses activity. The
// text lives in the document's view, because ImGui edits that buffer across frames.
void page_field(state::AppState& state, std::uint32_t page_count)
{
    state::DocumentView& doc_view = state.document->view;
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    // Must be the same string, under the same ID stack, as the input below; otherwise the test for
    // an active field would fail and typing would be overwritten.
    ImGuiID const id = window->GetID("##go-to-page");
    // While the field is idle its text follows the page, so moves made elsewhere show up and a
    // rejected entry disappears. While it is active the text is left to the user. The 64-bit
    // addition keeps the largest page index from wrapping to 0.
    if (ImGui::GetActiveID() != id) {
        // Without pages there is no page to be on: "0 / 0".
        doc_view.go_to_page_text
            = page_count == 0 ? "0" : fmt::format("{}", static_cast<std::uint64_t>(doc_view.page) + 1);
    }
    theme::FontRef const font = field_font();
    ImGui::PushFont(font.font, font.size);
    ImGui::SetNextItemWidth(page_field_width(page_count));
    // ImGui calls this when the text changes length. Resizing the string may move its storage, so
    // the new address has to be handed back through `Buf`.
    auto grow = [](ImGuiInputTextCallbackData* data) {
        if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
            auto* text = static_cast<std::string*>(data->UserData);
            text->resize(static_cast<std::size_t>(data->BufTextLen));
            data->Buf = text->data();
        }
        return 0;
    };
    std::string& text = doc_view.go_to_page_text;
    // Read while the field's font is pushed, since the frame height depends on the font size.
    float const height = ImGui::GetFrameHeight();
    ImVec2 const at = ImGui::GetCursorScreenPos();
    // Centres the field in the row: a frame 20 high is moved down by 3. `at` keeps the row's own
    // top for the step after the field.
    ImGui::SetCursorScreenPos({at.x, at.y + (row_height - height) / 2.0F});
    // The size given to ImGui includes the terminator, which std::string stores beyond its
    // capacity, hence the plus 1.
    ImGui::InputTextWithHint("##go-to-page", "Go to page", text.data(), text.capacity() + 1,
        ImGuiInputTextFlags_CallbackResize | ImGuiInputTextFlags_AutoSelectAll, grow, &text);
    ImGui::PopFont();
    // True on the frame the field stops being active, edited or not, so leaving it by Tab or a
    // click elsewhere commits as well. It refers to the last item and must be asked before another
    // one is submitted.
    bool const committed = ImGui::IsItemDeactivated();
    platform::probe::record_value("toolbar.field_active", ImGui::IsItemActive());
    ImRect const rect = GImGui->LastItemData.Rect;
    components::take_accessibility_actions(id, true);
    a11y::Node node;
    node.value = text;
    components::report_widget(std::move(node), id, a11y::Role::TextField, "Go to page", rect);
    platform::probe::record_rect("toolbar.go-to-page", rect.Min.x, rect.Min.y, rect.Max.x, rect.Max.y);
    platform::probe::record_value("toolbar.go_to_page_text", text);
    // Done after the reports, so they carry the text as typed. The next idle frame replaces it
    // with the page actually reached.
    if (committed) {
        commit_page_input(state);
    }
    // Returns to the row's top at the field's right edge and submits an empty item of full row
    // height, so the following SameLine continues from the row and not from the shifted field.
    ImGui::SetCursorScreenPos({rect.Max.x, at.y});
    ImGui::ItemSize(ImVec2 {0.0F, row_height});
}

// Draws one arrow and moves by one page. The caller decides `enabled`, because only it knows the
// page count.
void navigation_button(state::AppState& state, bool next, bool enabled)
{
    components::IconButton button;
    button.label = next ? "Next" : "Prev";
    button.icon = next ? icons::Icon::ChevronRight : icons::Icon::ChevronLeft;
    button.icon_only = true;
    ImGui::BeginDisabled(!enabled);
    components::Response const response = components::icon_button(button);
    ImGui::EndDisabled();
    components::help_tooltip(response, button.label, next ? "Next page" : "Previous page", std::nullopt);
    if (!response.clicked || !enabled) {
        return;
    }
    // Pages count from 0 here. The target stops at 0 and at the largest 32-bit value instead of
    // wrapping round.
    std::uint32_t const page = state.document->view.page;
    std::uint32_t const target
        = next ? (page == std::numeric_limits<std::uint32_t>::max() ? page : page + 1) : (page == 0 ? 0 : page - 1);
    if (state::go_to_page(state, target)) {
        state.document->view.pending_scroll = target;
    }
}

// Draws Isolate and Hide. The mode's number goes on the ID stack to keep the two apart, and when a
// mode is unavailable the tooltip says what is needed instead of describing it.
void isolation_buttons(state::AppState& state)
{
    for (CanvasMode const mode : {CanvasMode::Isolate, CanvasMode::Hide}) {
        bool const enabled = render_modes::mode_enabled(state, mode);
        render_modes::ModeInfo const& info = render_modes::info(mode);
        ImGui::PushID(static_cast<int>(mode));
        components::Response const response = render_modes::mode_button(enabled, mode, state);
        ImGui::PopID();
        components::help_tooltip(response, std::string(info.label),
            enabled ? std::string(info.description) : std::string("Select something with content on the page first"),
            std::string(info.key));
        if (response.clicked && enabled) {
            render_modes::toggle_mode(state, mode);
        }
        // Also runs after the last button, leaving the cursor on the row.
        ImGui::SameLine();
    }
}

} // namespace

// Reads a page number as typed: surrounding space and one leading plus are dropped, so " +12 "
// gives 12. Empty text, a lone "+", any other character and values beyond 32 bits give none. Zero
// is returned as 0, and rejecting it is up to the caller.
std::optional<std::uint32_t> parse_page_input(std::string_view text)
{
    // Unicode white space in the texts people type: ASCII spaces and tabs,
    // no-break and narrow no-break spaces, and the ideographic space.
    constexpr std::array<std::string_view, 9> spaces {" ", "\t", "\n", "\r", "\v", "\f", "\u00a0", "\u202f", "\u3000"};
    // Spaces are compared as strings because some take several bytes. The outer loop repeats until
    // a pass removes nothing: with a tab followed by a space, the first pass has already tried the
    // space when it strips the tab, so the second pass has to remove the space.
    auto trim = [&](bool front) {
        bool again = true;
        while (again && !text.empty()) {
            again = false;
            for (std::string_view const space : spaces) {
                if (front ? text.starts_with(space) : text.ends_with(space)) {
                    text = front ? text.substr(space.size()) : text.substr(0, text.size() - space.size());
                    again = true;
                }
            }
        }
    };
    trim(true);
    trim(false);
    // Nothing is trimmed after the plus, so "+5" is read but "+ 5" is not.
    if (text.starts_with('+')) {
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (char const c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Checked after each digit, so the value before the next multiplication fits 32 bits and
        // the 64-bit sum cannot overflow. 4294967295 is accepted, 4294967296 is not.
        if (value > std::numeric_limits<std::uint32_t>::max()) {
            return std::nullopt;
        }
    }
    return static_cast<std::uint32_t>(value);
}

// Keeps the zoom between 10% and 800%. Infinities end at the limits, and a NaN becomes 1.0 so that
// it cannot persist through later multiplications.
float clamp_zoom(float zoom)
{
    float const clamped = std::clamp(zoom, 0.1F, 8.0F);
    return std::isnan(clamped) ? 1.0F : clamped;
}

// A zoom of 1.125 is exactly 112.5 and reads "112%". Infinite or NaN input reads "100%".
std::string zoom_percent(float zoom)
{
    // Half-way values go to the even neighbour, as the default rounding
    // mode does.
    double const percent = std::nearbyint(static_cast<double>(zoom) * 100.0);
    return fmt::format("{:.0f}%", std::isfinite(percent) ? percent : 100.0);
}

// A mode that the table does not hold is named "All".
std::string_view pick_label(state::PickMode mode)
{
    for (PickEntry const& entry : pick_entries) {
        if (entry.mode == mode) {
            return entry.label;
        }
    }
    return "All";
}

// Tries the densities from fullest to sparsest and returns the first whose estimated width fits.
// With field 30, count 20, modes button 80, zoom 40 and pick button 70, the estimates are 548,
// 504, 450 and 388, so 480 available gives ModesIcon. The constants have to follow the buttons
// show_toolbar draws, or the two sides of the row may meet.
Density choose_density(DensityWidths const& widths, float available)
{
    for (Density const density : {Density::Labels, Density::PickIcon, Density::ModesIcon, Density::NoIsolation}) {
        // The comparison relies on the enumerators running from fullest to sparsest; show_toolbar
        // relies on the same order.
        float const modes = density < Density::ModesIcon ? widths.modes_button + 26.0F : 52.0F;
        float const pick = density == Density::Labels ? widths.pick_button : 26.0F;
        float const quick = density == Density::NoIsolation ? 0.0F : 62.0F;
        float const estimate
            = widths.field + 52.0F + widths.count + modes + widths.zoom + 130.0F + pick + quick + 26.0F + 12.0F;
        if (estimate <= available) {
            return density;
        }
    }
    // Reached when even the sparsest row is too wide; there is nothing further to drop.
    return Density::NoIsolation;
}

// Sizes the field for the digits of the page count, not of the current page, so it keeps its width
// while paging. With a widest digit of 7, 250 pages give 3 * 7 + 16 = 37, while 9 pages give 23,
// which is raised to 26. A count of 0 is sized as one digit.
float page_field_width(std::uint32_t page_count)
{
    std::uint32_t digits = 1;
    for (std::uint32_t count = std::max<std::uint32_t>(page_count, 1); count >= 10; count /= 10) {
        ++digits;
    }
    float widest = 0.0F;
    for (char digit = '0'; digit <= '9'; ++digit) {
        widest = std::max(widest, components::text_size(field_font(), std::string_view(&digit, 1)).x);
    }
    return std::max(widest * static_cast<float>(digits) + 16.0F, 26.0F);
}

// Measures "000%" to "999%" and keeps the widest. Three digits suffice because clamp_zoom stops at
// 800%.
float zoom_label_width()
{
    float widest = 0.0F;
    for (char digit = '0'; digit <= '9'; ++digit) {
        components::IconButton button;
        button.label = std::string(3, digit) + "%";
        widest = std::max(widest, std::max(components::icon_button_width(button), 0.0F));
    }
    return widest;
}

// Turns the typed number, counted from 1, into a page index: "7" asks for page 6. If go_to_page
// returns false, pending_scroll stays as it was.
void commit_page_input(state::AppState& state)
{
    std::optional<std::uint32_t> const number = parse_page_input(state.document->view.go_to_page_text);
    if (number && *number >= 1) {
        if (state::go_to_page(state, *number - 1)) {
            state.document->view.pending_scroll = *number - 1;
        }
        return;
    }
    // For 0 or unreadable text the current page is requested again, which scrolls back to it if
    // go_to_page returns true.
    std::uint32_t const current = state.document->view.page;
    if (state::go_to_page(state, current)) {
        state.document->view.pending_scroll = current;
    }
}

void show_toolbar(state::AppState& state, std::uint32_t page_count)
{
    state::isolation_target(state);
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    ImRect const inner {{window->InnerRect.Min.x + 10.0F, window->InnerRect.Min.y + 6.0F},
        {window->InnerRect.Max.x - 10.0F, window->InnerRect.Max.y - 6.0F}};
    // Both sides depend on this spacing, SameLine on the left and the placing in zoom_group on the
    // right, so it is popped only after both are drawn.
    ImGui::PushStyleVarX(ImGuiStyleVar_ItemSpacing, 2.0F);
    // The widths come from the same builders and font as the drawn items. The two buttons are
    // measured with their labels, whatever density was used in the frame before.
    DensityWidths widths;
    widths.field = page_field_width(page_count);
    widths.count = components::text_size(field_font(), fmt::format("/ {}", page_count)).x;
    widths.zoom = zoom_label_width();
    widths.modes_button = components::icon_button_width(modes_button(state));
    widths.pick_button = components::icon_button_width(pick_button(state.view.pick_mode, false));
    Density const density = choose_density(widths, inner.GetWidth());
    platform::probe::record_value("toolbar.density", static_cast<double>(static_cast<std::uint8_t>(density)));

    // Everything reported until close_group belongs to this toolbar for assistive technology, so
    // the two calls must stay paired around both sides.
    components::open_group(ImGui::GetID("canvas-toolbar"), a11y::Role::Toolbar, "Canvas toolbar", window->Rect());
    ImGui::SetCursorScreenPos({inner.Min.x, inner.GetCenter().y - row_height / 2.0F});
    float const cy = inner.GetCenter().y;
    {
        components::Row const row(row_height);
        navigation_button(state, false, state.document->view.page != 0);
        ImGui::SameLine();
        page_field(state, page_count);
        ImGui::SameLine();
        std::string const count = fmt::format("/ {}", page_count);
        ImVec2 const count_size = components::text_size(field_font(), count);
        ImRect const count_rect = components::place_item(count_size);
        components::draw_text(window->DrawList, field_font(), count_rect.Min, palette::muted_text, count);
        a11y::Node label;
        components::report_widget(label, ImGui::GetID("page-count"), a11y::Role::Label, count, count_rect);
        ImGui::SameLine();
        // Widened before adding, since a 32-bit sum could wrap to 0 and enable Next on the largest
        // index. With no pages, 1 < 0 is false and the button is disabled.
        navigation_button(state, true, static_cast<std::uint64_t>(state.document->view.page) + 1 < page_count);
        ImGui::SameLine(0.0F, group_gap + 2.0F);
        // True for NoIsolation as well, which keeps the shortened modes button and also drops the
        // isolation pair.
        render_modes::split_button(state, density >= Density::ModesIcon);
        if (density != Density::NoIsolation) {
            ImGui::SameLine(0.0F, group_gap + 2.0F);
            isolation_buttons(state);
        }
    }
    // Placed from the right edge by screen position, independently of where the left side ended;
    // choose_density is what keeps the two apart.
    zoom_group(state, density, inner.Max.x, cy);
    a11y::close_group();
    ImGui::PopStyleVar();
}

} // namespace quorven::app::center::canvas::toolbar

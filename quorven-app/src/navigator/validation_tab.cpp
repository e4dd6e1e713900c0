/*
 * Draws the tab that finds or installs veraPDF, runs it on the open document and lists the failed
 * checks by rule. show_validation is the entry: it draws the profile selector, the veraPDF panel
 * and the running job or the Validate button, then, once the document holds a stored report, the
 * count tiles and the groups that pass the search. Lasting state sits in state.validation and in
 * the open document; long work is started or cancelled here, and its outcome is read back from
 * there on later frames. Each drawn part also reports itself to the accessibility tree or to the
 * probe, so what is shown and what is reported must change together.
 */
#include "navigator/validation_tab.h"

#include "components/buttons.h"
#include "components/draw.h"
#include "components/icons.h"
#include "components/popup.h"
#include "components/response.h"
#include "findings.h"
#include "navigator/nav_row.h"
#include "navigator/text.h"
#include "navigator/tree_view.h"
#include "platform/a11y.h"
#include "platform/probe.h"
#include "state/app_state.h"
#include "theme/motion.h"
#include "theme/theme.h"
#include "units.h"
#include "validation.h"

#include <quorven/core/props.h>
#include <quorven/core/rules.h>
#include <quorven/core/view.h>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace quorven::app::navigator::validation_tab {

namespace {

namespace palette = theme::palette;
namespace a11y = platform::a11y;
using core::SelectionTarget;
using Kind = validation::VerapdfStatus::Kind;
using Profile = verapdf::ValidationProfile;

// Wrapped text in the muted colour, mirrored as an accessibility label. The label's id is hashed
// from the text itself, so two labels with the same text under one ID scope would share an id.
void muted_label(std::string const& text)
{
    ImGui::PushStyleColor(ImGuiCol_Text, theme::to_imgui(palette::muted_text));
    // The text goes through "%s" because it is data: a percent sign in it must not be read as a
    // format.
    ImGui::TextWrapped("%s", text.c_str());
    ImGui::PopStyleColor();
    a11y::Node node;
    // The rectangle is that of the last item, so this has to follow the text with no other item
    // between them.
    components::report_widget(std::move(node), ImGui::GetID(text.c_str()), a11y::Role::Label, text,
        {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()});
}

// The same as muted_label with a colour of the caller's choice; used for warnings, errors and
// progress lines.
void coloured_label(std::string const& text, theme::Color32 colour)
{
    ImGui::PushStyleColor(ImGuiCol_Text, theme::to_imgui(colour));
    ImGui::TextWrapped("%s", text.c_str());
    ImGui::PopStyleColor();
    a11y::Node node;
    components::report_widget(std::move(node), ImGui::GetID(text.c_str()), a11y::Role::Label, text,
        {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()});
}

// Wraps components::icon_button with a disabled state and a probe rectangle named after the label.
// The label is therefore part of the probe key, and changing a caption changes that key as well.
components::Response button(std::string const& label, components::ButtonVariant variant, bool enabled,
    std::optional<icons::Icon> icon = std::nullopt)
{
    components::IconButton spec;
    spec.label = label;
    spec.variant = variant;
    spec.icon = icon;
    ImGui::BeginDisabled(!enabled);
    components::Response response = components::icon_button(spec);
    ImGui::EndDisabled();
    // Masks the click with the enabled flag, so callers can act on clicked without testing again
    // whether the button was enabled.
    response.clicked = response.clicked && enabled;
    platform::probe::record_rect("validation-button:" + label, response.rect.Min.x, response.rect.Min.y,
        response.rect.Max.x, response.rect.Max.y);
    return response;
}

// Draws a turning arc straight into the draw list from ImGui's clock, so it needs no state of its
// own. At 6 radians a second one turn takes about 1.05 seconds.
void spinner()
{
    ImVec2 const at = ImGui::GetCursorScreenPos();
    float const radius = 7.0F;
    ImVec2 const centre {at.x + radius, at.y + radius + 2.0F};
    auto const time = static_cast<float>(ImGui::GetTime());
    float const start = time * 6.0F;
    ImDrawList* draw_list = ImGui::GetWindowDrawList();
    // The arc spans 4.2 of the 6.28 radians of a full circle, about two thirds, and the gap is
    // what makes the turning visible.
    draw_list->PathArcTo(centre, radius, start, start + 4.2F, 20);
    draw_list->PathStroke(theme::to_imgui(palette::accent), 2.0F);
    // Draw list calls do not move the layout cursor, so this reserves 14 by 18 pixels; without it
    // the text placed next by SameLine would not stand beside the arc.
    ImGui::Dummy({radius * 2.0F, radius * 2.0F + 4.0F});
}

// The field edits state.validation.verapdf_path in place, so the typed text is already stored when
// either button starts the search. Nothing is looked up while the user is still typing.
void path_field(state::AppState& state)
{
    ImGui::TextUnformatted("veraPDF path:");
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x);
    input_text("##verapdf-path", "verapdf launcher, jar or install folder", state.validation.verapdf_path);
    a11y::Node node;
    node.value = state.validation.verapdf_path;
    // GetItemID and the item rectangle still refer to the input field here; drawing a button first
    // would report the wrong item.
    components::report_widget(std::move(node), ImGui::GetItemID(), a11y::Role::TextField, "veraPDF path",
        {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()});
    bool const use = button("Use", components::ButtonVariant::Ghost, true).clicked;
    ImGui::SameLine();
    bool const recheck = button("Re-check", components::ButtonVariant::Ghost, true).clicked;
    // Both buttons were drawn into variables above before this test. Calling them inside the
    // condition would skip drawing the second one in the frame in which the first is clicked.
    if (use || recheck) {
        validation::start_locate(state);
    }
}

// Opens a tinted, bordered child that grows with its content. It leaves four style variables and
// two colours pushed, so each call needs its warn_frame_end, which pops exactly those numbers; a
// push added here needs a larger count there.
void warn_frame_begin(char const* id)
{
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {8.0F, 8.0F});
    ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 6.0F);
    ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, 1.0F);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {6.0F, 6.0F});
    ImGui::PushStyleColor(ImGuiCol_ChildBg, theme::to_imgui(theme::with_alpha(palette::warning, 31)));
    ImGui::PushStyleColor(ImGuiCol_Border, theme::to_imgui(theme::with_alpha(palette::warning, 89)));
    ImGui::BeginChild(id, {ImGui::GetContentRegionAvail().x, 0.0F},
        ImGuiChildFlags_AutoResizeY | ImGuiChildFlags_Borders | ImGuiChildFlags_AlwaysUseWindowPadding
            | ImGuiChildFlags_NavFlattened);
}

void warn_frame_end()
{
    ImGui::EndChild();
    ImGui::PopStyleColor(2);
    ImGui::PopStyleVar(4);
    // The styles are popped by now, so this reads the outer item spacing. That spacing follows the
    // child anyway, and the dummy adds what is missing to 6 pixels; with a spacing of 4 it is 2
    // pixels high.
    ImGui::Dummy({1.0F, 6.0F - ImGui::GetStyle().ItemSpacing.y});
}

// Shows what is known about the veraPDF installation, with the controls that help in that state.
// The short word left in shown goes to the probe once the switch is done, so a new case has to set
// it too.
void state_panel(state::AppState& state)
{
    validation::VerapdfStatus const& status = state.validation.status;
    std::string shown;
    switch (status.kind) {
    // NotChecked looks the same as Looking because show_validation starts the search before it
    // draws this panel.
    case Kind::NotChecked:
    case Kind::Looking:
        spinner();
        ImGui::SameLine();
        coloured_label("Looking for veraPDF\u2026", palette::text);
        shown = "looking";
        break;
    case Kind::JavaMissing:
        warn_frame_begin("java-missing");
        coloured_label("Java 11 or newer is required to run veraPDF and was not found. Install Java, then press "
                       "Re-check.",
            palette::warning);
        path_field(state);
        warn_frame_end();
        shown = "java-missing";
        break;
    case Kind::NotFound: {
        warn_frame_begin("install");
        coloured_label("veraPDF was not found on this computer.", palette::warning);
        // While an install job exists its progress takes the place of the Install button, so a
        // second install cannot be started from here. The path field stays available in both
        // cases.
        if (std::optional<validation::InstallJob> const& job = state.validation.install_job) {
            coloured_label("Installing veraPDF\u2026", palette::text);
            std::string const text = progress_text(job->done, job->total);
            std::optional<float> const fraction = progress_fraction(job->done, job->total);
            float const shown_fraction
                = fraction.value_or(static_cast<float>(std::fmod(ImGui::GetTime(), 1.0)) * -1.0F);
            ImGui::ProgressBar(
                fraction ? shown_fraction : -static_cast<float>(ImGui::GetTime()), {200.0F, 0.0F}, text.c_str());
            a11y::Node node;
            node.value = text;
            node.numeric = fraction.value_or(0.0F);
            components::report_widget(std::move(node), ImGui::GetID("install-progress"), a11y::Role::ProgressBar,
                "Installing veraPDF", {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()});
            platform::probe::record_value("validation.progress", text);
        } else if (button("Install veraPDF (\u224834 MB download)", components::ButtonVariant::Primary, true).clicked) {
            validation::start_install(state);
        }
        path_field(state);
        warn_frame_end();
        shown = "install";
        break;
    }
    case Kind::Found: {
        ImGui::PushFont(theme::font(theme::Face::InterRegular, 10.0F).font, 10.0F);
        coloured_label(fmt::format("Using veraPDF {}", status.version), palette::muted_text);
        ImGui::PopFont();
        // With a working veraPDF the path is rarely needed, so it is folded away behind a header
        // instead of being shown openly as in the two warning states.
        if (ImGui::CollapsingHeader("veraPDF location")) {
            path_field(state);
        }
        shown = "found";
        break;
    }
    }
    platform::probe::record_value("validation.panel", shown);
}

constexpr float profile_fade_seconds = 0.14F;
constexpr float profile_smallest_scale = 0.97F;

// Draws everything the popup `window` drew this frame at opacity `t`,
// scaled from 97 % at t = 0 to its full size about the point of the
// window nearest `anchor`. Dear ImGui cannot scale a window, so the
// window's own vertices are moved.
void fade_in(ImGuiWindow* window, ImVec2 anchor, float t)
{
    // Written as a negated comparison so that a NaN also returns here and leaves the vertices
    // untouched.
    if (!(t < 1.0F)) {
        return;
    }
    float const opacity = std::clamp(t, 0.0F, 1.0F);
    // Half way, at t = 0.5, the scale is 0.97 + 0.03 * 0.5 = 0.985, so a vertex 100 pixels from
    // the pivot is drawn 98.5 pixels from it, and an alpha of 200 becomes 100.
    float const scale = profile_smallest_scale + (1.0F - profile_smallest_scale) * opacity;
    ImRect const box = window->Rect();
    // Clamping puts the pivot on the popup's edge when the anchor lies outside it. With the
    // selector above the list, the list seems to grow out of the selector.
    ImVec2 const pivot {std::clamp(anchor.x, box.Min.x, box.Max.x), std::clamp(anchor.y, box.Min.y, box.Max.y)};
    for (ImDrawVert& vertex : window->DrawList->VtxBuffer) {
        vertex.pos = pivot + (vertex.pos - pivot) * scale;
        auto const alpha = static_cast<float>((vertex.col >> IM_COL32_A_SHIFT) & 0xFFU);
        auto const faded = static_cast<ImU32>(std::lround(alpha * opacity));
        // Only the alpha bits are replaced; the colour channels stay as they were packed.
        vertex.col = (vertex.col & ~IM_COL32_A_MASK) | (faded << IM_COL32_A_SHIFT);
    }
}

// Draws the button that shows the current profile and, while its popup is open, the list of
// standard profiles. The button is built from ImGui's low-level calls: ItemSize reserves the
// space, ItemAdd registers the item and ButtonBehavior handles the input, in that order. While a
// validation runs the button is disabled.
void profile_selector(state::AppState& state)
{
    bool const running = state.validation.validation_job.has_value();
    // A reference into the state, not a copy: it reads the old profile until the assignment at the
    // end of this method, which is why the comparison there comes first.
    Profile const& profile = state.validation.profile;
    std::string const text = fmt::format("{} \u00b7 {}", profile.display_name(), standard_label(profile));
    ImVec2 const at = ImGui::GetCursorScreenPos();
    float const width = ImGui::GetContentRegionAvail().x;
    ImRect const rect {at, {at.x + width, at.y + 34.0F}};
    ImGui::ItemSize(rect);
    ImGuiID const id = ImGui::GetID("profile-selector");
    a11y::Node node;
    node.value = text;
    node.disabled = running;
    node.expandable = true;
    node.expanded = ImGui::IsPopupOpen("profile-list");
    components::report_widget(std::move(node), id, a11y::Role::Button, "Profile", rect);
    platform::probe::record_rect("profile-selector", rect.Min.x, rect.Min.y, rect.Max.x, rect.Max.y);
    platform::probe::record_value("validation.profile", text);
    ImGui::ItemAdd(rect, id, nullptr, running ? ImGuiItemFlags_Disabled : ImGuiItemFlags_None);
    bool hovered = false;
    bool held = false;
    bool clicked = ImGui::ButtonBehavior(rect, id, &hovered, &held) && !running;
    // The accessibility call stands on the left of the "or" so that it is made in every frame,
    // even when the mouse has already clicked.
    clicked = (components::take_accessibility_actions(id, !running) && !running) || clicked;
    ImDrawList* draw_list = ImGui::GetWindowDrawList();
    components::fill_rect(draw_list, rect, hovered && !running ? palette::control : palette::badge_fill, 6.0F);
    components::stroke_rect_inside(draw_list, rect, theme::palette::control_hovered, 6.0F);
    if (components::has_keyboard_focus(id)) {
        components::stroke_rect_inside(draw_list, rect, palette::accent, 6.0F);
    }
    float const cy = rect.GetCenter().y;
    icons::paint_icon(draw_list, icons::Icon::ShieldCheck, rect.Min.x + 10.0F, cy - 8.0F, rect.Min.x + 26.0F, cy + 8.0F,
        14.0F, palette::text);
    theme::FontRef const font = theme::font(theme::Face::InterRegular, 13.0F);
    ImVec2 const size = components::text_size(font, text);
    components::draw_text(draw_list, font, {rect.Min.x + 34.0F, cy - size.y / 2.0F},
        running ? palette::muted_text : palette::strong_text, text);
    icons::paint_icon(draw_list, icons::Icon::ChevronDown, rect.Max.x - 24.0F, cy - 8.0F, rect.Max.x - 8.0F, cy + 8.0F,
        14.0F, palette::muted_text);
    if (hovered && !running) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    }
    if (clicked) {
        ImGui::OpenPopup("profile-list");
    }
    // Hashed before the popup begins, because inside the popup the ID stack is another one and the
    // same text would give a different id.
    ImGuiID const fade_id = ImGui::GetID("profile-list-fade");
    if (!ImGui::IsPopupOpen("profile-list")) {
        // Dropping the animation while the list is closed lets the next opening fade in from the
        // start.
        theme::motion::forget(fade_id);
    }
    ImGui::SetNextWindowPos({rect.Min.x + 9.0F, rect.Max.y + 2.0F});
    // The list is at least as wide as the selector less 9 pixels on each side, matching the 9
    // pixel shift of its position. Beyond 340 pixels of height it scrolls.
    ImGui::SetNextWindowSizeConstraints({width - 18.0F, 0.0F}, {FLT_MAX, 340.0F});
    if (!components::begin_popup("profile-list")) {
        return;
    }
    float const fade = theme::motion::reduce_motion()
        ? 1.0F
        : theme::motion::animate(fade_id, 1.0F, profile_fade_seconds, theme::motion::ease_out_cubic, true);
    platform::probe::record_value("validation.profile_fade", static_cast<double>(fade));
    // The choice is only noted while the rows are drawn and applied after the popup has ended, so
    // every row in this frame compares with the same current profile.
    std::optional<Profile> picked;
    a11y::Node list;
    list.id = ImGui::GetID("profile-list-group");
    list.role = a11y::Role::List;
    list.name = "Profiles";
    a11y::open_group(std::move(list));
    // Casts the numbers from 0 to standard_count - 1 to Kind, so the standard kinds must stay the
    // first enumerators, without gaps.
    for (std::size_t k = 0; k < Profile::standard_count; ++k) {
        Profile const option {static_cast<Profile::Kind>(k)};
        std::string const name = option.display_name();
        ImVec2 const row_at = ImGui::GetCursorScreenPos();
        // The row fills the popup but is never narrower than the selector less 34 pixels, which
        // keeps the name and the right-aligned standard label apart in a popup that is still being
        // sized.
        float const row_width = std::max(ImGui::GetContentRegionAvail().x, width - 34.0F);
        ImRect const row {row_at, {row_at.x + row_width, row_at.y + 28.0F}};
        ImGui::ItemSize(row);
        ImGuiID const row_id = ImGui::GetID(("profile" + name).c_str());
        bool const current = option == profile;
        a11y::Node item;
        item.selected = current;
        components::report_widget(std::move(item), row_id, a11y::Role::ListItem, name, row);
        platform::probe::record_rect("profile:" + name, row.Min.x, row.Min.y, row.Max.x, row.Max.y);
        ImGui::ItemAdd(row, row_id);
        bool row_hovered = false;
        bool row_held = false;
        bool row_clicked = ImGui::ButtonBehavior(row, row_id, &row_hovered, &row_held);
        row_clicked = components::take_accessibility_actions(row_id, true) || row_clicked;
        ImDrawList* popup_draw = ImGui::GetWindowDrawList();
        if (current) {
            components::fill_rect(popup_draw, row, theme::with_alpha(palette::accent, 31), 4.0F);
        } else if (row_hovered) {
            components::fill_rect(popup_draw, row, theme::white_alpha(10), 4.0F);
        }
        if (components::has_keyboard_focus(row_id)) {
            components::stroke_rect_inside(popup_draw, row, palette::accent, 4.0F);
        }
        theme::FontRef const name_font = theme::font(theme::Face::InterRegular, 12.0F);
        theme::FontRef const label_font = theme::font(theme::Face::InterRegular, 10.0F);
        ImVec2 const name_size = components::text_size(name_font, name);
        std::string const label(standard_label(option));
        ImVec2 const label_size = components::text_size(label_font, label);
        components::draw_text(popup_draw, name_font, {row.Min.x + 8.0F, row.GetCenter().y - name_size.y / 2.0F},
            current ? palette::accent : palette::strong_text, name);
        components::draw_text(popup_draw, label_font,
            {row.Max.x - 8.0F - label_size.x, row.GetCenter().y - label_size.y / 2.0F}, palette::muted_text, label);
        if (row_hovered) {
            ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        }
        if (row_clicked) {
            picked = option;
        }
    }
    a11y::close_group();
    if (picked) {
        ImGui::CloseCurrentPopup();
    }
    // Has to come after the last row and before end_popup: by then the popup's vertices are all in
    // its draw list, and the popup is still the current window.
    fade_in(ImGui::GetCurrentWindow(), rect.GetCenter(), fade);
    components::end_popup();
    // Tests running again because a popup that was already open can outlast the start of a run;
    // such a pick closes the list and changes nothing. Picking the current profile does the same.
    if (picked && !running && *picked != profile) {
        state.validation.profile = *picked;
        // A report already on screen belongs to the old profile, so a new run starts at once.
        // Without a report the choice waits for the Validate button.
        if (state.document && state.document->document.validation) {
            validation::start_validation(state);
        }
    }
}

// Draws three equal tiles with the failed checks, the number of rules and the passed checks. The
// document and its stored report must exist. The rule count is that of the whole report, so the
// search does not change the tiles.
void tiles(state::AppState const& state, std::size_t groups)
{
    core::StoredValidation const& report = *state.document->document.validation;
    // Two gaps of 6 pixels lie between the three tiles: with 312 pixels available each tile is 100
    // wide, and they start at 0, 106 and 212.
    float const width = (ImGui::GetContentRegionAvail().x - 12.0F) / 3.0F;
    struct Tile {
        std::uint64_t count;
        char const* caption;
        theme::Color32 colour;
    };
    std::array<Tile, 3> const list {{
        {report.failed_checks, "failed", palette::error},
        {groups, "rules", palette::warning},
        {report.passed_checks, "passed", palette::good},
    }};
    ImVec2 const at = ImGui::GetCursorScreenPos();
    ImDrawList* draw_list = ImGui::GetWindowDrawList();
    std::string values;
    for (std::size_t i = 0; i < list.size(); ++i) {
        ImRect const tile {{at.x + static_cast<float>(i) * (width + 6.0F), at.y},
            {at.x + static_cast<float>(i) * (width + 6.0F) + width, at.y + 52.0F}};
        components::fill_rect(draw_list, tile, palette::badge_fill, 6.0F);
        components::stroke_rect_inside(draw_list, tile, palette::badge_stroke, 6.0F);
        std::string const count = units::format_count(list[i].count);
        theme::FontRef const big = theme::font(theme::Face::MonoBold, 18.0F);
        components::draw_text(draw_list, big, {tile.Min.x + 10.0F, tile.Min.y + 6.0F}, list[i].colour, count);
        components::draw_text(draw_list, theme::font(theme::Face::InterRegular, 11.0F),
            {tile.Min.x + 10.0F, tile.Min.y + 30.0F}, palette::muted_text, list[i].caption);
        a11y::Node node;
        node.value = count;
        // The caption serves as the id, so the captions in the list must stay distinct.
        components::report_widget(std::move(node), ImGui::GetID(list[i].caption), a11y::Role::Label,
            fmt::format("{} {}", count, list[i].caption), tile);
        values += fmt::format("{}{} {}", values.empty() ? "" : ", ", count, list[i].caption);
    }
    platform::probe::record_value("validation.tiles", values);
    // The tiles were only painted, so their height of 52 pixels still has to be taken from the
    // layout.
    ImGui::Dummy({ImGui::GetContentRegionAvail().x, 52.0F});
}

// What the user clicked in the findings during one frame, by group key or by index into the
// report's findings. Collecting it lets findings_list work on a const state and keeps the sets of
// open groups unchanged while the groups are being drawn.
struct Clicks {
    std::optional<std::string> toggled;
    std::optional<std::string> show_all;
    std::optional<std::uint32_t> selected;
};

// Draws one rule's header and, when it is open, its findings. shown holds the indices that passed
// the search, current is the finding of the present selection, and reveal asks to scroll to it.
// Clicks go to clicks, and a tab-separated line for each drawn header and row is appended to dump
// for the probe.
void findings_list(state::AppState const& state, findings::FindingGroup const& group,
    std::vector<std::uint32_t> const& shown, std::optional<std::uint32_t> current, bool reveal, Clicks& clicks,
    std::string& dump)
{
    core::Document const& document = state.document->document;
    auto const& report = *document.validation;
    std::string const& title = group.title;
    std::string const& label = group.rule_label;
    // The set holds the closed groups, so a group nobody has touched is open. expanded_groups is
    // independent of it and only lifts the limit on the number of rows.
    bool const open = !state.validation.collapsed_groups.contains(group.key);
    bool const show_all = state.validation.expanded_groups.contains(group.key);
    // The group key scopes the ids below; without it the "rule" and "more" items of different
    // groups would collide.
    ImGui::PushID(group.key.c_str());
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    ImDrawList* draw_list = window->DrawList;
    float const width = ImGui::GetContentRegionAvail().x;
    // Counts the findings that passed the search, which can be fewer than the group holds.
    std::string const count = fmt::format("{}", shown.size());
    theme::FontRef const count_font = theme::font(theme::Face::MonoBold, 10.0F);
    float const pill = components::text_size(count_font, count).x + 12.0F;
    // What is left after the 48 pixel text indent, the count pill, its 10 pixel margin and a gap
    // of 8. With a width of 300 and a pill of 20 that is 214, so the text ends at 262 and the pill
    // starts at 270.
    float const wrap = std::max(width - 48.0F - pill - 18.0F, 10.0F);
    theme::FontRef const title_font = theme::font(theme::Face::InterRegular, 13.0F);
    theme::FontRef const label_font = theme::font(theme::Face::MonoSemiBold, 10.0F);
    // The title takes two lines at most and the rule label one, both cut
    // with "…" short of the count.
    LaidOutText const title_text = layout_text(title_font, title, 2, wrap);
    LaidOutText const label_text = layout_text(label_font, label, 1, wrap);
    float const title_height = title_text.height;
    ImVec2 const at = ImGui::GetCursorScreenPos();
    // The 20 pixels are 9 above the title, 2 between title and label, and 9 below. The minimum of
    // 46 keeps headers with short text at one height.
    ImRect const header {at, {at.x + width, at.y + std::max(title_height + label_text.height + 20.0F, 46.0F)}};
    ImGui::ItemSize(header);
    ImGuiID const header_id = ImGui::GetID("rule");
    // The findings are a tree: each rule's header opens over its findings.
    a11y::Node header_node;
    header_node.expandable = true;
    header_node.expanded = open;
    header_node.level = 1;
    components::report_widget(
        std::move(header_node), header_id, a11y::Role::TreeItem, fmt::format("{} \u00b7 {}", title, label), header);
    ImGui::ItemAdd(header, header_id);
    bool hovered = false;
    bool held = false;
    bool clicked = ImGui::ButtonBehavior(header, header_id, &hovered, &held);
    clicked = components::take_accessibility_actions(header_id, true) || clicked;
    components::fill_rect(draw_list, {{header.Min.x, header.Min.y + 1.0F}, {header.Max.x, header.Max.y - 1.0F}},
        hovered ? palette::control : palette::badge_fill, 6.0F);
    icons::paint_icon(draw_list, open ? icons::Icon::ChevronDown : icons::Icon::ChevronRight, header.Min.x + 7.0F,
        header.Min.y + 10.0F, header.Min.x + 21.0F, header.Min.y + 24.0F, 12.0F, palette::muted_text);
    ImVec2 const mark {header.Min.x + 32.0F, header.Min.y + 17.0F};
    draw_list->AddCircle(mark, 6.0F, theme::to_imgui(palette::error), 0, 1.4F);
    draw_list->AddLine(mark - ImVec2 {2.4F, 2.4F}, mark + ImVec2 {2.4F, 2.4F}, theme::to_imgui(palette::error), 1.4F);
    draw_list->AddLine(mark + ImVec2 {-2.4F, 2.4F}, mark + ImVec2 {2.4F, -2.4F}, theme::to_imgui(palette::error), 1.4F);
    ImRect const pill_rect {
        {header.Max.x - 10.0F - pill, header.Min.y + 9.0F}, {header.Max.x - 10.0F, header.Min.y + 25.0F}};
    components::fill_rect(draw_list, pill_rect, theme::tone_colors(theme::Tone::bad()).fill, 8.0F);
    components::stroke_rect_inside(draw_list, pill_rect, theme::tone_colors(theme::Tone::bad()).stroke, 8.0F);
    ImVec2 const count_size = components::text_size(count_font, count);
    components::draw_text(draw_list, count_font, pill_rect.GetCenter() - count_size / 2.0F, palette::error, count);
    float line_y = header.Min.y + 9.0F;
    for (std::string const& line : title_text.lines) {
        components::draw_text(draw_list, title_font, {header.Min.x + 48.0F, line_y}, palette::strong_text, line);
        // The height is the line height times the number of lines, so this advances by one line.
        // layout_text returns at least one line, even for empty text.
        line_y += title_text.height / static_cast<float>(title_text.lines.size());
    }
    for (std::string const& line : label_text.lines) {
        components::draw_text(draw_list, label_font, {header.Min.x + 48.0F, header.Min.y + 11.0F + title_height},
            palette::muted_text, line);
    }
    platform::probe::record_rect(fmt::format("finding-group-title:{}", group.key), header.Min.x + 48.0F,
        header.Min.y + 9.0F, header.Min.x + 48.0F + std::max(title_text.width, label_text.width),
        header.Min.y + 11.0F + title_height + label_text.height);
    platform::probe::record_rect(fmt::format("finding-group-count:{}", group.key), pill_rect.Min.x, pill_rect.Min.y,
        pill_rect.Max.x, pill_rect.Max.y);
    platform::probe::record_value(
        fmt::format("finding-group-title:{}", group.key), fmt::format("{}", fmt::join(title_text.lines, "\n")));
    if (hovered) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    }
    if (clicked) {
        clicks.toggled = group.key;
    }
    dump += fmt::format("group\t{}\t{}\t{}\n", group.key, shown.size(), open ? "open" : "closed");
    if (open) {
        // Three rows are drawn until the user asks for the rest: with 8 findings that makes three
        // rows and a last one reading "+5 more", followed by the pages of the hidden ones.
        std::size_t const limit = show_all ? shown.size() : std::min<std::size_t>(3, shown.size());
        for (std::size_t n = 0; n < limit; ++n) {
            // An index into the whole report, not a position in this group. It therefore names the
            // same finding whatever the search hides, and it serves as row id, probe key and the
            // value handed to select_finding.
            std::uint32_t const i = shown[n];
            core::LocatedFinding const& finding = report.findings[i];
            std::string const location = findings::location_label(document, finding);
            std::optional<std::uint32_t> const page = findings::location_page(document, finding);
            // Page indices start at 0 and the label at 1, so index 4 is shown as "p5". A finding
            // without a page gets no page text.
            std::string const page_text = page ? fmt::format("p{}", *page + 1) : std::string {};
            ImVec2 const row_at = ImGui::GetCursorScreenPos();
            ImRect const row {row_at, {row_at.x + width, row_at.y + 28.0F}};
            ImGui::ItemSize(row);
            ImGuiID const row_id = ImGui::GetID(static_cast<int>(i));
            bool const selected = current == i;
            a11y::Node node;
            node.selected = selected;
            node.level = 2;
            std::string const name = page ? fmt::format("{} {}", location, page_text) : location;
            components::report_widget(
                std::move(node), row_id, a11y::Role::TreeItem, fmt::format("{} {}", label, name), row);
            platform::probe::record_rect(fmt::format("finding-row:{}", i), row.Min.x, row.Min.y, row.Max.x, row.Max.y);
            ImGui::ItemAdd(row, row_id);
            bool row_hovered = false;
            bool row_held = false;
            bool row_clicked = ImGui::ButtonBehavior(row, row_id, &row_hovered, &row_held);
            row_clicked = components::take_accessibility_actions(row_id, true) || row_clicked;
            // Scrolling happens only in the frame that carries the reveal request. Doing it for
            // the selected row in every frame would pull the list back whenever the user scrolls
            // away.
            if (selected && reveal) {
                ImGui::ScrollToRect(window, row);
            }
            ImRect const back {{row.Min.x + 2.0F, row.Min.y + 0.5F}, {row.Max.x - 2.0F, row.Max.y - 0.5F}};
            if (selected) {
                components::fill_rect(draw_list, back, theme::with_alpha(palette::accent, 31), 4.0F);
                components::stroke_rect_inside(draw_list, back, palette::accent, 4.0F);
            } else if (row_hovered) {
                components::fill_rect(draw_list, back, palette::badge_fill, 4.0F);
            }
            // The dot and the location share the colour of the target's kind, as in the trees; a
            // finding without a target is muted.
            theme::Color32 const colour
                = finding.target ? tree_view::kind_colour(*finding.target) : palette::muted_text;
            draw_list->AddCircleFilled({row.Min.x + 32.0F, row.GetCenter().y}, 3.0F, theme::to_imgui(colour));
            theme::FontRef const mono = theme::font(theme::Face::MonoRegular, 11.0F);
            ImVec2 const location_size = components::text_size(mono, location);
            components::draw_text(
                draw_list, mono, {row.Min.x + 48.0F, row.GetCenter().y - location_size.y / 2.0F}, colour, location);
            if (page) {
                theme::FontRef const small = theme::font(theme::Face::MonoRegular, 10.0F);
                ImVec2 const page_size = components::text_size(small, page_text);
                components::draw_text(draw_list, small,
                    {row.Min.x + 56.0F + location_size.x, row.GetCenter().y - page_size.y / 2.0F}, palette::muted_text,
                    page_text);
            }
            if (row_hovered) {
                ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
            }
            if (row_clicked) {
                clicks.selected = i;
            }
            dump += fmt::format("finding\t{}\t{}\n", i, name);
        }
        if (limit < shown.size()) {
            // Gathers the page range of the hidden findings. value_or seeds both ends with the
            // first page met, and findings without a page are passed over though they still count
            // as hidden. Page indices 4, none and 2 give 2 and 4, shown as "p3-p5".
            std::optional<std::uint32_t> lowest;
            std::optional<std::uint32_t> highest;
            for (std::size_t n = limit; n < shown.size(); ++n) {
                if (std::optional<std::uint32_t> const page
                    = findings::location_page(document, report.findings[shown[n]])) {
                    lowest = std::min(lowest.value_or(*page), *page);
                    highest = std::max(highest.value_or(*page), *page);
                }
            }
            std::string const text = more_text(shown.size() - limit, lowest, highest);
            ImVec2 const row_at = ImGui::GetCursorScreenPos();
            ImRect const row {row_at, {row_at.x + width, row_at.y + 28.0F}};
            ImGui::ItemSize(row);
            ImGuiID const row_id = ImGui::GetID("more");
            a11y::Node more;
            more.level = 2;
            components::report_widget(std::move(more), row_id, a11y::Role::TreeItem, text, row);
            ImGui::ItemAdd(row, row_id);
            bool row_hovered = false;
            bool row_held = false;
            bool row_clicked = ImGui::ButtonBehavior(row, row_id, &row_hovered, &row_held);
            row_clicked = components::take_accessibility_actions(row_id, true) || row_clicked;
            if (row_hovered) {
                components::fill_rect(draw_list,
                    {{row.Min.x + 2.0F, row.Min.y + 0.5F}, {row.Max.x - 2.0F, row.Max.y - 0.5F}}, palette::badge_fill,
                    4.0F);
                ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
            }
            draw_list->AddCircleFilled({row.Min.x + 32.0F, row.GetCenter().y}, 3.0F,
                theme::to_imgui(theme::with_alpha(theme::palette::content, 153)));
            theme::FontRef const mono = theme::font(theme::Face::MonoRegular, 11.0F);
            ImVec2 const size = components::text_size(mono, text);
            components::draw_text(
                draw_list, mono, {row.Min.x + 48.0F, row.GetCenter().y - size.y / 2.0F}, palette::muted_text, text);
            if (row_clicked) {
                clicks.show_all = group.key;
            }
            dump += fmt::format("more\t{}\n", text);
        }
    }
    // Reached for open and closed groups alike, which keeps the ID stack balanced.
    ImGui::PopID();
}

} // namespace

// Breaks text into at most max_rows lines, between words where possible, and ends the last line
// with "…" if text is left over. Suppose ten characters fit: "alpha beta gamma delta" becomes
// "alpha beta" and "gamma…" in two rows, or "alpha bet…" in one, where the final "a" gives way to
// the ellipsis.
LaidOutText layout_text(theme::FontRef font, std::string_view text, std::size_t max_rows, float wrap_width)
{
    // A floor of 10 pixels guards against a zero or negative width from a very narrow panel.
    float const wrap = std::max(wrap_width, 10.0F);
    auto fits = [&](std::string_view line) { return components::text_size(font, line).x <= wrap; };
    // The length of the UTF-8 character that starts at `at`.
    auto char_length = [&](std::size_t at) {
        auto const lead = static_cast<unsigned char>(text[at]);
        std::size_t const length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        // Cut to the bytes that are left, so a character broken off at the end of the text cannot
        // lead past it.
        return std::min(length, text.size() - at);
    };
    LaidOutText out;
    std::size_t at = 0;
    while (at < text.size() && text[at] == ' ') {
        ++at;
    }
    while (at < text.size()) {
        // The longest run of whole words that fits, else as many characters
        // as fit (one at least).
        std::size_t end = at;
        std::size_t best = at;
        while (end < text.size()) {
            // Starts one past end, because end stands on the space that closed the previous word
            // and would otherwise be found again.
            std::size_t next = text.find(' ', end + 1);
            next = next == std::string_view::npos ? text.size() : next;
            if (!fits(text.substr(at, next - at))) {
                break;
            }
            best = next;
            end = next;
        }
        // Not even the first word fits, so it is split between characters. The first character is
        // taken without measuring, so each round consumes something and the loop ends even if a
        // single glyph is wider than the line.
        if (best == at) {
            best = at + char_length(at);
            while (best < text.size() && fits(text.substr(at, best - at + char_length(best)))) {
                best += char_length(best);
            }
        }
        out.lines.emplace_back(text.substr(at, best - at));
        at = best;
        // Spaces at a break belong to neither line. Skipping them here also means that text with
        // only spaces left counts as finished and gets no ellipsis.
        while (at < text.size() && text[at] == ' ') {
            ++at;
        }
        // The ellipsis is due only when text remains after the last permitted row. A max_rows of 0
        // is treated as 1.
        if (at < text.size() && out.lines.size() == std::max<std::size_t>(max_rows, 1)) {
            std::string& last = out.lines.back();
            constexpr std::string_view ellipsis = "\u2026";
            while (!last.empty() && !fits(last + std::string(ellipsis))) {
                std::size_t cut = last.size() - 1;
                // Steps back over UTF-8 continuation bytes, which have the form 10xxxxxx, so that
                // a whole character is removed. For "é", stored as C3 A9, the cut moves from A9 to
                // C3 and both bytes go.
                while (cut > 0 && (static_cast<unsigned char>(last[cut]) & 0xC0U) == 0x80U) {
                    --cut;
                }
                last.resize(cut);
            }
            while (!last.empty() && last.back() == ' ') {
                last.pop_back();
            }
            last += ellipsis;
            break;
        }
    }
    // Measured on a fixed sample, so the line height does not depend on which letters the text
    // contains.
    float const line_height = components::text_size(font, "Ag").y;
    for (std::string const& line : out.lines) {
        out.width = std::max(out.width, components::text_size(font, line).x);
    }
    out.height = line_height * static_cast<float>(std::max<std::size_t>(out.lines.size(), 1));
    // Empty or blank text yields one empty line with the height of one line, so callers can rely
    // on lines having an entry.
    if (out.lines.empty()) {
        out.lines.emplace_back();
    }
    return out;
}

// Maps a profile to the standard it checks against. The conformance levels of one PDF/A part share
// a label because they are defined in the same standard. The views point at string literals, so
// they stay valid without the profile.
std::string_view standard_label(Profile const& profile)
{
    using K = Profile::Kind;
    switch (profile.kind) {
    case K::Ua1:
        return "ISO 14289-1";
    case K::Ua2:
        return "ISO 14289-2";
    case K::Wcag22:
        return "WCAG 2.2";
    case K::Wtpdf:
        return "Well-Tagged PDF 1.0";
    case K::Tagged1:
        return "ISO 32000-1";
    case K::Tagged2:
        return "ISO 32000-2";
    case K::Pdfa1a:
    case K::Pdfa1b:
        return "ISO 19005-1";
    case K::Pdfa2a:
    case K::Pdfa2b:
    case K::Pdfa2u:
        return "ISO 19005-2";
    case K::Pdfa3a:
    case K::Pdfa3b:
    case K::Pdfa3u:
        return "ISO 19005-3";
    case K::Pdfa4:
    case K::Pdfa4e:
    case K::Pdfa4f:
        return "ISO 19005-4";
    case K::Custom:
        // Custom leaves the switch and gets the general text after it, as does a value outside the
        // enumeration.
        break;
    }
    return "custom profile";
}

// Tests one finding against the search terms. The title is handed in because it belongs to the
// group. With no terms everything matches, and the location label is not built at all.
bool finding_matches(core::Document const& document, core::LocatedFinding const& finding, std::string_view title,
    std::vector<std::string> const& terms)
{
    if (terms.empty()) {
        return true;
    }
    // The fields are joined into one string, so the terms of one search may be found in different
    // fields, such as one in the rule and another in the location. A finding without a target adds
    // only an empty field.
    std::string const text = lower_case(fmt::format("{} {} {} {} {}", finding.rule, title, finding.description,
        findings::location_label(document, finding), finding.target ? core::target_key(*finding.target) : ""));
    return matches_all(text, terms);
}

// Counts a megabyte as a million bytes: 5,300,000 of 34,000,000 gives "5.3 / 34.0 MB". With an
// unknown total only the amount done is shown.
std::string progress_text(std::uint64_t done, std::optional<std::uint64_t> total)
{
    constexpr double megabyte = 1'000'000.0;
    if (total) {
        return fmt::format(
            "{:.1f} / {:.1f} MB", static_cast<double>(done) / megabyte, static_cast<double>(*total) / megabyte);
    }
    return fmt::format("{:.1f} MB", static_cast<double>(done) / megabyte);
}

// None means that the share is unknown, which covers a total of 0 as well and so avoids dividing
// by it. More bytes than announced are held at 1; 17,000,000 of 34,000,000 gives 0.5.
std::optional<float> progress_fraction(std::uint64_t done, std::optional<std::uint64_t> total)
{
    if (!total || *total == 0) {
        return std::nullopt;
    }
    return static_cast<float>(std::min(1.0, static_cast<double>(done) / static_cast<double>(*total)));
}

// Takes page indices from 0 and prints numbers from 1: 5 hidden findings on indices 2 to 6 give
// "+5 more p3-p7", and a single page is named once. When none of them has a page, the range is
// left out.
std::string more_text(std::size_t hidden, std::optional<std::uint32_t> lowest, std::optional<std::uint32_t> highest)
{
    if (!lowest || !highest) {
        return fmt::format("+{} more", hidden);
    }
    if (*lowest == *highest) {
        // Widened to 64 bits before adding 1, so the largest 32-bit index does not wrap to 0.
        return fmt::format("+{} more p{}", hidden, std::uint64_t {*lowest} + 1);
    }
    return fmt::format("+{} more p{}-p{}", hidden, std::uint64_t {*lowest} + 1, std::uint64_t {*highest} + 1);
}

void show_validation(state::AppState& state)
{
    state::ValidationState& validation = state.validation;
    // Opening the tab is what sets off the search for veraPDF; the user does not have to ask for
    // it.
    if (validation.status.is(Kind::NotChecked)) {
        validation::start_locate(state);
    }
    ImGui::BeginChild("validation-tab", ImGui::GetContentRegionAvail(), ImGuiChildFlags_NavFlattened);
    profile_selector(state);
    ImGui::Dummy({1.0F, 8.0F - ImGui::GetStyle().ItemSpacing.y});
    state_panel(state);
    if (validation.message) {
        coloured_label(*validation.message, palette::error);
    }
    platform::probe::record_value("validation.message", validation.message.value_or(""));
    // Read after the selector and the panel have been drawn, since a click in either may already
    // have started work this frame.
    bool const has_report = state.document && state.document->document.validation;
    // A running job is shown above an existing report, which stays visible below. With a report
    // and no job neither branch applies: there is no Validate button then, and picking another
    // profile is what starts a new run.
    if (validation.validation_job) {
        spinner();
        ImGui::SameLine();
        coloured_label(
            fmt::format("Running {}\u2026", validation.validation_job->profile.display_name()), palette::text);
        ImGui::SameLine();
        // The button call comes first in the condition, so it is drawn even when the job has no
        // cancel flag. Setting the flag only asks the job to stop; this row remains until
        // validation_job is cleared.
        if (button("Cancel", components::ButtonVariant::Ghost, true).clicked && validation.validation_job->cancel) {
            validation.validation_job->cancel->store(true);
        }
        ImGui::Dummy({1.0F, 4.0F});
    } else if (!has_report) {
        // Validate needs both a veraPDF that was found and an open document.
        bool const enabled = validation.status.is(Kind::Found) && state.document;
        if (button("Validate", components::ButtonVariant::Primary, enabled, icons::Icon::ShieldCheck).clicked) {
            validation::start_validation(state);
        }
        ImGui::Dummy({1.0F, 4.0F});
        muted_label("Choose a profile and press Validate to check this file.");
    }
    if (!has_report) {
        // The three early returns of this method record an empty list, so the probe does not keep
        // rows from an earlier frame, and each closes the child begun at the top.
        platform::probe::record_value("validation.findings", std::string {});
        ImGui::EndChild();
        return;
    }
    core::StoredValidation const& report = *state.document->document.validation;
    platform::probe::record_value(
        "validation.report", fmt::format("{}\t{}\t{}", report.profile_name, report.compliant, report.findings.size()));
    // The groups are built once per stored report, not every frame.
    auto& cached = state.document->navigator_caches.finding_groups;
    // The groups hold indices into report.findings, so they must not outlive the report they were
    // made from. The counter stored beside them shows when the report has been replaced.
    if (!cached || cached->report != state.document->navigator_caches.report_counter) {
        cached
            = FindingGroups {state.document->navigator_caches.report_counter, findings::group_by_rule(report.findings)};
    }
    std::vector<findings::FindingGroup> const& groups = cached->groups;
    tiles(state, groups.size());
    ImGui::Dummy({1.0F, 8.0F - ImGui::GetStyle().ItemSpacing.y});
    // Tested before the search is applied, so a report without failures is told apart from a
    // search that finds nothing.
    if (report.findings.empty()) {
        muted_label("No failed checks.");
        platform::probe::record_value("validation.findings", std::string {});
        ImGui::EndChild();
        return;
    }
    std::vector<std::string> const terms = search_words(state.navigator.search);
    // Pairs a group's index with those of its findings that pass the search. Groups left with none
    // are dropped, so no empty headers are drawn.
    std::vector<std::pair<std::size_t, std::vector<std::uint32_t>>> kept;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        std::string const& title = groups[g].title;
        std::vector<std::uint32_t> passing;
        for (std::uint32_t const i : groups[g].findings) {
            if (finding_matches(state.document->document, report.findings[i], title, terms)) {
                passing.push_back(i);
            }
        }
        if (!passing.empty()) {
            kept.emplace_back(g, std::move(passing));
        }
    }
    if (kept.empty()) {
        muted_label(fmt::format("No findings match \u201c{}\u201d.", trim(state.navigator.search)));
        platform::probe::record_value("validation.findings", std::string {});
        ImGui::EndChild();
        return;
    }
    std::optional<std::uint32_t> const current
        = state.document->selection ? findings::finding_for(state, *state.document->selection) : std::nullopt;
    // Reads the request and clears it in one step, so it acts once. The early returns above leave
    // it set, and it then waits for the first frame that draws the list.
    bool const reveal = std::exchange(validation.reveal_finding, false);
    Clicks clicks;
    std::string dump;
    // A child of its own, so only the findings scroll while the selector, the panel and the tiles
    // stay in place.
    ImGui::BeginChild("findings", ImGui::GetContentRegionAvail(), ImGuiChildFlags_NavFlattened);
    a11y::Node list;
    list.id = ImGui::GetID("findings-list");
    list.role = a11y::Role::Tree;
    list.name = "Findings";
    a11y::open_group(std::move(list));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {ImGui::GetStyle().ItemSpacing.x, 4.0F});
    for (auto const& [g, passing] : kept) {
        findings_list(state, groups[g], passing, current, reveal, clicks, dump);
        // A dummy without height still brings one more item spacing, so 8 pixels lie between
        // groups and 4 between the rows within one.
        ImGui::Dummy({1.0F, 0.0F});
    }
    ImGui::PopStyleVar();
    a11y::close_group();
    ImGui::EndChild();
    ImGui::EndChild();
    platform::probe::record_value("validation.findings", dump);
    if (clicks.toggled) {
        // erase returns how many keys it removed. Zero means that the group was open, and it is
        // then added to the closed ones.
        if (!validation.collapsed_groups.erase(*clicks.toggled)) {
            validation.collapsed_groups.insert(*clicks.toggled);
        }
    }
    if (clicks.show_all) {
        // The key is only ever added here, so a group shown in full stays that way and its "more"
        // row does not come back.
        validation.expanded_groups.insert(*clicks.show_all);
    }
    if (clicks.selected) {
        // Comes last because it changes the state from which the report, the groups and the
        // current finding were read above.
        findings::select_finding(state, *clicks.selected);
    }
}

} // namespace quorven::app::navigator::validation_tab

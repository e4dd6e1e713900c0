/*
 * Draws the drawer at the foot of the document view: a resize handle, a strip of tabs with count
 * chips and a short summary, and the body of the active tab. The open flag, the height and the
 * active tab live in state.drawer, which the functions here both read and change. strip_list
 * decides which tabs exist, correct_tab keeps the active one among them, and
 * follow_runs_and_stepper opens the drawer on outside events. show_drawer receives an area that is
 * already laid out, so a change made while drawing takes full effect in the next frame and asks
 * for a repaint.
 */
#include "drawer/drawer.h"

#include "components/drag.h"
#include "components/draw.h"
#include "components/response.h"
#include "drawer/operators.h"
#include "drawer/rows.h"
#include "drawer/tabs.h"
#include "platform/a11y.h"
#include "platform/probe.h"
#include "platform/repaint.h"
#include "theme/tone.h"
#include "units.h"

#include <quorven/core/visual.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <ctime>

namespace quorven::app::drawer {

namespace palette = theme::palette;
namespace a11y = platform::a11y;

namespace {

// The order in these lists is the order on the strip from left to right. The first entry is also
// the fallback of correct_tab when the list has no PaintOrder, so References is the default here.
constexpr std::array objects_list {DrawerTab::References, DrawerTab::Diagnostics, DrawerTab::HitStack};
// Differs from page_list only in having PaintOrder where that one has Operators.
constexpr std::array stepper_list {
    DrawerTab::HitStack, DrawerTab::Diagnostics, DrawerTab::Validation, DrawerTab::PaintOrder, DrawerTab::Speech};
constexpr std::array page_list {
    DrawerTab::HitStack, DrawerTab::Diagnostics, DrawerTab::Validation, DrawerTab::Operators, DrawerTab::Speech};

constexpr theme::Color32 drawer_fill = theme::palette::dock_fill;

bool contains(std::span<DrawerTab const> list, DrawerTab tab)
{
    return std::ranges::find(list, tab) != list.end();
}

// Gives an empty reference when no document is open; callers test the result before they use it.
core::CapturedPageRef current_capture(state::AppState const& state)
{
    return state.document ? state.document->document.captured.ready(state.document->view.page)
                          : core::CapturedPageRef {};
}

// Compares the enumerators directly, so a graver severity must have the higher value. Empty means
// there are no diagnostics, which chip_tone treats like Info.
std::optional<core::Severity> worst_severity(core::Document const& document)
{
    std::optional<core::Severity> worst;
    for (core::Diagnostic const& diagnostic : document.diagnostics) {
        if (!worst || diagnostic.severity > *worst) {
            worst = diagnostic.severity;
        }
    }
    return worst;
}

// The active tab's heavier face changes the width of its label, so tab_strip has to measure and
// draw with the same flag.
theme::FontRef label_font(bool active)
{
    return theme::font(active ? theme::Face::InterMedium : theme::Face::InterRegular, 12.0F);
}

theme::FontRef chip_font()
{
    return theme::font(theme::Face::MonoSemiBold, 10.0F);
}

bool speech_cached(state::AppState const& state)
{
    return state.document->views.speech.contains(state.drawer.speech_preset);
}

// Any validation finding makes the chip bad, whatever its kind. Diagnostics follow their worst
// severity, and a list of nothing but Info stays neutral. The result also decides, through loud,
// which chips survive in a compact strip.
theme::Tone chip_tone(state::AppState const& state, DrawerTab tab)
{
    if (!state.document) {
        return theme::Tone::neutral();
    }
    core::Document const& document = state.document->document;
    if (tab == DrawerTab::Validation && document.validation && !document.validation->findings.empty()) {
        return theme::Tone::bad();
    }
    if (tab == DrawerTab::Diagnostics) {
        std::optional<core::Severity> const worst = worst_severity(document);
        if (worst == core::Severity::Error) {
            return theme::Tone::bad();
        }
        if (worst == core::Severity::Warning) {
            return theme::Tone::warn();
        }
    }
    return theme::Tone::neutral();
}

// Whether a compact strip still shows the chip of a tab that is not active.
bool loud(state::AppState const& state, DrawerTab tab)
{
    return chip_tone(state, tab).kind != theme::Tone::Kind::Neutral;
}

// The size comes from count_chip_size, as it does when the strip is measured, so the painted chip
// fills exactly the room that was reserved for it.
void paint_chip(ImDrawList* draw_list, ImVec2 origin, std::uint64_t count, theme::Tone tone)
{
    ImVec2 const size = count_chip_size(count);
    ImRect const rect {origin, origin + size};
    theme::Color32 fill = palette::control;
    theme::Color32 text = palette::text;
    std::optional<theme::Color32> outline;
    if (tone.kind != theme::Tone::Kind::Neutral) {
        theme::ToneColors const colours = theme::tone_colors(tone);
        fill = colours.fill;
        text = colours.text;
        // An outline in the fill's own colour would not show, so it is left out.
        if (colours.stroke != colours.fill) {
            outline = colours.stroke;
        }
    }
    components::fill_rect(draw_list, rect, fill, size.y / 2.0F);
    if (outline) {
        components::stroke_rect_inside(draw_list, rect, *outline, size.y / 2.0F);
    }
    std::string const digits = std::to_string(count);
    ImVec2 const text_size = components::text_size(chip_font(), digits);
    components::draw_text(draw_list, chip_font(),
        {std::round(rect.GetCenter().x - text_size.x / 2.0F), std::round(rect.GetCenter().y - text_size.y / 2.0F)},
        text, digits);
}

// The strip's tabs and what it shows of each, this frame.
struct StripTab {
    DrawerTab tab;
    std::uint64_t count = 0;
    float label_width = 0.0F;
    // Stays false while the strip is measured; tab_strip sets it once an option has been chosen.
    bool chip = false;
};

// Any preset other than Structure gets the word "approximation" in front. summary_candidates
// passes Structure on purpose to obtain the short form for another preset.
std::string speech_parts(state::SpeechView const& view, state::SpeechPreset preset)
{
    std::string parts;
    if (preset != state::SpeechPreset::Structure) {
        parts = "approximation \u00B7 ";
    }
    return parts + fmt::format("{} spoken \u00B7 {} skipped", view.spoken, view.skipped);
}

// The frame thread's processor time, which a busy machine does not lengthen.
double thread_cpu_ms()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    // Joins both fields into milliseconds: 2 s and 500,000,000 ns give 2500.
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

// For tests: the longest processor time the active tab's body took since
// the tab was last chosen.
void record_body_time(DrawerTab tab, double milliseconds)
{
    std::string const name = "drawer.body_cpu_ms.longest";
    platform::probe::record_value(name,
        platform::probe::keep_figure(
            name, std::to_string(static_cast<int>(tab)), milliseconds, platform::probe::Keep::Largest));
}

// Changes drawer.height by mouse or keyboard and keeps it at min_height or more. The upper limit
// depends on the room available and is applied by panel_height.
void resize_handle(state::DrawerState& drawer)
{
    ImVec2 const origin = ImGui::GetCursorScreenPos();
    ImRect const rect {origin, {origin.x + ImGui::GetContentRegionAvail().x, origin.y + handle_height}};
    ImGuiID const id = ImGui::GetID("drawer-resize");
    ImGui::ItemSize(rect);
    a11y::Node node;
    node.numeric = drawer.height;
    // Reported before ItemAdd, which returns false for a clipped item, so assistive tools still
    // learn of the handle when it is out of view.
    components::report_widget(std::move(node), id, a11y::Role::Splitter, "Resize drawer", rect);
    platform::probe::record_rect("drawer-handle", rect.Min.x, rect.Min.y, rect.Max.x, rect.Max.y);
    if (!ImGui::ItemAdd(rect, id)) {
        return;
    }
    bool hovered = false;
    bool held = false;
    ImGui::ButtonBehavior(rect, id, &hovered, &held);
    float const before = drawer.height;
    if (float const moved = components::drag_move(held).y; moved != 0.0F) {
        // Screen y grows downwards, so an upward drag is negative and makes the drawer taller: a
        // move of -12 turns 200 into 212.
        drawer.height = std::max(drawer.height - moved, min_height);
    }
    components::take_accessibility_actions(id, true);
    // The keyboard moves the handle as the mouse does: Up makes the drawer
    // taller. The arrow keys are the handle's own while it has the focus,
    // or the same press would also move the focus away.
    if (components::has_keyboard_focus(id)) {
        ImGui::SetKeyOwner(ImGuiKey_UpArrow, id);
        ImGui::SetKeyOwner(ImGuiKey_DownArrow, id);
        if (ImGui::IsKeyPressed(ImGuiKey_UpArrow, ImGuiInputFlags_Repeat, id)) {
            drawer.height += 10.0F;
        }
        if (ImGui::IsKeyPressed(ImGuiKey_DownArrow, ImGuiInputFlags_Repeat, id)) {
            drawer.height = std::max(drawer.height - 10.0F, min_height);
        }
    }
    // The area of this frame was fixed before the input was read, so the new height needs another
    // frame to show.
    if (drawer.height != before) {
        platform::request_repaint();
    }
    if (hovered || held || components::has_keyboard_focus(id)) {
        ImGui::GetWindowDrawList()->AddLine({rect.Min.x, rect.Min.y + 1.0F}, {rect.Max.x, rect.Min.y + 1.0F},
            theme::to_imgui(theme::with_alpha(palette::accent, 153)), 2.0F);
    }
    if (hovered) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNS);
    }
}

} // namespace

// The text is more than a caption: tab_strip also uses it as the tab's accessible name and as part
// of its probe key, so a new wording changes those too.
std::string_view tab_label(DrawerTab tab)
{
    switch (tab) {
    case DrawerTab::HitStack:
        return "Hit stack";
    case DrawerTab::Diagnostics:
        return "Diagnostics";
    case DrawerTab::Validation:
        return "Validation";
    case DrawerTab::Operators:
        return "Operators";
    case DrawerTab::PaintOrder:
        return "Paint order";
    case DrawerTab::References:
        return "References";
    case DrawerTab::Speech:
        return "Speech";
    }
    return "Hit stack";
}

// The Objects navigator wins over the stepper when both apply. The spans point at constants with
// static storage, so a caller may keep them.
std::span<DrawerTab const> strip_list(state::AppState const& state)
{
    if (state.navigator.tab == state::NavigatorTab::Objects) {
        return objects_list;
    }
    if (state::stepper_on(state)) {
        return stepper_list;
    }
    return page_list;
}

// Gives the height to lay out and corrects the stored one on the way. A closed drawer returns
// early with drawer.height untouched, so it reopens at its former size.
float panel_height(state::DrawerState& drawer, float available)
{
    if (!drawer.open) {
        return strip_height;
    }
    // Leaves 160 for what shares the space with the drawer. The lower bound keeps the limits in
    // order, which std::clamp requires, when the window is very short. With 500 available and
    // min_height below 340, a stored 400 becomes 340.
    float const largest = std::max(available - 160.0F, min_height);
    // std::clamp would hand a NaN straight back, because comparisons with NaN are false, so it is
    // replaced first.
    float const stored = std::isnan(drawer.height) ? min_height : drawer.height;
    drawer.height = std::clamp(stored, min_height, largest);
    return drawer.height;
}

// Moves the active tab only when the current strip lacks it. Operators turns into Paint order when
// the stepper comes on, while Hit stack stays, as every list has it.
void correct_tab(state::AppState& state)
{
    std::span<DrawerTab const> const list = strip_list(state);
    if (contains(list, state.drawer.tab)) {
        return;
    }
    state.drawer.tab = contains(list, DrawerTab::PaintOrder) ? DrawerTab::PaintOrder : list.front();
}

// Opens the drawer when a new validation run appears or the stepper is switched on, and returns
// whether it did. The seen values make each event count once, so a drawer the user closes
// afterwards stays closed.
bool follow_runs_and_stepper(state::AppState& state)
{
    state::DrawerState& drawer = state.drawer;
    bool opened = false;
    std::optional<state::RunInstant> const& run = state.validation.last_run;
    if (!run) {
        // Forgetting the old run means that the next one counts as new, whatever its instant.
        drawer.seen_run.reset();
    } else if (!drawer.seen_run.has_value() || *drawer.seen_run != *run) {
        drawer.seen_run = run;
        drawer.open = true;
        opened = true;
        // The Objects strip has no Validation tab; there the drawer opens on the tab it already
        // had.
        if (contains(strip_list(state), DrawerTab::Validation)) {
            drawer.tab = DrawerTab::Validation;
        }
    }
    if (state::stepper_on(state) && !drawer.seen_stepper) {
        drawer.open = true;
        opened = true;
    }
    // Updated on every call, also when the stepper goes off, so that switching it on again is
    // noticed.
    drawer.seen_stepper = state::stepper_on(state);
    if (opened) {
        platform::request_repaint();
    }
    return opened;
}

// Opens the drawer on a tab of the caller's choice. The current run and stepper state are marked
// as seen, or the next follow_runs_and_stepper could take a pending run as new and switch to
// Validation.
void open_on(state::AppState& state, DrawerTab tab)
{
    state.drawer.open = true;
    state.drawer.tab = tab;
    state.drawer.seen_run = state.validation.last_run;
    state.drawer.seen_stepper = state::stepper_on(state);
    platform::request_repaint();
}

// Gives the number on a tab's chip, with 0 for results that are not there yet. A 0 can therefore
// mean either nothing found or nothing computed.
std::uint64_t tab_count(state::AppState& state, DrawerTab tab)
{
    if (!state.document) {
        return 0;
    }
    core::Document const& document = state.document->document;
    switch (tab) {
    case DrawerTab::HitStack:
        return state.document->pick_list ? state.document->pick_list->entries.size() : 0;
    case DrawerTab::Diagnostics:
        return document.diagnostics.size();
    case DrawerTab::Validation:
        return document.validation ? document.validation->findings.size() : 0;
    case DrawerTab::Operators:
    case DrawerTab::PaintOrder: {
        auto const page = current_capture(state);
        // The count is held to the largest 32-bit value.
        return page ? std::min<std::uint64_t>(page->ops.size(), 4294967295U) : 0;
    }
    case DrawerTab::References: {
        ReferenceFacts const* facts = references::facts_for(state);
        // Both directions count: the objects this one uses and those that use it.
        return facts ? facts->uses.size() + facts->used_by.size() : 0;
    }
    case DrawerTab::Speech: {
        auto const found = state.document->views.speech.find(state.drawer.speech_preset);
        return found != state.document->views.speech.end() && found->second ? found->second->spoken : 0;
    }
    }
    return 0;
}

// Tries strip_options in order and returns the first in which all the tabs fit, so roomier options
// have to come before tighter ones. If none fits, the last is used anyway and the strip may
// overflow.
std::size_t choose_option(std::span<TabMeasure const> tabs, float available)
{
    for (std::size_t index = 0; index < strip_options.size(); ++index) {
        StripOption const& option = strip_options[index];
        float sum = 0.0F;
        for (TabMeasure const& tab : tabs) {
            sum += option.spacing + tab.label_width;
            if (option.compact ? tab.chip_when_compact : tab.chip) {
                sum += option.label_gap + tab.chip_width;
            }
        }
        // Every tab added a spacing, one more than there are gaps, so one is taken off; the bound
        // of 0 covers an empty list. The 20 is margin, 10 of it left of the first tab. Labels of
        // 50 and 60 with chips of 16, spacing 12 and label gap 4 sum to 174, so they need 162 and
        // fit from an available width of 182.
        if (std::max(sum - option.spacing, 0.0F) <= available - 20.0F) {
            return index;
        }
    }
    return strip_options.size() - 1;
}

// The least width equals the height, so a short number sits in a circle: text 6 wide gives 16 by
// 16, and text 18 wide gives 28 by 16.
ImVec2 count_chip_size(std::uint64_t count)
{
    float const width = components::text_size(chip_font(), std::to_string(count)).x;
    return {std::max(width + 10.0F, 16.0F), 16.0F};
}

// Looks up the decoded length of a stream through a cache kept with the document's views. Empty
// means that there is no document or that the data could not be decoded.
std::optional<std::uint64_t> decoded_size(state::AppState& state, std::uint32_t num, std::uint16_t gen)
{
    if (!state.document) {
        return std::nullopt;
    }
    raw::ObjRef const ref {num, gen};
    auto& decoded = state.document->views.decoded;
    if (auto const found = decoded.find(ref); found != decoded.end()) {
        return found->second;
    }
    std::optional<std::uint64_t> length;
    std::size_t const revisions = state.document->document.raw.revisions.size();
    // The newest revision has index size - 1. The first test stops that from wrapping below zero,
    // and the second makes sure it survives the cast to 32 bits.
    if (revisions > 0 && revisions - 1 <= 4294967295U) {
        auto const data
            = core::visual::decoded_data(state.document->document, num, gen, static_cast<std::uint32_t>(revisions - 1));
        if (data && data->decoded) {
            length = data->decoded->size();
        }
    }
    // A failure is stored as well. The summary asks again in each frame it is shown, and would
    // otherwise repeat a failed decode every time.
    decoded.emplace(ref, length);
    return length;
}

// Units are cut off, not rounded: 119 s reads "1 min" and 7199 s reads "1 h". Hours are the
// largest unit, so a day and an hour reads "25 h". A negative span counts as 0.
std::string ran_ago(std::chrono::nanoseconds since)
{
    auto const seconds = std::max<std::int64_t>(std::chrono::duration_cast<std::chrono::seconds>(since).count(), 0);
    if (seconds < 60) {
        return fmt::format("ran {} s ago", seconds);
    }
    if (seconds < 3600) {
        return fmt::format("ran {} min ago", seconds / 60);
    }
    return fmt::format("ran {} h ago", seconds / 3600);
}

// Uses the steady clock, so setting the system time does not disturb the age of a run. Its
// starting point is arbitrary, so an instant means something only next to another from the same
// clock. 12.25 s is stored as 12 and 250,000,000.
state::RunInstant now_instant()
{
    auto const since = std::chrono::steady_clock::now().time_since_epoch();
    auto const seconds = std::chrono::floor<std::chrono::seconds>(since);
    return {seconds.count(),
        static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count())};
}

// Returns alternative texts for the right end of the strip, in order of preference. pick_summary
// takes the first that fits and shortens the last if none does, so the order matters. An empty
// list means that no summary is drawn.
std::vector<std::string> summary_candidates(state::AppState& state, DrawerTab tab)
{
    switch (tab) {
    case DrawerTab::HitStack: {
        std::vector<std::string> parts;
        // Indexed by the numeric value of pick_mode, so the entries must follow the order of the
        // enumerators. All is ruled out before the lookup.
        static constexpr std::array<std::string_view, 6> modes {
            "", "Tags", "Content", "Annotations", "Boxes", "Artifacts"};
        if (state.view.pick_mode != state::PickMode::All) {
            parts.push_back(fmt::format("picking {}", modes[static_cast<std::size_t>(state.view.pick_mode)]));
        }
        if (state.document && state.document->pick_list) {
            double scale = 1.0;
            auto const& pages = state.document->document.pages;
            // A page can declare a user unit larger than a point, and the click is stored in page
            // units. With a user unit of 2, a coordinate of 100 is 200 points before it is
            // converted to the chosen unit. Zero or negative values leave the scale at 1.
            if (state.document->view.page < pages.size() && pages[state.document->view.page].user_unit > 0.0) {
                scale = pages[state.document->view.page].user_unit;
            }
            auto shown = [&](double value) {
                return units::format_decimal(value * scale * units::per_point(state.unit), units::decimals(state.unit));
            };
            parts.push_back(fmt::format("click @ {}, {} {}", shown(state.document->pick_list->point[0]),
                shown(state.document->pick_list->point[1]), units::suffix(state.unit)));
        }
        if (parts.empty()) {
            return {};
        }
        return {parts.size() == 2 ? parts[0] + " \u00B7 " + parts[1] : parts[0]};
    }
    case DrawerTab::Diagnostics:
        // Tested first, so the filter is the text shown even when sorting by severity is on too.
        if (state.drawer.diagnostics_page_box_filter) {
            return {"filtered: page boxes"};
        }
        if (state.document->validation_by_severity) {
            return {"sorted by severity"};
        }
        return {};
    case DrawerTab::Validation: {
        if (!state.document || !state.document->document.validation) {
            return {};
        }
        core::StoredValidation const& report = *state.document->document.validation;
        std::vector<std::string> parts;
        if (report.verapdf_version) {
            parts.push_back(fmt::format("veraPDF {}", *report.verapdf_version));
        }
        state::ValidationState const& validation = state.validation;
        // A run known to the app state supplies the profile, the age and the duration. Without
        // one, the profile name stored in the report stands in and no age is given.
        if (validation.last_run) {
            if (validation.last_profile) {
                parts.push_back(validation.last_profile->display_name());
            }
            state::RunInstant const now = now_instant();
            // The fields are widened to signed before the subtraction, since the difference may be
            // negative. From 10 s 900,000,000 ns to 12 s 100,000,000 ns is 2 s less 800,000,000
            // ns, or 1.2 s, shown as "ran 1 s ago".
            auto const since = std::chrono::seconds(now.seconds - validation.last_run->seconds)
                + std::chrono::nanoseconds(static_cast<std::int64_t>(now.nanoseconds)
                    - static_cast<std::int64_t>(validation.last_run->nanoseconds));
            parts.push_back(ran_ago(since));
            parts.push_back(
                fmt::format("{:.1f} s", std::chrono::duration<double>(validation.last_run_duration).count()));
        } else if (!report.profile_name.empty()) {
            parts.push_back(report.profile_name);
        }
        std::string joined;
        for (std::string const& part : parts) {
            if (!joined.empty()) {
                joined += " \u00B7 ";
            }
            joined += part;
        }
        return joined.empty() ? std::vector<std::string> {} : std::vector<std::string> {joined};
    }
    case DrawerTab::Operators: {
        if (!state.document || !state.document->selection) {
            return {};
        }
        // Stays empty unless an operator or a glyph is selected; both name a page and the operator
        // that drew there.
        std::optional<std::uint32_t> exec;
        std::uint32_t page = 0;
        if (auto const* op = state.document->selection->get_if<core::SelectionTarget::Operator>()) {
            exec = op->exec_index;
            page = op->page;
        } else if (auto const* glyph = state.document->selection->get_if<core::SelectionTarget::Glyph>()) {
            exec = glyph->exec_index;
            page = glyph->page;
        }
        auto const capture = current_capture(state);
        // The selection may belong to another page or have no capture to match. The index is used
        // only if it is in range and the entry found there carries the same exec_index, so the
        // stream named is the one the selection came from.
        if (!exec || page != state.document->view.page || !capture || *exec >= capture->ops.size()
            || capture->ops[*exec].exec_index != *exec) {
            return {};
        }
        core::Document const& document = state.document->document;
        core::capture::ContentSource const& source = capture->ops[*exec].source;
        std::string text = fmt::format("stream {}", operators::stream_label(document, page, source));
        // The stream label stands alone when the content has no stream reference or its decoded
        // size is unknown.
        if (auto const ref = operators::content_stream_ref(document, page, source)) {
            if (auto const length = decoded_size(state, ref->num, ref->generation)) {
                text += fmt::format(" \u00B7 decoded {} B", units::format_count(*length));
            }
        }
        return {text};
    }
    case DrawerTab::PaintOrder:
        return {"\u2190 \u2192 step \u00B7 \u21E7 next visible change"};
    case DrawerTab::References:
        return {"what this object points to, and what points to it"};
    case DrawerTab::Speech: {
        auto const found = state.document->views.speech.find(state.drawer.speech_preset);
        if (found == state.document->views.speech.end() || !found->second) {
            return {};
        }
        state::SpeechPreset const preset = state.drawer.speech_preset;
        std::string const parts = speech_parts(*found->second, preset);
        std::string_view const reader = speech::reader_short_label(preset);
        std::vector<std::string> candidates {fmt::format("{} \u00B7 {}", reader, parts)};
        // Short of room, the reader's name stays and the word
        // "approximation" goes: the reader bar's pill says it too.
        if (preset != state::SpeechPreset::Structure) {
            candidates.push_back(
                fmt::format("{} \u00B7 {}", reader, speech_parts(*found->second, state::SpeechPreset::Structure)));
        }
        // The last choice drops the reader's name, and it is the one pick_summary cuts short.
        // Structure has two candidates, the other presets three.
        candidates.push_back(parts);
        return candidates;
    }
    }
    return {};
}

std::string pick_summary(std::span<std::string const> candidates, theme::FontRef font, float width)
{
    for (std::string const& candidate : candidates) {
        if (components::text_size(font, candidate).x <= width) {
            return candidate;
        }
    }
    // No candidate fits, so the last one is shortened to the width instead of leaving the space
    // blank.
    return candidates.empty() ? std::string {} : fit_text(font, candidates.back(), width).text;
}

// Works in two passes. The first measures each tab without drawing, because the spacing and the
// set of chips depend on the total width; the second places, draws and handles clicks. The summary
// then takes the room that is left.
void tab_strip(state::AppState& state, ImRect const& area)
{
    ImVec2 const origin = ImGui::GetCursorScreenPos();
    ImRect const strip {origin, {area.Max.x, origin.y + strip_height}};
    ImGui::ItemSize(strip);
    platform::probe::record_rect("drawer-strip", strip.Min.x, strip.Min.y, strip.Max.x, strip.Max.y);
    ImGuiID const strip_id = ImGui::GetID("drawer-strip");
    components::open_group(strip_id, a11y::Role::TabList, "Drawer tabs", strip);

    std::span<DrawerTab const> const list = strip_list(state);
    bool const speech_ready = speech_cached(state);
    std::vector<StripTab> tabs;
    std::vector<TabMeasure> measures;
    for (DrawerTab const tab : list) {
        bool const active = tab == state.drawer.tab;
        StripTab shown {tab, tab_count(state, tab), components::text_size(label_font(active), tab_label(tab)).x};
        // Until speech has been computed for the preset, its count would be a misleading 0, so the
        // tab goes without a chip.
        bool const has_chip = tab != DrawerTab::Speech || speech_ready;
        // tabs and measures are filled side by side and share their indices in the second pass. A
        // compact strip keeps only the chips of the active tab and of tabs with something to warn
        // about.
        measures.push_back(
            {shown.label_width, count_chip_size(shown.count).x, has_chip, has_chip && (active || loud(state, tab))});
        tabs.push_back(shown);
    }
    std::size_t const chosen = choose_option(measures, strip.GetWidth());
    StripOption const& option = strip_options[chosen];
    platform::probe::record_value("drawer.strip_option", static_cast<double>(chosen + 1));

    ImDrawList* draw_list = ImGui::GetWindowDrawList();
    float x = strip.Min.x + 10.0F;
    float const centre_y = strip.GetCenter().y;
    for (std::size_t index = 0; index < tabs.size(); ++index) {
        StripTab& tab = tabs[index];
        bool const active = tab.tab == state.drawer.tab;
        tab.chip = option.compact ? measures[index].chip_when_compact : measures[index].chip;
        float const chip_width = tab.chip ? option.label_gap + measures[index].chip_width : 0.0F;
        ImRect const content {{x, strip.Min.y}, {x + tab.label_width + chip_width, strip.Max.y}};
        // The click area reaches 2 past the content on each side. x advances from the content
        // alone, so these margins do not upset the widths choose_option worked with.
        ImRect const click {{content.Min.x - 2.0F, strip.Min.y}, {content.Max.x + 2.0F, strip.Max.y}};
        // The ID comes from the tab's value, not its position, because positions differ between
        // lists: Hit stack is third for Objects and first elsewhere.
        ImGuiID const id = ImGui::GetID(static_cast<int>(tab.tab) + 1000);
        std::string const label(tab_label(tab.tab));
        a11y::Node node;
        node.selected = active;
        components::report_widget(std::move(node), id, a11y::Role::Tab, label, click);
        platform::probe::record_rect("drawer-tab:" + label, click.Min.x, click.Min.y, click.Max.x, click.Max.y);
        bool hovered = false;
        bool clicked = false;
        if (ImGui::ItemAdd(click, id)) {
            bool held = false;
            clicked = ImGui::ButtonBehavior(click, id, &hovered, &held);
        }
        // The call stands before the "or" so that it runs in every case; after it, a mouse click
        // would skip it. It also covers a tab that ItemAdd found clipped.
        clicked = components::take_accessibility_actions(id, true) || clicked;
        ImRect const background {{click.Min.x - 4.0F, click.Min.y + 6.0F}, {click.Max.x + 4.0F, click.Max.y - 6.0F}};
        if (hovered && !active) {
            components::fill_rect(draw_list, background, palette::hairline, 4.0F);
        }
        if (components::has_keyboard_focus(id)) {
            components::stroke_rect_inside(draw_list, background, palette::accent, 4.0F);
        }
        if (hovered) {
            ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        }
        theme::FontRef const font = label_font(active);
        components::draw_text(draw_list, font, {x, std::round(centre_y - font.size * 0.5F - 1.0F)},
            active || hovered ? palette::strong_text : palette::text, label);
        if (tab.chip) {
            ImVec2 const size = count_chip_size(tab.count);
            paint_chip(draw_list, {x + tab.label_width + option.label_gap, std::round(centre_y - size.y / 2.0F)},
                tab.count, chip_tone(state, tab.tab));
        }
        // The underline marks a body on show, so a closed drawer has none, although it still
        // remembers its active tab.
        if (active && state.drawer.open) {
            draw_list->AddLine({click.Min.x, strip.Max.y - 2.0F}, {click.Max.x, strip.Max.y - 2.0F},
                theme::to_imgui(palette::accent), 2.0F);
        }
        if (clicked) {
            // A click on the active tab closes an open drawer. Any other click opens the drawer,
            // or keeps it open, on the clicked tab.
            if (state.drawer.open && active) {
                state.drawer.open = false;
            } else {
                state.drawer.tab = tab.tab;
                state.drawer.open = true;
            }
            // The centre column was laid out for the old drawer already.
            platform::request_repaint();
        }
        x = content.Max.x + option.spacing;
    }
    a11y::close_group();

    if (state.drawer.open) {
        std::vector<std::string> const candidates = summary_candidates(state, state.drawer.tab);
        float const right = strip.Max.x - 12.0F;
        // x has moved one spacing past the last tab, so that is taken back before a gap of 10 is
        // kept. With right at 788, x at 412 and a spacing of 12, the summary gets 788 - 400 - 10 =
        // 378.
        float const width = std::max(right - (x - option.spacing) - 10.0F, 0.0F);
        if (!candidates.empty() && width > 0.0F) {
            theme::FontRef const font = mono(10.0F);
            std::string const summary = pick_summary(candidates, font, width);
            float const text_width = components::text_size(font, summary).x;
            ImVec2 const at {std::round(right - text_width), std::round(centre_y - font.size * 0.5F - 1.0F)};
            components::draw_text(draw_list, font, at, palette::muted_text, summary);
            platform::probe::record_value("drawer.summary", summary);
            components::report_widget({}, ImGui::GetID("drawer-summary"), a11y::Role::Label, summary,
                {at, {at.x + text_width, at.y + font.size}});
        } else {
            platform::probe::record_value("drawer.summary", std::string {});
        }
    }
}

void tab_body(state::AppState& state)
{
    switch (state.drawer.tab) {
    case DrawerTab::HitStack:
        hit_stack::show(state);
        break;
    case DrawerTab::Diagnostics:
        diagnostics::show(state);
        break;
    case DrawerTab::Validation:
        validation::show(state);
        break;
    case DrawerTab::Operators:
        operators::show(state);
        break;
    case DrawerTab::PaintOrder:
        paint_order::show(state);
        break;
    case DrawerTab::References:
        references::show_references_tab(state);
        break;
    case DrawerTab::Speech:
        speech::show_speech_tab(state);
        break;
    }
}

// Draws the whole drawer inside the given area. The order matters: speech is brought up to date
// before the strip reads it, and the strip handles clicks before the body is drawn.
void show_drawer(state::AppState& state, ImRect const& area)
{
    platform::probe::record_rect("drawer", area.Min.x, area.Min.y, area.Max.x, area.Max.y);
    platform::probe::record_value("drawer.height", static_cast<double>(area.GetHeight()));
    ImGui::SetCursorScreenPos(area.Min);
    ImGui::PushStyleColor(ImGuiCol_ChildBg, theme::to_imgui(drawer_fill));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0.0F, 0.0F});
    ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, 0.0F);
    ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 0.0F);
    ImGui::BeginChild("drawer", area.GetSize(), ImGuiChildFlags_NavFlattened,
        ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoSavedSettings);
    // The child window takes these styles when it begins, so they are removed at once and do not
    // reach the contents.
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor();
    components::open_group(ImGui::GetID("drawer-panel"), a11y::Role::Group, "Drawer", area);
    // A hairline separates the drawer from the document view above it.
    ImGui::GetWindowDrawList()->AddLine(
        area.Min, {area.Max.x, area.Min.y}, theme::to_imgui(palette::badge_stroke), 1.0F);
    // Without vertical spacing the handle and the strip touch, and the body's position follows
    // from their heights alone.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {ImGui::GetStyle().ItemSpacing.x, 0.0F});
    if (state.drawer.open) {
        if (state.drawer.tab == DrawerTab::Speech && state.document) {
            // The result is dropped: the call is made ahead of tab_strip, which reads views.speech
            // for the chip and the summary.
            static_cast<void>(speech::current_speech(state));
        }
        resize_handle(state.drawer);
    }
    tab_strip(state, area);
    ImGui::PopStyleVar();
    // Tested again because a click in tab_strip may just have opened or closed the drawer.
    if (state.drawer.open) {
        ImVec2 const cursor = ImGui::GetCursorScreenPos();
        ImRect const body {{area.Min.x + 10.0F, cursor.y + 4.0F}, {area.Max.x - 10.0F, area.Max.y - 4.0F}};
        // A drawer opened by this frame's click still has the area of a closed one. If that is
        // just strip_height tall, the body comes out at -8, and BeginChild gives zero and negative
        // sizes a meaning of their own. The body then waits for the next frame.
        if (body.GetHeight() > 0.0F && body.GetWidth() > 0.0F) {
            ImGui::SetCursorScreenPos(body.Min);
            ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0.0F, 0.0F});
            ImGui::BeginChild("drawer-body", body.GetSize(), ImGuiChildFlags_NavFlattened,
                ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse
                    | ImGuiWindowFlags_NoSavedSettings);
            ImGui::PopStyleVar();
            platform::probe::record_rect("drawer-body", body.Min.x, body.Min.y, body.Max.x, body.Max.y);
            double const started = platform::probe::test_dir() ? thread_cpu_ms() : 0.0;
            // Noted beforehand, so the time is booked to the tab that was drawn even if its body
            // switches to another.
            DrawerTab const shown = state.drawer.tab;
            tab_body(state);
            if (platform::probe::test_dir()) {
                record_body_time(shown, thread_cpu_ms() - started);
            }
            ImGui::EndChild();
        }
    }
    // Closed in the reverse order of opening: the accessibility group was opened inside the child
    // window.
    a11y::close_group();
    ImGui::EndChild();
}

} // namespace quorven::app::drawer

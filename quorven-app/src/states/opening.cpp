/*
 * Shows the progress of a file that is being loaded, and can cancel it. Each frame is worked out
 * afresh from the stages, one optional pair of done and total per step: from them come the state
 * of each row, the counts, the bar and the facts line. The first page is drawn from its own page
 * cache before the card, so that the card covers it where they overlap. Another frame is requested
 * while a step runs or a page render is pending. Cancelling destroys the opening that the drawing
 * code refers to, so it comes after all drawing.
 */
#include "states/opening.h"

#include "center/bytes.h"
#include "center/canvas/paint.h"
#include "components/draw.h"
#include "components/icons.h"
#include "components/layout.h"
#include "components/response.h"
#include "platform/a11y.h"
#include "platform/memory.h"
#include "platform/probe.h"
#include "platform/repaint.h"
#include "state/app_state.h"
#include "states/screen_kit.h"
#include "theme/theme.h"
#include "units.h"

#include <quorven/core/format.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <numbers>
#include <vector>

namespace quorven::app::states::opening {

namespace {

namespace a11y = platform::a11y;
namespace palette = theme::palette;
using theme::Color32;

constexpr Color32 card_fill = theme::palette::screen_background;
constexpr Color32 card_stroke = palette::control_hovered;
constexpr float column_width = 384.0F;
constexpr float card_margin = 28.0F;
constexpr float step_height = 25.0F;
constexpr float bar_height = 6.0F;
constexpr float bottom_row_height = 18.0F;
// The card's usual height, which centres it in the area.
constexpr float nominal_card_height = 343.0F;
constexpr float marker_radius = 6.5F;
constexpr float marker_stroke = 1.25F;
// The spinner turns once a second; it needs about 30 frames a second.
constexpr double spinner_frame_seconds = 0.033;

// The words of one step. A row reads prefix, count and noun, as in "xref + 3 revisions".
struct StepNouns {
    std::string_view label;
    // The done form's text before and after the count, singular and plural.
    std::string_view prefix;
    std::string_view singular;
    std::string_view plural;
};

// The position here is the step's index in Stages. capture_step and the indices 1 and 2 in
// facts_line rely on this order, so a step that is moved or inserted must change them as well.
constexpr std::array<StepNouns, step_count> steps {{
    {"Read file structure", "xref + ", "revision", "revisions"},
    {"Index objects", "", "object", "objects"},
    {"Read page tree", "", "page", "pages"},
    {"Capture page content", "", "page", "pages"},
    {"Build structure tree", "", "element", "elements"},
}};

// The one step whose running text shows progress as well as the total; see step_count_text.
constexpr std::size_t capture_step = 3;

// Tells whether the load has moved past `step`. The step must be below step_count, or the start
// would lie beyond the end; for the last step the range is empty and the answer is false.
bool later_step_reported(Stages const& stages, std::size_t step)
{
    return std::any_of(stages.begin() + static_cast<std::ptrdiff_t>(step) + 1, stages.end(),
        [](auto const& stage) { return stage.has_value(); });
}

// A total of 0 never counts as finished, so a report of 0 of 0 leaves a step running until a later
// one reports.
bool finished(std::optional<std::pair<std::uint64_t, std::uint64_t>> const& stage)
{
    return stage && stage->second > 0 && stage->first == stage->second;
}

std::string counted(std::uint64_t n, std::string_view singular, std::string_view plural)
{
    return fmt::format("{} {}", units::format_count(n), core::plural(n, singular, plural));
}

// `step` is not checked here; the caller must have made sure that it is below step_count.
std::string done_form(std::size_t step, std::uint64_t n)
{
    StepNouns const& nouns = steps[step];
    return std::string {nouns.prefix} + counted(n, nouns.singular, nouns.plural);
}

// These words go into the recorded values and the accessible names, not onto the screen.
char const* state_word(StepState state)
{
    switch (state) {
    case StepState::Waiting:
        return "waiting";
    case StepState::Running:
        return "running";
    case StepState::Done:
        return "done";
    }
    return "";
}

// The open arc of a running marker: 13 points 10° apart from the angle the
// clock gives, so that it turns once a second.
void draw_spinner(ImDrawList* draw_list, ImVec2 centre, double time)
{
    constexpr double two_pi = 2.0 * std::numbers::pi;
    // The remainder keeps the angle within one turn however long the program runs: a time of 2.25
    // seconds gives a quarter turn.
    double const start = std::fmod(time * two_pi, two_pi);
    // Thirteen points have twelve gaps of 10° between them, so the arc covers 120°, a third of the
    // ring.
    std::array<ImVec2, 13> points {};
    for (std::size_t k = 0; k < points.size(); ++k) {
        double const angle = start + static_cast<double>(k) * std::numbers::pi / 18.0;
        points[k] = {centre.x + marker_radius * static_cast<float>(std::cos(angle)),
            centre.y + marker_radius * static_cast<float>(std::sin(angle))};
    }
    draw_list->AddPolyline(
        points.data(), static_cast<int>(points.size()), theme::to_imgui(palette::accent), marker_stroke);
}

// One step row; returns whether it is running (and so needs the spinner's
// frames).
bool draw_step(ImDrawList* draw_list, Stages const& stages, std::size_t step, ImRect const& row)
{
    StepState const state = step_state(stages, step);
    float const cy = row.GetCenter().y;
    // 7 points in is also the middle of the 14 point box that the check is painted in, so ring and
    // check share a centre.
    ImVec2 const centre {row.Min.x + 7.0F, cy};
    bool const done = state == StepState::Done;
    // The ring is drawn in all three states; the running arc or the check is painted on top of it.
    draw_list->AddCircle(
        centre, marker_radius, theme::to_imgui(done ? palette::good : palette::control_hovered), 0, marker_stroke);
    if (done) {
        icons::paint_icon(
            draw_list, icons::Icon::Check, row.Min.x, cy - 7.0F, row.Min.x + 14.0F, cy + 7.0F, 8.0F, palette::good);
    } else if (state == StepState::Running) {
        draw_spinner(draw_list, centre, ImGui::GetTime());
    }
    theme::FontRef const label_font = inter(12.0F);
    std::string_view const label = step_label(step);
    ImVec2 const label_size = components::text_size(label_font, label);
    components::draw_text(draw_list, label_font, {row.Min.x + 25.0F, cy - label_size.y / 2.0F},
        state == StepState::Waiting ? palette::muted_text : palette::strong_text, label);
    // Empty for a step that has not reported, and for a running one whose total is still 0. The
    // right end of the row then stays blank.
    std::optional<std::string> const count = step_count_text(stages, step);
    if (count) {
        theme::FontRef const count_font = mono(10.0F);
        ImVec2 const count_size = components::text_size(count_font, *count);
        components::draw_text(
            draw_list, count_font, {row.Max.x - count_size.x, cy - count_size.y / 2.0F}, palette::muted_text, *count);
    }

    // The step's number makes the key, and the ImGui id made from it below, different for each
    // row.
    std::string const key = fmt::format("opening.step.{}", step);
    platform::probe::record_value(key + ".state", std::string {state_word(state)});
    platform::probe::record_value(key + ".count", count.value_or(""));
    record("opening-step-" + std::to_string(step), row);
    // Gives, for example, "Index objects, done, 1 object"; without a count it ends after the
    // state.
    std::string name = fmt::format("{}, {}", label, state_word(state));
    if (count) {
        name += ", " + *count;
    }
    a11y::Node node;
    // Marks the running row for assistive technology, which can't see the spinner.
    node.selected = state == StepState::Running;
    components::report_widget(std::move(node), ImGui::GetID(key.c_str()), a11y::Role::ListItem, std::move(name), row);
    return state == StepState::Running;
}

// The clickable "Cancel" at the right end of the bottom row; returns whether
// it was activated.
bool cancel_control(ImDrawList* draw_list, ImRect const& row)
{
    theme::FontRef const font = inter(11.0F);
    ImVec2 const text_extent = components::text_size(font, "Cancel");
    // The area is 8 points wider than the text, 4 on each side. With text 36 wide and the row
    // ending at 400 the area runs from 356 to 400 and the text from 360 to 396.
    ImRect const area {{row.Max.x - text_extent.x - 8.0F, row.Min.y}, row.Max};
    ImGuiID const id = ImGui::GetID("opening-cancel");
    a11y::Node node;
    components::report_widget(std::move(node), id, a11y::Role::Button, "Cancel", area);
    record("opening-cancel", area);
    bool hovered = false;
    bool held = false;
    bool clicked = false;
    // ItemAdd has to register the item before ButtonBehavior handles it. It returns false when the
    // item is clipped away, and the mouse is then not looked at.
    if (ImGui::ItemAdd(area, id)) {
        clicked = ImGui::ButtonBehavior(area, id, &hovered, &held);
    }
    // Outside the test above, so that assistive technology can also activate the control while it
    // is scrolled out of view.
    if (components::take_accessibility_actions(id, true)) {
        clicked = true;
    }
    if (hovered) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    }
    if (components::has_keyboard_focus(id)) {
        components::stroke_rect_inside(draw_list, area, palette::accent, 4.0F);
    }
    components::draw_text(draw_list, font, {row.Max.x - 4.0F - text_extent.x, row.GetCenter().y - text_extent.y / 2.0F},
        hovered ? palette::strong_text : palette::text, "Cancel");
    return clicked;
}

// The stored result of one attempt to make a logo texture; the invalid id stands for a failed one.
struct LogoTexture {
    ImTextureID texture = ImTextureID_Invalid;
};

ImTextureID logo_texture(LogoImage const& image)
{
    // The texture is stored under its name alone. Two images with different pixel sizes therefore
    // need different names, or the second would get the first one's texture.
    ImGuiID const key = ImHashStr(image.texture_name.data(), image.texture_name.size());
    platform::UiMemory& memory = platform::ui_memory();
    // A stored entry is returned even when its id is invalid, so the caller has to check the id.
    if (LogoTexture const* stored = memory.find<LogoTexture>(key)) {
        return stored->texture;
    }
    std::vector<std::uint8_t> const pixels = icons::rasterise(logo_document(), image.pixels, image.pixels);
    LogoTexture made;
    if (!pixels.empty()) {
        made.texture = icons::make_texture(pixels.data(), image.pixels, image.pixels);
    }
    // A failure is kept too, so that it is not retried every frame.
    memory.store(key, made);
    return made.texture;
}

// The first page, drawn from the file's bytes while the load goes on, fitted
// into `room` at its top. Its size is known once it is drawn, so it is asked
// for at the scale that fits a US Letter page's height.
void show_first_page(state::AppState& state, open::Opening const& opening, ImDrawList* draw_list, ImRect const& room)
{
    page_cache::PageCache& cache = state.opening_page;
    constexpr float smallest_side = 48.0F;
    // Without a worker there is no page to ask for. The size test also catches a room whose width
    // or height is negative because the window is small.
    if (std::holds_alternative<page_cache::NotStarted>(cache.worker) || room.GetWidth() < smallest_side
        || room.GetHeight() < smallest_side) {
        return;
    }
    constexpr float letter_width = 612.0F;
    constexpr float letter_height = 792.0F;
    ImGuiIO const& io = ImGui::GetIO();
    // A framebuffer scale of 0 is replaced by 1, so that the request never has a scale of nothing.
    float const pixels_per_point = io.DisplayFramebufferScale.x > 0.0F ? io.DisplayFramebufferScale.x : 1.0F;
    page_cache::RenderRequest request;
    // A room 396 points high gives a scale of 0.5 before the display's pixels are taken into
    // account.
    request.scale16 = center::canvas::scale16_for(
        room.GetHeight() / letter_height, pixels_per_point, letter_width, letter_height, textures::max_side());
    // Results are collected before the lookup, so a page that has just been finished can be shown
    // in this frame.
    page_cache::poll_results(cache);
    // The worker is running, so the lookup never makes a renderer.
    page_cache::Lookup const lookup = page_cache::look_up(cache, request, [] {
        return page_cache::RendererMaker {[] {
            return std::expected<page_cache::Renderer, page_cache::OpenError>(
                std::unexpected(page_cache::OpenError::stopped()));
        }};
    });
    // A finished render would not by itself cause a new frame here, so one is asked for 50
    // milliseconds later.
    if (!cache.pending.empty()) {
        platform::request_repaint_after(0.05);
    }
    // A width or height of 0 must stop here, since the fit below divides by both.
    if (lookup.error || lookup.shown == nullptr || lookup.shown->width == 0 || lookup.shown->height == 0) {
        return;
    }
    page_cache::RenderedPage const& shown = *lookup.shown;
    // The smaller ratio makes the whole page fit. A page of 600 by 800 pixels in a room of 300 by
    // 600 gets min(0.5, 0.75) = 0.5 and is drawn at 300 by 400.
    float const fit = std::min(
        room.GetWidth() / static_cast<float>(shown.width), room.GetHeight() / static_cast<float>(shown.height));
    ImVec2 const size {
        std::floor(static_cast<float>(shown.width) * fit), std::floor(static_cast<float>(shown.height) * fit)};
    // Centred across the room but kept at its top, on whole points.
    ImVec2 const at {std::floor(room.GetCenter().x - size.x / 2.0F), room.Min.y};
    ImRect const page {at, at + size};
    draw_list->AddImage(ImTextureRef((*shown.texture())->id()), page.Min, page.Max);
    components::stroke_rect_inside(draw_list, page, card_stroke, 0.0F);
    record("opening-first-page", page);
    a11y::Node node;
    node.value = "Shown while the file loads";
    components::report_widget(std::move(node), ImGui::GetID("opening-first-page"), a11y::Role::Canvas, "Page 1", page);
    // The flag lets the time be recorded once only, and a placeholder does not count as the first
    // page.
    if (!lookup.placeholder && !cache.first_shown) {
        cache.first_shown = true;
        platform::probe::record_first_page_drawn();
        platform::probe::record_value("opening.first_page_ms",
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - opening.started).count());
    }
}

} // namespace

// A step counts as done as soon as a later one has reported, even if its own numbers are short or
// missing. With 1 of 1, then 40 of 100 and nothing after, the states are done, running and
// waiting; a report from the third step turns the second to done.
StepState step_state(Stages const& stages, std::size_t step)
{
    if (step >= step_count) {
        return StepState::Waiting;
    }
    if (later_step_reported(stages, step) || finished(stages[step])) {
        return StepState::Done;
    }
    return stages[step] ? StepState::Running : StepState::Waiting;
}

std::string_view step_label(std::size_t step)
{
    return step < step_count ? steps[step].label : std::string_view {};
}

// None for an index out of range and for a step without its own report, even if step_state calls
// it done because a later one has reported.
std::optional<std::string> step_count_text(Stages const& stages, std::size_t step)
{
    if (step >= step_count || !stages[step]) {
        return std::nullopt;
    }
    auto const [done, total] = *stages[step];
    // A done step shows its total, not the amount reached: one left at 40 of 100 reads as 100. A
    // total of 0 is shown here too.
    if (step_state(stages, step) == StepState::Done) {
        return done_form(step, total);
    }
    // While a step runs, a total of 0 says nothing yet, so no count is shown.
    if (total == 0) {
        return std::nullopt;
    }
    // Reads like "12 / 300 pages". The other running steps show their total alone, in the same
    // words as when they are done.
    if (step == capture_step) {
        return fmt::format("{} / {} pages", units::format_count(done), units::format_count(total));
    }
    return done_form(step, total);
}

// Every step weighs the same, whatever its size. With five steps, two passed and the third at 50
// of 100, the sum is 2.5 and the result 0.5.
float progress_fraction(Stages const& stages)
{
    double sum = 0.0;
    for (std::size_t step = 0; step < step_count; ++step) {
        // Tested first, so a step that was passed counts in full even with a short or missing
        // report of its own, as in step_state.
        if (later_step_reported(stages, step)) {
            sum += 1.0;
        } else if (auto const& stage = stages[step]; stage && stage->second > 0) {
            // A done amount above the total counts as 1, so one step can't fill another's share of
            // the bar.
            sum += stage->first >= stage->second
                ? 1.0
                : static_cast<double>(stage->first) / static_cast<double>(stage->second);
        }
    }
    return std::clamp(static_cast<float>(sum / static_cast<double>(step_count)), 0.0F, 1.0F);
}

std::string facts_line(std::optional<std::uint64_t> file_size, Stages const& stages)
{
    std::vector<std::string> parts;
    if (file_size) {
        parts.push_back(center::format_bytes(*file_size));
    }
    // A total is shown only once its step is over. The test also requires the step's own report,
    // because the callers read the pair right after it.
    auto known = [&stages](std::size_t step) {
        return stages[step] && (later_step_reported(stages, step) || finished(stages[step]));
    };
    if (known(1)) {
        parts.push_back(counted(stages[1]->second, "object", "objects"));
    }
    if (known(2)) {
        parts.push_back(counted(stages[2]->second, "page", "pages"));
    }
    // With nothing known the result is an empty string, which show checks before it reports the
    // label.
    return fmt::format("{}", fmt::join(parts, " \u00B7 "));
}

void show(state::AppState& state, ImRect const& area)
{
    if (!state.opening) {
        return;
    }
    // A reference into the state. It is valid until cancel resets the opening, which is why that
    // call stands at the very end.
    open::Opening const& opening = *state.opening;
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    ImDrawList* draw_list = window->DrawList;
    // The panel's origin, which moves when it scrolls.
    ImVec2 const origin = ImGui::GetCursorScreenPos();

    std::string const title = "Opening " + open::display_name(opening.path);
    std::string const facts = facts_line(opening.file_size, opening.stages);
    theme::FontRef const title_font = theme::font(theme::Face::InterSemiBold, 15.0F);
    theme::FontRef const facts_font = mono(10.0F);
    // The title wraps at the column's width, so a long file name makes it, and the card with it,
    // taller.
    ImVec2 const title_size = components::text_size(title_font, title, column_width);
    float const facts_height = components::text_size(facts_font, facts).y;
    // The sum must match the steps of `y` below, because the card is filled before its content is
    // drawn. The fixed parts make 255 with five steps; a title of 19 and facts of 13 bring it to
    // 287, and the margins to 343.
    float const content_height = 48.0F + 14.0F + title_size.y + 8.0F + facts_height + 12.0F
        + step_height * static_cast<float>(step_count) + 10.0F + bar_height + 14.0F + bottom_row_height;
    float const card_width = column_width + 2.0F * card_margin;
    float const card_height = content_height + 2.0F * card_margin;
    // Uses the usual height and not card_height, so a title that wraps extends the card downwards
    // and leaves its top where it was.
    float const top = origin.y + round_to_32nd(std::max((area.GetHeight() - nominal_card_height) / 2.0F, 24.0F));
    float const left = std::floor(origin.x + (area.GetWidth() - card_width) / 2.0F);
    ImRect const card {{left, top}, {left + card_width, top + card_height}};

    // The first page goes beside the card while there is room for it, behind
    // it otherwise.
    constexpr float page_margin = 24.0F;
    // In an area 1000 wide the 440 point card starts at 280, which leaves 232 points for the page
    // beside it. At 700 wide only 82 remain, less than the minimum below, so the page goes behind.
    ImRect const beside {
        {origin.x + page_margin, top}, {card.Min.x - page_margin, origin.y + area.GetHeight() - page_margin}};
    constexpr float narrowest_beside = 160.0F;
    show_first_page(state, opening, draw_list,
        beside.GetWidth() >= narrowest_beside
            ? beside
            : ImRect {{origin.x + page_margin, origin.y + page_margin},
                  {origin.x + area.GetWidth() - page_margin, origin.y + area.GetHeight() - page_margin}});

    components::fill_rect(draw_list, card, card_fill, 16.0F);
    components::stroke_rect_inside(draw_list, card, card_stroke, 16.0F);
    record("opening-card", card);
    components::open_group(ImGui::GetID("opening-card"), a11y::Role::Group, "Opening", card);

    float const x = card.Min.x + card_margin;
    float y = card.Min.y + card_margin;
    // logo takes its place from ImGui's cursor, unlike the text below, which is drawn at given
    // positions.
    ImGui::SetCursorScreenPos({x, y});
    logo(48.0F);
    y += 48.0F + 14.0F;

    ImRect const title_rect {{x, y}, {x + title_size.x, y + title_size.y}};
    components::draw_text(draw_list, title_font, title_rect.Min, palette::strong_text, title, column_width);
    report_label("opening-title", title, title_rect);
    record("opening-title", title_rect);
    platform::probe::record_value("opening.title", title);
    y += title_size.y + 8.0F;

    ImRect const facts_rect {{x, y}, {x + column_width, y + facts_height}};
    components::draw_text(draw_list, facts_font, facts_rect.Min, palette::muted_text, facts);
    // An empty line gets no label, but it still takes its height and its value is still recorded.
    if (!facts.empty()) {
        report_label("opening-facts", facts, facts_rect);
    }
    platform::probe::record_value("opening.facts", facts);
    y += facts_height + 12.0F;

    a11y::Node list;
    list.id = ImGui::GetID("opening-steps");
    list.role = a11y::Role::List;
    list.name = "Load steps";
    // The rows are reported between this call and the close_group after the loop, which makes them
    // items of the list.
    a11y::open_group(std::move(list));
    bool running = false;
    for (std::size_t step = 0; step < step_count; ++step) {
        ImRect const row {{x, y}, {x + column_width, y + step_height}};
        // draw_step must stay on the left of the `||`. On the right it would be skipped once a
        // running step was found, and the rows after that would not be drawn.
        running = draw_step(draw_list, opening.stages, step, row) || running;
        y += step_height;
    }
    a11y::close_group();
    y += 10.0F;

    float const fraction = progress_fraction(opening.stages);
    ImRect const bar {{x, y}, {x + column_width, y + bar_height}};
    components::fill_rect(draw_list, bar, palette::control, 3.0F);
    float const filled = fraction * column_width;
    // At 0 there is nothing to fill, and a rounded rectangle without width is avoided.
    if (filled > 0.0F) {
        components::fill_rect(draw_list, {bar.Min, {bar.Min.x + filled, bar.Max.y}}, palette::accent, 3.0F);
    }
    a11y::Node progress;
    progress.numeric = fraction;
    components::report_widget(
        std::move(progress), ImGui::GetID("opening-progress"), a11y::Role::ProgressBar, "Opening progress", bar);
    record("opening-progress", bar);
    platform::probe::record_value("opening.progress", static_cast<double>(fraction));
    y += bar_height + 14.0F;

    ImRect const bottom {{x, y}, {x + column_width, y + bottom_row_height}};
    theme::FontRef const hint_font = inter(11.0F);
    constexpr std::string_view hint = "Pages appear as soon as they're ready";
    ImVec2 const hint_size = components::text_size(hint_font, hint);
    ImRect const hint_rect {
        {x, bottom.GetCenter().y - hint_size.y / 2.0F}, {x + hint_size.x, bottom.GetCenter().y + hint_size.y / 2.0F}};
    components::draw_text(draw_list, hint_font, hint_rect.Min, palette::muted_text, hint);
    report_label("opening-hint", std::string {hint}, hint_rect);
    // Only remembered here; the group still has to be closed and the scroll height set with the
    // opening alive.
    bool const cancelled = cancel_control(draw_list, bottom);
    a11y::close_group();

    // The panel scrolls to the card's end when the window is too short.
    ImGui::SetCursorScreenPos(origin);
    ImGui::Dummy({1.0F, card.Max.y + 24.0F - origin.y});

    // Without a running step the spinner is not shown, and no frames are requested for it.
    if (running) {
        platform::request_repaint_after(spinner_frame_seconds);
    }
    if (cancelled) {
        cancel(state);
    }
}

void cancel(state::AppState& state)
{
    if (!state.opening) {
        return;
    }
    // Moved out first, because the cancel flag and the path are still needed after the state has
    // been emptied.
    open::Opening ended = std::move(*state.opening);
    // From here on show finds no opening and draws nothing.
    state.opening.reset();
    page_cache::reset(state.opening_page);
    // The flag may be null. Relaxed order is enough for a plain request to stop, but it gives no
    // guarantee about when other writes become visible.
    if (ended.cancel) {
        ended.cancel->store(true, std::memory_order_relaxed);
    }
    state.status = "Cancelled opening " + open::display_name(ended.path);
    // `ended` goes out of scope here, and with it the receiver of the
    // thread's later events.
}

// Sizes up to 48 points, such as the card's logo, share the small image. The names differ because
// logo_texture stores each result by name.
LogoImage logo_image(float size)
{
    if (size <= 48.0F) {
        return {"quorven-logo-small", 258};
    }
    return {"quorven-logo-master", 1030};
}

// The `svg` delimiter is needed: the text contains a closing bracket followed by a quote, as in
// the tile's fill, which would end a raw string without a delimiter. The pieces join into one
// string with no line breaks.
std::string logo_document()
{
    // A page with lines of text under a magnifying glass, on the program's
    // dark tile: what the program is for, in the accent colour.
    return R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64" viewBox="0 0 64 64">)svg"
           R"svg(<defs><linearGradient id="tile" x1="0" y1="0" x2="0" y2="1">)svg"
           R"svg(<stop offset="0" stop-color="#1a1e24"/><stop offset="1" stop-color="#0b0d10"/></linearGradient></defs>)svg"
           R"svg(<rect x="1" y="1" width="62" height="62" rx="14" fill="url(#tile)" stroke="#323842" stroke-width="1.5"/>)svg"
           R"svg(<path d="M18 12h15l9 9v23a3 3 0 0 1-3 3H18a3 3 0 0 1-3-3V15a3 3 0 0 1 3-3z" fill="none" )svg"
           R"svg(stroke="#3dd6f5" stroke-width="3" stroke-linejoin="round"/>)svg"
           R"svg(<path d="M33 12v9h9" fill="none" stroke="#3dd6f5" stroke-width="3" stroke-linejoin="round"/>)svg"
           R"svg(<path d="M21 26h12M21 32h8M21 38h6" stroke="#a2aab6" stroke-width="2.5" stroke-linecap="round"/>)svg"
           R"svg(<circle cx="40" cy="40" r="9" fill="#101317" stroke="#3dd6f5" stroke-width="3.5"/>)svg"
           R"svg(<path d="M46.5 46.5l6 6" stroke="#3dd6f5" stroke-width="4.5" stroke-linecap="round"/>)svg"
           R"svg(</svg>)svg";
}

void logo(float size)
{
    // Takes the square at the cursor before the texture is known, so a logo that can't be made
    // leaves its space empty and the layout unchanged. It is also still reported by name.
    ImRect const rect = components::place_item({size, size});
    ImTextureID const texture = logo_texture(logo_image(size));
    if (texture != ImTextureID_Invalid) {
        ImGui::GetWindowDrawList()->AddImage(texture, rect.Min, rect.Max);
    }
    a11y::Node node;
    components::report_widget(std::move(node), ImGui::GetID("quorven-logo"), a11y::Role::Canvas, "quorven logo", rect);
}

} // namespace quorven::app::states::opening

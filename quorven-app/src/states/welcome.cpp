/*
 * Draws the welcome screen for one frame: a card with the logo, heading and two buttons, then an
 * opening error if there is one, the recent files, and a line about trouble reading or saving
 * them. show works down the panel with a running y and gives the helpers absolute screen
 * positions. Clicks travel upward as return values: draw_row answers draw_recent_list, which hands
 * a path to show, and draw_card returns its buttons' state. Only once the layout is finished does
 * show act on them. The text functions at the end turn a recent entry and the current time into a
 * row's words.
 */
#include "states/welcome.h"

#include "components/buttons.h"
#include "components/draw.h"
#include "components/icons.h"
#include "components/response.h"
#include "components/tooltip.h"
#include "open.h"
#include "platform/a11y.h"
#include "platform/probe.h"
#include "state/app_state.h"
#include "state/error_chain.h"
#include "states/opening.h"
#include "states/screen_kit.h"
#include "theme/theme.h"
#include "units.h"

#include <quorven/core/format.h>
#include <quorven/core/json.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <ctime>
#include <limits>
#include <string_view>

namespace quorven::app::states::welcome {

namespace {

namespace a11y = platform::a11y;
namespace fs = std::filesystem;
namespace palette = theme::palette;
using theme::Color32;

constexpr Color32 card_fill = theme::palette::screen_background;
constexpr Color32 card_stroke = palette::control_hovered;
constexpr Color32 row_hover_fill = palette::badge_fill;
// The card's width less 40 points on either side: 560 − 80. The button row is centred within it.
constexpr float content_width = 480.0F;
constexpr float card_width = 560.0F;
constexpr float row_height = 46.0F;
// However short the window, the list keeps room for this many rows; the
// area around it scrolls instead.
constexpr float min_list_rows = 3.0F;
// Used twice in show: taken off the list's room and added below the last block. A list that fills
// its room therefore ends the screen exactly at the area's bottom, and the panel has nothing to
// scroll.
constexpr float bottom_margin = 16.0F;

constexpr std::string_view heading = "Drop a PDF to inspect it";
constexpr std::array<std::string_view, 2> description {
    "See its tags, layout boxes, drawing instructions and raw objects.",
    "quorven only reads the file; it never changes it.",
};

// Text centred on `centre_x` with its top at `top`; returns its rectangle.
ImRect centred_text(
    ImDrawList* draw_list, theme::FontRef font, float centre_x, float top, Color32 colour, std::string_view text)
{
    ImVec2 const size = components::text_size(font, text);
    // Only the left edge is floored to a whole point; top is used as given, so callers decide the
    // vertical rounding.
    ImVec2 const min {std::floor(centre_x - size.x / 2.0F), top};
    components::draw_text(draw_list, font, min, colour, text);
    return {min, min + size};
}

// One line cut short with an ellipsis at `max_x`.
void clipped_text(
    ImDrawList* draw_list, theme::FontRef font, ImVec2 pos, float max_x, Color32 colour, std::string const& text)
{
    // Measured with the same font that is pushed below, because the size is handed to ImGui as the
    // text's known extent and decides whether an ellipsis is needed.
    ImVec2 const size = components::text_size(font, text);
    // RenderTextEllipsis takes neither font nor colour; it uses ImGui's current ones, so both are
    // pushed around the call and popped after it.
    ImGui::PushFont(font.font, font.size);
    ImGui::PushStyleColor(ImGuiCol_Text, theme::to_imgui(colour));
    ImGui::RenderTextEllipsis(
        draw_list, pos, {max_x, pos.y + size.y}, max_x, text.c_str(), text.c_str() + text.size(), &size);
    ImGui::PopStyleColor();
    ImGui::PopFont();
}

// Breaks Unix seconds into local calendar fields, or gives nothing when they cannot be
// represented.
std::optional<std::tm> local_time(std::uint64_t seconds)
{
    // Checked before the cast: a value above time_t's maximum would not survive the conversion and
    // would name some other moment.
    if (seconds > static_cast<std::uint64_t>(std::numeric_limits<std::time_t>::max())) {
        return std::nullopt;
    }
    auto const time = static_cast<std::time_t>(seconds);
    std::tm local {};
    // The _r form fills the caller's struct instead of a shared static one, so the two results
    // that relative_time holds at once stay separate. It returns null when the year does not fit
    // in tm_year.
    if (::localtime_r(&time, &local) == nullptr) {
        return std::nullopt;
    }
    return local;
}

bool same_day(std::tm const& a, std::tm const& b)
{
    return a.tm_year == b.tm_year && a.tm_mon == b.tm_mon && a.tm_mday == b.tm_mday;
}

// The calendar day before `day` in local time. Noon keeps a change of
// daylight saving time from moving it across midnight.
std::optional<std::tm> day_before(std::tm day)
{
    // This may leave day 0, which mktime normalises: 0 March becomes the last day of February, and
    // 0 January becomes 31 December of the year before.
    day.tm_mday -= 1;
    day.tm_hour = 12;
    day.tm_min = 0;
    day.tm_sec = 0;
    // A negative value makes mktime work out for itself whether daylight saving applied on that
    // day, instead of keeping the flag of the day after.
    day.tm_isdst = -1;
    if (std::mktime(&day) == static_cast<std::time_t>(-1)) {
        return std::nullopt;
    }
    return day;
}

// The button row's buttons, measured before they are drawn.
components::IconButton open_button()
{
    components::IconButton button;
    button.label = "Open file…";
    button.secondary = "Ctrl+O";
    button.icon = icons::Icon::FolderOpen;
    button.variant = components::ButtonVariant::Primary;
    return button;
}

components::IconButton sample_button()
{
    components::IconButton button;
    button.label = "Try a sample";
    button.icon = icons::Icon::FlaskConical;
    button.variant = components::ButtonVariant::Secondary;
    return button;
}

// What the buttons of the card asked for in this frame.
struct CardActions {
    bool open = false;
    bool sample = false;
};

// Draws the card from top to bottom and reports which buttons were clicked, without acting on
// them. The vertical steps here are summed again in show as card_height, so a change to one needs
// the same change in the other.
CardActions draw_card(ImDrawList* draw_list, ImRect const& card)
{
    theme::FontRef const heading_font = theme::font(theme::Face::InterSemiBold, 17.0F);
    theme::FontRef const body_font = inter(13.0F);
    components::fill_rect(draw_list, card, card_fill, 16.0F);
    components::stroke_rect_inside(draw_list, card, card_stroke, 16.0F);
    record("welcome-card", card);
    components::open_group(ImGui::GetID("welcome-card"), a11y::Role::Group, "Welcome", card);

    float const centre_x = card.GetCenter().x;
    float y = card.Min.y + 48.0F;
    // Half of the logo's 72 points, so that the square is centred on the card.
    ImGui::SetCursorScreenPos({centre_x - 36.0F, y});
    opening::logo(72.0F);
    y += 72.0F + 14.0F;

    ImRect const heading_rect = centred_text(draw_list, heading_font, centre_x, y, palette::strong_text, heading);
    record("welcome-heading", heading_rect);
    report_label(ImGui::GetID("welcome-heading"), std::string {heading}, heading_rect);
    y += heading_rect.GetHeight() + 8.0F;

    // Two lines at a line height of 20 points.
    constexpr float line_height = 20.0F;
    // Starts inside out, with its left edge at the card's right and the reverse, so that the first
    // line's min and max replace both edges and the second can only widen them.
    ImRect description_rect {{card.Max.x, y}, {card.Min.x, y + line_height * 2.0F}};
    for (std::string_view const line : description) {
        float const glyphs = components::text_size(body_font, line).y;
        // The glyphs are centred within their 20-point line: text 16 points high starts 2 points
        // below the line's top.
        ImRect const rect = centred_text(
            draw_list, body_font, centre_x, y + (line_height - glyphs) / 2.0F, palette::muted_text, line);
        description_rect.Min.x = std::min(description_rect.Min.x, rect.Min.x);
        description_rect.Max.x = std::max(description_rect.Max.x, rect.Max.x);
        y += line_height;
    }
    report_label(
        ImGui::GetID("welcome-description"), fmt::format("{} {}", description[0], description[1]), description_rect);
    y += 20.0F;

    components::IconButton const open = open_button();
    components::IconButton const sample = sample_button();
    float const open_width = components::icon_button_width(open);
    float const total = open_width + components::icon_button_width(sample) + 8.0F;
    // The row is centred in the content width. Buttons taking 260 points in all leave 220, so they
    // start 110 points in, 150 from the card's edge. A row wider than 480 gives a negative
    // remainder, which the max turns into a start at the content's left edge.
    float const x = card.Min.x + 40.0F + round_to_32nd(std::max((content_width - total) * 0.5F, 0.0F));
    CardActions actions;
    ImGui::SetCursorScreenPos({x, y});
    components::Response const open_response = components::icon_button(open);
    components::shortcut_tooltip(open_response, "Choose a PDF", "Ctrl+O");
    record("welcome-open", open_response.rect);
    actions.open = open_response.clicked;
    ImGui::SetCursorScreenPos({x + open_width + 8.0F, y});
    components::Response const sample_response = components::icon_button(sample);
    components::hint_tooltip(sample_response, "Open a small tagged PDF that comes with quorven");
    record("welcome-sample", sample_response.rect);
    actions.sample = sample_response.clicked;
    a11y::close_group();
    return actions;
}

// One row of the recent list at the cursor of the list's window; returns
// whether it was clicked.
bool draw_row(ImDrawList* draw_list, recents::Recent const& entry, std::size_t index, float width,
    std::optional<std::string> const& home, std::uint64_t now)
{
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    ImVec2 const pos = window->DC.CursorPos;
    ImRect const row {pos, {pos.x + width, pos.y + row_height}};
    // The row and its texts take their identities from its place in the
    // list.
    ImGui::PushID(static_cast<int>(index));
    ImGuiID const id = ImGui::GetID("recent-row");
    // Advances the layout cursor by the row's full height whether or not the row is visible, which
    // places the next row and gives the list its scroll height.
    ImGui::ItemSize(row.GetSize());
    bool const live = !entry.missing;
    bool hovered = false;
    bool held = false;
    bool clicked = false;
    // ItemAdd is false for a row clipped out of view, so the mouse is tested only on visible rows.
    // A missing file is still added, but as disabled, and never reaches ButtonBehavior.
    if (ImGui::ItemAdd(
            row, id, nullptr, live ? ImGuiItemFlags {0} : static_cast<ImGuiItemFlags>(ImGuiItemFlags_Disabled))
        && live) {
        clicked = ImGui::ButtonBehavior(row, id, &hovered, &held);
    }
    // Kept outside the ItemAdd test, so that a request from assistive technology is taken even for
    // a row scrolled out of view.
    if (components::take_accessibility_actions(id, live)) {
        clicked = true;
    }
    bool const focused = live && components::has_keyboard_focus(id);
    if (live && hovered) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        components::fill_rect(draw_list, row, row_hover_fill, 6.0F);
    }
    if (focused) {
        components::stroke_rect_inside(draw_list, row, palette::accent, 6.0F);
    }

    icons::paint_icon(draw_list, icons::Icon::FileText, row.Min.x + 8.0F, row.Min.y, row.Min.x + 32.0F, row.Max.y,
        16.0F, palette::muted_text);

    std::string const detail = detail_text(entry, home);
    // The time column doubles as the status of a missing file, which also gets no tag pill further
    // down.
    std::string const time = live ? relative_time(entry.opened_at, now) : "not found";
    std::string const tag = entry.tagged ? "Tagged" : "Untagged";

    a11y::Node item;
    item.id = id;
    item.role = a11y::Role::ListItem;
    item.name = "Open " + entry.name;
    item.disabled = !live;
    item.focused = focused;
    item.x0 = row.Min.x;
    item.y0 = row.Min.y;
    item.x1 = row.Max.x;
    item.y1 = row.Max.y;
    // The labels reported from here to close_group become parts of this list item, so the two
    // calls must stay paired on every path through the row.
    a11y::open_group(std::move(item));

    // The text column.
    theme::FontRef const name_font = inter(13.0F);
    theme::FontRef const detail_font = mono(10.0F);
    // The name and detail stop 184 points from the row's right edge. The pill ends 112 points from
    // that edge, leaving it 72 points, and the time ends 12 points from it. In a row 560 points
    // wide the text runs from 40 to 376.
    float const text_right = row.Max.x - 184.0F;
    ImVec2 const name_pos {row.Min.x + 40.0F, row.Min.y + 7.0F};
    float const name_height = components::text_size(name_font, entry.name).y;
    clipped_text(
        draw_list, name_font, name_pos, text_right, live ? palette::strong_text : palette::muted_text, entry.name);
    report_label(ImGui::GetID("name"), entry.name, {name_pos, {text_right, name_pos.y + name_height}});
    ImVec2 const detail_pos {name_pos.x, name_pos.y + name_height + 1.0F};
    float const detail_height = components::text_size(detail_font, detail).y;
    clipped_text(draw_list, detail_font, detail_pos, text_right, palette::muted_text, detail);
    report_label(ImGui::GetID("detail"), detail, {detail_pos, {text_right, detail_pos.y + detail_height}});

    // The tag column, from its right end.
    if (live) {
        components::Pill pill;
        pill.text = tag;
        pill.tone = entry.tagged ? theme::Tone::good() : theme::Tone::warn();
        ImVec2 const text_extent = components::text_size(mono(10.0F), tag);
        // The pill is measured before it is drawn because its right end is the fixed one: its left
        // edge has to be found by subtracting its width.
        ImVec2 const pill_size {text_extent.x + 14.0F, std::max(text_extent.y, 20.0F)};
        // ItemSize has already moved the cursor to the next row. Placing the pill moves it again,
        // so it is saved here and put back afterwards; otherwise the next row would start from the
        // pill.
        ImVec2 const after_row = window->DC.CursorPos;
        ImGui::SetCursorScreenPos({row.Max.x - 112.0F - pill_size.x, row.GetCenter().y - pill_size.y / 2.0F});
        components::Response const shown = components::pill(pill);
        window->DC.CursorPos = after_row;
        report_label(ImGui::GetID("tag"), tag, shown.rect);
    }

    // The time column, from its right end.
    theme::FontRef const time_font = inter(12.0F);
    ImVec2 const time_size = components::text_size(time_font, time);
    ImVec2 const time_pos {row.Max.x - 12.0F - time_size.x, row.GetCenter().y - time_size.y / 2.0F};
    components::draw_text(draw_list, time_font, time_pos, palette::muted_text, time);
    report_label(ImGui::GetID("time"), time, {time_pos, time_pos + time_size});
    a11y::close_group();
    ImGui::PopID();

    std::string const key = fmt::format("recent.{}", index);
    platform::probe::record_value(key + ".time", time);
    platform::probe::record_value(key + ".detail", detail);
    platform::probe::record_value(key + ".tag", live ? tag : std::string {});
    record("recent-row-" + std::to_string(index), row);
    return clicked && live;
}

// The list of recent files from `top`, in a window of its own that scrolls
// when the rows do not fit in `height`; returns the path of the row clicked.
std::optional<fs::path> draw_recent_list(state::AppState const& state, float left, float top, float height)
{
    ImGui::SetCursorScreenPos({left, top});
    // With no padding or spacing the rows touch one another, so that n rows take exactly n × 46
    // points, the height show reckons with. Both variables stay pushed until the child window
    // ends.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0.0F, 0.0F});
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {0.0F, 0.0F});
    // NavFlattened lets keyboard navigation pass between the buttons and the rows as if they
    // shared one window. EndChild is called whatever BeginChild returns, as ImGui requires.
    ImGui::BeginChild("recent-list", {card_width, height}, ImGuiChildFlags_NavFlattened,
        ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoSavedSettings);
    ImRect const list_rect {{left, top}, {left + card_width, top + height}};
    record("recent-list", list_rect);
    components::open_group(ImGui::GetID("recent-files"), a11y::Role::List, "Recent files", list_rect);
    // Taken from the window instead of card_width, because a scroll bar narrows the space left for
    // rows.
    float const width = ImGui::GetContentRegionAvail().x;
    ImDrawList* draw_list = ImGui::GetWindowDrawList();
    // Read once, so that all rows of a frame are dated against the same moment. A clock set in the
    // state takes the place of the system's.
    std::uint64_t const now = state.now ? state.now() : state::now_unix_seconds();
    std::optional<fs::path> chosen;
    std::vector<recents::Recent> const& entries = state.recents.entries;
    for (std::size_t index = 0; index < entries.size(); ++index) {
        if (draw_row(draw_list, entries[index], index, width, state.recents.home, now)) {
            // A copy of the path, so the result does not depend on the list after this returns.
            // The loop carries on, since the remaining rows still have to be drawn.
            chosen = entries[index].path;
        }
    }
    platform::probe::record_value("recent.scroll", static_cast<double>(ImGui::GetScrollY()));
    a11y::close_group();
    ImGui::EndChild();
    ImGui::PopStyleVar(2);
    return chosen;
}

} // namespace

// Goes from elapsed time to calendar days: below an hour only the age counts, beyond that the
// local date does. A file opened at 23:50 reads "40 min ago" at 00:30, while one opened at 23:00
// reads "yesterday", though only 90 minutes have passed.
std::string relative_time(std::uint64_t opened_at, std::uint64_t now)
{
    // An opening time ahead of the clock counts as age 0, "just now"; the unsigned subtraction
    // would otherwise wrap to a huge age.
    std::uint64_t const age = opened_at < now ? now - opened_at : 0;
    if (age < 60) {
        return "just now";
    }
    if (age < 3600) {
        return fmt::format("{} min ago", age / 60);
    }
    std::optional<std::tm> const then = local_time(opened_at);
    std::optional<std::tm> const today = local_time(now);
    if (!then || !today) {
        return {};
    }
    if (same_day(*then, *today)) {
        return fmt::format("{} h ago", age / 3600);
    }
    // If the day before cannot be worked out, the text falls through to the plain date.
    if (std::optional<std::tm> const yesterday = day_before(*today); yesterday && same_day(*then, *yesterday)) {
        return "yesterday";
    }
    static constexpr std::array<std::string_view, 12> months {
        "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::string_view const month = months[static_cast<std::size_t>(std::clamp(then->tm_mon, 0, 11))];
    if (then->tm_year == today->tm_year) {
        return fmt::format("{} {}", month, then->tm_mday);
    }
    // tm_year counts from 1900, so 123 reads as 2023. The widening comes first so that the
    // addition cannot overflow an int.
    return fmt::format("{} {}, {}", month, then->tm_mday, static_cast<long long>(then->tm_year) + 1900);
}

// Gives the file's folder, shortened with "~" when it lies in the home folder. With home
// "/home/u", "/home/u/docs/a.pdf" gives "~/docs", and "/home/u/a.pdf" gives "~".
std::string folder_text(fs::path const& path, std::optional<std::string> const& home)
{
    fs::path const folder = path.has_parent_path() ? path.parent_path() : path;
    if (home && !home->empty()) {
        fs::path const base = fs::path {*home}.lexically_normal();
        auto inside = folder.begin();
        bool below = true;
        // Compares whole components, not characters, so "/home/u2" is not taken to be inside
        // "/home/u". When the loop completes, inside points at the first component below home.
        for (fs::path const& part : base) {
            // A trailing separator reads as an empty last component.
            if (part.empty()) {
                continue;
            }
            if (inside == folder.end() || *inside != part) {
                below = false;
                break;
            }
            ++inside;
        }
        if (below) {
            std::string rest;
            for (; inside != folder.end(); ++inside) {
                if (inside->empty()) {
                    continue;
                }
                rest += rest.empty() ? "" : "/";
                rest += inside->native();
            }
            // File names on this platform are plain bytes and need not be UTF-8, so both returns
            // pass through the conversion before the text is drawn or reported.
            return core::json::to_valid_utf8(rest.empty() ? std::string {"~"} : "~/" + rest);
        }
    }
    return core::json::to_valid_utf8(folder.native());
}

// The second line of a row, such as "~/docs · 3 pages".
std::string detail_text(recents::Recent const& entry, std::optional<std::string> const& home)
{
    return fmt::format("{} \u00B7 {} {}", folder_text(entry.path, home), units::format_count(entry.pages),
        core::plural(entry.pages, "page", "pages"));
}

// At most one problem is shown, and a failure to save comes before a failure to read.
std::optional<std::string> recents_problem(state::AppState const& state)
{
    if (state.recents_save_error) {
        return fmt::format("Recent files are not saved: {}", state::format_error_chain(*state.recents_save_error));
    }
    if (state.recents.error) {
        return fmt::format("Recent files could not be read: {}", state::format_error_chain(*state.recents.error));
    }
    return std::nullopt;
}

void show(state::AppState& state, ImRect const& area)
{
    ImDrawList* draw_list = ImGui::GetWindowDrawList();
    // The panel's origin, which moves when it scrolls.
    ImVec2 const origin = ImGui::GetCursorScreenPos();
    float const left = std::floor(origin.x + (area.GetWidth() - card_width) / 2.0F);
    // A fifth of the area's height above the card: 160 points for an area of 800. Below a height
    // of 120 the minimum of 24 takes over.
    float y = origin.y + round_to_32nd(std::max(0.2F * area.GetHeight(), 24.0F));

    theme::FontRef const heading_font = theme::font(theme::Face::InterSemiBold, 17.0F);
    // The terms follow draw_card in order: top margin, logo, gap, heading, gap, two description
    // lines, gap, then 26 and 40 for the button row and the space under it. The heading is
    // measured in the same face and size as there.
    float const card_height
        = 48.0F + 72.0F + 14.0F + components::text_size(heading_font, heading).y + 8.0F + 40.0F + 20.0F + 26.0F + 40.0F;
    ImRect const card {{left, y}, {left + card_width, y + card_height}};
    CardActions const actions = draw_card(draw_list, card);
    y = card.Max.y;

    if (state.open_error) {
        y += 14.0F;
        theme::FontRef const font = theme::text_style(theme::TextStyle::Body);
        // Measured and drawn with the same wrap width, so a long error breaks into lines no wider
        // than the card and y moves on by its full height.
        ImVec2 const size = components::text_size(font, *state.open_error, card_width);
        ImVec2 const min {std::floor(card.GetCenter().x - size.x / 2.0F), y};
        components::draw_text(draw_list, font, min, palette::error, *state.open_error, card_width);
        ImRect const rect {min, min + size};
        record("welcome-open-error", rect);
        report_label(ImGui::GetID("open-error"), *state.open_error, rect);
        y += size.y;
    }

    std::optional<std::string> const problem = recents_problem(state);
    theme::FontRef const problem_font = inter(10.0F);
    // Worked out before the list, which must leave room for this line beneath it. The 10 is the
    // gap added again where the line is drawn.
    float const problem_height = problem ? 10.0F + components::text_size(problem_font, *problem).y : 0.0F;

    std::optional<fs::path> chosen;
    if (!state.recents.entries.empty()) {
        y += 30.0F;
        theme::FontRef const caption_font = mono(10.0F);
        ImVec2 const caption_size = components::text_size(caption_font, "RECENT");
        components::draw_text(draw_list, caption_font, {left, y}, palette::muted_text, "RECENT");
        report_label(ImGui::GetID("recent-caption"), "RECENT", {{left, y}, ImVec2 {left, y} + caption_size});
        y += caption_size.y + 6.0F;
        auto const rows = static_cast<float>(state.recents.entries.size());
        // Both y and origin.y move with the panel's scrolling, so the difference, and with it the
        // list's height, stays the same while scrolling.
        float const room = origin.y + area.GetHeight() - y - problem_height - bottom_margin;
        // Ten rows want 460 points. With room for 300 the list is 300 high and scrolls itself;
        // with room for only 50 it keeps three rows, 138, and the panel scrolls. Two rows never
        // take more than their own 92.
        float const height = std::min(rows * row_height, std::max(room, std::min(rows, min_list_rows) * row_height));
        chosen = draw_recent_list(state, left, y, height);
        y += height;
    }

    if (problem) {
        y += 10.0F;
        ImRect const rect = centred_text(draw_list, problem_font, card.GetCenter().x, y, palette::muted_text, *problem);
        record("welcome-recents-problem", rect);
        report_label(ImGui::GetID("recents-problem"), *problem, rect);
        y = rect.Max.y;
    }

    // The panel scrolls to the screen's end when the window is too short.
    ImGui::SetCursorScreenPos(origin);
    // Text put straight into the draw list takes no layout space, so this single item, from the
    // origin to the last block's end plus the margin, tells the panel how tall its content is.
    ImGui::Dummy({1.0F, y + bottom_margin - origin.y});

    // Acting only now keeps the state unchanged while the rows are read from it by reference. At
    // most one action runs per frame, a clicked row first.
    if (chosen) {
        open::start_opening(state, std::move(chosen));
    } else if (actions.sample) {
        // No path means the sample.
        open::start_opening(state, std::nullopt);
    } else if (actions.open && state.pick_pdf) {
        state.pick_pdf();
    }
}

} // namespace quorven::app::states::welcome

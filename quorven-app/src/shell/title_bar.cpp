/*
 * Draws the window's title bar each frame from the application state and turns clicks on it into
 * window, revision and validation actions. show_title_bar lays down the background button, then
 * the name and the pill of chips, then the Validate button, so later widgets sit on top of earlier
 * ones. The pill opens a popover whose table comes from info_rows and whose list comes from
 * revision_rows; a click there is carried out by choose_revision after the popup has ended. The
 * chip and row texts are built by functions that draw nothing, and the object view's optional
 * revision is the shared state: empty means the newest revision.
 */
#include "shell/title_bar.h"

#include "center/bytes.h"
#include "components/buttons.h"
#include "components/draw.h"
#include "components/icons.h"
#include "components/tooltip.h"
#include "open.h"
#include "platform/probe.h"
#include "platform/window_control.h"
#include "shell/commands.h"
#include "theme/motion.h"
#include "theme/theme.h"

#include <quorven/core/format.h>
#include <quorven/core/summary.h>

#include <fmt/format.h>

#include <imgui.h>

#include <chrono>
#include <cmath>

namespace quorven::app::shell::title_bar {

namespace {

namespace palette = theme::palette;
namespace a11y = platform::a11y;

// Opening, testing and beginning the popup all hash this string against the current ID stack, so
// those calls must stay at the same ID level in title_group. The same text also names the
// popover's probe rectangle.
constexpr char const* popover_id = "file-info-popover";
constexpr float popover_width = 320.0F;
constexpr char const* separator_text = " \u00B7 ";

theme::FontRef mono(float size)
{
    return theme::font(theme::Face::MonoRegular, size);
}

// Both numbers are counted from one, so callers holding a zero-based revision index must add one
// first: index 0 of 3 is passed as 1 and reads "rev 1/3".
std::string revision_chip_text(std::uint64_t shown, std::uint64_t count)
{
    return fmt::format("rev {}/{}", shown, count);
}

// The file name at 13 points of Inter SemiBold, cut to `max_width` with its
// full text as a tooltip when it does not fit.
void file_name_label(std::string const& name, float max_width)
{
    // The caller subtracts the pill's width from the room left, which goes negative in a narrow
    // window. A negative, infinite or NaN width becomes zero here, before it can reach the layout
    // cursor.
    float const width = std::isfinite(max_width) && max_width > 0.0F ? max_width : 0.0F;
    theme::FontRef const font = theme::font(theme::Face::InterSemiBold, 13.0F);
    ImVec2 const full = components::text_size(font, name);
    float const shown = std::min(full.x, width);
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    ImVec2 const cursor = window->DC.CursorPos;
    float const top = cursor.y + (ImGui::GetContentRegionAvail().y - full.y) / 2.0F;
    ImRect const rect {{cursor.x, top}, {cursor.x + shown, top + full.y}};
    // The item claims the bar's full remaining height but only the shown text width. title_group
    // reads the end of this item to place the pill, so a name 260 wide cut to 200 puts the pill
    // after 200, and a short name keeps the pill close to it.
    ImGui::ItemSize(ImRect {cursor, {cursor.x + shown, cursor.y + ImGui::GetContentRegionAvail().y}});
    ImGuiID const id = ImGui::GetID("title-name");
    a11y::Node node;
    // Reported before the clipping test below, so the name reaches accessibility and the probe
    // even when ImGui skips drawing it.
    components::report_widget(node, id, a11y::Role::Label, name, rect);
    platform::probe::record_rect("title-name", rect.Min.x, rect.Min.y, rect.Max.x, rect.Max.y);
    platform::probe::record_value("title.name_cut", full.x > width);
    if (!ImGui::ItemAdd(rect, id)) {
        return;
    }
    ImGui::PushFont(font.font, font.size);
    ImGui::PushStyleColor(ImGuiCol_Text, theme::to_imgui(palette::strong_text));
    ImGui::RenderTextEllipsis(
        window->DrawList, rect.Min, {rect.Max.x, rect.Max.y + 1.0F}, rect.Max.x, name.c_str(), nullptr, &full);
    ImGui::PopStyleColor();
    ImGui::PopFont();
    // An uncut name needs no tooltip. The check uses the full text width, not the shown one, which
    // is already limited to the available width.
    if (full.x > width) {
        components::hint_tooltip(components::last_item_response(false, false), name);
    }
}

// Must add up the same fonts and separators as paint_chips, because the pill's size and the
// chevron's place are taken from this sum. Chips of 40 and 60 with a separator of 12 give 112; an
// empty list gives 0.
float chips_width(std::vector<TitleChip> const& list)
{
    float width = 0.0F;
    for (std::size_t index = 0; index < list.size(); ++index) {
        if (index > 0) {
            width += components::text_size(mono(10.0F), separator_text).x;
        }
        width += components::text_size(mono(10.0F), list[index].text).x;
    }
    return width;
}

// Walks x along the line by the measured width of each piece. With chips of 40 and 60 and a
// separator of 12, the separator starts at 40 and the second chip at 52, so the text ends at the
// 112 that chips_width gives.
void paint_chips(ImDrawList* draw_list, ImVec2 origin, std::vector<TitleChip> const& list)
{
    float x = origin.x;
    for (std::size_t index = 0; index < list.size(); ++index) {
        if (index > 0) {
            components::draw_text(draw_list, mono(10.0F), {x, origin.y}, palette::muted_text, separator_text);
            x += components::text_size(mono(10.0F), separator_text).x;
        }
        components::draw_text(draw_list, mono(10.0F), {x, origin.y}, list[index].colour, list[index].text);
        x += components::text_size(mono(10.0F), list[index].text).x;
    }
}

// Ends by drawing the heading of the revision list, so revision_rows has to be called straight
// after it in the same popup.
void info_table(state::OpenDocument const& document)
{
    theme::FontRef const caption = theme::font(theme::Face::InterSemiBold, 10.0F);
    auto section = [&caption](char const* text) {
        ImGui::PushFont(caption.font, caption.size);
        ImGui::PushStyleColor(ImGuiCol_Text, theme::to_imgui(palette::muted_text));
        ImGui::TextUnformatted(text);
        ImGui::PopStyleColor();
        ImGui::PopFont();
        ImGui::Dummy({1.0F, 4.0F});
    };
    section("FILE");
    if (ImGui::BeginTable("file-info-table", 2, ImGuiTableFlags_SizingFixedFit)) {
        ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, {7.0F, 2.0F});
        for (auto const& [label, value] : info_rows(document)) {
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            ImGui::PushStyleColor(ImGuiCol_Text, theme::to_imgui(palette::muted_text));
            ImGui::TextUnformatted(label.c_str());
            ImGui::PopStyleColor();
            a11y::Node row;
            // The label cell's rectangle stands for the row, while the reported text joins label
            // and value so that a reader hears both together. The ID is hashed from the label, so
            // the labels from info_rows have to stay distinct.
            components::report_widget(row, ImGui::GetID(label.c_str()), a11y::Role::Label, label + " " + value,
                {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()});
            ImGui::TableNextColumn();
            ImGui::PushFont(mono(11.0F).font, mono(11.0F).size);
            ImGui::PushStyleColor(ImGuiCol_Text, theme::to_imgui(palette::strong_text));
            ImGui::TextUnformatted(value.c_str());
            ImGui::PopStyleColor();
            ImGui::PopFont();
            platform::probe::record_value("file-info." + label, value);
        }
        ImGui::PopStyleVar();
        ImGui::EndTable();
    }
    ImGui::Dummy({1.0F, 14.0F});
    section("REVISIONS");
}

// The revision rows, newest first; returns the row clicked, if any.
std::optional<std::uint32_t> revision_rows(state::AppState const& state)
{
    std::vector<core::RevisionSummary> const revisions
        = core::revisions::revision_summaries(state.document->document.raw.revisions);
    std::uint64_t const count = revisions.size();
    // Without a chosen revision the newest one counts as current. The test for zero keeps count -
    // 1 from wrapping when the list is empty; the loop then draws no rows.
    std::uint64_t const current
        = state.document->object_view.revision.value_or(count == 0 ? 0 : static_cast<std::uint32_t>(count - 1));
    std::optional<std::uint32_t> clicked;
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    for (auto it = revisions.rbegin(); it != revisions.rend(); ++it) {
        core::RevisionSummary const& revision = *it;
        ImVec2 const cursor = window->DC.CursorPos;
        ImRect const rect {cursor, {cursor.x + ImGui::GetContentRegionAvail().x, cursor.y + 40.0F}};
        // Every row uses the same "revision" name, so the index pushed around it is what keeps the
        // IDs apart. It is popped at once, before the clipping test can skip the rest of the row.
        ImGui::PushID(static_cast<int>(revision.index));
        ImGuiID const id = ImGui::GetID("revision");
        ImGui::PopID();
        // Advances the layout before the clipping test, so a row scrolled out of view still takes
        // its 40 points and the rows below keep their places.
        ImGui::ItemSize(rect);
        std::string const label = fmt::format("rev {}", std::uint64_t {revision.index} + 1);
        bool const is_current = revision.index == current;
        a11y::Node states;
        states.selected = is_current;
        components::report_widget(std::move(states), id, a11y::Role::ListItem, label, rect);
        platform::probe::record_rect(
            "revision:" + std::to_string(revision.index), rect.Min.x, rect.Min.y, rect.Max.x, rect.Max.y);
        if (!ImGui::ItemAdd(rect, id)) {
            continue;
        }
        bool hovered = false;
        bool held = false;
        bool pressed = ImGui::ButtonBehavior(rect, id, &hovered, &held);
        // The accessibility call stands on the left of the || so that it runs even when the mouse
        // has already pressed the row. Swapped round, short-circuiting would leave a pending
        // action untaken in that frame.
        pressed = components::take_accessibility_actions(id, true) || pressed;
        ImDrawList* draw_list = window->DrawList;
        if (is_current) {
            components::fill_rect(draw_list, rect, theme::with_alpha(palette::accent, 31), 4.0F);
        } else if (hovered) {
            components::fill_rect(draw_list, rect, palette::hairline, 4.0F);
        }
        if (components::has_keyboard_focus(id)) {
            components::stroke_rect_inside(draw_list, rect, palette::accent, 4.0F);
        }
        draw_list->AddCircleFilled({rect.Min.x + 12.0F, rect.Min.y + 14.0F}, 4.0F,
            theme::to_imgui(revision.newest ? palette::accent : palette::muted_text));
        theme::FontRef const title = theme::font(theme::Face::InterMedium, 12.0F);
        ImVec2 const at {rect.Min.x + 26.0F, rect.Min.y + 6.0F};
        components::draw_text(draw_list, title, at, palette::strong_text, label);
        if (revision.newest) {
            float const x = at.x + components::text_size(title, label).x + 6.0F;
            components::draw_text(draw_list, mono(10.0F), {x, at.y + 2.0F}, palette::accent, "latest");
        }
        components::draw_text(
            draw_list, mono(10.0F), {at.x, at.y + 17.0F}, palette::muted_text, revision_line(revision));
        // Only remembers the index, as the remaining rows are still to be drawn from the same
        // state. The caller applies it once the popup is closed.
        if (pressed) {
            clicked = revision.index;
        }
    }
    return clicked;
}

// Draws the icon, then the name, then the pill, each placed from the one before. With no document,
// or while the opening screen shows, only icon and name appear. The opening branch dereferences
// state.opening, so `opening_screen` may be true only while an opening exists.
void title_group(state::AppState& state, ImRect const& area, bool opening_screen)
{
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    ImGui::SetCursorScreenPos({area.Min.x, area.Min.y});
    float const cy = area.GetCenter().y;
    icons::paint_icon(
        icons::Icon::FileScan, area.Min.x, cy - 8.0F, area.Min.x + 16.0F, cy + 8.0F, 16.0F, palette::accent);
    ImGui::SetCursorScreenPos({area.Min.x + 24.0F, area.Min.y});
    float const remaining = area.Max.x - (area.Min.x + 24.0F);
    if (opening_screen) {
        std::string const name = state.opening->path ? open::display_name(state.opening->path) : "quorven";
        file_name_label(name, remaining);
        return;
    }
    if (!state.document) {
        file_name_label("quorven", remaining);
        return;
    }
    std::vector<TitleChip> const list = chips(state);
    float const chips_w = chips_width(list);
    // The 44 covers what surrounds the chips: 23 for the clock icon and its margins on the left,
    // then 10 to the chevron's centre, 5 for its right half and 6 of padding. Moving an icon below
    // means changing this number too.
    float const pill_width = chips_w + 44.0F;
    file_name_label(state.document->summary.name, remaining - pill_width - 8.0F);
    // After file_name_label this is the right edge of the name as shown, so the pill follows the
    // text with a gap of 8. No other item may be submitted between the two.
    float const pill_x = window->DC.CursorPosPrevLine.x + 8.0F;
    ImRect const pill {{pill_x, cy - 11.0F}, {pill_x + pill_width, cy + 11.0F}};
    ImGui::SetCursorScreenPos(pill.Min);
    ImGuiID const id = ImGui::GetID("title-pill");
    ImGui::ItemSize(pill);
    std::string const label = chips_text(list);
    // The pill is a button named by its chips, each chip a label in it.
    a11y::Node node = components::node_over(id, a11y::Role::Button, label, pill);
    node.expandable = true;
    node.expanded = ImGui::IsPopupOpen(popover_id);
    node.focused = components::has_keyboard_focus(id);
    // The group is opened and closed before the clipping test, so the early return below cannot
    // leave it open and swallow the widgets reported later.
    a11y::open_group(std::move(node));
    for (std::size_t index = 0; index < list.size(); ++index) {
        ImGui::PushID(static_cast<int>(index));
        a11y::report(components::node_over(ImGui::GetID("chip"), a11y::Role::Label, list[index].text, pill));
        ImGui::PopID();
    }
    a11y::close_group();
    platform::probe::record_rect("title-pill", pill.Min.x, pill.Min.y, pill.Max.x, pill.Max.y);
    platform::probe::record_value("title.chips", label);
    if (!ImGui::ItemAdd(pill, id)) {
        return;
    }
    bool hovered = false;
    bool held = false;
    bool pressed = ImGui::ButtonBehavior(pill, id, &hovered, &held);
    // Taken first for the same reason as in revision_rows: the action has to be consumed even in a
    // frame where the mouse pressed the pill.
    pressed = components::take_accessibility_actions(id, true) || pressed;
    bool const open = ImGui::IsPopupOpen(popover_id);
    ImDrawList* draw_list = window->DrawList;
    components::fill_rect(draw_list, pill, hovered || open ? theme::white_alpha(20) : palette::hairline, 6.0F);
    components::stroke_rect_inside(draw_list, pill, palette::border_white, 6.0F);
    if (components::has_keyboard_focus(id)) {
        components::stroke_rect_inside(draw_list, pill, palette::accent, 6.0F);
    }
    icons::paint_icon(draw_list, icons::Icon::RotateCcwClock, pill.Min.x + 7.0F, cy - 5.5F, pill.Min.x + 18.0F,
        cy + 5.5F, 11.0F, palette::muted_text);
    paint_chips(draw_list, {pill.Min.x + 23.0F, cy - components::text_size(mono(10.0F), "0").y / 2.0F}, list);
    float const chevron = pill.Min.x + 23.0F + chips_w + 10.0F;
    icons::paint_icon(draw_list, icons::Icon::ChevronDown, chevron - 5.0F, cy - 5.0F, chevron + 5.0F, cy + 5.0F, 10.0F,
        palette::muted_text);
    if (hovered) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    }
    if (pressed) {
        if (open) {
            ImGui::CloseCurrentPopup();
        } else {
            ImGui::OpenPopup(popover_id);
        }
    }
    ImGui::SetNextWindowPos({pill.Min.x, pill.Max.y + 4.0F});
    // Equal minimum and maximum widths fix the popover at 320, while its height follows the number
    // of revisions.
    ImGui::SetNextWindowSizeConstraints({popover_width, 0.0F}, {popover_width, FLT_MAX});
    // With reduced motion the popover appears at full opacity at once; otherwise the value eases
    // towards 1 or 0 over 0.14 seconds.
    float const fade = theme::motion::reduce_motion()
        ? 1.0F
        : theme::motion::animate(
              ImGui::GetID("file-info-fade"), open ? 1.0F : 0.0F, 0.14F, theme::motion::ease_out_cubic, true);
    ImGui::PushStyleVar(ImGuiStyleVar_Alpha, fade);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {8.0F, 8.0F});
    ImGui::PushStyleVar(ImGuiStyleVar_PopupRounding, 8.0F);
    bool const shown = ImGui::BeginPopup(popover_id);
    // The three style values are needed only while the popup window begins. Popping them here,
    // before the test of `shown`, keeps the style stack balanced on both paths; EndPopup, in
    // contrast, may be called only when BeginPopup returned true.
    ImGui::PopStyleVar(3);
    if (!shown) {
        return;
    }
    ImVec2 const pos = ImGui::GetWindowPos();
    ImVec2 const size = ImGui::GetWindowSize();
    platform::probe::record_rect(popover_id, pos.x, pos.y, pos.x + size.x, pos.y + size.y);
    components::open_group(ImGui::GetID("file-info"), a11y::Role::Dialog, "File information", {pos, pos + size});
    info_table(*state.document);
    std::optional<std::uint32_t> const clicked = revision_rows(state);
    a11y::close_group();
    if (clicked) {
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
    // Runs after EndPopup, so the table and the rows of this frame were all drawn from one
    // unchanged state.
    if (clicked) {
        choose_revision(state, *clicked);
    }
}

// The empty bar: a double click maximises the window or gives it its size
// back. Moving the window is left to the window manager's own title bar.
void window_gestures(ImRect const& area)
{
    // Has to be submitted before the other widgets of the bar, since it covers the whole area and
    // yields only to items that come after it.
    ImGui::SetCursorScreenPos(area.Min);
    // The widgets drawn over the bar take their own clicks first.
    ImGui::SetNextItemAllowOverlap();
    ImGui::InvisibleButton("title-bar-background", area.GetSize());
    if (ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
        platform::request_window(platform::WindowRequest::ToggleMaximize);
    }
}

} // namespace

// Cuts the label out by scanning from "UA-" over letters, digits and hyphens. In "PDF/UA-1
// validation profile" the match starts at 4 and the space at 8 stops the scan, giving "UA-1". The
// search is case-sensitive, and a value is returned only when a report exists, so callers may then
// read document.validation.
std::optional<std::pair<std::string, bool>> validation_chip(core::Document const& document)
{
    if (!document.validation) {
        return std::nullopt;
    }
    std::string const& profile = document.validation->profile_name;
    std::size_t const start = profile.find("UA-");
    if (start == std::string::npos) {
        return std::nullopt;
    }
    std::size_t end = start;
    while (end < profile.size()
        && (profile[end] == '-' || (profile[end] >= 'A' && profile[end] <= 'Z')
            || (profile[end] >= 'a' && profile[end] <= 'z') || (profile[end] >= '0' && profile[end] <= '9'))) {
        ++end;
    }
    return std::pair {profile.substr(start, end - start), document.validation->compliant};
}

// The order of the branches is a ranking: encryption hides the validation result, and validation
// hides the tagging, so exactly one of these chips appears. Damage is independent and comes on
// top.
std::vector<TitleChip> chips(state::AppState const& state)
{
    std::vector<TitleChip> list;
    if (!state.document) {
        return list;
    }
    state::OpenDocument const& document = *state.document;
    list.push_back({"PDF " + document.summary.header_version, palette::text});
    if (document.encryption) {
        list.push_back({"Encrypted", palette::warning});
    } else if (auto const chip = validation_chip(document.document)) {
        if (chip->second) {
            list.push_back({chip->first, palette::good});
        } else {
            list.push_back({chip->first + " failed", palette::error});
        }
    } else if (document.tagged) {
        list.push_back({"Tagged", palette::text});
    } else {
        list.push_back({"Untagged", palette::warning});
    }
    if (state::has_xref_trouble(document.document)) {
        list.push_back({"damaged", palette::error});
    }
    std::uint64_t const count = document.summary.revision_count;
    // A chosen revision is always an older one, as choose_revision clears the choice for the
    // newest. With index 0 of 3 chosen the chips read "rev 1/3" and "read-only"; with no choice a
    // single "rev 3/3" appears.
    if (state.document->object_view.revision) {
        list.push_back(
            {revision_chip_text(std::uint64_t {*state.document->object_view.revision} + 1, count), palette::warning});
        list.push_back({"read-only", palette::warning});
    } else {
        list.push_back({revision_chip_text(count, count), palette::text});
    }
    return list;
}

std::string chips_text(std::vector<TitleChip> const& list)
{
    std::string text;
    for (std::size_t index = 0; index < list.size(); ++index) {
        if (index > 0) {
            text += separator_text;
        }
        text += list[index].text;
    }
    return text;
}

std::vector<std::pair<std::string, std::string>> info_rows(state::OpenDocument const& document)
{
    std::vector<std::pair<std::string, std::string>> rows;
    rows.emplace_back("Name", document.summary.name);
    rows.emplace_back("Size", center::format_bytes(document.summary.byte_len));
    rows.emplace_back("Header", "PDF " + document.summary.header_version);
    rows.emplace_back("Pages", std::to_string(document.summary.page_count));
    rows.emplace_back("Tagged", document.encryption ? "unknown (encrypted)" : document.tagged ? "yes" : "no");
    std::string ua = "not validated";
    // Reading failed_checks through the optional is sound only inside this branch, because a chip
    // implies that the report is present.
    if (auto const chip = validation_chip(document.document)) {
        ua = chip->second ? fmt::format("{} · compliant", chip->first)
                          : fmt::format("{} · not compliant · {} failed checks", chip->first,
                                document.document.validation->failed_checks);
    }
    rows.emplace_back("PDF/UA", ua);
    std::string encryption = "none";
    if (document.encryption) {
        std::string const& algorithm = document.encryption->algorithm;
        // Keeps the text before the first space. Without a space, find returns npos and substr
        // keeps the whole name. An algorithm starting with "AESV2" and 128 key bits gives
        // "AES-128"; a word not listed below falls back to "encrypted".
        std::string const word = algorithm.substr(0, algorithm.find(' '));
        if (word == "RC4") {
            encryption = fmt::format("RC4-{}", document.encryption->key_bits);
        } else if (word == "AESV2" || word == "AESV3") {
            encryption = fmt::format("AES-{}", document.encryption->key_bits);
        } else {
            encryption = "encrypted";
        }
    }
    rows.emplace_back("Encryption", encryption);
    std::string damage = "none";
    if (state::has_xref_trouble(document.document)) {
        damage = fmt::format("damaged xref · {} problems", document.document.diagnostics.size());
    }
    rows.emplace_back("Damage", damage);
    return rows;
}

std::string revision_line(core::RevisionSummary const& revision)
{
    // The table wording is the default and is replaced only when the variant holds a stream
    // section, whose object number and generation then identify it.
    std::string kind = "xref table";
    if (auto const* stream = std::get_if<raw::SectionStream>(&revision.kind)) {
        kind = fmt::format("xref stream {} {} R", stream->object.num, stream->object.generation);
    }
    std::size_t const objects = revision.objects.size();
    return fmt::format("{} @ {} · {} object{}", kind, revision.offset, objects, core::plural(objects));
}

// Without a document, with an index past the end, or with the revision already shown, nothing
// happens. The index is widened before adding one, so its largest value cannot wrap to 0. With 3
// revisions, index 0 or 1 is stored, index 2 clears the choice and index 5 is ignored.
void choose_revision(state::AppState& state, std::uint32_t index)
{
    if (!state.document) {
        return;
    }
    std::uint64_t const count = state.document->summary.revision_count;
    bool changed = false;
    if (std::uint64_t {index} + 1 < count && state.document->object_view.revision != index) {
        state.document->object_view.revision = index;
        changed = true;
    } else if (std::uint64_t {index} + 1 == count && state.document->object_view.revision) {
        state.document->object_view.revision.reset();
        changed = true;
    }
    // A click on the row already current must not throw away the raw-byte view or move the user to
    // another tab.
    if (changed) {
        // The raw bytes show the whole file again, and the Objects tab
        // brings the selection's row into view in the other revision's
        // list.
        state.document->object_view.counter = 0;
        state.document->object_view.raw_bytes = false;
        state.document->object_view.raw_scope.reset();
        state.document->object_view.scroll_to_scope = false;
        state.document->navigator_caches.objects_reveal = true;
        state::set_navigator_tab(state, state::NavigatorTab::Objects);
    }
}

void show_title_bar(state::AppState& state, ImRect const& area)
{
    ImDrawList* draw_list = ImGui::GetWindowDrawList();
    // Half a point above the lower edge, so a line one point thick covers exactly the last row of
    // the bar.
    draw_list->AddLine(
        {area.Min.x, area.Max.y - 0.5F}, {area.Max.x, area.Max.y - 0.5F}, theme::to_imgui(palette::hairline), 1.0F);
    window_gestures(area);
    // One time serves both tests of the opening screen, so the room reserved for Validate and the
    // button itself cannot disagree merely because the clock moved on.
    auto const now = std::chrono::steady_clock::now();
    bool const opening_screen = opening_screen_shows(state, now);
    bool const document_view = state.document && !opening_screen;
    components::IconButton validate;
    validate.label = "Validate";
    validate.icon = icons::Icon::ShieldCheck;
    validate.variant = components::ButtonVariant::Primary;
    validate.strong = true;
    float width = components::icon_button_width(validate);
    if (!std::isfinite(width) || width < 0.0F) {
        width = 0.0F;
    }
    // Room for the button is kept only when it will be drawn. For a bar ending at 1000 and a
    // button 100 wide, the title stops at 878 and the button starts at 886, leaving 8 between them
    // and 14 at the edge.
    float const right = area.Max.x - 14.0F - (document_view ? width + 8.0F : 0.0F);
    title_group(state, {{area.Min.x + 14.0F, area.Min.y}, {right, area.Max.y}}, opening_screen);
    if (state.document && !opening_screen_shows(state, now)) {
        ImVec2 const size = components::icon_button_size(validate);
        ImGui::SetCursorScreenPos({area.Max.x - 14.0F - size.x, area.GetCenter().y - size.y / 2.0F});
        if (components::icon_button(validate).clicked) {
            request_validation(state);
        }
        platform::probe::record_rect("title-validate", ImGui::GetItemRectMin().x, ImGui::GetItemRectMin().y,
            ImGui::GetItemRectMax().x, ImGui::GetItemRectMax().y);
    }
}

} // namespace quorven::app::shell::title_bar

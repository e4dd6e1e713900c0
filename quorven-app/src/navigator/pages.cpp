/*
 * Draws one tab: a horizontal strip of page thumbnails, then the boxes and transform facts of the
 * current page. show_pages drives it each time it is called: it takes the pages that match the
 * search, moves the selection when the search text has changed, and then runs page_strip, box_row
 * and transform_rows in that order. Clicks are not kept here; they go to state::select or
 * state::click_select, or toggle a box kind in the shared view state, and the code reads its
 * current page and selection back from that state. coverage_box stands apart and draws a
 * proportion bar with a legend from three counts passed in. Cells, rows and buttons are also
 * reported to the accessibility layer and the probe.
 */
#include "navigator/pages.h"

#include "components/draw.h"
#include "components/icons.h"
#include "components/object_menu.h"
#include "components/prop_row.h"
#include "components/response.h"
#include "components/tooltip.h"
#include "drawer/rows.h"
#include "inspector/pills.h"
#include "navigator/navigator.h"
#include "navigator/text.h"
#include "platform/a11y.h"
#include "platform/probe.h"
#include "state/app_state.h"
#include "theme/theme.h"
#include "thumbnails.h"
#include "units.h"

#include <quorven/core/format.h>
#include <quorven/core/summary.h>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace quorven::app::navigator::pages {

namespace {

namespace palette = theme::palette;
namespace a11y = platform::a11y;
using core::SelectionTarget;

// The distance from one cell's left edge to the next; with cells 62 wide it leaves a gap of 4.
// Scrolling, drawing and the choice of visible cells all work from this one number.
constexpr float pitch = 66.0F;
constexpr float cell_width = 62.0F;
constexpr float cell_height = 76.0F;

// Indexed by the numeric value of core::BoxKind, so the order here has to follow that enum.
constexpr std::array<theme::Color32, 5> box_colours {theme::palette::box_media, theme::palette::box_crop,
    theme::palette::box_bleed, theme::palette::box_trim, theme::palette::box_art};

// How to print a length: the factor that turns points into the unit, and the digits after the
// decimal point.
struct UnitFormat {
    double factor;
    std::uint16_t decimals;
};

// A point is 1/72 inch, so 72 points print as 25.40 mm, 1.000 in, 96.00 px or 72.00 pt. Points
// leave the switch and share the last return with any value outside the enum.
UnitFormat unit_format(units::LengthUnit unit)
{
    switch (unit) {
    case units::LengthUnit::Mm:
        return {25.4 / 72.0, 2};
    case units::LengthUnit::In:
        return {1.0 / 72.0, 3};
    case units::LengthUnit::Px:
        return {4.0 / 3.0, 2};
    case units::LengthUnit::Pt:
        break;
    }
    return {1.0, 2};
}

// Draws straight to the draw list, which does not move the layout, so the closing Dummy has to
// reserve the text's size or the next item would land on top of it.
void section_heading(std::string const& text)
{
    // ImGui adds the item spacing after this spacer by itself. Taking it off first makes the whole
    // gap 12.
    ImGui::Dummy({1.0F, 12.0F - ImGui::GetStyle().ItemSpacing.y});
    ImVec2 const at = ImGui::GetCursorScreenPos();
    theme::FontRef const font = theme::font(theme::Face::InterSemiBold, 10.0F);
    std::string upper = text;
    // Only ASCII letters change ('a' is 97 and becomes 65, 'A'). The bytes of multi-byte UTF-8
    // characters fall outside the range and pass through intact.
    std::transform(
        upper.begin(), upper.end(), upper.begin(), [](char c) { return (c >= 'a' && c <= 'z') ? c - 32 : c; });
    ImVec2 const size = components::text_size(font, upper);
    components::draw_text(ImGui::GetWindowDrawList(), font, at, palette::muted_text, upper);
    ImGui::Dummy(size);
}

// Either mouse button on an item added over `rect`: a left click (or an
// assistive technology's click) comes back as `clicked`, a right click as
// `secondary_clicked`, which opens the object menu. An item that does not
// take the pointer reports neither.
components::Response menu_click(ImGuiWindow* window, ImRect const& rect, ImGuiID id, bool takes_pointer = true)
{
    // ButtonBehavior answers to the left button alone unless told otherwise.
    constexpr ImGuiButtonFlags both_buttons = static_cast<ImGuiButtonFlags>(ImGuiButtonFlags_MouseButtonLeft)
        | static_cast<ImGuiButtonFlags>(ImGuiButtonFlags_MouseButtonRight);
    bool hovered = false;
    bool held = false;
    // When takes_pointer is false the short circuit skips ButtonBehavior altogether, so `hovered`
    // stays false and the item cannot become active.
    bool clicked = takes_pointer && ImGui::ButtonBehavior(rect, id, &hovered, &held, both_buttons);
    components::Response response;
    response.id = id;
    response.rect = rect;
    response.interact_rect = rect;
    response.window = window;
    response.hovered = hovered;
    response.has_focus = components::has_keyboard_focus(id);
    // ButtonBehavior returns true for either button without saying which. It reports the press on
    // release, so a right button released in this frame marks a right click, which must not also
    // count as a left one.
    if (clicked && ImGui::IsMouseReleased(ImGuiMouseButton_Right)) {
        clicked = false;
        response.secondary_clicked = true;
    }
    // The call stands first so that it runs even when the pointer has clicked; the other way
    // round, || would skip it and leave a waiting action untaken.
    response.clicked = components::take_accessibility_actions(id, true) || clicked;
    return response;
}

// `matches` holds zero-based page indices, and a cell's place comes from its position in that
// list, not from its page number: with matches {4, 9}, page index 9 sits in cell 1, at x = 66.
// Only the cells in view are requested and drawn.
void page_strip(state::AppState& state, std::vector<std::uint32_t> const& matches, bool scroll_to_current)
{
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    ImVec2 const origin = ImGui::GetCursorScreenPos();
    auto const count = static_cast<float>(matches.size());
    // Reserves the width of the whole strip, so that the window can scroll over cells that are not
    // drawn: 100 matches take 6600.
    ImGui::Dummy({count * pitch, cell_height});
    std::uint32_t const current = state.document->view.page;
    auto const position = std::find(matches.begin(), matches.end(), current);
    // Scrolls no further than needed: a cell off to the left is aligned with the left edge, one
    // off to the right with the right edge, and a visible one stays put. In a view 300 wide at
    // scroll 0, cell 10 spans 660 to 722, so the scroll becomes 422.
    if (scroll_to_current && position != matches.end()) {
        float const left = static_cast<float>(position - matches.begin()) * pitch;
        float const scroll = ImGui::GetScrollX();
        float const view = ImGui::GetWindowWidth();
        if (left < scroll) {
            ImGui::SetScrollX(left);
        } else if (left + cell_width > scroll + view) {
            ImGui::SetScrollX(left + cell_width - view);
        }
    }
    // ImGui applies SetScrollX when the window next begins, so this still reads the old offset and
    // the cells below match what this frame shows.
    float const scroll = ImGui::GetScrollX();
    float const view = ImGui::GetWindowWidth();
    // Rounding outwards keeps cells that are only partly in view: scroll 100 and view 300 give
    // floor(1.5) = 1 and ceil(6.06) = 7, that is cells 1 to 6. The clamp to `count` keeps both
    // ends within `matches`.
    auto const first = static_cast<std::size_t>(std::clamp(std::floor(scroll / pitch), 0.0F, count));
    auto const end = static_cast<std::size_t>(std::clamp(std::ceil((scroll + view) / pitch), 0.0F, count));
    core::Document const& document = state.document->document;
    // The worker renders the newest request first: asking from the last
    // visible cell back makes the first one come first.
    state::OpenDocument const& shown_document = *state.document;
    // `end` is one past the last cell. Testing before the decrement lets the unsigned index stop
    // at `first` without wrapping, even when that is 0.
    for (std::size_t k = end; k-- > first;) {
        // The lambda holds a reference to the open document, so it must not be called once that
        // document is gone.
        state.document->thumbnails.request(
            matches[k], [&shown_document] { return thumbnails::document_renderer(shown_document.share()); });
    }
    state.document->thumbnails.poll();
    ImDrawList* draw_list = window->DrawList;
    std::size_t painted = 0;
    for (std::size_t k = first; k < end; ++k) {
        std::uint32_t const page = matches[k];
        // A match beyond the page list is skipped. Its place stays blank, because positions come
        // from k.
        if (page >= document.pages.size()) {
            continue;
        }
        core::PageInfo const& info = document.pages[page];
        ImRect const cell {{origin.x + static_cast<float>(k) * pitch, origin.y},
            {origin.x + static_cast<float>(k) * pitch + cell_width, origin.y + cell_height}};
        // Built from the page and not from k, so a cell keeps its identity when a new search moves
        // it along the strip.
        ImGuiID const id = window->GetID(fmt::format("page-thumb-{}", page).c_str());
        bool const is_current = page == current;
        a11y::Node node;
        node.selected = is_current;
        components::report_widget(std::move(node), id, a11y::Role::ListItem, fmt::format("Page {}", page + 1), cell);
        // The current page's cell is the strip's place in the keyboard's
        // order, where the menu key opens its menu.
        ImGui::ItemAdd(cell, id, nullptr, is_current ? ImGuiItemFlags_None : ImGuiItemFlags_NoNav);
        components::Response const menu_response = menu_click(window, cell, id);
        bool const clicked = menu_response.clicked;
        bool const hovered = menu_response.hovered;
        components::object_menu(menu_response, state, SelectionTarget::Page {page});
        auto const [w, h] = displayed_size(info);
        FrameSize const size = thumbnail_frame(w, h);
        // A frame is at most 56 high, so centring it 28 below the top keeps it in the upper 56 of
        // the cell, clear of the label that starts at 61.
        ImVec2 const centre {cell.GetCenter().x, cell.Min.y + 28.0F};
        ImRect const frame {{centre.x - size.width / 2.0F, centre.y - size.height / 2.0F},
            {centre.x + size.width / 2.0F, centre.y + size.height / 2.0F}};
        if (hovered && !is_current) {
            components::fill_rect(draw_list, cell, theme::white_alpha(10), 4.0F);
            ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        }
        components::fill_rect(draw_list, frame, theme::palette::white, 2.0F);
        // Until there is a texture for the page, a plain fill takes its place. `painted` counts
        // only the cells that had one.
        if (textures::Handle const texture = state.document->thumbnails.texture(page)) {
            draw_list->AddImage(ImTextureRef(texture->id()), frame.Min, frame.Max);
            ++painted;
        } else {
            components::fill_rect(draw_list, frame, palette::control, 2.0F);
        }
        if (is_current) {
            draw_list->AddRect(
                frame.Min - ImVec2 {1, 1}, frame.Max + ImVec2 {1, 1}, theme::to_imgui(palette::accent), 2.0F, 2.0F);
        } else {
            draw_list->AddRect(frame.Min - ImVec2 {0.5F, 0.5F}, frame.Max + ImVec2 {0.5F, 0.5F},
                theme::to_imgui(hovered ? palette::text : theme::palette::control_hovered), 2.0F);
        }
        theme::FontRef const font = theme::font(theme::Face::InterRegular, 10.0F);
        std::string const label = page_label(page, info.rotation);
        ImVec2 const label_size = components::text_size(font, label);
        components::draw_text(draw_list, font, {cell.GetCenter().x - label_size.x / 2.0F, cell.Min.y + 61.0F},
            is_current ? palette::accent : palette::muted_text, label);
        platform::probe::record_rect(
            fmt::format("page-thumb:{}", page), frame.Min.x, frame.Min.y, frame.Max.x, frame.Max.y);
        // The highlight compares against `current`, copied before the loop, so a click does not
        // move it halfway through the strip.
        if (clicked) {
            state::select(state, SelectionTarget::Page {page});
        }
    }
    platform::probe::record_value("pages.thumbnails_painted", static_cast<double>(painted));
}

// One row, 44 high, with two overlapping click areas: the row selects the box, and the eye at its
// right end hides or shows that kind. Hidden kinds are stored by kind alone, so the choice carries
// over to other pages.
void box_row(state::AppState& state, std::uint32_t page, core::PageBox const& box, double user_unit)
{
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    core::BoxKind const kind = box.kind;
    std::string const name(core::box_kind_name(box.kind));
    SelectionTarget const target = SelectionTarget::PageBox {page, box.kind};
    bool const selected = state.document->selection == target;
    // Two conditions must hold: the switch for page boxes as a whole is on, and this kind is not
    // among the hidden ones.
    bool const visible = state.view.page_boxes && !state.view.hidden_page_boxes.contains(kind);
    ImVec2 const start = ImGui::GetCursorScreenPos();
    float const width = ImGui::GetContentRegionAvail().x;
    ImRect const row {start, {start.x + width, start.y + 44.0F}};
    // Moves the layout on once for the whole row. The two ItemAdd calls further down register
    // overlapping areas and take no more space.
    ImGui::ItemSize(row);
    ImGuiID const row_id = window->GetID(fmt::format("box-row-{}", static_cast<int>(kind)).c_str());
    ImGuiID const eye_id = window->GetID(fmt::format("box-eye-{}", static_cast<int>(kind)).c_str());
    ImVec2 const eye_centre {row.Max.x - 21.0F, row.GetCenter().y};
    ImRect const eye {eye_centre - ImVec2 {13, 13}, eye_centre + ImVec2 {13, 13}};
    std::string const eye_text = fmt::format("{} {}", visible ? "Hide" : "Show", name);

    a11y::Node row_node;
    row_node.selected = selected;
    UnitFormat const format = unit_format(state.unit);
    // Box coordinates are in the page's own units, so the user unit is applied before the
    // conversion: 612 prints as 215.90 in mm, and as 431.80 when the user unit is 2.
    auto const value = [&](double v) { return units::format_decimal(v * user_unit * format.factor, format.decimals); };
    std::string const values
        = fmt::format("[{} {} {} {}]", value(box.rect.x0), value(box.rect.y0), value(box.rect.x1), value(box.rect.y1));
    std::string const source = inspector::box_source_text(box.kind, box.source);
    row_node.value = fmt::format("{} \u00b7 {}", values, source);
    components::report_widget(std::move(row_node), row_id, a11y::Role::ListItem, name, row);
    a11y::Node eye_node;
    eye_node.toggled = visible;
    components::report_widget(std::move(eye_node), eye_id, a11y::Role::Button, eye_text, eye);
    platform::probe::record_rect("box-eye:" + name, eye.Min.x, eye.Min.y, eye.Max.x, eye.Max.y);
    platform::probe::record_value("box-eye:" + name, eye_text);

    // The eye comes first, so that a click on it never selects the row.
    ImGui::ItemAdd(eye, eye_id);
    bool eye_hovered = false;
    bool eye_held = false;
    bool eye_clicked = ImGui::ButtonBehavior(eye, eye_id, &eye_hovered, &eye_held);
    // The accessibility call comes first for the same reason as in menu_click: it must run even
    // after a pointer click.
    eye_clicked = components::take_accessibility_actions(eye_id, true) || eye_clicked;
    ImGui::ItemAdd(row, row_id, nullptr, ImGuiItemFlags_NoNav);
    // While the pointer is over the eye the row takes neither button and reports no hover, which
    // is why the painting below tests both hover flags.
    components::Response const menu_response = menu_click(window, row, row_id, !eye_hovered);
    bool const row_clicked = menu_response.clicked;
    bool const row_hovered = menu_response.hovered;
    components::object_menu(menu_response, state, target);

    ImDrawList* draw_list = window->DrawList;
    ImRect const back {{row.Min.x, row.Min.y + 1.0F}, {row.Max.x, row.Max.y - 1.0F}};
    if (selected) {
        components::fill_rect(draw_list, back, theme::with_alpha(palette::accent, 31), 6.0F);
        components::stroke_rect_inside(draw_list, back, theme::with_alpha(palette::accent, 115), 6.0F);
    } else if (row_hovered || eye_hovered) {
        components::fill_rect(draw_list, back, palette::badge_fill, 6.0F);
    }
    if (row_hovered || eye_hovered) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    }
    // Only the name takes this colour; a box that is not set has its name muted while its values
    // keep the normal text colour.
    theme::Color32 const text_colour = box.is_set() ? palette::strong_text : palette::muted_text;
    theme::FontRef const name_font = theme::font(theme::Face::InterMedium, 13.0F);
    theme::FontRef const value_font = theme::font(theme::Face::MonoRegular, 10.0F);
    theme::FontRef const source_font = theme::font(theme::Face::InterRegular, 11.0F);
    ImVec2 const name_size = components::text_size(name_font, name);
    float const text_left = row.Min.x + 32.0F;
    float const line_y = row.Min.y + 5.0F;
    components::draw_text(draw_list, name_font, {text_left, line_y}, text_colour, name);
    ImVec2 const value_size = components::text_size(value_font, values);
    components::draw_text(draw_list, value_font,
        {text_left + name_size.x + 6.0F, line_y + (name_size.y - value_size.y) / 2.0F}, palette::text, values);
    components::draw_text(
        draw_list, source_font, {text_left, line_y + name_size.y + 1.0F}, palette::muted_text, source);
    float const swatch_y = line_y + name_size.y / 2.0F;
    ImRect const swatch {{row.Min.x + 10.0F, swatch_y - 6.0F}, {row.Min.x + 22.0F, swatch_y + 6.0F}};
    // The remainder keeps the index inside the colour table for any value of the kind.
    components::stroke_rect_inside(
        draw_list, swatch, box_colours[static_cast<std::size_t>(kind) % box_colours.size()], 3.0F, 1.5F);
    icons::paint_icon(draw_list, visible ? icons::Icon::Eye : icons::Icon::EyeOff, eye.Min.x, eye.Min.y, eye.Max.x,
        eye.Max.y, 15.0F,
        eye_hovered   ? palette::strong_text
            : visible ? palette::text
                      : palette::muted_text);
    // The eye does not go through menu_click, so the response that the tooltip needs is put
    // together by hand.
    if (eye_hovered) {
        components::Response response;
        response.id = eye_id;
        response.rect = eye;
        response.interact_rect = eye;
        response.window = window;
        response.hovered = true;
        components::hint_tooltip(response, eye_text);
    }
    platform::probe::record_value("box-values:" + name, values);
    if (eye_clicked) {
        // erase returns how many entries it removed. Zero means the kind was not in the set, so it
        // is added, and each click flips its membership.
        if (!state.view.hidden_page_boxes.erase(kind)) {
            state.view.hidden_page_boxes.insert(kind);
        }
    } else if (row_clicked) {
        state::click_select(state, target);
    }
}

// The UserUnit row shows the page's stored number, while the length in brackets uses `user_unit`,
// which the caller has already replaced by 1 when the stored number is not positive.
void transform_rows(core::PageInfo const& page, units::LengthUnit unit, double user_unit)
{
    std::string unit_number = core::format_number(page.user_unit);
    // A number without a decimal point gets one, so 1 reads "1.0", while 1.5 stays as it is.
    if (unit_number.find('.') == std::string::npos) {
        unit_number += ".0";
    }
    // The paper's name keeps together on one line; a copy takes the text
    // with ordinary spaces.
    std::string const size = inspector::page_size_text(page, unit);
    std::string shown_size = size;
    constexpr std::string_view dot = " \u00b7 ";
    // Only the text after the first dot separator gets no-break spaces: "a b · c d" can still wrap
    // between a and b, but not between c and d. Without a separator the text is shown unchanged.
    if (std::size_t const at = size.find(dot); at != std::string::npos) {
        std::string name = size.substr(at + dot.size());
        std::string kept;
        for (char const c : name) {
            // A no-break space takes two bytes in UTF-8, so strings are appended here and not
            // single characters.
            kept += c == ' ' ? std::string("\u00a0") : std::string(1, c);
        }
        shown_size = fmt::format("{}{}{}", size.substr(0, at), dot, kept);
    }
    std::array<std::pair<std::string, std::string>, 3> const rows {{
        {"Rotate", fmt::format("{}\u00b0", page.rotation)},
        {"UserUnit", fmt::format("{} (1 unit = {})", unit_number, units::format_length(unit, user_unit))},
        {"Display size", shown_size},
    }};
    for (auto const& [key, value] : rows) {
        components::prop_row::PropRowView view = components::prop_row::PropRowView::of(key, value);
        view.value_size = 11.0F;
        if (key == "Display size") {
            view.copy_text = size;
        }
        components::prop_row::PropRowResult const row = components::prop_row::prop_row(view);
        a11y::Node node;
        node.value = key == "Display size" ? size : value;
        // Reads node.value, so it has to be built before the node is moved into the report.
        std::string name = key + ": " + node.value;
        components::report_widget(
            std::move(node), ImGui::GetID(key.c_str()), a11y::Role::Label, std::move(name), row.value.rect);
        platform::probe::record_value("transform:" + key, value);
    }
}

} // namespace

// Page indices count from zero and labels from one: index 0 with rotation 90 gives "1 ↻90°", and
// without rotation just "1". Widening to 64 bits first keeps the largest 32-bit index from
// wrapping to 0.
std::string page_label(std::uint32_t page, std::uint16_t rotation)
{
    if (rotation == 0) {
        return fmt::format("{}", std::uint64_t {page} + 1);
    }
    return fmt::format("{} \u21bb{}\u00b0", std::uint64_t {page} + 1, rotation);
}

// Fits the page into a square of 56 and keeps its proportions, with the longer side at 56: 612 by
// 792 has aspect 0.773 and gives about 43.3 by 56, and the same page on its side gives 56 by 43.3.
FrameSize thumbnail_frame(double width, double height)
{
    // Written as a negated test so that a height that is not a number is caught along with zero
    // and negative ones, before the division.
    if (!(height > 0.0)) {
        return {};
    }
    double const aspect = width / height;
    if (aspect >= 1.0) {
        return {56.0F, static_cast<float>(56.0 / aspect)};
    }
    return {static_cast<float>(56.0 * aspect), 56.0F};
}

// Splits `width` in proportion to the counts: 6, 3 and 1 over a width of 200 give 120, 60 and 20.
// The sum is taken in double, where three 32-bit counts cannot overflow, and a total of zero
// returns early to avoid dividing by it.
Segments coverage_segments(float width, std::uint32_t tagged, std::uint32_t artifact, std::uint32_t untagged)
{
    double const total = static_cast<double>(tagged) + static_cast<double>(artifact) + static_cast<double>(untagged);
    if (!(total > 0.0)) {
        return {};
    }
    auto const part
        = [&](std::uint32_t count) { return static_cast<float>(width * (static_cast<double>(count) / total)); };
    return {part(tagged), part(artifact), part(untagged)};
}

// The search is settled before anything is drawn, because it may change the selected page that the
// strip and both sections below describe.
void show_pages(state::AppState& state)
{
    // Covers a missing document, a document without pages and a page index past the end, so the
    // page list is not indexed in those cases.
    if (!state.document || state.document->view.page >= state.document->document.pages.size()) {
        ImGui::PushStyleColor(ImGuiCol_Text, theme::to_imgui(palette::muted_text));
        ImGui::TextUnformatted("This file has no pages.");
        ImGui::PopStyleColor();
        return;
    }
    core::Document const& document = state.document->document;
    std::vector<std::uint32_t> const& matches
        = matching_pages(state.document->navigator_caches, document, state.navigator.search);
    // Each change of the text is checked once: typing moves to the first
    // match, and scrolling afterwards is left alone.
    std::string& last_query = state.document->last_page_query;
    if (state.navigator.search != last_query) {
        last_query = state.navigator.search;
        // A current page that still matches keeps its place. When nothing matches the selection
        // also stays, and the sections below go on describing that page.
        if (!matches.empty() && std::find(matches.begin(), matches.end(), state.document->view.page) == matches.end()) {
            state::select(state, SelectionTarget::Page {matches.front()});
        }
    }
    ImGui::BeginChild("pages-tab", ImGui::GetContentRegionAvail(), ImGuiChildFlags_NavFlattened);
    // Read after the search step, since the select call there may have moved the view to another
    // page.
    std::uint32_t const current = state.document->view.page;
    core::PageInfo const& page = document.pages[current];
    if (matches.empty()) {
        ImGui::PushStyleColor(ImGuiCol_Text, theme::to_imgui(palette::muted_text));
        ImGui::TextWrapped("No pages match \u201c%s\u201d.", std::string(trim(state.navigator.search)).c_str());
        ImGui::PopStyleColor();
    } else {
        // The last page drawn is kept in this child window's storage, and the strip scrolls only
        // when the page differs from it. The default of -1 matches no page, so the first frame
        // scrolls too; after that the user can scroll freely until the page changes.
        ImGuiStorage* storage = ImGui::GetStateStorage();
        ImGuiID const remembered_id = ImGui::GetID("pages-remembered");
        int const remembered = storage->GetInt(remembered_id, -1);
        bool const scroll_to_current = remembered != static_cast<int>(current);
        storage->SetInt(remembered_id, static_cast<int>(current));
        a11y::Node list;
        list.id = ImGui::GetID("page-strip-list");
        list.role = a11y::Role::List;
        list.name = "Pages";
        // Has to be paired with close_group after the strip, so that the cells reported in between
        // belong to this list.
        a11y::open_group(std::move(list));
        // The horizontal scroll bar takes its height from inside the window, which is made 14
        // taller than the cells.
        ImGui::BeginChild("page-strip", {ImGui::GetContentRegionAvail().x, cell_height + 14.0F},
            ImGuiChildFlags_NavFlattened, ImGuiWindowFlags_HorizontalScrollbar);
        page_strip(state, matches, scroll_to_current);
        ImGui::EndChild();
        a11y::close_group();
    }
    // A user unit that is zero, negative or not a number counts as 1, so that box coordinates are
    // not scaled to nothing or flipped.
    double const user_unit = page.user_unit > 0.0 ? page.user_unit : 1.0;
    section_heading(fmt::format("Page {} boxes", current + 1));
    for (core::PageBox const& box : page.boxes) {
        box_row(state, current, box, user_unit);
    }
    section_heading(fmt::format("Page {} transform", current + 1));
    transform_rows(page, state.unit, user_unit);
    ImGui::EndChild();
}

// Works its way down with `at`, from the title to the bar and then the legend, drawing straight to
// the draw list. ImGui's own cursor stays at the top until the Dummy at the end.
void coverage_box(std::uint32_t page, std::uint32_t tagged, std::uint32_t artifact, std::uint32_t untagged)
{
    ImDrawList* draw_list = ImGui::GetWindowDrawList();
    ImVec2 at = ImGui::GetCursorScreenPos();
    at.y += 6.0F;
    float const width = ImGui::GetContentRegionAvail().x;
    theme::FontRef const title_font = theme::font(theme::Face::InterSemiBold, 11.0F);
    std::string const title = fmt::format("Page {} coverage", std::uint64_t {page} + 1);
    components::draw_text(draw_list, title_font, at, palette::text, title);
    at.y += components::text_size(title_font, title).y + 4.0F;
    ImRect const bar {at, {at.x + width, at.y + 6.0F}};
    components::fill_rect(draw_list, bar, palette::control, 3.0F);
    Segments const segments = coverage_segments(width, tagged, artifact, untagged);
    struct Kind {
        char const* name;
        std::uint32_t count;
        float width;
        theme::Color32 colour;
    };
    std::array<Kind, 3> const kinds {{
        {"Tagged", tagged, segments.tagged, theme::palette::structure},
        {"Artifact", artifact, segments.artifact, theme::palette::artifact},
        {"Untagged", untagged, segments.untagged, theme::palette::error},
    }};
    // Kinds with a count of zero are left out first, so that the rounded ends go to the segments
    // really at the ends: with counts 0, 3 and 1, Artifact is rounded on the left and Untagged on
    // the right. A lone segment gets both, and with no counts only the background shows.
    std::vector<std::size_t> drawn;
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        if (kinds[i].count > 0) {
            drawn.push_back(i);
        }
    }
    float x = bar.Min.x;
    std::string proportions;
    for (std::size_t d = 0; d < drawn.size(); ++d) {
        Kind const& kind = kinds[drawn[d]];
        // In ImGui, flags of zero mean that all corners are rounded, so a middle segment has to
        // ask for none explicitly.
        ImDrawFlags flags = ImDrawFlags_RoundCornersNone;
        if (d == 0) {
            flags |= ImDrawFlags_RoundCornersLeft;
        }
        if (d + 1 == drawn.size()) {
            flags |= ImDrawFlags_RoundCornersRight;
        }
        draw_list->AddRectFilled(
            {x, bar.Min.y}, {x + kind.width, bar.Max.y}, theme::to_imgui(kind.colour), 3.0F, flags);
        x += kind.width;
    }
    // Goes over all three kinds, including those not drawn, so the recorded text keeps its shape:
    // counts 6, 3 and 1 give "Tagged=0.6000 Artifact=0.3000 Untagged=0.1000".
    for (Kind const& kind : kinds) {
        proportions += fmt::format("{}{}={:.4f}", proportions.empty() ? "" : " ", kind.name, kind.width / width);
    }
    platform::probe::record_value("coverage.bar", proportions);
    platform::probe::record_rect("coverage-bar", bar.Min.x, bar.Min.y, bar.Max.x, bar.Max.y);
    at.y = bar.Max.y + 6.0F;
    theme::FontRef const legend_font = theme::font(theme::Face::InterRegular, 10.0F);
    std::string legend;
    float lx = at.x;
    for (Kind const& kind : kinds) {
        std::string const text = fmt::format("{} {}", kind.name, kind.count);
        ImVec2 const size = components::text_size(legend_font, text);
        // An entry needs 12 for its swatch and gap plus its text. From 100 in a width of 150, a
        // text 60 wide would end at 172, so it moves to a new line. The second test keeps the
        // first entry of a line in place even when it is too wide, since wrapping it would gain
        // nothing.
        if (lx + 12.0F + size.x > at.x + width && lx > at.x) {
            lx = at.x;
            at.y += size.y + 2.0F;
        }
        components::fill_rect(draw_list, {{lx, at.y + 2.0F}, {lx + 8.0F, at.y + 10.0F}}, kind.colour, 2.0F);
        components::draw_text(draw_list, legend_font, {lx + 12.0F, at.y}, palette::text, text);
        lx += 12.0F + size.x + 4.0F + 6.0F;
        legend += legend.empty() ? "" : ", ";
        legend += text;
    }
    a11y::Node node;
    node.value = legend;
    // `at.y` is now the top of the last legend line, so the reported area runs from the bar down
    // over the wrapped lines.
    components::report_widget(std::move(node), ImGui::GetID("coverage-box"), a11y::Role::Label, title + ": " + legend,
        {bar.Min, {bar.Max.x, at.y + 12.0F}});
    platform::probe::record_value("coverage.legend", legend);
    // Moves the layout on past everything drawn by hand above, by a fixed height.
    ImGui::Dummy({width, 60.0F});
}

} // namespace quorven::app::navigator::pages

/*
 * Draws the cards stacked down the canvas's right side and the operator stepper's bar at its
 * bottom centre. page_cards is the way in: it turns document and view state into a list of Card
 * values, each with a header and a closure for its body, and draw_card shows them from top to
 * bottom. Functions such as xray_legend, tag_role_rows and page_box_facts prepare plain rows that
 * the bodies draw. Hover flags, content heights and window rectangles live in UI memory from one
 * frame to the next, so follow_installation has to run before the first card is drawn. Clicks take
 * effect after the window they came from has ended.
 */
#include "center/canvas/cards.h"

#include "center/canvas/coverage.h"
#include "center/canvas/measure.h"
#include "center/canvas/overlay.h"
#include "center/canvas/stepper_bar.h"
#include "components/buttons.h"
#include "components/draw.h"
#include "components/icons.h"
#include "components/layout.h"
#include "components/popup.h"
#include "components/tooltip.h"
#include "platform/memory.h"
#include "platform/probe.h"
#include "platform/repaint.h"
#include "shell/shortcuts.h"
#include "state/isolation.h"
#include "stepper.h"

#include <quorven/core/view.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <span>

namespace quorven::app::center::canvas::cards {

namespace {

namespace a11y = platform::a11y;
namespace palette = theme::palette;
using core::order::RoleClass;
using theme::Color32;

constexpr float edge = 14.0F;
constexpr float card_gap = 8.0F;
// A full card is at least 156 wide plus 10 of padding on both sides, and stands 14 from the canvas
// edge: 190 in all, so a gap of 198 leaves 8 points beside the page.
constexpr float narrow_gap = 198.0F;
constexpr float body_width = 156.0F;
// The X-ray's colour for content that no structure element owns.
constexpr Color32 unowned_grey {128, 128, 128, 255};

// Stored under the card's id. A card with no stored value counts as not hovered.
struct CardHovered {
    bool hovered = false;
};

// What the cards keep for the document shown: the ids they stored values
// under, dropped when another document is installed (the page cache is
// emptied then), and a generation that gives the body scroll areas fresh
// ids.
struct CardMemory {
    // The page cache's start time, used as the mark of one installed document: a different value
    // means another document.
    std::chrono::steady_clock::time_point installed;
    std::vector<ImGuiID> ids;
    // Starts at 0 and goes up by one with each document that replaces another.
    int generation = 0;
};

ImGuiID card_memory_id()
{
    return ImHashStr("canvas-cards-memory");
}

// Lists an id once, so that follow_installation can erase its values later. Before
// follow_installation has stored a CardMemory there is no list and the id is dropped.
void remember_id(ImGuiID id)
{
    platform::UiMemory& memory = platform::ui_memory();
    if (CardMemory const* kept = memory.find<CardMemory>(card_memory_id())) {
        if (std::ranges::find(kept->ids, id) == kept->ids.end()) {
            // The stored value is read through a pointer to const, so the list is changed in a
            // copy that then replaces it.
            CardMemory updated = *kept;
            updated.ids.push_back(id);
            memory.store(card_memory_id(), std::move(updated));
        }
    }
}

struct BoxStyle {
    std::string_view name;
    Color32 colour;
};
// Indexed by the numeric value of core::BoxKind, so the order here has to follow that enum.
// Readers check the index against the size first.
constexpr std::array<BoxStyle, 5> box_styles {{
    {"Media", theme::palette::box_media},
    {"Crop", theme::palette::box_crop},
    {"Bleed", theme::palette::box_bleed},
    {"Trim", theme::palette::box_trim},
    {"Art", theme::palette::box_art},
}};

// Indexed by the numeric value of RoleClass, like role_palette and the counts in tag_role_rows. A
// new role class needs an entry in its place here and a larger count array there.
constexpr std::array<std::string_view, 11> role_names {
    "H1\u2013H6", "P", "Figure", "Caption", "Table\u2026", "L / LI", "Link", "Span", "Sect / Div", "Artifact", "Other"};

// An opaque colour of the marks the renderer draws on the page.
Color32 mark_colour(render::xray::Rgb rgb)
{
    return {rgb[0], rgb[1], rgb[2], 255};
}

// Scales alpha along with the colour channels, rounding to the nearest value and stopping at 255.
// A channel of 255 at factor 0.18 gives 45.9 and becomes 46. The factor must not be negative,
// since the result is converted to an unsigned byte.
Color32 times(Color32 colour, float factor)
{
    auto scale = [factor](std::uint8_t channel) {
        return static_cast<std::uint8_t>(std::min(255.0F, std::floor(static_cast<float>(channel) * factor + 0.5F)));
    };
    return {scale(colour.r), scale(colour.g), scale(colour.b), scale(colour.a)};
}

// Straight RGBA to the premultiplied form the toolkit blends.
Color32 premultiplied(Color32 straight)
{
    if (straight.a == 255) {
        return straight;
    }
    if (straight.a == 0) {
        return {};
    }
    auto scale = [&](std::uint8_t channel) {
        // Divides by 255 with rounding, using shifts alone. For channel 255 and alpha 128 the
        // product is 32640 + 128 = 32768; adding its upper part, 128, gives 32896, and the last
        // shift leaves 128.
        unsigned const product = static_cast<unsigned>(channel) * straight.a + 128U;
        return static_cast<std::uint8_t>((product + (product >> 8U)) >> 8U);
    };
    return {scale(straight.r), scale(straight.g), scale(straight.b), straight.a};
}

theme::FontRef title_font()
{
    return theme::font(theme::Face::InterSemiBold, 12.0F);
}

void label(std::string const& text, Color32 colour, theme::FontRef font = theme::font(theme::Face::InterRegular, 12.0F))
{
    // The text is placed as a layout item first, which moves the cursor on and gives the rectangle
    // to draw in. Text put straight into the draw list is not a widget of the toolkit, so it is
    // reported to accessibility by hand.
    ImRect const rect = components::place_item(components::text_size(font, text));
    components::draw_text(ImGui::GetWindowDrawList(), font, rect.Min, colour, text);
    a11y::Node node;
    components::report_widget(node, ImGui::GetID(text.c_str()), a11y::Role::Label, text, rect);
}

void card_title(std::string const& text)
{
    label(text, palette::strong_text, title_font());
}

// A 12-point cell holding a 10-point square.
ImRect swatch_cell()
{
    ImRect const cell = components::place_item({12.0F, 12.0F});
    return {cell.Min + ImVec2 {1.0F, 1.0F}, cell.Max - ImVec2 {1.0F, 1.0F}};
}

void outlined_swatch(Color32 colour, std::optional<Color32> fill = std::nullopt)
{
    ImRect const square = swatch_cell();
    ImDrawList* draw_list = ImGui::GetWindowDrawList();
    if (fill) {
        components::fill_rect(draw_list, square, *fill, 2.0F);
    }
    // The inset of 0.75 is half the line width of 1.5, which keeps the stroke inside the square.
    draw_list->AddRect(
        square.Min + ImVec2 {0.75F, 0.75F}, square.Max - ImVec2 {0.75F, 0.75F}, theme::to_imgui(colour), 2.0F, 1.5F);
}

// Ends a row with a count aligned to `right`, an x position in the window. No count leaves the
// cell blank, while a count of zero is written at about half opacity.
void count_cell(std::optional<std::uint64_t> count, float right)
{
    if (!count) {
        return;
    }
    std::string const text = fmt::format("{}", *count);
    theme::FontRef const font = theme::font(theme::Face::InterRegular, 10.0F);
    ImVec2 const size = components::text_size(font, text);
    // A text 12 wide with `right` at 166 starts at 154. The maximum keeps a very wide number from
    // starting left of the cursor.
    ImGui::SameLine(std::max(right - size.x, ImGui::GetCursorPosX()));
    bool const zero = *count == 0;
    label(text, zero ? theme::with_alpha(palette::muted_text, 128) : palette::muted_text, font);
}

// One colour fills a 12-point square, and several take 8 points each side by side, so two make a
// strip 16 wide. An empty list still takes the space of one square, which keeps the label from
// moving left.
ImRect swatch_strip(std::vector<Color32> const& colours)
{
    float const each = colours.size() <= 1 ? 12.0F : 8.0F;
    float const width = each * static_cast<float>(std::max<std::size_t>(colours.size(), 1));
    ImRect const strip = components::place_item({width, 12.0F});
    ImDrawList* draw_list = ImGui::GetWindowDrawList();
    float x = strip.Min.x;
    for (Color32 const colour : colours) {
        components::fill_rect(draw_list, {{x, strip.Min.y}, {x + each, strip.Max.y}}, premultiplied(colour), 2.0F);
        x += each;
    }
    return strip;
}

// A grid row: the cursor moves to the next line with 4 points between rows.
void next_row()
{
    // The 4 points are the vertical ItemSpacing that draw_card pushes before it runs a body.
    ImGui::Dummy({0.0F, 0.0F});
}

// A floating window sizes itself to the content of the frame before, so a
// change of its content shows right only on the next frame: one more frame
// is asked for whenever a window's rectangle moved or changed.
struct LastRect {
    ImRect rect;
};

void settle_window(ImGuiID id, ImRect const& rect)
{
    platform::UiMemory& memory = platform::ui_memory();
    LastRect const* last = memory.find<LastRect>(id);
    // The rectangles are compared exactly, so repaints stop being requested as soon as the window
    // stands still for one frame. A window seen for the first time has no stored rectangle and
    // asks for a frame too.
    if (last == nullptr || !(last->rect.Min == rect.Min && last->rect.Max == rect.Max)) {
        memory.store(id, LastRect {rect});
        remember_id(id);
        platform::request_repaint();
    }
}

// Forgets the hovered flags, content heights and window places of the
// cards of another document; returns the generation of the document shown.
int follow_installation(std::chrono::steady_clock::time_point installed)
{
    platform::UiMemory& memory = platform::ui_memory();
    CardMemory const* kept = memory.find<CardMemory>(card_memory_id());
    // The usual case: the same document as in the last frame, where everything remembered stays in
    // place.
    if (kept != nullptr && kept->installed == installed) {
        return kept->generation;
    }
    int const generation = kept == nullptr ? 0 : kept->generation + 1;
    if (kept != nullptr) {
        // The list does not say which type was stored under an id, so all three are erased for
        // each one. This has to happen before the new CardMemory below replaces the list.
        for (ImGuiID const id : kept->ids) {
            memory.erase<CardHovered>(id);
            memory.erase<float>(id);
            memory.erase<LastRect>(id);
        }
    }
    memory.store(card_memory_id(), CardMemory {installed, {}, generation});
    return generation;
}

// The header is drawn while the card is compact, the body while it is open. The body runs inside
// page_cards, so it may hold references to that function's locals.
struct Card {
    CardHeader header;
    std::function<void()> body;
};

// Hashed without the window's ID stack, so the id is known before Begin and stays the same between
// frames. Two cards shown together need different titles, since the window name is made from the
// title as well.
ImGuiID card_id(std::string const& title)
{
    return ImHashStr(title.c_str(), 0, ImHashStr("canvas-card"));
}

void card_header(CardHeader const& header)
{
    ImGui::PushStyleVarX(ImGuiStyleVar_ItemSpacing, 5.0F);
    components::Row const row(16.0F);
    ImDrawList* draw_list = ImGui::GetWindowDrawList();
    // At most four squares are drawn, whatever the header holds, to keep the compact card short.
    for (std::size_t index = 0; index < std::min<std::size_t>(header.colours.size(), 4); ++index) {
        ImRect const square = components::place_item({6.0F, 6.0F});
        components::fill_rect(draw_list, square, header.colours[index], 2.0F);
        ImGui::SameLine();
    }
    // A header without a summary falls back to the card's title.
    label(header.summary.value_or(header.title), palette::text, theme::font(theme::Face::InterMedium, 11.0F));
    ImGui::SameLine();
    ImRect const chevron = components::place_item({10.0F, 10.0F});
    icons::paint_icon(draw_list, icons::Icon::ChevronDown, chevron.Min.x, chevron.Min.y, chevron.Max.x, chevron.Max.y,
        10.0F, palette::muted_text);
    ImGui::PopStyleVar();
}

// A card's frame as a floating window anchored by its top-right corner;
// returns the height it took.
float draw_card(Card const& card, ImRect const& canvas, float top, bool narrow, int generation)
{
    ImGuiID const id = card_id(card.header.title);
    platform::UiMemory& memory = platform::ui_memory();
    CardHovered const* remembered = memory.find<CardHovered>(id);
    // The hover state is that of the frame before, because padding and content have to be chosen
    // before this frame's window exists to be tested.
    bool const hovered = remembered != nullptr && remembered->hovered;
    // A card opens fully while hovered. Otherwise it is compact when the page leaves too little
    // room or when its header asks for it.
    bool const compact = !hovered && (narrow || card.header.collapsed);
    // The pivot {1, 0} puts the window's top-right corner at this point, so a card that gets wider
    // grows to the left and keeps its distance from the canvas edge.
    ImGui::SetNextWindowPos({canvas.Max.x - edge, top}, ImGuiCond_Always, {1.0F, 0.0F});
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, compact ? ImVec2 {10.0F, 6.0F} : ImVec2 {10.0F, 10.0F});
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 10.0F);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0F);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, {1.0F, 1.0F});
    ImGui::PushStyleColor(ImGuiCol_WindowBg, theme::to_imgui(theme::palette::card_fill));
    ImGui::PushStyleColor(ImGuiCol_Border, theme::to_imgui(theme::palette::card_stroke));
    std::string const window_name = "##canvas-card-" + card.header.title;
    ImGui::Begin(window_name.c_str(), nullptr,
        ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize
            | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing);
    // Begin has read the frame's colours and sizes, so they are popped before the content, which
    // must not inherit them.
    ImGui::PopStyleColor(2);
    ImGui::PopStyleVar(4);
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (compact) {
        components::draw_window_shadow({0.0F, 4.0F}, 12.0F, theme::black_alpha(89));
    } else {
        components::draw_window_shadow({0.0F, 10.0F}, 28.0F, theme::black_alpha(153));
    }
    components::open_group(window->GetID("card"), a11y::Role::Group, card.header.title, window->Rect());
    if (compact) {
        card_header(card.header);
    } else {
        // The body: at least 156 wide, 4 points between items, in a scroll
        // area once its remembered height passes the room below the top.
        ImGuiID const height_key = ImHashStr("content-height", 0, id);
        // With the canvas ending at 800 and a top of 600, the room is 186 and the body may take
        // 164. Near the bottom the room counts as at least 72, so a body keeps 50 points even if
        // the card then runs past the canvas.
        float const largest = std::max(canvas.Max.y - edge - top, 72.0F) - 22.0F;
        float const* content = memory.find<float>(height_key);
        ImGui::PushStyleVarY(ImGuiStyleVar_ItemSpacing, 4.0F);
        // An empty item that sets the least width, so a card with short lines is as wide as the
        // others.
        ImGui::Dummy({body_width, 0.0F});
        float height = 0.0F;
        // The first time a card opens there is no remembered height, so it is drawn without a
        // scroll area. If it turns out too tall, the next frame uses one.
        if (content != nullptr && *content > largest) {
            // ImGui keeps a scroll position by the child window's id, so a new generation starts
            // the body at its top for another document.
            ImGui::PushID(generation);
            ImGui::BeginChild("body", {0.0F, largest}, ImGuiChildFlags_AutoResizeX | ImGuiChildFlags_NavFlattened);
            // The height is the cursor's travel over the body, not the child window's size. It
            // therefore stays the full content height while scrolled or cut off, and the choice
            // between the two branches does not flip from frame to frame.
            float const start = ImGui::GetCursorPosY();
            card.body();
            height = ImGui::GetCursorPosY() - start;
            ImGui::EndChild();
            ImGui::PopID();
        } else {
            float const start = ImGui::GetCursorPosY();
            card.body();
            height = ImGui::GetCursorPosY() - start;
        }
        ImGui::PopStyleVar();
        memory.store(height_key, height);
        remember_id(height_key);
    }
    a11y::close_group();
    ImRect const drawn = window->Rect();
    // Runs for compact and open cards alike, so opening or closing one also asks for the frame in
    // which its window fits.
    settle_window(id, drawn);
    std::string const probe_name = "card." + card.header.title;
    platform::probe::record_rect(probe_name, drawn.Min.x, drawn.Min.y, drawn.Max.x, drawn.Max.y);
    platform::probe::record_value(probe_name + ".compact", compact);
    // A card that is neither narrow nor collapsed is open anyway, so its hover state changes
    // nothing and is not stored.
    if (narrow || card.header.collapsed) {
        // A button of the card held down keeps the card open.
        bool const now
            = ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows | ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
        if (now != hovered) {
            // The new state is used by the next frame, so one is requested. Without it a card
            // could stay open or shut until something else caused a repaint.
            memory.store(id, CardHovered {now});
            remember_id(id);
            platform::request_repaint();
        }
    }
    ImGui::End();
    return drawn.GetHeight();
}

// A copy of the page's counts, which the card closures can keep by value instead of pointing into
// the document's state. A default one is all zeros.
struct Coverage {
    std::uint32_t tagged = 0;
    std::uint32_t artifact = 0;
    std::uint32_t untagged = 0;
    std::uint32_t glyphs = 0;
    std::uint32_t images = 0;
    std::uint32_t paths = 0;
    std::uint32_t shadings = 0;
    std::uint32_t marked = 0;
};

// Gives zeros when there is no document or no coverage for the page, so callers need no case of
// their own.
Coverage coverage_of(state::AppState& state)
{
    if (!state.document) {
        return {};
    }
    app::canvas::PageCoverage const* found
        = state::page_coverage(state.document->views, state.document->document, state.document->view.page);
    if (found == nullptr) {
        return {};
    }
    // The values are matched to the fields by position, so this list has to keep the order of the
    // fields in Coverage.
    return {found->tagged, found->artifact, found->untagged, found->glyphs, found->images, found->paths,
        found->shadings, found->marked};
}

// Finds the count for a legend row by its label, so the names here must match the ones in
// xray_legend letter for letter. The role legend's "Artifact" and "Untagged" rows match as well,
// while labels such as "P" or "Outside crop box" give nothing and leave the count cell blank.
std::optional<std::uint64_t> legend_count(std::string const& name, Coverage const& counts)
{
    struct Entry {
        std::string_view label;
        std::uint32_t Coverage::* count;
    };
    constexpr std::array<Entry, 7> entries {{
        {"Tagged", &Coverage::tagged},
        {"Artifact", &Coverage::artifact},
        {"Untagged", &Coverage::untagged},
        {"Glyph", &Coverage::glyphs},
        {"Image", &Coverage::images},
        {"Path", &Coverage::paths},
        {"Shading", &Coverage::shadings},
    }};
    for (Entry const& entry : entries) {
        if (entry.label == name) {
            return counts.*entry.count;
        }
    }
    return std::nullopt;
}

void isolation_body(std::string const& text, state::AppState const& state, bool& clear)
{
    components::Row const row(26.0F);
    theme::FontRef const font = theme::font(theme::Face::InterMedium, 12.0F);
    float const spacing = ImGui::GetStyle().ItemSpacing.x;
    // What is left of 156 points after the 26 of the button and the space before it: 122 with a
    // spacing of 8.
    float const room = body_width - 26.0F - spacing;
    ImVec2 const full = components::text_size(font, text);
    ImRect const rect = components::place_item({std::min(full.x, room), full.y});
    ImDrawList* draw_list = ImGui::GetWindowDrawList();
    // A long label is cut at the edge of its own rectangle instead of running under the button.
    // The tooltip below then shows the whole text.
    draw_list->PushClipRect(rect.Min, rect.Max, true);
    components::draw_text(draw_list, font, rect.Min, palette::accent, text);
    draw_list->PopClipRect();
    ImGuiID const text_id = ImGui::GetID("isolation-text");
    // Registers the text as an item so that last_item_response can tell whether it is hovered.
    // NoNav keeps keyboard navigation from stopping on it.
    ImGui::ItemAdd(rect, text_id, nullptr, ImGuiItemFlags_NoNav);
    components::Response hover = components::last_item_response(false, false);
    if (full.x > room) {
        components::hint_tooltip(hover, text);
    }
    a11y::Node node;
    components::report_widget(node, text_id, a11y::Role::Label, text, rect);
    ImGui::SameLine();
    components::IconButton button;
    button.label = "Clear isolation";
    button.icon = icons::Icon::X;
    button.icon_only = true;
    components::Response const response = components::icon_button(button);
    components::hint_tooltip(response, "Clear isolation");
    // A click just sets the flag. page_cards clears the isolation after all cards are drawn, so
    // the state does not change while they still read it.
    if (response.clicked) {
        clear = true;
    }
    static_cast<void>(state);
}

// Draws a coloured dot and a line of monospaced text. Without a hint the row gets no tooltip.
void dot_row(Color32 dot, std::string const& text, Color32 colour, std::optional<std::string> const& hint)
{
    ImGui::PushStyleVarX(ImGuiStyleVar_ItemSpacing, 6.0F);
    components::Row const row(16.0F);
    ImRect const cell = components::place_item({8.0F, 8.0F});
    ImGui::GetWindowDrawList()->AddCircleFilled(cell.GetCenter(), 4.0F, theme::to_imgui(dot));
    ImGui::SameLine();
    theme::FontRef const font = theme::font(theme::Face::MonoRegular, 11.0F);
    ImRect const rect = components::place_item(components::text_size(font, text));
    components::draw_text(ImGui::GetWindowDrawList(), font, rect.Min, colour, text);
    ImGuiID const id = ImGui::GetID(text.c_str());
    ImGui::ItemAdd(rect, id, nullptr, ImGuiItemFlags_NoNav);
    if (hint) {
        components::hint_tooltip(components::last_item_response(false, false), *hint);
    }
    a11y::Node node;
    components::report_widget(node, id, a11y::Role::Label, text, rect);
    ImGui::PopStyleVar();
}

float grid_right()
{
    // Fixed rather than the available width, which a window that fits its
    // content would feed back into itself.
    return ImGui::GetCursorPosX() + body_width;
}

void coverage_body(Coverage const& counts)
{
    card_title("Content");
    struct Row {
        char const* label;
        Color32 colour;
        std::uint32_t count;
    };
    std::array<Row, 5> const rows {{
        {"Text", theme::palette::content, counts.glyphs},
        {"Image", theme::palette::content, counts.images},
        {"Artifact", theme::palette::artifact, counts.artifact},
        {"Marked", theme::palette::structure, counts.marked},
        {"Untagged", theme::palette::error, counts.untagged},
    }};
    // Taken once at the start of a line, before SameLine moves the cursor, so that the counts of
    // all rows end at the same x.
    float const right = grid_right();
    ImGui::PushStyleVarX(ImGuiStyleVar_ItemSpacing, 10.0F);
    // The five rows are shown at zero too, where count_cell dims the number, so the card keeps its
    // height from page to page.
    for (Row const& row : rows) {
        components::Row const line(14.0F);
        outlined_swatch(row.colour);
        ImGui::SameLine();
        label(row.label, palette::text);
        count_cell(row.count, right);
        next_row();
    }
    ImGui::PopStyleVar();
}

void xray_body(std::vector<LegendRow> const& rows, Coverage const& counts)
{
    card_title("X-ray");
    float const right = grid_right();
    ImGui::PushStyleVarX(ImGuiStyleVar_ItemSpacing, 10.0F);
    for (LegendRow const& row : rows) {
        components::Row const line(14.0F);
        ImRect const strip = swatch_strip(row.colours);
        // Recorded under the row's label, so a probe can find the swatch of one legend entry.
        platform::probe::record_rect("card.swatch." + row.label, strip.Min.x, strip.Min.y, strip.Max.x, strip.Max.y);
        ImGui::SameLine();
        label(row.label, palette::text);
        count_cell(legend_count(row.label, counts), right);
        next_row();
    }
    ImGui::PopStyleVar();
}

void roles_body(std::vector<RoleRow> const& rows)
{
    card_title("Tag roles");
    float const right = grid_right();
    ImGui::PushStyleVarX(ImGuiStyleVar_ItemSpacing, 10.0F);
    for (RoleRow const& row : rows) {
        // The palette is indexed by RoleClass, in step with role_names. A role without a colour
        // ends the list here.
        std::vector<Color32> const& role_colours = role_palette();
        auto const index = static_cast<std::size_t>(row.role);
        if (index >= role_colours.size()) {
            break;
        }
        bool const active = row.count > 0;
        // A role that the page does not use keeps its hue at 0.45 of the strength. As times scales
        // alpha too, an opaque colour also drops to an alpha of 115.
        Color32 const colour = active ? role_colours[index] : times(role_colours[index], 0.45F);
        components::Row const line(14.0F);
        outlined_swatch(colour, times(colour, 0.18F));
        ImGui::SameLine();
        ImGui::BeginDisabled(!active);
        label(std::string(role_names[index]), active ? palette::strong_text : palette::muted_text);
        count_cell(row.count, right);
        ImGui::EndDisabled();
        next_row();
    }
    ImGui::PopStyleVar();
}

void heat_map_body()
{
    card_title("Heat map");
    namespace xray = render::xray;
    std::array<LegendRow, 3> const rows {{
        {{mark_colour(xray::soft_mask_tint())}, "Soft mask"},
        {{mark_colour(xray::blend_mode_tint())}, "Blend mode"},
        {{mark_colour(xray::alpha_tint(1.0)), mark_colour(xray::alpha_tint(0.0))}, "Alpha below 1"},
    }};
    ImGui::PushStyleVarX(ImGuiStyleVar_ItemSpacing, 8.0F);
    for (LegendRow const& row : rows) {
        components::Row const line(14.0F);
        swatch_strip(row.colours);
        ImGui::SameLine();
        label(row.label, palette::text);
        next_row();
    }
    ImGui::PopStyleVar();
}

void paint_order_body()
{
    card_title("Paint order");
    struct Entry {
        Color32 fill;
        std::optional<Color32> outline;
        char const* text;
    };
    // The "not yet" fill has an alpha of 0x24, or 36 of 255, and would hardly show on the card, so
    // that entry alone has an outline.
    std::array<Entry, 3> const entries {{
        {{0x82, 0x88, 0x92, 0xCC}, std::nullopt, "painted"},
        {palette::accent, std::nullopt, "current op"},
        {{0x0F, 0x10, 0x12, 0x24}, palette::muted_text, "not yet"},
    }};
    ImGui::PushStyleVarX(ImGuiStyleVar_ItemSpacing, 8.0F);
    for (Entry const& entry : entries) {
        components::Row const line(14.0F);
        ImRect const square = swatch_cell();
        ImDrawList* draw_list = ImGui::GetWindowDrawList();
        components::fill_rect(draw_list, square, entry.fill, 2.0F);
        if (entry.outline) {
            components::stroke_rect_inside(draw_list, square, *entry.outline, 2.0F);
        }
        ImGui::SameLine();
        label(entry.text, palette::text);
        next_row();
    }
    ImGui::PopStyleVar();
}

// Lists the boxes with their size or fallback. A hidden box keeps its row in dimmed colours, so
// the list does not change length when boxes are switched.
void page_boxes_body(
    std::vector<PageBoxFact> const& facts, std::set<core::BoxKind> const& hidden, units::LengthUnit unit, double user)
{
    card_title("Page boxes");
    ImGui::PushStyleVarX(ImGuiStyleVar_ItemSpacing, 10.0F);
    for (PageBoxFact const& fact : facts) {
        auto const index = static_cast<std::size_t>(fact.kind);
        if (index >= box_styles.size()) {
            continue;
        }
        bool const shown = !hidden.contains(fact.kind);
        Color32 colour = box_styles[index].colour;
        if (!shown) {
            colour = times(colour, 0.35F);
            // 0x59 is 89, which is also what times gives for an opaque colour at 0.35. Setting it
            // fixes the alpha whatever the table's colour started with.
            colour.a = 0x59;
        }
        components::Row const line(14.0F);
        outlined_swatch(colour);
        ImGui::SameLine();
        label(std::string(box_styles[index].name), shown ? palette::strong_text : palette::muted_text);
        ImGui::SameLine();
        std::string const value = box_value_text(fact, unit, user);
        label(value, palette::muted_text, theme::font(theme::Face::InterRegular, 10.0F));
        platform::probe::record_value(fmt::format("card.page_boxes.{}", box_styles[index].name), value);
        next_row();
    }
    ImGui::PopStyleVar();
}

// The bar of the operator stepper, anchored at the canvas's bottom centre.
void stepper_bar_area(state::AppState& state, ImRect const& canvas)
{
    platform::UiMemory& memory = platform::ui_memory();
    ImGuiID const rect_key = ImHashStr("canvas-stepper-rect");
    ImGuiID const band_key = ImHashStr(shell::stepper_bar_band_id);
    if (!state::stepper_on(state)) {
        // An empty optional tells the floating action bar that nothing limits it but the canvas,
        // and erasing the band withdraws the bar's place from the shell. Both must happen when the
        // stepper goes off, or the old rectangle would still count.
        memory.store(rect_key, std::optional<ImRect> {});
        memory.erase<shell::StepperBarBand>(band_key);
        return;
    }
    core::CapturedPageRef const page = state.document
        ? state.document->document.captured.ready(state.document->view.page)
        : core::CapturedPageRef {};
    // True just when a document's page is captured and has operators, so the code under it may
    // read state.document and page->ops.back(). Otherwise the window is still opened, but with no
    // border, shadow or fill.
    bool const content = page && !page->ops.empty();
    // The pivot {0.5, 1} anchors the bottom centre, so the bar grows upwards and to both sides.
    ImGui::SetNextWindowPos(
        {(canvas.Min.x + canvas.Max.x) / 2.0F, canvas.Max.y - edge}, ImGuiCond_Always, {0.5F, 1.0F});
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {10.0F, 10.0F});
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 10.0F);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, content ? 1.0F : 0.0F);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, {1.0F, 1.0F});
    ImGui::PushStyleColor(ImGuiCol_WindowBg, theme::to_imgui(content ? theme::palette::card_fill : Color32 {}));
    ImGui::PushStyleColor(ImGuiCol_Border, theme::to_imgui(theme::palette::card_stroke));
    ImGui::Begin("##canvas-stepper-bar", nullptr,
        ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize
            | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing);
    ImGui::PopStyleColor(2);
    ImGui::PopStyleVar(4);
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    StepperBarOutput output;
    std::uint32_t last = 0;
    if (content) {
        components::draw_window_shadow({0.0F, 10.0F}, 28.0F, theme::black_alpha(153));
        components::open_group(window->GetID("bar"), a11y::Role::Group, "Operator stepper", window->Rect());
        // The last operator's execution index is the slider's upper end.
        last = page->ops.back().exec_index;
        std::uint32_t const position = state.document->view.stepper.position;
        StepperBarInput input;
        // When operators that just change state are skipped, being short of either end is not
        // enough: there must be a painting operator left in that direction. Otherwise the
        // position's bounds decide.
        if (state.view.skip_state_only) {
            auto const& captured = state.document->document.captured;
            input.can_back
                = core::capture::step_painting_op(captured, state.document->view.page, position, false).has_value();
            input.can_forward
                = core::capture::step_painting_op(captured, state.document->view.page, position, true).has_value();
        } else {
            input.can_back = position != 0;
            input.can_forward = position < last;
        }
        // The kept position may lie past the end of this page. Position 120 on a page whose last
        // index is 80 is shown as 80, while the stored value stays as it is.
        input.position = std::min(last, position);
        input.largest = last;
        output = stepper_bar(input, state);
        a11y::close_group();
    }
    ImRect const drawn = window->Rect();
    ImGui::End();
    settle_window(rect_key, drawn);
    memory.store(rect_key, std::optional<ImRect> {drawn});
    memory.store(band_key, shell::StepperBarBand {drawn.Min.y, drawn.Max.y});
    platform::probe::record_rect("stepper-bar", drawn.Min.x, drawn.Min.y, drawn.Max.x, drawn.Max.y);
    // Input is applied after End, with the bar fully drawn. A moved slider takes precedence over a
    // step button in the same frame, and its operator becomes the selection so that the two agree.
    if (output.slider.changed) {
        state.document->view.stepper.position = std::min(output.slider.position, last);
        state::select(
            state, core::SelectionTarget::Operator {state.document->view.page, state.document->view.stepper.position});
    } else if (output.step != BarStep::None) {
        // The result of the step is dropped on purpose, as nothing here depends on it.
        static_cast<void>(stepper::step(state, output.step == BarStep::Forward));
    }
}

} // namespace

std::vector<PageBoxFact> page_box_facts(core::PageInfo const& page)
{
    std::vector<PageBoxFact> facts;
    for (core::PageBox const& box : page.boxes) {
        PageBoxFact fact;
        fact.rect = box.rect;
        fact.kind = box.kind;
        // A box that is not set names the box it takes its place from. The other two origins store
        // their own kind there, so falls_back_to has a value in every fact.
        if (auto const* unset = std::get_if<core::BoxNotSet>(&box.source)) {
            fact.origin = BoxOrigin::NotSet;
            fact.falls_back_to = unset->from;
        } else {
            fact.origin = std::holds_alternative<core::BoxOwn>(box.source) ? BoxOrigin::Own : BoxOrigin::Inherited;
            fact.falls_back_to = fact.kind;
        }
        facts.push_back(fact);
    }
    return facts;
}

// Returns an empty name for a kind beyond the table instead of reading past its end.
std::string_view box_short_name(core::BoxKind kind)
{
    auto const index = static_cast<std::size_t>(kind);
    return index < box_styles.size() ? box_styles[index].name : std::string_view {};
}

std::string box_value_text(PageBoxFact const& fact, units::LengthUnit unit, double user_unit)
{
    if (fact.origin == BoxOrigin::NotSet) {
        // A Trim box that is not set and falls back to Crop reads "= Crop". One that names itself
        // has no other box to point to and reads "default".
        if (fact.falls_back_to != fact.kind) {
            return fmt::format("= {}", box_short_name(fact.falls_back_to));
        }
        return "default";
    }
    // Box sides are in the page's user space, so they are scaled by the user unit first and then
    // to the display unit. With a user unit of 2 and one display unit per point, a side of 300
    // reads 600.
    double const factor = user_unit * units::per_point(unit);
    std::uint16_t const decimals = units::decimals(unit);
    return fmt::format("{}\u00d7{}", units::format_decimal((fact.rect.x1 - fact.rect.x0) * factor, decimals),
        units::format_decimal((fact.rect.y1 - fact.rect.y0) * factor, decimals));
}

bool narrow_view(ImRect const& canvas, std::vector<ImRect> const& pages)
{
    // With no page in view this stays at minus infinity, the gap becomes infinite and the cards
    // open in full.
    float right = -std::numeric_limits<float>::infinity();
    for (ImRect const& page : pages) {
        // Pages that lie wholly outside the canvas are passed over, so a wide page scrolled out of
        // sight does not shrink the cards. A page that merely touches the edge counts as in view.
        if (!(page.Min.y > canvas.Max.y) && !(page.Min.x > canvas.Max.x) && !(page.Max.x < canvas.Min.x)
            && !(page.Max.y < canvas.Min.y)) {
            right = std::max(right, page.Max.x);
        }
    }
    float const gap = canvas.Max.x - right;
    // With the canvas ending at 1000, a page ending at 810 leaves 190 and is narrow, while one
    // ending at 800 leaves 200 and is not. A gap of exactly 198 is enough, and one that is not a
    // number counts as narrow.
    return !(gap >= narrow_gap);
}

std::vector<LegendRow> xray_legend(
    render::xray::XrayColouring colour_by, bool invisible_items, std::vector<RoleRow> const& roles, bool untagged)
{
    namespace xray = render::xray;
    using core::capture::PaintKind;
    // Each row added below has at least one colour, which page_cards relies on when it takes the
    // first colour of a row for the header.
    std::vector<LegendRow> rows;
    if (colour_by == xray::XrayColouring::Kind) {
        rows = {{{mark_colour(xray::kind_colour(PaintKind::Glyph))}, "Glyph"},
            {{mark_colour(xray::kind_colour(PaintKind::Fill))}, "Path"},
            {{mark_colour(xray::kind_colour(PaintKind::Image))}, "Image"},
            {{mark_colour(xray::kind_colour(PaintKind::Shading))}, "Shading"}};
    } else if (colour_by == xray::XrayColouring::Role) {
        std::vector<Color32> const& colours = role_palette();
        for (RoleRow const& role : roles) {
            auto const index = static_cast<std::size_t>(role.role);
            // Roles that the page does not use get no row, and the bounds are tested against both
            // tables because both are read with this index.
            if (role.count > 0 && index < colours.size() && index < role_names.size()) {
                rows.push_back({{colours[index]}, std::string(role_names[index])});
            }
        }
        if (untagged) {
            rows.push_back({{unowned_grey}, "Untagged"});
        }
    } else if (colour_by == xray::XrayColouring::Artifact) {
        rows = {{{mark_colour(xray::status_colour(xray::MarkedStatus::Artifact))}, "Artifact"},
            {{mark_colour(xray::status_colour(xray::MarkedStatus::Tagged))}, "Tagged"},
            {{mark_colour(xray::status_colour(xray::MarkedStatus::Untagged))}, "Untagged"}};
    }
    // These rows follow whichever colouring is on, so a legend by kind grows from four rows to
    // seven.
    if (invisible_items) {
        rows.push_back({{mark_colour(xray::reason_colour(xray::InvisibleReason::OffPage))}, "Outside crop box"});
        rows.push_back({{mark_colour(xray::reason_colour(xray::InvisibleReason::InvisibleText))}, "Invisible text"});
        rows.push_back({{mark_colour(xray::reason_colour(xray::InvisibleReason::WhiteOnWhite))}, "White on white"});
    }
    return rows;
}

// Counts tag boxes by role class. The rows from Heading to Artifact are present even at zero, so
// the card's layout stays the same between pages, and Other is added at the end when it occurs.
std::vector<RoleRow> tag_role_rows(std::vector<core::view::TagBox> const& boxes, std::uint64_t artifact_sequences)
{
    std::array<std::uint64_t, 11> counts {};
    for (core::view::TagBox const& box : boxes) {
        auto const index = static_cast<std::size_t>(box.role_class);
        // A class beyond the eleven counted here is left out instead of writing past the array.
        if (index < counts.size()) {
            ++counts[index];
        }
    }
    std::vector<RoleRow> rows {{counts[0], RoleClass::Heading}};
    for (std::size_t index = 1; index <= static_cast<std::size_t>(RoleClass::Artifact); ++index) {
        std::uint64_t count = boxes.empty() ? 0 : counts[index];
        if (static_cast<RoleClass>(index) == RoleClass::Artifact) {
            // Artifacts are mostly counted from marked sequences, which the caller passes in, and
            // are added to any tag boxes of that class: 3 boxes and 5 sequences give 8.
            count += artifact_sequences;
        }
        rows.push_back({count, static_cast<RoleClass>(index)});
    }
    auto const other = static_cast<std::size_t>(RoleClass::Other);
    if (!boxes.empty() && counts[other] > 0) {
        rows.push_back({counts[other], RoleClass::Other});
    }
    return rows;
}

namespace {

// The page a finding's location lies on: the page its target names, or the
// page of its bounds; none for a location that did not resolve or has no
// bounds (yet, while a page it reads is not in memory).
std::optional<std::uint32_t> card_finding_page(core::Document const& document, core::LocatedFinding const& finding)
{
    if (!finding.target) {
        return std::nullopt;
    }
    core::SelectionTarget const& target = *finding.target;
    std::optional<std::uint32_t> on;
    std::visit(
        [&](auto const& kind) {
            // Decided for each target type at compile time: a target with a page member answers
            // directly, and the others need bounds. A new target type with such a member works
            // without a change here.
            if constexpr (requires { kind.page; }) {
                on = kind.page;
            } else if (auto const bounds = state::ready_node_bounds(document, target)) {
                on = bounds->page;
            }
        },
        target.value);
    return on;
}

} // namespace

std::uint64_t findings_on_page(core::Document const& document, std::uint32_t page)
{
    if (!document.validation) {
        return 0;
    }
    // Goes through all findings on each call, while page_findings keeps its result. A finding
    // without a page compares unequal to any page number and is not counted.
    return static_cast<std::uint64_t>(std::ranges::count_if(document.validation->findings,
        [&](core::LocatedFinding const& finding) { return card_finding_page(document, finding) == page; }));
}

std::map<std::uint32_t, std::vector<std::uint32_t>> const& page_findings(state::AppState& state)
{
    // An empty map that outlives the call, so that a reference can be returned when there is
    // nothing to index.
    static std::map<std::uint32_t, std::vector<std::uint32_t>> const none;
    if (!state.document || !state.document->document.validation) {
        if (state.document) {
            // Drops the index along with the validation it was built from, as its entries are
            // positions in that list of findings.
            state.document->page_findings = {};
        }
        return none;
    }
    core::Document const& document = state.document->document;
    auto const& findings = document.validation->findings;
    state::PageFindings& kept = state.document->page_findings;
    state::PageFindings::Source const source {state.validation.last_run, findings.data(), findings.size()};
    // The index is kept while the run, the address and the length of the findings stay the same.
    // An index built while some reads missed is incomplete and is built again on the next call,
    // until none miss.
    if (kept.source != source || !kept.complete) {
        core::capture::NoWaitReads reads;
        kept.by_page.clear();
        for (std::size_t index = 0; index < findings.size(); ++index) {
            if (std::optional<std::uint32_t> const page = card_finding_page(document, findings[index])) {
                // Findings are taken in order, so the indices under a page ascend. One without a
                // page is in no list.
                kept.by_page[*page].push_back(static_cast<std::uint32_t>(index));
            }
        }
        kept.source = source;
        kept.complete = !reads.missed();
    }
    return kept.by_page;
}

// Needs an open document, which it reads without a test. The order of the blocks below is the
// order of the cards from top to bottom.
void page_cards(state::AppState& state, ImRect const& canvas, std::vector<ImRect> const& pages)
{
    bool const narrow = narrow_view(canvas, pages);
    platform::probe::record_value("cards.narrow", narrow);
    // Comes before the drawing because remember_id needs the stored CardMemory, and because values
    // of an earlier document must be gone before draw_card looks for them.
    int const generation = follow_installation(state.document->page_cache.since);
    state::ViewState const& view = state.view;
    state::DocumentView const& doc_view = state::view_of(state);
    std::vector<Card> cards;
    bool clear_isolation = false;

    // An isolation on another page stays set but shows no card here.
    if (doc_view.isolation && doc_view.isolation->page == doc_view.page) {
        std::string const title = doc_view.isolation->mode == state::hide_mode ? "Hidden" : "Isolated";
        std::string const text = fmt::format("{}: {}", title, doc_view.isolation->label);
        // The flag is captured by reference and written while the card is drawn, so it has to live
        // past the loop at the end.
        cards.push_back({{{}, std::nullopt, title, false},
            [text, &state, &clear_isolation] { isolation_body(text, state, clear_isolation); }});
    }
    if (state.navigator.tab == state::NavigatorTab::Validation && state.document
        && state.document->document.validation) {
        auto const& by_page = page_findings(state);
        auto const on_page = by_page.find(doc_view.page);
        // The map has no key for a page without findings, so a missing entry means zero.
        std::uint64_t const failed = on_page == by_page.end() ? 0 : on_page->second.size();
        std::uint64_t const passed = state.document->document.validation->passed_checks;
        cards.push_back({{{}, std::nullopt, "On this page", false}, [failed, passed] {
                             card_title("On this page");
                             dot_row(palette::error, fmt::format("{} failed", failed), palette::text, std::nullopt);
                             dot_row(palette::good, fmt::format("{} passed in the file", units::format_count(passed)),
                                 palette::muted_text, "veraPDF counts passed checks for the whole file, not per page.");
                         }});
    }
    // Only the X-ray cards count the page's content: asking for a page's
    // capture may capture it again, on the frame thread, when the capture
    // cache let it go (a large file's first page, just after the load).
    Coverage const counts = view.xray ? coverage_of(state) : Coverage {};
    bool const by_role = view.options.colour_by == render::xray::XrayColouring::Role;
    std::vector<RoleRow> roles;
    // The roles feed both the "Tag roles" card and the X-ray legend by role, so they are worked
    // out once for the two and skipped when neither needs them.
    if (by_role || view.options.all_tag_boxes) {
        std::uint64_t artifacts = 0;
        if (auto const captured
            = state.document ? state.document->document.captured.ready(doc_view.page) : core::CapturedPageRef {}) {
            // Only a capture that is ready is read. Until then the artifacts count as zero and the
            // card shows the tag boxes alone.
            for (core::capture::MarkedSequence const& sequence : captured->marked) {
                artifacts += sequence.is_artifact() ? 1U : 0U;
            }
        }
        roles = tag_role_rows(*state::page_tag_boxes(state, doc_view.page), artifacts);
    }
    // On the Content tab the plain content counts take the place of the colour legend, so the two
    // X-ray cards are not shown together.
    if (view.xray && state.navigator.tab == state::NavigatorTab::Content) {
        cards.push_back({{{}, std::nullopt, "Content", false}, [counts] { coverage_body(counts); }});
    } else if (view.xray) {
        std::vector<LegendRow> rows
            = xray_legend(view.options.colour_by, view.options.invisible_items, roles, counts.untagged > 0);
        // The last value marks the card as collapsed, so it stays compact on a wide canvas too and
        // opens on hover. Its summary counts the legend's rows, for example "4 kinds" when
        // coloured by kind.
        CardHeader header {{}, fmt::format("{} kinds", rows.size()), "X-ray", true};
        for (std::size_t index = 0; index < std::min<std::size_t>(rows.size(), 4); ++index) {
            header.colours.push_back(rows[index].colours.front());
        }
        cards.push_back({std::move(header), [rows, counts] { xray_body(rows, counts); }});
    }
    if (by_role || view.options.all_tag_boxes) {
        CardHeader header {{}, std::nullopt, "Tag roles", false};
        for (std::size_t index = 0; index < std::min<std::size_t>(roles.size(), 4); ++index) {
            header.colours.push_back(role_palette()[static_cast<std::size_t>(roles[index].role)]);
        }
        cards.push_back({std::move(header), [roles] { roles_body(roles); }});
    }
    if (view.alpha) {
        cards.push_back({{{}, std::nullopt, "Heat map", false}, [] { heat_map_body(); }});
    }
    if (doc_view.stepper.on) {
        cards.push_back({{{}, std::nullopt, "Paint order", false}, [] { paint_order_body(); }});
    }
    auto const [unit, user_unit] = state::display_unit(state);
    if (view.page_boxes) {
        std::vector<PageBoxFact> facts;
        // The page index is checked against the document, and a page outside it gives a card with
        // just a title.
        if (state.document && doc_view.page < state.document->document.pages.size()) {
            facts = page_box_facts(state.document->document.pages[doc_view.page]);
        }
        std::set<core::BoxKind> const hidden = view.hidden_page_boxes;
        cards.push_back({{{}, std::nullopt, "Page boxes", false},
            [facts, hidden, unit, user_unit] { page_boxes_body(facts, hidden, unit, user_unit); }});
    }
    if (view.measure_tool_on) {
        if (state.document) {
            // For tests: what the card says, in its compact form too.
            std::vector<std::string> const lines = measure::card_lines(state.document->view.measure, unit, user_unit);
            // Leaves out the first of the card's lines. The minimum keeps the span valid when
            // there are no lines at all.
            platform::probe::record_value("measure.card",
                fmt::format("{}", fmt::join(std::span(lines).subspan(std::min<std::size_t>(1, lines.size())), "\n")));
        }
        cards.push_back({{{}, std::nullopt, "Measure", false},
            [&state, unit, user_unit] { measure::show_card_body(state.document->view.measure, unit, user_unit); }});
    }

    float top = canvas.Min.y + edge;
    std::string titles;
    for (Card const& card : cards) {
        // Each card starts 8 points below the one before, by the height just drawn. With the
        // canvas at 100 the first card is at 114, and if it is 60 high the next is at 182, so a
        // card opened by hovering pushes the ones below it down.
        top += draw_card(card, canvas, top, narrow, generation) + card_gap;
        titles += titles.empty() ? "" : ",";
        titles += card.header.title;
    }
    platform::probe::record_value("cards", titles);
    // Done after the loop, when no card body reads the isolation any more.
    if (clear_isolation) {
        state.document->view.isolation.reset();
    }
    // Called with the stepper off as well, since that call is what clears the bar's stored place.
    stepper_bar_area(state, canvas);
}

} // namespace quorven::app::center::canvas::cards

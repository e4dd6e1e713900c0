/*
 * Draws a column of icon cells and turns clicks on them into changes of the navigator tab, the
 * drawer or the settings popup. show_rail asks once a frame whether document commands apply and
 * hands the answer to rail_top and rail_bottom, which use it both to enable their items and to
 * guard their clicks. rail_item does the shared work of layout, hit testing, reporting and
 * painting, but changes no application state. The top part follows the layout cursor, while the
 * bottom part is placed by coordinates measured from the panel's lower edge.
 */
#include "shell/rail.h"

#include "components/draw.h"
#include "components/popup.h"
#include "components/tooltip.h"
#include "platform/probe.h"
#include "shell/commands.h"
#include "states/opening.h"
#include "theme/motion.h"
#include "theme/theme.h"

#include <imgui.h>

#include <array>
#include <chrono>

namespace quorven::app::shell::rail {

namespace {

namespace palette = theme::palette;
namespace a11y = platform::a11y;
using state::NavigatorTab;

// Equal to rail_width in the layout; if the two differ, the items no longer sit in the middle of
// the rail. A 36 point square in a 52 point cell leaves 8 points on each side.
constexpr float cell_width = 52.0F;
constexpr float cell_height = 36.0F;
constexpr float square = 36.0F;
constexpr float item_spacing = 4.0F;
constexpr char const* settings_popup = "rail-settings";
// Used by the logo's hint and the settings popup. The About window in the menu strip spells out
// the version in its own text, so a new version has to be entered there too.
constexpr char const* version_text = "0.1.0";

struct TabItem {
    NavigatorTab tab;
    icons::Icon icon;
};

// The order here is the order on screen and for the Tab key. Validation is absent because
// rail_bottom places it by itself.
constexpr std::array<TabItem, 6> browsing_tabs {{
    {NavigatorTab::Tags, icons::Icon::Network},
    {NavigatorTab::Content, icons::Icon::Layers},
    {NavigatorTab::Artifacts, icons::Icon::Ghost},
    {NavigatorTab::Pages, icons::Icon::Boxes},
    {NavigatorTab::Objects, icons::Icon::Braces},
    {NavigatorTab::Revisions, icons::Icon::FileClock},
}};

// The logo at 28 points, with the program's name and version as its hint.
void draw_logo()
{
    constexpr float size = 28.0F;
    ImVec2 const cursor = ImGui::GetCursorScreenPos();
    // Centres the logo by hand: (52 − 28) / 2 moves it 12 points to the right.
    ImGui::SetCursorScreenPos({cursor.x + (cell_width - size) / 2.0F, cursor.y});
    states::opening::logo(size);
    // Describes the item submitted last, so it must directly follow the logo.
    components::Response const response = components::last_item_response(false, false);
    components::hint_tooltip(response, std::string("quorven ") + version_text);
    // Brings the cursor back to the cell's left edge, undoing the shift. With the spacing of 4
    // that show_rail pushes, the next item starts 28 + 4 = 32 points lower.
    ImGui::SetCursorScreenPos({cursor.x, cursor.y + size + ImGui::GetStyle().ItemSpacing.y});
}

void separator()
{
    ImVec2 const cursor = ImGui::GetCursorScreenPos();
    float const x0 = cursor.x + (cell_width - 24.0F) / 2.0F;
    // Advances the layout by one point without adding an item, so the line can be neither hovered
    // nor focused.
    ImGui::ItemSize(ImRect {cursor, {cursor.x + cell_width, cursor.y + 1.0F}});
    ImGui::GetWindowDrawList()->AddLine(
        {x0, cursor.y + 0.5F}, {x0 + 24.0F, cursor.y + 0.5F}, theme::to_imgui(palette::hairline), 1.0F);
}

void about_popover(float fade)
{
    // Multiplies the current alpha instead of replacing it, so that a popup that is already
    // translucent stays so during the fade.
    ImGui::PushStyleVar(ImGuiStyleVar_Alpha, ImGui::GetStyle().Alpha * fade);
    theme::FontRef const name = theme::font(theme::Face::InterSemiBold, 13.0F);
    ImGui::PushFont(name.font, name.size);
    ImGui::TextUnformatted("quorven");
    ImGui::PopFont();
    ImGui::PushStyleColor(ImGuiCol_Text, theme::to_imgui(palette::muted_text));
    ImGui::Text("version %s", version_text);
    ImGui::PopStyleColor();
    ImGui::Dummy({1.0F, 4.0F});
    ImGui::TextUnformatted("Reads PDFs only: it never changes your file.");
    ImGui::PopStyleVar();
}

void rail_top(state::AppState& state, bool document_view)
{
    draw_logo();
    ImGui::Dummy({1.0F, item_spacing});
    separator();
    ImGui::Dummy({1.0F, item_spacing});
    a11y::Node list;
    list.id = ImGui::GetID("rail-tabs");
    list.role = a11y::Role::TabList;
    list.name = "Navigator tabs";
    a11y::open_group(std::move(list));
    for (TabItem const& item : browsing_tabs) {
        // The navigator keeps its tab even when no document view is shown; rail_item then leaves
        // the highlight off because the item is disabled.
        bool const selected = state.navigator.tab == item.tab;
        components::Response const response
            = rail_item(item.icon, tab_label(item.tab), selected, document_view, palette::accent, a11y::Role::Tab);
        // document_view is tested again because rail_item also counts accessibility actions as
        // clicks, and does not itself mask those with enabled.
        if (response.clicked && document_view) {
            state::set_navigator_tab(state, item.tab);
        }
    }
    a11y::close_group();
}

void rail_bottom(state::AppState& state, bool document_view, ImRect const& area)
{
    // Laid out from the bottom up: Settings at the bottom edge, less 8. The
    // items are drawn from the top down, so that Tab reaches them in the
    // order in which they read.
    float const settings_y = area.Max.y - 8.0F - cell_height;
    // Each step up is a cell and a gap, 40 points. In a panel that ends at 800, Settings starts at
    // 756, Validation at 716 and Diagnostics at 676.
    float const validation_y = settings_y - (cell_height + item_spacing);
    float const diagnostics_y = validation_y - (cell_height + item_spacing);
    auto place = [&](float y) { ImGui::SetCursorScreenPos({area.Min.x, y}); };

    place(diagnostics_y);
    // Only the icon's colour depends on this: the item opens the drawer even when there are no
    // diagnostics to list.
    bool const has_diagnostics = state.document && !state.document->document.diagnostics.empty();
    if (rail_item(icons::Icon::TriangleAlert, "Diagnostics", false, document_view,
            has_diagnostics ? palette::warning : palette::muted_text, a11y::Role::Button)
            .clicked
        && document_view) {
        state.drawer.open = true;
        state.drawer.tab = state::DrawerTab::Diagnostics;
        // The page keys treat the pages as hidden while this flag is set on an encrypted document,
        // so opening the diagnostics also ends that state.
        state.encrypted_notice = false;
    }

    place(validation_y);
    bool const validation = state.navigator.tab == NavigatorTab::Validation;
    if (rail_item(icons::Icon::ShieldCheck, tab_label(NavigatorTab::Validation), validation, document_view,
            palette::accent, a11y::Role::Tab)
            .clicked
        && document_view) {
        state::set_navigator_tab(state, NavigatorTab::Validation);
    }

    place(settings_y);
    // Enabled without a document, unlike its neighbours. Passing the popup's state makes
    // accessibility report the item as expandable, and as open or closed.
    components::Response const settings = rail_item(icons::Icon::SlidersHorizontal, "Settings", false, true,
        palette::accent, a11y::Role::Button, ImGui::IsPopupOpen(settings_popup));
    if (settings.clicked) {
        if (ImGui::IsPopupOpen(settings_popup)) {
            ImGui::CloseCurrentPopup();
        } else {
            ImGui::OpenPopup(settings_popup);
        }
    }
    // The pivot puts the popup's bottom left corner 6 points to the right of the item and level
    // with its lower edge, so that it grows upwards from the bottom of the window.
    ImGui::SetNextWindowPos({settings.rect.Max.x + 6.0F, settings.rect.Max.y}, ImGuiCond_Appearing, {0.0F, 1.0F});
    ImGui::SetNextWindowSize({272.0F, 0.0F});
    if (components::begin_popup(settings_popup)) {
        float const fade = theme::motion::reduce_motion() ? 1.0F
                                                          : theme::motion::animate(ImGui::GetID("rail-settings-fade"),
                                                                1.0F, 0.14F, theme::motion::ease_out_cubic, true);
        ImVec2 const pos = ImGui::GetWindowPos();
        ImVec2 const size = ImGui::GetWindowSize();
        platform::probe::record_rect("rail-settings", pos.x, pos.y, pos.x + size.x, pos.y + size.y);
        about_popover(fade);
        components::end_popup();
    } else {
        // The fade's progress is dropped while the popup is closed, so that the next opening fades
        // in again.
        theme::motion::forget(ImGui::GetID("rail-settings-fade"));
    }
}

} // namespace

char const* tab_label(NavigatorTab tab)
{
    static constexpr std::array<char const*, 7> labels {
        "Tags", "Content", "Artifacts", "Pages", "Objects", "Revisions", "Validation"};
    // The enum's value is the index, so the labels must stand in the order of NavigatorTab, whose
    // values must stay within 0 to 6.
    return labels[static_cast<std::size_t>(tab)];
}

// Reserves the cell, reports the item, tests it for input and paints it, in that order. An item
// that ImGui clips away returns after the report, with a response that holds no click.
components::Response rail_item(icons::Icon icon, std::string const& label, bool selected, bool enabled,
    theme::Color32 colour, a11y::Role role, std::optional<bool> expanded)
{
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    ImVec2 const cursor = window->DC.CursorPos;
    ImRect const cell {cursor, {cursor.x + cell_width, cursor.y + cell_height}};
    ImRect const rect {
        {cell.GetCenter().x - square / 2.0F, cell.Min.y}, {cell.GetCenter().x + square / 2.0F, cell.Max.y}};
    // The layout advances by the whole cell, but only the inner square takes the mouse.
    ImGui::ItemSize(cell);
    // The label is part of the id, so two items of the rail must not share one.
    ImGuiID const id = ImGui::GetID(("rail:" + label).c_str());
    bool const active = selected && enabled;
    a11y::Node states;
    states.disabled = !enabled;
    states.selected = active;
    states.expandable = expanded.has_value();
    states.expanded = expanded.value_or(false);
    // Done before ItemAdd so that an item outside the visible part is still known to a screen
    // reader.
    components::report_widget(std::move(states), id, role, label, rect);
    platform::probe::record_rect("rail:" + label, rect.Min.x, rect.Min.y, rect.Max.x, rect.Max.y);
    components::Response response {id, rect, rect, window, enabled};
    if (!ImGui::ItemAdd(rect, id, nullptr, enabled ? ImGuiItemFlags_None : ImGuiItemFlags_Disabled)) {
        return response;
    }
    bool hovered = false;
    bool held = false;
    // ButtonBehavior stands first so that it runs for disabled items too; only its click is
    // masked.
    bool clicked = ImGui::ButtonBehavior(rect, id, &hovered, &held) && enabled;
    if (components::take_accessibility_actions(id, enabled)) {
        clicked = true;
    }
    response = components::last_item_response(clicked, held);
    response.rect = rect;
    response.enabled = enabled;
    // By default ImGui calls a disabled item not hovered. With this flag its hint still appears,
    // while the fill and the hand cursor check enabled for themselves.
    response.hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled);
    ImDrawList* draw_list = window->DrawList;
    if (active) {
        components::fill_rect(draw_list, rect, theme::white_alpha(20), 8.0F);
    } else if (enabled && response.hovered) {
        components::fill_rect(draw_list, rect, palette::hairline, 8.0F);
    }
    if (response.has_focus) {
        components::stroke_rect_inside(draw_list, rect, palette::accent, 8.0F);
    }
    theme::Color32 icon_colour = colour;
    // White marks the active tab. A colour other than accent lasts only while the item is enabled
    // and not hovered: the Diagnostics warning turns to strong_text under the pointer and to plain
    // text when disabled. Passing accent just means no special colour.
    if (active) {
        icon_colour = theme::palette::white;
    } else if (colour == palette::accent || !enabled || response.hovered) {
        icon_colour = enabled && response.hovered ? palette::strong_text : palette::text;
    }
    icons::paint_icon(draw_list, icon, rect.Min.x, rect.Min.y, rect.Max.x, rect.Max.y, 18.0F, icon_colour);
    if (enabled && response.hovered) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    }
    components::hint_tooltip(response, label);
    return response;
}

void show_rail(state::AppState& state, ImRect const& area)
{
    bool const document_view = document_commands_apply(state, std::chrono::steady_clock::now());
    ImGui::SetCursorScreenPos({area.Min.x, area.Min.y + 10.0F});
    // Sets the gap between the cells. draw_logo reads the same value from the style, so the push
    // must come before rail_top.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {0.0F, item_spacing});
    rail_top(state, document_view);
    rail_bottom(state, document_view, area);
    ImGui::PopStyleVar();
}

} // namespace quorven::app::shell::rail

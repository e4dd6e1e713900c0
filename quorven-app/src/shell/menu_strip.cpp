/*
 * Walks the platform's menu model once a frame, giving each entry to the accessibility tree and,
 * where its menu is open, to ImGui as well. Clicks, screen reader clicks and the key chords of
 * handle_menu_keys all end in choose, so they have the same effect. choose turns an item into a
 * window request, a queued menu event or the flag about_requested. draw_about takes that flag when
 * it next runs and opens the dialog from its own place in the window stack.
 */
#include "shell/menu_strip.h"

#include "components/response.h"
#include "platform/a11y.h"
#include "platform/probe.h"
#include "platform/window_control.h"
#include "theme/theme.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <utility>

namespace quorven::app::shell {

namespace {

namespace a11y = platform::a11y;

// This is both the dialog's title and its popup id, so OpenPopup and BeginPopupModal must be given
// the same string.
constexpr char const* about_title = "About quorven";

// Menu and item ids for accessibility stay the same whether a menu is open
// or not, so that a screen reader can choose an item of a closed menu.
ImGuiID node_id(std::string const& text)
{
    // The hash has no seed from ImGui's id stack, so "view.zoom-in" gives the same id inside an
    // open menu's window and outside it. Menu titles and item ids share this one space and must
    // not coincide.
    return ImHashStr(("menu:" + text).c_str());
}

// An ImGui popup id depends on the window that is current when OpenPopup is called. choose can run
// inside a menu's own window, so it only sets this flag and draw_about does the opening.
bool about_requested = false;

// Does not test item.enabled: both callers let only enabled items through, and a new caller must
// do the same.
void choose(state::AppState const& state, platform::MenuItem const& item)
{
    switch (item.action) {
    case platform::WindowAction::About:
        about_requested = true;
        break;
    case platform::WindowAction::Quit:
        platform::request_window(platform::WindowRequest::Close);
        break;
    case platform::WindowAction::Minimize:
        platform::request_window(platform::WindowRequest::Minimize);
        break;
    case platform::WindowAction::Zoom:
        platform::request_window(platform::WindowRequest::ToggleMaximize);
        break;
    case platform::WindowAction::FullScreen:
        platform::request_window(platform::WindowRequest::ToggleFullScreen);
        break;
    case platform::WindowAction::None:
        // An item without a window action is known by its id alone. With no queues to receive it,
        // the choice is dropped.
        if (state.queues) {
            platform::on_menu_event(*state.queues, item.id);
        }
        break;
    }
}

// Holds for the item submitted last, so it must be read before another widget is drawn.
ImRect last_rect()
{
    return {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
}

void record_rect(std::string const& name, ImRect const& rect)
{
    platform::probe::record_rect(name, rect.Min.x, rect.Min.y, rect.Max.x, rect.Max.y);
}

void report(ImGuiID id, a11y::Role role, std::string const& name, ImRect const& rect, bool enabled)
{
    a11y::Node node = components::node_over(id, role, name, rect);
    node.disabled = !enabled;
    node.focused = components::has_keyboard_focus(id);
    a11y::report(std::move(node));
}

// A menu of the strip or a submenu, open or not, as a group of its items.
void open_menu_group(ImGuiID id, std::string const& title, ImRect const& rect, bool enabled, bool open, bool focused)
{
    a11y::Node node = components::node_over(id, a11y::Role::Menu, title, rect);
    node.expandable = true;
    node.expanded = open;
    node.disabled = !enabled;
    node.focused = focused;
    // The group is still open on return. The caller reports the children and then calls
    // a11y::close_group, once for each call of this function.
    a11y::open_group(std::move(node));
}

// Declared ahead because draw_item and draw_items call each other, one round for each level of
// submenus.
void draw_items(state::AppState& state, std::vector<platform::MenuItem> const& items, bool open);

// One item: drawn when its menu is open, reported always. A submenu is a
// menu of its own holding its items.
void draw_item(state::AppState& state, platform::MenuItem const& item, bool open)
{
    if (item.separator) {
        if (open) {
            ImGui::Separator();
        }
        return;
    }
    ImGuiID const id = node_id(item.id);
    // take_click stands first so that it runs for a disabled item too; the click then comes to
    // nothing.
    bool const activated = a11y::take_click(id) && item.enabled;
    // The recent files entry counts as a submenu even when its list is empty. Otherwise it would
    // fall through and be drawn as an ordinary item that can be chosen.
    if (!item.items.empty() || item.id == platform::open_recent_id) {
        bool sub_open = false;
        ImRect rect;
        // BeginMenu may only be called while the parent menu is open. Under a closed parent the
        // group is still reported, with an empty rectangle, and its items are walked as closed.
        if (open) {
            sub_open = ImGui::BeginMenu(item.title.c_str(), item.enabled);
            rect = last_rect();
        }
        open_menu_group(id, item.title, rect, item.enabled, sub_open, false);
        draw_items(state, item.items, sub_open);
        a11y::close_group();
        // ImGui wants EndMenu only after a BeginMenu that returned true.
        if (sub_open) {
            ImGui::EndMenu();
        }
        return;
    }
    bool chosen = activated;
    ImRect rect;
    if (open) {
        // MenuItem stands left of the || so that it is drawn even when a screen reader has already
        // chosen the item. The other way round, the entry would vanish for that frame.
        chosen = ImGui::MenuItem(
                     item.title.c_str(), item.shortcut.empty() ? nullptr : item.shortcut.c_str(), false, item.enabled)
            || chosen;
        rect = last_rect();
        record_rect("menu-item:" + item.id, rect);
    }
    std::string name = item.title;
    report(id, a11y::Role::MenuItem, name, rect, item.enabled);
    platform::probe::record_value("menu-enabled:" + item.id, item.enabled);
    if (chosen) {
        choose(state, item);
    }
}

void draw_items(state::AppState& state, std::vector<platform::MenuItem> const& items, bool open)
{
    for (platform::MenuItem const& item : items) {
        draw_item(state, item, open);
    }
}

} // namespace

ImVec2 menu_strip_padding()
{
    // ImGui makes a menu bar as high as the font plus the padding above and below. With a 16 point
    // font the padding is (24 − 16) / 2 = 4, and 4 + 16 + 4 gives back 24.
    return {8.0F, (menu_strip_height - ImGui::GetFontSize()) / 2.0F};
}

void draw_menu_strip(state::AppState& state)
{
    if (!state.platform) {
        return;
    }
    // Both pushes are undone on each way out, including the early return when the window has no
    // menu bar to begin.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, menu_strip_padding());
    ImGui::PushStyleColor(ImGuiCol_MenuBarBg, theme::to_imgui(theme::palette::panel));
    if (!ImGui::BeginMenuBar()) {
        ImGui::PopStyleColor();
        ImGui::PopStyleVar();
        return;
    }
    ImRect const strip = ImGui::GetCurrentWindow()->MenuBarRect();
    record_rect("menu-bar", strip);
    components::open_group(ImHashStr("menu-bar"), a11y::Role::MenuBar, "Menu bar", strip);
    for (platform::Menu const& menu : state.platform->menus) {
        ImGuiID const id = node_id(menu.title);
        // Must come after BeginMenuBar and before BeginMenu: the title then hashes to the popup id
        // that BeginMenu looks up, and the menu opens in this same frame.
        if (a11y::take_click(id)) {
            ImGui::OpenPopup(menu.title.c_str());
        }
        bool const open = ImGui::BeginMenu(menu.title.c_str());
        ImRect const rect = last_rect();
        record_rect("menu:" + menu.title, rect);
        // Keyboard focus is asked for under ImGui's own item id, because the id from node_id is
        // known to accessibility only.
        open_menu_group(id, menu.title, rect, true, open, components::has_keyboard_focus(ImGui::GetItemID()));
        draw_items(state, menu.items, open);
        a11y::close_group();
        if (open) {
            ImGui::EndMenu();
        }
    }
    a11y::close_group();
    ImGui::EndMenuBar();
    ImGui::PopStyleColor();
    ImGui::PopStyleVar();
}

void handle_menu_keys(state::AppState const& state)
{
    if (!state.platform) {
        return;
    }
    struct Key {
        ImGuiKeyChord chord;
        std::string_view id;
    };
    // ImGui compares modifiers exactly and treats keypad keys as keys of their own, so a command
    // needs a row for each way of typing it. Zoom in has three: Ctrl with =, with Shift and =, and
    // with the keypad's plus.
    static constexpr std::array<Key, 11> keys {{
        {ImGuiMod_Ctrl | ImGuiKey_Equal, "view.zoom-in"},
        {ImGuiMod_Ctrl | ImGuiMod_Shift | ImGuiKey_Equal, "view.zoom-in"},
        {ImGuiMod_Ctrl | ImGuiKey_KeypadAdd, "view.zoom-in"},
        {ImGuiMod_Ctrl | ImGuiKey_Minus, "view.zoom-out"},
        {ImGuiMod_Ctrl | ImGuiKey_KeypadSubtract, "view.zoom-out"},
        {ImGuiMod_Ctrl | ImGuiKey_0, "view.actual-size"},
        {ImGuiMod_Ctrl | ImGuiKey_9, "view.fit-page"},
        {ImGuiMod_Ctrl | ImGuiMod_Shift | ImGuiKey_V, "file.validate"},
        {ImGuiMod_Ctrl | ImGuiKey_Q, "app.quit"},
        {ImGuiKey_F11, "window.full-screen"},
        {ImGuiMod_Ctrl | ImGuiKey_Keypad0, "view.actual-size"},
    }};
    for (Key const& key : keys) {
        if (!ImGui::Shortcut(key.chord, ImGuiInputFlags_RouteGlobal)) {
            continue;
        }
        // An id that the model lacks, or an item that is disabled there, makes the chord do
        // nothing, so the menu model governs the keys as well as the menus.
        if (platform::MenuItem const* item = platform::find_item(*state.platform, key.id); item && item->enabled) {
            choose(state, *item);
        }
    }
}

void draw_about(state::AppState&)
{
    // Reads and clears the flag in one step, so that one choice opens the dialog once and not
    // again after it is closed.
    if (std::exchange(about_requested, false)) {
        ImGui::OpenPopup(about_title);
    }
    ImGuiViewport const* viewport = ImGui::GetMainViewport();
    // The pivot of one half puts the dialog's middle, not its corner, on the centre. It is placed
    // only on appearing. The zero height below lets the dialog fit its content at a fixed width of
    // 360.
    ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_Appearing, {0.5F, 0.5F});
    ImGui::SetNextWindowSize({360.0F, 0.0F});
    if (!ImGui::BeginPopupModal(about_title, nullptr, ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoSavedSettings)) {
        return;
    }
    ImVec2 const pos = ImGui::GetWindowPos();
    ImVec2 const size = ImGui::GetWindowSize();
    platform::probe::record_rect("about", pos.x, pos.y, pos.x + size.x, pos.y + size.y);
    components::open_group(ImHashStr("about-dialog"), a11y::Role::Dialog, about_title, {pos, pos + size});
    static constexpr std::array<char const*, 5> lines {
        "quorven",
        "Version 0.1.0",
        "© 2026 the quorven developers",
        "Licensed under the GNU Affero General Public License 3.0",
        "https://github.com/quorven/quorven",
    };
    for (char const* line : lines) {
        ImGui::TextUnformatted(line);
        ImRect const rect = last_rect();
        // The text doubles as the node's id, so no two lines may be equal.
        report(ImHashStr(line), a11y::Role::Label, line, rect, true);
    }
    ImGui::Spacing();
    ImGuiID const close_id = ImHashStr("about-close");
    bool const clicked = ImGui::Button("Close");
    ImRect const rect = last_rect();
    report(close_id, a11y::Role::Button, "Close", rect, true);
    // ImGui's own Escape handling leaves modal dialogs open, so the key is asked for here. After
    // closing, the frame is still finished: the group and the popup must be ended as usual.
    if (clicked || a11y::take_click(close_id) || ImGui::IsKeyPressed(ImGuiKey_Escape, false)) {
        ImGui::CloseCurrentPopup();
    }
    a11y::close_group();
    ImGui::EndPopup();
}

} // namespace quorven::app::shell

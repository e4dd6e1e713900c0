/*
 * Turns dotted ids into commands and back, carries commands and opened files between threads, and
 * builds the tree of menu items. A chosen item's id goes through on_menu_event and parse into the
 * command queue, which take_commands empties. Each queue has its own mutex, and a push asks for a
 * repaint only after attach_context. The functions that change or look up items work by id on the
 * tree from build_menu_bar, and an id that is not in it changes nothing.
 */
#include "platform/menu.h"

#include "platform/repaint.h"

#include <array>
#include <charconv>
#include <span>
#include <type_traits>
#include <utility>

namespace quorven::app::platform {

namespace {

using Kind = MenuCommand::Kind;

// The final dot keeps "file.recent-clear" apart: it has a hyphen in that place, so parse goes on
// to find it among the fixed ids.
constexpr std::string_view recent_prefix = "file.recent.";

// The ids of the commands other than `Recent`, in the order `parse` tries
// them.
constexpr std::array<std::pair<std::string_view, Kind>, 10> fixed_ids {{
    {"file.new-window", Kind::NewWindow},
    {"file.open", Kind::Open},
    {"file.recent-clear", Kind::ClearRecent},
    {"file.close-window", Kind::CloseWindow},
    {"file.validate", Kind::Validate},
    {"view.zoom-in", Kind::ZoomIn},
    {"view.zoom-out", Kind::ZoomOut},
    {"view.actual-size", Kind::ActualSize},
    {"view.fit-page", Kind::FitPage},
    {"help.user-guide", Kind::UserGuide},
}};

// These are the ids of the kinds for which needs_document returns true; the two lists have to
// change together.
constexpr std::array<std::string_view, 5> document_item_ids {
    "file.validate", "view.zoom-in", "view.zoom-out", "view.actual-size", "view.fit-page"};

void wake(PlatformQueues const& queues)
{
    // The acquire load pairs with the release store in attach_context, so a thread that sees true
    // also sees what was written before the store. Until then a push just stays in its queue.
    if (queues.has_context.load(std::memory_order_acquire)) {
        request_repaint();
    }
}

MenuItem command_item(std::string_view id, std::string title, std::string shortcut = {})
{
    MenuItem item;
    item.id = std::string(id);
    item.title = std::move(title);
    item.shortcut = std::move(shortcut);
    return item;
}

MenuItem window_item(std::string_view id, std::string title, WindowAction action, std::string shortcut = {})
{
    MenuItem item = command_item(id, std::move(title), std::move(shortcut));
    item.action = action;
    return item;
}

MenuItem separator()
{
    MenuItem item;
    item.separator = true;
    return item;
}

// The item with `id` among `items` and their submenus, for both constant
// and changeable menus.
template<typename Item>
Item* find_in(std::span<Item> items, std::string_view id)
{
    // Depth first: an item is compared before its submenu is searched, and the first match in menu
    // order wins. Ids must therefore be unique across the whole bar. Separators have an empty id.
    for (Item& item : items) {
        if (item.id == id) {
            return &item;
        }
        if (Item* found = find_in(std::span<Item>(item.items), id)) {
            return found;
        }
    }
    return nullptr;
}

// Handles is deduced as const for a const argument, so find_item gets a pointer to const items,
// while the functions that change the menus get one they can write through.
template<typename Handles>
auto* find_menu_item(Handles& handles, std::string_view id)
{
    using Item = std::conditional_t<std::is_const_v<Handles>, MenuItem const, MenuItem>;
    for (auto& menu : handles.menus) {
        if (Item* found = find_in(std::span<Item>(menu.items), id)) {
            return found;
        }
    }
    return static_cast<Item*>(nullptr);
}

} // namespace

std::optional<MenuCommand> MenuCommand::parse(std::string_view id)
{
    if (id.starts_with(recent_prefix)) {
        std::string_view digits = id.substr(recent_prefix.size());
        // from_chars accepts no plus sign, so one is dropped first: "file.recent.+3" gives index
        // 3, while "file.recent.++3" still fails at the second sign.
        if (digits.starts_with('+')) {
            digits.remove_prefix(1);
        }
        std::size_t index = 0;
        auto const [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
        // The whole remainder must be a number that fits. "3x" leaves `end` before the last
        // character, "-1" is an error because the index is unsigned, and a number too large for it
        // sets `error` too.
        if (digits.empty() || error != std::errc {} || end != digits.data() + digits.size()) {
            return std::nullopt;
        }
        return MenuCommand {Kind::Recent, index};
    }
    for (auto const& [text, kind] : fixed_ids) {
        if (id == text) {
            return MenuCommand {kind, 0};
        }
    }
    return std::nullopt;
}

std::string MenuCommand::id() const
{
    if (kind == Kind::Recent) {
        return std::string(recent_prefix) + std::to_string(index);
    }
    for (auto const& [text, fixed] : fixed_ids) {
        if (fixed == kind) {
            return std::string(text);
        }
    }
    // Every kind but Recent has an entry in the table, so this is reached only by a kind added to
    // the enum without an id.
    return {};
}

bool MenuCommand::needs_document() const
{
    switch (kind) {
    case Kind::Validate:
    case Kind::ZoomIn:
    case Kind::ZoomOut:
    case Kind::ActualSize:
    case Kind::FitPage:
        return true;
    default:
        return false;
    }
}

void attach_context(PlatformQueues& queues)
{
    queues.has_context.store(true, std::memory_order_release);
}

void push_opened_files(PlatformQueues& queues, std::vector<std::string> paths)
{
    {
        std::scoped_lock lock(queues.files_mutex);
        for (std::string& path : paths) {
            queues.opened_files.push_back(std::move(path));
        }
    }
    // The lock is released before the repaint is asked for, so a frame loop that wakes at once
    // does not have to wait for this mutex.
    wake(queues);
}

void push_command(PlatformQueues& queues, MenuCommand command)
{
    {
        std::scoped_lock lock(queues.commands_mutex);
        queues.commands.push_back(command);
    }
    wake(queues);
}

std::vector<std::string> take_opened_files(PlatformQueues& queues)
{
    std::scoped_lock lock(queues.files_mutex);
    // The strings are moved out and leave moved-from ones in the deque, so the clear has to follow
    // under the same lock.
    std::vector<std::string> paths(
        std::make_move_iterator(queues.opened_files.begin()), std::make_move_iterator(queues.opened_files.end()));
    queues.opened_files.clear();
    return paths;
}

std::vector<MenuCommand> take_commands(PlatformQueues& queues)
{
    std::scoped_lock lock(queues.commands_mutex);
    std::vector<MenuCommand> commands(queues.commands.begin(), queues.commands.end());
    queues.commands.clear();
    return commands;
}

void on_menu_event(PlatformQueues& queues, std::string_view id)
{
    // Without the updater framework nothing answers "app.check-for-updates";
    // it is never a command.
    if (id == "app.check-for-updates") {
        return;
    }
    // Ids of window items such as "app.quit" are not commands: parse gives none and nothing is
    // queued. Those items are marked by their action instead.
    if (std::optional<MenuCommand> const command = MenuCommand::parse(id)) {
        push_command(queues, *command);
    }
}

PlatformHandles build_menu_bar()
{
    PlatformHandles handles;
    handles.menus.push_back({"quorven",
        {window_item("app.about", "About quorven", WindowAction::About), separator(),
            window_item("app.quit", "Quit quorven", WindowAction::Quit, "Ctrl+Q")}});
    MenuItem open_recent = command_item(open_recent_id, "Open Recent");
    handles.menus.push_back({"File",
        {command_item("file.new-window", "New Window", "Ctrl+N"), command_item("file.open", "Open…", "Ctrl+O"),
            std::move(open_recent), separator(), command_item("file.close-window", "Close Window", "Ctrl+W"),
            separator(), command_item("file.validate", "Validate", "Shift+Ctrl+V")}});
    handles.menus.push_back({"View",
        {command_item("view.zoom-in", "Zoom In", "Ctrl+="), command_item("view.zoom-out", "Zoom Out", "Ctrl+-"),
            command_item("view.actual-size", "Actual Size", "Ctrl+0"),
            command_item("view.fit-page", "Fit Page", "Ctrl+9"), separator(),
            window_item("window.full-screen", "Enter Full Screen", WindowAction::FullScreen, "F11")}});
    handles.menus.push_back({"Window",
        {window_item("window.minimize", "Minimize", WindowAction::Minimize),
            window_item("window.zoom", "Zoom", WindowAction::Zoom)}});
    handles.menus.push_back({"Help", {command_item("help.user-guide", "quorven User Guide")}});
    // Has to come after the File menu is in place, because the submenu is looked up in
    // handles.menus. The empty list also sets recent_shown, which from here on holds a list of no
    // entries rather than no value.
    rebuild_recent_menu(handles, {});
    return handles;
}

void rebuild_recent_menu(PlatformHandles& handles, std::vector<RecentEntry> const& entries)
{
    // This points into the File menu's own vector of items, so nothing may be added to or removed
    // from that vector while the pointer is in use. Only the submenu's items change below.
    MenuItem* submenu = find_menu_item(handles, open_recent_id);
    if (submenu == nullptr) {
        return;
    }
    submenu->items.clear();
    for (std::size_t index = 0; index < entries.size(); ++index) {
        // The id carries the position alone: the second entry becomes "file.recent.1", which parse
        // turns back into index 1. The order of `entries` therefore decides which file a command
        // means.
        MenuItem item = command_item(MenuCommand {Kind::Recent, index}.id(), entries[index].name);
        item.enabled = entries[index].enabled;
        submenu->items.push_back(std::move(item));
    }
    if (!entries.empty()) {
        submenu->items.push_back(separator());
    }
    MenuItem clear = command_item("file.recent-clear", "Clear Menu");
    clear.enabled = !entries.empty();
    submenu->items.push_back(std::move(clear));
    handles.recent_shown = entries;
}

void set_document_items_enabled(PlatformHandles& handles, bool enabled)
{
    for (std::string_view const id : document_item_ids) {
        if (MenuItem* item = find_menu_item(handles, id)) {
            item->enabled = enabled;
        }
    }
    handles.document_items_enabled = enabled ? ItemsEnabled::Enabled : ItemsEnabled::Disabled;
}

MenuItem const* find_item(PlatformHandles const& handles, std::string_view id)
{
    return find_menu_item(handles, id);
}

} // namespace quorven::app::platform

#pragma once

// The program's commands by their dotted ids, the queues through which
// menus, file hand-overs and other threads reach the frame loop, and the
// menu bar the window draws as a strip of its own (there is no native menu
// bar under X11).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorven::app::platform {

struct MenuCommand {
    enum class Kind : std::uint8_t {
        NewWindow,
        Open,
        Recent,
        ClearRecent,
        CloseWindow,
        Validate,
        ZoomIn,
        ZoomOut,
        ActualSize,
        FitPage,
        UserGuide,
    };
    Kind kind = Kind::NewWindow;
    // The entry of the recent files, for `Recent`.
    std::size_t index = 0;

    // The command an id names: "file.recent." followed by a decimal number
    // (one leading "+" allowed) is `Recent`; the other ids are compared
    // whole. Anything else gives none.
    [[nodiscard]] static std::optional<MenuCommand> parse(std::string_view id);
    [[nodiscard]] std::string id() const;
    // Validate and the zoom commands act only on an open document.
    [[nodiscard]] bool needs_document() const;
    friend bool operator==(MenuCommand const&, MenuCommand const&) = default;
};

// Files handed to the program and menu commands not yet carried out. Any
// thread may push; the frame loop drains both at the start of a frame. Each
// mutex is held only to append or to drain.
struct PlatformQueues {
    std::mutex files_mutex;
    std::deque<std::string> opened_files;
    std::mutex commands_mutex;
    std::deque<MenuCommand> commands;
    // Set once the window exists: only then does a push wake the frame loop.
    std::atomic<bool> has_context {false};
};

// Marks the window as existing, so that pushes ask for a repaint. Stored
// once; later calls change nothing.
void attach_context(PlatformQueues& queues);
void push_opened_files(PlatformQueues& queues, std::vector<std::string> paths);
void push_command(PlatformQueues& queues, MenuCommand command);
[[nodiscard]] std::vector<std::string> take_opened_files(PlatformQueues& queues);
[[nodiscard]] std::vector<MenuCommand> take_commands(PlatformQueues& queues);

// A chosen menu item: its id is parsed and the command queued; an unknown
// id is ignored. The updater's "app.check-for-updates" never reaches the
// queue.
void on_menu_event(PlatformQueues& queues, std::string_view id);

// What a menu item does besides the program's commands: the items that act
// on the window itself.
enum class WindowAction : std::uint8_t { None, About, Quit, Minimize, Zoom, FullScreen };

struct MenuItem {
    std::string id;
    std::string title;
    // The key equivalent as shown, "Ctrl+O"; empty for none.
    std::string shortcut;
    bool enabled = true;
    bool separator = false;
    WindowAction action = WindowAction::None;
    // A submenu's items (Open Recent).
    std::vector<MenuItem> items;
};

struct Menu {
    std::string title;
    std::vector<MenuItem> items;
};

// One entry of the Open Recent submenu: the path as text, the name shown,
// and whether it can be chosen (the file was found).
struct RecentEntry {
    std::string path;
    std::string name;
    bool enabled = true;
    friend bool operator==(RecentEntry const&, RecentEntry const&) = default;
};

// The menu pieces the window keeps in step with its state.
// Whether a group of menu items was last enabled, disabled, or not yet set.
enum class ItemsEnabled : std::uint8_t { Disabled = 0, Enabled = 1, NotSet = 2 };

struct PlatformHandles {
    std::vector<Menu> menus;
    // The entries Open Recent was last built from; none before the first
    // build.
    std::optional<std::vector<RecentEntry>> recent_shown;
    // The state last given to the document items.
    ItemsEnabled document_items_enabled = ItemsEnabled::NotSet;
};

// The id of the Open Recent submenu's item in the File menu.
inline constexpr std::string_view open_recent_id = "file.open-recent";

// Builds the menu bar: quorven (About, Quit), File, View, Window, Help. The
// updater framework does not exist on this system, so there is no "Check
// for Updates…" item. Open Recent starts with a disabled "Clear Menu".
[[nodiscard]] PlatformHandles build_menu_bar();

// Refills Open Recent from `entries` ("file.recent.N" items, a separator and
// "Clear Menu", enabled only with entries) and remembers them.
void rebuild_recent_menu(PlatformHandles& handles, std::vector<RecentEntry> const& entries);

// Enables or disables Validate, Zoom In, Zoom Out, Actual Size and Fit Page.
void set_document_items_enabled(PlatformHandles& handles, bool enabled);

// The item with `id`, in any menu or submenu; none when there is none.
[[nodiscard]] MenuItem const* find_item(PlatformHandles const& handles, std::string_view id);

} // namespace quorven::app::platform

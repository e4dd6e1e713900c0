/*
 * Checks menu command ids, the queues that hold menu events and opened files until they are taken,
 * and the menu tree with its changing parts. The id string joins them: a menu item carries one,
 * on_menu_event turns a known one into a queued MenuCommand, and find_item looks items up by it.
 * The menu bar tests each build their own PlatformHandles and change it in place. The repaint
 * deadline is reached without a PlatformQueues argument, so it can outlast one set of queues and
 * has to be drained between checks.
 */
#include "platform/menu.h"
#include "platform/repaint.h"

#include <gtest/gtest.h>

namespace quorven::app::platform {
namespace {

using Kind = MenuCommand::Kind;

TEST(MenuCommandTest, ParsesIds)
{
    struct Case {
        char const* id;
        std::optional<MenuCommand> expected;
    };
    // A recent index is a whole decimal number with an optional plus sign, so "+3" and "3" give
    // the same command. A missing number, trailing text, a minus sign or a value too large for 64
    // bits rejects the whole id instead of yielding a partial or clamped index.
    Case const cases[] = {
        {"file.recent.3", MenuCommand {Kind::Recent, 3}},
        {"file.recent.+3", MenuCommand {Kind::Recent, 3}},
        {"file.recent.0", MenuCommand {Kind::Recent, 0}},
        {"file.recent.", std::nullopt},
        {"file.recent.+", std::nullopt},
        {"file.recent.x", std::nullopt},
        {"file.recent.3a", std::nullopt},
        {"file.recent.-3", std::nullopt},
        {"file.recent.99999999999999999999999", std::nullopt},
        {"file.recent-clear", MenuCommand {Kind::ClearRecent, 0}},
        {"file.new-window", MenuCommand {Kind::NewWindow, 0}},
        {"view.fit-page", MenuCommand {Kind::FitPage, 0}},
        {"help.user-guide", MenuCommand {Kind::UserGuide, 0}},
        {"app.check-for-updates", std::nullopt},
        {"", std::nullopt},
        {"file.open ", std::nullopt},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(MenuCommand::parse(c.id), c.expected);
    }
}

TEST(MenuCommandTest, EveryIdParsesBackToItsCommand)
{
    // Walks the enumerators by value from 0, so a kind placed after UserGuide would not be visited
    // until this bound moves.
    for (int kind = 0; kind <= static_cast<int>(Kind::UserGuide); ++kind) {
        // Recent gets a nonzero index so that losing it in id() or parse() would show; the other
        // kinds parse back with index 0.
        MenuCommand const command {static_cast<Kind>(kind), kind == static_cast<int>(Kind::Recent) ? 7U : 0U};
        SCOPED_TRACE(command.id());
        EXPECT_EQ(MenuCommand::parse(command.id()), command);
    }
    // The extra parentheses keep the comma inside the braces from splitting the macro argument.
    EXPECT_TRUE((MenuCommand {Kind::ZoomIn, 0}.needs_document()));
    EXPECT_TRUE((MenuCommand {Kind::Validate, 0}.needs_document()));
    EXPECT_FALSE((MenuCommand {Kind::Open, 0}.needs_document()));
}

TEST(PlatformQueuesTest, PushesWakeTheLoopOnlyOnceTheWindowExists)
{
    // Clears any deadline left by earlier code, which would otherwise fail the first peek below.
    static_cast<void>(take_repaint_deadline());
    PlatformQueues queues;
    push_command(queues, {Kind::ZoomIn, 0});
    // Neither id yields a command, so neither appears in the list taken at the end.
    on_menu_event(queues, "no.such-item");
    on_menu_event(queues, "app.check-for-updates");
    EXPECT_FALSE(peek_repaint_deadline());
    attach_context(queues);
    on_menu_event(queues, "file.recent.+2");
    EXPECT_TRUE(peek_repaint_deadline());
    static_cast<void>(take_repaint_deadline());
    push_opened_files(queues, {"/a.pdf", "/b.pdf"});
    push_opened_files(queues, {"/c.pdf"});
    EXPECT_TRUE(peek_repaint_deadline());
    static_cast<void>(take_repaint_deadline());

    // The command pushed before the context was attached is still here, ahead of the later one:
    // attaching affects waking, not what is queued. Taking empties the queue.
    EXPECT_EQ(take_commands(queues), (std::vector<MenuCommand> {{Kind::ZoomIn, 0}, {Kind::Recent, 2}}));
    EXPECT_TRUE(take_commands(queues).empty());
    EXPECT_EQ(take_opened_files(queues), (std::vector<std::string> {"/a.pdf", "/b.pdf", "/c.pdf"}));
    EXPECT_TRUE(take_opened_files(queues).empty());
}

// Separators become a dash, so one list comparison covers both the order and the grouping of a
// menu.
std::vector<std::string> titles(std::vector<MenuItem> const& items)
{
    std::vector<std::string> out;
    for (MenuItem const& item : items) {
        out.push_back(item.separator ? "—" : item.title);
    }
    return out;
}

TEST(MenuBarTest, MenusItemsAndTheEmptyOpenRecent)
{
    PlatformHandles const handles = build_menu_bar();
    std::vector<std::string> menus;
    for (Menu const& menu : handles.menus) {
        menus.push_back(menu.title);
    }
    EXPECT_EQ(menus, (std::vector<std::string> {"quorven", "File", "View", "Window", "Help"}));
    EXPECT_EQ(titles(handles.menus[1].items),
        (std::vector<std::string> {"New Window", "Open…", "Open Recent", "—", "Close Window", "—", "Validate"}));
    EXPECT_EQ(titles(handles.menus[2].items),
        (std::vector<std::string> {"Zoom In", "Zoom Out", "Actual Size", "Fit Page", "—", "Enter Full Screen"}));
    EXPECT_EQ(find_item(handles, "app.check-for-updates"), nullptr);
    ASSERT_NE(find_item(handles, "file.validate"), nullptr);
    EXPECT_EQ(find_item(handles, "file.validate")->shortcut, "Shift+Ctrl+V");
    EXPECT_EQ(find_item(handles, "help.user-guide")->title, "quorven User Guide");
    // Stays distinct from Enabled and Disabled until set_document_items_enabled is first called.
    EXPECT_EQ(handles.document_items_enabled, ItemsEnabled::NotSet);

    MenuItem const* recent = find_item(handles, open_recent_id);
    ASSERT_NE(recent, nullptr);
    // With no entries the submenu still holds its clear item, disabled because there is nothing to
    // clear.
    ASSERT_EQ(recent->items.size(), 1U);
    EXPECT_EQ(recent->items[0].id, "file.recent-clear");
    EXPECT_FALSE(recent->items[0].enabled);
    EXPECT_EQ(handles.recent_shown, std::vector<RecentEntry> {});
}

TEST(MenuBarTest, OpenRecentFollowsItsEntries)
{
    PlatformHandles handles = build_menu_bar();
    std::vector<RecentEntry> const entries {{"/a/one.pdf", "one.pdf", true}, {"/b/two.pdf", "two.pdf", false}};
    rebuild_recent_menu(handles, entries);
    MenuItem const* recent = find_item(handles, open_recent_id);
    // Two entries, a separator and the clear item make four. An entry's position becomes the
    // number in its id, and its flag decides whether it is enabled.
    ASSERT_EQ(recent->items.size(), 4U);
    EXPECT_EQ(recent->items[0].id, "file.recent.0");
    EXPECT_EQ(recent->items[0].title, "one.pdf");
    EXPECT_TRUE(recent->items[0].enabled);
    EXPECT_EQ(recent->items[1].id, "file.recent.1");
    EXPECT_FALSE(recent->items[1].enabled);
    EXPECT_TRUE(recent->items[2].separator);
    EXPECT_TRUE(recent->items[3].enabled);
    EXPECT_EQ(handles.recent_shown, entries);

    rebuild_recent_menu(handles, {});
    // Looks the item up again, since `recent` was found before this rebuild.
    EXPECT_EQ(find_item(handles, open_recent_id)->items.size(), 1U);
}

TEST(MenuBarTest, DocumentItemsAreEnabledTogether)
{
    PlatformHandles handles = build_menu_bar();
    set_document_items_enabled(handles, false);
    for (char const* id : {"file.validate", "view.zoom-in", "view.zoom-out", "view.actual-size", "view.fit-page"}) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(find_item(handles, id)->enabled);
    }
    EXPECT_TRUE(find_item(handles, "file.open")->enabled);
    EXPECT_EQ(handles.document_items_enabled, ItemsEnabled::Disabled);
    set_document_items_enabled(handles, true);
    EXPECT_TRUE(find_item(handles, "view.zoom-out")->enabled);
    EXPECT_EQ(handles.document_items_enabled, ItemsEnabled::Enabled);
}

} // namespace
} // namespace quorven::app::platform

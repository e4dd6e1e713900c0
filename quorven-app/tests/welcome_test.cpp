/*
 * These tests pin down the welcome screen in two layers. The first calls the text helpers directly
 * with tables of inputs and exact expected strings, switching the process time zone where local
 * days matter. The second draws the whole screen into headless frames from a prepared application
 * state, then reads the accessibility nodes of the frame to find rows and buttons by name. Clicks
 * and wheel events go to coordinates taken from those nodes, so at least one frame must be drawn
 * before anything can be looked up or clicked.
 */
#include "states/welcome.h"

#include "gui_fixture.h"
#include "state/app_state.h"
#include "units.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <string>

namespace quorven::app::states::welcome {
namespace {

namespace fs = std::filesystem;
namespace a11y = platform::a11y;

// Sets TZ for one test and puts the old value back.
class TimeZone {
public:
    // The old value is copied because the pointer from getenv may become invalid once setenv
    // changes the variable. The variable is process-wide, so two of these must not overlap unless
    // they end in reverse order.
    explicit TimeZone(char const* zone)
    {
        if (char const* old = std::getenv("TZ")) {
            m_old = old;
        }
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~TimeZone()
    {
        // An unset variable and one set to an empty string are different states, hence the
        // optional. The closing tzset makes the C library take up the restored zone.
        if (m_old) {
            ::setenv("TZ", m_old->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }
    // A copy would restore the old zone a second time, possibly in the middle of another test.
    TimeZone(TimeZone const&) = delete;
    TimeZone& operator=(TimeZone const&) = delete;

private:
    std::optional<std::string> m_old;
};

// 2026-03-10 12:00:00 UTC.
constexpr std::uint64_t noon_utc = 1'773'144'000;
constexpr std::uint64_t hour = 3600;

TEST(WelcomeTest, RelativeTimesInUtc)
{
    TimeZone const utc {"UTC0"};
    // The rows sit on the edges between wordings: 59 s is still "just now", 60 s is a minute, 3599
    // s is 59 minutes. An opening 500 s in the future must also read "just now", although the
    // unsigned difference would wrap. Noon minus 36 h is March 9 at 00:00, the first second of
    // yesterday.
    struct Case {
        std::uint64_t opened_at;
        std::uint64_t now;
        char const* text;
    } const cases[] = {
        {noon_utc - 59, noon_utc, "just now"},
        {noon_utc - 60, noon_utc, "1 min ago"},
        {noon_utc - 3599, noon_utc, "59 min ago"},
        {noon_utc - 2 * hour, noon_utc, "2 h ago"},
        {noon_utc + 500, noon_utc, "just now"},
        // 01:00: two hours earlier was yesterday, half an hour earlier
        // still counts in minutes.
        {noon_utc - 13 * hour, noon_utc - 11 * hour, "yesterday"},
        {noon_utc - 11 * hour - 1800, noon_utc - 11 * hour, "30 min ago"},
        {noon_utc - 36 * hour, noon_utc, "yesterday"},
        {noon_utc - 48 * hour, noon_utc, "Mar 8"},
        // 2024-03-05 12:00 UTC, from another year.
        {1'709'640'000, noon_utc, "Mar 5, 2024"},
        {0, noon_utc, "Jan 1, 1970"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(relative_time(c.opened_at, c.now), c.text);
    }
    EXPECT_EQ(relative_time(0, std::numeric_limits<std::uint64_t>::max()), "");
}

TEST(WelcomeTest, DaysAreThoseOfTheLocalClock)
{
    // Two hours before 01:30 in UTC+10 is 23:30 of the day before there,
    // though both lie on the same day in UTC.
    std::uint64_t const now = noon_utc - 10 * hour - 1800 + 14 * hour - 24 * hour;
    {
        // POSIX zone strings count westward, so "XXX-10" is ten hours ahead of UTC and "YYY5"
        // below is five behind. The braces end each zone before the next one begins.
        TimeZone const east {"XXX-10"};
        EXPECT_EQ(relative_time(now - 2 * hour, now), "yesterday");
        EXPECT_EQ(relative_time(now - 50 * 60, now), "50 min ago");
    }
    {
        TimeZone const utc {"UTC0"};
        EXPECT_EQ(relative_time(now - 2 * hour, now), "2 h ago");
    }
    // At 20:00 in UTC-5 it is already tomorrow in UTC; six hours back is
    // still today there.
    {
        TimeZone const west {"YYY5"};
        std::uint64_t const evening = noon_utc + 13 * hour;
        EXPECT_EQ(relative_time(evening - 6 * hour, evening), "6 h ago");
        // The date shown is the local one: 2024-03-05 02:00 UTC is March 4
        // in UTC-5.
        EXPECT_EQ(relative_time(1'709'604'000, evening), "Mar 4, 2024");
    }
}

TEST(WelcomeTest, FoldersBelowHomeAreShortened)
{
    // Home must match whole path components: /home/anna is not below /home/ann, and a trailing
    // slash on home changes nothing. A bare file name has no folder and is returned itself. The
    // byte E9 alone is not valid UTF-8, so it becomes the replacement character U+FFFD.
    struct Case {
        char const* path;
        std::optional<std::string> home;
        std::string folder;
    } const cases[] = {
        {"/home/ann/a.pdf", "/home/ann", "~"},
        {"/home/ann/docs/a.pdf", "/home/ann", "~/docs"},
        {"/home/ann/docs/2026/a.pdf", "/home/ann/", "~/docs/2026"},
        {"/home/anna/a.pdf", "/home/ann", "/home/anna"},
        {"/srv/a.pdf", "/home/ann", "/srv"},
        {"/home/ann/docs/a.pdf", std::nullopt, "/home/ann/docs"},
        {"/a.pdf", "/home/ann", "/"},
        {"a.pdf", "/home/ann", "a.pdf"},
        {"/home/ann/caf\xE9/a.pdf", "/home/ann", "~/caf\xEF\xBF\xBD"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(folder_text(c.path, c.home), c.folder);
    }
    // The page count alone changes below: 1 takes the singular, 0 the plural, and 1234 gets a
    // thousands separator.
    recents::Recent entry {"/home/ann/docs/a.pdf", "a.pdf", 1, true, 0, false};
    EXPECT_EQ(detail_text(entry, "/home/ann"), "~/docs \u00B7 1 page");
    entry.pages = 1234;
    EXPECT_EQ(detail_text(entry, "/home/ann"), "~/docs \u00B7 1,234 pages");
    entry.pages = 0;
    EXPECT_EQ(detail_text(entry, "/home/ann"), "~/docs \u00B7 0 pages");
}

TEST(WelcomeTest, TheSaveErrorWinsOverTheLoadError)
{
    state::AppState state = state::AppState::defaults();
    EXPECT_EQ(recents_problem(state), std::nullopt);
    state.recents.error = recents::RecentsError::parse("/data/recents.json", "unexpected end");
    EXPECT_EQ(recents_problem(state),
        "Recent files could not be read: /data/recents.json is not a list of recent files: unexpected end");
    // The load error stays set, so the next check proves precedence and not just that a save error
    // is shown. Its expected text is built from the same error code because system messages differ
    // between platforms.
    state.recents_save_error = recents::RecentsError::write(std::make_error_code(std::errc::read_only_file_system));
    EXPECT_EQ(recents_problem(state),
        "Recent files are not saved: " + std::make_error_code(std::errc::read_only_file_system).message());
}

// A window of recent files in a headless frame.
class WelcomeScreenTest : public ::testing::Test {
protected:
    WelcomeScreenTest()
    {
        // A fixed clock keeps the ages in the rows the same on each run.
        state.now = [] { return noon_utc; };
        state.recents.home = "/home/ann";
        state.pick_pdf = [this] { ++picks; };
        for (int i = 0; i < 10; ++i) {
            // Entry i has i pages, is tagged when i is even and was opened i times 600 s before
            // noon; only entry 1 is missing. Entry 2 thus shows 2 pages, tagged, "20 min ago".
            state.recents.entries.push_back({fs::path {"/home/ann/docs"} / ("file-" + std::to_string(i) + ".pdf"),
                "file-" + std::to_string(i) + ".pdf", static_cast<std::uint64_t>(i), i % 2 == 0,
                noon_utc - static_cast<std::uint64_t>(i) * 600, i == 1});
        }
    }
    // A click may leave an opening in the state when the test ends. Its cancel flag is raised
    // here, while the members still exist.
    ~WelcomeScreenTest() override
    {
        if (state.opening) {
            state.opening->cancel->store(true);
        }
    }
    // Draws one frame. The height is read on each call, so a test can change it before drawing.
    // Tests draw twice before looking up nodes, as ImGui sizes scrolling regions from the content
    // measured in the previous frame.
    void run()
    {
        gui.frame([this] {
            ImVec2 const origin = ImGui::GetCursorScreenPos();
            show(state, {origin, {origin.x + 1100.0F, origin.y + height}});
        });
    }
    // Duplicates are kept, so the size of the result tells how often a name is on screen. It is
    // empty when nothing matches, which callers must rule out before indexing.
    std::vector<a11y::Node> named(std::string const& name) const
    {
        std::vector<a11y::Node> found;
        for (a11y::Node const& node : a11y::frame_nodes()) {
            if (node.name == name) {
                found.push_back(node);
            }
        }
        return found;
    }
    // Aims at the centre of the node's rectangle, so the node must be in view and from the current
    // layout. The screen is drawn with the same bounds as in run, or the target would move.
    void click(a11y::Node const& node)
    {
        gui.click((node.x0 + node.x1) / 2.0F, (node.y0 + node.y1) / 2.0F, [this] {
            ImVec2 const origin = ImGui::GetCursorScreenPos();
            show(state, {origin, {origin.x + 1100.0F, origin.y + height}});
        });
    }

    testkit::GuiFrames gui;
    state::AppState state = state::AppState::defaults();
    float height = 600.0F;
    int picks = 0;
};

TEST_F(WelcomeScreenTest, RecentRowsAreListItemsAndTheListScrolls)
{
    run();
    run();
    std::vector<a11y::Node> const lists = named("Recent files");
    ASSERT_EQ(lists.size(), 1U);
    EXPECT_EQ(lists[0].role, a11y::Role::List);
    std::vector<a11y::Node> const last = named("Open file-9.pdf");
    ASSERT_EQ(last.size(), 1U);
    EXPECT_EQ(last[0].role, a11y::Role::ListItem);
    // The list ends above the window's bottom; its last row lies below.
    EXPECT_LE(lists[0].y1, height);
    // Rows scrolled out of sight are still reported as nodes.
    EXPECT_GT(last[0].y0, lists[0].y1);
    // Each row carries its texts; the missing file is disabled and has no
    // tag.
    EXPECT_EQ(named("~/docs \u00B7 2 pages").size(), 1U);
    EXPECT_EQ(named("20 min ago").size(), 1U);
    std::vector<a11y::Node> const missing = named("Open file-1.pdf");
    ASSERT_EQ(missing.size(), 1U);
    EXPECT_TRUE(missing[0].disabled);
    EXPECT_EQ(named("not found").size(), 1U);
    // Entries 0, 2, 4, 6 and 8 are tagged. Of the five odd ones, entry 1 is missing and shows no
    // tag, which leaves four.
    EXPECT_EQ(named("Tagged").size(), 5U);
    EXPECT_EQ(named("Untagged").size(), 4U);

    // The wheel over the list brings the last row into view.
    gui.pointer((lists[0].x0 + lists[0].x1) / 2.0F, lists[0].y1 - 10.0F);
    // Each wheel step gets its own frame, and the frame after the loop lets the last scroll reach
    // the reported rectangles.
    for (int i = 0; i < 20; ++i) {
        ImGui::GetIO().AddMouseWheelEvent(0.0F, -1.0F);
        run();
    }
    run();
    std::vector<a11y::Node> const scrolled = named("Open file-9.pdf");
    ASSERT_EQ(scrolled.size(), 1U);
    // The list is looked up again so both rectangles come from the same frame; half a pixel allows
    // for rounding.
    EXPECT_LE(scrolled[0].y1, named("Recent files")[0].y1 + 0.5F);
}

TEST_F(WelcomeScreenTest, RowsAndButtonsStartTheirOpenings)
{
    // Clicks land only on what is in view, and the taller area gives the list more room.
    height = 900.0F;
    run();
    run();
    // A missing file's row takes no click.
    click(named("Open file-1.pdf")[0]);
    EXPECT_FALSE(state.opening);
    click(named("Open file-2.pdf")[0]);
    ASSERT_TRUE(state.opening);
    EXPECT_EQ(state.opening->path, fs::path {"/home/ann/docs/file-2.pdf"});

    click(named("Try a sample")[0]);
    ASSERT_TRUE(state.opening);
    // The sample replaces the opening of file-2 and has no path, which tells the two apart.
    EXPECT_EQ(state.opening->path, std::nullopt);

    click(named("Open file…")[0]);
    // The count also shows that none of the earlier clicks called the file picker.
    EXPECT_EQ(picks, 1);
}

TEST_F(WelcomeScreenTest, WithoutRecentFilesThereIsNoList)
{
    state.recents.entries.clear();
    // Both errors are set at once to show that neither hides the other and that the load problem
    // appears even without a list.
    state.open_error = "Cannot open a.pdf: not a PDF";
    state.recents.error = recents::RecentsError::parse("/data/recents.json", "unexpected end");
    run();
    run();
    EXPECT_TRUE(named("Recent files").empty());
    EXPECT_TRUE(named("RECENT").empty());
    EXPECT_EQ(named("Cannot open a.pdf: not a PDF").size(), 1U);
    EXPECT_EQ(named("Drop a PDF to inspect it").size(), 1U);
    EXPECT_EQ(named("quorven logo").size(), 1U);
    EXPECT_EQ(named("Recent files could not be read: /data/recents.json is not a list of recent files: unexpected end")
                  .size(),
        1U);
}

} // namespace
} // namespace quorven::app::states::welcome

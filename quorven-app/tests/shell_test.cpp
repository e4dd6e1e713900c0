/*
 * Checks the shell from its rectangle and zoom arithmetic up to whole frames of the window. The
 * arithmetic is tested on return values alone; the other tests act on a state::AppState and read
 * the outcome back from it. ShellKeysTest feeds key chords to the key handlers inside a small
 * frame body of its own, while ShellWindowTest opens the built-in sample through the real opening
 * path and runs update() on the full state. What a frame derives, such as the title or the enabled
 * menu items, is current only once that frame has run, so the tests set fields, run frames and
 * then assert.
 */
#include "document_state.h"
#include "gui_fixture.h"
#include "object_facts/object_facts.h"
#include "open.h"
#include "platform/recent_documents.h"
#include "recents.h"
#include "shell/app.h"
#include "shell/commands.h"
#include "shell/layout.h"
#include "shell/shortcuts.h"

#include <quorven/testing/environment.h>
#include <quorven/testing/scratch_dir.h>

#include <gtest/gtest.h>

#include <thread>

#include <cmath>
#include <limits>

namespace quorven::app::shell {
namespace {

// The first half pins the default arrangement edge by edge, so that neighbouring panels share an
// edge with no gap or overlap; the table then asks for widths beyond the limits.
TEST(ShellLayoutTest, PanelsAndTheirLimits)
{
    // The window starts at y = 24, not 0, so a bar placed from zero instead of from the window's
    // top fails. The title bar covers 24 to 68, the status bar 872 to 900 and the rail the 804
    // pixels between them; the centre is left with x from 352 to 1100.
    ImRect const window {{0.0F, 24.0F}, {1440.0F, 900.0F}};
    ShellRects const rects = shell_rects(window, navigator_default_width, inspector_default_width);
    EXPECT_EQ(rects.title_bar.GetHeight(), 44.0F);
    EXPECT_EQ(rects.title_bar.Min.y, 24.0F);
    EXPECT_EQ(rects.status_bar.GetHeight(), 28.0F);
    EXPECT_EQ(rects.status_bar.Max.y, 900.0F);
    EXPECT_EQ(rects.rail.GetWidth(), 52.0F);
    EXPECT_EQ(rects.rail.Min.y, rects.title_bar.Max.y);
    EXPECT_EQ(rects.rail.Max.y, rects.status_bar.Min.y);
    EXPECT_EQ(rects.navigator.GetWidth(), 300.0F);
    EXPECT_EQ(rects.navigator.Min.x, 52.0F);
    EXPECT_EQ(rects.inspector.GetWidth(), 340.0F);
    EXPECT_EQ(rects.inspector.Max.x, 1440.0F);
    EXPECT_EQ(rects.centre.Min.x, rects.navigator.Max.x);
    EXPECT_EQ(rects.centre.Max.x, rects.inspector.Min.x);

    // A drag past a limit stops there: the navigator from 240 to W − 640,
    // the inspector from 280 to W2 − 360.
    struct Case {
        float window_width;
        float navigator_wish;
        float inspector_wish;
        float navigator;
        float inspector;
    };
    // W is the window less the 52 pixel rail, and W2 is W less the navigator's settled width, so
    // the navigator has to be limited first. At 1440, W is 1388: the navigator stops at 1388 − 640
    // = 748, and beside a 300 wide navigator the inspector stops at 1088 − 360 = 728. In a narrow
    // window the upper limit gives way to the default width: at 900, W − 640 is 208, yet the
    // navigator gets 300, and the inspector gets 340 though W2 − 360 is 188.
    Case const cases[] = {
        {1440.0F, 100.0F, 100.0F, 240.0F, 280.0F},
        {1440.0F, 2000.0F, 340.0F, 748.0F, 340.0F},
        {1440.0F, 300.0F, 2000.0F, 300.0F, 728.0F},
        {1100.0F, 2000.0F, 2000.0F, 408.0F, 340.0F},
        {900.0F, 2000.0F, 2000.0F, 300.0F, 340.0F},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.window_width);
        ShellRects const limited
            = shell_rects({{0.0F, 0.0F}, {c.window_width, 700.0F}}, c.navigator_wish, c.inspector_wish);
        EXPECT_EQ(limited.navigator.GetWidth(), c.navigator);
        EXPECT_EQ(limited.inspector.GetWidth(), c.inspector);
    }
}

// A step multiplies or divides by 1.25 and the result is then held within 0.1 to 8. From 6.5 a
// step in would give 8.125, so it ends at 8.
TEST(ShellCommandsTest, ZoomStepsStayWithinTheirLimits)
{
    EXPECT_EQ(zoom_in(8.0F), 8.0F);
    EXPECT_EQ(zoom_in(6.5F), 8.0F);
    EXPECT_FLOAT_EQ(zoom_in(1.0F), 1.25F);
    EXPECT_EQ(zoom_out(0.1F), 0.1F);
    EXPECT_FLOAT_EQ(zoom_out(1.0F), 0.8F);
    // Values that are not finite still have to give a usable zoom: NaN becomes 1 with no step
    // applied, and infinity ends at the upper limit, not one step below it.
    EXPECT_EQ(zoom_in(std::numeric_limits<float>::quiet_NaN()), 1.0F);
    EXPECT_EQ(zoom_out(std::numeric_limits<float>::infinity()), 8.0F);
}

// With no document the commands must return without touching the shared view, and view_of must
// still be callable.
TEST(ShellCommandsTest, DocumentCommandsNeedADocument)
{
    state::AppState state = state::AppState::defaults();
    // A zoom of 2 is neither a limit nor the actual size, so a zoom step or ActualSize that did
    // act would show.
    state.view.zoom = 2.0F;
    for (auto kind : {platform::MenuCommand::Kind::ZoomIn, platform::MenuCommand::Kind::ZoomOut,
             platform::MenuCommand::Kind::ActualSize, platform::MenuCommand::Kind::FitPage}) {
        run_command(state, {kind, 0});
    }
    EXPECT_EQ(state.view.zoom, 2.0F);
    EXPECT_FALSE(state::view_of(state).manual_zoom);
}

// Runs the four key handlers over a frame that can also hold a text field or a modal dialog. The
// tests switch these on through the flags, because the handlers must behave differently while
// either has the keyboard.
class ShellKeysTest : public ::testing::Test {
protected:
    // The members are initialised before this body runs, so the state already has its defaults
    // when the sample is put into it.
    ShellKeysTest() { testkit::show_sample(state); }
    // The frames that the chord takes draw the same body as run(), so a field or dialog stays
    // present while the keys go down and up.
    void keys(std::initializer_list<ImGuiKey> chord)
    {
        gui.chord(chord, [this] { body(); });
    }
    void run()
    {
        gui.frame([this] { body(); });
    }
    // The widgets are submitted before the handlers run, so within a frame ImGui already knows of
    // the field or dialog when the handlers look at the keys.
    void body()
    {
        if (text_field) {
            ImGui::InputText("search", text, sizeof text);
            if (focus_text) {
                // The offset −1 means the item just submitted, so this call has to stay directly
                // after InputText. The flag is cleared to ask for the focus once and not on every
                // frame.
                ImGui::SetKeyboardFocusHere(-1);
                focus_text = false;
            }
        }
        if (modal) {
            // Asked for on each frame while the flag is set; clearing the flag also stops the
            // dialog from being submitted.
            ImGui::OpenPopup("modal");
            if (ImGui::BeginPopupModal("modal")) {
                ImGui::EndPopup();
            }
        }
        handle_command_keys(state);
        handle_plain_keys(state);
        handle_page_keys(state);
        handle_escape(state);
    }

    testkit::GuiFrames gui;
    state::AppState state = state::AppState::defaults();
    bool text_field = false;
    bool focus_text = false;
    bool modal = false;
    char text[64] = {};
};

TEST_F(ShellKeysTest, SingleKeysChangeTheViewOnlyOutsideTextFields)
{
    // The digits are not a plain count of the modes: 2 gives Tags, 4 leaves the mode alone and 5
    // gives Boxes.
    keys({ImGuiKey_2});
    EXPECT_EQ(state.view.pick_mode, state::PickMode::Tags);
    keys({ImGuiKey_4});
    EXPECT_EQ(state.view.pick_mode, state::PickMode::Tags);
    keys({ImGuiKey_5});
    EXPECT_EQ(state.view.pick_mode, state::PickMode::Boxes);
    keys({ImGuiKey_X});
    keys({ImGuiKey_LeftShift, ImGuiMod_Shift, ImGuiKey_T});
    keys({ImGuiKey_L});
    EXPECT_TRUE(state.view.xray);
    EXPECT_TRUE(state.view.options.all_tag_boxes);
    EXPECT_FALSE(state.view.options.tag_labels);
    // Ctrl+X is not X.
    keys({ImGuiKey_LeftCtrl, ImGuiMod_Ctrl, ImGuiKey_X});
    EXPECT_TRUE(state.view.xray);

    // A finished measurement is planted so that there is something to clear: after M has switched
    // the tool on and off again, it must be gone.
    state.document->view.measure.state = state::MeasureState::Measured;
    keys({ImGuiKey_M});
    EXPECT_TRUE(state.view.measure_tool_on);
    keys({ImGuiKey_M});
    EXPECT_FALSE(state.view.measure_tool_on);
    EXPECT_TRUE(state.document->view.measure.empty());

    text_field = true;
    focus_text = true;
    // The first frame draws the field and requests the focus, which ImGui grants on a later frame;
    // without the second run the key could arrive before the field is active.
    run();
    run();
    keys({ImGuiKey_1});
    EXPECT_EQ(state.view.pick_mode, state::PickMode::Boxes);
}

// A modal dialog has the keyboard: its letters never reach the view.
TEST_F(ShellKeysTest, SingleKeysWaitWhileADialogIsOpen)
{
    modal = true;
    run();
    // Most of these keys have a visible effect when no dialog is open; 2 would give Tags and
    // PageDown would move to page 1, for example. The expectations below are the untouched
    // starting values.
    for (ImGuiKey const key : {ImGuiKey_X, ImGuiKey_M, ImGuiKey_A, ImGuiKey_P, ImGuiKey_2, ImGuiKey_PageDown}) {
        keys({key});
    }
    EXPECT_FALSE(state.view.xray);
    EXPECT_FALSE(state.view.measure_tool_on);
    EXPECT_FALSE(state.view.alpha);
    EXPECT_EQ(state.view.pick_mode, state::PickMode::All);
    EXPECT_EQ(state.document->view.page, 0U);
    modal = false;
    // Two frames run without the dialog before X is pressed, which then shows that the keys come
    // back.
    run();
    run();
    keys({ImGuiKey_X});
    EXPECT_TRUE(state.view.xray);
}

// The page keys act whatever has the focus, except a text field.
TEST_F(ShellKeysTest, PageKeysMoveThroughThePages)
{
    // Pages are counted from 0, so with two pages the expected numbers below are 0 and 1.
    ASSERT_EQ(state.document->document.pages.size(), 2U);
    state.document->view.pending_scroll.reset();
    // The content is 1400 pixels taller than the visible part, which leaves room for the Down step
    // tested further on.
    state.view.content_size = {800.0F, 2000.0F};
    state.view.viewport_size = {800.0F, 600.0F};
    struct Case {
        ImGuiKey key;
        std::uint32_t page;
    };
    // The rows build on each other: each key starts from the page that the row before it left. The
    // repeated PageDown and PageUp check that the page stops at the last and first one instead of
    // wrapping or running over.
    Case const cases[] = {
        {ImGuiKey_PageDown, 1},
        {ImGuiKey_PageDown, 1},
        {ImGuiKey_Home, 0},
        {ImGuiKey_End, 1},
        {ImGuiKey_PageUp, 0},
        {ImGuiKey_PageUp, 0},
        {ImGuiKey_RightArrow, 1},
        {ImGuiKey_LeftArrow, 0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(ImGui::GetKeyName(c.key));
        // Cleared before each key, so a request found afterwards comes from this key and not from
        // an earlier row.
        state.document->view.pending_scroll.reset();
        std::uint32_t const before = state.document->view.page;
        keys({c.key});
        EXPECT_EQ(state.document->view.page, c.page);
        // The second PageDown and the second PageUp stay on their page, and for those two rows the
        // scroll request is left unchecked.
        if (c.page != before || c.key == ImGuiKey_Home || c.key == ImGuiKey_End) {
            EXPECT_EQ(state.document->view.pending_scroll, std::optional<std::uint32_t> {c.page});
        }
    }
    // Down and Up scroll a step, within the pages.
    state.view.scroll_offset = {0.0F, 100.0F};
    keys({ImGuiKey_DownArrow});
    // A step is 40 pixels: 100 becomes 140, while Up from 20 would reach −20 and is held at 0.
    EXPECT_EQ(state.view.scroll_to_offset, (std::optional<state::Vec2> {{0.0F, 140.0F}}));
    state.view.scroll_to_offset.reset();
    state.view.scroll_offset = {0.0F, 20.0F};
    keys({ImGuiKey_UpArrow});
    EXPECT_EQ(state.view.scroll_to_offset, (std::optional<state::Vec2> {{0.0F, 0.0F}}));
    state.view.scroll_to_offset.reset();

    // With the stepper on, Left and Right are its own.
    state.document->view.stepper.on = true;
    // The last row of the table left page 0, so a page key that ignored the stepper would show
    // here as page 1.
    keys({ImGuiKey_RightArrow});
    EXPECT_EQ(state.document->view.page, 0U);
    state.document->view.stepper.on = false;

    // Typing in a text field moves nothing.
    text_field = true;
    focus_text = true;
    run();
    run();
    keys({ImGuiKey_PageDown});
    keys({ImGuiKey_End});
    EXPECT_EQ(state.document->view.page, 0U);
}

// All three are set at once, which fixes the order of precedence: the measurement goes first, then
// the comparison, then the selection, and each press leaves the later ones in place.
TEST_F(ShellKeysTest, EscapeClearsOneThingAPress)
{
    state.document->view.measure.state = state::MeasureState::Measured;
    state.document->compare = core::SelectionTarget {core::SelectionTarget::Page {1}};
    state.document->selection = core::SelectionTarget {core::SelectionTarget::Page {0}};
    keys({ImGuiKey_Escape});
    EXPECT_TRUE(state.document->view.measure.empty());
    EXPECT_TRUE(state.document->compare);
    keys({ImGuiKey_Escape});
    EXPECT_FALSE(state.document->compare);
    EXPECT_TRUE(state.document->selection);
    keys({ImGuiKey_Escape});
    EXPECT_FALSE(state.document->selection);
}

// A digit counts positions in the strip that is showing, so the same digit opens different tabs.
// The strip depends on the navigator's tab, and the stepper turns position 4 from Operators into
// PaintOrder. A digit with no tab at its position must neither open the drawer nor change its tab.
TEST_F(ShellKeysTest, CtrlDigitsOpenTheDrawerOnTheTabsOfItsStrip)
{
    struct Case {
        state::NavigatorTab tab;
        bool stepper;
        ImGuiKey digit;
        std::optional<state::DrawerTab> opened;
    };
    Case const cases[] = {
        {state::NavigatorTab::Tags, false, ImGuiKey_1, state::DrawerTab::HitStack},
        {state::NavigatorTab::Tags, false, ImGuiKey_4, state::DrawerTab::Operators},
        {state::NavigatorTab::Tags, true, ImGuiKey_4, state::DrawerTab::PaintOrder},
        {state::NavigatorTab::Tags, false, ImGuiKey_5, state::DrawerTab::Speech},
        {state::NavigatorTab::Objects, false, ImGuiKey_1, state::DrawerTab::References},
        {state::NavigatorTab::Objects, false, ImGuiKey_3, state::DrawerTab::HitStack},
        {state::NavigatorTab::Objects, false, ImGuiKey_4, std::nullopt},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.digit));
        state.drawer.open = false;
        // No row expects Diagnostics to be opened, so finding it afterwards means that the key
        // changed nothing.
        state.drawer.tab = state::DrawerTab::Diagnostics;
        state.navigator.tab = c.tab;
        state.document->view.stepper.on = c.stepper;
        keys({ImGuiKey_LeftCtrl, ImGuiMod_Ctrl, c.digit});
        EXPECT_EQ(state.drawer.open, c.opened.has_value());
        EXPECT_EQ(state.drawer.tab, c.opened.value_or(state::DrawerTab::Diagnostics));
    }
}

// The selections leave the entries 3, 5, 7 with the cursor on the last. Two steps back reach 3, a
// third stays at cursor 0, and one forward gives 5. The count of 3 at the end shows that walking
// neither adds entries nor drops the ones ahead.
TEST_F(ShellKeysTest, CtrlBracketsWalkTheObjectHistory)
{
    state.navigator.tab = state::NavigatorTab::Objects;
    for (std::uint32_t number : {3U, 5U, 7U}) {
        state::select(state, core::SelectionTarget {core::SelectionTarget::Object {{number, 0}}});
    }
    keys({ImGuiKey_LeftCtrl, ImGuiMod_Ctrl, ImGuiKey_LeftBracket});
    keys({ImGuiKey_LeftCtrl, ImGuiMod_Ctrl, ImGuiKey_LeftBracket});
    EXPECT_EQ(state.document->selection, (core::SelectionTarget {core::SelectionTarget::Object {{3, 0}}}));
    keys({ImGuiKey_LeftCtrl, ImGuiMod_Ctrl, ImGuiKey_LeftBracket});
    EXPECT_EQ(state.document->history.cursor, 0U);
    keys({ImGuiKey_LeftCtrl, ImGuiMod_Ctrl, ImGuiKey_RightBracket});
    EXPECT_EQ(state.document->selection, (core::SelectionTarget {core::SelectionTarget::Object {{5, 0}}}));
    EXPECT_EQ(state.document->history.entries.size(), 3U);
}

// A window showing the built-in sample, with the menu model.
class ShellWindowTest : public ::testing::Test {
protected:
    // The menu, queues and recent list are in place before the opening starts. The sample is
    // loaded by a job, so the loop polls until the opening has ended, giving up after 60000 tries
    // of at least a millisecond each; the assertion then stops a test that would have no document.
    void SetUp() override
    {
        state.platform = platform::build_menu_bar();
        state.queues = std::make_shared<platform::PlatformQueues>();
        state.recents = recents::read(scratch.path() / "data");
        open::start_opening(state, std::nullopt);
        for (int i = 0; i < 60000 && state.opening; ++i) {
            open::poll_opening(state);
            std::this_thread::sleep_for(std::chrono::milliseconds {1});
        }
        ASSERT_TRUE(state.document);
    }
    void frame()
    {
        gui.frame([this] { update(state); });
    }
    // An opening begun `ago` before now whose job sends nothing while the
    // test runs.
    void opening_since(std::chrono::milliseconds ago)
    {
        auto [sender, receiver] = open::make_event_channel();
        // The fixture keeps the sender, which would otherwise be destroyed when this function
        // returns. The start time is set back by `ago`, so a test gets an old opening without
        // waiting for it.
        silent_job.emplace(std::move(sender));
        state.opening = open::Opening {std::nullopt, {}, std::move(receiver), scratch.path() / "later.pdf",
            std::chrono::steady_clock::now() - ago, std::make_shared<std::atomic<bool>>(false)};
    }

    std::optional<open::EventSender> silent_job;

    // The scratch directory must be declared before the environment that takes its path from it;
    // on destruction the variable is restored before the directory object goes.
    quorven::testkit::ScratchDir const scratch {"quorven-shell"};
    quorven::testkit::ScopedEnvironment const environment {{"XDG_RUNTIME_DIR", scratch.path().string()}};
    testkit::GuiFrames gui;
    state::AppState state = state::AppState::defaults();
    std::optional<open::EventSender> opening_events;
};

// The sample stays loaded behind both openings, so only their age makes the difference. At 200 ms
// the screen is showing and ZoomIn is dropped; at 50 ms it is not, and the zoom goes from 1 to
// 1.25. The young opening ages in real time, so the command has to follow it directly.
TEST_F(ShellWindowTest, DocumentCommandsWaitWhileTheOpeningScreenShows)
{
    opening_since(std::chrono::milliseconds {200});
    run_command(state, {platform::MenuCommand::Kind::ZoomIn, 0});
    EXPECT_EQ(state.view.zoom, 1.0F);
    EXPECT_FALSE(state.document->view.manual_zoom);
    opening_since(std::chrono::milliseconds {50});
    run_command(state, {platform::MenuCommand::Kind::ZoomIn, 0});
    EXPECT_EQ(state.view.zoom, 1.25F);
    EXPECT_TRUE(state.document->view.manual_zoom);
    run_command(state, {platform::MenuCommand::Kind::FitPage, 0});
    EXPECT_FALSE(state.document->view.manual_zoom);
}

// One state goes through several phases in turn, each building on the last: the plain document, a
// young and an old opening, the recent files, and Clear Menu.
TEST_F(ShellWindowTest, TitleAndMenuFollowTheWindow)
{
    // The noted documents are kept outside the AppState, so names left by another test in the same
    // process have to be cleared first.
    platform::clear_noted_recent_documents();
    frame();
    EXPECT_EQ(state.window_title, "struct-rich.pdf — quorven");
    // The navigator's place is in the GUI memory while the document view
    // shows; the opening screen (below) has none.
    std::optional<ImRect> const navigator = navigator_rect();
    ASSERT_TRUE(navigator);
    EXPECT_EQ(navigator->GetWidth(), navigator_default_width);
    // The centre keeps the size of the page area inside the rulers; the
    // scroll area's visible part lies within it.
    EXPECT_GT(state.view.canvas_size.x, 0.0F);
    EXPECT_GT(state.view.canvas_size.y, 0.0F);
    EXPECT_LE(state.view.viewport_size.x, state.view.canvas_size.x);
    EXPECT_LE(state.view.viewport_size.y, state.view.canvas_size.y);
    EXPECT_TRUE(platform::find_item(*state.platform, "view.zoom-in")->enabled);
    EXPECT_EQ(state.platform->document_items_enabled, platform::ItemsEnabled::Enabled);

    // A file opening for 150 ms or more takes the title and the document
    // items; the sample's opening leaves the bare name.
    opening_since(std::chrono::milliseconds {40});
    frame();
    EXPECT_EQ(state.window_title, "struct-rich.pdf — quorven");
    opening_since(std::chrono::milliseconds {400});
    state.opening->path = "/somewhere/next report.pdf";
    frame();
    EXPECT_EQ(state.window_title, "next report.pdf — quorven");
    EXPECT_FALSE(navigator_rect());
    EXPECT_FALSE(platform::find_item(*state.platform, "file.validate")->enabled);
    state.opening->path.reset();
    frame();
    EXPECT_EQ(state.window_title, "quorven");
    // Ends the opening, so the recent files are checked with the document view showing again.
    state.opening.reset();

    // The desktop hears of a file when it becomes the newest entry, once.
    state.recents.entries.push_back({"/a/one.pdf", "one.pdf", 3, true, 10, false});
    // The second frame sees the same newest entry and must not report it again. The later entry
    // goes to the back of the list, so /a/two.pdf is never the newest and is not reported.
    frame();
    frame();
    state.recents.entries.push_back({"/a/two.pdf", "two.pdf", 3, true, 10, true});
    frame();
    EXPECT_EQ(platform::noted_recent_documents(), std::vector<std::string> {"/a/one.pdf"});
    ASSERT_TRUE(state.platform->recent_shown);
    EXPECT_EQ(state.platform->recent_shown->size(), 2U);
    EXPECT_FALSE(platform::find_item(*state.platform, "file.recent.1")->enabled);

    // Clear Menu empties the list and saves it.
    platform::push_command(*state.queues, {platform::MenuCommand::Kind::ClearRecent, 0});
    frame();
    EXPECT_TRUE(state.recents.entries.empty());
    EXPECT_FALSE(state.recents_save_error);
    EXPECT_EQ(platform::find_item(*state.platform, platform::open_recent_id)->items.size(), 1U);
}

// The facts are kept in object_view.facts between frames and dropped once the selection is no
// longer an object or trailer, as the page selected at the end shows.
TEST_F(ShellWindowTest, TheTrailersFactsAreBuiltOncePerSelection)
{
    state.document->selection = core::SelectionTarget {core::SelectionTarget::Trailer {}};
    // The counter is not part of the state and may already have counted other builds, so the test
    // compares against its value before the first frame.
    std::uint64_t const before = object_facts::facts_built();
    frame();
    frame();
    EXPECT_EQ(object_facts::facts_built(), before + 1);
    ASSERT_TRUE(state.document->object_view.facts);
    // This refers into the kept facts, so it may be read only until the frame below, which drops
    // them.
    object_facts::ObjectFacts const& facts = *state.document->object_view.facts->facts;
    EXPECT_EQ(facts.title, "Trailer");
    EXPECT_EQ(facts.kind_line, "dictionary · trailer");
    EXPECT_EQ(facts.key_count_line, "The newest trailer · 3 keys");
    EXPECT_EQ(facts.value_lines.front(), "<<");
    state.document->selection = core::SelectionTarget {core::SelectionTarget::Page {0}};
    frame();
    EXPECT_FALSE(state.document->object_view.facts);
}

} // namespace
} // namespace quorven::app::shell

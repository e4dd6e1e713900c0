/*
 * Calls the functions that change an AppState on documents made in memory, without parsing a file,
 * and checks the fields each call leaves behind. Selection, page changes and history work on the
 * open document, while the navigator tab drives the drawer, the overlays and the colouring. Table
 * rows start from fresh defaults, so no row depends on an earlier one. Tab changes are also run in
 * sequence, since their result depends on the tab and switches before them.
 */
#include "state/app_state.h"

#include <gtest/gtest.h>

namespace quorven::app::state {
namespace {

using Target = SelectionTarget;

// Gives a document of default-made pages with the diagnostics passed in, so tests can rely on the
// page count and those diagnostics but on no page content.
OpenDocument document_with_pages(std::size_t pages, std::vector<core::Diagnostic> diagnostics = {})
{
    core::Document document {"a.pdf", {}, {}, {}, {}, {}, {}, core::EngineError {}, {}};
    document.pages.resize(pages);
    document.diagnostics = std::move(diagnostics);
    return OpenDocument {std::move(document), "/tmp/a.pdf", {}, {}, {}, false};
}

TEST(StateTest, StartValues)
{
    AppState const state = AppState::defaults();
    EXPECT_EQ(state.status, "Ready");
    EXPECT_EQ(state.opening_screen_delay, std::chrono::milliseconds {150});
    EXPECT_FALSE(state.document);
    EXPECT_EQ(state.unit, LengthUnit::Pt);
    EXPECT_EQ(state.navigator.tab, NavigatorTab::Tags);
    EXPECT_EQ(state.drawer.height, 196.0F);
    EXPECT_EQ(state.drawer.tab, DrawerTab::HitStack);
    EXPECT_FALSE(state.drawer.stepper_tab);
    EXPECT_FALSE(state.drawer.open);
    EXPECT_EQ(state.view.zoom, 1.0F);
    EXPECT_FALSE(view_of(state).manual_zoom);
    EXPECT_FALSE(view_of(state).pending_scroll);
    EXPECT_EQ(state.view.pick_mode, PickMode::All);
    EXPECT_TRUE(state.view.options.tag_labels);
    EXPECT_TRUE(state.view.options.nesting);
    EXPECT_TRUE(state.view.options.artifacts);
    EXPECT_FALSE(state.view.options.all_tag_boxes);
    // The clock is a callable kept in the state; ASSERT ends the test if it is unset, since the
    // next line calls it.
    ASSERT_TRUE(state.now);
    EXPECT_GT(state.now(), 1'600'000'000U);
}

TEST(StateTest, Select)
{
    // A new document waits to scroll to its first page (0) until the
    // canvas has done so; a selection on the current page leaves that.
    struct Case {
        char const* label;
        Target target;
        std::uint32_t page_after;
        // A 0 here is the wait left from opening the document, not a scroll asked for by select;
        // page 9 of three leaves it too.
        std::optional<std::uint32_t> pending_scroll;
        std::size_t history;
    } const cases[] = {
        {"page of another page scrolls", Target::Page {2}, 2, 2, 0},
        {"operator carries its page", Target::Operator {1, 4}, 1, 1, 0},
        {"current page does not scroll", Target::Page {0}, 0, 0, 0},
        {"page beyond the document", Target::Page {9}, 0, 0, 0},
        {"object goes to history", Target::Object {{12, 0}}, 0, 0, 1},
    };
    for (Case const& row : cases) {
        SCOPED_TRACE(row.label);
        AppState state = AppState::defaults();
        state.document = document_with_pages(3);
        state.document->compare = Target::Page {1};
        select(state, row.target);
        // The target is stored as given, even page 9 of a three-page document, for which the page
        // shown stays 0.
        EXPECT_EQ(state.document->selection, row.target);
        EXPECT_EQ(state.document->view.page, row.page_after);
        EXPECT_EQ(state.document->view.pending_scroll, row.pending_scroll);
        EXPECT_EQ(state.document->history.entries.size(), row.history);
        EXPECT_FALSE(state.document->compare);
        EXPECT_TRUE(state.view.reveal);
    }
    // Without a document there is nothing to select in: only the reveal is
    // asked for.
    AppState empty = AppState::defaults();
    select(empty, Target::Object {{3, 0}});
    EXPECT_FALSE(empty.document);
    EXPECT_TRUE(empty.view.reveal);
}

// go_to_page takes a zero-based page and writes the one-based number into the field: page 0 gives
// "1". A page outside the document is refused with false, yet the field is still rewritten from
// the current page, so that "1" becomes "3" for page 2.
TEST(StateTest, GoToPageWritesTheFieldText)
{
    AppState state = AppState::defaults();
    state.document = document_with_pages(3);
    state.document->view.page = 2;
    state.document->view.pointer_position = std::array<double, 4> {1, 2, 3, 4};
    EXPECT_TRUE(go_to_page(state, 0));
    EXPECT_EQ(state.document->view.page, 0U);
    EXPECT_EQ(state.document->view.go_to_page_text, "1");
    EXPECT_FALSE(state.document->view.pointer_position);
    state.document->view.page = 2;
    EXPECT_FALSE(go_to_page(state, 7));
    EXPECT_EQ(state.document->view.page, 2U);
    EXPECT_EQ(state.document->view.go_to_page_text, "3");
}

// Pushing the entry under the cursor again adds nothing, and a page is not recorded, so the first
// four pushes leave just a and b.
TEST(StateTest, HistoryRecordsObjectsAfterTheCursor)
{
    History history;
    SelectionTarget const a = SelectionTarget::Object {{1, 0}};
    SelectionTarget const b = SelectionTarget::Object {{2, 0}};
    SelectionTarget const c = SelectionTarget::Object {{3, 0}};
    push_history(history, a);
    push_history(history, a);
    push_history(history, SelectionTarget::Page {0});
    push_history(history, b);
    ASSERT_EQ(history.entries.size(), 2U);
    // With the cursor back on a, the next push drops b before adding c: the list becomes a, c with
    // the cursor at 1.
    history.cursor = 0;
    push_history(history, c);
    ASSERT_EQ(history.entries.size(), 2U);
    EXPECT_EQ(history.entries[1], c);
    EXPECT_EQ(history.cursor, 1U);
}

// The drawer opens for the Content, Objects and Validation tabs, for an xref warning even on Tags,
// and while the stepper is on. Each call also copies the last validation run and the stepper's
// state into seen_run and seen_stepper.
TEST(StateTest, SyncDrawer)
{
    core::Diagnostic xref_warning {raw::RawDiagnosticKind::XrefEntryMalformed, raw::payload::None {},
        core::Severity::Warning, "m", {}, std::nullopt};
    core::Diagnostic xref_info {
        raw::RawDiagnosticKind::XrefRebuilt, raw::payload::None {}, core::Severity::Info, "m", {}, std::nullopt};
    struct Case {
        char const* label;
        std::vector<core::Diagnostic> diagnostics;
        NavigatorTab tab;
        bool stepper;
        bool open;
    } const cases[] = {
        {"tags, clean file", {}, NavigatorTab::Tags, false, false},
        {"content opens", {}, NavigatorTab::Content, false, true},
        {"objects opens", {}, NavigatorTab::Objects, false, true},
        {"validation opens", {}, NavigatorTab::Validation, false, true},
        {"pages stays closed", {}, NavigatorTab::Pages, false, false},
        {"xref warning opens whatever the tab", {xref_warning}, NavigatorTab::Tags, false, true},
        {"xref info does not", {xref_info}, NavigatorTab::Tags, false, false},
        {"stepper on opens", {}, NavigatorTab::Revisions, true, true},
    };
    for (Case const& row : cases) {
        SCOPED_TRACE(row.label);
        AppState state = AppState::defaults();
        state.document = document_with_pages(1, row.diagnostics);
        state.document->view.stepper.on = row.stepper;
        state.validation.last_run = RunInstant {5, 6};
        sync_drawer(state, row.tab);
        EXPECT_EQ(state.drawer.open, row.open);
        EXPECT_EQ(state.drawer.seen_run, (RunInstant {5, 6}));
        EXPECT_EQ(state.drawer.seen_stepper, row.stepper);
    }
}

// A ChainedError with a fixed text. It does not own its cause, so the cause has to outlive it; a
// null cause ends the chain.
class Plain final : public ChainedError {
public:
    Plain(std::string text, ChainedError const* cause)
        : m_text(std::move(text))
        , m_cause(cause)
    {
    }
    std::string display() const override { return m_text; }
    ChainedError const* cause() const override { return m_cause; }

private:
    std::string m_text;
    ChainedError const* m_cause;
};

// A real change of tab clears both search texts and the encrypted notice, sets the drawer, and
// sets the overlays and colouring. Choosing the current tab again applies only part of this, which
// the second half covers.
TEST(StateTest, SetNavigatorTab)
{
    struct Case {
        NavigatorTab tab;
        DrawerTab drawer;
        bool open;
        bool filter;
    } const cases[] = {
        {NavigatorTab::Tags, DrawerTab::HitStack, false, false},
        {NavigatorTab::Content, DrawerTab::Operators, true, false},
        {NavigatorTab::Artifacts, DrawerTab::Operators, false, false},
        {NavigatorTab::Pages, DrawerTab::Diagnostics, false, true},
        {NavigatorTab::Objects, DrawerTab::References, true, false},
        // Revisions keeps the drawer's tab.
        {NavigatorTab::Revisions, DrawerTab::Speech, false, false},
        {NavigatorTab::Validation, DrawerTab::Validation, true, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.tab));
        AppState state = AppState::defaults();
        state.document = document_with_pages(1);
        // Start on some other tab, since choosing the current one would keep the search texts;
        // Tags therefore cannot start from Tags.
        state.navigator.tab = c.tab == NavigatorTab::Tags ? NavigatorTab::Objects : NavigatorTab::Tags;
        state.navigator.search = "fig";
        state.navigator.objects_search = "12";
        // No row but Revisions expects Speech, so the other rows show the drawer's tab being
        // replaced.
        state.drawer.tab = DrawerTab::Speech;
        state.drawer.diagnostics_page_box_filter = true;
        state.encrypted_notice = true;
        set_navigator_tab(state, c.tab);
        EXPECT_EQ(state.navigator.tab, c.tab);
        EXPECT_EQ(state.navigator.search, "");
        EXPECT_EQ(state.navigator.objects_search, "");
        EXPECT_FALSE(state.encrypted_notice);
        EXPECT_EQ(state.drawer.tab, c.drawer);
        EXPECT_EQ(state.drawer.open, c.open);
        EXPECT_EQ(state.drawer.diagnostics_page_box_filter, c.filter);
        EXPECT_EQ(state.view.page_boxes, c.tab == NavigatorTab::Pages);
        EXPECT_EQ(state.view.xray, c.tab == NavigatorTab::Artifacts);
        bool const artifact_colours = c.tab == NavigatorTab::Tags || c.tab == NavigatorTab::Artifacts;
        EXPECT_EQ(state.view.options.colour_by,
            artifact_colours ? render::xray::XrayColouring::Artifact : render::xray::XrayColouring::Kind);
    }

    // The current tab again keeps the search texts and the drawer's open
    // state but applies the rest once more.
    AppState state = AppState::defaults();
    state.document = document_with_pages(1);
    set_navigator_tab(state, NavigatorTab::Pages);
    state.navigator.search = "fig";
    // Pages leaves the drawer closed on arrival, so it is opened by hand to see that the repeat
    // does not close it.
    state.drawer.open = true;
    state.view.page_boxes = false;
    state.drawer.tab = DrawerTab::Speech;
    set_navigator_tab(state, NavigatorTab::Pages);
    EXPECT_EQ(state.navigator.search, "fig");
    EXPECT_TRUE(state.drawer.open);
    EXPECT_TRUE(state.view.page_boxes);
    EXPECT_EQ(state.drawer.tab, DrawerTab::Diagnostics);
    // Leaving a tab takes away what it switched on for itself, and leaves
    // the user's own switches as they are.
    set_navigator_tab(state, NavigatorTab::Artifacts);
    EXPECT_FALSE(state.view.page_boxes);
    EXPECT_TRUE(state.view.xray);
    set_navigator_tab(state, NavigatorTab::Objects);
    EXPECT_FALSE(state.view.xray);
    EXPECT_EQ(state.view.options.colour_by, render::xray::XrayColouring::Kind);
    EXPECT_FALSE(state.drawer.diagnostics_page_box_filter);
}

// A tab switches an overlay on for itself and takes it back on leaving, but one the user had on,
// or turned on again, stays. Here xray goes with Artifacts and page_boxes with Pages.
TEST(StateTest, TabOverlaysStayTheTabs)
{
    struct Case {
        char const* label;
        NavigatorTab tab;
        bool ViewState::* overlay;
        bool user_on_before;
        // The user switches it off, then on again, while on the tab.
        bool user_again;
        bool after;
    } const cases[] = {
        {"X-ray the tab turned on", NavigatorTab::Artifacts, &ViewState::xray, false, false, false},
        {"X-ray the user had on", NavigatorTab::Artifacts, &ViewState::xray, true, false, true},
        {"X-ray the user turned on again", NavigatorTab::Artifacts, &ViewState::xray, false, true, true},
        {"page boxes the tab turned on", NavigatorTab::Pages, &ViewState::page_boxes, false, false, false},
        {"page boxes the user had on", NavigatorTab::Pages, &ViewState::page_boxes, true, false, true},
        {"page boxes the user turned on again", NavigatorTab::Pages, &ViewState::page_boxes, false, true, true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.label);
        AppState state = AppState::defaults();
        state.document = document_with_pages(1);
        state.view.*c.overlay = c.user_on_before;
        set_navigator_tab(state, c.tab);
        EXPECT_TRUE(state.view.*c.overlay);
        keep_tab_overlays(state);
        if (c.user_again) {
            state.view.*c.overlay = false;
            // This call has to see the overlay off. Without it, off and on again would end at the
            // same value as before, and the user's choice could not be told from the tab's.
            keep_tab_overlays(state);
            state.view.*c.overlay = true;
            keep_tab_overlays(state);
        }
        // Neither of these tabs uses either overlay, and going through two shows that the result
        // lasts past the first change.
        for (NavigatorTab const next : {NavigatorTab::Tags, NavigatorTab::Content}) {
            set_navigator_tab(state, next);
            keep_tab_overlays(state);
            EXPECT_EQ(state.view.*c.overlay, c.after);
        }
    }
}

// Texts are joined from the outermost error down to the root cause with ": " between them. Each
// error is declared after the one it points to, so no pointer outlives its target.
TEST(StateTest, ErrorChain)
{
    Plain const root {"root", nullptr};
    Plain const middle {"middle", &root};
    Plain const top {"top", &middle};
    EXPECT_EQ(format_error_chain(root), "root");
    EXPECT_EQ(format_error_chain(top), "top: middle: root");
    // No file is written: the error is built by hand, and the text after the path is the system's
    // message for the code.
    WriteError const write {"/tmp/quorven-sample/struct-rich.pdf", std::make_error_code(std::errc::permission_denied)};
    EXPECT_EQ(format_error_chain(write), "cannot write /tmp/quorven-sample/struct-rich.pdf: Permission denied");
}

} // namespace
} // namespace quorven::app::state

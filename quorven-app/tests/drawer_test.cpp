/*
 * Tests the drawer on two levels: its plain functions, which give panel height, tab choice, strip
 * layout, row ranges and the texts of the tabs, and whole frames drawn by show_drawer. The
 * documents are small PDFs built here and put into an AppState with show_document. Tests that draw
 * do so through GuiFrames and read the accessibility nodes of the frame, which supply the names,
 * rectangles and selection to check and the points to click. What one frame changes in the state,
 * such as an open drawer or a selection, is input to the next.
 */
#include "components/draw.h"
#include "drawer/drawer.h"
#include "drawer/operators.h"
#include "drawer/rows.h"
#include "drawer/tabs.h"
#include "findings.h"

#include "document_state.h"
#include "gui_fixture.h"
#include "platform/a11y.h"
#include "stepper.h"

#include <quorven/testing/pdf_builder.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quorven::app::drawer {
namespace {

using state::DrawerTab;
using state::NavigatorTab;

// One page of 200 by 200 points painting `content`, with Helvetica as F1.
raw::Bytes one_page(std::string const& content, std::string_view page_extra = "")
{
    // Object 4 is the page's only content stream, which a test of the stream labels relies on.
    // page_extra adds entries to the page dictionary itself, not to its resources.
    return quorven::testkit::PdfBuilder {}
        .add_object(1, "<< /Type /Catalog /Pages 2 0 R >>")
        .add_object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
        .add_object(3,
            fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R"
                        " /Resources << /Font << /F1 5 0 R >> >> {} >>",
                page_extra))
        .add_stream(4, "", content)
        .add_object(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
        .set_root(raw::ObjRef {1, 0})
        .build();
}

// An open panel is at least 96 high and at most the available height less 160. For 700 that is
// 540; for 200 it is 40, and there the minimum wins. The clamped height is also written back into
// the drawer. A closed drawer takes 34 and leaves the stored height alone, so that it can open
// again at its old size.
TEST(DrawerFrame, HeightStaysWithinItsLimits)
{
    struct Row {
        bool open;
        float height;
        float available;
        float panel;
        float stored;
    };
    // NaN compares false with every number, so a plain clamp would let it through and leave it in
    // the state. The last row expects the minimum instead.
    float const nan = std::numeric_limits<float>::quiet_NaN();
    for (Row const& row : {
             Row {false, 196.0F, 700.0F, 34.0F, 196.0F},
             Row {true, 196.0F, 700.0F, 196.0F, 196.0F},
             // A centre column 200 high: the largest height of 40 is raised to 96.
             Row {true, 196.0F, 200.0F, 96.0F, 96.0F},
             Row {true, 20.0F, 700.0F, 96.0F, 96.0F},
             Row {true, 900.0F, 700.0F, 540.0F, 540.0F},
             Row {true, nan, 700.0F, 96.0F, 96.0F},
         }) {
        SCOPED_TRACE(fmt::format("{} {} {}", row.open, row.height, row.available));
        state::DrawerState drawer;
        drawer.open = row.open;
        drawer.height = row.height;
        EXPECT_EQ(panel_height(drawer, row.available), row.panel);
        EXPECT_EQ(drawer.height, row.stored);
    }
}

// correct_tab replaces a tab that does not belong to the current state. The stepper brings in
// Paint order, and when it ends the tab shown before it returns, here Operators.
TEST(DrawerFrame, ActiveTabFollowsTheStrip)
{
    state::AppState state;
    testkit::show_document(state, one_page("0 0 10 10 re f"));
    state.drawer.tab = DrawerTab::Operators;
    stepper::set_active(state, true);
    correct_tab(state);
    EXPECT_EQ(state.drawer.tab, DrawerTab::PaintOrder);
    follow_runs_and_stepper(state);
    // An active stepper opens the drawer as well; correct_tab alone only picks the tab.
    EXPECT_TRUE(state.drawer.open);
    stepper::set_active(state, false);
    correct_tab(state);
    EXPECT_EQ(state.drawer.tab, DrawerTab::Operators);

    // Paint order without the stepper, when nothing gives a tab back.
    state.drawer.tab = DrawerTab::PaintOrder;
    correct_tab(state);
    EXPECT_EQ(state.drawer.tab, DrawerTab::HitStack);

    state.drawer.tab = DrawerTab::Speech;
    state.navigator.tab = NavigatorTab::Objects;
    correct_tab(state);
    // While the navigator shows Objects, Speech gives way to References.
    EXPECT_EQ(state.drawer.tab, DrawerTab::References);
}

// follow_runs_and_stepper reacts once to a finished validation run. It keeps the run it has
// reacted to in drawer.seen_run, and returns true when a new one made it act.
TEST(DrawerFrame, OpensOnceForEachFinishedRun)
{
    state::AppState state;
    testkit::show_document(state, one_page("0 0 10 10 re f"));
    // Finished while the navigator shows Objects: opens on its current tab.
    state.navigator.tab = NavigatorTab::Objects;
    state.drawer.tab = DrawerTab::Diagnostics;
    state.validation.last_run = state::RunInstant {10, 0};
    EXPECT_TRUE(follow_runs_and_stepper(state));
    EXPECT_TRUE(state.drawer.open);
    EXPECT_EQ(state.drawer.tab, DrawerTab::Diagnostics);

    // The next run finishes while Hit stack shows: Validation.
    state.navigator.tab = NavigatorTab::Tags;
    state.drawer = {};
    // Resetting the drawer has cleared seen_run too. The first run is put back as seen, so that
    // the test goes from one known run to the next.
    state.drawer.seen_run = state::RunInstant {10, 0};
    state.validation.last_run = state::RunInstant {20, 5};
    EXPECT_TRUE(follow_runs_and_stepper(state));
    EXPECT_EQ(state.drawer.tab, DrawerTab::Validation);

    // The run counts as seen: another tab chosen after it stays.
    state.drawer.tab = DrawerTab::Speech;
    EXPECT_FALSE(follow_runs_and_stepper(state));
    EXPECT_EQ(state.drawer.tab, DrawerTab::Speech);
    // Without a last run there is nothing to have seen, so the remembered run is cleared along
    // with it.
    state.validation.last_run.reset();
    follow_runs_and_stepper(state);
    EXPECT_FALSE(state.drawer.seen_run.has_value());
}

TEST(DrawerStrip, ChoosesTheFirstLayoutThatFits)
{
    // The strip needs 20 besides the tabs: option 1 fits from 458 + 20 = 478 and option 2 from 432
    // + 20 = 452, and one point less moves on to the next. The returned index counts from 0, the
    // options in these comments from 1.
    std::vector<TabMeasure> const tabs(5, TabMeasure {60.0F, 16.0F, true, false});
    // Option 1: 5 × (12 + 60 + 6 + 16) − 12 = 458.
    EXPECT_EQ(choose_option(tabs, 478.0F), 0U);
    // Option 2: 5 × (8 + 60 + 4 + 16) − 8 = 432.
    EXPECT_EQ(choose_option(tabs, 477.0F), 1U);
    EXPECT_EQ(choose_option(tabs, 452.0F), 1U);
    // Compact: 5 × 68 − 8 = 332; nothing fits below it and option 3 stays.
    EXPECT_EQ(choose_option(tabs, 451.0F), 2U);
    EXPECT_EQ(choose_option(tabs, 100.0F), 2U);
}

// In a strip too narrow for the full layouts only the active tab, the
// Validation tab with findings and the Diagnostics tab with a warning keep
// their count chips; Speech has none before its speech is built.
TEST(DrawerStrip, CompactStripKeepsTheChipsThatMatter)
{
    testkit::GuiFrames frames;
    state::AppState state;
    testkit::show_document(state, one_page("0 0 10 10 re f"));
    core::Document& document = state.document->document;
    // The severity matters: Diagnostics keeps its chip in the narrow strip because of a warning.
    // The document is changed directly, before the first frame is drawn.
    document.diagnostics.push_back({core::LoadFindingKind::BoxOutsideMediabox,
        core::BoxOutsideMediaBox {0, core::BoxKind::CropBox}, core::Severity::Warning, "CropBox is outside", {}, {}});
    core::StoredValidation report;
    // An empty finding is enough, as the strip only needs the count of findings to be above zero.
    report.findings.push_back(core::LocatedFinding {});
    document.validation = std::move(report);
    state.drawer.open = true;
    state.drawer.tab = DrawerTab::Operators;
    struct Case {
        float width;
        std::vector<std::string> with_chips;
    };
    for (Case const& c : {
             Case {1000.0F, {"Hit stack", "Diagnostics", "Validation", "Operators"}},
             Case {300.0F, {"Diagnostics", "Validation", "Operators"}},
         }) {
        SCOPED_TRACE(c.width);
        std::vector<std::string> chips;
        // Nodes are read and labels measured inside the frame that draws the strip, so both use
        // the same fonts.
        frames.frame([&] {
            show_drawer(state, {{0.0F, 600.0F}, {c.width, 900.0F}});
            for (platform::a11y::Node const& node : platform::a11y::frame_nodes()) {
                if (node.role != platform::a11y::Role::Tab) {
                    continue;
                }
                // A tab without its chip is as wide as its label and 2 points
                // either side.
                bool const active = node.name == "Operators";
                // The active tab has its label in the medium face. Measured in the regular one,
                // its width would be off and could be taken for a chip, or hide one.
                theme::FontRef const font
                    = theme::font(active ? theme::Face::InterMedium : theme::Face::InterRegular, 12.0F);
                // A label with 2 points on either side is 4 wider than its text; the extra half
                // point absorbs rounding.
                if (node.x1 - node.x0 > components::text_size(font, node.name).x + 4.5F) {
                    chips.push_back(node.name);
                }
            }
        });
        EXPECT_EQ(chips, c.with_chips);
    }
}

TEST(DrawerStrip, RunAgeInSecondsMinutesAndHours)
{
    using std::chrono::seconds;
    // The age is rounded down to the unit it is shown in: 59 s stay seconds, 60 s are 1 min, 3599
    // s are still 59 min and 7200 s are 2 h. A negative age, as after the clock was set back,
    // counts as 0.
    EXPECT_EQ(ran_ago(seconds(59)), "ran 59 s ago");
    EXPECT_EQ(ran_ago(seconds(60)), "ran 1 min ago");
    EXPECT_EQ(ran_ago(seconds(3599)), "ran 59 min ago");
    EXPECT_EQ(ran_ago(seconds(7200)), "ran 2 h ago");
    EXPECT_EQ(ran_ago(seconds(-3)), "ran 0 s ago");
}

TEST(DrawerStrip, SummariesOfTheTabs)
{
    testkit::GuiFrames frames;
    state::AppState state;
    testkit::show_document(state, one_page("0 0 10 10 re f"));
    // The user unit doubles the page's lengths: the click at 72, 36 is shown as 144 and 72 points,
    // which are 50.8 and 25.4 mm.
    state.document->document.pages[0].user_unit = 2.0;
    state.unit = units::LengthUnit::Mm;
    state.document->pick_list = state::PickList {{}, {72.0, 36.0}, 0};
    EXPECT_EQ(summary_candidates(state, DrawerTab::HitStack), std::vector<std::string> {"click @ 50.8, 25.4 mm"});
    // The pick mode goes in front of the click and leaves the position as it was.
    state.view.pick_mode = state::PickMode::Boxes;
    EXPECT_EQ(summary_candidates(state, DrawerTab::HitStack),
        std::vector<std::string> {"picking Boxes \u00B7 click @ 50.8, 25.4 mm"});
    state.document->validation_by_severity = true;
    EXPECT_EQ(summary_candidates(state, DrawerTab::Diagnostics), std::vector<std::string> {"sorted by severity"});
    // The sort by severity is still on here, but the filter takes its place in the summary rather
    // than being added to it.
    state.drawer.diagnostics_page_box_filter = true;
    EXPECT_EQ(summary_candidates(state, DrawerTab::Diagnostics), std::vector<std::string> {"filtered: page boxes"});
    // The summary does not build the speech itself, so there is none to word yet.
    EXPECT_TRUE(summary_candidates(state, DrawerTab::Speech).empty());
    state.drawer.speech_preset = state::SpeechPreset::AcrobatWindows;
    // Called only for the speech it builds; the summary of the Speech tab has candidates from here
    // on.
    static_cast<void>(speech::current_speech(state));
    std::vector<std::string> const speech = summary_candidates(state, DrawerTab::Speech);
    // The candidates run from the widest to the narrowest. The widths tried below depend on that
    // order, since pick_summary takes the first that fits.
    ASSERT_EQ(speech.size(), 3U);
    EXPECT_TRUE(speech[0].starts_with("Acrobat (NVDA/JAWS) \u00B7 approximation \u00B7 ")) << speech[0];
    // Short of room the reader's name stays.
    EXPECT_TRUE(speech[1].starts_with("Acrobat (NVDA/JAWS) \u00B7 ")) << speech[1];
    EXPECT_TRUE(speech[1].find("approximation") == std::string::npos) << speech[1];
    EXPECT_TRUE(speech[2].starts_with("approximation \u00B7 ")) << speech[2];
    frames.frame([&] {
        // The first candidate that fits whole, else the last one cut.
        theme::FontRef const font = mono(10.0F);
        float const named = components::text_size(font, speech[1]).x;
        EXPECT_EQ(pick_summary(speech, font, named), speech[1]);
        float const whole = components::text_size(font, speech[2]).x;
        EXPECT_EQ(pick_summary(speech, font, whole), speech[2]);
        // One point less than the narrowest candidate needs, so that none fits whole and the last
        // is shortened with an ellipsis.
        std::string const cut = pick_summary(speech, font, whole - 1.0F);
        EXPECT_TRUE(cut.ends_with("\u2026")) << cut;
    });
    // The structure reader has no approximation to leave out.
    state.drawer.speech_preset = state::SpeechPreset::Structure;
    static_cast<void>(speech::current_speech(state));
    EXPECT_EQ(summary_candidates(state, DrawerTab::Speech).size(), 2U);
}

// In a narrow drawer, as at the window's smallest size, the reader bar's
// pill and switch go to the next line rather than out of the drawer or over
// the readers.
TEST(DrawerSpeech, TheReaderBarStaysInsideANarrowDrawer)
{
    testkit::GuiFrames frames;
    state::AppState state;
    testkit::show_document(state, one_page("0 0 10 10 re f"));
    state.drawer.open = true;
    state.drawer.height = 240.0F;
    state.drawer.tab = DrawerTab::Speech;
    // This reader is an approximation, so the bar shows the pill next to the switch and both have
    // to find room.
    state.drawer.speech_preset = state::SpeechPreset::AcrobatWindows;
    for (float const width : {408.0F, 520.0F, 1000.0F}) {
        SCOPED_TRACE(width);
        auto body = [&] { show_drawer(state, {{0.0F, 600.0F}, {width, 900.0F}}); };
        // Drawn twice, so that the nodes read below come from a frame that follows a complete one
        // at the same width.
        frames.frame(body);
        frames.frame(body);
        std::optional<platform::a11y::Node> readers;
        std::vector<platform::a11y::Node> shown;
        for (platform::a11y::Node const& node : platform::a11y::frame_nodes()) {
            if (node.name == "Reader model") {
                readers = node;
            }
            if (node.name == "Show skipped" || node.name == "approximation") {
                shown.push_back(node);
            }
        }
        ASSERT_TRUE(readers);
        // Both must be present: a pill or switch that was left out for lack of room would
        // otherwise pass the checks of position unnoticed.
        ASSERT_EQ(shown.size(), 2U);
        for (platform::a11y::Node const& node : shown) {
            SCOPED_TRACE(node.name);
            EXPECT_GE(node.x0, 0.0F);
            EXPECT_LE(node.x1, width);
            // Right of the readers or below them; either is enough to keep the two from
            // overlapping.
            bool const apart = node.x0 >= readers->x1 || node.y0 >= readers->y1;
            EXPECT_TRUE(apart) << node.x0 << " " << node.y0;
        }
    }
}

TEST(DrawerStrip, ClickingTheActiveTabClosesAndKeepsTheHeight)
{
    testkit::GuiFrames frames;
    state::AppState state;
    testkit::show_document(state, one_page("0 0 10 10 re f"));
    state.drawer.open = true;
    state.drawer.height = 240.0F;
    state.drawer.tab = DrawerTab::Diagnostics;
    // The top edge is worked out anew for each frame from the drawer's state: 900 − 240 = 660
    // while it is open and 900 − 34 = 866 once it is closed.
    auto body = [&] { show_drawer(state, {{0.0F, 900.0F - panel_height(state.drawer, 900.0F)}, {1000.0F, 900.0F}}); };
    frames.frame(body);
    // The tab's rectangle, from the accessibility nodes.
    auto tab_centre = [&](std::string const& name) {
        for (platform::a11y::Node const& node : platform::a11y::frame_nodes()) {
            if (node.role == platform::a11y::Role::Tab && node.name == name) {
                return ImVec2 {(node.x0 + node.x1) / 2.0F, (node.y0 + node.y1) / 2.0F};
            }
        }
        // An ASSERT macro cannot be used in a lambda that returns a value. The failure is recorded
        // instead, and the test goes on with the point 0, 0.
        ADD_FAILURE() << "no tab " << name;
        return ImVec2 {};
    };
    ImVec2 const diagnostics = tab_centre("Diagnostics");
    frames.click(diagnostics.x, diagnostics.y, body);
    EXPECT_FALSE(state.drawer.open);
    EXPECT_EQ(state.drawer.height, 240.0F);
    // Closing moved the strip down with the panel, so a frame has to be drawn before the tab's new
    // position can be looked up.
    frames.frame(body);
    ImVec2 const reopened = tab_centre("Diagnostics");
    frames.click(reopened.x, reopened.y, body);
    EXPECT_TRUE(state.drawer.open);
    EXPECT_EQ(state.drawer.tab, DrawerTab::Diagnostics);
}

TEST(DrawerRows, CellsAndTooltips)
{
    // Four widths describe five cells. A row has 8 at either side and 8 between cells, so the
    // second cell starts at 8 + 34 + 8 = 50. The last starts at 310 and ends at 400 − 8 = 392.
    std::array const four {34.0F, 84.0F, 52.0F, 100.0F};
    ImRect const row {{0.0F, 0.0F}, {400.0F, 28.0F}};
    std::vector<ImRect> const rects = cell_rects(row, four, 5);
    ASSERT_EQ(rects.size(), 5U);
    EXPECT_EQ(rects[0].Min.x, 8.0F);
    EXPECT_EQ(rects[1].Min.x, 50.0F);
    // The fifth cell takes the rest of the row up to 8 before its edge.
    EXPECT_EQ(rects[4].Min.x, 8.0F + 34 + 8 + 84 + 8 + 52 + 8 + 100 + 8);
    EXPECT_EQ(rects[4].Max.x, 392.0F);

    std::vector<std::string> const cut {"long one", "long two"};
    // The explanation comes first, then a blank line, then the full texts of the cells that were
    // cut. Where one part is missing the blank line goes too, and with neither there is no tooltip
    // at all.
    EXPECT_EQ(row_tooltip("explained", cut), "explained\n\nlong one\nlong two");
    EXPECT_EQ(row_tooltip(std::nullopt, cut), "long one\nlong two");
    EXPECT_EQ(row_tooltip("explained", {}), "explained");
    EXPECT_EQ(row_tooltip(std::nullopt, {}), std::nullopt);

    testkit::GuiFrames frames;
    frames.frame([] {
        theme::FontRef const font = mono(11.0F);
        float const width = components::text_size(font, "exactly").x;
        // A text that needs exactly the given width is not cut.
        EXPECT_FALSE(fit_text(font, "exactly", width).cut);
        // One point too little: the text is shortened until it fits with its ellipsis, which
        // counts towards the width.
        FittedText const shorter = fit_text(font, "exactly", width - 1.0F);
        EXPECT_TRUE(shorter.cut);
        EXPECT_TRUE(shorter.text.ends_with("\u2026"));
        EXPECT_LE(components::text_size(font, shorter.text).x, width - 1.0F);
    });
}

TEST(DrawerRows, VisibleRowsOfAVirtualList)
{
    // The start is rounded down to a row, the end is rounded up and one spare row is added: 0 to
    // 160 at 32 a row gives 0 and 5 + 1 = 6. For 200 to 360 that makes 6 and 12 + 1 = 13, which is
    // 3 past the ten rows, so both ends move back by 3.
    EXPECT_EQ(visible_rows(10000, 32.0F, 0.0F, 160.0F), (RowRange {0, 6}));
    EXPECT_EQ(visible_rows(10000, 32.0F, 3200.0F, 3360.0F), (RowRange {100, 106}));
    // At the end the range moves back to keep its length.
    EXPECT_EQ(visible_rows(10, 32.0F, 200.0F, 360.0F), (RowRange {3, 10}));
    EXPECT_EQ(visible_rows(0, 32.0F, 0.0F, 100.0F), (RowRange {}));
    // The row is placed 86 below the top of a view 200 high. For a row at 20 the offset would be
    // negative, so the list stays at its top.
    EXPECT_EQ(centred_offset(20.0F, 200.0F), 0.0F);
    EXPECT_EQ(centred_offset(1000.0F, 200.0F), 1000.0F - 86.0F);
}

TEST(DrawerHelpers, SeverityOrderIsStable)
{
    auto row = [](std::string code, core::Severity severity) {
        return NoteRow {"", "", core::SelectionTarget::Document {}, std::move(code), severity};
    };
    std::vector<NoteRow> rows {row("a", core::Severity::Info), row("b", core::Severity::Error),
        row("c", core::Severity::Warning), row("d", core::Severity::Error)};
    // b and d are both errors and have to keep their order, which a sort that is not stable could
    // swap. Errors come first, then warnings, then infos.
    sort_by_severity(rows);
    std::vector<std::string> codes;
    for (NoteRow const& note : rows) {
        codes.push_back(note.code);
    }
    EXPECT_EQ(codes, (std::vector<std::string> {"b", "d", "c", "a"}));
    EXPECT_EQ(core::engine_error_label(core::EngineError::Encrypted), "Encrypted");
    EXPECT_EQ(core::engine_error_label(core::EngineError::Invalid), "Invalid");
    EXPECT_EQ(core::engine_error_label(core::EngineError::TooManyKeys), "Too many keys");
}

TEST(DrawerHelpers, OperatorTextsAndSummaries)
{
    state::AppState state;
    testkit::show_document(state, one_page("BT /F1 12 Tf 10 10 Td (fi) Tj ET 0 0 10 10 re f q 2 0 0 2 5 5 cm Q"));
    // page below refers into what this handle holds, so the handle has to stay alive as long as
    // page is used.
    auto const page_ref = state.document->document.captured[0];
    core::CapturedPage const& page = *page_ref;
    auto find = [&](std::string_view name) -> core::capture::CapturedOp const& {
        for (auto const& op : page.ops) {
            if (op.name.str() == name) {
                return op;
            }
        }
        ADD_FAILURE() << name;
        // The lambda returns a reference, so even after a failed search it needs an operator that
        // exists.
        return page.ops.front();
    };
    EXPECT_EQ(operators::op_text(page, find("Tj")), "fi");
    EXPECT_EQ(operators::op_text(page, find("re")), std::nullopt);
    EXPECT_EQ(operators::state_note(page, find("BT")), "text object");
    EXPECT_EQ(operators::state_note(page, find("Tf")), "font F1 12pt");
    // The matrices are those after the operator has run: Td has moved the line matrix from the
    // origin to 10, 10, and cm has applied its operands to a CTM that was still the identity.
    EXPECT_EQ(operators::state_note(page, find("Td")), "Tlm [1 0 0 1 10 10]");
    EXPECT_EQ(operators::state_note(page, find("cm")), "CTM [2 0 0 2 5 5]");
    EXPECT_TRUE(operators::state_note(page, find("Tj")).starts_with("2 glyphs \u00B7 "))
        << operators::state_note(page, find("Tj"));
    // An operator without a note gives an empty string, while op_text gives nothing at all for an
    // operator without text.
    EXPECT_EQ(operators::state_note(page, find("re")), "");
    // Three groups have a colour each, sampled here by an operator that builds a path, one that
    // paints and one that saves the state.
    EXPECT_EQ(operators::name_colour(find("re")), theme::palette::strong_text);
    EXPECT_EQ(operators::name_colour(find("f")), theme::rgb(0x5AA9FF));
    EXPECT_EQ(operators::name_colour(find("q")), theme::palette::text);
    auto const size = static_cast<std::uint32_t>(page.ops.size());
    // size is one past the last valid index, the first for which there is no summary.
    EXPECT_EQ(operators::op_summary(page, size), std::nullopt);
    auto const summary = operators::op_summary(page, 0);
    ASSERT_TRUE(summary.has_value());
    EXPECT_EQ(summary->name, "BT");
    EXPECT_EQ(summary->index, 0U);
    // The stream of a page's only content stream is its object.
    EXPECT_EQ(operators::stream_label(state.document->document, 0, core::capture::PageStream {0}), "4 0 R");
    // The page has no second content stream whose object could be named, so the label falls back
    // to the position, counted from 0.
    EXPECT_EQ(operators::stream_label(state.document->document, 0, core::capture::PageStream {1}), "page content #1");
}

TEST(DrawerHelpers, ReferencesInAValueText)
{
    EXPECT_EQ(operators::references_in("[4 0 R 5 0 R]"), (std::vector<core::ObjRef> {{4, 0}, {5, 0}}));
    // The escape ends after four hex digits: the text is +4, a no-break space and 0. Both the sign
    // and that space are accepted.
    EXPECT_EQ(operators::references_in("[+4\u00A00 R]"), (std::vector<core::ObjRef> {{4, 0}}));
    // Generation numbers in PDF end at 65535, so 70000 makes no reference. Neither does an R that
    // runs on into another letter.
    EXPECT_TRUE(operators::references_in("4 70000 R").empty());
    EXPECT_TRUE(operators::references_in("4 0 Rx").empty());
    core::capture::MarkedSequence sequence;
    sequence.properties.tag = "P";
    // PDF opens marked content with BMC when it has only a tag and with BDC when it has a property
    // list as well; the text follows that rule.
    EXPECT_EQ(operators::mc_source(&sequence), "/P BMC \u2026 EMC");
    sequence.properties.properties = {{"MCID", "3"}, {"Lang", "(en)"}};
    EXPECT_EQ(operators::mc_source(&sequence), "/P <</MCID 3 /Lang (en)>> BDC \u2026 EMC");
    // No sequence is an allowed argument and gives an empty text.
    EXPECT_EQ(operators::mc_source(nullptr), "");
}

// A tagged page of two content streams: a paragraph of one glyph whose text
// is "fi", then a figure without alternate text painting an image; a second
// figure carries /Alt.
raw::Bytes hit_sources_page()
{
    // The page shows the single character code 1, written as an octal escape so that the byte
    // itself is in the stream. The map in object 12 turns it into U+0066 U+0069, which gives one
    // glyph with two characters. Object 10 is the figure without /Alt; object 11 has /Alt but owns
    // no content.
    return quorven::testkit::PdfBuilder {}
        .add_object(1, "<< /Type /Catalog /Pages 2 0 R /StructTreeRoot 8 0 R /MarkInfo << /Marked true >> >>")
        .add_object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
        .add_object(3,
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents [4 0 R 5 0 R]"
            " /Resources << /Font << /F1 6 0 R >> /XObject << /Im1 7 0 R >> >> >>")
        .add_stream(4, "", "/P <</MCID 0>> BDC BT /F1 12 Tf 10 150 Td (\001) Tj ET EMC")
        .add_stream(5, "", "/Figure <</MCID 1>> BDC q 50 0 0 50 20 20 cm /Im1 Do Q EMC")
        .add_object(6,
            "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 1 /LastChar 1 /Widths [556]"
            " /ToUnicode 12 0 R >>")
        .add_stream(
            7, "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8", "A")
        .add_object(8, "<< /Type /StructTreeRoot /K [9 0 R 10 0 R 11 0 R] >>")
        .add_object(9, "<< /Type /StructElem /S /P /P 8 0 R /Pg 3 0 R /K 0 >>")
        .add_object(10, "<< /Type /StructElem /S /Figure /P 8 0 R /Pg 3 0 R /K 1 >>")
        .add_object(11, "<< /Type /StructElem /S /Figure /P 8 0 R /Alt (A chart) >>")
        .add_stream(12, "",
            "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Fi def\n"
            "1 begincodespacerange <00> <FF> endcodespacerange\n"
            "1 beginbfchar <01> <00660069> endbfchar\nendcmap CMapName currentdict /CMap defineresource pop end end")
        .set_root(raw::ObjRef {1, 0})
        .build();
}

// Where each kind of hit comes from, as the Hit stack tab words it.
TEST(DrawerHitStack, RowsTellWhereEachHitComesFrom)
{
    using Target = core::SelectionTarget;
    state::AppState state;
    testkit::show_document(state, hit_sources_page());
    auto const page_ref = state.document->document.captured[0];
    core::CapturedPage const& page = *page_ref;
    auto index_of = [&](std::string_view name) -> std::uint32_t {
        for (auto const& op : page.ops) {
            if (op.name.str() == name) {
                return op.exec_index;
            }
        }
        ADD_FAILURE() << name;
        return 0;
    };
    std::uint32_t const show = index_of("Tj");
    std::uint32_t const paint = index_of("Do");
    // Takes the execution index as the position in page.ops; the two agree for this page, whose
    // streams call no form.
    core::capture::CapturedOp const& image = page.ops[paint];
    struct Case {
        char const* what;
        Target target;
        hit_stack::HitRow row;
    };
    using icons::Icon;
    // The image is painted from the second stream, so its row must name 5 0 R rather than 4 0 R.
    // Its byte range is taken from the captured operator, which keeps the case independent of the
    // stream's exact text. The flag after the source is set only for the figure without /Alt.
    for (Case const& c : {
             Case {"document", Target::Document {}, {"title", "", false, Icon::FileText}},
             Case {"page", Target::Page {0}, {"title", "3 0 R \u00B7 MediaBox [0 0 200 200]", false, Icon::Boxes}},
             Case {"a box that defaults to the media box", Target::PageBox {0, core::BoxKind::ArtBox},
                 {"title", "[0 0 200 200]", false, Icon::Boxes}},
             Case {"a figure without /Alt", Target::StructElem {{10, 0}},
                 {"title", "10 0 R \u00B7 /Alt missing", true, Icon::Network}},
             Case {"a figure with /Alt", Target::StructElem {{11, 0}}, {"title", "11 0 R", false, Icon::Network}},
             Case {"marked content", Target::MarkedContent {0, 0},
                 {"title", "/P <</MCID 0>> BDC \u2026 EMC", false, Icon::Layers}},
             Case {"an image painted from the second stream", Target::Operator {0, paint},
                 {"Do /Im1",
                     fmt::format(
                         "op #{} \u00B7 stream 5 0 R \u00B7 bytes {}..{}", paint, image.span.start, image.span.end),
                     false, Icon::Layers}},
             Case {"an operator past the page's", Target::Operator {0, 999}, {"title", "", false, Icon::Layers}},
             Case {"a ligature", Target::Glyph {0, show, 0},
                 {"'fi'", fmt::format("glyph 0 \u00B7 U+0066 U+0069 \u00B7 op #{}", show), false, Icon::Type}},
             Case {"a diagnostic", Target::Diagnostic {0}, {"title", "", false, Icon::TriangleAlert}},
             Case {"a finding", Target::Finding {0}, {"title", "", false, Icon::ShieldCheck}},
         }) {
        SCOPED_TRACE(c.what);
        // The entry comes with a title of its own. An operator or glyph that is found replaces it,
        // while the other targets, and an operator index past the page's last, keep it.
        EXPECT_EQ(hit_stack::row_for(state, {"title", "", c.target}), c.row);
    }
}

TEST(DrawerDiagnostics, PageListsAndColumns)
{
    // Pages come in counted from 0 and are written from 1. Three in a row are joined by a dash,
    // but two stay separate, and the input need not be sorted: 1, 0 becomes 1, 2.
    EXPECT_EQ(diagnostics::page_runs({0, 1, 2, 4}), "1\u20133, 5");
    EXPECT_EQ(diagnostics::page_runs({1, 0}), "1, 2");
    EXPECT_EQ(diagnostics::page_runs({6}), "7");
    EXPECT_EQ(diagnostics::note_widths(400.0F), (diagnostics::NoteWidths {148.0F, 56.0F}));
    EXPECT_EQ(diagnostics::note_widths(600.0F), (diagnostics::NoteWidths {190.0F, 130.0F}));
}

TEST(DrawerDiagnostics, PageBoxNotesOfInheritedBoxesAndRotation)
{
    // The media box stands only on the Pages node, and both pages inherit it. That gives one note
    // for the two together, while each rotation has a note of its own.
    raw::Bytes const bytes
        = quorven::testkit::PdfBuilder {}
              .add_object(1, "<< /Type /Catalog /Pages 2 0 R >>")
              .add_object(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 200 300] >>")
              .add_object(3, "<< /Type /Page /Parent 2 0 R /Rotate 90 >>")
              .add_object(4, "<< /Type /Page /Parent 2 0 R /Rotate 180 >>")
              .set_root(raw::ObjRef {1, 0})
              .build();
    state::AppState state;
    testkit::show_document(state, bytes);
    std::vector<NoteRow> const rows = diagnostics::build_rows(state.document->document, true, false);
    ASSERT_EQ(rows.size(), 3U);
    EXPECT_EQ(rows[0].message, "MediaBox for pages 1, 2 comes from /Pages 2 0 R, not the page itself");
    EXPECT_EQ(rows[0].place, "2 pages");
    EXPECT_EQ(rows[0].code, "box-inherited");
    // The box is 200 by 300, so it is portrait. A quarter turn shows it landscape; a half turn
    // keeps the shape and only turns it over.
    EXPECT_EQ(rows[1].message, "Page 1 is rotated 90\u00B0: shown landscape, coordinates stay portrait");
    EXPECT_EQ(rows[2].message, "Page 2 is rotated 180\u00B0: shown upside down, coordinates stay portrait");
    EXPECT_EQ(rows[2].place, "page 2");
}

TEST(FindingsLabels, RulesGroupsAndLocations)
{
    // The label is the part after the last space, or the whole rule if it has none.
    EXPECT_EQ(findings::rule_label("ISO 14289-1:2014 7.1-3"), "7.1-3");
    EXPECT_EQ(findings::rule_label("nospace"), "nospace");
    // Groups carry the label and the title; a rule the catalogue lacks takes
    // the first finding's description.
    std::vector<core::LocatedFinding> report(3);
    // Findings 0 and 2 share a rule with another one between them, so grouping has to go by rule
    // and not by neighbours. Groups come in the order in which their rules first appear.
    report[0].rule = "odd rule 9-9";
    report[0].description = "first words";
    report[1].rule = "ISO 14289-1:2014 7.1-3";
    report[2].rule = "odd rule 9-9";
    report[2].description = "later words";
    std::vector<findings::FindingGroup> const groups = findings::group_by_rule(report);
    ASSERT_EQ(groups.size(), 2U);
    EXPECT_EQ(groups[0].rule_label, "9-9");
    EXPECT_EQ(groups[0].title, "first words");
    EXPECT_EQ(groups[0].findings, (std::vector<std::uint32_t> {0, 2}));
    // The empty description shows that the title comes from the catalogue. The check after it is
    // needed because two empty titles would also be equal.
    EXPECT_EQ(groups[1].title, findings::rule_title("ISO 14289-1:2014 7.1-3", ""));
    EXPECT_FALSE(groups[1].title.empty());
    state::AppState state;
    testkit::show_document(state, one_page("0 0 10 10 re f"));
    core::Document const& document = state.document->document;
    struct Row {
        std::optional<core::SelectionTarget> target;
        std::string text;
        std::optional<std::uint32_t> page;
    };
    // A target that cannot be found is labelled by its numbers, and its page is given all the
    // same: the document has one page, yet an operator on page index 5 yields 5. Objects and
    // resources belong to no page. Labels count pages from 1, the page value from 0.
    for (Row const& row : {
             Row {std::nullopt, "not resolved", std::nullopt},
             Row {core::SelectionTarget::Document {}, "Document", std::nullopt},
             Row {core::SelectionTarget::Object {{12, 0}}, "obj 12 0 R", std::nullopt},
             Row {core::SelectionTarget::Page {0}, "Page 1", 0},
             Row {core::SelectionTarget::MarkedContent {0, -2}, "MCID -2", 0},
             Row {core::SelectionTarget::Operator {0, 0}, "op #0 re", 0},
             Row {core::SelectionTarget::Operator {0, 99}, "op:0:99", 0},
             Row {core::SelectionTarget::Operator {5, 0}, "op:5:0", 5},
             Row {core::SelectionTarget::Resource {{3, 0}, core::ResourceKind::Font, "F1"}, "Font /F1", std::nullopt},
             Row {core::SelectionTarget::PageBox {0, core::BoxKind::MediaBox}, "box:0:media", 0},
         }) {
        core::LocatedFinding finding;
        finding.target = row.target;
        SCOPED_TRACE(row.text);
        EXPECT_EQ(findings::location_label(document, finding), row.text);
        EXPECT_EQ(findings::location_page(document, finding), row.page);
    }
}

TEST(DrawerSpeech, RowsHeadingsAndChips)
{
    auto item = [](std::optional<std::uint32_t> page, bool skipped) {
        core::SpeechItem value;
        value.page = page;
        if (skipped) {
            value.skipped = core::SkipArtifact {};
        }
        return value;
    };
    // Built one by one: copying the items out of an initialiser list makes
    // GCC 12 warn about the variant inside their optional.
    std::vector<core::SpeechItem> items;
    for (auto const& [page, skipped] : std::vector<std::pair<std::optional<std::uint32_t>, bool>> {
             {0, false}, {0, false}, {std::nullopt, false}, {1, false}, {2, true}}) {
        items.push_back(item(page, skipped));
    }
    using speech::SpeechRow;
    // A row is a flag for headings and a number: the page for a heading, the item's index
    // otherwise. Item 2 has no page and stays under the heading before it. Item 4 is skipped, so
    // neither it nor a heading for its page appears.
    EXPECT_EQ(speech::build_rows(items, false),
        (std::vector<SpeechRow> {{true, 0}, {false, 0}, {false, 1}, {false, 2}, {true, 1}, {false, 3}}));
    // With skipped items shown, item 4 and the heading of its page join the six rows.
    EXPECT_EQ(speech::build_rows(items, true).size(), 8U);

    state::SpeechView view;
    core::SpeechItem header;
    header.node = core::SelectionTarget::StructElem {{20, 0}};
    // A header's text is cut after 18 characters. This one has exactly 18 and stays whole; the
    // next has 19, loses its last letter and gains an ellipsis.
    header.text = "exactly eighteen c";
    view.speech.items.push_back(header);
    core::SpeechItem longer;
    longer.node = core::SelectionTarget::StructElem {{21, 0}};
    longer.text = "nineteen characters";
    view.speech.items.push_back(longer);
    // Header chips find their text through this map from a node to the index of its first item, so
    // a node that is not in it has no text to show.
    view.first_item.emplace(header.node, 0);
    view.first_item.emplace(longer.node, 1);
    core::SpeechItem cell;
    cell.substituted_by = core::Substitution::Alt;
    cell.lang_change = core::LangChange {};
    cell.cell = core::SpeechCell {};
    // Three headers get a chip and the rest are only counted, here as +1. Element 99 has no item
    // in the view, which leaves its chip without a text.
    cell.cell->headers = {{header.node}, {longer.node}, {core::SelectionTarget::StructElem {{99, 0}}}, {header.node}};
    cell.note = core::NoteLink {};
    cell.note->role = core::NoteRole::Note;
    cell.note->items_apart = 3;
    // The page index 0 is written as p1 in the chip.
    cell.link = core::LinkInfo {"Link", core::LinkToPage {0}, std::nullopt};
    cell.invisible = true;
    EXPECT_EQ(speech::item_chips(view, cell),
        (std::vector<std::string> {"Alt", "lang: unknown", "header: exactly eighteen c",
            "header: nineteen character\u2026", "header: ", "+1", "note \u2197 3 apart", "link \u2192 p1",
            "invisible"}));

    core::SpeechItem artifact;
    artifact.index = 7;
    artifact.declared_role = "Artifact";
    artifact.skipped = core::SkipArtifact {};
    EXPECT_EQ(speech::skip_reason_text(view, artifact), "artifact");
    EXPECT_EQ(speech::role_text(artifact), "Artifact");
    EXPECT_EQ(speech::row_label(view, artifact), "Item 7 (not announced: artifact): Artifact \u00B7 (no name)");
    core::SpeechItem covered;
    // Element 77 has no item in the view, so the reason can only speak of an element without
    // quoting its text.
    covered.skipped = core::SkipCoveredBy {core::SelectionTarget::StructElem {{77, 0}}};
    EXPECT_EQ(speech::skip_reason_text(view, covered), "hidden by a replacement on an element");

    // The last chips that fit; one with chips before it needs 30 more.
    std::array const widths {40.0F, 40.0F, 40.0F};
    // 8 + 118 + 140 are taken before any chip gets room. What is left here is 70, just enough for
    // one chip of 40 and the 30 for those left out; with 69 none is shown.
    EXPECT_EQ(speech::shown_chips(widths, 8.0F + 118.0F + 140.0F + 70.0F), 1U);
    EXPECT_EQ(speech::shown_chips(widths, 8.0F + 118.0F + 140.0F + 69.0F), 0U);
    std::array const one {40.0F};
    // A single chip leaves none out, so 40 are enough without the extra 30.
    EXPECT_EQ(speech::shown_chips(one, 8.0F + 118.0F + 140.0F + 40.0F), 1U);
    EXPECT_EQ(speech::shown_chips(widths, 1000.0F), 3U);
}

TEST(DrawerPaintOrder, CardsSitAroundTheFifthSlot)
{
    // The slot is the second number less the first, plus 4, with slots counted from 0: 6 − 10 + 4
    // = 0 and 12 − 10 + 4 = 6. The current position is thus always in slot 4.
    EXPECT_EQ(paint_order::card_slot(0, 0), 4);
    EXPECT_EQ(paint_order::card_slot(10, 6), 0);
    EXPECT_EQ(paint_order::card_slot(10, 12), 6);
}

// A page with `count` operators that each paint: the drawer's lists only lay
// out the rows in view.
TEST(DrawerLists, TenThousandOperatorsLayOutOnlyTheVisibleRows)
{
    std::string content;
    // A line holds two operators, re and f, so 5000 lines make 10000. The remainder keeps each
    // square inside the page, which is 200 wide.
    for (int index = 0; index < 5000; ++index) {
        content += fmt::format("{} 0 1 1 re f\n", index % 190);
    }
    testkit::GuiFrames frames;
    state::AppState state;
    testkit::show_document(state, one_page(content));
    ASSERT_EQ(state.document->document.captured.at(0)->ops.size(), 10000U);
    state.drawer.open = true;
    state.drawer.tab = DrawerTab::Operators;
    // Set before the first frame, so the list is first laid out with a selection far down.
    state.document->selection = core::SelectionTarget::Operator {0, 9000};
    auto body = [&] { show_drawer(state, {{0.0F, 500.0F}, {1200.0F, 900.0F}}); };
    frames.frame(body);
    frames.frame(body);
    std::size_t rows = 0;
    bool selected_shown = false;
    for (platform::a11y::Node const& node : platform::a11y::frame_nodes()) {
        if (node.role == platform::a11y::Role::ListItem) {
            ++rows;
            selected_shown = selected_shown || node.selected;
        }
    }
    // The upper bound shows that a panel 400 high does not lay out all 10000 rows; the lower one
    // keeps an empty list from passing.
    EXPECT_LT(rows, 30U);
    EXPECT_GT(rows, 3U);
    // Selecting an operator again after the first frame scrolls it into view.
    state.document->selection = core::SelectionTarget::Operator {0, 9500};
    // Two frames, so that a scroll which the first one starts shows in the nodes of the second.
    frames.frame(body);
    frames.frame(body);
    selected_shown = false;
    for (platform::a11y::Node const& node : platform::a11y::frame_nodes()) {
        selected_shown = selected_shown || (node.role == platform::a11y::Role::ListItem && node.selected);
    }
    EXPECT_TRUE(selected_shown);
}

// A report of ten thousand findings of two rules: the Validation tab lists
// them in rule order and lays out only the rows in view; a reveal request
// scrolls the current finding into the middle.
TEST(DrawerLists, TenThousandFindingsInRuleOrder)
{
    testkit::GuiFrames frames;
    state::AppState state;
    testkit::show_document(state, one_page("0 0 10 10 re f"));
    core::StoredValidation report;
    for (std::uint32_t index = 0; index < 10000; ++index) {
        core::LocatedFinding finding;
        // The rules alternate, so the order of the report differs from the order of the list,
        // which has to show the 5000 findings with even index before those with odd index.
        finding.rule = index % 2 == 0 ? "ISO 14289-1:2014 7.1-3" : "ISO 14289-1:2014 7.2-2";
        finding.description = "described";
        finding.target = core::SelectionTarget::Page {0};
        report.findings.push_back(std::move(finding));
    }
    state.document->document.validation = std::move(report);
    state.drawer.open = true;
    state.drawer.tab = DrawerTab::Validation;
    auto body = [&] { show_drawer(state, {{0.0F, 500.0F}, {1200.0F, 900.0F}}); };
    frames.frame(body);
    std::vector<std::string> names;
    for (platform::a11y::Node const& node : platform::a11y::frame_nodes()) {
        if (node.role == platform::a11y::Role::ListItem) {
            names.push_back(node.name);
        }
    }
    ASSERT_GT(names.size(), 3U);
    EXPECT_LT(names.size(), 30U);
    EXPECT_EQ(names.front(), "7.1-3 Page 1");
    // Finding 9999 is the last of the second rule: the last row.
    state.document->selection = core::SelectionTarget::Finding {9999};
    state.validation.current_finding = 9999;
    // A request for one scroll, which drawing the tab clears, as checked below. If it stayed set,
    // it could pull the list back to this finding in later frames.
    state.validation.reveal_in_drawer = true;
    frames.frame(body);
    frames.frame(body);
    EXPECT_FALSE(state.validation.reveal_in_drawer);
    bool selected_shown = false;
    for (platform::a11y::Node const& node : platform::a11y::frame_nodes()) {
        selected_shown = selected_shown || (node.role == platform::a11y::Role::ListItem && node.selected);
    }
    EXPECT_TRUE(selected_shown);
}

// The trailer refers to the catalog: the References tab lists it among the
// catalog's referrers, and a click on it selects the trailer.
TEST(DrawerReferences, TheTrailerCountsAsAReferrer)
{
    testkit::GuiFrames frames;
    state::AppState state;
    testkit::show_document(state, one_page("0 0 10 10 re f"));
    // Object 1 is the catalog in the fixture.
    state.document->selection = core::SelectionTarget::Object {{1, 0}};
    state.drawer.open = true;
    state.drawer.height = 240.0F;
    state.drawer.tab = DrawerTab::References;
    auto body = [&] { show_drawer(state, {{0.0F, 900.0F - panel_height(state.drawer, 900.0F)}, {1000.0F, 900.0F}}); };
    platform::a11y::Node trailer;
    // The referrers may take several frames to appear, so up to 20 are drawn. An empty name means
    // that the trailer has not been seen yet.
    for (int frame = 0; frame < 20 && trailer.name.empty(); ++frame) {
        frames.frame(body);
        for (platform::a11y::Node const& node : platform::a11y::frame_nodes()) {
            // Checked in every frame: while the search is still going on, the tab must not claim
            // that there are no referrers.
            EXPECT_EQ(node.name.find("Nothing refers"), std::string::npos);
            if (node.name == "trailer") {
                trailer = node;
            }
        }
    }
    ASSERT_EQ(trailer.name, "trailer");
    frames.click((trailer.x0 + trailer.x1) / 2.0F, (trailer.y0 + trailer.y1) / 2.0F, body);
    EXPECT_EQ(state.document->selection, core::SelectionTarget {core::SelectionTarget::Trailer {}});
}

} // namespace
} // namespace quorven::app::drawer

namespace quorven::app::drawer {
namespace {

// The click on a tab that opens the drawer acts on the tab alone: the row
// that the opened drawer brings under the pointer takes neither the press
// nor the release.
TEST(DrawerStrip, ATabThatOpensTheDrawerSelectsNothingUnderThePointer)
{
    // 200 lines make 400 operators, more rows than the panel can show, so that a row lies under
    // the pointer once the drawer is open.
    std::string content;
    for (int index = 0; index < 200; ++index) {
        content += fmt::format("{} 0 1 1 re f\n", index % 190);
    }
    testkit::GuiFrames frames;
    state::AppState state;
    testkit::show_document(state, one_page(content));
    state.drawer.height = 240.0F;
    state.drawer.tab = DrawerTab::HitStack;
    // Opening moves the top of the strip from 866 up to 660. The pointer stays where the tab was
    // and is over the list from then on.
    auto body = [&] { show_drawer(state, {{0.0F, 900.0F - panel_height(state.drawer, 900.0F)}, {1000.0F, 900.0F}}); };
    frames.frame(body);
    ImVec2 at;
    for (platform::a11y::Node const& node : platform::a11y::frame_nodes()) {
        if (node.role == platform::a11y::Role::Tab && node.name == "Operators") {
            at = {(node.x0 + node.x1) / 2.0F, (node.y0 + node.y1) / 2.0F};
        }
    }
    // The press and the release each come with a frame of their own, or
    // together in one.
    for (bool const together : {false, true}) {
        SCOPED_TRACE(together);
        // Closes the drawer for the second round but leaves the tab at Operators, so that click
        // opens the drawer on a tab already chosen, while the first one also switches from Hit
        // stack.
        state.drawer.open = false;
        state.document->selection.reset();
        // The pointer gets a frame of its own before the press, so the tab is already under it
        // when the button goes down.
        frames.pointer(at.x, at.y);
        frames.frame(body);
        frames.press(true);
        // Without a frame in between, the press and the release reach the drawer in the same one.
        if (!together) {
            frames.frame(body);
        }
        frames.press(false);
        // Several frames follow the release, so that a row which took the click late would still
        // show up in the selection.
        for (int frame = 0; frame < 5; ++frame) {
            frames.frame(body);
        }
        EXPECT_TRUE(state.drawer.open);
        EXPECT_EQ(state.drawer.tab, DrawerTab::Operators);
        EXPECT_FALSE(state.document->selection.has_value());
    }
}

} // namespace
} // namespace quorven::app::drawer

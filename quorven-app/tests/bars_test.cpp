/*
 * Checks the texts, colours and state changes behind the window's title bar, status bar, rail and
 * segmented chooser. The fixture writes a PDF built in code to a scratch directory and opens it
 * through the real opening path, so a document must be installed before its chips, info rows or
 * coverage are read. Most tests then compare returned texts, or change the state directly and look
 * at what follows. The rest draw headless frames, collect the accessibility nodes of each frame
 * and click at positions taken from those nodes. Chips and info rows are addressed by position, so
 * adding or moving one shifts the expectations after it.
 */
#include "center/bytes.h"
#include "components/segmented.h"
#include "gui_fixture.h"
#include "open.h"
#include "recents.h"
#include "shell/rail.h"
#include "shell/status_bar.h"
#include "shell/title_bar.h"

#include <quorven/testing/environment.h>
#include <quorven/testing/pdf_builder.h>
#include <quorven/testing/scratch_dir.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <thread>

namespace quorven::app::shell {
namespace {

namespace palette = theme::palette;

// A window showing a document built in code.
class BarsTest : public ::testing::Test {
protected:
    // Plays the part of the frame loop: it starts the opening and then polls until the answer has
    // been taken into the state. The file name matters to callers, because the first info row
    // shows it.
    void install(raw::Bytes const& bytes, std::string const& name = "fixture.pdf")
    {
        std::filesystem::path const file = scratch.path() / name;
        ASSERT_TRUE(quorven::testkit::write_file(file, bytes));
        state.recents = recents::read(std::nullopt);
        open::start_opening(state, file);
        // An opening ends only through polling, so the loop stops as soon as `opening` is cleared.
        // The limit of 60000 rounds with a sleep of 1 ms each gives a slow machine at least a
        // minute before the test fails instead of hanging.
        for (int i = 0; i < 60000 && state.opening; ++i) {
            open::poll_opening(state);
            std::this_thread::sleep_for(std::chrono::milliseconds {1});
        }
        // Checked apart from the loop, which also ends when its rounds run out.
        ASSERT_TRUE(state.document);
    }

    // Declared before `state` and therefore destroyed after it, so the open document goes while
    // the scratch directory object still exists.
    quorven::testkit::ScratchDir const scratch {"quorven-bars"};
    state::AppState state = state::AppState::defaults();
};

// Keeps the order of the chips, so a comparison with a list checks their order and number as well
// as their words.
std::vector<std::string> texts(std::vector<title_bar::TitleChip> const& chips)
{
    std::vector<std::string> out;
    for (auto const& chip : chips) {
        out.push_back(chip.text);
    }
    return out;
}

TEST_F(BarsTest, ChipsOfAPlainDocument)
{
    install(quorven::testkit::PdfBuilder::minimal().build());
    auto const chips = title_bar::chips(state);
    EXPECT_EQ(texts(chips), (std::vector<std::string> {"PDF 1.7", "Untagged", "rev 1/1"}));
    EXPECT_EQ(chips[1].colour, palette::warning);
    EXPECT_EQ(chips[2].colour, palette::text);
    EXPECT_EQ(title_bar::chips_text(chips), "PDF 1.7 · Untagged · rev 1/1");

    // A validation report names the profile; a PDF/A one shows the tagging.
    struct Case {
        char const* profile;
        bool compliant;
        char const* chip;
        theme::Color32 colour;
    };
    // The second chip is the one that varies. A PDF/UA profile replaces the tagging with its short
    // name, and a failed run adds a word and the error colour. The PDF/A report is compliant, yet
    // the chip stays at Untagged in the warning colour.
    Case const cases[] = {
        {"PDF/UA-1 validation profile", true, "UA-1", palette::good},
        {"PDF/UA-2 validation profile", false, "UA-2 failed", palette::error},
        {"PDF/A-2B validation profile", true, "Untagged", palette::warning},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.profile);
        state.document->document.validation = core::StoredValidation {c.profile, c.compliant, {}, 3, 7, {}};
        auto const with_report = title_bar::chips(state);
        EXPECT_EQ(with_report[1].text, c.chip);
        EXPECT_EQ(with_report[1].colour, c.colour);
    }
    // The report left by the loop is the compliant PDF/A one, so the sixth row reading "not
    // validated" shows that this row counts PDF/UA reports only.
    auto const rows = title_bar::info_rows(*state.document);
    EXPECT_EQ(rows[0], (std::pair<std::string, std::string> {"Name", "fixture.pdf"}));
    EXPECT_EQ(rows[3].second, "1");
    EXPECT_EQ(rows[4].second, "no");
    EXPECT_EQ(rows[5].second, "not validated");
    EXPECT_EQ(rows[6].second, "none");
    EXPECT_EQ(rows[7].second, "none");
    // The profile is given here in its short form and still becomes "UA-1". The 7 returns in the
    // text as the number of failed checks.
    state.document->document.validation = core::StoredValidation {"PDF/UA-1", false, {}, 3, 7, {}};
    EXPECT_EQ(title_bar::info_rows(*state.document)[5].second, "UA-1 · not compliant · 7 failed checks");
}

TEST_F(BarsTest, DamagedDocumentOfThreeRevisions)
{
    // The minimal file is the first revision and each `begin_revision` adds one, which makes
    // three.
    auto builder = quorven::testkit::PdfBuilder::minimal();
    builder.begin_revision();
    builder.add_object(4, "<< /A 1 >>");
    builder.begin_revision();
    builder.add_object(5, "<< /B 2 >>");
    // Only the xref entry of object 5 is disturbed. The document must still open with all three
    // revisions counted, and the damage must show as a chip of its own before the revision chip.
    builder.shift_xref_offset(5, 3);
    install(builder.build());
    ASSERT_EQ(state.document->summary.revision_count, 3U);
    EXPECT_EQ(texts(title_bar::chips(state)), (std::vector<std::string> {"PDF 1.7", "Untagged", "damaged", "rev 3/3"}));
    // Taken from the document, so the expected text follows however many diagnostics the parser
    // reports.
    std::size_t const problems = state.document->document.diagnostics.size();
    EXPECT_EQ(title_bar::info_rows(*state.document)[7].second, fmt::format("damaged xref · {} problems", problems));

    // An older revision is chosen, shown read-only, and the navigator moves
    // to Objects, whose list brings the selection into view; the raw bytes
    // no longer highlight a range of the newer file. The newest again
    // returns to the file as it is.
    state.document->object_view.raw_scope = raw::Span {10, 20};
    // The view is given values other than its initial ones, so that the reset by `choose_revision`
    // can be seen.
    state.document->object_view.scroll_to_scope = true;
    state.document->object_view.counter = 5;
    // Revisions are counted from zero here and from one in the chip: index 0 reads "rev 1/3".
    title_bar::choose_revision(state, 0);
    EXPECT_FALSE(state.document->object_view.raw_scope);
    EXPECT_FALSE(state.document->object_view.scroll_to_scope);
    EXPECT_EQ(state.document->object_view.counter, 0U);
    EXPECT_TRUE(state.document->navigator_caches.objects_reveal);
    auto const chips = title_bar::chips(state);
    // Counted from the end, since "read-only" follows the revision chip and the number of chips
    // before it depends on the document.
    EXPECT_EQ(chips[chips.size() - 2].text, "rev 1/3");
    EXPECT_EQ(chips.back().text, "read-only");
    EXPECT_EQ(chips.back().colour, palette::warning);
    EXPECT_EQ(state.navigator.tab, state::NavigatorTab::Objects);
    EXPECT_EQ(state.drawer.tab, state::DrawerTab::References);
    state.navigator.tab = state::NavigatorTab::Tags;
    // Index 2 is the newest of three. It is stored as no chosen revision at all, which is what
    // makes the view editable in the sense of not read-only.
    title_bar::choose_revision(state, 2);
    EXPECT_FALSE(state.document->object_view.revision);
    EXPECT_EQ(state.navigator.tab, state::NavigatorTab::Objects);
    state.navigator.tab = state::NavigatorTab::Tags;
    // The flag, the tab and the raw range are set up again so that the next call, which chooses
    // the revision already shown, would betray any reset it made.
    state.document->navigator_caches.objects_reveal = false;
    state.document->object_view.raw_scope = raw::Span {10, 20};
    title_bar::choose_revision(state, 2);
    EXPECT_EQ(state.navigator.tab, state::NavigatorTab::Tags);
    EXPECT_FALSE(state.document->navigator_caches.objects_reveal) << "nothing changed";
    EXPECT_TRUE(state.document->object_view.raw_scope);
}

TEST_F(BarsTest, FileInfoNamesTheCurrentPagesCoverage)
{
    // Two tagged rectangles, one artifact and one untagged rectangle.
    install(quorven::testkit::PdfBuilder()
            .add_object(1, "<< /Type /Catalog /Pages 2 0 R >>")
            .add_object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
            .add_object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>")
            .add_stream(4, "",
                "/P <</MCID 0>> BDC 0 0 10 10 re f 20 0 10 10 re f EMC /Artifact BMC 40 0 10 10 re f EMC "
                "60 0 10 10 re f")
            .set_root(raw::ObjRef {1, 0})
            .build());
    // Held in memory, so that the frame's look-up finds it.
    auto const held = state.document->document.captured.at(0);
    ASSERT_TRUE(held);
    // Coverage counts painted rectangles, not marked sequences: the single MCID 0 sequence holds
    // two fills and gives 2 tagged. The last fill comes after the closing EMC and is untagged. The
    // catalog has no structure tree, so the MCID alone makes content count as tagged here.
    EXPECT_EQ(status_bar::coverage_text(state), "2 tagged \u00B7 1 artifacts \u00B7 1 untagged");

    // The bar says "Rendering..." while a page image is on its way.
    testkit::GuiFrames gui;
    std::vector<std::string> names;
    // The names are cleared in each frame, so a count refers to the latest frame only.
    auto body = [&] {
        status_bar::show_status_bar(state, {{0.0F, 700.0F}, {1400.0F, 728.0F}});
        names.clear();
        for (auto const& node : platform::a11y::frame_nodes()) {
            names.push_back(node.name);
        }
    };
    gui.frame(body);
    EXPECT_EQ(std::ranges::count(names, "Rendering..."), 0);
    // The request is entered by hand under page 0; the bar needs only a pending entry, and no
    // image has to be rendered.
    state.document->page_cache.pending.emplace(0, page_cache::RenderRequest {});
    gui.frame(body);
    EXPECT_EQ(std::ranges::count(names, "Rendering..."), 1);
    state.document->page_cache.pending.clear();
    // Pages are counted from zero and this document has one, so index 5 is out of range and gives
    // no text rather than zero counts.
    state.document->view.page = 5;
    EXPECT_FALSE(status_bar::coverage_text(state)) << "no such page";
    state.document.reset();
    EXPECT_FALSE(status_bar::coverage_text(state));
}

TEST_F(BarsTest, EncryptedDocument)
{
    auto builder = quorven::testkit::PdfBuilder::minimal();
    // Version 1 with a 40-bit key is what the info row later calls "RC4-40".
    builder.add_trailer_entry("Encrypt", "<< /Filter /Standard /V 1 /R 2 /Length 40 /O <00> /U <00> /P -4 >>");
    builder.add_trailer_entry("ID", "[<0123456789ABCDEF0123456789ABCDEF> <0123456789ABCDEF0123456789ABCDEF>]");
    install(builder.build());
    ASSERT_TRUE(state.document->encryption);
    auto const chips = title_bar::chips(state);
    EXPECT_EQ(chips[1].text, "Encrypted");
    state.document->document.validation = core::StoredValidation {"PDF/UA-1", true, {}, 3, 0, {}};
    // Encryption takes precedence: the compliant PDF/UA report just stored does not displace the
    // "Encrypted" chip.
    EXPECT_EQ(title_bar::chips(state)[1].text, "Encrypted");
    auto const rows = title_bar::info_rows(*state.document);
    // This row says "no" for the plain untagged document; with encryption the tagging is reported
    // as unknown instead.
    EXPECT_EQ(rows[4].second, "unknown (encrypted)");
    EXPECT_EQ(rows[6].second, "RC4-40");
}

TEST(RevisionLineTest, KindOffsetAndObjects)
{
    core::RevisionSummary table;
    table.offset = 1234;
    // One object gives the singular; the stream below has none and takes the plural.
    table.objects = {{1, 0}};
    EXPECT_EQ(title_bar::revision_line(table), "xref table @ 1234 · 1 object");
    core::RevisionSummary stream;
    stream.offset = 99;
    stream.kind = raw::SectionStream {{7, 0}};
    EXPECT_EQ(title_bar::revision_line(stream), "xref stream 7 0 R @ 99 · 0 objects");
}

TEST(StatusBarTest, PositionTexts)
{
    using state::LengthUnit;
    // The first two numbers are the position on the page in points, the last two the display
    // position. The tiny negative value checks that rounding yields 0 and not -0.
    std::array<double, 4> const at {72.0, 100.0, 0.0, -0.001};
    EXPECT_EQ(status_bar::position_text(std::nullopt, LengthUnit::Pt, 1.0), "x –  y –");
    EXPECT_EQ(status_bar::position_text(at, LengthUnit::Pt, 1.0), "x 72  y 100 pt · display 0, 0");
    // 72 points are 1 inch, and 100 / 72 = 1.3889 is cut to three decimals. Pixels and millimetres
    // get two: 100 × 96 / 72 = 133.33 and 100 × 25.4 / 72 = 35.28. Trailing zeros are dropped.
    EXPECT_EQ(status_bar::position_text(at, LengthUnit::In, 1.0), "x 1  y 1.389 in · display 0, 0");
    EXPECT_EQ(status_bar::position_text(at, LengthUnit::Px, 1.0), "x 96  y 133.33 px · display 0, 0");
    EXPECT_EQ(status_bar::position_text(at, LengthUnit::Mm, 1.0), "x 25.4  y 35.28 mm · display 0, 0");
    // A UserUnit other than 1 multiplies the page position, 72 × 2 = 144, and is named at the end
    // of the text.
    EXPECT_EQ(status_bar::position_text(at, LengthUnit::Pt, 2.0), "x 144  y 200 pt · display 0, 0 · UserUnit 2");
    EXPECT_EQ(status_bar::position_text(at, LengthUnit::Pt, 0.75).substr(0, 6), "x 54  ");
    EXPECT_TRUE(status_bar::position_text(at, LengthUnit::Pt, 0.75).ends_with("UserUnit 0.75"));
    EXPECT_EQ(status_bar::load_time_text(std::chrono::milliseconds {1254}), "opened in 1.25 s");
}

TEST(ByteCountTest, Texts)
{
    struct Case {
        std::uint64_t count;
        char const* text;
    };
    // The unit is chosen from the count before rounding, so 1048575 stays in KB and reads 1024.0.
    // The pair 1075 and 1076 straddles a rounding step: 1.0498 gives 1.0 and 1.0508 gives 1.1. MB
    // is the largest unit, even for the greatest 64-bit count.
    Case const cases[] = {
        {0, "0 B"},
        {1023, "1023 B"},
        {1024, "1.0 KB"},
        {1075, "1.0 KB"},
        {1076, "1.1 KB"},
        {1536, "1.5 KB"},
        {1048575, "1024.0 KB"},
        {1048576, "1.0 MB"},
        {1793479, "1.7 MB"},
        {5 * 1048576 + 524288, "5.5 MB"},
        {UINT64_MAX, "17592186044416.0 MB"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.count);
        EXPECT_EQ(center::format_bytes(c.count), c.text);
    }
}

TEST(NavigatorTabTest, EachTabSetsUpTheDrawerAndTheCanvas)
{
    using state::DrawerTab;
    using state::NavigatorTab;
    struct Case {
        NavigatorTab tab;
        DrawerTab drawer;
        bool filter;
        bool open;
    };
    // Each row gives a tab, the drawer tab it brings up, whether the diagnostics are filtered to
    // page boxes, and whether the drawer ends up open.
    Case const cases[] = {
        {NavigatorTab::Tags, DrawerTab::HitStack, false, false},
        {NavigatorTab::Content, DrawerTab::Operators, false, true},
        {NavigatorTab::Artifacts, DrawerTab::Operators, false, false},
        {NavigatorTab::Pages, DrawerTab::Diagnostics, true, false},
        {NavigatorTab::Objects, DrawerTab::References, false, true},
        {NavigatorTab::Revisions, DrawerTab::Speech, false, false},
        {NavigatorTab::Validation, DrawerTab::Validation, false, true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.tab));
        state::AppState state = state::AppState::defaults();
        // The start must differ from the tab under test, because choosing the current tab keeps
        // the search text. Tags therefore starts from Content.
        state.navigator.tab = c.tab == NavigatorTab::Tags ? NavigatorTab::Content : NavigatorTab::Tags;
        state.navigator.search = "heading";
        state.drawer.tab = DrawerTab::Speech;
        state.encrypted_notice = true;
        state::set_navigator_tab(state, c.tab);
        EXPECT_EQ(state.navigator.tab, c.tab);
        EXPECT_TRUE(state.navigator.search.empty());
        EXPECT_FALSE(state.encrypted_notice);
        EXPECT_EQ(state.drawer.tab, c.drawer);
        EXPECT_EQ(state.drawer.diagnostics_page_box_filter, c.filter);
        EXPECT_EQ(state.drawer.open, c.open);
        EXPECT_EQ(state.view.xray, c.tab == NavigatorTab::Artifacts);
        EXPECT_EQ(state.view.page_boxes, c.tab == NavigatorTab::Pages);
    }
    // The current tab again keeps the search and the drawer's open state but
    // re-applies the rest.
    state::AppState state = state::AppState::defaults();
    state::set_navigator_tab(state, NavigatorTab::Pages);
    // Set after the first call, since that call is a real change of tab and clears the search.
    state.navigator.search = "kept";
    // A change to Pages leaves the drawer closed, so an open drawer surviving the second call
    // shows that it was left alone. The page boxes are switched off for the opposite reason: the
    // second call must bring them back.
    state.drawer.open = true;
    state.view.page_boxes = false;
    state::set_navigator_tab(state, NavigatorTab::Pages);
    EXPECT_EQ(state.navigator.search, "kept");
    EXPECT_TRUE(state.drawer.open);
    EXPECT_TRUE(state.view.page_boxes);
}

TEST(SegmentedTest, RightToLeftRowsAndClicks)
{
    testkit::GuiFrames gui;
    // Listed in drawing order from the right, so "px" is rightmost. The last number is the value
    // written to `current` when the segment is chosen, which is why "pt" is selected at the start
    // and a click on "mm" gives 1.
    static constexpr std::array<components::SegmentOption, 4> choices {{
        {0, {}, "px", 3},
        {0, {}, "in", 2},
        {0, {}, "mm", 1},
        {0, {}, "pt", 0},
    }};
    std::uint8_t current = 0;
    bool changed = false;
    std::vector<platform::a11y::Node> nodes;
    auto body = [&] {
        ImGui::SetCursorScreenPos({100.0F, 100.0F});
        components::segmented(
            choices, current, components::unit_chooser_style(), changed, components::RowDirection::RightToLeft, 2.0F);
        nodes = platform::a11y::frame_nodes();
    };
    gui.frame(body);
    ASSERT_EQ(nodes.size(), 4U);
    // Laid out from the right, reported (and reached with Tab) in the order
    // in which they read, from the left.
    std::vector<std::string> names;
    for (std::size_t index = 0; index < nodes.size(); ++index) {
        EXPECT_EQ(nodes[index].role, platform::a11y::Role::RadioButton);
        names.push_back(nodes[index].name);
        if (index > 0) {
            // Each node must end before the next begins, which proves both the order from the left
            // and that the segments do not overlap.
            EXPECT_LT(nodes[index - 1].x1, nodes[index].x0);
        }
    }
    EXPECT_EQ(names, (std::vector<std::string> {"pt", "mm", "in", "px"}));
    EXPECT_TRUE(nodes[0].selected);
    EXPECT_FALSE(nodes[3].selected);
    // A click on "mm" chooses it; a click on the chosen one changes nothing.
    auto const mm = nodes[1];
    gui.click((mm.x0 + mm.x1) / 2.0F, (mm.y0 + mm.y1) / 2.0F, body);
    EXPECT_TRUE(changed);
    EXPECT_EQ(current, 1);
    // Cleared so that the second click is judged alone.
    changed = false;
    gui.click((mm.x0 + mm.x1) / 2.0F, (mm.y0 + mm.y1) / 2.0F, body);
    EXPECT_FALSE(changed);
}

TEST_F(BarsTest, RailItemsWaitForADocument)
{
    testkit::GuiFrames gui;
    std::vector<platform::a11y::Node> nodes;
    auto body = [&] {
        rail::show_rail(state, {{0.0F, 0.0F}, {52.0F, 800.0F}});
        nodes = platform::a11y::frame_nodes();
    };
    // A missing item is reported as a failure of its own; the returned false would otherwise pass
    // for an enabled item.
    auto disabled = [&](std::string const& name) {
        for (auto const& node : nodes) {
            if (node.name == name) {
                return node.disabled;
            }
        }
        ADD_FAILURE() << "no rail item " << name;
        return false;
    };
    gui.frame(body);
    for (char const* name : {"Tags", "Content", "Pages", "Revisions", "Validation", "Diagnostics"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(disabled(name));
    }
    EXPECT_FALSE(disabled("Settings"));
    install(quorven::testkit::PdfBuilder::minimal().build());
    gui.frame(body);
    EXPECT_FALSE(disabled("Pages"));
    // The iterator points into `nodes`, which the next frame replaces. It is used only to work out
    // the click position, before the click runs any frame.
    auto const pages = std::ranges::find_if(nodes, [](auto const& node) { return node.name == "Pages"; });
    gui.click((pages->x0 + pages->x1) / 2.0F, (pages->y0 + pages->y1) / 2.0F, body);
    EXPECT_EQ(state.navigator.tab, state::NavigatorTab::Pages);
    // The click has the same effect on the drawer as the Pages row of the navigator table: the
    // Diagnostics tab with the page-box filter on.
    EXPECT_EQ(state.drawer.tab, state::DrawerTab::Diagnostics);
    EXPECT_TRUE(state.drawer.diagnostics_page_box_filter);
}

} // namespace
} // namespace quorven::app::shell

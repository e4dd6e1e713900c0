/*
 * Tests the navigator from its text helpers up to whole frames drawn with ImGui. Helpers for
 * queries, filters, labels and layout are called directly on small tables of input and expected
 * output. Tree and object tests load the sample or a PDF built in memory into an AppState, then
 * compare the rows derived from it, which the document's navigator caches keep between calls.
 * Interface tests draw a body in a frame, find widgets through the accessibility nodes of that
 * frame and send pointer or key input to them. Input takes effect in a later frame, so the order
 * and number of frames in those tests matter.
 */
#include "components/draw.h"
#include "components/tooltip.h"
#include "document_state.h"
#include "gui_fixture.h"
#include "navigator/nav_row.h"
#include "navigator/navigator.h"
#include "navigator/objects.h"
#include "navigator/pages.h"
#include "navigator/text.h"
#include "navigator/tree_view.h"
#include "navigator/validation_tab.h"
#include "platform/a11y.h"
#include "state/app_state.h"
#include "theme/motion.h"
#include "validation.h"

#include <imgui_internal.h>

#include <quorven/core/target.h>
#include <quorven/core/tree.h>
#include <quorven/testing/pdf_builder.h>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace quorven::app::navigator {
namespace {

using core::SelectionTarget;

// Case folding must reach beyond ASCII, here to accented Latin, Greek and Cyrillic letters, and
// no-break, em and ideographic spaces must split words just as a blank does.
TEST(NavigatorTextTest, SearchWordsAreLowerCasedAndSplitOnUnicodeWhiteSpace)
{
    struct Row {
        char const* search;
        std::vector<std::string> words;
    };
    Row const rows[] = {
        {"", {}},
        {" \t\u00a0 ", {}},
        {"Figure  /Alt", {"figure", "/alt"}},
        {"\u3000MCID\u20033 ", {"mcid", "3"}},
        {"\u00c9T\u00c9 \u0394\u0416", {"\u00e9t\u00e9", "\u03b4\u0436"}},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.search);
        EXPECT_EQ(search_words(row.search), row.words);
    }
    EXPECT_EQ(trim("\u00a0 a b\u3000"), "a b");
    // Each word is looked for as a substring, so a word may hold a space itself: "0 r" is found
    // inside "12 0 r". One word that is not found, such as table, fails the whole match.
    EXPECT_TRUE(matches_all("figure 12 0 r", {"fig", "0 r"}));
    EXPECT_FALSE(matches_all("figure 12 0 r", {"fig", "table"}));
}

// The crop box equals the media box, so the size a test gives is also the size shown, before
// rotation and user unit are applied.
core::PageInfo page_of(double width, double height, std::uint16_t rotation = 0, double user_unit = 1.0)
{
    core::PageInfo page;
    page.media_box = {0, 0, width, height};
    page.crop_box = page.media_box;
    page.rotation = rotation;
    page.user_unit = user_unit;
    return page;
}

// A query falls back to lower-cased text whenever it does not fully read as a number, a rotation
// or a size. That covers a lone sign, an r without digits and a number too large to be a page
// number.
TEST(NavigatorPagesTest, PageQueries)
{
    struct Row {
        char const* text;
        PageQuery query;
    };
    Row const rows[] = {
        {"", {PageQuery::All {}}},
        {"  7 ", {PageQuery::Number {7}}},
        {"+7", {PageQuery::Number {7}}},
        {"0", {PageQuery::Number {0}}},
        {"+", {PageQuery::Text {"+"}}},
        {"-", {PageQuery::Text {"-"}}},
        {"rot 90", {PageQuery::Rotation {90}}},
        {"rotate90", {PageQuery::Rotation {90}}},
        {"Rotation 90\u00b0", {PageQuery::Rotation {90}}},
        {"\u21bb90", {PageQuery::Rotation {90}}},
        {"r90", {PageQuery::Rotation {90}}},
        {"r", {PageQuery::Text {"r"}}},
        {"595x842", {PageQuery::Size {595, 842}}},
        {"842 \u00d7 595", {PageQuery::Size {842, 595}}},
        {"A4", {PageQuery::Text {"a4"}}},
        {"99999999999", {PageQuery::Text {"99999999999"}}},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(parse_page_query(row.text), row.query);
    }
    // The A4 size is deliberately not whole: 595.28 by 841.89 has to match 595x842, so the
    // comparison allows for rounding. Swapping the two sides matches as well, so a size query
    // ignores orientation.
    core::PageInfo const a4 = page_of(595.28, 841.89);
    EXPECT_TRUE(page_matches(parse_page_query("595x842"), 0, a4));
    EXPECT_TRUE(page_matches(parse_page_query("842 \u00d7 595"), 0, a4));
    EXPECT_TRUE(page_matches(parse_page_query("a4"), 0, a4));
    EXPECT_FALSE(page_matches(parse_page_query("letter"), 0, a4));
    // The query counts pages from one while page_matches takes an index from zero, so 7 finds
    // index 6. Page 0 parses as a number but matches nothing.
    EXPECT_TRUE(page_matches(parse_page_query("7"), 6, a4));
    EXPECT_FALSE(page_matches(parse_page_query("0"), 0, a4));
    EXPECT_TRUE(page_matches(parse_page_query("r90"), 0, page_of(612, 792, 90)));
    // A rotation is compared as typed: 450 is not reduced to 90, though both turn the page the
    // same way.
    EXPECT_FALSE(page_matches(parse_page_query("r450"), 0, page_of(612, 792, 90)));
}

// The caches must notice a change of the search, of the document and of the page list. The last
// step keeps both document and search and only appends a page, so a cache that compared just those
// two would return the old list.
TEST(NavigatorPagesTest, TheKeptListFollowsTheSearchAndThePages)
{
    auto document_of = [](std::vector<core::PageInfo> pages) {
        core::Document document {"pages.pdf", {}, {}, {}, {}, {}, {}, core::EngineError {}, {}};
        document.pages = std::move(pages);
        return document;
    };
    // The middle page is 842 by 595 turned by 90 degrees, so it shows as 595 by 842. It is the one
    // page that r90 finds, and it gives this document its second distinct size.
    core::Document mixed = document_of({page_of(612, 792), page_of(842, 595, 90), page_of(612, 792)});
    core::Document letters = document_of({page_of(612, 792), page_of(612, 792)});
    struct Step {
        char const* change;
        core::Document* document;
        std::string search;
        bool add_page;
        std::vector<std::uint32_t> matches;
        std::size_t sizes;
    };
    // Each step follows the one before it on the same caches.
    Step const steps[] {
        {"the first frame", &mixed, "", false, {0, 1, 2}, 2},
        {"the search", &mixed, "r90", false, {1}, 2},
        {"the search cleared", &mixed, "", false, {0, 1, 2}, 2},
        {"the document", &letters, "", false, {0, 1}, 1},
        {"the document back", &mixed, "612x792", false, {0, 2}, 2},
        {"a page added", &mixed, "612x792", true, {0, 2, 3}, 2},
    };
    // One set of caches serves all steps; a fresh one for each step would hide a stale result.
    NavigatorCaches caches;
    for (Step const& step : steps) {
        SCOPED_TRACE(step.change);
        if (step.add_page) {
            // The page goes into the document through the pointer, so its address stays the same
            // while its page count grows from three to four. The new page is index 3 in the
            // expected matches.
            step.document->pages.push_back(page_of(612, 792));
        }
        EXPECT_EQ(matching_pages(caches, *step.document, step.search), step.matches);
        EXPECT_EQ(page_size_count(caches, *step.document), step.sizes);
    }
}

TEST(NavigatorPagesTest, DistinctSizesFramesAndLabels)
{
    // A turned landscape page shows as the portrait one.
    EXPECT_EQ(distinct_page_sizes({page_of(612, 792), page_of(792, 612, 90)}), 1U);
    // The user unit scales the size: 306 by 396 at 2.0 is 612 by 792 again. The page of 612.01
    // points counts as a size of its own, which makes two sizes out of three pages.
    EXPECT_EQ(distinct_page_sizes({page_of(612, 792), page_of(612.01, 792), page_of(306, 396, 0, 2.0)}), 2U);
    struct Frame {
        double width;
        double height;
        float frame_width;
        float frame_height;
    };
    // The longer side is set to 56 points and the other keeps the proportion, so 612 by 792
    // becomes about 43.3 by 56. A page with a zero side has no proportion to keep and gets the
    // full square.
    Frame const frames[] = {{612, 792, 56.0F * 612.0F / 792.0F, 56.0F}, {792, 612, 56.0F, 56.0F * 612.0F / 792.0F},
        {100, 100, 56.0F, 56.0F}, {100, 0, 56.0F, 56.0F}};
    for (Frame const& frame : frames) {
        SCOPED_TRACE(frame.width);
        pages::FrameSize const size = pages::thumbnail_frame(frame.width, frame.height);
        EXPECT_NEAR(size.width, frame.frame_width, 1e-3);
        EXPECT_NEAR(size.height, frame.frame_height, 1e-3);
    }
    EXPECT_EQ(pages::page_label(0, 0), "1");
    EXPECT_EQ(pages::page_label(2, 90), "3 \u21bb90\u00b0");
    // The bar is shared out by count: 30 of 40 items take 200 * 30 / 40 = 150 points, and the 10
    // artifacts take the other 50. With all counts at zero every segment stays empty, although
    // there is no total to divide by.
    pages::Segments const bar = pages::coverage_segments(200.0F, 30, 10, 0);
    EXPECT_FLOAT_EQ(bar.tagged, 150.0F);
    EXPECT_FLOAT_EQ(bar.artifact, 50.0F);
    EXPECT_FLOAT_EQ(bar.untagged, 0.0F);
    pages::Segments const empty = pages::coverage_segments(200.0F, 0, 0, 0);
    EXPECT_FLOAT_EQ(empty.tagged + empty.artifact + empty.untagged, 0.0F);
}

// The page number in the target serves only as an identity. In the sample below it equals the
// row's place in pre-order, so expected lists can be read as either.
core::TreeNode node(std::uint32_t page, std::string label, std::vector<core::TreeNode> children = {})
{
    return {SelectionTarget::Page {page}, std::move(label), std::nullopt, {}, std::move(children)};
}

// 0 Document (1 Sect (2 Figure, 3 P), 4 Sect (5 Table (6 figure caption))), 7 Other
std::vector<core::TreeNode> sample_nodes()
{
    return {node(0, "Document",
                {node(1, "Sect", {node(2, "Figure"), node(3, "P")}),
                    node(4, "Sect", {node(5, "Table", {node(6, "Figure caption")})})}),
        node(7, "Other")};
}

std::vector<std::uint32_t> listed(TreeState const& tree)
{
    return tree.visible;
}

TEST(NavigatorTreeTest, FlatteningAndTheFilter)
{
    // Flattening writes a parent directly before its descendants, which lets one end index
    // describe a whole subtree. The checks on parents, ends and depths below all rest on that
    // order.
    TreeState tree = tree_view::rows_from_nodes(sample_nodes());
    ASSERT_EQ(tree.rows.size(), 8U);
    EXPECT_EQ(tree.rows[1].parent, 0U);
    // A subtree end is one past the last descendant. Rows 0 and 4 both end at 7, because row 6 is
    // the last one below either of them.
    EXPECT_EQ(tree.subtree_ends[0], 7U);
    EXPECT_EQ(tree.subtree_ends[4], 7U);
    EXPECT_EQ(tree.rows[6].depth, 3U);
    // Only the top level starts open.
    EXPECT_EQ(listed(tree), (std::vector<std::uint32_t> {0, 1, 4, 7}));

    // A search lists every match, its ancestors and its descendants, inside
    // closed branches too; clearing it restores the expansion.
    tree.words = {"figure"};
    tree_view::apply_filter(tree);
    EXPECT_EQ(listed(tree), (std::vector<std::uint32_t> {0, 1, 2, 4, 5, 6}));
    // Only row 5 matches. Rows 0 and 4 lead to it and row 6 lies under it, so a descendant is
    // listed although its own text lacks the word.
    tree.words = {"table"};
    tree_view::apply_filter(tree);
    EXPECT_EQ(listed(tree), (std::vector<std::uint32_t> {0, 4, 5, 6}));
    // Typing on narrows the matches; taking a word back widens them again.
    using Step = std::pair<std::vector<std::string>, std::vector<std::uint32_t>>;
    // All words must be found in the same row: figure and cap meet only in row 6, while fig and
    // sect each occur but never together. The third step drops a word, so a filter that only
    // narrowed its earlier result would still miss rows 1 and 2.
    for (auto const& [words, rows] : {Step {{"fig"}, {0, 1, 2, 4, 5, 6}}, Step {{"figure", "cap"}, {0, 4, 5, 6}},
             Step {{"fig"}, {0, 1, 2, 4, 5, 6}}, Step {{"fig", "sect"}, {}}}) {
        tree.words = words;
        tree_view::apply_filter(tree);
        EXPECT_EQ(listed(tree), rows) << words.front() << " and " << words.size() - 1 << " more";
    }
    tree.words.clear();
    tree_view::apply_filter(tree);
    EXPECT_EQ(listed(tree), (std::vector<std::uint32_t> {0, 1, 4, 7}));

    tree_view::expand_all(tree);
    EXPECT_EQ(listed(tree).size(), 8U);
    // The last argument is the list position just after the row. With everything open that
    // position holds row 5, a child of 4; after row 6 it holds row 7, which is no child of 6, so a
    // leaf gives no row.
    EXPECT_EQ(tree_view::first_child_row(tree, 4, *tree_view::listed_position(tree, 4) + 1), 5U);
    EXPECT_EQ(tree_view::first_child_row(tree, 6, *tree_view::listed_position(tree, 6) + 1), std::nullopt);
    // Collapsing closes the top level too, so fewer rows remain than in the starting state, where
    // Document was open.
    tree_view::collapse_all(tree);
    EXPECT_EQ(listed(tree), (std::vector<std::uint32_t> {0, 7}));
    // The index covers rows hidden in closed branches as well, so a target can be found before its
    // branch is opened.
    EXPECT_EQ(tree.index.at(SelectionTarget::Page {5}), 5U);

    // The typed search and the extra filter words end up in one list, trimmed and lower-cased
    // alike, so the filter treats them the same way.
    EXPECT_EQ(tree_view::filter_words(" Fig  ", std::vector<std::string> {" /Artifact "}),
        (std::vector<std::string> {"fig", "/artifact"}));
}

TEST(NavigatorTreeTest, BadgesTruncationAndZoom)
{
    struct Row {
        core::FindingKind kind;
        char const* text;
    };
    using core::TagFindingKind;
    // A finding kind can come from any of three enums: tag findings, load findings and node marks.
    // The table takes samples from each of them.
    Row const rows[] = {{TagFindingKind::FigureAltMissing, "Alt"}, {TagFindingKind::AltHidesContent, "Alt hides"},
        {TagFindingKind::ActualtextOnStructure, "ActualText"}, {TagFindingKind::RolemapMultiHop, "role map"},
        {TagFindingKind::TableHeadersIdMissing, "header"}, {TagFindingKind::ReadingOrderBacktrack, "order"},
        {TagFindingKind::RolemapCycle, "cycle"}, {core::LoadFindingKind::BmcWithProperties, "properties"},
        {core::NodeMark::Validation, "validation"}};
    for (Row const& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(tree_view::badge_text(row.kind), row.text);
    }
    // Four findings give three badges, since the Info mark for an unused resource adds none. The
    // validation mark becomes a dot that carries its meaning as text, and the severities of the
    // others turn into the warn and bad tones.
    std::vector<core::Badge> const findings {{core::NodeMark::Validation, raw::Severity::Error},
        {TagFindingKind::FigureAltMissing, raw::Severity::Warning},
        {core::NodeMark::UnusedResource, raw::Severity::Info}, {TagFindingKind::TableIrregular, raw::Severity::Error}};
    std::vector<NavBadge> const badges = tree_view::finding_badges(findings);
    ASSERT_EQ(badges.size(), 3U);
    EXPECT_EQ(badges[0].kind, NavBadge::Kind::Dot);
    EXPECT_EQ(badges[0].text, "Validation finding");
    EXPECT_EQ(badges[1].text, "Alt");
    EXPECT_EQ(badges[1].tone.kind, theme::Tone::Kind::Warn);
    EXPECT_EQ(badges[2].tone.kind, theme::Tone::Kind::Bad);

    // Each chip once: findings of one word, and a finding whose word the
    // row shows already.
    std::vector<core::Badge> const alike {{TagFindingKind::AltAndActualtext, raw::Severity::Warning},
        {TagFindingKind::ActualtextOnStructure, raw::Severity::Error},
        {TagFindingKind::FigureAltMissing, raw::Severity::Warning}};
    // The first two findings both read ActualText, so they share one chip. It stands where the
    // warning came first but takes the Bad tone of the error that follows.
    std::vector<NavBadge> const once = tree_view::finding_badges(alike);
    ASSERT_EQ(once.size(), 2U);
    EXPECT_EQ(once[0].text, "ActualText");
    EXPECT_EQ(once[0].tone.kind, theme::Tone::Kind::Bad) << "the gravest tone";
    std::vector<NavBadge> const shown {{NavBadge::Kind::Warning, "Alt", theme::Tone::warn(), {}}};
    // The second argument holds the badges the row has already. Its Alt chip suppresses the
    // finding of the same word, which leaves only ActualText.
    std::vector<NavBadge> const rest = tree_view::finding_badges(alike, shown);
    ASSERT_EQ(rest.size(), 1U);
    EXPECT_EQ(rest[0].text, "ActualText");

    // The limit includes the ellipsis, so 40 characters cut to 30 keep 29 of their own. It counts
    // characters and not bytes: three accented letters take six bytes in UTF-8 and still fit a
    // limit of 3.
    std::string const forty(40, 'x');
    EXPECT_EQ(tree_view::truncate_chars(forty, 30), std::string(29, 'x') + "\u2026");
    EXPECT_EQ(tree_view::truncate_chars("\u00e9\u00e9\u00e9", 3), "\u00e9\u00e9\u00e9");
    EXPECT_EQ(tree_view::truncate_chars("\u00e9\u00e9\u00e9\u00e9", 3), "\u00e9\u00e9\u2026");

    // The width alone would allow a zoom of 7 and the height one of 10; the result of 5 leaves
    // room around the box. Tiny and huge boxes stop at the limits of 8 and 0.1, and a box without
    // width has no zoom.
    EXPECT_FLOAT_EQ(*tree_view::fit_box_zoom(100, 50, 700, 500), 5.0F);
    EXPECT_FLOAT_EQ(*tree_view::fit_box_zoom(1, 1, 7000, 5000), 8.0F);
    EXPECT_FLOAT_EQ(*tree_view::fit_box_zoom(100000, 100000, 7, 5), 0.1F);
    EXPECT_FALSE(tree_view::fit_box_zoom(0, 50, 700, 500));
}

TEST(NavigatorTreeTest, TreesOfTheSample)
{
    state::AppState state = state::AppState::defaults();
    testkit::show_sample(state);
    // A key whose flag is true asks for the revisions and leaves the tree kind at its default;
    // with false the second member picks the tree and the page.
    TreeState* revisions = tree_view::tree_state(state, TreeKey {true, {}});
    ASSERT_NE(revisions, nullptr);
    std::size_t const count = state.document->document.raw.revisions.size();
    ASSERT_EQ(revisions->rows.size(), count);
    // Labels count revisions from one while targets count from zero, so the last label carries the
    // full count and the first target is 0.
    EXPECT_EQ(revisions->rows.back().label, fmt::format("Revision {}", count));
    EXPECT_EQ(revisions->rows.back().detail, "latest");
    EXPECT_EQ(revisions->rows.front().target, (SelectionTarget::Revision {0}));

    // The tags rows follow the tree's nodes in pre-order, each element by
    // its own role with its reference as the hover text.
    TreeState* tags = tree_view::tree_state(state, TreeKey {false, {core::TreeKind::Tree::Tags, 0}});
    ASSERT_NE(tags, nullptr);
    // The second request must return the same pointer, which shows that the tree was kept and not
    // built again.
    EXPECT_EQ(tree_view::tree_state(state, TreeKey {false, {core::TreeKind::Tree::Tags, 0}}), tags);
    std::vector<SelectionTarget> order;
    std::vector<core::TreeNode> pending
        = core::navigation_tree(state.document->document, {core::TreeKind::Tree::Tags, 0});
    std::vector<core::TreeNode const*> stack;
    // Walks the nodes with a stack of its own to get the expected pre-order without relying on the
    // code under test. Siblings are pushed last to first, so the first one is popped first and its
    // children come before the next sibling. The stack points into pending, which must stay
    // unchanged during the walk.
    for (auto it = pending.rbegin(); it != pending.rend(); ++it) {
        stack.push_back(&*it);
    }
    while (!stack.empty()) {
        core::TreeNode const* next = stack.back();
        stack.pop_back();
        order.push_back(next->id);
        for (auto it = next->children.rbegin(); it != next->children.rend(); ++it) {
            stack.push_back(&*it);
        }
    }
    ASSERT_EQ(tags->rows.size(), order.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        EXPECT_EQ(tags->rows[i].target, order[i]);
        if (auto const* element = order[i].get_if<SelectionTarget::StructElem>()) {
            EXPECT_EQ(tags->rows[i].hover_detail, fmt::format("{} {} R", element->ref.num, element->ref.generation));
            // A mapped role is shown with an arrow in other places; the label must hold just the
            // element's own role.
            EXPECT_EQ(tags->rows[i].label.find(" \u2192 "), std::string::npos);
        }
        // Marked-content rows can be seen but not chosen. Keeping them out of the index means that
        // a selection of such content does not lead to its row in this tree.
        if (order[i].is<SelectionTarget::MarkedContent>()) {
            EXPECT_TRUE(tags->rows[i].inert);
            EXPECT_FALSE(tags->index.contains(order[i]));
        }
    }
    // A stored report empties the caches.
    state.document->navigator_caches.clear();
    EXPECT_TRUE(state.document->navigator_caches.trees.empty());
}

// One more indirect object for one_page. The number must not be one of those that one_page uses
// itself, which are 1 to 5 and 8.
struct Extra {
    std::uint32_t number;
    std::string body;
};

// Builds a PDF of one page around the given content stream. The font F1 and the form X1 are in the
// page's resources whether or not the content uses them. The form paints one rectangle with two
// operators, and tests that count operators include those two wherever X1 is drawn.
raw::Bytes one_page(std::string_view content, std::string_view catalog_extra = "", std::vector<Extra> const& more = {})
{
    quorven::testkit::PdfBuilder builder;
    builder.add_object(1, fmt::format("<< /Type /Catalog /Pages 2 0 R {} >>", catalog_extra))
        .add_object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
        .add_object(3,
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /StructParents 0"
            " /Resources << /Font << /F1 5 0 R >> /XObject << /X1 8 0 R >> >> >>")
        .add_stream(4, "", content)
        .add_object(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
        .add_stream(8, "/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "0 0 5 5 re f");
    for (Extra const& extra : more) {
        builder.add_object(extra.number, extra.body);
    }
    return builder.set_root(raw::ObjRef {1, 0}).build();
}

// Returns a reference, so it cannot stop the test with a fatal assertion. An unknown target is
// reported as a failure and the first row stands in for it, which keeps the end iterator from
// being dereferenced but needs a tree with at least one row.
TreeRow const& row_of(TreeState const& tree, SelectionTarget const& target)
{
    auto const found = tree.index.find(target);
    EXPECT_NE(found, tree.index.end()) << core::target_key(target);
    return found == tree.index.end() ? tree.rows.front() : tree.rows[found->second];
}

bool has_text(std::vector<std::string> const& texts, std::string_view text)
{
    return std::ranges::find(texts, text) != texts.end();
}

std::vector<std::string> badge_texts(TreeRow const& row)
{
    std::vector<std::string> texts;
    for (NavBadge const& badge : row.badges) {
        texts.push_back(badge.text);
    }
    // The row's own badges are not passed on here, so a word present both as a badge and as a
    // finding appears twice in the result. The check that Alt occurs once relies on that.
    for (NavBadge const& badge : tree_view::finding_badges(row.findings)) {
        texts.push_back(badge.text);
    }
    return texts;
}

// A tree that a worker builds reads as the one built in the frame, with
// every row's text, badges and place; the window has none while it is
// being built.
TEST(NavigatorTreeTest, TreesBuiltOnAWorkerMatchThoseBuiltAtOnce)
{
    // Turns each row into one line of text, so a failed comparison prints the rows that differ. A
    // dash stands for an optional text that is not set.
    auto facts = [](TreeState const& tree) {
        std::vector<std::string> rows;
        for (TreeRow const& row : tree.rows) {
            std::vector<std::string> badges;
            for (NavBadge const& badge : row.badges) {
                badges.push_back(badge.text);
            }
            rows.push_back(fmt::format("{} {} {} {} {} {} [{}] {}", row.depth, row.label, row.detail.value_or("-"),
                row.hover_detail.value_or("-"), row.tooltip.value_or("-"), core::target_key(row.target),
                fmt::join(badges, ","), row.inert));
        }
        return rows;
    };
    for (core::TreeKind::Tree const kind :
        {core::TreeKind::Tree::Tags, core::TreeKind::Tree::Content, core::TreeKind::Tree::Artifacts}) {
        TreeKey const key {false, {kind, 0}};
        state::AppState at_once = state::AppState::defaults();
        testkit::show_sample(at_once);
        TreeState const* expected = tree_view::tree_state(at_once, key);
        ASSERT_NE(expected, nullptr);

        state::AppState later = state::AppState::defaults();
        testkit::show_sample(later);
        // The pointer is null as long as the worker has no tree ready. The loop below also copes
        // with a tree that is there at once, since it then does not run.
        TreeState* built = tree_view::tree_state(later, key, tree_view::TreeBuild::OnWorker);
        // A worker that does not finish makes the test fail after 30 seconds instead of hanging.
        auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds {30};
        while (built == nullptr && std::chrono::steady_clock::now() < deadline) {
            // The worker may finish between two polls, so this needs the job to count as building
            // until tree_state has collected its tree.
            EXPECT_TRUE(tree_view::tree_building(later, key));
            std::this_thread::sleep_for(std::chrono::milliseconds {5});
            built = tree_view::tree_state(later, key);
        }
        ASSERT_NE(built, nullptr) << static_cast<int>(kind);
        EXPECT_FALSE(tree_view::tree_building(later, key));
        EXPECT_EQ(facts(*built), facts(*expected)) << static_cast<int>(kind);
        // Once collected, the tree is cached like one built in the frame, so asking again gives
        // the same address.
        EXPECT_EQ(tree_view::tree_state(later, key), built);
    }
}

// Expand all or Collapse all, chosen while the tree is still being built,
// is done to the tree when it arrives rather than lost.
TEST(NavigatorTreeTest, ExpandAllWhileBuildingWaitsForTheTree)
{
    TreeKey const key {false, {core::TreeKind::Tree::Tags, 0}};
    for (bool const expand : {true, false}) {
        state::AppState built_now = state::AppState::defaults();
        testkit::show_sample(built_now);
        // A finished tree from a second state supplies the result that the handmade job delivers
        // below.
        TreeState const* reference = tree_view::tree_state(built_now, key);
        ASSERT_NE(reference, nullptr);

        state::AppState state = state::AppState::defaults();
        testkit::show_sample(state);
        // The job is placed by hand and has no thread behind it. It therefore stays unfinished
        // until the test says so, and the expand request reliably arrives while the tree is still
        // missing.
        auto job = std::make_shared<navigator::TreeJob>();
        state.document->navigator_caches.tree_jobs.emplace(key, job);
        tree_view::expand_or_collapse_all(state, key, expand);
        EXPECT_TRUE(tree_view::tree_building(state, key));
        // The result is filled in before done is set, because done is the signal that the result
        // may be taken.
        job->result = *reference;
        job->done.store(true);
        TreeState const* tree = tree_view::tree_state(state, key);
        ASSERT_NE(tree, nullptr);
        std::size_t open = 0;
        std::size_t branches = 0;
        for (std::size_t i = 0; i < tree->rows.size(); ++i) {
            branches += tree->rows[i].has_children ? 1U : 0U;
            open += tree->expanded[i] ? 1U : 0U;
        }
        // With no branches at all, expanding and collapsing would both leave zero open rows and
        // the comparison below would prove nothing.
        ASSERT_GT(branches, 1U);
        EXPECT_EQ(open, expand ? branches : 0U) << expand;
    }
}

TEST(NavigatorTreeTest, ContentRowsSayWhatEachOperatorDid)
{
    state::AppState state = state::AppState::defaults();
    testkit::show_document(state,
        one_page("/P <</MCID 0>> BDC BT /F1 12 Tf 10 10 Td (0123456789012345678901234567890123456789) Tj ET EMC\n"
                 "/Artifact <</Type /Pagination>> BDC 0 0 5 5 re f EMC\n"
                 "BT 3 Tr /F1 12 Tf (x) Tj ET 1 0 0 RG /X1 Do",
            "/MarkInfo << /Marked true >>"));
    TreeState* tree = tree_view::tree_state(state, TreeKey {false, {core::TreeKind::Tree::Content, 0}});
    ASSERT_NE(tree, nullptr);
    auto const op
        = [&](std::uint32_t index) -> TreeRow const& { return row_of(*tree, SelectionTarget::Operator {0, index}); };
    struct Expected {
        std::uint32_t index;
        std::string label;
        std::string detail;
        std::vector<std::string> badges;
        theme::Color32 dot;
    };
    // The detail ends in the operator's number. Shown text is cut to 30 characters with the
    // ellipsis, so the 40 digits keep 29, while the glyph badge still counts all 40. A text render
    // mode other than the default adds a badge of its own, here 3 Tr.
    Expected const rows[] = {
        {0, "/P BDC", "#0", {"MCID 0"}, theme::rgb(0xB48CFF)},
        {2, "Tf", "/F1 12 #2", {}, theme::rgb(0x6B7380)},
        {4, "Tj", "\"" + std::string("01234567890123456789012345678") + "\u2026\" #4", {"40 glyphs"},
            theme::rgb(0x5AA9FF)},
        {7, "/Artifact BDC", "#7", {"Pagination"}, theme::rgb(0x8A93A3)},
        {14, "Tj", "\"x\" #14", {"3 Tr", "1 glyph"}, theme::rgb(0x6B7380)},
        {16, "RG", "1 0 0 #16", {}, theme::rgb(0x6B7380)},
        {17, "Do", "/X1 #17", {"Form"}, theme::rgb(0x6B7380)},
    };
    for (Expected const& expected : rows) {
        SCOPED_TRACE(expected.index);
        TreeRow const& row = op(expected.index);
        EXPECT_TRUE(row.code_font);
        EXPECT_EQ(row.label, expected.label);
        EXPECT_EQ(row.detail, expected.detail);
        std::vector<std::string> texts = badge_texts(row);
        // Whether an operator counts as untagged is not part of this table, so that badge is taken
        // out before the comparison.
        std::erase(texts, "untagged");
        EXPECT_EQ(texts, expected.badges);
        // An untagged row takes the red dot checked at the end of this test, so the colour from
        // the table holds only for the other rows.
        if (!has_text(badge_texts(row), "untagged")) {
            EXPECT_EQ(row.dot, expected.dot);
        }
    }
    // The form's painting, outside any sequence, is untagged.
    EXPECT_EQ(op(19).label, "f");
    EXPECT_TRUE(has_text(badge_texts(op(19)), "untagged"));
    EXPECT_EQ(op(19).dot, theme::rgb(0xF87171));
}

TEST(NavigatorTreeTest, TagRowsTakeTheOverlaysColoursAndMarkMissingAlt)
{
    state::AppState state = state::AppState::defaults();
    // Element 7 has the role Pic, which the role map turns into Figure, and no alternative text.
    // Element 9 is a plain paragraph. Each owns one marked sequence of the page, MCID 0 and MCID
    // 1.
    testkit::show_document(state,
        one_page("/Figure <</MCID 0>> BDC 0 0 10 10 re f EMC /P <</MCID 1>> BDC 0 0 5 5 re f EMC",
            "/MarkInfo << /Marked true >> /StructTreeRoot 6 0 R",
            {{6, "<< /Type /StructTreeRoot /K [7 0 R 9 0 R] /RoleMap << /Pic /Figure >> >>"},
                {7, "<< /Type /StructElem /S /Pic /P 6 0 R /Pg 3 0 R /K 0 >>"},
                {9, "<< /Type /StructElem /S /P /P 6 0 R /Pg 3 0 R /K 1 >>"}}));
    TreeState* tree = tree_view::tree_state(state, TreeKey {false, {core::TreeKind::Tree::Tags, 0}});
    ASSERT_NE(tree, nullptr);
    // The label keeps the role as written, while the tooltip starts with the mapping. The missing
    // Alt is reported because Pic maps to Figure; the word Figure does not occur in the element
    // itself.
    TreeRow const& figure = row_of(*tree, SelectionTarget::StructElem {{7, 0}});
    EXPECT_EQ(figure.label, "Pic");
    ASSERT_TRUE(figure.tooltip);
    EXPECT_TRUE(figure.tooltip->starts_with("Pic \u2192 Figure")) << *figure.tooltip;
    EXPECT_EQ(figure.dot, theme::rgb(0xFF8A4C));
    std::vector<std::string> const texts = badge_texts(figure);
    EXPECT_EQ(std::ranges::count(texts, "Alt"), 1) << fmt::format("{}", fmt::join(texts, ","));
    // The row's search text also spells out the problem in lower case, so typing alt missing finds
    // the element although its chip only reads Alt.
    EXPECT_NE(search_text(*tree, tree->index.at(SelectionTarget::StructElem {{7, 0}})).find("alt missing"),
        std::string::npos);
    TreeRow const& paragraph = row_of(*tree, SelectionTarget::StructElem {{9, 0}});
    EXPECT_EQ(paragraph.dot, theme::rgb(0x5AA9FF));
    EXPECT_FALSE(has_text(badge_texts(paragraph), "Alt"));
}

TEST(NavigatorObjectsTest, PageResources)
{
    struct Split {
        char const* detail;
        char const* text;
        std::optional<std::uint64_t> count;
    };
    // Only a last part made of a number and use or uses is split off. A leading plus is accepted,
    // so +1 use counts as 1, but many uses and 3 usesx are not counts and the text stays whole.
    Split const splits[]
        = {{"Type1 \u00b7 Helvetica, not embedded \u00b7 3 uses", "Type1 \u00b7 Helvetica, not embedded", 3},
            {"Form \u00b7 +1 use", "Form", 1}, {"Form \u00b7 many uses", "Form \u00b7 many uses", std::nullopt},
            {"Image", "Image", std::nullopt}, {"x \u00b7 3 usesx", "x \u00b7 3 usesx", std::nullopt}};
    for (Split const& split : splits) {
        SCOPED_TRACE(split.detail);
        objects::UseCount const use = objects::split_use_count(split.detail);
        EXPECT_EQ(use.text, split.text);
        EXPECT_EQ(use.count, split.count);
    }

    state::AppState state = state::AppState::defaults();
    // The content shows text with F1 twice and paints X1 once, so both resources are in use and
    // each kind gets a group, fonts before XObjects.
    testkit::show_document(state, one_page("BT /F1 12 Tf (a) Tj (b) Tj ET /X1 Do"));
    std::vector<PageResourceGroup> const groups = objects::page_resources(state.document->document, 0);
    ASSERT_EQ(groups.size(), 2U);
    EXPECT_EQ(groups[0].kind, core::ResourceKind::Font);
    ASSERT_EQ(groups[0].entries.size(), 1U);
    PageResourceEntry const& font = groups[0].entries[0];
    EXPECT_EQ(font.name, "/F1");
    // The embedding state moves out of the detail into a flag, so the text must not repeat it.
    EXPECT_TRUE(font.not_embedded);
    EXPECT_EQ(font.detail.find("not embedded"), std::string::npos) << font.detail;
    EXPECT_TRUE(font.use_count);
    EXPECT_EQ(font.object, (raw::ObjRef {5, 0}));
    EXPECT_EQ(groups[1].kind, core::ResourceKind::XObject);
    ASSERT_EQ(groups[1].entries.size(), 1U);
    EXPECT_EQ(objects::resource_object(state.document->document, groups[1].entries[0].target), (raw::ObjRef {8, 0}));
    // The document has a single page; an index past the end gives an empty list and not an error.
    EXPECT_TRUE(objects::page_resources(state.document->document, 7).empty());
}

TEST(NavigatorObjectsTest, KindAndDamageTextsAndRevisions)
{
    struct Kind {
        char const* summary;
        char const* kind;
    };
    // A plain dictionary or stream is named by what it is, with its contents dropped. A Type entry
    // is shortened to its value, and an array stays as written.
    Kind const kinds[] = {{"<< /Type /Catalog >>", "dictionary"}, {"stream << 3 keys >>", "stream"},
        {"stream /Type /XObject /Subtype /Image", "stream /XObject /Subtype /Image"}, {"[1 2 3]", "[1 2 3]"},
        {"/Type /Font", "/Font"}};
    for (Kind const& row : kinds) {
        SCOPED_TRACE(row.summary);
        EXPECT_EQ(objects::kind_text(row.summary), row.kind);
    }
    // Damage codes are shortened to the part that is damaged: the closing wrong or mismatch goes
    // and the remaining hyphens become spaces.
    EXPECT_EQ(objects::damage_text("stream-length-wrong"), "length");
    EXPECT_EQ(objects::damage_text("xref-offset-wrong"), "xref offset");
    EXPECT_EQ(objects::damage_text("objstm-count-mismatch"), "objstm count");

    // Three revisions: object 4 is redefined in the second, object 5 added
    // in the third.
    quorven::testkit::PdfBuilder builder = quorven::testkit::PdfBuilder::minimal();
    // Whatever is added after begin_revision belongs to the next revision, so the order of these
    // calls decides which revision defines an object.
    builder.add_object(4, "<< /A 1 >>");
    builder.begin_revision();
    builder.add_object(4, "<< /A 2 >>");
    builder.begin_revision();
    builder.add_object(5, "(five)");
    raw::Bytes bytes = builder.build();
    state::AppState state = state::AppState::defaults();
    testkit::show_document(state, std::move(bytes));
    core::Document const& document = state.document->document;
    ASSERT_EQ(document.raw.revisions.size(), 3U);
    // The second argument is a revision index from zero, so 2 means the state after the third
    // revision and 0 the original file.
    std::vector<ObjectRow> const newest = objects::object_rows(document, 2);
    std::vector<ObjectRow> const first = objects::object_rows(document, 0);
    EXPECT_GT(newest.size(), first.size());
    // The returned pointer leads into the list passed in, so that list must outlive its use.
    auto const find = [](std::vector<ObjectRow> const& rows, std::uint32_t number) -> ObjectRow const* {
        for (ObjectRow const& row : rows) {
            if (row.number == number) {
                return &row;
            }
        }
        return nullptr;
    };
    ASSERT_NE(find(newest, 4), nullptr);
    // This number counts revisions from one: object 4 was redefined in the second. In the list of
    // the first revision the same object has no such number, as nothing has changed it yet.
    EXPECT_EQ(find(newest, 4)->changed_in, 2U);
    EXPECT_EQ(find(newest, 4)->search_text, "4 0 obj dictionary ");
    EXPECT_EQ(find(first, 5), nullptr);
    ASSERT_NE(find(first, 4), nullptr);
    EXPECT_FALSE(find(first, 4)->changed_in);
    // Revision 1 of 3 in the summary.
    state.document->object_view.revision = 0;
    EXPECT_EQ(objects::summary(state), fmt::format("{} objects \u00b7 rev 1 of 3", first.size()));
    state.document->object_view.revision.reset();
    // Clearing the caches makes the next summary count again, with nothing kept from revision 0.
    state.document->navigator_caches.clear();
    EXPECT_EQ(objects::summary(state), fmt::format("{} objects \u00b7 3 revs", newest.size()));
}

// Returns copies, so a test can keep the nodes of one frame and go on using their positions while
// it draws others.
std::vector<platform::a11y::Node> nodes_of(platform::a11y::Role role)
{
    std::vector<platform::a11y::Node> found;
    for (platform::a11y::Node const& node : platform::a11y::frame_nodes()) {
        if (node.role == role) {
            found.push_back(node);
        }
    }
    return found;
}

TEST(NavigatorObjectsTest, AnOlderRevisionHidesThePageResources)
{
    quorven::testkit::PdfBuilder builder = quorven::testkit::PdfBuilder::minimal();
    builder.begin_revision();
    builder.add_object(7, "(seven)");
    builder.begin_revision();
    builder.add_object(8, "(eight)");
    testkit::GuiFrames gui;
    state::AppState state = state::AppState::defaults();
    // This first document has one revision and a page that uses a font, so resources and the
    // trailer of revision 1 are both expected.
    testkit::show_document(state, one_page("BT /F1 12 Tf (a) Tj ET", "", {{9, "<< /Kind /First >>"}}));
    // Each call draws one frame and returns the names of the tree items in it, so a change to the
    // state shows up only after calling it again.
    auto const names = [&] {
        std::vector<std::string> result;
        gui.frame([&] { objects::show_objects(state); });
        for (platform::a11y::Node const& node : nodes_of(platform::a11y::Role::TreeItem)) {
            result.push_back(node.name);
        }
        return result;
    };
    auto const starts = [](std::vector<std::string> const& all, std::string_view prefix) {
        return std::ranges::any_of(all, [&](std::string const& name) { return name.starts_with(prefix); });
    };
    std::vector<std::string> newest = names();
    EXPECT_TRUE(starts(newest, "Font")) << fmt::format("{}", fmt::join(newest, " | "));
    EXPECT_TRUE(starts(newest, "trailer rev 1"));

    // Three revisions: the first shows rev 1 beside the trailer and no
    // resources.
    testkit::show_document(state, builder.build());
    ASSERT_EQ(state.document->document.raw.revisions.size(), 3U);
    newest = names();
    EXPECT_TRUE(starts(newest, "trailer rev 3"));
    // The index is zero for the first revision, whose trailer reads rev 1. Object 8 came with the
    // third revision, so it is listed in the newest view and missing here.
    state.document->object_view.revision = 0;
    std::vector<std::string> const first = names();
    EXPECT_TRUE(starts(first, "trailer rev 1"));
    EXPECT_FALSE(starts(first, "Font"));
    EXPECT_FALSE(starts(first, "8 0 obj"));
    EXPECT_TRUE(starts(newest, "8 0 obj"));
}

TEST(NavigatorTreeTest, TabReachesTheTreeAndTheFocusFollowsTheArrows)
{
    testkit::GuiFrames gui;
    // ImGui moves the focus with Tab and the arrow keys only when this flag is set.
    ImGui::GetIO().ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    // A short window, so that the tree scrolls.
    ImGui::GetIO().DisplaySize = {500.0F, 240.0F};
    state::AppState state = state::AppState::defaults();
    testkit::show_sample(state);
    TreeKey const key {false, {core::TreeKind::Tree::Tags, 0}};
    std::string field;
    // The text field in front gives Tab a first stop, so the second Tab shows that the tree as a
    // whole is the next one.
    auto const body = [&] {
        input_text("##before", "", field);
        tree_view::show_tree(state, key, {}, "none");
    };
    gui.frame(body);
    // This reference leads to the cached tree that show_tree works on, so later frames change what
    // it shows: the listed rows, the open branches and the scroll offset.
    TreeState const& tree = *tree_view::tree_state(state, key);
    gui.chord({ImGuiKey_Tab}, body);
    gui.chord({ImGuiKey_Tab}, body);
    // The tree is one stop; the arrows then move the selection, and the
    // focus with it.
    gui.chord({ImGuiKey_DownArrow}, body);
    ASSERT_TRUE(state.document->selection);
    EXPECT_EQ(*state.document->selection, tree.rows[tree.visible.front()].target);
    gui.chord({ImGuiKey_DownArrow}, body);
    // The arrow key changes the selection in one frame; this further frame draws the rows with the
    // focus at its new place before the nodes are read.
    gui.frame(body);
    ASSERT_TRUE(state.document->selection);
    EXPECT_EQ(*state.document->selection, tree.rows[tree.visible[1]].target);
    std::vector<platform::a11y::Node> const items = nodes_of(platform::a11y::Role::TreeItem);
    auto const focused = std::ranges::find_if(items, [](platform::a11y::Node const& node) { return node.focused; });
    ASSERT_NE(focused, items.end());
    EXPECT_TRUE(focused->selected);
    // Accessibility levels count from one and row depths from zero.
    EXPECT_EQ(focused->level, tree.rows[tree.visible[1]].depth + 1);
    EXPECT_TRUE(std::ranges::any_of(items, [](platform::a11y::Node const& node) { return node.expandable; }));

    // A selection made elsewhere opens the branches above its row and
    // scrolls the row into the middle of the view.
    SelectionTarget const deep = SelectionTarget::StructElem {{24, 0}};
    ASSERT_TRUE(tree.index.contains(deep));
    std::uint32_t const row = tree.index.at(deep);
    // The target must start inside a closed branch, otherwise the frames below would not show that
    // selecting it opens the branches above.
    EXPECT_FALSE(tree_view::listed_position(tree, row));
    state::select(state, deep);
    gui.frame(body);
    gui.frame(body);
    std::optional<std::size_t> const position = tree_view::listed_position(tree, row);
    ASSERT_TRUE(position);
    // Each listed row takes its height plus the item spacing, so the position in the list gives
    // the row's top in scrolled content. The whole row has to lie between the scroll offset and
    // the 240 points of the window below it.
    float const y = static_cast<float>(*position) * (row_height + ImGui::GetStyle().ItemSpacing.y);
    EXPECT_GT(tree.scroll_offset, 0.0F);
    EXPECT_GE(y, tree.scroll_offset);
    EXPECT_LE(y + row_height, tree.scroll_offset + 240.0F);
}

// The box of everything the open profile list drew, and the window's own.
std::pair<ImRect, ImRect> profile_list_boxes()
{
    ImGuiContext const& g = *GImGui;
    EXPECT_FALSE(g.OpenPopupStack.empty());
    // The expectation above does not stop the function, and calling back on an empty stack is
    // undefined, so it leaves here with empty boxes.
    if (g.OpenPopupStack.empty() || g.OpenPopupStack.back().Window == nullptr) {
        return {};
    }
    ImGuiWindow const* window = g.OpenPopupStack.back().Window;
    // The box starts inside out, with its minimum at the largest value, so the first vertex sets
    // all four sides.
    ImRect drawn {{FLT_MAX, FLT_MAX}, {-FLT_MAX, -FLT_MAX}};
    for (ImDrawVert const& vertex : window->DrawList->VtxBuffer) {
        drawn.Add(vertex.pos);
    }
    return {drawn, window->Rect()};
}

TEST(NavigatorValidationTest, TheProfileListGrowsInUnlessMotionIsReduced)
{
    for (char const* reduce : {"0", "1"}) {
        SCOPED_TRACE(reduce);
        // The variable has to be set before the reset and before the first frame, since the answer
        // is cached at its first reading and would otherwise carry over from the pass before.
        setenv("QUORVEN_REDUCE_MOTION", reduce, 1);
        theme::motion::reset_reduce_motion_for_testing();
        testkit::GuiFrames gui;
        state::AppState state = state::AppState::defaults();
        state.validation.status = validation::VerapdfStatus::found("1.28.2");
        auto const body = [&] { validation_tab::show_validation(state); };
        gui.frame(body);
        std::vector<platform::a11y::Node> const buttons = nodes_of(platform::a11y::Role::Button);
        auto const selector
            = std::ranges::find_if(buttons, [](platform::a11y::Node const& node) { return node.name == "Profile"; });
        ASSERT_NE(selector, buttons.end());
        gui.click((selector->x0 + selector->x1) / 2.0F, (selector->y0 + selector->y1) / 2.0F, body);
        gui.frame(body);
        // Measured right after the list opened, with hardly any time gone, so a running animation
        // is still near its start.
        ImRect const early = profile_list_boxes().first;
        // A single frame of 0.3 seconds takes the list past the end of its animation; the frame
        // after it draws the final size.
        gui.frame(body, 0.3F);
        gui.frame(body);
        auto const [late, window] = profile_list_boxes();
        EXPECT_GT(late.GetWidth(), window.GetWidth() - 1.0F);
        if (std::string_view(reduce) == "1") {
            EXPECT_FLOAT_EQ(early.GetWidth(), late.GetWidth());
            EXPECT_FLOAT_EQ(early.Min.y, late.Min.y);
        } else {
            // Smaller while it fades, grown about the edge that faces the
            // selector.
            EXPECT_LT(early.GetWidth(), late.GetWidth());
            // The list starts only slightly smaller: less than four percent of the final width may
            // be missing in the early frame.
            EXPECT_GT(early.GetWidth(), late.GetWidth() * 0.96F);
            EXPECT_GT(early.Min.y, late.Min.y);
        }
    }
    unsetenv("QUORVEN_REDUCE_MOTION");
    theme::motion::reset_reduce_motion_for_testing();
}

// Each row sets the status by hand and draws one frame, so no Java or veraPDF is needed on the
// machine that runs the tests.
TEST(NavigatorValidationTest, TheSetUpPanelsSayWhereVeraPdfStands)
{
    using Kind = validation::VerapdfStatus::Kind;
    struct Case {
        char const* label;
        validation::VerapdfStatus status;
        bool installing;
        std::vector<std::pair<platform::a11y::Role, std::string>> shown;
    };
    using platform::a11y::Role;
    Case const cases[] = {
        {"java missing", {Kind::JavaMissing}, false,
            {{Role::Label,
                 "Java 11 or newer is required to run veraPDF and was not found. Install Java, then press Re-check."},
                {Role::Button, "Re-check"}}},
        {"not found", {Kind::NotFound}, false,
            {{Role::Label, "veraPDF was not found on this computer."},
                {Role::Button, "Install veraPDF (\u224834 MB download)"}}},
        {"installing", {Kind::NotFound}, true,
            {{Role::Label, "Installing veraPDF\u2026"}, {Role::ProgressBar, "Installing veraPDF"}}},
        {"found", validation::VerapdfStatus::found("1.28.2"), false, {{Role::Label, "Using veraPDF 1.28.2"}}},
    };
    for (Case const& row : cases) {
        SCOPED_TRACE(row.label);
        testkit::GuiFrames gui;
        state::AppState state = state::AppState::defaults();
        state.validation.status = row.status;
        if (row.installing) {
            // 34 million bytes is the total and 1.5 million the part already loaded, which the
            // progress bar reads out as 1.5 / 34.0 MB. A running job takes the place of the
            // install button although the status is still not found.
            state.validation.install_job = validation::InstallJob {34'000'000, {}, 1'500'000};
        }
        gui.frame([&] { validation_tab::show_validation(state); });
        std::vector<platform::a11y::Node> const& nodes = platform::a11y::frame_nodes();
        for (auto const& [role, name] : row.shown) {
            SCOPED_TRACE(name);
            auto const found = std::ranges::find_if(
                nodes, [&](platform::a11y::Node const& node) { return node.role == role && node.name == name; });
            ASSERT_NE(found, nodes.end());
            if (role == Role::ProgressBar) {
                EXPECT_EQ(found->value, "1.5 / 34.0 MB");
            }
        }
        // With the status already known, drawing the panel must not start a search for veraPDF.
        EXPECT_FALSE(state.validation.locate_job);
    }
}

TEST(NavigatorValidationTest, LabelsAndTexts)
{
    using Profile = verapdf::ValidationProfile;
    EXPECT_EQ(validation_tab::standard_label(Profile {Profile::Kind::Ua1}), "ISO 14289-1");
    EXPECT_EQ(validation_tab::standard_label(Profile {Profile::Kind::Wtpdf}), "Well-Tagged PDF 1.0");
    EXPECT_EQ(validation_tab::standard_label(Profile {Profile::Kind::Pdfa3u}), "ISO 19005-3");
    EXPECT_EQ(validation_tab::standard_label(Profile::custom("x.xml")), "custom profile");
    // A megabyte is a million bytes here. The value 2.25 lies exactly between two tenths and is
    // rounded to the even one, so the text is 2.2 and not 2.3.
    EXPECT_EQ(validation_tab::progress_text(1'500'000, 34'000'000), "1.5 / 34.0 MB");
    EXPECT_EQ(validation_tab::progress_text(2'250'000, std::nullopt), "2.2 MB");
    // No total, or a total of zero, gives no fraction, so nothing is divided by zero. More bytes
    // than announced, as in 50 of 40, stop at a full bar.
    EXPECT_FALSE(validation_tab::progress_fraction(5, std::nullopt));
    EXPECT_FALSE(validation_tab::progress_fraction(5, 0));
    EXPECT_FLOAT_EQ(*validation_tab::progress_fraction(50, 40), 1.0F);
    EXPECT_FLOAT_EQ(*validation_tab::progress_fraction(10, 40), 0.25F);
    EXPECT_EQ(validation_tab::more_text(3, std::nullopt, std::nullopt), "+3 more");
    // Pages come in as indexes from zero and are shown from one, so 1 and 4 read p2-p5. Equal ends
    // collapse into a single page.
    EXPECT_EQ(validation_tab::more_text(1, 3, 3), "+1 more p4");
    EXPECT_EQ(validation_tab::more_text(3, 1, 4), "+3 more p2-p5");

    state::AppState state = state::AppState::defaults();
    testkit::show_sample(state);
    core::Document const& document = state.document->document;
    core::LocatedFinding finding;
    finding.rule = "ISO 14289-1:2014 7.1-3";
    finding.description = "Content shall be tagged";
    finding.target = SelectionTarget::MarkedContent {0, 4};
    // Neither the rule, the description nor the title holds mcid, so the word is found through the
    // finding's target. The next line mixes both sources: mc: comes from the target and tagged
    // from the description.
    EXPECT_TRUE(validation_tab::finding_matches(document, finding, "title", {"mcid"}));
    EXPECT_TRUE(validation_tab::finding_matches(document, finding, "title", {"mc:", "tagged"}));
    EXPECT_FALSE(validation_tab::finding_matches(document, finding, "title", {"mcid", "table"}));
}

// The rectangle of the first accessibility node of `role` named `name`.
std::optional<platform::a11y::Node> node_named(platform::a11y::Role role, std::string_view name)
{
    for (platform::a11y::Node const& node : nodes_of(role)) {
        if (node.name == name) {
            return node;
        }
    }
    return std::nullopt;
}

ImVec2 centre_of(platform::a11y::Node const& node)
{
    return {(node.x0 + node.x1) / 2.0F, (node.y0 + node.y1) / 2.0F};
}

// Two pages that set no page box at all.
raw::Bytes pages_without_boxes()
{
    // The Pages node gives no box either, and a page would inherit one from there, so the defaults
    // really apply.
    return quorven::testkit::PdfBuilder {}
        .add_object(1, "<< /Type /Catalog /Pages 2 0 R >>")
        .add_object(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>")
        .add_object(3, "<< /Type /Page /Parent 2 0 R >>")
        .add_object(4, "<< /Type /Page /Parent 2 0 R >>")
        .set_root(raw::ObjRef {1, 0})
        .build();
}

TEST(NavigatorPagesTest, BoxRowsTransformRowsAndThePagesMenu)
{
    testkit::GuiFrames gui;
    state::AppState state = state::AppState::defaults();
    testkit::show_document(state, pages_without_boxes());
    state.navigator.tab = state::NavigatorTab::Pages;
    auto const body = [&] { pages::show_pages(state); };
    // Positions are taken from the second frame, when ImGui has had one frame to settle sizes that
    // depend on content.
    gui.frame(body);
    gui.frame(body);
    // A page without a MediaBox is a US Letter page.
    std::optional<platform::a11y::Node> const media = node_named(platform::a11y::Role::ListItem, "MediaBox");
    ASSERT_TRUE(media);
    EXPECT_EQ(media->value, "[0 0 612 792] \u00b7 not set \u00b7 defaults to US Letter");
    std::optional<platform::a11y::Node> const crop = node_named(platform::a11y::Role::ListItem, "CropBox");
    ASSERT_TRUE(crop);
    EXPECT_EQ(crop->value, "[0 0 612 792] \u00b7 not set \u00b7 defaults to MediaBox");

    // The display size reads and copies as the inspector writes it.
    EXPECT_TRUE(node_named(platform::a11y::Role::Label, "Display size: 612 \u00d7 792 pt \u00b7 US Letter"));
    std::optional<platform::a11y::Node> const copy = node_named(platform::a11y::Role::Button, "Copy Display size");
    ASSERT_TRUE(copy);
    // The test clipboard is shared, so it is emptied first; text left by an earlier copy could
    // otherwise pass the check.
    testkit::GuiFrames::clipboard().clear();
    gui.click(centre_of(*copy).x, centre_of(*copy).y, body);
    EXPECT_EQ(testkit::GuiFrames::clipboard(), "612 \u00d7 792 pt \u00b7 US Letter");

    // A click selects a box, Shift-clicks add another as the comparison and
    // take it away again.
    gui.click(centre_of(*media).x, centre_of(*media).y, body);
    EXPECT_EQ(state.document->selection, (SelectionTarget {SelectionTarget::PageBox {0, core::BoxKind::MediaBox}}));
    // The first pass adds the crop box as the comparison and the second, with the same
    // Shift-click, removes it. The selected box must stay the media box in both.
    for (bool const compared : {true, false}) {
        // Key events wait in ImGui's queue until a frame reads them. Shift is therefore queued
        // before the click and released after it, and the extra frame lets the release arrive
        // before the next pass.
        ImGui::GetIO().AddKeyEvent(ImGuiMod_Shift, true);
        gui.click(centre_of(*crop).x, centre_of(*crop).y, body);
        ImGui::GetIO().AddKeyEvent(ImGuiMod_Shift, false);
        gui.frame(body);
        EXPECT_EQ(state.document->compare.has_value(), compared);
        EXPECT_EQ(state.document->selection, (SelectionTarget {SelectionTarget::PageBox {0, core::BoxKind::MediaBox}}));
    }

    // A right click on a page's thumbnail opens the object menu of the page.
    std::optional<platform::a11y::Node> const second = node_named(platform::a11y::Role::ListItem, "Page 2");
    ASSERT_TRUE(second);
    EXPECT_FALSE(node_named(platform::a11y::Role::Menu, "Object menu"));
    // The pointer gets a frame of its own so that the row is hovered before the button goes down.
    // Press and release then fall into separate frames, and the last frame draws the menu they
    // opened.
    gui.pointer(centre_of(*second).x, centre_of(*second).y);
    gui.frame(body);
    ImGui::GetIO().AddMouseButtonEvent(ImGuiMouseButton_Right, true);
    gui.frame(body);
    ImGui::GetIO().AddMouseButtonEvent(ImGuiMouseButton_Right, false);
    gui.frame(body);
    gui.frame(body);
    EXPECT_TRUE(node_named(platform::a11y::Role::Menu, "Object menu"));
    // Opening the menu of page 2 must not turn to that page; the view stays on index 0.
    EXPECT_EQ(state.document->view.page, 0U);
}

TEST(NavigatorPagesTest, TheMenuKeyOpensTheCurrentPagesMenu)
{
    testkit::GuiFrames gui;
    ImGui::GetIO().ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    state::AppState state = state::AppState::defaults();
    testkit::show_document(state, pages_without_boxes());
    state.navigator.tab = state::NavigatorTab::Pages;
    std::string field;
    auto const body = [&] {
        input_text("##before", "", field);
        pages::show_pages(state);
    };
    gui.frame(body);
    // The first Tab enters the text field and the second lands on page 1, the current one, which
    // the Menu key then acts on.
    gui.chord({ImGuiKey_Tab}, body);
    gui.chord({ImGuiKey_Tab}, body);
    std::optional<platform::a11y::Node> const first = node_named(platform::a11y::Role::ListItem, "Page 1");
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->focused);
    EXPECT_FALSE(node_named(platform::a11y::Role::Menu, "Object menu"));
    gui.chord({ImGuiKey_Menu}, body);
    gui.frame(body);
    EXPECT_TRUE(node_named(platform::a11y::Role::Menu, "Object menu"));
}

TEST(NavigatorRowTest, IndentTooltipsLabelsAndMenus)
{
    testkit::GuiFrames gui;
    // The id is hashed once outside any window, so it is the same in each frame and can be
    // compared with the tooltip's owner later.
    ImGuiID const id = ImHashStr("nav-row-test");
    NavRow row;
    row.label = "Paragraph";
    NavRowResult result;
    // The row is placed at a fixed 100 points from the top, so pointer positions and clip
    // rectangles can be given as plain numbers. The result is overwritten in each frame and thus
    // tells about the latest one only.
    auto const body = [&] {
        ImGui::SetCursorScreenPos({0.0F, 100.0F});
        result = nav_row(id, row);
    };
    // Rows deeper than forty levels still step in: the arrow of a row at
    // depth 90 sits 14 points a level from the left.
    row.depth = 90;
    row.disclosure = NavRow::Disclosure::Collapsed;
    // The arrow's centre is 6 + 14 * 90 + 8 = 1274 points from the left. A limit on the indent at
    // forty levels would put it at 574, and the click would miss.
    float const arrow_x = 6.0F + 14.0F * 90.0F + 8.0F;
    gui.pointer(arrow_x, 114.0F);
    gui.frame(body);
    gui.press(true);
    gui.frame(body);
    gui.press(false);
    // The click is complete in the frame that sees the release, so the result must be read right
    // after this one.
    gui.frame(body);
    EXPECT_TRUE(result.arrow_clicked);

    // A marked-content reference says what it is while the pointer rests on
    // it, and takes no click.
    row = {};
    row.label = "MCR 3";
    row.inert = true;
    gui.pointer(60.0F, 114.0F);
    // Three frames of 0.3 seconds keep the pointer still for long enough to pass the tooltip's
    // delay.
    for (int frame = 0; frame < 3; ++frame) {
        gui.frame(body, 0.3F);
    }
    std::optional<components::ShownTooltip> const shown = components::last_shown_tooltip();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->widget, id);
    EXPECT_EQ(inert_tooltip, "Marked content reference: select its tag or open Content");

    // Badges as wide as the row leave ten points of the label in view.
    std::vector<NavBadge> const wide {{NavBadge::Kind::Plain, std::string(400, 'x'), {}, {}}};
    row = {};
    row.label = "Caption";
    row.badges = wide;
    // Moves the pointer far off the row, so hovering has no influence on how it is laid out.
    gui.pointer(2000.0F, 2000.0F);
    // The width of the text clip that starts where the label does.
    auto const text_clip = [](float left) {
        // The start value is negative, so a label without a clip of its own fails the width check
        // instead of passing as zero.
        float widest = -1.0F;
        for (ImGuiWindow const* window : ImGui::GetCurrentContext()->Windows) {
            for (ImDrawCmd const& command : window->DrawList->CmdBuffer) {
                if (command.ClipRect.y == 100.0F && command.ClipRect.x == left) {
                    widest = std::max(widest, command.ClipRect.z - command.ClipRect.x);
                }
            }
        }
        return widest;
    };
    gui.frame(body);
    // At depth 0 the label begins 24 points from the left.
    EXPECT_GE(text_clip(24.0F), 10.0F);

    // An object's type stays whole beside the badges of a narrow row; the
    // badges that leave it no room give way.
    std::vector<NavBadge> const chips {
        {NavBadge::Kind::Warning, "missing endobj", theme::Tone::warn(), {}}, {NavBadge::Kind::Plain, "rev 2", {}, {}}};
    row = {};
    row.label = "1 0 obj";
    row.code_font = true;
    row.detail = "/Catalog";
    row.whole_detail = true;
    row.badges = chips;
    // The child window limits the row to 230 points. The cursor is set again inside it because a
    // child starts with its own cursor position, and the clip is looked up at the same coordinates
    // as before.
    auto const narrow = [&] {
        ImGui::SetCursorScreenPos({0.0F, 100.0F});
        ImGui::BeginChild("narrow", {230.0F, 40.0F});
        ImGui::SetCursorScreenPos({0.0F, 100.0F});
        result = nav_row(id, row);
        ImGui::EndChild();
    };
    gui.frame(narrow);
    // The room needed is the label in 12 point type, a gap of 8 points and the detail in 10 point
    // type. If the badges took any of it, the clip would be narrower than this.
    float const needed = components::text_size(theme::font(theme::Face::MonoRegular, 12.0F), row.label).x + 8.0F
        + components::text_size(theme::font(theme::Face::MonoRegular, 10.0F), *row.detail).x;
    EXPECT_GE(text_clip(24.0F), needed);

    // The later of two rows asking for their menu in one frame is the one
    // whose menu opens.
    MenuSlot slot;
    NavRowResult first;
    first.response.secondary_clicked = true;
    first.response.id = 1;
    NavRowResult quiet;
    quiet.response.id = 3;
    // Copied from the first, so it asks for its menu as well; only the id differs.
    NavRowResult second = first;
    second.response.id = 2;
    request_menu(slot, first, SelectionTarget::Page {0});
    request_menu(slot, second, SelectionTarget::Page {1});
    // A row without a right click must leave the slot alone, so this last call may not replace or
    // clear the request for page 1.
    request_menu(slot, quiet, SelectionTarget::Page {2});
    ASSERT_TRUE(slot.target);
    EXPECT_EQ(*slot.target, (SelectionTarget {SelectionTarget::Page {1}}));
    EXPECT_EQ(slot.response.id, 2U);
}

TEST(NavigatorValidationTest, LongTitlesAreCutAfterTwoLines)
{
    testkit::GuiFrames gui;
    // Measuring text needs the fonts of a running frame, so the whole table is checked inside one.
    gui.frame([] {
        theme::FontRef const font = theme::font(theme::Face::InterRegular, 13.0F);
        std::string const title = "The file header shall consist of \"%PDF-1.n\" followed by a single EOL marker, "
                                  "where 'n' is a single digit number between 0 (30h) and 7 (37h)";
        struct Case {
            std::string text;
            std::size_t rows;
            float wrap;
            std::size_t lines;
            bool cut;
        } const cases[] = {
            {title, 2, 200.0F, 2, true},
            {title, 1, 200.0F, 1, true},
            {title, 2, 2000.0F, 1, false},
            {"Short", 2, 200.0F, 1, false},
            {std::string(300, 'W'), 2, 100.0F, 2, true},
            {"", 2, 200.0F, 1, false},
        };
        for (Case const& c : cases) {
            SCOPED_TRACE(c.text.substr(0, 20) + " " + std::to_string(c.rows));
            validation_tab::LaidOutText const laid = validation_tab::layout_text(font, c.text, c.rows, c.wrap);
            // A wrong line count ends the lambda here, before back is called on a list that could
            // be empty.
            ASSERT_EQ(laid.lines.size(), c.lines);
            EXPECT_EQ(laid.lines.back().ends_with("\u2026"), c.cut);
            for (std::string const& line : laid.lines) {
                EXPECT_LE(components::text_size(font, line).x, c.wrap) << line;
            }
            EXPECT_LE(laid.width, c.wrap);
            // The height is the number of lines times that of a line with both an ascender and a
            // descender, so it does not depend on the letters in the text.
            EXPECT_FLOAT_EQ(laid.height, components::text_size(font, "Ag").y * static_cast<float>(c.lines));
        }
    });
}

} // namespace
} // namespace quorven::app::navigator

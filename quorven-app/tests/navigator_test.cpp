#include "document_state.h"
#include "navigator/navigator.h"
#include "navigator/objects.h"
#include "navigator/pages.h"
#include "navigator/text.h"
#include "navigator/tree_view.h"
#include "navigator/validation_tab.h"
#include "state/app_state.h"

#include <quorven/core/tree.h>
#include <quorven/testing/pdf_builder.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorven::app::navigator {
namespace {

using core::SelectionTarget;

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
    EXPECT_TRUE(matches_all("figure 12 0 r", {"fig", "0 r"}));
    EXPECT_FALSE(matches_all("figure 12 0 r", {"fig", "table"}));
}

core::PageInfo page_of(double width, double height, std::uint16_t rotation = 0, double user_unit = 1.0)
{
    core::PageInfo page;
    page.media_box = {0, 0, width, height};
    page.crop_box = page.media_box;
    page.rotation = rotation;
    page.user_unit = user_unit;
    return page;
}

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
    core::PageInfo const a4 = page_of(595.28, 841.89);
    EXPECT_TRUE(page_matches(parse_page_query("595x842"), 0, a4));
    EXPECT_TRUE(page_matches(parse_page_query("842 \u00d7 595"), 0, a4));
    EXPECT_TRUE(page_matches(parse_page_query("a4"), 0, a4));
    EXPECT_FALSE(page_matches(parse_page_query("letter"), 0, a4));
    EXPECT_TRUE(page_matches(parse_page_query("7"), 6, a4));
    EXPECT_FALSE(page_matches(parse_page_query("0"), 0, a4));
    EXPECT_TRUE(page_matches(parse_page_query("r90"), 0, page_of(612, 792, 90)));
    EXPECT_FALSE(page_matches(parse_page_query("r450"), 0, page_of(612, 792, 90)));
}

TEST(NavigatorPagesTest, DistinctSizesFramesAndLabels)
{
    // A turned landscape page shows as the portrait one.
    EXPECT_EQ(distinct_page_sizes({page_of(612, 792), page_of(792, 612, 90)}), 1U);
    EXPECT_EQ(distinct_page_sizes({page_of(612, 792), page_of(612.01, 792), page_of(306, 396, 0, 2.0)}), 2U);
    struct Frame {
        double width;
        double height;
        float frame_width;
        float frame_height;
    };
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
    pages::Segments const bar = pages::coverage_segments(200.0F, 30, 10, 0);
    EXPECT_FLOAT_EQ(bar.tagged, 150.0F);
    EXPECT_FLOAT_EQ(bar.artifact, 50.0F);
    EXPECT_FLOAT_EQ(bar.untagged, 0.0F);
    pages::Segments const empty = pages::coverage_segments(200.0F, 0, 0, 0);
    EXPECT_FLOAT_EQ(empty.tagged + empty.artifact + empty.untagged, 0.0F);
}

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
    TreeState tree = tree_view::rows_from_nodes(sample_nodes());
    ASSERT_EQ(tree.rows.size(), 8U);
    EXPECT_EQ(tree.rows[1].parent, 0U);
    EXPECT_EQ(tree.rows[0].subtree_end, 7U);
    EXPECT_EQ(tree.rows[4].subtree_end, 7U);
    EXPECT_EQ(tree.rows[6].depth, 3U);
    // Only the top level starts open.
    EXPECT_EQ(listed(tree), (std::vector<std::uint32_t> {0, 1, 4, 7}));

    // A search lists every match, its ancestors and its descendants, inside
    // closed branches too; clearing it restores the expansion.
    tree.words = {"figure"};
    tree_view::apply_filter(tree);
    EXPECT_EQ(listed(tree), (std::vector<std::uint32_t> {0, 1, 2, 4, 5, 6}));
    tree.words = {"table"};
    tree_view::apply_filter(tree);
    EXPECT_EQ(listed(tree), (std::vector<std::uint32_t> {0, 4, 5, 6}));
    tree.words.clear();
    tree_view::apply_filter(tree);
    EXPECT_EQ(listed(tree), (std::vector<std::uint32_t> {0, 1, 4, 7}));

    tree_view::expand_all(tree);
    EXPECT_EQ(listed(tree).size(), 8U);
    EXPECT_EQ(tree_view::first_child_row(tree, 4, *tree_view::listed_position(tree, 4) + 1), 5U);
    EXPECT_EQ(tree_view::first_child_row(tree, 6, *tree_view::listed_position(tree, 6) + 1), std::nullopt);
    tree_view::collapse_all(tree);
    EXPECT_EQ(listed(tree), (std::vector<std::uint32_t> {0, 7}));
    EXPECT_EQ(tree.index.at(SelectionTarget::Page {5}), 5U);

    EXPECT_EQ(tree_view::filter_words(" Fig  ", std::vector<std::string> {" /Artifact "}),
        (std::vector<std::string> {"fig", "/artifact"}));
}

TEST(NavigatorTreeTest, BadgesTruncationAndZoom)
{
    struct Row {
        char const* code;
        char const* text;
    };
    Row const rows[] = {{"alt-missing", "Alt"}, {"figure-alt-missing", "Alt"}, {"alt-hides-content", "Alt hides"},
        {"actualtext-on-structure", "ActualText"}, {"rolemap-multi-hop", "role map"},
        {"table-headers-id-missing", "header"}, {"reading-order-backtrack", "order"}, {"rolemap-cycle", "cycle"},
        {"some-odd-structure", "structure"}, {"plain", "plain"}};
    for (Row const& row : rows) {
        SCOPED_TRACE(row.code);
        EXPECT_EQ(tree_view::badge_text(row.code), row.text);
    }
    std::vector<core::Badge> const findings {{"validation", raw::Severity::Error},
        {"figure-alt-missing", raw::Severity::Warning}, {"note", raw::Severity::Info},
        {"table-irregular", raw::Severity::Error}};
    std::vector<NavBadge> const badges = tree_view::finding_badges(findings);
    ASSERT_EQ(badges.size(), 3U);
    EXPECT_EQ(badges[0].kind, NavBadge::Kind::Dot);
    EXPECT_EQ(badges[0].text, "Validation finding");
    EXPECT_EQ(badges[1].text, "Alt");
    EXPECT_EQ(badges[1].tone.kind, theme::Tone::Kind::Warn);
    EXPECT_EQ(badges[2].tone.kind, theme::Tone::Kind::Bad);

    std::string const forty(40, 'x');
    EXPECT_EQ(tree_view::truncate_chars(forty, 30), std::string(29, 'x') + "\u2026");
    EXPECT_EQ(tree_view::truncate_chars("\u00e9\u00e9\u00e9", 3), "\u00e9\u00e9\u00e9");
    EXPECT_EQ(tree_view::truncate_chars("\u00e9\u00e9\u00e9\u00e9", 3), "\u00e9\u00e9\u2026");

    EXPECT_FLOAT_EQ(*tree_view::fit_box_zoom(100, 50, 700, 500), 5.0F);
    EXPECT_FLOAT_EQ(*tree_view::fit_box_zoom(1, 1, 7000, 5000), 8.0F);
    EXPECT_FLOAT_EQ(*tree_view::fit_box_zoom(100000, 100000, 7, 5), 0.1F);
    EXPECT_FALSE(tree_view::fit_box_zoom(0, 50, 700, 500));
}

TEST(NavigatorTreeTest, TreesOfTheSample)
{
    state::AppState state = state::AppState::defaults();
    testkit::show_sample(state);
    TreeState* revisions = tree_view::tree_state(state, TreeKey {true, {}});
    ASSERT_NE(revisions, nullptr);
    std::size_t const count = state.document->document.raw.revisions.size();
    ASSERT_EQ(revisions->rows.size(), count);
    EXPECT_EQ(revisions->rows.back().label, fmt::format("Revision {}", count));
    EXPECT_EQ(revisions->rows.back().detail, "latest");
    EXPECT_EQ(revisions->rows.front().target, (SelectionTarget::Revision {0}));

    // The tags rows follow the tree's nodes in pre-order, each element by
    // its own role with its reference as the hover text.
    TreeState* tags = tree_view::tree_state(state, TreeKey {false, {core::TreeKind::Tree::Tags, 0}});
    ASSERT_NE(tags, nullptr);
    EXPECT_EQ(tree_view::tree_state(state, TreeKey {false, {core::TreeKind::Tree::Tags, 0}}), tags);
    std::vector<SelectionTarget> order;
    std::vector<core::TreeNode> pending
        = core::navigation_tree(state.document->document, {core::TreeKind::Tree::Tags, 0});
    std::vector<core::TreeNode const*> stack;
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
            EXPECT_EQ(tags->rows[i].label.find(" \u2192 "), std::string::npos);
        }
        if (order[i].is<SelectionTarget::MarkedContent>()) {
            EXPECT_TRUE(tags->rows[i].inert);
            EXPECT_FALSE(tags->index.contains(order[i]));
        }
    }
    // A stored report empties the caches.
    state.navigator_caches.clear();
    EXPECT_TRUE(state.navigator_caches.trees.empty());
}

TEST(NavigatorObjectsTest, KindAndDamageTextsAndRevisions)
{
    struct Kind {
        char const* summary;
        char const* kind;
    };
    Kind const kinds[] = {{"<< /Type /Catalog >>", "dictionary"}, {"stream << 3 keys >>", "stream"},
        {"stream /Type /XObject /Subtype /Image", "stream /XObject /Subtype /Image"}, {"[1 2 3]", "[1 2 3]"},
        {"/Type /Font", "/Font"}};
    for (Kind const& row : kinds) {
        SCOPED_TRACE(row.summary);
        EXPECT_EQ(objects::kind_text(row.summary), row.kind);
    }
    EXPECT_EQ(objects::damage_text("stream-length-wrong"), "length");
    EXPECT_EQ(objects::damage_text("xref-offset-wrong"), "xref offset");
    EXPECT_EQ(objects::damage_text("objstm-count-mismatch"), "objstm count");

    // Three revisions: object 4 is redefined in the second, object 5 added
    // in the third.
    quorven::testkit::PdfBuilder builder = quorven::testkit::PdfBuilder::minimal();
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
    std::vector<ObjectRow> const newest = objects::object_rows(document, 2);
    std::vector<ObjectRow> const first = objects::object_rows(document, 0);
    EXPECT_GT(newest.size(), first.size());
    auto const find = [](std::vector<ObjectRow> const& rows, std::uint32_t number) -> ObjectRow const* {
        for (ObjectRow const& row : rows) {
            if (row.number == number) {
                return &row;
            }
        }
        return nullptr;
    };
    ASSERT_NE(find(newest, 4), nullptr);
    EXPECT_EQ(find(newest, 4)->changed_in, 2U);
    EXPECT_EQ(find(newest, 4)->search_text, "4 0 obj dictionary ");
    EXPECT_EQ(find(first, 5), nullptr);
    ASSERT_NE(find(first, 4), nullptr);
    EXPECT_FALSE(find(first, 4)->changed_in);
    // Revision 1 of 3 in the summary.
    state.object_view.revision = 0;
    EXPECT_EQ(objects::summary(state), fmt::format("{} objects \u00b7 rev 1 of 3", first.size()));
    state.object_view.revision.reset();
    state.navigator_caches.clear();
    EXPECT_EQ(objects::summary(state), fmt::format("{} objects \u00b7 3 revs", newest.size()));
}

TEST(NavigatorValidationTest, LabelsAndTexts)
{
    using Profile = verapdf::ValidationProfile;
    EXPECT_EQ(validation_tab::standard_label(Profile {Profile::Kind::Ua1}), "ISO 14289-1");
    EXPECT_EQ(validation_tab::standard_label(Profile {Profile::Kind::Wtpdf}), "Well-Tagged PDF 1.0");
    EXPECT_EQ(validation_tab::standard_label(Profile {Profile::Kind::Pdfa3u}), "ISO 19005-3");
    EXPECT_EQ(validation_tab::standard_label(Profile::custom("x.xml")), "custom profile");
    EXPECT_EQ(validation_tab::rule_label("ISO 14289-1:2014 7.1-3"), "7.1-3");
    EXPECT_EQ(validation_tab::rule_label("nospace"), "nospace");
    EXPECT_EQ(validation_tab::rule_title("unknown rule", "its description"), "its description");
    EXPECT_EQ(validation_tab::progress_text(1'500'000, 34'000'000), "1.5 / 34.0 MB");
    EXPECT_EQ(validation_tab::progress_text(2'250'000, std::nullopt), "2.2 MB");
    EXPECT_FALSE(validation_tab::progress_fraction(5, std::nullopt));
    EXPECT_FALSE(validation_tab::progress_fraction(5, 0));
    EXPECT_FLOAT_EQ(*validation_tab::progress_fraction(50, 40), 1.0F);
    EXPECT_FLOAT_EQ(*validation_tab::progress_fraction(10, 40), 0.25F);
    EXPECT_EQ(validation_tab::more_text(3, std::nullopt, std::nullopt), "+3 more");
    EXPECT_EQ(validation_tab::more_text(1, 3, 3), "+1 more p4");
    EXPECT_EQ(validation_tab::more_text(3, 1, 4), "+3 more p2-p5");

    state::AppState state = state::AppState::defaults();
    testkit::show_sample(state);
    core::Document const& document = state.document->document;
    struct Location {
        std::optional<SelectionTarget> target;
        std::string text;
        std::optional<std::uint32_t> page;
    };
    Location const locations[] = {
        {std::nullopt, "not resolved", std::nullopt},
        {SelectionTarget::Document {}, "Document", std::nullopt},
        {SelectionTarget::Object {{12, 0}}, "obj 12 0 R", std::nullopt},
        {SelectionTarget::Page {1}, "Page 2", 1},
        {SelectionTarget::MarkedContent {0, -4}, "MCID -4", 0},
        {SelectionTarget::Operator {0, 999999}, "op:0:999999", 0},
        {SelectionTarget::Resource {{3, 0}, core::ResourceKind::Font, "F1"}, "Font /F1", std::nullopt},
        {SelectionTarget::PageBox {0, core::BoxKind::MediaBox}, "box:0:media", 0},
    };
    for (Location const& location : locations) {
        SCOPED_TRACE(location.text);
        core::LocatedFinding finding;
        finding.rule = "ISO 14289-1:2014 7.1-3";
        finding.target = location.target;
        EXPECT_EQ(validation_tab::location_label(document, finding), location.text);
        EXPECT_EQ(validation_tab::location_page(document, finding), location.page);
    }
    core::LocatedFinding finding;
    finding.rule = "ISO 14289-1:2014 7.1-3";
    finding.description = "Content shall be tagged";
    finding.target = SelectionTarget::MarkedContent {0, 4};
    EXPECT_TRUE(validation_tab::finding_matches(document, finding, "title", {"mcid"}));
    EXPECT_TRUE(validation_tab::finding_matches(document, finding, "title", {"mc:", "tagged"}));
    EXPECT_FALSE(validation_tab::finding_matches(document, finding, "title", {"mcid", "table"}));
}

} // namespace
} // namespace quorven::app::navigator

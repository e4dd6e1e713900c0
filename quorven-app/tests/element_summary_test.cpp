/*
 * Checks that summarize_elements turns a document's tag tree into the expected counts, role
 * mappings, figures without /Alt and owners of marked content. PDF bytes are built in memory,
 * loaded, and passed with their tags navigation tree to the summary. One fixture is small enough
 * to check by value; the other is deep and checked only by range.
 */
#include "state/element_summary.h"

#include <quorven/core/tree.h>
#include <quorven/testing/pdf_builder.h>
#include <quorven/testing/tag_trees.h>

#include <gtest/gtest.h>

namespace quorven::app::state {
namespace {

core::Document loaded(raw::Bytes bytes)
{
    auto document = core::load_document("fixture.pdf", std::move(bytes));
    EXPECT_TRUE(document.has_value());
    return std::move(*document);
}

ElementSummary summary_of(core::Document const& document)
{
    return summarize_elements(document, core::navigation_tree(document, {core::TreeKind::Tree::Tags}));
}

// A Document holding a figure under a custom role, without /Alt, that owns
// the page's one marked-content sequence.
TEST(ElementSummaryTest, FigureWithoutAltAndItsMarkedContent)
{
    testkit::PdfBuilder builder;
    builder.add_object(1, "<< /Type /Catalog /Pages 2 0 R /StructTreeRoot 5 0 R /MarkInfo << /Marked true >> >>");
    builder.add_object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    builder.add_object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /StructParents 0 >>");
    builder.add_stream(4, "", "/Figure <</MCID 0>> BDC 0 0 10 10 re f EMC");
    // The role map makes /Bild stand for /Figure, so object 7 counts as a figure although its own
    // /S never says so.
    builder.add_object(5, "<< /Type /StructTreeRoot /K 6 0 R /RoleMap << /Bild /Figure >> >>");
    builder.add_object(6, "<< /Type /StructElem /S /Document /P 5 0 R /K [7 0 R] >>");
    // An integer /K is a marked-content id on the /Pg page, here the MCID 0 opened in stream 4.
    builder.add_object(7, "<< /Type /StructElem /S /Bild /P 6 0 R /Pg 3 0 R /K 0 >>");
    builder.set_root({1, 0});
    core::Document const document = loaded(builder.build());

    ElementSummary const summary = summary_of(document);
    // Objects 6 and 7 count; the StructTreeRoot does not.
    EXPECT_EQ(summary.element_count, 2U);
    EXPECT_EQ(summary.role_mappings, (std::vector<RoleMapping> {{"Bild", "Figure", std::nullopt}}));
    EXPECT_EQ(summary.figures_without_alt, (std::set<raw::ObjRef> {{7, 0}}));
    // This must stop the test on an empty map, since begin() is dereferenced below.
    ASSERT_EQ(summary.marked_content_owner.size(), 1U);
    EXPECT_EQ(summary.marked_content_owner.begin()->first, (std::pair<std::uint32_t, std::uint32_t> {0, 0}));
    core::SelectionTarget const figure = core::SelectionTarget::StructElem {{7, 0}};
    EXPECT_EQ(summary.marked_content_owner.begin()->second, figure);
}

// A structure nested thousands of levels deep is summed up without
// recursion.
TEST(ElementSummaryTest, DeepNesting)
{
    core::Document const document = loaded(testkit::hostile_tag_tree(testkit::HostileTree::DeepNesting, 20000));
    ElementSummary const summary = summary_of(document);
    EXPECT_GT(summary.element_count, 0U);
    EXPECT_LE(summary.element_count, 20000U);
}

} // namespace
} // namespace quorven::app::state

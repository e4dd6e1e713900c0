/*
 * Checks how a page's painted items are split into tagged, artifact and untagged. Small PDFs built
 * in memory are loaded into an app state, and page_coverage computes the counts from the captured
 * page and keeps them in the state's views. The hand-written pages pin exact counts and operator
 * indices. The corpus test instead derives the same figures a second way, by walking the content
 * tree for marks and joining them to the captured items by operator index.
 */
#include "center/canvas/coverage.h"
#include "document_state.h"

#include <quorven/core/tree.h>
#include <quorven/testing/corpus.h>
#include <quorven/testing/pdf_builder.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <iostream>
#include <map>

namespace quorven::app::canvas {
namespace {

// One page of 200 by 200 points painting `content`, with Helvetica as F1.
raw::Bytes one_page(std::string_view content)
{
    return quorven::testkit::PdfBuilder {}
        .add_object(1, "<< /Type /Catalog /Pages 2 0 R >>")
        .add_object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
        .add_object(3,
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R"
            " /Resources << /Font << /F1 5 0 R >> >> >>")
        .add_stream(4, "", content)
        .add_object(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
        .set_root(raw::ObjRef {1, 0})
        .build();
}

PageCoverage const& coverage_of(state::AppState& state, std::string_view content)
{
    app::testkit::show_document(state, one_page(content));
    PageCoverage const* coverage = state::page_coverage(state.document->views, state.document->document, 0);
    EXPECT_NE(coverage, nullptr);
    // EXPECT_NE doesn't stop the test, so a missing result falls back to an empty coverage; being
    // static, it outlives the returned reference.
    static PageCoverage const none;
    return coverage ? *coverage : none;
}

TEST(CoverageTest, CountsByMark)
{
    state::AppState state = state::AppState::defaults();
    // Tagged, artifact, untagged, an artifact inside a tagged sequence, a
    // clip, an untagged stroke and two untagged glyphs of one operator.
    PageCoverage const& coverage = coverage_of(state,
        "/P <</MCID 0>> BDC 0 0 10 10 re f EMC\n"
        "/Artifact BMC 20 20 5 5 re f EMC\n"
        "30 30 5 5 re f\n"
        "/P <</MCID 1>> BDC /Artifact BMC 40 40 5 5 re f EMC EMC\n"
        "q 0 0 100 100 re W n 50 50 5 5 re S Q\n"
        "BT /F1 10 Tf 100 100 Td (ab) Tj ET\n");
    // Counts are of painted items, not operators: the fill and the stroke give one untagged item
    // each and the two glyphs give two, hence 4. The artifact nested in the MCID 1 sequence counts
    // as artifact, so only the first fill is tagged.
    EXPECT_EQ(coverage.tagged, 1U);
    EXPECT_EQ(coverage.artifact, 2U);
    EXPECT_EQ(coverage.untagged, 4U);
    EXPECT_EQ(coverage.painted, 7U);
    // Indices count every operator from 0, including those that paint nothing. The first line
    // takes 0 to 3 and the second 4 to 7, so the untagged re is 8 and its f is 9. Tj is listed
    // once although it paints two glyphs.
    EXPECT_EQ(coverage.untagged_ops, (std::vector<std::uint32_t> {9, 21, 26}));
    EXPECT_EQ(coverage.paths, 5U);
    EXPECT_EQ(coverage.glyphs, 2U);
    EXPECT_EQ(coverage.images, 0U);
    EXPECT_EQ(coverage.shadings, 0U);
    EXPECT_EQ(coverage.marked, 2U);
    EXPECT_EQ(coverage.operators, 28U);
    EXPECT_EQ(coverage.sources, 1U);
    ASSERT_EQ(coverage.untagged_boxes.size(), 3U);
    // Boxes hold corners, not sizes: 30 30 5 5 re becomes 30, 30, 35, 35.
    EXPECT_EQ(coverage.untagged_boxes[0], (UntaggedBox {9, {30, 30, 35, 35}}));
    EXPECT_EQ(coverage.untagged_boxes[1].op, 21U);
    EXPECT_EQ(coverage.untagged_boxes[2].op, 26U);
    // Both glyphs are in the one box of their operator.
    EXPECT_GT(coverage.untagged_boxes[2].rect.x1 - coverage.untagged_boxes[2].rect.x0, 10.0);
}

TEST(CoverageTest, PagesWithoutMarksAndPagesWithoutCapture)
{
    state::AppState state = state::AppState::defaults();
    PageCoverage const& plain = coverage_of(state, "0 0 10 10 re f 20 20 5 5 re B q 1 0 0 1 5 5 cm 0 0 1 1 re f Q");
    EXPECT_EQ(plain.marked, 0U);
    EXPECT_EQ(plain.tagged + plain.artifact, 0U);
    // B fills and strokes but counts as one item, so f, B and f make 3.
    EXPECT_EQ(plain.untagged, 3U);
    EXPECT_EQ(plain.untagged_ops, (std::vector<std::uint32_t> {1, 3, 7}));
    // The same entry on a second request.
    EXPECT_EQ(state::page_coverage(state.document->views, state.document->document, 0), &plain);

    // No coverage beyond the last page, nor for a page whose capture is
    // missing, however often it is asked for.
    EXPECT_EQ(state::page_coverage(state.document->views, state.document->document, 1), nullptr);
    // The stored entry has to go first, or the request would be answered from it and the missing
    // capture would not be noticed.
    state.document->views.coverage.clear();
    state.document->document.captured.set(0, std::nullopt);
    EXPECT_EQ(state::page_coverage(state.document->views, state.document->document, 0), nullptr);
    EXPECT_EQ(state::page_coverage(state.document->views, state.document->document, 0), nullptr);
    // The null result is remembered too: two requests leave a single entry, so the second has
    // nothing to work out again.
    EXPECT_EQ(state.document->views.coverage.size(), 1U);
}

TEST(CoverageTest, FormsAreOriginsOfTheirOwn)
{
    auto const bytes = quorven::testkit::PdfBuilder {}
                           .add_object(1, "<< /Type /Catalog /Pages 2 0 R >>")
                           .add_object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
                           .add_object(3,
                               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents [4 0 R 6 0 R]"
                               " /Resources << /XObject << /X1 5 0 R >> >> >>")
                           .add_stream(4, "", "0 0 1 1 re f /X1 Do")
                           .add_stream(5, "/Type /XObject /Subtype /Form /BBox [0 0 100 100]", "0 0 5 5 re f")
                           .add_stream(6, "", "/X1 Do 2 2 1 1 re f")
                           .set_root(raw::ObjRef {1, 0})
                           .build();
    state::AppState state = state::AppState::defaults();
    app::testkit::show_document(state, bytes);
    PageCoverage const* coverage = state::page_coverage(state.document->views, state.document->document, 0);
    ASSERT_NE(coverage, nullptr);
    // Two page streams, and the form run from each of them.
    EXPECT_EQ(coverage->sources, 4U);
    // One fill in each page stream plus the form's fill counted once per run: 2 + 2.
    EXPECT_EQ(coverage->untagged, 4U);
}

// The marks an operator stands under in the content tree that the command
// line prints (`tree --kind content`): the marked-content nodes above it.
enum class Mark : std::uint8_t { Tagged, Artifact, Untagged };

// The expected side of the comparison, with the same meaning as the PageCoverage fields of these
// names: the counts are of items, while untagged_ops holds each operator once.
struct TreeCounts {
    std::uint64_t tagged = 0;
    std::uint64_t artifact = 0;
    std::uint64_t untagged = 0;
    std::vector<std::uint32_t> untagged_ops;
};

// Records for each operator the mark it stands under, passing the mark down by value so that it
// ends with the subtree. A BDC or BMC is itself recorded under the outer mark; only its children
// get the inner one.
void walk(std::vector<core::TreeNode> const& nodes, Mark mark, std::map<std::uint32_t, Mark>& marks)
{
    for (core::TreeNode const& node : nodes) {
        Mark inner = mark;
        if (auto const* op = node.id.get_if<core::SelectionTarget::Operator>()) {
            marks[op->exec_index] = mark;
            // A sequence without children has nothing to mark, and one that is neither an artifact
            // nor has an MCID leaves the outer mark in force.
            if ((node.label == "BDC" || node.label == "BMC") && node.detail && !node.children.empty()) {
                if (node.detail->starts_with("Artifact")) {
                    inner = Mark::Artifact;
                } else if (mark != Mark::Artifact && node.detail->find(" MCID ") != std::string::npos) {
                    inner = Mark::Tagged;
                }
            }
        }
        walk(node.children, inner, marks);
    }
}

// Needs a page that has a capture, since the optional is dereferenced unchecked; the caller skips
// pages without coverage before calling.
TreeCounts tree_counts(core::Document const& document, std::uint32_t page)
{
    std::map<std::uint32_t, Mark> marks;
    walk(core::navigation_tree(document, {core::TreeKind::Tree::Content, page}), Mark::Untagged, marks);
    // Painted items per operator. The map is ordered, so untagged_ops comes out ascending whatever
    // the order of the items, which the vector comparison in the test relies on.
    std::map<std::uint32_t, std::uint64_t> painting;
    for (core::capture::PaintItem const& item : document.captured.at(page)->items) {
        painting[item.op] += item.paints() ? 1U : 0U;
    }
    TreeCounts counts;
    for (auto const& [op, items] : painting) {
        // An operator whose items paint nothing still has an entry, with 0, and must not be listed
        // as untagged.
        if (items == 0) {
            continue;
        }
        // An operator absent from the tree has no mark above it and counts as untagged.
        auto const found = marks.find(op);
        Mark const mark = found == marks.end() ? Mark::Untagged : found->second;
        (mark == Mark::Tagged ? counts.tagged : mark == Mark::Artifact ? counts.artifact : counts.untagged) += items;
        if (mark == Mark::Untagged) {
            counts.untagged_ops.push_back(op);
        }
    }
    return counts;
}

TEST(CoverageTest, AgreesWithTheCommandLinesContentTreeOnTaggedCorpusPages)
{
    QUORVEN_SKIP_WITHOUT_CORPUS();
    std::size_t pages_compared = 0;
    for (quorven::testkit::CorpusEntry const& entry : quorven::testkit::tagged_corpus_pdfs()) {
        SCOPED_TRACE(entry.file);
        auto bytes = quorven::testkit::read_file(entry.path);
        ASSERT_TRUE(bytes);
        auto document = core::load_document(entry.file, std::move(*bytes));
        ASSERT_TRUE(document);
        // Fresh views for each document, so a page number can't be answered with another file's
        // coverage.
        state::DerivedViews views;
        std::uint64_t tagged = 0;
        std::uint64_t artifact = 0;
        std::uint64_t untagged = 0;
        for (std::uint32_t page = 0; page < document->pages.size(); ++page) {
            SCOPED_TRACE(page);
            PageCoverage const* coverage = state::page_coverage(views, *document, page);
            if (coverage == nullptr) {
                continue;
            }
            TreeCounts const expected = tree_counts(*document, page);
            EXPECT_EQ(coverage->tagged, expected.tagged);
            EXPECT_EQ(coverage->artifact, expected.artifact);
            EXPECT_EQ(coverage->untagged, expected.untagged);
            EXPECT_EQ(coverage->untagged_ops, expected.untagged_ops);
            std::uint64_t painting = 0;
            for (core::capture::PaintItem const& item : document->captured.at(page)->items) {
                painting += item.paints() ? 1U : 0U;
            }
            // Widening the first operand makes the whole sum 64-bit. The three classes must add up
            // to the painted items, so none is dropped or counted twice.
            EXPECT_EQ(std::uint64_t {coverage->tagged} + coverage->artifact + coverage->untagged, painting);
            EXPECT_EQ(coverage->painted, painting);
            tagged += coverage->tagged;
            artifact += coverage->artifact;
            untagged += coverage->untagged;
            ++pages_compared;
        }
        std::cout << fmt::format("{}: {} pages, tagged {}, artifact {}, untagged {}\n", entry.file,
            document->pages.size(), tagged, artifact, untagged);
    }
    // Guards against passing with nothing compared, if the list were empty or no page had
    // coverage.
    EXPECT_GT(pages_compared, 0U);
}

} // namespace
} // namespace quorven::app::canvas

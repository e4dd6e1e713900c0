// Loads that build less than the whole document (LoadDepth) answer what they
// are loaded for as the whole load does: the hits and tag boxes of a page
// for the elements alone, the facts of a page and its boxes for the page
// tree alone.

#include <quorven/core/document.h>

#include <quorven/core/hit.h>
#include <quorven/core/props.h>
#include <quorven/core/view.h>
#include <quorven/testing/corpus.h>
#include <quorven/testing/pdf_builder.h>

#include "tag_fixtures.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace quorven::core {
namespace {

using testing::codes_of;
using testkit::PdfBuilder;

std::vector<std::string> hit_keys(std::vector<SelectionTarget> const& targets)
{
    std::vector<std::string> out;
    for (auto const& target : targets) {
        out.push_back(target_key(target));
    }
    return out;
}

// Two pages of text, each line marked: a paragraph and a span on the first
// page; on the second a figure that has only its /BBox attribute and a link
// that holds a line and an annotation. The parent tree lacks the
// annotation's /StructParent, which only a check finds.
raw::Bytes two_tagged_pages()
{
    PdfBuilder builder;
    std::string const resources = "/Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica "
                                  ">> >> >>";
    builder.add_object(1, "<< /Type /Catalog /Pages 2 0 R /MarkInfo << /Marked true >> /StructTreeRoot 10 0 R >>")
        .add_object(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 200 200] >>")
        .add_object(3, fmt::format("<< /Type /Page /Parent 2 0 R /StructParents 0 /Contents 5 0 R {} >>", resources))
        .add_object(4,
            fmt::format(
                "<< /Type /Page /Parent 2 0 R /StructParents 1 /Contents 6 0 R /Annots [30 0 R] {} >>", resources))
        .add_stream(5, "",
            "BT /F1 12 Tf 20 150 Td /P <</MCID 0>> BDC (Hello) Tj EMC 0 -20 Td /Span <</MCID 1>> BDC (World) Tj EMC "
            "ET")
        .add_stream(6, "", "BT /F1 12 Tf 20 100 Td /Link <</MCID 0>> BDC (Second) Tj EMC ET")
        .add_object(10, "<< /Type /StructTreeRoot /K [11 0 R] /ParentTree 20 0 R >>")
        .add_object(11, "<< /Type /StructElem /S /Document /P 10 0 R /K [12 0 R 13 0 R 14 0 R 15 0 R] >>")
        .add_object(12, "<< /Type /StructElem /S /P /P 11 0 R /Pg 3 0 R /K 0 >>")
        .add_object(13, "<< /Type /StructElem /S /Span /P 11 0 R /Pg 3 0 R /K [1] >>")
        .add_object(
            14, "<< /Type /StructElem /S /Figure /P 11 0 R /Pg 4 0 R /A << /O /Layout /BBox [10 10 50 50] >> >>")
        .add_object(15,
            "<< /Type /StructElem /S /Link /P 11 0 R /Pg 4 0 R /K [<< /Type /MCR /MCID 0 >> << /Type /OBJR /Obj 30 0 "
            "R >>] >>")
        .add_object(20, "<< /Nums [0 [12 0 R 13 0 R] 1 [15 0 R]] >>")
        .add_object(30, "<< /Type /Annot /Subtype /Link /Rect [100 100 150 120] /StructParent 2 >>")
        .set_root({1, 0});
    return builder.build();
}

Document load_at_depth(raw::Bytes const& bytes, LoadScope const& scope)
{
    auto document = load_document("depth.pdf", bytes, {}, scope);
    EXPECT_TRUE(document.has_value());
    return std::move(*document);
}

// The points a hit is tried at: the centre of every painting item of the
// page (at most `limit` of them), a corner and a point off the page.
std::vector<std::pair<double, double>> hit_points(Document const& document, std::uint32_t page, std::size_t limit)
{
    std::vector<std::pair<double, double>> points {{1, 1}, {-5, 1e6}};
    if (auto const captured = document.captured[page]) {
        for (auto const& item : captured->items) {
            if (points.size() >= limit + 2) {
                break;
            }
            if (item.paints()) {
                points.emplace_back((item.box.x0 + item.box.x1) / 2, (item.box.y0 + item.box.y1) / 2);
            }
        }
    }
    return points;
}

// What the shallow loads answer of page `page`, against the whole load.
void expect_page_answers(
    Document const& whole, Document const& elements, Document const& page_tree, std::uint32_t page, std::size_t hits)
{
    SCOPED_TRACE(fmt::format("page {}", page));
    EXPECT_EQ(view::tag_boxes(elements.tags, elements, page), view::tag_boxes(whole.tags, whole, page));
    for (auto const& [x, y] : hit_points(whole, page, hits)) {
        for (PickMode const mode : {PickMode::All, PickMode::Tags}) {
            EXPECT_EQ(
                hit_keys(view::hits_at(elements, page, mode, x, y)), hit_keys(view::hits_at(whole, page, mode, x, y)))
                << x << " " << y;
        }
    }
    EXPECT_EQ(
        inspector_rows(page_tree, SelectionTarget::Page {page}), inspector_rows(whole, SelectionTarget::Page {page}));
    for (auto const& box : whole.pages[page].boxes) {
        SelectionTarget const target = SelectionTarget::PageBox {page, box.kind};
        EXPECT_EQ(inspector_rows(page_tree, target), inspector_rows(whole, target));
    }
}

LoadScope scoped_to(std::uint32_t page, LoadDepth depth)
{
    return LoadScope {std::vector {page}, std::nullopt, depth};
}

TEST(LoadDepthTest, ShallowLoadsAnswerAsTheWholeLoad)
{
    auto const bytes = two_tagged_pages();
    Document const whole = load_at_depth(bytes, {});
    ASSERT_EQ(whole.pages.size(), 2u);
    for (std::uint32_t page = 0; page < 2; ++page) {
        Document const elements = load_at_depth(bytes, scoped_to(page, LoadDepth::Elements));
        Document const page_tree = load_at_depth(bytes, scoped_to(page, LoadDepth::PageTree));
        expect_page_answers(whole, elements, page_tree, page, 100);
        EXPECT_FALSE(view::tag_boxes(whole.tags, whole, page).empty());
    }
    // The second page's boxes include the figure's /BBox and the link's
    // annotation.
    auto const boxes = view::tag_boxes(whole.tags, whole, 1);
    EXPECT_EQ(boxes.size(), 3u);
}

// What the shallow loads leave out: the references between objects and the
// findings of the checks, and for the page tree alone the object table and
// the structure tree.
TEST(LoadDepthTest, ShallowLoadsLeaveOutWhatOnlyTheChecksRead)
{
    auto const bytes = two_tagged_pages();
    Document const whole = load_at_depth(bytes, scoped_to(0, LoadDepth::Whole));
    Document const elements = load_at_depth(bytes, scoped_to(0, LoadDepth::Elements));
    Document const page_tree = load_at_depth(bytes, scoped_to(0, LoadDepth::PageTree));
    ObjRef const page {3, 0};

    auto const whole_codes = codes_of(whole.tags);
    EXPECT_NE(std::ranges::find(whole_codes, "struct-parent-missing"), whole_codes.end());
    EXPECT_FALSE(whole.objects.referrers_of(page).empty());
    EXPECT_FALSE(whole.tags.parent_tree.empty());

    EXPECT_EQ(codes_of(elements.tags), std::vector<std::string> {});
    EXPECT_EQ(elements.objects.objects.size(), whole.objects.objects.size());
    EXPECT_TRUE(elements.objects.referrers_of(page).empty());
    EXPECT_EQ(elements.tags.elements.size(), whole.tags.elements.size());
    EXPECT_TRUE(elements.tags.parent_tree.empty());

    EXPECT_TRUE(page_tree.objects.objects.empty());
    EXPECT_TRUE(page_tree.tags.elements.empty());
    EXPECT_EQ(page_tree.pages.size(), whole.pages.size());
    EXPECT_EQ(page_tree.diagnostics.size(), whole.raw.diagnostics.size());
}

// Every tagged file of the corpus: a few pages of each, the hits at up to 40
// points a page.
TEST(LoadDepthTest, ShallowLoadsOfTaggedCorpusFiles)
{
    QUORVEN_SKIP_WITHOUT_CORPUS();
    std::size_t pages = 0;
    for (auto const& entry : testkit::corpus_entries()) {
        if (!entry.is_pdf() || entry.category != "tagged") {
            continue;
        }
        SCOPED_TRACE(entry.file);
        auto const bytes = testkit::read_file(entry.path);
        ASSERT_TRUE(bytes);
        Document const whole = load_at_depth(*bytes, {});
        auto const count = static_cast<std::uint32_t>(whole.pages.size());
        std::set<std::uint32_t> const sampled {0u, count / 2, count == 0 ? 0u : count - 1};
        for (std::uint32_t const page : sampled) {
            if (page >= count) {
                continue;
            }
            Document const elements = load_at_depth(*bytes, scoped_to(page, LoadDepth::Elements));
            Document const page_tree = load_at_depth(*bytes, scoped_to(page, LoadDepth::PageTree));
            expect_page_answers(whole, elements, page_tree, page, 40);
            ++pages;
        }
    }
    EXPECT_GT(pages, 50u);
}

} // namespace
} // namespace quorven::core

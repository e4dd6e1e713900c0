// Hit tests and target paths over pages and tag trees built field by field.

#include <quorven/core/hit.h>

#include "core_printers.h"
#include "structure_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace quorven::core::view {
namespace {

using fixtures::TreeBuilder;
using T = SelectionTarget;

// Keeps order and duplicates, so a comparison also checks the ranking. As text, a failure reads
// like "glyph:0:2:1" (page, operator, glyph).
std::vector<std::string> keys(std::vector<SelectionTarget> const& targets)
{
    std::vector<std::string> out;
    for (auto const& target : targets) {
        out.push_back(target_key(target));
    }
    return out;
}

// Appends a sequence and keeps the page's lookup tables in step with it. parent is the position of
// an earlier or later sequence in page.marked and is not checked, which lets a test build a loop.
// The returned reference is good until the next call, as the vector may move its elements.
capture::MarkedSequence& add_marked(CapturedPage& page, std::optional<std::int32_t> mcid,
    std::optional<std::uint32_t> parent, std::uint32_t begin, bool artifact = false, std::string tag = "Span")
{
    capture::MarkedSequence sequence;
    sequence.index = static_cast<std::uint32_t>(page.marked.size());
    sequence.begin = begin;
    sequence.parent = parent;
    sequence.properties.tag = std::move(tag);
    sequence.properties.mcid = mcid;
    if (artifact) {
        sequence.properties.artifact = capture::ArtifactInfo {};
        // The sequence is not in page.marked yet, so the table needs one slot more than the
        // current size before it can be written.
        page.artifact_of.resize(page.marked.size() + 1);
        // Artifacts are numbered on their own: if sequence 2 is the first artifact, artifact_of[2]
        // is 0 and artifacts[0] is 2.
        page.artifact_of[sequence.index] = static_cast<std::uint32_t>(page.artifacts.size());
        page.artifacts.push_back(sequence.index);
    }
    if (mcid) {
        // Sequences that repeat an MCID queue up in the order they were added, so the first one
        // stays at the front.
        page.by_mcid[*mcid].push_back(sequence.index);
    }
    page.marked.push_back(std::move(sequence));
    // Gives a sequence that is not an artifact an empty slot, so that artifact_of has one entry
    // per sequence.
    page.artifact_of.resize(page.marked.size());
    return page.marked.back();
}

// marked is the sequence around the operator, not one it opens. The BDC that opens sequence 1
// inside sequence 0 is added with 0. ops and op_marked grow together and share positions.
void add_op(CapturedPage& page, std::string name, std::optional<std::uint32_t> marked)
{
    capture::CapturedOp op;
    op.name = std::move(name);
    op.exec_index = static_cast<std::uint32_t>(page.ops.size());
    page.ops.push_back(std::move(op));
    page.op_marked.push_back(marked);
}

// marked lists the enclosing sequences from the outermost inwards. The item's number is its
// position in page.items, which the index insists on. The returned reference is good until the
// next item is added.
capture::PaintItem& add_item(CapturedPage& page, capture::PaintKind kind, std::uint32_t op, capture::Box box,
    std::vector<std::uint32_t> marked = {}, std::uint32_t glyph = 0)
{
    capture::PaintItem item;
    item.kind = kind;
    // Drops the bits above max_item_op, so a larger operator number would be stored changed.
    item.op = op & capture::max_item_op;
    item.box = box;
    item.set_marked(std::move(marked));
    item.glyph.index = glyph;
    item.index = static_cast<std::uint32_t>(page.items.size());
    page.items.push_back(std::move(item));
    return page.items.back();
}

// With set false the box is marked as not set but keeps its rectangle, so code that looked at the
// rectangle alone would take it for a real one.
PageBox page_box(BoxKind kind, Rect rect, bool set = true)
{
    PageBox box;
    box.kind = kind;
    box.rect = rect;
    box.source = set ? BoxSource {BoxOwn {}} : BoxSource {BoxNotSet {BoxKind::CropBox}};
    return box;
}

// One page: a P element (MCID 2) holding a Span (MCID 3) whose operator 2
// shows two glyphs; operator 4 fills a rectangle, under a clip that covers
// the first glyph, inside an artifact sequence; the boxes are a media box, a smaller crop box and an
// unset trim box.
Document sample_document()
{
    // The elements become objects 100, 101 and 102 in the order they are added, which is where the
    // keys struct:100:0 to struct:102:0 come from.
    TreeBuilder builder;
    auto const section = builder.add("Sect");
    auto const paragraph = builder.add("P", section);
    builder.mcid(paragraph, 2);
    auto const span = builder.add("Span", paragraph);
    builder.mcid(span, 3);
    TagTree tree = builder.take();
    // Adds the way back from page and MCID to the element, which hit tests need to climb from
    // content to the tree.
    tree.mcid_owners[{0, 2}] = paragraph;
    tree.mcid_owners[{0, 3}] = span;
    Document document = fixtures::document_with(std::move(tree), 2);

    CapturedPage& page = *document.captured.edit(0);
    // Sequence 0 has MCID 2 and starts at operator 0; sequence 1 has MCID 3, lies in 0 and starts
    // at operator 1; sequence 2 is artifact 0 and starts at operator 3. Operators and items below
    // refer to these positions.
    add_marked(page, 2, std::nullopt, 0, false, "P");
    add_marked(page, 3, 0, 1);
    add_marked(page, std::nullopt, std::nullopt, 3, true, "Artifact");
    add_op(page, "BDC", std::nullopt);
    add_op(page, "BDC", 0);
    add_op(page, "Tj", 1);
    add_op(page, "BDC", std::nullopt);
    add_op(page, "re f", 2);
    // Both glyphs are 10 by 20, so their areas tie at 200, and they share the edge x = 20. A point
    // on that edge tests the rule for ties.
    add_item(page, capture::PaintKind::Glyph, 2, {10, 10, 20, 30}, {0, 1}, 0);
    add_item(page, capture::PaintKind::Glyph, 2, {20, 10, 30, 30}, {0, 1}, 1);
    // Covers every point the fill covers but paints nothing, so it would show up as an extra
    // candidate if clips were indexed.
    add_item(page, capture::PaintKind::Clip, 4, {0, 0, 1000, 1000}, {2});
    auto& fill = add_item(page, capture::PaintKind::Fill, 4, {0, 0, 100, 100}, {2});
    capture::GraphicsState clipped = capture::default_graphics_state();
    // The clip is smaller than the fill's box of 100 by 100: (40, 40) is in both, (70, 70) in the
    // box alone.
    clipped.clip = capture::Box {0, 0, 50, 50};
    fill.set_state(capture::GraphicsSnapshot(std::move(clipped)));
    page.glyphs_of.resize(page.marked.size());

    document.pages[0].boxes = {page_box(BoxKind::MediaBox, {0, 0, 600, 800}),
        page_box(BoxKind::CropBox, {0, 0, 300, 400}), page_box(BoxKind::TrimBox, {0, 0, 10, 10}, false)};
    document.pages[1].boxes = {page_box(BoxKind::MediaBox, {0, 0, 600, 800})};
    // Page 1 keeps its boxes but has no captured content.
    document.captured.set(1, std::nullopt);
    return document;
}

TEST(HitTest, LayersInTheirOrder)
{
    Document const document = sample_document();
    struct Case {
        char const* name;
        std::uint32_t page;
        PickMode mode;
        double x;
        double y;
        std::vector<std::string> hits;
    };
    // At (15, 20) the glyph of area 200 precedes the fill of 10000, and the crop box precedes the
    // larger media box. The fill is listed, but its artifact is not: marks and elements come from
    // the topmost item. At (20, 30) both glyphs hit, and the operator they share is named once,
    // after the first. The page closes each answer unless the document lacks it.
    Case const cases[] = {
        {"a glyph in all layers: content, its marked content innermost first, the elements, boxes", 0, PickMode::All,
            15, 20,
            {"glyph:0:2:0", "op:0:2", "op:0:4", "mc:0:3", "mc:0:2", "struct:102:0", "struct:101:0", "struct:100:0",
                "box:0:crop", "box:0:media", "page:0"}},
        {"the shared border of two glyphs of equal area: the later first", 0, PickMode::Content, 20, 30,
            {"glyph:0:2:1", "op:0:2", "glyph:0:2:0", "op:0:4", "page:0"}},
        {"tags: marked content and elements only", 0, PickMode::Tags, 15, 20,
            {"mc:0:3", "mc:0:2", "struct:102:0", "struct:101:0", "struct:100:0", "page:0"}},
        {"inside the clip of the fill, in its artifact", 0, PickMode::All, 40, 40,
            {"op:0:4", "artifact:0:0", "box:0:crop", "box:0:media", "page:0"}},
        {"artifacts only", 0, PickMode::Artifacts, 40, 40, {"artifact:0:0", "page:0"}},
        {"inside the fill's box but outside its clip", 0, PickMode::All, 70, 70,
            {"box:0:crop", "box:0:media", "page:0"}},
        {"tags on untagged content", 0, PickMode::Tags, 40, 40, {"page:0"}},
        {"the unset trim box does not count", 0, PickMode::Boxes, 5, 5, {"box:0:crop", "box:0:media", "page:0"}},
        {"inside the media box, outside the crop box", 0, PickMode::Boxes, 500, 700, {"box:0:media", "page:0"}},
        {"on the crop box's corner", 0, PickMode::Boxes, 300, 400, {"box:0:crop", "box:0:media", "page:0"}},
        {"annotations: the page alone", 0, PickMode::Annotations, 15, 20, {"page:0"}},
        {"off every box", 0, PickMode::All, -5, 900, {"page:0"}},
        {"a page not captured: its boxes and itself", 1, PickMode::All, 15, 20, {"box:1:media", "page:1"}},
        {"a point that is not a number", 0, PickMode::All, std::nan(""), 20, {"page:0"}},
        {"a page the document does not have", 2, PickMode::All, 15, 20, {}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(keys(hits_at(document, c.page, c.mode, c.x, c.y)), c.hits);
    }
}

TEST(HitTest, IndexLeavesOutClipsAndBoxesThatAreNotFinite)
{
    CapturedPage page;
    double const inf = std::numeric_limits<double>::infinity();
    add_op(page, "f", std::nullopt);
    add_item(page, capture::PaintKind::Fill, 0, {-inf, -inf, inf, inf});
    add_item(page, capture::PaintKind::Fill, 0, {0, std::nan(""), 10, 10});
    add_item(page, capture::PaintKind::Clip, 0, {0, 0, 10, 10});
    // Corners in either order.
    add_item(page, capture::PaintKind::Shading, 0, {10, 10, 0, 0});
    auto const index = hit_index_init(page);
    // Four items went in and only the shading stays.
    EXPECT_EQ(hit_index_size(*index), 1u);
    // The point is a corner of the box, so this also shows that edges count as inside.
    auto const found = hit_candidates(*index, 0, 10);
    ASSERT_EQ(found.size(), 1u);
    // An entry names the item by its position on the page, 3, not by its place in the index, where
    // it stands alone.
    EXPECT_EQ(found[0].item, 3u);
    EXPECT_EQ(found[0].box, (capture::Box {0, 0, 10, 10}));
    EXPECT_EQ(found[0].area, 100.0);
    // The same index on later calls; a copy of the page builds its own.
    EXPECT_EQ(hit_index_init(page), index);
    // A copy can be edited apart from its source, so an index shared between them could describe
    // the wrong items.
    CapturedPage const copy = page;
    EXPECT_NE(hit_index_init(copy), index);
    // No items give an empty index, not a null one.
    EXPECT_EQ(hit_index_size(*build_hit_index({})), 0u);
}

TEST(HitTest, ItemsThatDoNotCarryTheirNumberAreDropped)
{
    Document document = sample_document();
    // Must come before the first hit test, which builds the index. Item 0 now claims to be item 7
    // and is left out. The second glyph starts at x = 20, so at (15, 20) operator 2 vanishes along
    // with its glyph and the fill is on top.
    document.captured.edit(0)->items[0].index = 7;
    EXPECT_EQ(keys(hits_at(document, 0, PickMode::Content, 15, 20)), (std::vector<std::string> {"op:0:4", "page:0"}));
}

TEST(HitTest, SortOrders)
{
    // The areas in input order are 4, 2, 4, NaN and 0 for items 1, 0, 5, 2 and 3. Smaller areas
    // come first, item 5 beats item 1 on the tie at 4, and NaN goes last. NaN needs its own rule,
    // because with a plain less-than it would break the ordering that sorting requires.
    std::vector<HitEntry> entries {{std::nullopt, 4, {}, 1}, {std::nullopt, 2, {}, 0}, {std::nullopt, 4, {}, 5},
        {std::nullopt, std::nan(""), {}, 2}, {std::nullopt, 0, {}, 3}};
    sort_hits(entries);
    std::vector<std::uint32_t> items;
    for (auto const& entry : entries) {
        items.push_back(entry.item);
    }
    EXPECT_EQ(items, (std::vector<std::uint32_t> {3, 0, 5, 1, 2}));

    // The art box has area 25 and moves to the front. The other two tie at 100 and come out in the
    // order they went in.
    std::vector<PageBox> boxes {page_box(BoxKind::MediaBox, {0, 0, 10, 10}), page_box(BoxKind::CropBox, {0, 0, 10, 10}),
        page_box(BoxKind::ArtBox, {0, 0, 5, 5})};
    sort_boxes_by_area(boxes);
    EXPECT_EQ(boxes[0].kind, BoxKind::ArtBox);
    EXPECT_EQ(boxes[1].kind, BoxKind::MediaBox);
    EXPECT_EQ(boxes[2].kind, BoxKind::CropBox);
}

TEST(HitTest, ThreadsShareOneIndex)
{
    // No index is requested before the threads start, so they compete to build the first one.
    Document const document = sample_document();
    // One slot per thread, sized in advance, so the threads write without a lock.
    std::vector<std::shared_ptr<HitIndex const>> seen(8);
    std::vector<std::vector<SelectionTarget>> answers(8);
    {
        // The inner block ends the life of the jthreads, which joins them; the results are read
        // only after that.
        std::vector<std::jthread> threads;
        for (std::size_t i = 0; i < seen.size(); ++i) {
            // i is captured by value because the loop changes it while the threads run.
            threads.emplace_back([&, i] {
                answers[i] = hits_at(document, 0, PickMode::All, 15, 20);
                seen[i] = hit_index_init(*document.captured.at(0));
            });
        }
    }
    for (std::size_t i = 1; i < seen.size(); ++i) {
        // Compares pointers: all threads must have been given the same index, not merely equal
        // ones.
        EXPECT_EQ(seen[i], seen[0]);
        EXPECT_EQ(answers[i], answers[0]);
    }
}

TEST(TargetPathTest, Paths)
{
    Document document = sample_document();
    // An operator inside a Span with MCID 5, inside an artifact, inside a
    // BMC sequence tagged X: the X sequence gives nothing.
    CapturedPage& page = *document.captured.edit(0);
    // These become sequences 3 to 6, each the parent of the next. The artifact is number 1, since
    // the sample already has number 0.
    add_marked(page, std::nullopt, std::nullopt, 5, false, "X");
    add_marked(page, std::nullopt, 3, 6, true, "Artifact");
    add_marked(page, 5, 4, 7);
    // MCID 3 again, later: paths use the first sequence that carries it.
    add_marked(page, 3, 5, 8);
    // Operators 5 to 8. Each opening operator carries the sequence outside the one it opens, so
    // the BDC that opens the artifact has 3, the X sequence.
    add_op(page, "BMC", std::nullopt);
    add_op(page, "BDC", 3);
    add_op(page, "BDC", 4);
    add_op(page, "f", 5);
    struct Case {
        char const* name;
        SelectionTarget target;
        std::vector<std::string> path;
    };
    // MCID 3 is carried by sequences 1 and 6. Using sequence 1 gives mc:0:2 before mc:0:3; using 6
    // would lead through artifact 1 and MCID 5 instead. A target that cannot be found still gets a
    // path, made of what its own fields say, so an unknown operator 99 lies directly under its
    // page.
    Case const cases[] = {
        {"the document", T::Document {}, {"doc"}},
        {"a page", T::Page {0}, {"doc", "page:0"}},
        {"a page box", T::PageBox {0, BoxKind::CropBox}, {"doc", "page:0", "box:0:crop"}},
        {"an element three levels down", T::StructElem {{102, 0}},
            {"doc", "struct:100:0", "struct:101:0", "struct:102:0"}},
        {"a root element", T::StructElem {{100, 0}}, {"doc", "struct:100:0"}},
        {"an element not in the tree", T::StructElem {{999, 0}}, {"doc", "struct:999:0"}},
        {"an object the file does not have", T::Object {{999, 0}}, {"doc", "obj:999:0"}},
        {"marked content in marked content", T::MarkedContent {0, 3}, {"doc", "page:0", "mc:0:2", "mc:0:3"}},
        {"an artifact", T::Artifact {0, 1}, {"doc", "page:0", "artifact:0:1"}},
        {"an operator in a Span in an artifact in X", T::Operator {0, 8},
            {"doc", "page:0", "artifact:0:1", "mc:0:5", "op:0:8"}},
        {"a BDC: the sequence around it, not the one it opens", T::Operator {0, 1},
            {"doc", "page:0", "mc:0:2", "op:0:1"}},
        {"a glyph: its operator just before it", T::Glyph {0, 2, 1},
            {"doc", "page:0", "mc:0:2", "mc:0:3", "op:0:2", "glyph:0:2:1"}},
        {"an operator the page does not have", T::Operator {0, 99}, {"doc", "page:0", "op:0:99"}},
        {"content of a page not captured", T::MarkedContent {1, 3}, {"doc", "page:1", "mc:1:3"}},
        {"content of a page the document does not have", T::Glyph {9, 1, 0},
            {"doc", "page:9", "op:9:1", "glyph:9:1:0"}},
        {"a diagnostic", T::Diagnostic {4}, {"doc", "diag:4"}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(keys(target_path(document, c.target)), c.path);
    }
}

TEST(TargetPathTest, ChainsOfDamagedParentsEnd)
{
    CapturedPage page;
    // A page without sequences gives an empty chain even though an index is passed.
    EXPECT_TRUE(marked_content_chain(page, 0).empty());
    // Sequence 0 names 1 as its parent and 1 names 0, a loop that following parents alone would
    // never leave.
    add_marked(page, 1, 1, 0);
    add_marked(page, 2, 0, 1);
    // The chain runs from the given sequence outwards and ends before a sequence would repeat.
    EXPECT_EQ(marked_content_chain(page, 1), (std::vector<std::uint32_t> {1, 0}));
    EXPECT_EQ(marked_content_chain(page, std::nullopt), (std::vector<std::uint32_t> {}));
    // An index past the sequences starts the chain and ends it.
    EXPECT_EQ(marked_content_chain(page, 7), (std::vector<std::uint32_t> {7}));
}

} // namespace
} // namespace quorven::core::view

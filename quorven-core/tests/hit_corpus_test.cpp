// Hit tests at the centre of every glyph of every corpus page, and the
// target paths of every node of the tags and content trees of corpus files.

#include <quorven/core/hit.h>
#include <quorven/core/tree.h>

#include <quorven/testing/corpus.h>

#include "corpus_differences.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iostream>
#include <optional>
#include <ranges>
#include <string>
#include <vector>

namespace quorven::core::view {
namespace {

using core::testing::load_entry;

using T = SelectionTarget;

// One NaN or infinite coordinate rejects the whole box. check_page relies on this before it takes
// a midpoint, since a box from minus to plus infinity would give NaN as its centre.
bool finite(capture::Box box)
{
    return std::isfinite(box.x0) && std::isfinite(box.y0) && std::isfinite(box.x1) && std::isfinite(box.y1);
}

// Takes the corners in either order and counts the edges as inside: {10, 10, 0, 0} holds the point
// (0, 10). A clip is passed here without a finite() test; infinite edges still compare correctly.
bool inside(capture::Box box, double x, double y)
{
    return std::min(box.x0, box.x1) <= x && x <= std::max(box.x0, box.x1) && std::min(box.y0, box.y1) <= y
        && y <= std::max(box.y0, box.y1);
}

// What the index must find: every painting item with a finite box that
// holds the point, and whose clip (if any) holds it too.
std::size_t scanned_candidates(CapturedPage const& page, double x, double y)
{
    // A plain pass over all items of the page, sharing no code with the index, so the two can
    // disagree. Its cost grows with the item count, which is why check_page calls it for a sample
    // of glyphs only.
    return static_cast<std::size_t>(std::ranges::count_if(page.items, [&](capture::PaintItem const& item) {
        return item.paints() && finite(item.box) && inside(item.box, x, y)
            && (!item.clip() || inside(*item.clip(), x, y));
    }));
}

// Only a glyph item has a target of its own. Items of other kinds map to their operator, so
// several items painted by one operator share one target.
T target_of(std::uint32_t page, capture::PaintItem const& item)
{
    if (item.kind == capture::PaintKind::Glyph) {
        return T::Glyph {page, item.op, item.glyph.index};
    }
    return T::Operator {page, item.op};
}

std::string fmt_where(std::uint32_t page, capture::PaintItem const& item)
{
    return fmt::format("page {} item {} (operator {}, glyph {})", page, item.index, item.op, item.glyph.index);
}

// Running totals for all pages of all documents. Unless an assertion ends a page early, glyphs
// equals first + under_smaller + clipped_away; scanned overlaps the first two and is not part of
// that sum.
struct GlyphTally {
    std::size_t glyphs = 0;
    std::size_t first = 0;
    std::size_t under_smaller = 0;
    std::size_t clipped_away = 0;
    std::size_t scanned = 0;
};

// Each glyph is first at its centre unless a smaller item, or one of equal
// area painted later, holds the centre too; its operator follows it; in the
// tags layer its innermost marked content comes first, then the element
// that owns it, then that element's parent.
void check_page(Document const& document, std::uint32_t page_index, std::size_t sample, GlyphTally& tally)
{
    // The page reference below is taken through page_ref, which therefore stays in scope for the
    // whole function.
    auto const page_ref = document.captured[page_index];
    CapturedPage const& page = *page_ref;
    auto const index = hit_index_init(page);
    for (capture::PaintItem const& item : page.items) {
        // The item's number is later compared with candidate numbers, and those are used as
        // positions in page.items, so a number past the end takes no part. Skipped items are not
        // counted in the tally.
        if (item.kind != capture::PaintKind::Glyph || !finite(item.box) || item.index >= page.items.size()) {
            continue;
        }
        // The midpoint does not depend on the order of the corners: x0 = 10 and x1 = 20 give 15,
        // and so do 20 and 10.
        double const x = (item.box.x0 + item.box.x1) / 2;
        double const y = (item.box.y0 + item.box.y1) / 2;
        ++tally.glyphs;
        // A clip that misses the centre keeps the glyph out of the candidates there, so it must
        // leave the loop before the assertion that it is found.
        if (item.clip() && !inside(*item.clip(), x, y)) {
            ++tally.clipped_away;
            continue;
        }
        auto const where = fmt_where(page_index, item);
        auto const candidates = hit_candidates(*index, x, y);
        // Clipped glyphs advance the count too. With a sample of 53 the scan is due at glyphs 53,
        // 106 and so on, and if the 53rd is clipped away its scan is dropped, not moved to the
        // 54th.
        if (tally.glyphs % sample == 0) {
            ++tally.scanned;
            // Only the numbers of candidates are compared; the find below checks that the glyph
            // itself is among them. A failed ASSERT returns from check_page alone, so the caller
            // goes on with the next page.
            ASSERT_EQ(candidates.size(), scanned_candidates(page, x, y)) << where;
        }
        auto const own = std::ranges::find(candidates, item.index, &HitEntry::item);
        // Has to be an ASSERT, because own is dereferenced further down when another item lies on
        // top.
        ASSERT_NE(own, candidates.end()) << where;
        HitEntry const& top = candidates.front();
        auto const hits = hits_at(document, page_index, PickMode::Content, x, y);
        // The shortest possible answer is one painted target and the page, so front() and back()
        // are different entries.
        ASSERT_GE(hits.size(), 2u) << where;
        EXPECT_EQ(hits.front(), target_of(page_index, page.items[top.item])) << where;
        EXPECT_EQ(hits.back(), T::Page {page_index}) << where;
        EXPECT_NE(std::ranges::find(hits, target_of(page_index, item)), hits.end()) << where;
        // Two ways to lose the first place: a smaller area, or the same area and a higher item
        // number. If items 4 and 7 both have area 100, item 7 comes first.
        if (top.item != item.index) {
            ++tally.under_smaller;
            EXPECT_TRUE(top.area < own->area || (top.area == own->area && top.item > item.index)) << where;
            continue;
        }
        ++tally.first;
        // The second place is known only when this glyph is on top, since its operator then comes
        // straight after it. Under another item, that item's targets come first.
        EXPECT_EQ(hits[1], (T::Operator {page_index, item.op})) << where;

        auto const tags = hits_at(document, page_index, PickMode::Tags, x, y);
        ASSERT_FALSE(tags.empty()) << where;
        EXPECT_EQ(tags.back(), T::Page {page_index}) << where;
        // marked() lists sequences from the outermost inwards, so the search runs backwards and
        // stops at the nearest one with an MCID. Sequences without one, such as artifacts, are
        // passed over. The range test comes first because the numbers are used as positions in
        // page.marked.
        auto const innermost = std::ranges::find_if(std::views::reverse(item.marked()), [&](std::uint32_t sequence) {
            return sequence < page.marked.size() && page.marked[sequence].properties.mcid.has_value();
        });
        // With no MCID around the glyph there is nothing to link it to the tag tree, and the page
        // is the only answer.
        if (innermost == std::views::reverse(item.marked()).end()) {
            EXPECT_EQ(tags.size(), 1u) << where;
            continue;
        }
        auto const mcid = *page.marked[*innermost].properties.mcid;
        EXPECT_EQ(tags.front(), (T::MarkedContent {page_index, mcid})) << where;
        auto const owner = document.tags.mcid_owners.find({page_index, mcid});
        // Marked content that no element claims is valid input here; the MCID has been checked and
        // there is no element to look for.
        if (owner == document.tags.mcid_owners.end()) {
            continue;
        }
        auto const& element = document.tags.elements[owner->second];
        auto const at = std::ranges::find(tags, T {T::StructElem {element.object}});
        ASSERT_NE(at, tags.end()) << where;
        // Several marked contents may precede the owner when sequences nest, but no other kind of
        // target, in particular no other element, may come before it.
        EXPECT_TRUE(std::all_of(tags.begin(), at, [](T const& t) { return t.is<T::MarkedContent>(); })) << where;
        // parent is a position in tags.elements, while targets carry the element's object, hence
        // the lookup. A root element has no parent and ends the check.
        if (element.parent) {
            ASSERT_NE(at + 1, tags.end()) << where;
            EXPECT_EQ(*(at + 1), T {T::StructElem {document.tags.elements[*element.parent].object}}) << where;
        }
    }
}

TEST(HitCorpusTest, EveryGlyphIsHitAtItsCentre)
{
    QUORVEN_SKIP_WITHOUT_CORPUS();
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // Each check against a scan visits all items of the page, so sanitizer builds, which run
    // slower, check fewer glyphs.
    std::size_t const sample = 997;
#else
    std::size_t const sample = 53;
#endif
    GlyphTally tally;
    std::size_t pages = 0;
    for (auto const& entry : testkit::corpus_entries()) {
        if (!entry.is_pdf()) {
            continue;
        }
        auto const document = load_entry(entry);
        // An entry that does not load is skipped without a failure; the lower bound at the end of
        // the test catches a run in which too little was loaded.
        if (!document) {
            continue;
        }
        SCOPED_TRACE(entry.file);
        for (std::uint32_t page = 0; page < document->captured.size(); ++page) {
            // captured and pages can differ in length, and a captured slot can be empty.
            // check_page dereferences the slot, so both are tested first.
            if (page < document->pages.size() && document->captured[page]) {
                ++pages;
                check_page(*document, page, sample, tally);
            }
        }
    }
    std::cout << "glyphs " << tally.glyphs << " on " << pages << " pages: first at their centre " << tally.first
              << ", under a smaller or later item " << tally.under_smaller << ", clipped away " << tally.clipped_away
              << "; candidates checked against a scan at " << tally.scanned << "\n";
    // Keeps the test from passing on next to no glyphs.
    EXPECT_GT(tally.first, 10000u);
}

// The tree's ancestors of each node, outermost first.
using Visit = std::function<void(TreeNode const&, std::vector<TreeNode const*> const&)>;

// Visits a node before its children. The push and pop are paired, so ancestors leaves as it came
// in and one vector can serve several walks. It holds pointers into the tree, which must stay
// alive and unchanged until the walk returns.
void walk(std::vector<TreeNode> const& nodes, std::vector<TreeNode const*>& ancestors, Visit const& visit)
{
    for (TreeNode const& node : nodes) {
        // Runs before the push, so a node is not listed among its own ancestors.
        visit(node, ancestors);
        ancestors.push_back(&node);
        walk(node.children, ancestors, visit);
        ancestors.pop_back();
    }
}

// The marked content or artifact that the sequence an operator opens stands
// for.
std::optional<T> opened_target(CapturedPage const& page, std::uint32_t page_index, T const& node)
{
    // Gives nothing for a node that is not an operator, an operator that opens no sequence, or a
    // sequence number out of range.
    auto const* op = node.get_if<T::Operator>();
    if (!op) {
        return std::nullopt;
    }
    auto const opened = page.opened_by.find(op->exec_index);
    if (opened == page.opened_by.end() || opened->second >= page.marked.size()) {
        return std::nullopt;
    }
    auto const& sequence = page.marked[opened->second];
    // The MCID is tried first, so an artifact sequence that also has one counts as marked content.
    if (sequence.properties.mcid) {
        return T::MarkedContent {page_index, *sequence.properties.mcid};
    }
    // An artifact target carries the artifact's own number on the page, which artifact_of looks up
    // from the sequence number.
    if (sequence.is_artifact() && page.artifact_of[sequence.index]) {
        return T::Artifact {page_index, *page.artifact_of[sequence.index]};
    }
    return std::nullopt;
}

TEST(HitCorpusTest, BreadcrumbsFollowTheTrees)
{
    QUORVEN_SKIP_WITHOUT_CORPUS();
    // Dereferenced without a test, so it has to stay below the skip.
    auto const corpus = *testkit::corpus_dir();
    std::size_t checked = 0;
    std::size_t nested = 0;
    for (auto const* file : {"tagged/latextag__stem-article-2col-af.pdf", "tagged/pdfjs__pdfjs_wikipedia.pdf",
             "tagged/plumber__word365_structure.pdf"}) {
        SCOPED_TRACE(file);
        testkit::CorpusEntry entry;
        entry.file = file;
        entry.path = corpus / file;
        auto const document = load_entry(entry);
        // These files are named one by one, so a failed load fails the test here instead of being
        // skipped.
        ASSERT_TRUE(document.has_value());
        std::vector<TreeNode const*> ancestors;

        // Tags: an element's path is its element ancestors in the tree; a
        // marked-content reference hangs under its page.
        walk(navigation_tree(*document, {TreeKind::Tree::Tags, 0}), ancestors,
            [&](TreeNode const& node, std::vector<TreeNode const*> const& above) {
                auto const path = target_path(*document, node.id);
                auto const where = target_key(node.id);
                // Inside the visitor a failed ASSERT leaves only this call; the walk continues
                // with the next node.
                ASSERT_GE(path.size(), 1u) << where;
                EXPECT_EQ(path.front(), T {T::Document {}}) << where;
                EXPECT_EQ(path.back(), node.id) << where;
                ++checked;
                if (node.id.is<T::StructElem>()) {
                    std::vector<T> expected {T::Document {}};
                    // Other kinds of node above the element are left out, so the expected path is
                    // the document, the enclosing elements from the root down, and the element
                    // itself.
                    for (auto const* ancestor : above) {
                        if (ancestor->id.is<T::StructElem>()) {
                            expected.push_back(ancestor->id);
                        }
                    }
                    expected.push_back(node.id);
                    EXPECT_EQ(path, expected) << where;
                } else if (auto const* content = node.id.get_if<T::MarkedContent>()) {
                    // Document, page and the content itself make three. Enclosing marked content
                    // can lie between the last two, so only the second entry is pinned down.
                    ASSERT_GE(path.size(), 3u) << where;
                    EXPECT_EQ(path[1], T {T::Page {content->page}}) << where;
                }
            });

        // Content: an operator's path is its page, then the marked content
        // and artifacts that the operators above it in the tree open.
        for (std::uint32_t page = 0; page < document->captured.size(); ++page) {
            if (!document->captured[page]) {
                continue;
            }
            auto const captured_ref = document->captured[page];
            CapturedPage const& captured = *captured_ref;
            walk(navigation_tree(*document, {TreeKind::Tree::Content, page}), ancestors,
                [&](TreeNode const& node, std::vector<TreeNode const*> const& above) {
                    // Nodes of other kinds are not checked, but walk still descends into them and
                    // lists them as ancestors.
                    if (!node.id.is<T::Operator>()) {
                        return;
                    }
                    auto const where = target_key(node.id);
                    std::vector<T> expected {T::Document {}, T::Page {page}};
                    for (auto const* ancestor : above) {
                        // Nested sequences can stand for the same target. It is kept once, at its
                        // outermost place.
                        if (auto target = opened_target(captured, page, ancestor->id);
                            target && std::ranges::find(expected, *target) == expected.end()) {
                            expected.push_back(*target);
                        }
                    }
                    // Document and page are two entries, so more means at least one enclosing
                    // sequence. The test must precede the push of the node, which would bring each
                    // path to three.
                    if (expected.size() > 2) {
                        ++nested;
                    }
                    expected.push_back(node.id);
                    EXPECT_EQ(target_path(*document, node.id), expected) << where;
                    ++checked;
                });
        }
    }
    std::cout << checked << " nodes, " << nested << " operators inside marked content\n";
    // Both bounds guard against trees that come out empty or flat, for which the comparisons above
    // would prove little.
    EXPECT_GT(checked, 1000u);
    EXPECT_GT(nested, 500u);
}

} // namespace
} // namespace quorven::core::view

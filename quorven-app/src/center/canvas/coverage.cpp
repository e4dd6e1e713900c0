/*
 * Sorts what a page paints into tagged, artifact and untagged items and keeps the result per page.
 * compute_coverage depends only on the captured page: one pass classifies the painting items and
 * gathers the operators behind untagged ones, and a later step turns that list into boxes, so the
 * classifying must come first. page_coverage wraps it with the map in DerivedViews and runs it
 * only once the page's capture is ready.
 */
#include "center/canvas/coverage.h"

#include "state/derived_views.h"

#include <quorven/core/document.h>
#include <quorven/raw/parser.h>

#include <algorithm>
#include <limits>

namespace quorven::app::canvas {

namespace {

using core::capture::PaintItem;
using core::capture::PaintKind;

enum class Mark : std::uint8_t { Tagged, Artifact, Untagged };

// An artifact at any nesting depth wins over a tag, so it returns at once while an MCID is only
// remembered. An item inside a sequence with MCID 3 and an artifact is an Artifact; one inside
// sequences that have neither is Untagged.
Mark mark_of(core::CapturedPage const& page, PaintItem const& item)
{
    bool tagged = false;
    for (std::uint32_t const sequence : item.marked()) {
        if (sequence >= page.marked.size()) {
            continue;
        }
        core::capture::MarkedSequence const& marked = page.marked[sequence];
        if (marked.is_artifact()) {
            return Mark::Artifact;
        }
        tagged = tagged || marked.properties.mcid.has_value();
    }
    return tagged ? Mark::Tagged : Mark::Untagged;
}

// Runs for every item, including those that paint nothing, so these counts need not add up to
// `painted`. A fill with a stroke is one path, and clips are left out.
void count_kind(PageCoverage& coverage, PaintKind kind)
{
    switch (kind) {
    case PaintKind::Fill:
    case PaintKind::Stroke:
    case PaintKind::FillStroke:
        ++coverage.paths;
        break;
    case PaintKind::Image:
        ++coverage.images;
        break;
    case PaintKind::Shading:
        ++coverage.shadings;
        break;
    case PaintKind::Glyph:
        ++coverage.glyphs;
        break;
    case PaintKind::Clip:
        break;
    }
}

core::Rect to_rect(core::capture::Box const& box)
{
    return {box.x0, box.y0, box.x1, box.y1};
}

core::Rect unite(core::Rect const& a, core::capture::Box const& b)
{
    return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

// Gathers pointers into `page.ops`, so nothing is copied while searching. Runs from sources A, A,
// B, A give two entries: the last A starts a new run but is found in `seen`.
std::uint32_t distinct_sources(core::CapturedPage const& page)
{
    std::vector<core::capture::ContentSource const*> seen;
    core::capture::ContentSource const* last = nullptr;
    for (core::capture::CapturedOp const& op : page.ops) {
        // Operators of one stream come in runs; most need no search.
        if (last != nullptr && *last == op.source) {
            continue;
        }
        last = &op.source;
        if (std::ranges::none_of(
                seen, [&](core::capture::ContentSource const* source) { return *source == op.source; })) {
            seen.push_back(&op.source);
        }
    }
    return raw::saturate_u32(seen.size());
}

} // namespace

PageCoverage compute_coverage(core::CapturedPage const& page)
{
    PageCoverage coverage;
    for (PaintItem const& item : page.items) {
        if (!item.paints()) {
            continue;
        }
        switch (mark_of(page, item)) {
        case Mark::Artifact:
            ++coverage.artifact;
            break;
        case Mark::Tagged:
            ++coverage.tagged;
            break;
        case Mark::Untagged:
            ++coverage.untagged;
            // Comparing with the last entry is enough while an operator's items are adjacent:
            // items of operators 4, 4, 7 give 4, 7.
            if (coverage.untagged_ops.empty() || coverage.untagged_ops.back() != item.op) {
                coverage.untagged_ops.push_back(item.op);
            }
            break;
        }
        ++coverage.painted;
    }
    coverage.marked = raw::saturate_u32(static_cast<std::size_t>(std::ranges::count_if(page.marked,
        [](core::capture::MarkedSequence const& sequence) { return sequence.properties.mcid.has_value(); })));
    coverage.operators = raw::saturate_u32(page.ops.size());
    coverage.sources = distinct_sources(page);
    for (std::uint32_t const index : coverage.untagged_ops) {
        // An operator whose position doesn't match its exec_index stays in `untagged_ops` but gets
        // no box, so the two lists can differ in length; each box carries its operator's index.
        if (index >= page.ops.size() || page.ops[index].exec_index != index) {
            continue;
        }
        core::capture::CapturedOp const& op = page.ops[index];
        std::optional<core::Rect> box;
        // Widened before adding, then cut to the item count, so the range can't run past the
        // items.
        std::size_t const end = std::min<std::size_t>(std::size_t {op.first_item} + op.item_count, page.items.size());
        for (std::size_t i = op.first_item; i < end; ++i) {
            PaintItem const& item = page.items[i];
            if (item.paints()) {
                box = box ? unite(*box, item.box) : to_rect(item.box);
            }
        }
        if (box) {
            coverage.untagged_boxes.push_back({index, *box});
        }
    }
    for (PaintItem const& item : page.items) {
        count_kind(coverage, item.kind);
    }
    return coverage;
}

} // namespace quorven::app::canvas

namespace quorven::app::state {

// A pending capture returns null without storing anything, so a later call tries again. Otherwise
// an entry is stored, empty if there is no capture, and that page isn't tried again while the
// entry lasts.
canvas::PageCoverage const* page_coverage(DerivedViews& views, core::Document const& document, std::uint32_t page)
{
    auto found = views.coverage.find(page);
    if (found == views.coverage.end()) {
        std::optional<canvas::PageCoverage> coverage;
        auto const captured = page < document.pages.size() ? document.captured.ready(page) : core::CapturedPageRef {};
        if (captured) {
            coverage = canvas::compute_coverage(*captured);
        } else if (document.captured.pending(page)) {
            // Worked out once the capture has arrived.
            return nullptr;
        }
        found = views.coverage.emplace(page, std::move(coverage)).first;
    }
    return found->second ? &*found->second : nullptr;
}

} // namespace quorven::app::state

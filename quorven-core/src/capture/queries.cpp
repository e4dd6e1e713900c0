// Questions about captured operators: whether an operator paints, the next
// one that does, what it covers and what covers it, and the forms around it.

#include <quorven/core/capture.h>
#include <quorven/raw/parser.h>

#include <algorithm>
#include <cmath>
#include <compare>
#include <limits>
#include <span>

namespace quorven::core::capture {

namespace {

// A page number past the end gives the same empty reference as a page without a capture, so
// callers have a single test to make before they use it.
CapturedPageRef page_of(CapturedPages const& pages, std::uint32_t page)
{
    return page < pages.size() ? pages[page] : CapturedPageRef {};
}

// The record at position `op` must also carry `op` as its `exec_index`; when the two disagree the
// answer is null, not some other operator. The pointer leads into `page.ops`, so it holds only as
// long as the page does.
CapturedOp const* op_of(CapturedPage const& page, std::uint32_t op)
{
    if (op >= page.ops.size() || page.ops[op].exec_index != op) {
        return nullptr;
    }
    return &page.ops[op];
}

// The operator's run of items; empty when it painted nothing or the run
// reaches past the page's items.
std::span<PaintItem const> items_of(CapturedPage const& page, CapturedOp const& op)
{
    // Added in 64 bits, because a 32-bit sum could wrap round to a small number and pass the range
    // check below.
    std::uint64_t const end = std::uint64_t {op.first_item} + op.item_count;
    if (!op.painted || end > page.items.size()) {
        return {};
    }
    return std::span<PaintItem const>(page.items).subspan(op.first_item, op.item_count);
}

// Having items is not enough: one of them must paint. An empty run gives false.
bool has_painting_item(CapturedPage const& page, CapturedOp const& op)
{
    return std::ranges::any_of(items_of(page, op), &PaintItem::paints);
}

// The item's box cut by its clip; the minimum and maximum ignore a NaN.
Box visible_box(PaintItem const& item)
{
    if (!item.clip()) {
        return item.box;
    }
    Box const& clip = *item.clip();
    Box box;
    box.x0 = std::fmax(item.box.x0, clip.x0);
    box.y0 = std::fmax(item.box.y0, clip.y0);
    // The far edge is never let below the near one, so a clip that misses the box leaves zero
    // width, not a negative one: x 0 to 10 under a clip of 20 to 30 gives 20 to 20.
    box.x1 = std::fmax(std::fmin(item.box.x1, clip.x1), box.x0);
    box.y1 = std::fmax(std::fmin(item.box.y1, clip.y1), box.y0);
    return box;
}

// Strict comparisons: boxes that merely share an edge do not overlap, nor does one with a NaN
// edge. A box of zero width lying inside the other still counts.
bool overlaps(Box const& v, Box const& u)
{
    return v.x0 < u.x1 && u.x0 < v.x1 && v.y0 < u.y1 && u.y0 < v.y1;
}

// Plain `<` is no valid sort order once a NaN is present; `strong_order` ranks every double.
bool total_less(double a, double b)
{
    return std::strong_order(a, b) < 0;
}

// The area of the union of `boxes`, by a sweep over their x edges.
double union_area(std::vector<Box> const& boxes)
{
    // The distinct x edges cut the plane into vertical strips. Boxes 0 to 2 and 1 to 3, both of
    // height 1, give the edges 0, 1, 2, 3 and three strips of area 1, so the shared middle counts
    // once.
    std::vector<double> xs;
    xs.reserve(boxes.size() * 2);
    for (auto const& box : boxes) {
        xs.push_back(box.x0);
        xs.push_back(box.x1);
    }
    std::ranges::sort(xs, total_less);
    auto const repeated = std::ranges::unique(xs, [](double a, double b) { return std::strong_order(a, b) == 0; });
    xs.erase(repeated.begin(), repeated.end());
    if (xs.size() < 2) {
        return 0;
    }
    double area = 0;
    std::vector<std::pair<double, double>> spans;
    for (std::size_t i = 0; i + 1 < xs.size(); ++i) {
        double const xa = xs[i];
        double const xb = xs[i + 1];
        spans.clear();
        for (auto const& box : boxes) {
            // Every box edge is also a strip edge, so a box either spans the strip fully or is
            // outside it.
            if (box.x0 <= xa && xb <= box.x1 && box.y1 > box.y0) {
                spans.emplace_back(box.y0, box.y1);
            }
        }
        std::ranges::sort(spans, [](auto const& a, auto const& b) { return total_less(a.first, b.first); });
        double covered = 0;
        double end = -std::numeric_limits<double>::infinity();
        for (auto const& [y0, y1] : spans) {
            // With the spans sorted by lower edge, only the part above `end` is new: 0 to 4 and
            // then 2 to 6 add 4 and 2, and a span nested in them adds 0.
            covered += std::max(0.0, y1 - std::max(y0, end));
            end = std::max(end, y1);
        }
        area += covered * (xb - xa);
    }
    return area;
}

// Wrapping to 0 would make a range start at the page's first operator.
std::uint32_t saturating_next(std::uint32_t value)
{
    return value == std::numeric_limits<std::uint32_t>::max() ? value : value + 1;
}

} // namespace

// False also when the page or operator is not found, so false alone does not prove that the
// operator paints.
bool op_paints_nothing(CapturedPages const& pages, std::uint32_t page, std::uint32_t op)
{
    CapturedPageRef const captured = page_of(pages, page);
    CapturedOp const* found = captured ? op_of(*captured, op) : nullptr;
    return found && !has_painting_item(*captured, *found);
}

// The search leaves out `op` itself, stays on the page and does not wrap round at its ends.
std::optional<std::uint32_t> step_painting_op(
    CapturedPages const& pages, std::uint32_t page, std::uint32_t op, bool forward)
{
    CapturedPageRef const captured = page_of(pages, page);
    if (!captured || !op_of(*captured, op)) {
        return std::nullopt;
    }
    auto paints = [&](std::size_t j) {
        CapturedOp const* candidate = op_of(*captured, static_cast<std::uint32_t>(j));
        return candidate && has_painting_item(*captured, *candidate);
    };
    if (forward) {
        for (std::size_t j = std::size_t {op} + 1; j < captured->ops.size(); ++j) {
            if (paints(j)) {
                return static_cast<std::uint32_t>(j);
            }
        }
    } else {
        // Tests before it decrements, so the first index tried is `op` - 1, the last is 0, and an
        // `op` of 0 tries none.
        for (std::size_t j = op; j-- > 0;) {
            if (paints(j)) {
                return static_cast<std::uint32_t>(j);
            }
        }
    }
    return std::nullopt;
}

std::optional<PaintOverlaps> paint_overlaps(CapturedPages const& pages, std::uint32_t page, std::uint32_t op)
{
    CapturedPageRef const captured = page_of(pages, page);
    CapturedOp const* found = captured ? op_of(*captured, op) : nullptr;
    if (!found) {
        return std::nullopt;
    }
    PaintOverlaps result;
    result.later = ExecRange {saturating_next(op), raw::saturate_u32(captured->ops.size())};
    std::span<PaintItem const> const own = items_of(*captured, *found);
    std::optional<Box> united;
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    for (auto const& item : own) {
        if (!item.paints()) {
            continue;
        }
        Box const v = visible_box(item);
        // This is the bounding box of the operator's painting items, gaps between them included;
        // overlaps and visibility are measured against it.
        if (!united) {
            united = v;
            first = item.index;
        } else {
            united->x0 = std::min(united->x0, v.x0);
            united->y0 = std::min(united->y0, v.y0);
            united->x1 = std::max(united->x1, v.x1);
            united->y1 = std::max(united->y1, v.y1);
        }
        last = item.index;
    }
    // An operator that paints nothing still gets its `later` range, with the other fields left at
    // their defaults.
    if (!united) {
        return result;
    }
    Box const u = *united;
    std::uint64_t const own_start = found->first_item;
    std::uint64_t const own_end = own_start + own.size();
    std::vector<Box> covering;
    for (auto const& item : captured->items) {
        if (!item.paints() || (item.index >= own_start && item.index < own_end)) {
            continue;
        }
        Box const v = visible_box(item);
        if (!overlaps(v, u)) {
            continue;
        }
        SelectionTarget const target {SelectionTarget::Operator {page, item.op}};
        if (item.index < first) {
            // Comparing with the last entry is enough to list an operator once when its items
            // follow one another.
            if (result.under.empty() || !(result.under.back() == target)) {
                result.under.push_back(target);
            }
        } else if (item.index > last) {
            if (result.over.empty() || !(result.over.back() == target)) {
                result.over.push_back(target);
            }
            Box cut;
            cut.x0 = std::max(v.x0, u.x0);
            cut.y0 = std::max(v.y0, u.y0);
            cut.x1 = std::max(std::min(v.x1, u.x1), cut.x0);
            cut.y1 = std::max(std::min(v.y1, u.y1), cut.y0);
            covering.push_back(cut);
        }
    }
    // Items were met from the bottom up; reversing puts the nearest one beneath first, so the size
    // limit drops the farthest. `over` is in nearest-first order already.
    std::ranges::reverse(result.under);
    if (result.under.size() > max_overlap_targets) {
        result.under.resize(max_overlap_targets);
    }
    if (result.over.size() > max_overlap_targets) {
        result.over.resize(max_overlap_targets);
    }
    // Covering boxes count as opaque, including those of operators cut from `over`: a 10 by 10 box
    // with 5 by 10 of it covered gives 1 - 50 / 100 = 0.5. Without area, `visible` keeps its
    // default.
    double const area = (u.x1 - u.x0) * (u.y1 - u.y0);
    if (area > 0) {
        result.visible = std::clamp(1 - union_area(covering) / area, 0.0, 1.0);
    }
    return result;
}

std::vector<std::uint32_t> const& form_ancestry(
    FormAncestryCache& cache, std::vector<CapturedForm> const& forms, std::optional<std::uint32_t> form)
{
    // The key is the form index alone, so one cache serves one list of forms; `valid` must be
    // cleared before it is used with another. The returned reference changes with the next call
    // that misses.
    if (cache.valid && cache.form == form) {
        return cache.chain;
    }
    cache.chain.clear();
    std::optional<std::uint32_t> current = forms.empty() ? std::nullopt : form;
    // The chain runs from the form outward. Its length limit ends the walk if parents form a
    // cycle.
    while (current && *current < forms.size() && cache.chain.size() < forms.size()) {
        cache.chain.push_back(*current);
        current = forms[*current].parent;
    }
    cache.valid = true;
    cache.form = form;
    return cache.chain;
}

GlyphBreak glyph_break(PaintItem const& before, PaintItem const& after)
{
    // Gaps wider than this share of the font size separate words. Kerning
    // and tracking stay well below it and word spaces made by TJ offsets or
    // text moves well above it (a quarter to a third of the size); the
    // share was chosen by the words that pdftotext finds on the corpus.
    constexpr double word_gap = 0.15;
    // Sub- and superscripts shift the baseline by less than this share.
    constexpr double line_shift = 0.5;
    if (before.kind != PaintKind::Glyph || after.kind != PaintKind::Glyph) {
        return GlyphBreak::None;
    }
    GlyphData const& a = before.glyph;
    GlyphData const& b = after.glyph;
    double const size = std::max(a.size(), b.size());
    double const dx = b.origin_x - a.origin_x;
    double const dy = b.origin_y - a.origin_y;
    // The step between origins is split along and across the first glyph's direction: for (0, 1),
    // `along` is `dy` and `across` is `-dx`.
    double const along = dx * a.direction_x() + dy * a.direction_y();
    double const across = dy * a.direction_x() - dx * a.direction_y();
    // Written as `!(size > 0)` so that a NaN size is caught too.
    if (!(size > 0) || !std::isfinite(size) || !std::isfinite(along) || !std::isfinite(across)) {
        return GlyphBreak::None;
    }
    // Tested before the gap, so a jump that also moves sideways is a line break.
    if (std::abs(across) >= line_shift * size) {
        return GlyphBreak::Line;
    }
    // A glyph without a known advance ends where its box ends.
    double const advance = a.advance > 0 ? a.advance
                                         : (before.box.x1 - before.box.x0) * std::abs(a.direction_x())
            + (before.box.y1 - before.box.y0) * std::abs(a.direction_y());
    // At size 10 with an advance of 5, a word breaks when the next origin is more than 6.5 ahead
    // or more than 1.5 behind.
    if (along - advance > word_gap * size || along < -word_gap * size) {
        return GlyphBreak::Word;
    }
    return GlyphBreak::None;
}

} // namespace quorven::core::capture

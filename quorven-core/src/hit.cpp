/*
 * Finds the selectable targets under a point on a page, and the path from the document down to a
 * given target. hits_at has content_hits query an R-tree of painted boxes and turn the matches
 * into glyph, operator, marked-content, artifact and structure targets; it then adds page boxes
 * and finally the page itself. The tree is reached through the page's HitIndexSlot, which is
 * handed a function to build it. target_path works the other way, following parent links upward
 * and reversing them so the outermost target comes first. Walks along parents are bounded by the
 * number of elements, so looping links in damaged data still end.
 */
#include <quorven/core/hit.h>

#include <quorven/core/document.h>

#include <boost/geometry.hpp>
#include <boost/geometry/index/rtree.hpp>

#include <algorithm>
#include <cmath>
#include <compare>
#include <iterator>
#include <ranges>
#include <set>
#include <utility>

namespace quorven::core {

HitIndexSlot::HitIndexSlot()
    : m_state(std::make_unique<State>())
{
}

// A copy starts with a fresh state instead of taking over the other's, so an index built for one
// page's items is never carried to another page object.
HitIndexSlot::HitIndexSlot(HitIndexSlot const&)
    : m_state(std::make_unique<State>())
{
}

HitIndexSlot& HitIndexSlot::operator=(HitIndexSlot const& other)
{
    // Self-assignment keeps the current state; any other assignment drops it, as the items it was
    // built from are being replaced.
    if (this != &other) {
        m_state = std::make_unique<State>();
    }
    return *this;
}

HitIndexSlot::~HitIndexSlot() = default;

namespace view {

namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;
using IndexPoint = bg::model::point<double, 2, bg::cs::cartesian>;
using IndexBox = bg::model::box<IndexPoint>;
// The entry's envelope and its position in `HitIndex::entries`.
using IndexValue = std::pair<IndexBox, std::uint32_t>;

// The tree stores positions into entries, so the two must be built together and entries must not
// be reordered afterwards.
struct HitIndex {
    std::vector<HitEntry> entries;
    // Bulk-loaded by the range constructor (packing), never changed after.
    bgi::rtree<IndexValue, bgi::rstar<16>> tree;
};

namespace {

capture::Box normalised_box(capture::Box box)
{
    return {std::min(box.x0, box.x1), std::min(box.y0, box.y1), std::max(box.x0, box.x1), std::max(box.y0, box.y1)};
}

// build_hit_index leaves out items that fail this test, since infinite or NaN coordinates have no
// usable place in the tree.
bool finite_box(capture::Box box)
{
    return std::isfinite(box.x0) && std::isfinite(box.y0) && std::isfinite(box.x1) && std::isfinite(box.y1);
}

// Borders count as inside; the corners may come in either order.
bool contains(capture::Box box, double x, double y)
{
    return std::min(box.x0, box.x1) <= x && x <= std::max(box.x0, box.x1) && std::min(box.y0, box.y1) <= y
        && y <= std::max(box.y0, box.y1);
}

bool contains(Rect rect, double x, double y)
{
    return contains(capture::Box {rect.x0, rect.y0, rect.x1, rect.y1}, x, y);
}

double area_of(Rect rect)
{
    return (rect.x1 - rect.x0) * (rect.y1 - rect.y0);
}

bool allows_content(PickMode mode)
{
    return mode == PickMode::All || mode == PickMode::Content;
}
bool allows_marked(PickMode mode)
{
    return mode == PickMode::All || mode == PickMode::Tags;
}
bool allows_artifacts(PickMode mode)
{
    return mode == PickMode::All || mode == PickMode::Artifacts;
}
bool allows_boxes(PickMode mode)
{
    return mode == PickMode::All || mode == PickMode::Boxes;
}

// A list of targets that takes each one once.
class TargetList {
public:
    // Uses the string from target_key as identity. The first occurrence fixes the position and
    // later duplicates are ignored, so callers must add targets in the order they want them
    // returned.
    void add(SelectionTarget target)
    {
        auto key = target_key(target);
        if (m_seen.insert(std::move(key)).second) {
            m_targets.push_back(std::move(target));
        }
    }
    // Gives mutable access so that callers can move the result out. The list should not be added
    // to after that, because the keys already seen would remain.
    [[nodiscard]] std::vector<SelectionTarget>& targets() { return m_targets; }

private:
    std::vector<SelectionTarget> m_targets;
    std::set<std::string> m_seen;
};

// The marked-content or artifact target that a sequence stands for, if any.
std::optional<SelectionTarget> sequence_target(CapturedPage const& page, std::uint32_t page_index,
    std::uint32_t sequence, bool marked_allowed, bool artifacts_allowed)
{
    if (sequence >= page.marked.size()) {
        return std::nullopt;
    }
    auto const& properties = page.marked[sequence].properties;
    // An MCID decides the matter: a sequence that has one is never offered as an artifact, even
    // when marked content is not allowed.
    if (properties.mcid) {
        if (marked_allowed) {
            return SelectionTarget::MarkedContent {page_index, *properties.mcid};
        }
        return std::nullopt;
    }
    // The sequence must also map to an entry in the page's artifact numbering, because the target
    // stores that number and not the sequence.
    if (page.marked[sequence].is_artifact() && artifacts_allowed && sequence < page.artifact_of.size()
        && page.artifact_of[sequence]) {
        return SelectionTarget::Artifact {page_index, *page.artifact_of[sequence]};
    }
    return std::nullopt;
}

// Adds targets from the most specific outward. Candidates arrive smallest first, and each glyph
// precedes the operator that painted it. Next come the marked content or artifacts around the
// smallest item, and last the structure elements that own that marked content.
void content_hits(Document const& document, CapturedPage const& page, std::uint32_t page_index, PickMode mode, double x,
    double y, TargetList& list)
{
    auto const index = hit_index_init(page);
    auto const candidates = hit_candidates(*index, x, y);
    std::vector<capture::PaintItem const*> items;
    items.reserve(candidates.size());
    for (HitEntry const& entry : candidates) {
        // An entry is used only if it still names an item whose own index agrees with its
        // position.
        if (entry.item < page.items.size() && page.items[entry.item].index == entry.item) {
            items.push_back(&page.items[entry.item]);
        }
    }
    if (allows_content(mode)) {
        for (auto const* item : items) {
            if (item->kind == capture::PaintKind::Glyph) {
                list.add(SelectionTarget::Glyph {page_index, item->op, item->glyph.index});
            }
            list.add(SelectionTarget::Operator {page_index, item->op});
        }
    }
    if (!items.empty()) {
        // Only the smallest item under the point decides the marked content. Its list has the
        // innermost sequence last, so it is read backwards.
        for (auto const sequence : std::views::reverse(items.front()->marked())) {
            if (auto target
                = sequence_target(page, page_index, sequence, allows_marked(mode), allows_artifacts(mode))) {
                list.add(std::move(*target));
            }
        }
    }
    if (!allows_marked(mode)) {
        return;
    }
    // The elements that own the marked content found so far, each with its
    // ancestors.
    auto const& tags = document.tags;
    // Copied first because the loop below adds to the same list, and growing that vector would
    // invalidate iterators into it.
    std::vector<SelectionTarget> marked;
    for (auto const& target : list.targets()) {
        if (target.is<SelectionTarget::MarkedContent>()) {
            marked.push_back(target);
        }
    }
    for (auto const& target : marked) {
        auto const* content = target.get_if<SelectionTarget::MarkedContent>();
        auto const owner = tags.mcid_owners.find({content->page, content->mcid});
        if (owner == tags.mcid_owners.end()) {
            continue;
        }
        std::optional<std::size_t> element = owner->second;
        // A damaged parent chain cannot loop: no chain is longer than the
        // element list.
        for (std::size_t steps = 0; element && *element < tags.elements.size() && steps < tags.elements.size();
            ++steps) {
            // Elements owning several of the sequences share ancestors; the list keeps each of
            // them once, at its first position.
            list.add(SelectionTarget::StructElem {tags.elements[*element].object});
            element = tags.elements[*element].parent;
        }
    }
}

} // namespace

// Indexes the items that paint and have a finite box. Skipped items make entry numbers differ from
// item positions: if item 0 does not paint, item 1 becomes entry 0. The tree therefore holds the
// entry number, and the entry holds the item position.
std::shared_ptr<HitIndex const> build_hit_index(std::span<capture::PaintItem const> items)
{
    auto index = std::make_shared<HitIndex>();
    std::vector<IndexValue> values;
    for (std::size_t position = 0; position < items.size(); ++position) {
        auto const& item = items[position];
        if (!item.paints() || !finite_box(item.box)) {
            continue;
        }
        auto const box = normalised_box(item.box);
        auto const entry = static_cast<std::uint32_t>(index->entries.size());
        index->entries.push_back(
            {item.clip(), (box.x1 - box.x0) * (box.y1 - box.y0), box, static_cast<std::uint32_t>(position)});
        values.emplace_back(IndexBox {{box.x0, box.y0}, {box.x1, box.y1}}, entry);
    }
    // All values go to the constructor at once, which lets the tree pack them instead of inserting
    // one by one.
    index->tree = decltype(index->tree)(values.begin(), values.end());
    return index;
}

std::shared_ptr<HitIndex const> hit_index_init(CapturedPage const& page)
{
    return page.hit_index.get([&] { return build_hit_index(page.items); });
}

std::size_t hit_index_size(HitIndex const& index)
{
    return index.entries.size();
}

// Returns copies of the entries under the point, smallest area first. A point with a NaN or
// infinite coordinate matches nothing and never reaches the tree.
std::vector<HitEntry> hit_candidates(HitIndex const& index, double x, double y)
{
    std::vector<HitEntry> found;
    if (!std::isfinite(x) || !std::isfinite(y)) {
        return found;
    }
    std::vector<IndexValue> near;
    // For a box and a point, intersecting counts the border as inside.
    index.tree.query(bgi::intersects(IndexPoint {x, y}), std::back_inserter(near));
    found.reserve(near.size());
    for (IndexValue const& value : near) {
        HitEntry const& entry = index.entries[value.second];
        // The tree knows nothing of clips, so an item whose box holds the point but whose clip
        // hides it there is dropped here.
        if (contains(entry.box, x, y) && (!entry.clip || contains(*entry.clip, x, y))) {
            found.push_back(entry);
        }
    }
    sort_hits(found);
    return found;
}

// Puts small items first, so a glyph comes ahead of a large background it lies on. Among equal
// areas the item later in the page's list wins.
void sort_hits(std::vector<HitEntry>& entries)
{
    std::ranges::sort(entries, [](HitEntry const& a, HitEntry const& b) {
        // A total order over doubles, which the sort needs to stay well defined whatever value an
        // area takes; a plain less-than gives no consistent order with NaN.
        auto const by_area = std::strong_order(a.area, b.area);
        if (by_area != 0) {
            return by_area < 0;
        }
        return a.item > b.item;
    });
}

// Stable, so boxes of equal area, such as two page boxes with the same rectangle, keep the order
// the page lists them in.
void sort_boxes_by_area(std::vector<PageBox>& boxes)
{
    std::ranges::stable_sort(boxes,
        [](PageBox const& a, PageBox const& b) { return std::strong_order(area_of(a.rect), area_of(b.rect)) < 0; });
}

// Returns the hits in picking order: content, then page boxes from small to large, then the page.
// An existing page thus gives at least one hit, whatever the mode and even for a point outside its
// boxes. An unknown page gives an empty list.
std::vector<SelectionTarget> hits_at(Document const& document, std::uint32_t page, PickMode mode, double x, double y)
{
    if (page >= document.pages.size()) {
        return {};
    }
    TargetList list;
    bool const content_layers
        = mode == PickMode::All || mode == PickMode::Tags || mode == PickMode::Content || mode == PickMode::Artifacts;
    // With only boxes wanted, an empty reference is used, so the captured content is not touched
    // and no index is asked for.
    if (auto const captured = content_layers ? document.captured[page] : CapturedPageRef {}) {
        content_hits(document, *captured, page, mode, x, y, list);
    }
    std::vector<SelectionTarget> hits = std::move(list.targets());
    if (mode == PickMode::Tags) {
        std::erase_if(hits, [](SelectionTarget const& target) {
            return !target.is<SelectionTarget::MarkedContent>() && !target.is<SelectionTarget::StructElem>();
        });
    }
    if (allows_boxes(mode)) {
        std::vector<PageBox> boxes;
        for (PageBox const& box : document.pages[page].boxes) {
            bool const optional_kind
                = box.kind == BoxKind::BleedBox || box.kind == BoxKind::TrimBox || box.kind == BoxKind::ArtBox;
            // Bleed, trim and art boxes take part only when set on the page. Other kinds are
            // tested either way.
            if (optional_kind && !box.is_set()) {
                continue;
            }
            if (contains(box.rect, x, y)) {
                boxes.push_back(box);
            }
        }
        sort_boxes_by_area(boxes);
        for (PageBox const& box : boxes) {
            hits.emplace_back(SelectionTarget::PageBox {page, box.kind});
        }
    }
    hits.emplace_back(SelectionTarget::Page {page});
    return hits;
}

// Lists a sequence and its ancestors, innermost first. The length limit ends a loop: two sequences
// that name each other as parent give a chain of two.
std::vector<std::uint32_t> marked_content_chain(CapturedPage const& page, std::optional<std::uint32_t> sequence)
{
    std::vector<std::uint32_t> chain;
    if (page.marked.empty() || !sequence) {
        return chain;
    }
    // Added before any range check, so an unknown number yields a chain of that one entry.
    // content_path drops it again, because sequence_target checks the range.
    chain.push_back(*sequence);
    while (chain.size() < page.marked.size()) {
        auto const last = chain.back();
        if (last >= page.marked.size() || !page.marked[last].parent) {
            break;
        }
        chain.push_back(*page.marked[last].parent);
    }
    return chain;
}

// Converts the chain to targets, leaving out sequences that stand for none. Duplicates are removed
// before the reversal, so of two equal targets the innermost position is kept.
std::vector<SelectionTarget> content_path(
    Document const& document, std::uint32_t page, std::optional<std::uint32_t> sequence)
{
    if (!sequence || page >= document.captured.size() || !document.captured[page]) {
        return {};
    }
    auto const captured_ref = document.captured[page];
    CapturedPage const& captured = *captured_ref;
    TargetList list;
    for (auto const index : marked_content_chain(captured, sequence)) {
        if (auto target = sequence_target(captured, page, index, true, true)) {
            list.add(std::move(*target));
        }
    }
    std::vector<SelectionTarget> path = std::move(list.targets());
    std::ranges::reverse(path);
    return path;
}

namespace {

// The sequence operator `op` belongs to; none for an unknown operator.
std::optional<std::uint32_t> operator_sequence(CapturedPageRef const& page, std::uint32_t op)
{
    // Each link is checked, including that the operator's exec_index matches its position, before
    // op_marked is read.
    if (!page || op >= page->ops.size() || page->ops[op].exec_index != op || op >= page->op_marked.size()) {
        return std::nullopt;
    }
    return page->op_marked[op];
}

// Document, page, the content path of `sequence`, then `tail`.
std::vector<SelectionTarget> page_path(Document const& document, std::uint32_t page,
    std::optional<std::uint32_t> sequence, std::initializer_list<SelectionTarget> tail)
{
    std::vector<SelectionTarget> path {SelectionTarget::Document {}, SelectionTarget::Page {page}};
    for (auto& target : content_path(document, page, sequence)) {
        path.push_back(std::move(target));
    }
    path.insert(path.end(), tail.begin(), tail.end());
    return path;
}

} // namespace

// Builds the breadcrumb from the document to the target, both ends included. Most kinds pass
// through their page and the marked content around them, whereas a structure element follows the
// tag tree and has no page in its path.
std::vector<SelectionTarget> target_path(Document const& document, SelectionTarget const& target)
{
    using T = SelectionTarget;
    if (target.is<T::Document>()) {
        return {target};
    }
    if (auto const* box = target.get_if<T::PageBox>()) {
        return {T::Document {}, T::Page {box->page}, target};
    }
    if (auto const* element = target.get_if<T::StructElem>()) {
        auto const& tags = document.tags;
        std::vector<SelectionTarget> path {T::Document {}};
        auto const found = tags.element_index.find(element->ref);
        // An element not found in the index still gets a path, made of just the document and
        // itself.
        if (found != tags.element_index.end() && found->second < tags.elements.size()) {
            std::vector<SelectionTarget> ancestors;
            auto parent = tags.elements[found->second].parent;
            for (std::size_t steps = 0; parent && *parent < tags.elements.size() && steps < tags.elements.size();
                ++steps) {
                ancestors.emplace_back(T::StructElem {tags.elements[*parent].object});
                parent = tags.elements[*parent].parent;
            }
            // Collected from the nearest parent upward, so inserted in reverse to put the root
            // first.
            path.insert(path.end(), ancestors.rbegin(), ancestors.rend());
        }
        path.push_back(target);
        return path;
    }
    if (auto const* content = target.get_if<T::MarkedContent>()) {
        std::optional<std::uint32_t> parent;
        if (auto const page = document.captured[content->page]) {
            if (auto const found = page->by_mcid.find(content->mcid);
                found != page->by_mcid.end() && !found->second.empty()) {
                // One MCID can list several sequences; the lowest number is taken so that the path
                // does not depend on their order.
                auto const first = std::ranges::min(found->second);
                if (first < page->marked.size()) {
                    // The path starts at the parent because the target is appended as the tail;
                    // starting at the sequence itself would list it twice.
                    parent = page->marked[first].parent;
                }
            }
        }
        return page_path(document, content->page, parent, {target});
    }
    if (auto const* artifact = target.get_if<T::Artifact>()) {
        std::optional<std::uint32_t> parent;
        if (auto const page = document.captured[artifact->page]; page && artifact->index < page->artifacts.size()) {
            auto const sequence = page->artifacts[artifact->index];
            if (sequence < page->marked.size()) {
                parent = page->marked[sequence].parent;
            }
        }
        return page_path(document, artifact->page, parent, {target});
    }
    if (auto const* op = target.get_if<T::Operator>()) {
        // An operator is not itself a sequence, so the path includes the sequence it belongs to,
        // not just that sequence's parent.
        return page_path(document, op->page, operator_sequence(document.captured[op->page], op->exec_index), {target});
    }
    if (auto const* glyph = target.get_if<T::Glyph>()) {
        // A glyph's path has its operator as the step just above it, reversing the order in which
        // content_hits offers the two.
        return page_path(document, glyph->page, operator_sequence(document.captured[glyph->page], glyph->exec_index),
            {T::Operator {glyph->page, glyph->exec_index}, target});
    }
    // Reached by a page target and any kind not handled above: it sits directly under the
    // document.
    return {T::Document {}, target};
}

} // namespace view
} // namespace quorven::core

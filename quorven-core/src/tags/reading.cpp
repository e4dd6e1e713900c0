/*
 * Works out the order in which a page's tagged content is read and labels each move from one step
 * to the next. content_elements walks the structure tree and lists, per page, the elements with
 * content of their own there. order_steps measures each listed element, drops those without a box,
 * re-sorts them by paint position when asked, and only then lets step_kinds compare neighbours.
 * page_reading_order joins the two for one page, and reading_order adds roles, previews and a
 * count of backtracks. The tag tree and the document are only read.
 */
#include <quorven/core/order.h>

#include <quorven/core/document.h>
#include <quorven/core/view.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace quorven::core::order {
namespace {

// The characters of a step's preview.
constexpr std::size_t preview_chars = 60;
// The largest value, so that std::min replaces it with any start that is found, and elements
// without one sort to the end in paint order.
constexpr std::uint32_t not_painted = std::numeric_limits<std::uint32_t>::max();

// A depth-first walk that lists an element when its first own content on a page is met, not when
// the element itself is entered. An element whose kids are a child element and then its own text
// therefore comes after that child.
struct ContentWalk {
    TagTree const& tags;
    std::optional<std::uint32_t> only_page;
    std::map<std::uint32_t, std::vector<std::size_t>>& out;
    // One flag per element, and the pages the elements being walked have
    // been listed on, each element's pages above those of its ancestors: a
    // set of every (element, page) pair would hold a tree node for each.
    std::vector<bool> visited;
    std::vector<std::uint32_t> listed_pages;

    // `own_pages` is the length of listed_pages when the element was entered. The search starts
    // there, so that an ancestor already listed on the same page does not keep this element out,
    // while three pieces of content on one page still list it once.
    void count(std::size_t element, std::size_t own_pages, std::optional<std::uint32_t> page)
    {
        if (!page || (only_page && *page != *only_page)) {
            return;
        }
        auto const own = listed_pages.begin() + static_cast<std::ptrdiff_t>(own_pages);
        if (std::find(own, listed_pages.end(), *page) == listed_pages.end()) {
            listed_pages.push_back(*page);
            out[*page].push_back(element);
        }
    }

    void walk(std::size_t element)
    {
        // The range test must come first, since visited is indexed without a check. An element
        // reached a second time keeps the place of its first visit.
        if (element >= tags.elements.size() || visited[element]) {
            return;
        }
        // Set before the kids are walked, so that a child leading back to this element ends there.
        visited[element] = true;
        StructElem const& elem = tags.elements[element];
        std::size_t const own_pages = listed_pages.size();
        for (auto const& kid : elem.kids) {
            if (auto const* child = std::get_if<StructKidElement>(&kid)) {
                // Lists the child's pages above this element's, and drops
                // them again when it returns.
                walk(child->index);
            } else if (auto const* content = std::get_if<StructKidMarkedContent>(&kid)) {
                count(element, own_pages, content->page);
            } else if (auto const* object = std::get_if<StructKidObject>(&kid)) {
                // An object reference without a page of its own counts for the element's effective
                // page; marked content has no such fallback here.
                count(element, own_pages, object->page ? object->page : elem.effective_page);
            }
        }
        listed_pages.resize(own_pages);
    }
};

// The element's own direct content on the page.
std::optional<Rect> step_rect(
    TagTree const& tags, Document const& document, MarkedBoxes const& boxes, std::size_t element, std::uint32_t page)
{
    // Indexed without a check: order_steps has already passed over numbers outside the tree.
    StructElem const& elem = tags.elements[element];
    std::optional<Rect> rect;
    auto const add = [&](std::optional<Rect> found) {
        if (found) {
            rect = rect ? united_rect(*rect, *found) : *found;
        }
    };
    for (auto const& kid : elem.kids) {
        if (auto const* content = std::get_if<StructKidMarkedContent>(&kid)) {
            // An empty page never equals a page number, so content without a page adds nothing.
            if (content->page == page) {
                add(boxes(page, content->mcid, content->stream));
            }
        } else if (auto const* object = std::get_if<StructKidObject>(&kid)) {
            // The same page fallback as in ContentWalk, so that an element listed for its object
            // is also measured on that page.
            if ((object->page ? object->page : elem.effective_page) == page) {
                add(view::object_rect(document, object->object));
            }
        }
    }
    return rect;
}

// Larger y is higher on the page here, so y1 is the top edge.
double height(Rect const& rect)
{
    return rect.y1 - rect.y0;
}

// How far a top edge may rise before it counts as moving up: three quarters of the smaller height,
// but at least 2. Heights of 12 and 40 give 9; heights of 2 and 12 give 1.5, raised to 2.
double tolerance(Rect const& a, Rect const& b)
{
    return std::fmax(0.75 * std::fmin(height(a), height(b)), 2.0);
}

// Goes by the resolved standard type, so a custom role mapped to Note counts, and an element
// without a standard type does not.
bool is_note_type(StructElem const& elem)
{
    return elem.standard_type
        && (*elem.standard_type == "FENote" || *elem.standard_type == "Aside" || *elem.standard_type == "Note");
}

// The outermost note, aside or footnote on the path from the element up.
std::optional<std::size_t> note_root(TagTree const& tags, std::size_t element)
{
    std::optional<std::size_t> root;
    std::optional<std::size_t> at = element;
    // The step count ends the climb when parents form a loop. Later matches overwrite earlier
    // ones, so a Note inside an Aside gives the Aside.
    for (std::size_t steps = 0; at && *at < tags.elements.size() && steps <= tags.elements.size(); ++steps) {
        if (is_note_type(tags.elements[*at])) {
            root = *at;
        }
        at = tags.elements[*at].parent;
    }
    return root;
}

} // namespace

std::string_view order_source_name(OrderSource source)
{
    return source == OrderSource::Paint ? "paint" : "structure";
}

std::string_view step_kind_name(StepKind kind)
{
    // A name's position must equal the numeric value of its StepKind. The remainder below only
    // keeps the index inside the array.
    static constexpr std::array<std::string_view, 5> names {"first", "forward", "column_break", "detour", "backtrack"};
    return names[static_cast<std::size_t>(kind) % names.size()];
}

// Without a page, all pages are listed; with one, the map has at most that key. Each list is in
// tree order, and a tree without a root gives an empty map.
std::map<std::uint32_t, std::vector<std::size_t>> content_elements(
    TagTree const& tags, std::optional<std::uint32_t> page)
{
    std::map<std::uint32_t, std::vector<std::size_t>> out;
    if (!tags.root) {
        return out;
    }
    ContentWalk walk {tags, page, out, std::vector<bool>(tags.elements.size()), {}};
    for (auto const& kid : tags.root->kids) {
        if (auto const* child = std::get_if<StructKidElement>(&kid)) {
            walk.walk(child->index);
        }
    }
    return out;
}

// The earliest start among the page's sequences with this MCID in the kid's stream. Nothing comes
// back when the page is absent, out of range or not captured, or when no sequence matches.
std::optional<std::uint32_t> mcid_start(Document const& document, StructKidMarkedContent const& kid)
{
    if (!kid.page || *kid.page >= document.captured.size() || !document.captured[*kid.page]) {
        return std::nullopt;
    }
    auto const page_ref = document.captured[*kid.page];
    CapturedPage const& page = *page_ref;
    auto const sequences = page.by_mcid.find(kid.mcid);
    if (sequences == page.by_mcid.end()) {
        return std::nullopt;
    }
    std::optional<std::uint32_t> start;
    for (std::uint32_t const index : sequences->second) {
        if (index >= page.marked.size()) {
            continue;
        }
        auto const& sequence = page.marked[index];
        // An MCID is only unique within one content stream, so sequences with the same number from
        // another stream are passed over.
        if (!capture::is_in_stream(sequence.source, kid.stream)) {
            continue;
        }
        start = start ? std::min(*start, sequence.begin) : sequence.begin;
    }
    return start;
}

// Only marked content counts. Starts of 40 and 12 give 12; an element placed on the page by an
// object reference alone gives not_painted.
std::uint32_t first_paint_position(
    TagTree const& tags, Document const& document, std::size_t element, std::uint32_t page)
{
    std::uint32_t position = not_painted;
    for (auto const& kid : tags.elements[element].kids) {
        if (auto const* content = std::get_if<StructKidMarkedContent>(&kid); content && content->page == page) {
            if (auto start = mcid_start(document, *content)) {
                position = std::min(position, *start);
            }
        }
    }
    return position;
}

// Works in two passes: the first compares the top edges of neighbours, the second turns some trips
// to a note and back into detours. The steps must already be in their final order.
std::vector<StepKind> step_kinds(TagTree const& tags, std::vector<OrderedStep> const& steps)
{
    std::vector<StepKind> kinds(steps.size(), StepKind::Forward);
    if (steps.empty()) {
        return kinds;
    }
    kinds[0] = StepKind::First;
    for (std::size_t i = 1; i < steps.size(); ++i) {
        Rect const& p = steps[i - 1].rect;
        Rect const& c = steps[i].rect;
        double const rise = c.y1 - p.y1;
        if (rise > tolerance(p, c)) {
            // With heights of 12, a rise from 100 to 700 exceeds the tolerance of 9. If the
            // previous step ends at x 300, a step starting at 310 is a column break and one
            // starting at 72 a backtrack. The 2 units allow columns to overlap slightly.
            kinds[i] = c.x0 >= p.x1 - 2 ? StepKind::ColumnBreak : StepKind::Backtrack;
        }
    }
    std::vector<std::optional<std::size_t>> roots;
    roots.reserve(steps.size());
    for (auto const& step : steps) {
        roots.push_back(note_root(tags, step.element));
    }
    std::vector<StepKind> const plain = kinds;
    for (std::size_t k = 1; k < steps.size(); ++k) {
        // Only the first step of a run under one note goes on. Step 0 cannot start a detour, as
        // there is no step before it to return to.
        if (!roots[k] || roots[k - 1] == roots[k]) {
            continue;
        }
        std::size_t q = k;
        while (q < steps.size() && roots[q] == roots[k]) {
            ++q;
        }
        // After the run there must be a step outside any note that the first pass called a
        // backtrack; otherwise the kinds stay as they are.
        if (q >= steps.size() || roots[q] || plain[q] != StepKind::Backtrack) {
            continue;
        }
        Rect const& before = steps[k - 1].rect;
        Rect const& after = steps[q].rect;
        // Body text at top 500, a note at 60 and body text at 486 make a detour, as 486 is not
        // above 500. A return at 700 would stay a backtrack. Steps in the middle of the run keep
        // their kinds.
        if (after.y1 - before.y1 <= tolerance(before, after)) {
            kinds[k] = StepKind::Detour;
            kinds[q] = StepKind::Detour;
        }
    }
    return kinds;
}

std::vector<OrderedStep> order_steps(TagTree const& tags, Document const& document, std::uint32_t page,
    std::vector<std::size_t> const& elements, OrderSource source)
{
    return order_steps(tags, document, page, elements, source,
        [&document](std::uint32_t on, std::int32_t mcid, std::optional<ObjRef> stream) {
            return view::mc_box(document, on, mcid, stream);
        });
}

std::vector<OrderedStep> order_steps(TagTree const& tags, Document const& document, std::uint32_t page,
    std::vector<std::size_t> const& elements, OrderSource source, MarkedBoxes const& boxes)
{
    std::vector<OrderedStep> steps;
    for (std::size_t const element : elements) {
        if (element >= tags.elements.size()) {
            continue;
        }
        if (auto rect = step_rect(tags, document, boxes, element, page)) {
            steps.push_back({element, *rect, StepKind::First});
        }
    }
    // The sort is stable, so steps with equal starts, and those without any, keep their tree
    // order. Keys are worked out once per step, not at each comparison.
    if (source == OrderSource::Paint && steps.size() >= 2) {
        std::vector<std::pair<std::uint32_t, OrderedStep>> keyed;
        keyed.reserve(steps.size());
        for (auto const& step : steps) {
            keyed.emplace_back(first_paint_position(tags, document, step.element, page), step);
        }
        std::ranges::stable_sort(keyed, {}, [](auto const& entry) { return entry.first; });
        for (std::size_t i = 0; i < steps.size(); ++i) {
            steps[i] = keyed[i].second;
        }
    }
    // Kinds depend on the neighbour before, so they are set after sorting and replace the First
    // that each step was given as a placeholder.
    auto const kinds = step_kinds(tags, steps);
    for (std::size_t i = 0; i < steps.size(); ++i) {
        steps[i].kind = kinds[i];
    }
    return steps;
}

std::vector<OrderedStep> page_reading_order(
    TagTree const& tags, Document const& document, std::uint32_t page, OrderSource source)
{
    auto const elements = content_elements(tags, page);
    auto const found = elements.find(page);
    if (found == elements.end()) {
        return {};
    }
    return order_steps(tags, document, page, found->second, source);
}

ReadingOrder reading_order(TagTree const& tags, Document const& document, std::uint32_t page, OrderSource source)
{
    ReadingOrder order;
    order.page = page;
    order.from = source;
    auto const steps = page_reading_order(tags, document, page, source);
    for (std::size_t i = 0; i < steps.size(); ++i) {
        auto const& step = steps[i];
        StructElem const& elem = tags.elements[step.element];
        ReadingStep reading;
        // Step numbers count from 1.
        reading.index = i + 1;
        reading.id = SelectionTarget::StructElem {elem.object};
        reading.role = elem.role;
        reading.role_class = role_class(tags, step.element);
        reading.rect = step.rect;
        reading.kind = step.kind;
        // Detours are not counted: step_kinds has already replaced the backtrack of a return from
        // a note.
        reading.backtrack = step.kind == StepKind::Backtrack;
        reading.preview = view::element_preview(tags, document, step.element, preview_chars).value_or("");
        order.backtracks += reading.backtrack ? 1 : 0;
        order.steps.push_back(std::move(reading));
    }
    return order;
}

} // namespace quorven::core::order

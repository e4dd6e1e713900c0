/*
 * Answers the frame's questions about a page's geometry and order without waiting for a capture or
 * for speech. The cached views follow one path: look up the key in the open document's maps, build
 * on a miss, store the shared value and return it. While a capture or the speech is still on its
 * way, the caller gets an empty list or null and nothing is stored, so a later call tries again.
 * Structure and paint orders go through page_reading_order, while speech orders are assembled by
 * speech_order and cached by page_order.
 */
#include "state/derived_views.h"

#include "platform/repaint.h"
#include "state/app_state.h"
#include "state/speech.h"

#include <quorven/core/capture.h>
#include <quorven/core/view.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace quorven::app::state {

namespace {

constexpr std::size_t step_preview_chars = 60;

core::Rect unite(core::Rect const& a, core::Rect const& b)
{
    return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

// An empty `into` takes the first rectangle as it is; starting from a zero rectangle would stretch
// the result to the origin.
void widen(std::optional<core::Rect>& into, core::Rect const& rect)
{
    into = into ? unite(*into, rect) : rect;
}

// Where a spoken item lies on the page: its marked content, else its node.
std::optional<core::Rect> item_rect(core::Document const& document, core::SpeechItem const& item, std::uint32_t page)
{
    std::optional<core::Rect> rect;
    for (core::SelectionTarget const& marked : item.marked_content) {
        // An item's content may lie on several pages, and rectangles of different pages cannot be
        // joined, so only bounds on `page` count.
        if (auto const bounds = core::view::content_bounds(document, marked); bounds && bounds->page == page) {
            widen(rect, bounds->rect);
        }
    }
    if (rect) {
        return rect;
    }
    core::SelectionTarget const& node = item.node;
    if (node.is<core::SelectionTarget::Artifact>() || node.is<core::SelectionTarget::Operator>()) {
        if (auto const bounds = core::view::content_bounds(document, node); bounds && bounds->page == page) {
            return bounds->rect;
        }
        return std::nullopt;
    }
    if (auto const* object = node.get_if<core::SelectionTarget::Object>()) {
        return core::view::object_rect(document, object->ref);
    }
    if (auto const* element = node.get_if<core::SelectionTarget::StructElem>()) {
        auto const& index = document.tags.element_index;
        if (auto const found = index.find(element->ref); found != index.end()) {
            return core::view::element_box_on_page(document.tags, document, found->second, page);
        }
    }
    return std::nullopt;
}

// The first `count` characters (code points) of UTF-8 text.
std::string first_chars(std::string text, std::size_t count)
{
    std::size_t seen = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        // UTF-8 continuation bytes look like 10xxxxxx, so only lead bytes are counted and the cut
        // falls just before a whole character. For "aéb" and a count of 2, the lead bytes are at
        // 0, 1 and 3; at 3 `seen` is 2, and resizing to 3 keeps "aé". Shorter text comes back
        // whole.
        if ((static_cast<unsigned char>(text[at]) & 0xC0U) != 0x80U && seen++ == count) {
            text.resize(at);
            break;
        }
    }
    return text;
}

double midpoint(double a, double b)
{
    // Adding two values above half the maximum can overflow to infinity: 1.5e308 + 1.5e308 does,
    // while halving each first gives 1.5e308.
    double const half_max = std::numeric_limits<double>::max() / 2;
    if (std::abs(a) > half_max || std::abs(b) > half_max) {
        return a / 2 + b / 2;
    }
    return (a + b) / 2;
}

} // namespace

std::optional<core::view::NodeBounds> ready_node_bounds(
    core::Document const& document, core::SelectionTarget const& target)
{
    // The pages the bounds read (an element's may lie on several) are read
    // without waiting; while one of them is being captured there are none.
    core::capture::NoWaitReads reads;
    std::optional<core::view::NodeBounds> bounds = core::view::node_bounds(document, target);
    // A miss discards even bounds that did come back, since they may rest on only some of the
    // element's pages.
    if (reads.missed()) {
        return std::nullopt;
    }
    return bounds;
}

std::optional<std::uint32_t> ready_target_page(core::Document const& document, core::SelectionTarget const& target)
{
    core::capture::NoWaitReads reads;
    std::optional<std::uint32_t> const page = core::view::target_page(document, target);
    if (!reads.missed()) {
        return page;
    }
    // After a miss the page is taken from the tag tree, which names it for each marked-content
    // reference; references of other kinds are passed over.
    if (auto const* element = target.get_if<core::SelectionTarget::StructElem>()) {
        if (auto const found = document.tags.element_index.find(element->ref);
            found != document.tags.element_index.end()) {
            for (core::view::ContentRef const& ref : core::view::element_refs(document.tags, found->second)) {
                if (auto const* marked = std::get_if<core::view::MarkedContentRef>(&ref)) {
                    return marked->page;
                }
            }
        }
    }
    // Reached for targets that are no element, and for elements that are not in the index or have
    // no marked content.
    return reads.missed_page();
}

std::shared_ptr<std::vector<core::view::TagBox> const> page_tag_boxes(AppState& state, std::uint32_t page)
{
    // An empty list rather than null, so that callers can iterate over the result without a check.
    if (!state.document) {
        return std::make_shared<std::vector<core::view::TagBox> const>();
    }
    auto& boxes = state.document->views.tag_boxes;
    if (auto const found = boxes.find(page); found != boxes.end()) {
        return found->second;
    }
    // The boxes read the page's capture, held while they are built; while
    // it is being captured there are none yet, and nothing is kept.
    auto const held = ready_capture(state, page);
    // Only a pending capture ends the call here. With no capture and none pending, the boxes are
    // built and cached all the same.
    if (!held && capture_pending(state, page)) {
        return std::make_shared<std::vector<core::view::TagBox> const>();
    }
    core::Document const& document = state.document->document;
    auto built
        = std::make_shared<std::vector<core::view::TagBox> const>(core::view::tag_boxes(document.tags, document, page));
    boxes.emplace(page, built);
    return built;
}

std::shared_ptr<ReadingOrder const> page_reading_order(AppState& state, std::uint32_t page, OrderSource source)
{
    if (!state.document) {
        return nullptr;
    }
    auto& orders = state.document->views.reading_orders;
    // The source is part of the key, so the structure and paint orders of one page are kept side
    // by side.
    if (auto const found = orders.find({page, source}); found != orders.end()) {
        return found->second;
    }
    auto const held = ready_capture(state, page);
    // Null here means "not yet": storing an order now would keep an incomplete one for as long as
    // the document is open.
    if (!held && capture_pending(state, page)) {
        return nullptr;
    }
    core::Document const& document = state.document->document;
    auto built
        = std::make_shared<ReadingOrder const>(core::order::reading_order(document.tags, document, page, source));
    orders.emplace(std::pair {page, source}, built);
    return built;
}

ReadingOrder speech_order(core::Document const& document, SpeechView const& view, std::uint32_t page)
{
    // `item` points into the speech view's own list, so that list must stay unchanged until the
    // steps are written out below.
    struct Kept {
        core::SpeechItem const* item;
        core::Rect rect;
    };
    std::vector<Kept> kept;
    for (core::SpeechItem const& item : view.speech.items) {
        if (item.skipped || item.page != page) {
            continue;
        }
        std::optional<core::Rect> const rect = item_rect(document, item, page);
        // An item with no place on the page yields no step, and it does not interrupt a run of
        // items of one node either.
        if (!rect) {
            continue;
        }
        // Only the last kept step is compared, so a node that returns later gets a new step: items
        // of nodes A, A, B, A give three steps. A merged step grows its rectangle but keeps the
        // first item's role and text.
        if (!kept.empty() && kept.back().item->node == item.node) {
            kept.back().rect = unite(kept.back().rect, *rect);
            continue;
        }
        kept.push_back({&item, *rect});
    }
    std::vector<core::order::OrderedStep> steps;
    steps.reserve(kept.size());
    for (Kept const& step : kept) {
        // Steps of other nodes than elements take part in the rule by their
        // place alone.
        std::size_t element = std::numeric_limits<std::size_t>::max();
        // An element missing from the index keeps the maximum value too, and so is treated like a
        // node of another type.
        if (auto const* elem = step.item->node.get_if<core::SelectionTarget::StructElem>()) {
            if (auto const found = document.tags.element_index.find(elem->ref);
                found != document.tags.element_index.end()) {
                element = found->second;
            }
        }
        steps.push_back({element, step.rect, core::order::StepKind::First});
    }
    // The kinds are worked out over the whole list at once, and `kinds[i]` belongs to `kept[i]`;
    // both loops must therefore keep the same order and length.
    std::vector<core::order::StepKind> const kinds = core::order::step_kinds(document.tags, steps);
    ReadingOrder order;
    order.page = page;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        core::SpeechItem const& item = *kept[i].item;
        core::order::ReadingStep step;
        // Steps are numbered from 1, without gaps for items left out.
        step.index = i + 1;
        step.id = item.node;
        step.role = item.role.value_or(item.declared_role);
        step.role_class = item.role_class;
        step.rect = kept[i].rect;
        step.kind = kinds[i];
        step.backtrack = kinds[i] == core::order::StepKind::Backtrack;
        // Whitespace is collapsed before the cut, so runs of blanks do not use up the 60
        // characters.
        step.preview = first_chars(core::text::collapse_whitespace(item.text), step_preview_chars);
        order.backtracks += step.backtrack ? 1U : 0U;
        order.steps.push_back(std::move(step));
    }
    return order;
}

std::shared_ptr<ReadingOrder const> page_order(AppState& state, std::uint32_t page, ReadingOrderFrom from)
{
    if (from != ReadingOrderFrom::Speech) {
        return page_reading_order(
            state, page, from == ReadingOrderFrom::Structure ? OrderSource::Structure : OrderSource::Paint);
    }
    if (!state.document) {
        return nullptr;
    }
    SpeechPreset const preset = state.drawer.speech_preset;
    auto& orders = state.document->views.speech_orders;
    // Keyed by preset as well, so going back to an earlier reader model finds its orders again.
    if (auto const found = orders.find({page, preset}); found != orders.end()) {
        return found->second;
    }
    core::Document const& document = state.document->document;
    // A large document's speech is built on its worker; the order follows
    // once it has arrived.
    std::shared_ptr<SpeechView const> const view = speech::speech_when_ready(
        state.document->views, state.document->share(), preset, [] { platform::request_repaint(); });
    // Nothing is stored yet; the callback's repaint gives the frame a chance to ask again.
    if (!view) {
        return nullptr;
    }
    auto built = std::make_shared<ReadingOrder const>(speech_order(document, *view, page));
    orders.emplace(std::pair {page, preset}, built);
    return built;
}

std::optional<double> gap_between(
    std::unordered_map<std::uint32_t, Extent> const& extents, std::uint32_t index, bool above)
{
    auto const item = extents.find(index);
    if (item == extents.end()) {
        return std::nullopt;
    }
    if (above) {
        // Index 0 has no predecessor: `index - 1` would wrap to 4294967295 and could find an
        // unrelated item.
        auto const previous = index == 0 ? extents.end() : extents.find(index - 1);
        if (previous == extents.end()) {
            return item->second.top - 3;
        }
        // With this item's top at 40 and the previous bottom at 30, the marker goes to 35.
        return midpoint(item->second.top, previous->second.bottom);
    }
    // The same guard at the other end, where `index + 1` would wrap to 0 and take the first item
    // for the next one.
    auto const next = index == std::numeric_limits<std::uint32_t>::max() ? extents.end() : extents.find(index + 1);
    if (next == extents.end()) {
        return item->second.bottom + 3;
    }
    return midpoint(item->second.bottom, next->second.top);
}

} // namespace quorven::app::state

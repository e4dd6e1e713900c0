/*
 * Finds where things are drawn: the page and box of a selection target, and the boxes, depth and
 * preview text of structure elements. node_bounds chooses by the kind of target and passes content
 * to content_bounds, elements to element_boxes and objects to annotation_bounds. An element is
 * first flattened into references to its content; the boxes of its marked content come first, and
 * its /BBox or an object's /Rect is used only when there are none. A capture, object or box that
 * is not there gives an empty result, not an error.
 */
#include <quorven/core/view.h>

#include <quorven/core/findings.h>

#include <algorithm>
#include <cmath>
#include <span>
#include <type_traits>

namespace quorven::core::view {
namespace {

// References followed in a row when a value is read.
constexpr int max_hops = 32;

// Opposite corners may come in either order: 100 700 50 650 becomes 50 650 100 700.
Rect normalised(Rect rect)
{
    return {std::fmin(rect.x0, rect.x1), std::fmin(rect.y0, rect.y1), std::fmax(rect.x0, rect.x1),
        std::fmax(rect.y0, rect.y1)};
}

// The first rectangle is taken as it is. Starting from a zero rectangle would stretch the result
// to the origin.
void fold(std::optional<Rect>& into, Rect rect)
{
    into = into ? united_rect(*into, rect) : rect;
}

Rect rect_of(capture::Box box)
{
    return {box.x0, box.y0, box.x1, box.y1};
}

// The sequence stands where the reference points: in the form with that
// object, or, for no stream, in the page's content or a form without one.
bool sequence_matches(capture::MarkedSequence const& sequence, std::optional<ObjRef> stream)
{
    return capture::is_in_stream(sequence.source, stream);
}

// The value with references followed, at most `max_hops` of them; null for
// an object the table does not hold or a longer chain.
raw::Object const* followed(Document const& document, raw::Object const& value)
{
    raw::Object const* at = &value;
    // Runs one time more than `max_hops`, since the value behind the last reference still has to
    // be looked at. References that form a loop run out here and give null.
    for (int hop = 0; hop <= max_hops; ++hop) {
        auto const* reference = at->as_reference();
        if (!reference) {
            return at;
        }
        auto const found = document.objects.objects.find(*reference);
        if (found == document.objects.objects.end()) {
            return nullptr;
        }
        at = &found->second.object;
    }
    return nullptr;
}

// Lists the content below an element depth first, in kid order; element_box_without_content relies
// on that order for the first marked content. `element` must be valid, which element_refs checks.
void collect_refs(TagTree const& tags, std::size_t element, std::vector<ContentRef>& out)
{
    for (auto const& kid : tags.elements[element].kids) {
        if (auto const* child = std::get_if<StructKidElement>(&kid)) {
            // Kids follow their parent in the element list; a link back
            // would loop.
            if (child->index < tags.elements.size() && child->index > element) {
                collect_refs(tags, child->index, out);
            }
        } else if (auto const* content = std::get_if<StructKidMarkedContent>(&kid)) {
            // Marked content without a page cannot be looked up and is left out. Object references
            // stay even without one, because the element's page can stand in later.
            if (content->page) {
                out.emplace_back(MarkedContentRef {*content->page, content->mcid, content->stream});
            }
        } else if (auto const* object = std::get_if<StructKidObject>(&kid)) {
            out.emplace_back(ObjectContentRef {object->page, object->object});
        }
    }
}

std::optional<Rect> sequence_box(CapturedPage const& page, std::uint32_t index)
{
    if (index >= page.marked.size() || !page.marked[index].box) {
        return std::nullopt;
    }
    return rect_of(*page.marked[index].box);
}

} // namespace

// Tries three places in turn: the items the operator painted, the marked-content sequence it
// opened, and the form it drew.
std::optional<Rect> operator_bounds(CapturedPage const& page, std::uint32_t op)
{
    // An operator's position in the list must equal its execution index; if it does not, the
    // operator counts as not captured.
    if (op >= page.ops.size() || page.ops[op].exec_index != op) {
        return std::nullopt;
    }
    auto const& captured = page.ops[op];
    std::optional<Rect> bounds;
    // Added in 64 bits so that the sum cannot wrap. A first item of 10 and a count of 3 cover
    // items 10, 11 and 12; the loop also stops at the end of the list.
    std::uint64_t const end = std::uint64_t {captured.first_item} + captured.item_count;
    for (std::uint64_t i = captured.first_item; i < end && i < page.items.size(); ++i) {
        fold(bounds, rect_of(page.items[i].box));
    }
    if (bounds) {
        return bounds;
    }
    // An operator that painted nothing itself but opened a sequence gets the box of that sequence.
    // If the sequence has none, the answer is empty and the form is not tried.
    if (auto const opened = page.opened_by.find(op); opened != page.opened_by.end()) {
        return sequence_box(page, opened->second);
    }
    if (auto const form = page.form_of_do.find(op); form != page.form_of_do.end()) {
        if (form->second < page.forms.size() && page.forms[form->second].page_box) {
            return rect_of(*page.forms[form->second].page_box);
        }
    }
    return std::nullopt;
}

// Covers the four kinds of target that live in page content: operator, glyph, marked content and
// artifact. Other kinds give nothing.
std::optional<NodeBounds> content_bounds(Document const& document, SelectionTarget const& target)
{
    // Pairs a box with its page and passes an absent box on as absent.
    auto const on = [](std::uint32_t page, std::optional<Rect> rect) -> std::optional<NodeBounds> {
        if (!rect) {
            return std::nullopt;
        }
        return NodeBounds {page, *rect};
    };
    if (auto const* op = target.get_if<SelectionTarget::Operator>()) {
        auto const page = document.captured[op->page];
        return page ? on(op->page, operator_bounds(*page, op->exec_index)) : std::nullopt;
    }
    if (auto const* glyph = target.get_if<SelectionTarget::Glyph>()) {
        auto const page = document.captured[glyph->page];
        // The same rule on position and execution index as in operator_bounds.
        if (!page || glyph->exec_index >= page->ops.size()
            || page->ops[glyph->exec_index].exec_index != glyph->exec_index) {
            return std::nullopt;
        }
        auto const& captured = page->ops[glyph->exec_index];
        std::uint64_t const end = std::uint64_t {captured.first_item} + captured.item_count;
        // Only this operator's own items are searched, since glyph->glyph_index is matched
        // together with the operator and not across the page.
        for (std::uint64_t i = captured.first_item; i < end && i < page->items.size(); ++i) {
            auto const& item = page->items[i];
            if (item.kind == capture::PaintKind::Glyph && item.glyph.index == glyph->glyph_index) {
                return NodeBounds {glyph->page, rect_of(item.box)};
            }
        }
        return std::nullopt;
    }
    if (auto const* marked = target.get_if<SelectionTarget::MarkedContent>()) {
        auto const page = document.captured[marked->page];
        if (!page) {
            return std::nullopt;
        }
        auto const sequences = page->by_mcid.find(marked->mcid);
        if (sequences == page->by_mcid.end()) {
            return std::nullopt;
        }
        // The target names no stream, so every sequence on the page with this MCID counts, those
        // in forms included. mc_box is the one that tells streams apart.
        std::optional<Rect> bounds;
        for (std::uint32_t const index : sequences->second) {
            if (auto box = sequence_box(*page, index)) {
                fold(bounds, *box);
            }
        }
        return on(marked->page, bounds);
    }
    if (auto const* artifact = target.get_if<SelectionTarget::Artifact>()) {
        auto const page = document.captured[artifact->page];
        // Two lists are involved: the target's index picks an entry of `artifacts`, and that entry
        // is an index into `marked`. Both are checked before use.
        if (!page || artifact->index >= page->artifacts.size()
            || page->artifacts[artifact->index] >= page->marked.size()) {
            return std::nullopt;
        }
        auto const& sequence = page->marked[page->artifacts[artifact->index]];
        // The box of what was painted comes before the one the artifact's properties declare.
        if (sequence.box) {
            return NodeBounds {artifact->page, rect_of(*sequence.box)};
        }
        if (sequence.properties.artifact && sequence.properties.artifact->box) {
            return NodeBounds {artifact->page, rect_of(*sequence.properties.artifact->box)};
        }
        return std::nullopt;
    }
    return std::nullopt;
}

// An index out of range gives an empty list, the same as an element without content.
std::vector<ContentRef> element_refs(TagTree const& tags, std::size_t element)
{
    std::vector<ContentRef> out;
    if (element < tags.elements.size()) {
        collect_refs(tags, element, out);
    }
    return out;
}

// Joins the boxes of the page's sequences that have this MCID and stand in `stream`. The same MCID
// may occur in the page's content and in a form, and without the stream test their boxes would
// mix.
std::optional<Rect> mc_box(
    Document const& document, std::uint32_t page, std::int32_t mcid, std::optional<ObjRef> stream)
{
    auto const captured = document.captured[page];
    if (!captured) {
        return std::nullopt;
    }
    auto const sequences = captured->by_mcid.find(mcid);
    if (sequences == captured->by_mcid.end()) {
        return std::nullopt;
    }
    std::optional<Rect> bounds;
    for (std::uint32_t const index : sequences->second) {
        if (index < captured->marked.size() && sequence_matches(captured->marked[index], stream)) {
            if (auto box = sequence_box(*captured, index)) {
                fold(bounds, *box);
            }
        }
    }
    return bounds;
}

// Gives the entries of an array, or the value alone if it is something else; a null or
// unresolvable value gives none. Entries may still be references. The pointers lead into the
// document or `value` and last only as long as those.
std::vector<raw::Object const*> rect_elements(Document const& document, raw::Object const& value)
{
    raw::Object const* at = followed(document, value);
    if (!at || at->is_null()) {
        return {};
    }
    if (auto const* array = at->as_array()) {
        std::vector<raw::Object const*> out;
        out.reserve(array->size());
        for (auto const& element : *array) {
            out.push_back(&element);
        }
        return out;
    }
    return {at};
}

// Needs exactly four numbers, but other entries are passed over: 0 0 null 200 100 still makes a
// rectangle, while three or five numbers do not.
std::optional<Rect> read_rect(Document const& document, raw::Object const& value)
{
    std::vector<double> numbers;
    for (raw::Object const* element : rect_elements(document, value)) {
        // Each entry may be a reference of its own, so it is followed separately from the array.
        raw::Object const* number = followed(document, *element);
        if (!number) {
            continue;
        }
        if (auto const* integer = number->as_integer()) {
            numbers.push_back(static_cast<double>(*integer));
        } else if (auto const* real = number->as_real()) {
            numbers.push_back(*real);
        }
        // A fifth number already settles the answer, so a long array is not read to its end.
        if (numbers.size() > 4) {
            return std::nullopt;
        }
    }
    if (numbers.size() != 4) {
        return std::nullopt;
    }
    return normalised({numbers[0], numbers[1], numbers[2], numbers[3]});
}

// Reads /Rect from the object's dictionary, or from a stream's dictionary if the object is a
// stream. An object that is missing, has no dictionary or has no usable /Rect gives nothing.
std::optional<Rect> object_rect(Document const& document, ObjRef object)
{
    auto const found = document.objects.objects.find(object);
    if (found == document.objects.objects.end()) {
        return std::nullopt;
    }
    raw::Object const& value = found->second.object;
    raw::Dict const* dict = value.as_dict();
    if (!dict) {
        if (auto const* stream = value.as_stream()) {
            dict = &stream->dict;
        }
    }
    if (!dict) {
        return std::nullopt;
    }
    raw::Object const* rect = dict->get("Rect");
    if (!rect) {
        return std::nullopt;
    }
    raw::Object const* resolved = followed(document, *rect);
    if (!resolved || resolved->is_null()) {
        return std::nullopt;
    }
    return read_rect(document, *resolved);
}

namespace {

// Where an element whose marked content has no boxes is drawn: its /BBox
// attribute, on its page or that of its first marked content, else the
// /Rect of its first object reference that has one.
std::optional<NodeBounds> element_box_without_content(
    TagTree const& tags, Document const& document, std::size_t element, std::vector<ContentRef> const& refs)
{
    // Stands in for the element's page if it has none of its own.
    std::optional<std::uint32_t> first_mc_page;
    for (auto const& ref : refs) {
        if (auto const* marked = std::get_if<MarkedContentRef>(&ref)) {
            first_mc_page = marked->page;
            break;
        }
    }
    StructElem const& elem = tags.elements[element];
    for (auto const& attribute : elem.attributes) {
        if (attribute.bbox) {
            // The first attribute with a box decides. If no page is known for it the search ends
            // here, and the object references are not tried.
            auto const page = elem.effective_page ? elem.effective_page : first_mc_page;
            if (!page) {
                return std::nullopt;
            }
            auto const& box = *attribute.bbox;
            return NodeBounds {*page, {box.x0, box.y0, box.x1, box.y1}};
        }
    }
    for (auto const& ref : refs) {
        if (auto const* object = std::get_if<ObjectContentRef>(&ref)) {
            // The reference's own page goes before the element's. With neither, the next reference
            // gets its turn.
            auto const page = object->page ? object->page : elem.effective_page;
            if (!page) {
                continue;
            }
            if (auto rect = object_rect(document, object->object)) {
                return NodeBounds {*page, *rect};
            }
        }
    }
    return std::nullopt;
}

} // namespace

// Gives a box for each marked-content reference that has one, without joining them, so a page can
// appear more than once. The fallback adds a single box at most.
std::vector<NodeBounds> element_boxes_of(TagTree const& tags, Document const& document, std::size_t element)
{
    if (element >= tags.elements.size()) {
        return {};
    }
    auto const refs = element_refs(tags, element);
    std::vector<NodeBounds> boxes;
    for (auto const& ref : refs) {
        if (auto const* marked = std::get_if<MarkedContentRef>(&ref)) {
            if (auto box = mc_box(document, marked->page, marked->mcid, marked->stream)) {
                boxes.push_back({marked->page, *box});
            }
        }
    }
    // One content box is enough to rule out the fallback.
    if (!boxes.empty()) {
        return boxes;
    }
    if (auto box = element_box_without_content(tags, document, element, refs)) {
        return {*box};
    }
    return {};
}

std::vector<NodeBounds> element_boxes(Document const& document, std::size_t element)
{
    return element_boxes_of(document.tags, document, element);
}

std::optional<Rect> element_box_on_page(
    TagTree const& tags, Document const& document, std::size_t element, std::uint32_t page)
{
    // The element's boxes on other pages matter only when the page would
    // take the box an element without content boxes has: the other pages
    // are captured for that alone.
    if (element >= tags.elements.size()) {
        return std::nullopt;
    }
    auto const refs = element_refs(tags, element);
    std::optional<Rect> box;
    for (auto const& ref : refs) {
        // References to other pages are passed over before mc_box is called, so a hit on this page
        // never needs them.
        if (auto const* marked = std::get_if<MarkedContentRef>(&ref); marked && marked->page == page) {
            if (auto found = mc_box(document, page, marked->mcid, marked->stream)) {
                fold(box, *found);
            }
        }
    }
    if (box) {
        return box;
    }
    auto const without = element_box_without_content(tags, document, element, refs);
    // If the fallback lies on another page, or there is none, this page has no box whatever the
    // other pages hold.
    if (!without || without->page != page) {
        return std::nullopt;
    }
    for (auto const& ref : refs) {
        if (auto const* marked = std::get_if<MarkedContentRef>(&ref); marked && marked->page != page) {
            // A content box elsewhere means the element has no use for the fallback. With content
            // drawn on page 3 and a /BBox on page 2, asking for page 2 gives nothing.
            if (mc_box(document, marked->page, marked->mcid, marked->stream)) {
                return std::nullopt;
            }
        }
    }
    return without->rect;
}

// Lists the elements that have a box on the page, in element order. Elements without one are left
// out, so positions in the result are not element indices.
std::vector<TagBox> tag_boxes(TagTree const& tags, Document const& document, std::uint32_t page)
{
    std::vector<TagBox> out;
    for (std::size_t index = 0; index < tags.elements.size(); ++index) {
        auto const box = element_box_on_page(tags, document, index, page);
        if (!box) {
            continue;
        }
        StructElem const& elem = tags.elements[index];
        std::uint32_t depth = 0;
        // Counts the steps up through the parents; an element without a parent has depth 0. The
        // bound on `depth` ends the climb if the parents form a loop.
        for (auto parent = elem.parent; parent && *parent < tags.elements.size() && depth < tags.elements.size();
            parent = tags.elements[*parent].parent) {
            ++depth;
        }
        out.push_back({SelectionTarget::StructElem {elem.object}, elem.role, elem.standard_type.value_or(""),
            order::role_class(tags, index), *box, depth});
    }
    return out;
}

// Gives one line of text for the element, at most `max` characters when `max` is 2 or more, or
// nothing if no source has visible text.
std::optional<std::string> element_preview(
    TagTree const& tags, Document const& document, std::size_t element, std::size_t max)
{
    if (element >= tags.elements.size()) {
        return std::nullopt;
    }
    StructElem const& elem = tags.elements[element];
    std::string text;
    // The order is Alt, ActualText, expansion. A text of nothing but white space collapses to
    // empty and the next one is tried, so a blank Alt does not hide the others.
    for (auto const* given : {&elem.alt, &elem.actual_text, &elem.expansion}) {
        if (*given) {
            text = text::collapse_whitespace(**given);
            if (!text.empty()) {
                break;
            }
        }
    }
    // The text drawn on the page is gathered only when the element states none itself.
    if (text.empty()) {
        std::uint64_t count = 0;
        element_text(tags, document, element, text, count, max);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    std::string out;
    // Needed for both sources: the stated texts are uncut, and the gathered one can overshoot
    // `max` by part of a glyph.
    text::push_truncated(out, text, max);
    return out;
}

// Reads the page from the target itself without looking at the document, so the number is not
// checked against its pages.
std::optional<std::uint32_t> carried_page(SelectionTarget const& target)
{
    return std::visit(
        [](auto const& kind) -> std::optional<std::uint32_t> {
            using Kind = std::decay_t<decltype(kind)>;
            // The test is made at compile time because the other kinds need not have a `page`
            // member. A new kind that has one must be added to this list, or it will give no page.
            if constexpr (std::is_same_v<Kind, SelectionTarget::Page> || std::is_same_v<Kind, SelectionTarget::PageBox>
                || std::is_same_v<Kind, SelectionTarget::MarkedContent>
                || std::is_same_v<Kind, SelectionTarget::Artifact> || std::is_same_v<Kind, SelectionTarget::Operator>
                || std::is_same_v<Kind, SelectionTarget::Glyph>) {
                return kind.page;
            } else {
                return std::nullopt;
            }
        },
        target.value);
}

// Uses the page the target names, if any; otherwise the page comes from its bounds, so a target
// that is drawn nowhere has no page.
std::optional<std::uint32_t> target_page(Document const& document, SelectionTarget const& target)
{
    if (auto const page = carried_page(target)) {
        return page;
    }
    auto const bounds = node_bounds(document, target);
    return bounds ? std::optional {bounds->page} : std::nullopt;
}

namespace {

// Whether the page's /Annots (an array, or a reference to one) lists `annotation`.
bool page_lists(Document const& document, PageInfo const& page, ObjRef annotation)
{
    if (!page.object) {
        return false;
    }
    auto const found = document.objects.objects.find(*page.object);
    if (found == document.objects.objects.end() || !found->second.object.as_dict()) {
        return false;
    }
    raw::Object const* annots = found->second.object.as_dict()->get("Annots");
    // Follows a reference to the list, so an array held as an object of its own is read too.
    raw::Object const* list = annots ? followed(document, *annots) : nullptr;
    if (list == nullptr || !list->as_array()) {
        return false;
    }
    // Entries are compared as references; an annotation written out inside the array has none and
    // does not match.
    return std::ranges::any_of(*list->as_array(),
        [&](raw::Object const& entry) { return entry.as_reference() && *entry.as_reference() == annotation; });
}

} // namespace

std::optional<NodeBounds> annotation_bounds(Document const& document, ObjRef annotation)
{
    std::optional<Rect> const box = object_rect(document, annotation);
    if (!box) {
        return std::nullopt;
    }
    // The page is the one whose /Annots lists it: first among the pages that
    // refer to the annotation themselves, then (an /Annots array kept as an
    // object of its own) among all.
    std::span<ObjRef const> const referrers = document.objects.referrers_of(annotation);
    // A page is tested in one of the two passes only, depending on whether it refers to the
    // annotation. The likely pages go first, and most calls can end before other lists are read.
    // The binary search needs `referrers` in sorted order.
    for (bool const direct : {true, false}) {
        for (PageInfo const& page : document.pages) {
            bool const refers = page.object && std::ranges::binary_search(referrers, *page.object);
            if (refers == direct && page_lists(document, page, annotation)) {
                return NodeBounds {page.index, *box};
            }
        }
    }
    return std::nullopt;
}

// Gives one page and one rectangle for a target, or nothing if it has no place on a page.
std::optional<NodeBounds> node_bounds(Document const& document, SelectionTarget const& target)
{
    if (auto const* page = target.get_if<SelectionTarget::Page>()) {
        if (page->page >= document.pages.size()) {
            return std::nullopt;
        }
        // A page as a whole is represented by its crop box.
        return NodeBounds {page->page, document.pages[page->page].crop_box};
    }
    if (auto const* box = target.get_if<SelectionTarget::PageBox>()) {
        if (box->page >= document.pages.size()) {
            return std::nullopt;
        }
        // The box must be listed for the page; no other kind of box stands in for a missing one.
        for (auto const& entry : document.pages[box->page].boxes) {
            if (entry.kind == box->kind) {
                return NodeBounds {box->page, entry.rect};
            }
        }
        return std::nullopt;
    }
    if (auto const* element = target.get_if<SelectionTarget::StructElem>()) {
        auto const found = document.tags.element_index.find(element->ref);
        if (found == document.tags.element_index.end()) {
            return std::nullopt;
        }
        auto const boxes = element_boxes(document, found->second);
        if (boxes.empty()) {
            return std::nullopt;
        }
        // An element can spread over several pages, but the result has room for one. The page of
        // the first box is taken and only boxes on it are joined: with boxes on pages 4, 4 and 5,
        // the two on page 4 count.
        NodeBounds bounds = boxes.front();
        for (auto const& entry : boxes) {
            if (entry.page == bounds.page) {
                bounds.rect = united_rect(bounds.rect, entry.rect);
            }
        }
        return bounds;
    }
    if (target.is<SelectionTarget::MarkedContent>() || target.is<SelectionTarget::Artifact>()
        || target.is<SelectionTarget::Operator>() || target.is<SelectionTarget::Glyph>()) {
        return content_bounds(document, target);
    }
    if (auto const* object = target.get_if<SelectionTarget::Object>()) {
        return annotation_bounds(document, object->ref);
    }
    if (auto const* finding = target.get_if<SelectionTarget::Finding>()) {
        if (!document.validation || finding->index >= document.validation->findings.size()) {
            return std::nullopt;
        }
        auto const& located = document.validation->findings[finding->index].target;
        // A finding borrows the place of its own target. Refusing one that points to another
        // finding keeps the recursion to a single step, so findings cannot chase each other in a
        // circle.
        if (!located || located->is<SelectionTarget::Finding>()) {
            return std::nullopt;
        }
        return node_bounds(document, *located);
    }
    return std::nullopt;
}

} // namespace quorven::core::view

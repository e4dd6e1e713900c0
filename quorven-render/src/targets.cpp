/*
 * Turns a selection target into the page it lies on and the execution indexes of the operators
 * that belong to it. target_operators first asks target_page for the page and then searches that
 * page's captured operators. Marked content is found through its recorded sequences, and a
 * structure element by walking its descendants down to their marked content. A target that cannot
 * be found gives an empty set, not an error.
 */
#include <quorven/render/targets.h>

#include <quorven/core/view.h>

#include <algorithm>
#include <vector>

namespace quorven::render {

// Targets that carry a page number answer with it directly, and the number is not checked against
// the document here. Others, such as structure elements, get the page of their bounds, or none if
// they have no bounds.
std::optional<std::uint32_t> target_page(core::Document const& document, core::SelectionTarget const& target)
{
    using T = core::SelectionTarget;
    if (auto const* page = target.get_if<T::Page>()) {
        return page->page;
    }
    if (auto const* box = target.get_if<T::PageBox>()) {
        return box->page;
    }
    if (auto const* mc = target.get_if<T::MarkedContent>()) {
        return mc->page;
    }
    if (auto const* artifact = target.get_if<T::Artifact>()) {
        return artifact->page;
    }
    if (auto const* op = target.get_if<T::Operator>()) {
        return op->page;
    }
    if (auto const* glyph = target.get_if<T::Glyph>()) {
        return glyph->page;
    }
    if (auto const bounds = core::view::node_bounds(document, target)) {
        return bounds->page;
    }
    return std::nullopt;
}

namespace {

using core::CapturedPage;
using T = core::SelectionTarget;

// The position of the operator with execution index `exec`, if the page has
// one. Operators are kept in execution order.
std::optional<std::size_t> op_position(CapturedPage const& page, std::uint32_t exec)
{
    auto const found = std::lower_bound(page.ops.begin(), page.ops.end(), exec,
        [](core::capture::CapturedOp const& op, std::uint32_t wanted) { return op.exec_index < wanted; });
    // The search stops at the first index not below `exec`, which may be a later one. With
    // operators 3, 5 and 8, looking for 6 lands on 8 and gives nothing.
    if (found == page.ops.end() || found->exec_index != exec) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(found - page.ops.begin());
}

// Every operator from the sequence's first to its last; one that never
// closes runs to the end of the page.
void add_sequence(CapturedPage const& page, core::capture::MarkedSequence const& sequence, OperatorSet& out)
{
    for (auto const& op : page.ops) {
        // Both ends are included, so a sequence from 4 to 9 takes in operators 4 and 9 themselves.
        if (op.exec_index >= sequence.begin && (!sequence.end || op.exec_index <= *sequence.end)) {
            out.insert(op.exec_index);
        }
    }
}

void add_mcid(CapturedPage const& page, std::int32_t mcid, OperatorSet& out)
{
    // The search goes on after a match, because several sequences on a page may carry the same
    // number.
    for (auto const& sequence : page.marked) {
        if (sequence.properties.mcid == mcid) {
            add_sequence(page, sequence, out);
        }
    }
}

// The marked content of element `element` and its descendants on `page`.
void add_element(core::Document const& document, CapturedPage const& page, std::size_t element, OperatorSet& out)
{
    auto const& elements = document.tags.elements;
    // An explicit stack instead of recursion, so a deeply nested structure tree cannot exhaust the
    // call stack.
    std::vector<std::size_t> pending {element};
    // Each element is visited once, whatever the kids lists say.
    std::vector<bool> seen(elements.size(), false);
    while (!pending.empty()) {
        std::size_t const at = pending.back();
        pending.pop_back();
        if (at >= elements.size() || seen[at]) {
            continue;
        }
        seen[at] = true;
        for (auto const& kid : elements[at].kids) {
            if (auto const* child = std::get_if<core::StructKidElement>(&kid)) {
                pending.push_back(child->index);
            } else if (auto const* content = std::get_if<core::StructKidMarkedContent>(&kid)) {
                // The page given by the kid wins over the one of its element. Marked-content
                // numbers are unique only within a page, so without this comparison number 0 of
                // another page would select content here.
                auto const kid_page = content->page ? content->page : elements[at].effective_page;
                if (kid_page == page.page) {
                    add_mcid(page, content->mcid, out);
                }
            }
        }
    }
}

} // namespace

OperatorSet target_operators(core::Document const& document, core::SelectionTarget const& target)
{
    auto const page_index = target_page(document, target);
    // The page must exist and have been captured; otherwise there are no operators to choose from.
    if (!page_index || *page_index >= document.pages.size() || *page_index >= document.captured.size()
        || !document.captured[*page_index]) {
        return {};
    }
    auto const page_ref = document.captured[*page_index];
    CapturedPage const& page = *page_ref;
    OperatorSet out;
    if (auto const* element = target.get_if<T::StructElem>()) {
        if (auto const found = document.tags.element_index.find(element->ref);
            found != document.tags.element_index.end()) {
            add_element(document, page, found->second, out);
        }
    } else if (auto const* mc = target.get_if<T::MarkedContent>()) {
        add_mcid(page, mc->mcid, out);
    } else if (auto const* artifact = target.get_if<T::Artifact>()) {
        // An artifact is stored as a position in `marked`, so both the artifact's index and the
        // stored position are checked before use.
        if (artifact->index < page.artifacts.size() && page.artifacts[artifact->index] < page.marked.size()) {
            add_sequence(page, page.marked[page.artifacts[artifact->index]], out);
        }
    } else if (auto const* op = target.get_if<T::Operator>()) {
        if (op_position(page, op->exec_index)) {
            out.insert(op->exec_index);
            // Selecting the "Do" of a form also selects what the form drew. `first_op` and
            // `last_op` are positions in `ops`, both included, so they are translated to execution
            // indexes; a form that lacks either adds nothing.
            if (auto const form = page.form_of_do.find(op->exec_index);
                form != page.form_of_do.end() && form->second < page.forms.size()) {
                auto const& drawn = page.forms[form->second];
                if (drawn.first_op && drawn.last_op) {
                    for (std::size_t k = *drawn.first_op; k <= *drawn.last_op && k < page.ops.size(); ++k) {
                        out.insert(page.ops[k].exec_index);
                    }
                }
            }
        }
    } else if (auto const* glyph = target.get_if<T::Glyph>()) {
        // A glyph selects the whole operator that shows it, including the other glyphs of the same
        // string.
        if (op_position(page, glyph->exec_index)) {
            out.insert(glyph->exec_index);
        }
    }
    // Page and page box targets match no branch above and return the empty set.
    return out;
}

} // namespace quorven::render

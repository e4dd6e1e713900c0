/*
 * Builds the chain of targets that leads to a selected target and turns such chains into short
 * display labels. The chain comes from the core's view of the document, or from the target's own
 * fields while the page's capture is not ready. For content targets it then drops the document and
 * puts the owning structure element in front of its marked content. Labels are made separately,
 * one target at a time, and fall back to the target's key when nothing better can be read.
 */
#include "state/path.h"

#include "state/app_state.h"

#include <quorven/core/capture.h>
#include <quorven/core/hit.h>
#include <quorven/core/props.h>

#include <fmt/format.h>

namespace quorven::app::state {

namespace {

std::string title_or_key(core::Document const& document, core::SelectionTarget const& target)
{
    // Drawn in every frame: the rows are read without waiting for a page.
    // A title is made from the node alone (an element's from its role), so
    // it holds even when the text of some page was missed.
    core::capture::NoWaitReads reads;
    if (auto props = core::inspector_rows(document, target)) {
        return std::move(props->title);
    }
    return core::target_key(target);
}

std::string operator_label(core::Document const& document, core::SelectionTarget::Operator const& target)
{
    // Without a ready capture the label is the plain key, so the text can change once the page has
    // been captured.
    if (auto const captured_page = document.captured.ready(target.page)) {
        auto const& ops = captured_page->ops;
        // The index is used as a position in the list, so the entry found there must also carry
        // that same index; otherwise another operator would be named.
        if (target.exec_index < ops.size() && ops[target.exec_index].exec_index == target.exec_index) {
            core::capture::CapturedOp const& op = ops[target.exec_index];
            // An operand "/Im0" gives "Do Im0", while a Do without operands falls through to the
            // numbered form, such as "Do #5".
            if (op.name == "Do" && !op.operands.empty()) {
                std::string_view name = op.operands.front();
                if (name.starts_with('/')) {
                    name.remove_prefix(1);
                }
                return fmt::format("Do {}", name);
            }
            return fmt::format("{} #{}", std::string_view {op.name}, op.exec_index);
        }
    }
    return core::target_key(target);
}

// The path of a content target without the page's content: the document,
// the page, the operator of a glyph, then the target.
std::vector<core::SelectionTarget> partial_path(core::SelectionTarget const& target)
{
    using T = core::SelectionTarget;
    std::optional<std::uint32_t> const page = captured_page_of(target);
    if (!page || target.is<T::Page>()) {
        return {T::Document {}, target};
    }
    if (auto const* glyph = target.get_if<T::Glyph>()) {
        return {T::Document {}, T::Page {*page}, T::Operator {glyph->page, glyph->exec_index}, target};
    }
    return {T::Document {}, T::Page {*page}, target};
}

} // namespace

std::string target_label(core::Document const& document, core::SelectionTarget const& target)
{
    if (auto const* marked = target.get_if<core::SelectionTarget::MarkedContent>()) {
        return fmt::format("MCID {}", marked->mcid);
    }
    if (auto const* op = target.get_if<core::SelectionTarget::Operator>()) {
        return operator_label(document, *op);
    }
    if (auto const* glyph = target.get_if<core::SelectionTarget::Glyph>()) {
        return fmt::format("glyph {}", glyph->glyph_index);
    }
    return title_or_key(document, target);
}

// Pages get no label, so the result can be shorter than the path and its positions need not match
// the path's.
std::vector<std::string> path_labels(core::Document const& document, std::span<core::SelectionTarget const> path)
{
    std::vector<std::string> labels;
    labels.reserve(path.size());
    for (core::SelectionTarget const& entry : path) {
        if (entry.is<core::SelectionTarget::Page>()) {
            continue;
        }
        labels.push_back(entry.is<core::SelectionTarget::StructElem>() ? title_or_key(document, entry)
                                                                       : target_label(document, entry));
    }
    return labels;
}

} // namespace quorven::app::state

namespace quorven::app::state::path {

std::vector<core::SelectionTarget> tag_path(AppState const& state, core::SelectionTarget const& target)
{
    if (!state.document) {
        return {target};
    }
    std::vector<core::SelectionTarget> path;
    {
        // The path through the page's content reads its capture: while the
        // page is being captured, the page and the target stand for it.
        core::capture::NoWaitReads reads;
        path = core::view::target_path(state.document->document, target);
        // One missed read discards the whole path, since it may lack steps that only the capture
        // supplies.
        if (reads.missed()) {
            path = partial_path(target);
        }
    }
    bool const content = target.is<core::SelectionTarget::MarkedContent>()
        || target.is<core::SelectionTarget::Artifact>() || target.is<core::SelectionTarget::Operator>()
        || target.is<core::SelectionTarget::Glyph>();
    if (!content) {
        return path;
    }
    if (!path.empty() && path.front().is<core::SelectionTarget::Document>()) {
        path.erase(path.begin());
    }
    if (!state.document->views.element_summary) {
        return path;
    }
    auto const& owners = state.document->views.element_summary->marked_content_owner;
    for (auto entry = path.begin(); entry != path.end(); ++entry) {
        auto const* marked = entry->get_if<core::SelectionTarget::MarkedContent>();
        // The owners are keyed by an unsigned MCID: a cast of -1 would look up 4294967295.
        if (marked == nullptr || marked->mcid < 0) {
            continue;
        }
        if (auto const owner = owners.find({marked->page, static_cast<std::uint32_t>(marked->mcid)});
            owner != owners.end()) {
            // Page, MCID 7 becomes page, owner, MCID 7. The insertion invalidates the loop's
            // iterators, so the loop has to end here; only the first marked content with a known
            // owner gets one.
            path.insert(entry, owner->second);
            break;
        }
    }
    return path;
}

} // namespace quorven::app::state::path

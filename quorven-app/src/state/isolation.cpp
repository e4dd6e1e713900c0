#include "state/isolation.h"

#include "state/app_state.h"

#include <quorven/core/props.h>
#include <quorven/core/speech.h>
#include <quorven/core/view.h>

#include <set>
#include <utility>

namespace quorven::app::state {

namespace {

std::optional<SelectionTarget> node_to_isolate(AppState const& state)
{
    if (!state.document || !state.document->selection) {
        return std::nullopt;
    }
    if (auto const* finding = state.document->selection->get_if<SelectionTarget::Finding>()) {
        auto const& validation = state.document->document.validation;
        if (!validation || finding->index >= validation->findings.size()) {
            return std::nullopt;
        }
        return validation->findings[finding->index].target;
    }
    return state.document->selection;
}

// The MCID of the innermost marked content that operator `op` runs in, as
// the MCIDs an operator or glyph owns; none when the page is not captured
// yet, so that the walk is tried again.
std::optional<std::set<std::uint32_t>> mcids_around(
    core::Document const& document, std::uint32_t page, std::uint32_t op)
{
    if (page >= document.captured.size() || !document.captured.ready(page)) {
        return std::nullopt;
    }
    auto const captured_ref = document.captured.ready(page);
    core::CapturedPage const& captured = *captured_ref;
    std::set<std::uint32_t> mcids;
    if (op >= captured.ops.size() || captured.ops[op].exec_index != op || op >= captured.op_marked.size()) {
        return mcids;
    }
    for (std::uint32_t const sequence : core::props::marked_content_chain(captured, captured.op_marked[op])) {
        if (sequence >= captured.marked.size()) {
            continue;
        }
        std::optional<std::int32_t> const mcid = captured.marked[sequence].properties.mcid;
        if (mcid && *mcid >= 0) {
            mcids.insert(static_cast<std::uint32_t>(*mcid));
            break;
        }
    }
    return mcids;
}

// The page of the node and the MCIDs it owns there: a structure element's
// own and its descendants' marked content on the page it is first drawn
// on, one marked-content sequence, or the marked content an operator or a
// glyph is drawn in. The node itself is kept, so that isolating an operator
// paints that operator alone. None while what it needs is not ready.
std::optional<IsolationTarget> resolve(core::Document const& document, SelectionTarget const& node)
{
    if (auto const* marked = node.get_if<SelectionTarget::MarkedContent>()) {
        IsolationTarget target {node, {}, marked->page};
        if (marked->mcid >= 0) {
            target.mcids.insert(static_cast<std::uint32_t>(marked->mcid));
        }
        return target;
    }
    std::optional<std::pair<std::uint32_t, std::uint32_t>> drawn;
    if (auto const* op = node.get_if<SelectionTarget::Operator>()) {
        drawn = {op->page, op->exec_index};
    } else if (auto const* glyph = node.get_if<SelectionTarget::Glyph>()) {
        drawn = {glyph->page, glyph->exec_index};
    }
    if (drawn) {
        std::optional<std::set<std::uint32_t>> mcids = mcids_around(document, drawn->first, drawn->second);
        if (!mcids) {
            return std::nullopt;
        }
        return IsolationTarget {node, std::move(*mcids), drawn->first};
    }
    if (auto const* page = node.get_if<SelectionTarget::Page>()) {
        return IsolationTarget {node, {}, page->page};
    }
    if (auto const* box = node.get_if<SelectionTarget::PageBox>()) {
        return IsolationTarget {node, {}, box->page};
    }
    if (auto const* artifact = node.get_if<SelectionTarget::Artifact>()) {
        return IsolationTarget {node, {}, artifact->page};
    }
    // Nothing else owns marked content.
    auto const* element = node.get_if<SelectionTarget::StructElem>();
    if (element == nullptr) {
        return std::nullopt;
    }
    auto const bounds = state::ready_node_bounds(document, node);
    if (!bounds) {
        return std::nullopt;
    }
    IsolationTarget target {node, {}, bounds->page};
    for (auto const& [page, mcid] : core::tags::element_content(document.tags, element->ref)) {
        if (page == bounds->page && mcid >= 0) {
            target.mcids.insert(static_cast<std::uint32_t>(mcid));
        }
    }
    return target;
}

} // namespace

void isolation_target(AppState& state)
{
    std::optional<SelectionTarget> const node = node_to_isolate(state);
    std::optional<IsolationTarget>& kept = state.view.isolation_target;
    if (!node) {
        kept.reset();
        return;
    }
    if (kept && kept->node == *node) {
        return;
    }
    kept = resolve(state.document->document, *node);
}

void toggle_isolation(AppState& state, IsolationMode mode)
{
    isolation_target(state);
    if (!state.view.isolation_target || !state.document) {
        return;
    }
    IsolationTarget const target = *state.view.isolation_target;
    if (target.mcids.empty()) {
        return;
    }
    std::string label;
    if (auto props = core::inspector_rows(state.document->document, target.node)) {
        label = std::move(props->title);
    } else {
        label = core::target_key(target.node);
    }
    if (go_to_page(state, target.page)) {
        state.document->view.pending_scroll = target.page;
    }
    state.document->view.isolation = Isolation {std::move(label), target.node, target.mcids, target.page, mode};
}

} // namespace quorven::app::state

/*
 * Turns the findings of the last validation into labels, groups and one flat order, and ties them
 * to the document's selection. The selection decides which finding counts as current: finding_for
 * maps it back to an index, and the stored current finding only settles ties between findings at
 * the same place. step_finding looks up that index in the flat order and hands its neighbour to
 * select_finding, which updates the selection, the groups' open state and the reveal requests.
 * Indices refer to the report's own order throughout, not to positions in the grouped list.
 */
#include "findings.h"

#include "state/app_state.h"

#include <quorven/core/capture.h>
#include <quorven/core/props.h>
#include <quorven/core/rules.h>
#include <quorven/core/view.h>
#include <quorven/raw/parser.h>

#include <fmt/format.h>

#include <algorithm>
#include <unordered_map>

namespace quorven::app::findings {

namespace {

// The span views the document's own findings, so it must not outlive that validation. It is empty
// both without a validation and for one that found nothing.
std::span<core::LocatedFinding const> findings_of(state::AppState const& state)
{
    if (!state.document || !state.document->document.validation) {
        return {};
    }
    return state.document->document.validation->findings;
}

std::string_view trim_blanks(std::string_view text)
{
    std::size_t const first = text.find_first_not_of(" \t\n\r");
    if (first == std::string_view::npos) {
        return {};
    }
    // A non-blank character exists here, so the second search can't fail. Blanks inside the text
    // stay.
    return text.substr(first, text.find_last_not_of(" \t\n\r") - first + 1);
}

} // namespace

std::string rule_label(std::string_view key)
{
    // A key that ends in a space gives an empty label.
    std::size_t const space = key.rfind(' ');
    return std::string(space == std::string_view::npos ? key : key.substr(space + 1));
}

std::string rule_title(std::string_view key, std::string_view description)
{
    if (std::optional<core::pdfua::RuleMatch> const match = core::pdfua::lookup_rule(key)) {
        return std::string(match->title);
    }
    return std::string(description);
}

std::string location_label(core::Document const& document, core::LocatedFinding const& finding)
{
    using core::SelectionTarget;
    if (!finding.target) {
        return "not resolved";
    }
    SelectionTarget const& target = *finding.target;
    if (target.is<SelectionTarget::Document>()) {
        return "Document";
    }
    if (auto const* object = target.get_if<SelectionTarget::Object>()) {
        return fmt::format("obj {} {} R", object->ref.num, object->ref.generation);
    }
    if (auto const* page = target.get_if<SelectionTarget::Page>()) {
        // Pages count from 0. Widening before adding 1 keeps the largest 32-bit page from wrapping
        // to 0.
        return fmt::format("Page {}", std::uint64_t {page->page} + 1);
    }
    if (auto const* element = target.get_if<SelectionTarget::StructElem>()) {
        // Read without waiting for a page: the title comes from the
        // element's role, whatever the pages of its text.
        std::string title;
        core::capture::NoWaitReads reads;
        if (std::optional<core::NodeProps> const props = core::inspector_rows(document, target)) {
            title = props->title;
        }
        // Without a title the text starts with a blank, " 12 0 R", which the trim removes.
        return std::string(trim_blanks(fmt::format("{} {} {} R", title, element->ref.num, element->ref.generation)));
    }
    if (auto const* marked = target.get_if<SelectionTarget::MarkedContent>()) {
        return fmt::format("MCID {}", marked->mcid);
    }
    if (auto const* op = target.get_if<SelectionTarget::Operator>()) {
        // The operator's name is known only while its page's capture is ready, so the same finding
        // can show its key at first and "op #..." later. The position must also hold the operator
        // with that very index, or the name could belong to another one.
        if (auto const captured_page = document.captured.ready(op->page)) {
            auto const& ops = captured_page->ops;
            if (op->exec_index < ops.size() && ops[op->exec_index].exec_index == op->exec_index) {
                return fmt::format("op #{} {}", op->exec_index, ops[op->exec_index].name.str());
            }
        }
        return core::target_key(target);
    }
    if (auto const* resource = target.get_if<SelectionTarget::Resource>()) {
        return fmt::format("{} /{}", core::resource_kind_word(resource->kind), resource->name);
    }
    return core::target_key(target);
}

std::optional<std::uint32_t> location_page(core::Document const& document, core::LocatedFinding const& finding)
{
    // Found without waiting for a page's capture.
    return finding.target ? state::ready_target_page(document, *finding.target) : std::nullopt;
}

std::vector<FindingGroup> group_by_rule(std::span<core::LocatedFinding const> findings)
{
    std::vector<FindingGroup> groups;
    // Holds positions in `groups` rather than pointers, which would dangle when the vector grows.
    // For the rules A, B, A the groups become A with 0 and 2, and B with 1.
    std::unordered_map<std::string, std::size_t> group_of;
    for (std::size_t i = 0; i < findings.size(); ++i) {
        auto const [at, added] = group_of.try_emplace(findings[i].rule, groups.size());
        if (added) {
            groups.push_back({findings[i].rule, rule_label(findings[i].rule),
                rule_title(findings[i].rule, findings[i].description), {}});
        }
        groups[at->second].findings.push_back(raw::saturate_u32(i));
    }
    return groups;
}

// For findings with the rules A, B, A the order is 0, 2, 1.
std::vector<std::uint32_t> finding_order(std::span<core::LocatedFinding const> findings)
{
    std::vector<std::uint32_t> order;
    order.reserve(findings.size());
    for (FindingGroup const& group : group_by_rule(findings)) {
        order.insert(order.end(), group.findings.begin(), group.findings.end());
    }
    return order;
}

std::optional<std::uint32_t> finding_for(state::AppState const& state, core::SelectionTarget const& target)
{
    if (!state.document || !state.document->document.validation) {
        return std::nullopt;
    }
    std::span<core::LocatedFinding const> const findings = findings_of(state);
    if (auto const* finding = target.get_if<core::SelectionTarget::Finding>()) {
        return finding->index < findings.size() ? std::optional {finding->index} : std::nullopt;
    }
    // A finding without a target is an empty optional, which equals no target, so it can be
    // reached only through a Finding target.
    auto const first
        = std::ranges::find_if(findings, [&](core::LocatedFinding const& finding) { return finding.target == target; });
    if (first == findings.end()) {
        return std::nullopt;
    }
    // Several findings can share one target. If 0 and 1 do and the first always won, stepping
    // forward from 1 would resolve to 0 and land on 1 again, never getting past it. The stored
    // index is checked against the range before it is used.
    if (auto const current = state.validation.current_finding;
        current && *current < findings.size() && findings[*current].target == target) {
        return current;
    }
    return raw::saturate_u32(static_cast<std::size_t>(first - findings.begin()));
}

void select_finding(state::AppState& state, std::uint32_t index)
{
    std::span<core::LocatedFinding const> const findings = findings_of(state);
    if (index >= findings.size()) {
        return;
    }
    state.validation.current_finding = index;
    core::LocatedFinding const& finding = findings[index];
    state::select(state, finding.target.value_or(core::SelectionTarget::Finding {index}));
    // Counts the findings of the same rule before this one, leaving itself out. A count of 3 makes
    // it the group's fourth, the first that needs the expanded tail.
    auto const earlier = std::count_if(findings.begin(), findings.begin() + index,
        [&](core::LocatedFinding const& other) { return other.rule == finding.rule; });
    state.validation.collapsed_groups.erase(finding.rule);
    if (earlier >= 3) {
        state.validation.expanded_groups.insert(finding.rule);
    }
    // Two separate flags, so that one list taking its request doesn't cancel the other's.
    state.validation.reveal_finding = true;
    state.validation.reveal_in_drawer = true;
}

void step_finding(state::AppState& state, std::int32_t direction)
{
    std::span<core::LocatedFinding const> const findings = findings_of(state);
    if (!state.document || !state.document->document.validation) {
        return;
    }
    std::vector<std::uint32_t> const order = finding_order(findings);
    // An empty order has to leave here, since the last position below is size minus 1.
    if (order.empty()) {
        return;
    }
    // A direction of zero counts as forward.
    bool const back = direction < 0;
    std::size_t position = back ? order.size() - 1 : 0;
    if (state.document->selection) {
        if (auto const current = finding_for(state, *state.document->selection)) {
            if (auto const at = std::ranges::find(order, *current); at != order.end()) {
                auto const i = static_cast<std::size_t>(at - order.begin());
                // With the order 0, 2, 1 and finding 2 current, back goes to 0 and forward to 1.
                // Forward again wraps to 0.
                if (back) {
                    position = i == 0 ? order.size() - 1 : i - 1;
                } else {
                    position = i + 1 == order.size() ? 0 : i + 1;
                }
            }
        }
    }
    select_finding(state, order[position]);
}

} // namespace quorven::app::findings

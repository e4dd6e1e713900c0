/*
 * Gathers element counts, role mappings, figures lacking Alt and marked-content owners in one
 * depth-first walk of the tag tree. summarize_elements starts the walk at each root,
 * element_summary keeps the stack and hands down the nearest enclosing element, and visit records
 * what a single node adds. Nodes are visited in document order, which decides the order of the
 * mappings and which owner is kept.
 */
#include "state/element_summary.h"

#include <quorven/core/props.h>
#include <quorven/core/summary.h>

#include <algorithm>
#include <string_view>

namespace quorven::app::state {
namespace {

constexpr std::string_view arrow = " → ";

std::optional<std::string> namespace_label(std::optional<std::string> uri)
{
    if (!uri) {
        return std::nullopt;
    }
    if (uri->ends_with("/pdf2/ssn")) {
        return "pdf2 ns";
    }
    if (*uri == "/pdf/ssn") {
        return "pdf ns";
    }
    return uri;
}

// Walks the tree with an explicit stack: a hostile file can nest its
// structure far deeper than the thread's stack allows recursion.
struct Pending {
    // Borrowed from the tree, which must not change during the walk.
    core::TreeNode const* node;
    std::optional<core::SelectionTarget> enclosing;
};

void visit(ElementSummary& summary, core::Document const& document, core::TreeNode const& node,
    std::optional<core::SelectionTarget> const& enclosing)
{
    if (node.id.is<core::SelectionTarget::StructElem>()) {
        ++summary.element_count;
        std::string_view const label = node.label;
        std::optional<std::string_view> role;
        std::string_view type = label;
        // A label "Heading → H1" splits into role "Heading" and type "H1"; without the arrow the
        // whole label is the type and there is no role.
        if (auto const split = label.find(arrow); split != std::string_view::npos) {
            role = label.substr(0, split);
            type = label.substr(split + arrow.size());
        }
        // The namespace is not compared, so a pair keeps the label of the element that showed it
        // first.
        bool const listed = role && std::ranges::any_of(summary.role_mappings, [&](RoleMapping const& mapping) {
            return mapping.role == *role && mapping.standard_type == type;
        });
        bool const figure = type == "Figure";
        if (figure || (role && !listed)) {
            auto const props = core::inspector_rows(document, node.id);
            // A named object, because `groups` only refers to it when there are no rows.
            std::vector<core::PropGroup> const none;
            std::vector<core::PropGroup> const& groups = props ? props->groups : none;
            if (figure && !core::props::row_value(groups, "Element", "Alt")) {
                summary.figures_without_alt.insert(node.id.get_if<core::SelectionTarget::StructElem>()->ref);
            }
            if (role && !listed) {
                summary.role_mappings.push_back({std::string {*role}, std::string {type},
                    namespace_label(core::props::row_value(groups, "Element", "Namespace"))});
            }
        }
    } else if (auto const* marked = node.id.get_if<core::SelectionTarget::MarkedContent>();
        marked && enclosing && marked->mcid >= 0) {
        // Negative MCIDs are kept out before the cast, which would turn -1 into 4294967295. When a
        // page and MCID occur twice, the first owner stays.
        summary.marked_content_owner.try_emplace({marked->page, static_cast<std::uint32_t>(marked->mcid)}, *enclosing);
    }
}

} // namespace

void element_summary(ElementSummary& summary, core::Document const& document, core::TreeNode const& node,
    std::optional<core::SelectionTarget> const& enclosing)
{
    std::vector<Pending> pending {{&node, enclosing}};
    while (!pending.empty()) {
        // Moved out before the pop destroys the entry; the pushes below may also reallocate the
        // stack.
        Pending current = std::move(pending.back());
        pending.pop_back();
        visit(summary, document, *current.node, current.enclosing);
        // An element encloses its children but not itself; other nodes pass on the element they
        // were given.
        std::optional<core::SelectionTarget> const below
            = current.node->id.is<core::SelectionTarget::StructElem>() ? current.node->id : current.enclosing;
        // Children in reverse so that they are visited in order.
        for (auto child = current.node->children.rbegin(); child != current.node->children.rend(); ++child) {
            pending.push_back({&*child, below});
        }
    }
}

ElementSummary summarize_elements(core::Document const& document, std::vector<core::TreeNode> const& tags)
{
    ElementSummary summary;
    for (core::TreeNode const& node : tags) {
        element_summary(summary, document, node, std::nullopt);
    }
    return summary;
}

} // namespace quorven::app::state

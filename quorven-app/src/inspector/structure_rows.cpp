/*
 * Resolves the selected target to a structure element, turns what is known of that element into
 * labelled rows and draws them. `structure_facts` goes first: a structure element is taken as it
 * is, other content is traced through its innermost marked-content sequence to the owning element.
 * `structure_rows` then needs both those facts and the original target, since the facts alone do
 * not tell whether the owner has to be shown. `structure_section` draws the finished rows and
 * passes a clicked link back through the requests.
 */
#include "inspector/structure_rows.h"

#include "components/icons.h"
#include "state/path.h"
#include "theme/theme.h"

#include <quorven/core/summary.h>
#include <quorven/raw/text.h>

#include <fmt/format.h>

#include <imgui.h>

#include <algorithm>

namespace quorven::app::inspector {

namespace {

using T = SelectionTarget;
namespace palette = theme::palette;

constexpr std::string_view parent_tree_key = "ParentTree";

// The key of a parent-tree value that names MCID `mcid` (any value when
// `mcid` is none): the text after "key " up to the next space.
std::optional<std::string> parent_tree_key_of(std::string const& value, std::optional<std::int32_t> mcid)
{
    // A value without this prefix holds no key and counts as no match.
    if (!value.starts_with("key ")) {
        return std::nullopt;
    }
    // The space added to both sides of the search makes the number match whole, even at the end of
    // the value. For MCID 3, "key 7 MCID 3" matches and "key 7 MCID 31" does not.
    if (mcid && (value + " ").find(fmt::format("MCID {} ", *mcid)) == std::string::npos) {
        return std::nullopt;
    }
    std::string_view const rest = std::string_view(value).substr(4);
    // With no further space `find` gives npos, and `substr` then takes all that is left.
    return std::string(rest.substr(0, rest.find(' ')));
}

} // namespace

std::optional<StructureFacts> structure_facts(state::AppState const& state, SelectionTarget const& target)
{
    if (!state.document) {
        return std::nullopt;
    }
    core::Document const& document = state.document->document;
    StructureFacts facts;
    if (auto const* element = target.get_if<T::StructElem>()) {
        facts.element = element->ref;
    } else {
        // The owner map lives in the element summary, so without one there is no way from content
        // to its element.
        if (!state.document->views.element_summary) {
            return std::nullopt;
        }
        std::vector<SelectionTarget> const path = state::path::tag_path(state, target);
        // Searching from the back finds the last marked-content entry of the path first, which is
        // the innermost when sequences are nested.
        auto const innermost = std::find_if(
            path.rbegin(), path.rend(), [](SelectionTarget const& entry) { return entry.is<T::MarkedContent>(); });
        if (innermost == path.rend()) {
            return std::nullopt;
        }
        auto const* marked = innermost->get_if<T::MarkedContent>();
        // This has to come before the cast to unsigned below, which would turn -1 into 4294967295
        // and look up a wrong key.
        if (marked->mcid < 0) {
            return std::nullopt;
        }
        auto const& owners = state.document->views.element_summary->marked_content_owner;
        auto const owner = owners.find({marked->page, static_cast<std::uint32_t>(marked->mcid)});
        // The map's values are general targets, so an owner of another kind is turned away before
        // its reference is read.
        if (owner == owners.end() || !owner->second.is<T::StructElem>()) {
            return std::nullopt;
        }
        facts.element = owner->second.get_if<T::StructElem>()->ref;
        facts.through_marked_content = true;
        facts.mcid = marked->mcid;
    }
    std::optional<core::NodeProps> props = core::inspector_rows(document, T::StructElem {facts.element});
    if (!props) {
        return std::nullopt;
    }
    facts.props = std::move(*props);
    return facts;
}

std::string_view structure_title(SelectionTarget const& target)
{
    return target.is<T::StructElem>() ? "Accessibility" : "Structure";
}

std::vector<std::string> parent_tree_values(core::NodeProps const& props)
{
    std::vector<std::string> values;
    for (core::PropGroup const& group : props.groups) {
        if (group.name != "Structure") {
            continue;
        }
        for (core::PropRow const& row : group.rows) {
            if (row.key == parent_tree_key) {
                values.push_back(row.value);
            }
        }
    }
    return values;
}

std::vector<RowSpec> structure_rows(
    StructureFacts const& facts, SelectionTarget const& target, std::set<core::ObjRef> const* flagged)
{
    std::vector<RowSpec> rows;
    auto const element_row
        = [&](std::string_view key) { return core::props::row_value(facts.props.groups, "Element", key); };
    SelectionTarget const element = T::StructElem {facts.element};
    // An element selected itself needs no row pointing to itself; other content gets one that
    // links to its owner.
    if (target != element) {
        rows.emplace_back("Owner",
            fmt::format("/{}  {}", element_row("Type").value_or(""), raw::object::write_reference(facts.element)),
            false, false, std::nullopt, element);
    }
    if (auto const lang = element_row("Lang")) {
        rows.emplace_back("Lang", *lang);
    } else if (auto const effective = element_row("Effective lang")) {
        // The origin is cut off and replaced: "en (from X)" becomes "en (inherited)". A value
        // without " (from " is kept whole.
        rows.emplace_back("Lang", effective->substr(0, effective->find(" (from ")) + " (inherited)");
    }
    if (auto const alt = element_row("Alt")) {
        rows.emplace_back("/Alt", *alt);
    } else if (flagged && flagged->contains(facts.element)) {
        // Without the index nothing can be said about a missing text, so the row is left out.
        rows.emplace_back("/Alt", "missing", true);
    }
    std::optional<std::int32_t> const mcid
        = facts.through_marked_content ? std::optional<std::int32_t> {facts.mcid} : std::nullopt;
    std::optional<std::string> key;
    // The first value that yields a key wins; `key` stays empty when none does.
    for (std::string const& value : parent_tree_values(facts.props)) {
        if ((key = parent_tree_key_of(value, mcid))) {
            break;
        }
    }
    if (key) {
        rows.emplace_back(std::string(parent_tree_key),
            fmt::format("[{}] \u2192 {}", *key, raw::object::write_reference(facts.element)));
    } else if (facts.through_marked_content) {
        // An element reached directly gets no "missing" row, as there is no MCID whose way back
        // could have failed.
        rows.emplace_back(std::string(parent_tree_key), "missing", true);
    }
    return rows;
}

void structure_section(std::vector<RowSpec> const& rows, InspectorRequests& requests)
{
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {ImGui::GetStyle().ItemSpacing.x, 1.0F});
    for (RowSpec const& spec : rows) {
        components::prop_row::PropRowView view = components::prop_row::PropRowView::of(spec.key, spec.value);
        view.value_size = 11.0F;
        view.warn = spec.warn;
        view.link = spec.link.has_value();
        // The key is shared by the found and the missing entry, so the warning flag tells which of
        // them earns the check.
        if (spec.key == parent_tree_key && !spec.warn) {
            view.icon = icons::Icon::Check;
            view.icon_color = palette::good;
        }
        if (row(view).value.clicked && spec.link) {
            requests.select = *spec.link;
        }
    }
    ImGui::PopStyleVar();
}

} // namespace quorven::app::inspector

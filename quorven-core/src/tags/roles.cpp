/*
 * Resolves each element's role to a standard structure type through the role maps, and reports
 * cycles, overlong chains and roles that reach no standard type. resolve_roles first reports the
 * cycles of the tree's own role map, then resolves each distinct pair of role and namespace once
 * and shares the result among its elements. The CycleRegister passes through both stages, so a
 * cycle met in each gives one finding. check_role_hops reads the chains stored on the elements and
 * so has to run after resolve_roles.
 */
#include "tags/roles.h"

#include "tags/checks.h"

#include <quorven/core/format.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <span>
#include <unordered_map>
#include <unordered_set>

namespace quorven::core::roles {
namespace {

// The size must match the list: a larger one would leave empty names at the end, and
// is_standard_type would then accept an empty role. Numbered headings are not listed, as
// is_heading recognises them.
constexpr std::array<std::string_view, 43> pdf17_types {"Document", "Part", "Art", "Sect", "Div", "BlockQuote",
    "Caption", "TOC", "TOCI", "Index", "NonStruct", "Private", "P", "H", "L", "LI", "Lbl", "LBody", "Table", "TR", "TH",
    "TD", "THead", "TBody", "TFoot", "Span", "Quote", "Note", "Reference", "BibEntry", "Code", "Link", "Annot", "Ruby",
    "RB", "RT", "RP", "Warichu", "WT", "WP", "Figure", "Formula", "Form"};

constexpr std::array<std::string_view, 8> pdf2_additions {
    "DocumentFragment", "Aside", "Title", "FENote", "Sub", "Em", "Strong", "Artifact"};

constexpr std::array<std::string_view, 37> mathml_names {"math", "mi", "mn", "mo", "mtext", "mspace", "ms", "mrow",
    "mfrac", "msqrt", "mroot", "mstyle", "merror", "mpadded", "mphantom", "mfenced", "menclose", "msub", "msup",
    "msubsup", "munder", "mover", "munderover", "mmultiscripts", "mprescripts", "mtable", "mtr", "mtd", "mlabeledtr",
    "maction", "semantics", "annotation", "annotation-xml", "mglyph", "malignmark", "maligngroup", "none"};

// Accepts H followed by a number without a leading zero, of any length: H1 and H12 pass, H0, H01
// and H1a do not. Plain H is in the list above.
bool is_heading(std::string_view name)
{
    if (name.size() < 2 || name[0] != 'H' || name[1] == '0') {
        return false;
    }
    return std::ranges::all_of(name.substr(1), [](char c) { return c >= '0' && c <= '9'; });
}

std::string joined(std::span<std::string const> names)
{
    return fmt::format("{}", fmt::join(names, " \u2192 "));
}

// The outcome of following one role. At most one of standard_type, cycle and capped is set; with
// none of them, the chain ended at a name that has no mapping.
struct Resolution {
    // Begins with the role itself, so the number of hops is one less than its size.
    std::vector<std::string> chain;
    std::optional<std::string> standard_type;
    std::optional<std::string> standard_namespace;
    std::optional<std::vector<std::string>> cycle;
    // Resolution stopped at the hop limit with the role map still going on.
    bool capped = false;
};

// A resolution as the elements keep it: every element of the same role and
// namespace shares its values.
struct SharedResolution {
    capture::SharedList<std::string> chain;
    capture::OptionalText standard_type;
    capture::OptionalText standard_namespace;
    capture::SharedOptional<std::vector<std::string>> cycle;
    bool capped = false;
};

SharedResolution shared(Resolution resolution)
{
    return {std::move(resolution.chain), std::move(resolution.standard_type), std::move(resolution.standard_namespace),
        std::move(resolution.cycle), resolution.capped};
}

using RoleKey = std::pair<std::string, std::optional<std::size_t>>;

// Follows the role one mapping at a time until it reaches a standard type, a name without a
// mapping, a pair already visited or the hop limit. A namespace index selects that namespace's own
// role map; without one the tree's role map is used.
Resolution resolve(TagTree& tree, CycleRegister& cycles, RoleKey const& start)
{
    Resolution result;
    RoleKey current = start;
    result.chain.push_back(current.first);
    std::vector<RoleKey> visited {current};
    while (true) {
        std::string const& name = current.first;
        std::optional<RoleKey> next;
        // An index beyond the list of namespaces falls to the other branch, where a standard name
        // is still accepted but the tree's role map is not consulted.
        if (current.second && *current.second < tree.namespaces.size()) {
            StructNamespace const& space = tree.namespaces[*current.second];
            if (space.uri == tags::mathml_namespace && is_mathml_name(name)) {
                result.standard_type = name;
                result.standard_namespace = space.uri;
                break;
            }
            // Both PDF namespaces are tested against the same combined set of names. A standard
            // name ends the chain here even if the namespace maps it further.
            if ((space.uri == tags::pdf17_namespace || space.uri == tags::pdf2_namespace) && is_standard_type(name)) {
                result.standard_type = name;
                result.standard_namespace = space.uri;
                break;
            }
            auto const found = std::ranges::find(space.role_map_ns, name, &RoleMapNsEntry::name);
            if (found == space.role_map_ns.end()) {
                break;
            }
            next = RoleKey {found->target_name, found->target_namespace};
        } else {
            if (is_standard_type(name)) {
                result.standard_type = name;
                break;
            }
            if (current.second) {
                break;
            }
            auto const found = tree.role_map.find(name);
            if (found == tree.role_map.end()) {
                break;
            }
            next = RoleKey {found->second, std::nullopt};
        }
        // Tested only once a further mapping is known, so a chain that ends exactly at the limit
        // is not marked as capped. The chain holds at most max_role_hops + 1 names.
        if (result.chain.size() > max_role_hops) {
            result.capped = true;
            break;
        }
        result.chain.push_back(next->first);
        // Name and namespace are compared together: the same name in another namespace is a
        // further hop, not a cycle.
        if (auto const seen = std::ranges::find(visited, *next); seen != visited.end()) {
            std::vector<std::string> names;
            // Starts at the first visit of the repeated pair, leaving out the way into the cycle.
            // For A, B, C and B again, the cycle is B, C, while the chain keeps all four names.
            for (auto it = seen; it != visited.end(); ++it) {
                names.push_back(it->first);
            }
            names = canonical_cycle(std::move(names));
            (void)report_cycle(tree, cycles, names);
            result.cycle = std::move(names);
            break;
        }
        visited.push_back(*next);
        current = std::move(*next);
    }
    return result;
}

// Reports every cycle of the role map, in ascending order of the keys from
// which it is first reached. Each name has one successor, so a walk that
// meets a name an earlier walk went through ends the way that walk did, and
// stops there: the pass stays linear in the size of the map.
void role_map_cycles(TagTree& tree, CycleRegister& cycles)
{
    // Holds the names of finished walks only; a cycle within the current walk is found through
    // `position`.
    std::unordered_set<std::string> done;
    for (auto const& [key, ignored] : tree.role_map) {
        if (done.contains(key)) {
            continue;
        }
        std::vector<std::string> chain {key};
        std::unordered_map<std::string, std::size_t> position {{key, 0}};
        while (true) {
            // Refers into chain, so it must not be used after the push_back below, which may move
            // the names.
            std::string const& current = chain.back();
            // A standard name ends the walk even when the role map has an entry for it, as in
            // resolve.
            if (is_standard_type(current)) {
                break;
            }
            auto const found = tree.role_map.find(current);
            if (found == tree.role_map.end()) {
                break;
            }
            std::string const& next = found->second;
            if (auto const seen = position.find(next); seen != position.end()) {
                std::vector<std::string> cycle(chain.begin() + static_cast<std::ptrdiff_t>(seen->second), chain.end());
                (void)report_cycle(tree, cycles, canonical_cycle(std::move(cycle)));
                break;
            }
            if (done.contains(next)) {
                break;
            }
            position.emplace(next, chain.size());
            chain.push_back(next);
        }
        done.insert(chain.begin(), chain.end());
    }
}

} // namespace

bool is_standard_type(std::string_view name)
{
    return std::ranges::find(pdf17_types, name) != pdf17_types.end()
        || std::ranges::find(pdf2_additions, name) != pdf2_additions.end() || is_heading(name);
}

bool is_mathml_name(std::string_view name)
{
    return std::ranges::find(mathml_names, name) != mathml_names.end();
}

// Rotates the smallest name to the front and keeps the order otherwise, so that a cycle has one
// form wherever it is entered: C, A, B becomes A, B, C.
std::vector<std::string> canonical_cycle(std::vector<std::string> names)
{
    if (names.size() > 1) {
        auto const smallest = std::ranges::min_element(names);
        std::ranges::rotate(names, smallest);
    }
    return names;
}

// Returns the finding for this cycle, recording it only the first time. The names are the key as
// given, so callers pass them in canonical form.
std::size_t report_cycle(TagTree& tree, CycleRegister& cycles, std::vector<std::string> const& cycle)
{
    if (auto const found = cycles.findings.find(cycle); found != cycles.findings.end()) {
        return found->second;
    }
    // Repeats the first name at the end to show the loop closed: A and B give "A → B → A".
    std::string const listed = fmt::format("{} \u2192 {}", joined(cycle), cycle.empty() ? "" : cycle.front());
    std::size_t const index = checks::record(
        tree, TagFindingKind::RolemapCycle, cycles.root_object, checks::FindingTarget::on_root(), listed);
    cycles.findings.emplace(cycle, index);
    return index;
}

void resolve_roles(TagTree& tree, CycleRegister& cycles)
{
    // Runs first so that cycles of the role map are reported even when no element uses them, and
    // in the order of the map's keys.
    role_map_cycles(tree, cycles);
    std::map<RoleKey, SharedResolution> cache;
    struct Group {
        RoleKey key;
        bool capped = false;
        std::vector<std::size_t> elements;
    };
    // Groups keep the order in which their first elements appear; group_of gives each key's
    // position in this list.
    std::vector<Group> groups;
    std::map<RoleKey, std::size_t> group_of;
    for (std::size_t i = 0; i < tree.elements.size(); ++i) {
        RoleKey key {tree.elements[i].role, tree.elements[i].namespace_index};
        auto cached = cache.find(key);
        if (cached == cache.end()) {
            cached = cache.emplace(key, shared(resolve(tree, cycles, key))).first;
        }
        SharedResolution const& resolution = cached->second;
        StructElem& element = tree.elements[i];
        element.role_chain = resolution.chain;
        element.standard_type = resolution.standard_type;
        element.standard_namespace = resolution.standard_namespace;
        element.role_cycle = resolution.cycle;
        if (resolution.cycle) {
            // resolve or the first pass has already recorded this cycle, so report_cycle only
            // returns its finding, to which the element is added.
            checks::attach(tree, report_cycle(tree, cycles, *resolution.cycle), checks::FindingTarget::on_element(i));
        } else if (!resolution.standard_type) {
            // try_emplace copies the key into group_of, which leaves `key` free to be moved into
            // the new group.
            auto const [slot, added] = group_of.try_emplace(key, groups.size());
            if (added) {
                groups.push_back({std::move(key), resolution.capped, {}});
            }
            groups[slot->second].elements.push_back(i);
        }
    }
    for (Group const& group : groups) {
        // All elements of a group share role and namespace, so the first one's chain speaks for
        // all of them.
        StructElem const& first = tree.elements[group.elements.front()];
        std::string const space = group.key.second && *group.key.second < tree.namespaces.size()
            ? fmt::format(" in namespace {}", tree.namespaces[*group.key.second].uri)
            : std::string();
        std::size_t const count = group.elements.size();
        std::string_view const ending = plural(count);
        checks::FindingTarget const target = checks::FindingTarget::on_element(group.elements.front());
        std::size_t finding = 0;
        if (group.capped) {
            finding = checks::record(tree, TagFindingKind::RolemapTooLong, first.object, target, first.role,
                first.role_chain.size() - 1, joined(first.role_chain), space, count, ending);
        } else {
            // A chain of one name never left the role, so the message says only that the role
            // itself is not standard; a longer chain also shows how far the mapping went.
            std::string const reach = first.role_chain.size() <= 1
                ? fmt::format("/{} is not", first.role)
                : fmt::format("/{} maps only as far as {}, which is not", first.role, joined(first.role_chain));
            finding = checks::record(
                tree, TagFindingKind::NonStandardType, first.object, target, reach, space, count, ending);
        }
        for (std::size_t const element : group.elements) {
            checks::attach(tree, finding, checks::FindingTarget::on_element(element));
        }
    }
}

// Reports each role that needs more than one mapping, once per role with the number of elements
// using it. Grouping is by role name alone, so elements of different namespaces are counted
// together and the first one's chain is shown.
void check_role_hops(TagTree& tree)
{
    struct Hops {
        std::size_t first = 0;
        std::size_t count = 0;
    };
    std::map<std::string, Hops> roles;
    for (std::size_t i = 0; i < tree.elements.size(); ++i) {
        StructElem const& element = tree.elements[i];
        // Three names are two hops, as in A → B → P; shorter chains have at most one.
        if (element.role_chain.size() < 3) {
            continue;
        }
        // The initial values are used only when the role is new. The count starts at 0 because the
        // next line adds each element, the first included.
        auto const [slot, added] = roles.try_emplace(element.role, Hops {i, 0});
        ++slot->second.count;
    }
    for (auto const& [role, hops] : roles) {
        StructElem const& first = tree.elements[hops.first];
        checks::record(tree, TagFindingKind::RolemapMultiHop, first.object,
            checks::FindingTarget::on_element(hops.first), role, first.role_chain.size() - 1, joined(first.role_chain),
            hops.count);
    }
}

} // namespace quorven::core::roles

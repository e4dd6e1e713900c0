#pragma once

// Standard structure types (ISO 32000-1, 14.8.4; ISO 32000-2, 14.8.4 and
// 14.8.6), role-map cycles, and the resolution of every element's role to a
// standard type through the role map and the namespaces' role maps.

#include <quorven/core/tags.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorven::core::roles {

// A role that needs more hops than this to reach a standard type is left
// unresolved, with a "rolemap-too-long" finding, so that a hostile role map
// cannot make every element carry an endless chain.
inline constexpr std::size_t max_role_hops = 32;

// A PDF 1.7 standard type, a PDF 2.0 addition or a heading Hn.
[[nodiscard]] bool is_standard_type(std::string_view name);
// An element name of MathML 3.0.
[[nodiscard]] bool is_mathml_name(std::string_view name);
// The names rotated so that the smallest (byte order) comes first.
[[nodiscard]] std::vector<std::string> canonical_cycle(std::vector<std::string> names);

// The cycles reported during one analysis, each with its finding.
struct CycleRegister {
    std::map<std::vector<std::string>, std::size_t> findings;
    std::optional<ObjRef> root_object;
};

// The index of the cycle's "rolemap-cycle" finding, raised on first use.
std::size_t report_cycle(TagTree& tree, CycleRegister& cycles, std::vector<std::string> const& cycle);

// The cycle pass over the role map, then the resolution of every element
// with its "rolemap-cycle" attachments and its "non-standard-type" and
// "rolemap-too-long" findings.
void resolve_roles(TagTree& tree, CycleRegister& cycles);

// "rolemap-multi-hop": roles that need two hops or more.
void check_role_hops(TagTree& tree);

} // namespace quorven::core::roles

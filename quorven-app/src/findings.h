#pragma once

// The findings of the document's last validation as the lists show them:
// grouped by rule, in one flat order for stepping, and the finding that a
// selection stands for.

#include <quorven/core/document.h>
#include <quorven/core/findings.h>
#include <quorven/core/target.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorven::app::state {
struct AppState;
}

namespace quorven::app::findings {

// The findings of one rule, in report order.
struct FindingGroup {
    std::string key;
    // The key after its last space ("7.1-3"); the whole key without one.
    std::string rule_label;
    // The catalogue's title of the rule, else the first finding's
    // description.
    std::string title;
    std::vector<std::uint32_t> findings;
    friend bool operator==(FindingGroup const&, FindingGroup const&) = default;
};

// Groups in the order their rule first occurs in the report.
[[nodiscard]] std::vector<FindingGroup> group_by_rule(std::span<core::LocatedFinding const> findings);

// What follows the rule key's last space: "7.1-3"; the whole key without
// a space.
[[nodiscard]] std::string rule_label(std::string_view key);

// The catalogue's title of the rule, exactly or by its parent clause, else
// `description`.
[[nodiscard]] std::string rule_title(std::string_view key, std::string_view description);

// Where a finding points, in words: "Page 2", "MCID 4", "obj 12 0 R", "not
// resolved" ...; the target's key where words fail.
[[nodiscard]] std::string location_label(core::Document const& document, core::LocatedFinding const& finding);

// The page (from 0) that a finding's location lies on, if any.
[[nodiscard]] std::optional<std::uint32_t> location_page(
    core::Document const& document, core::LocatedFinding const& finding);

// Group by group, each group in report order; the order of every findings
// list and of stepping.
[[nodiscard]] std::vector<std::uint32_t> finding_order(std::span<core::LocatedFinding const> findings);

// The finding `target` stands for: a finding target itself (when in range),
// else the first finding located at the target, or the current finding when
// it is located there too. None without a document or a validation.
[[nodiscard]] std::optional<std::uint32_t> finding_for(
    state::AppState const& state, core::SelectionTarget const& target);

// Makes finding `index` current: selects its location (the finding itself
// when it has none), opens its group in the findings list, shows the
// group's tail when the finding lies beyond its first three, and asks both
// lists to scroll to it. Nothing without a validation or out of range.
void select_finding(state::AppState& state, std::uint32_t index);

// Moves to the previous (`direction` negative) or next finding of the flat
// order, wrapping at both ends; with no finding for the selection, to the
// last or the first.
void step_finding(state::AppState& state, std::int32_t direction);

} // namespace quorven::app::findings

#pragma once

// The findings of the document's last validation as the lists show them:
// grouped by rule, in one flat order for stepping, and the finding that a
// selection stands for.

#include <quorven/core/findings.h>
#include <quorven/core/target.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quorven::app::state {
struct AppState;
}

namespace quorven::app::findings {

// The findings of one rule, in report order.
struct FindingGroup {
    std::string key;
    std::vector<std::uint32_t> findings;
    friend bool operator==(FindingGroup const&, FindingGroup const&) = default;
};

// Groups in the order their rule first occurs in the report.
[[nodiscard]] std::vector<FindingGroup> group_by_rule(std::span<core::LocatedFinding const> findings);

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

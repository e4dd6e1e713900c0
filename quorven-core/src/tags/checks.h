#pragma once

// Recording tag findings, and the catalogue of their codes, severities and
// message templates.

#include <quorven/core/tags.h>

#include <fmt/format.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace quorven::core::checks {

struct FindingSpec {
    TagFindingKind id;
    std::string_view code;
    // The usual severity; "alt-hides-content" is raised as an error or a
    // warning, depending on what it hides.
    Severity severity;
    // One template per wording; most codes have one.
    std::span<std::string_view const> templates;
};

// Every code, in catalogue order.
[[nodiscard]] std::span<FindingSpec const> finding_catalogue();
[[nodiscard]] FindingSpec const& finding_spec(TagFindingKind code);

enum class TargetKind : std::uint8_t { OnElement, OnRoot, Detached };

// Where a finding is attached.
struct FindingTarget {
    TargetKind kind = TargetKind::Detached;
    std::size_t element = 0;

    [[nodiscard]] static FindingTarget on_element(std::size_t index) { return {TargetKind::OnElement, index}; }
    [[nodiscard]] static FindingTarget on_root() { return {TargetKind::OnRoot, 0}; }
    [[nodiscard]] static FindingTarget detached() { return {TargetKind::Detached, 0}; }
};

// Appends a finding and attaches it; returns its index.
std::size_t push_finding(TagTree& tree, TagFindingKind kind, Severity severity, std::string message,
    std::optional<ObjRef> object, FindingTarget target);

// Attaches an existing finding to one more node (at most once per node).
void attach(TagTree& tree, std::size_t finding, FindingTarget target);

// The message of `code` in its wording `wording`, filled with `args`.
template<class... Args>
[[nodiscard]] std::string finding_message(TagFindingKind code, std::size_t wording, Args const&... args)
{
    return fmt::format(fmt::runtime(finding_spec(code).templates[wording]), args...);
}

// Records a finding of `code` with its usual severity and first wording.
template<class... Args>
std::size_t record(
    TagTree& tree, TagFindingKind code, std::optional<ObjRef> object, FindingTarget target, Args const&... args)
{
    FindingSpec const& spec = finding_spec(code);
    return push_finding(tree, code, spec.severity, finding_message(code, 0, args...), object, target);
}

// "12 0 R".
[[nodiscard]] std::string ref_text(ObjRef reference);

} // namespace quorven::core::checks

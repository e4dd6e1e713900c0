#pragma once

// Plain-language explanations of the diagnostics a file carries: what each
// kind of damage or tagging fault means for the people who read the file.
// The common kinds of damage are retold with the byte offsets and sizes of
// the diagnostic's payload; the rest come from one table by kind.

#include <quorven/core/document.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorven::app::inspector {

struct DamageExplanation {
    core::FindingKind kind;
    std::string_view text;
};

// Every row of the table, in its order: the kinds the raw reader, the
// loader, the page tree and the tag checks raise, and unused resources, each
// once.
[[nodiscard]] std::span<DamageExplanation const> damage_explanations();

// The table's text for `kind`, or none.
[[nodiscard]] std::optional<std::string_view> damage_explanation(core::FindingKind const& kind);

// What a diagnostic's card says: the retold explanation when one fits its
// kind and payload, else the table's text, else the message itself.
[[nodiscard]] std::string diagnostic_text(core::Diagnostic const& diagnostic);

struct DamageHelp {
    std::string_view label;
    std::string_view text;
};

// The short help about the file structure behind two kinds of damage.
[[nodiscard]] std::optional<DamageHelp> damage_help(core::FindingKind const& kind);

} // namespace quorven::app::inspector

#pragma once

// Plain-language explanations of the diagnostics a file carries: what each
// kind of damage or tagging fault means for the people who read the file.
// The common kinds of damage are retold with the byte offsets and sizes of
// the diagnostic's message; the rest come from one table by code.

#include <quorven/core/document.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorven::app::inspector {

struct DamageExplanation {
    std::string_view code;
    std::string_view text;
};

// Every row of the table, in its order: the codes the raw reader, the
// loader, the page tree and the tag checks raise, each once.
[[nodiscard]] std::span<DamageExplanation const> damage_explanations();

// The table's text for `code` (exact match), or none.
[[nodiscard]] std::optional<std::string_view> damage_explanation(std::string_view code);

// The runs of ASCII digits of `message`, in order, each read as an unsigned
// 64-bit number; a run too long for 64 bits is left out.
[[nodiscard]] std::vector<std::uint64_t> message_numbers(std::string_view message);

// What a diagnostic's card says: the retold explanation when one fits its
// code and message, else the table's text, else the message itself.
[[nodiscard]] std::string diagnostic_text(core::Diagnostic const& diagnostic);

struct DamageHelp {
    std::string_view label;
    std::string_view text;
};

// The short help about the file structure behind two kinds of damage.
[[nodiscard]] std::optional<DamageHelp> damage_help(std::string_view code);

} // namespace quorven::app::inspector

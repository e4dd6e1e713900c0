#pragma once

// The program's own catalogue of PDF/UA rules (ISO 14289-1 and ISO 14289-2):
// for the clauses and tests that matter most to an author, a short title, why
// the rule matters to people who use assistive technology, and how to fix a
// failure. Validation findings are explained by looking up the rule they name.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace quorven::core::pdfua {

enum class PdfUaPart : std::uint8_t {
    // ISO 14289-1, PDF/UA-1.
    Part1,
    // ISO 14289-2, PDF/UA-2.
    Part2,
};

// "ISO 14289-1", "ISO 14289-2".
[[nodiscard]] std::string_view part_text(PdfUaPart part);

// One row of the catalogue. The texts are static.
struct PdfUaRule {
    PdfUaPart part = PdfUaPart::Part1;
    // Dotted clause number, such as "7.18.1".
    std::string_view clause;
    // Absent for a row that covers the whole clause.
    std::optional<std::uint32_t> test;
    std::string_view title;
    std::string_view why;
    std::string_view how;
};

// The whole catalogue in its fixed order (37 rows).
[[nodiscard]] std::span<PdfUaRule const> rule_catalogue();

enum class RuleMatchKind : std::uint8_t {
    // The row names the clause and the test.
    Exact,
    // The row covers the clause, or a parent clause of it, as a whole.
    ByClause,
};

struct RuleMatch {
    // Position of the row in `rule_catalogue()`.
    std::size_t row = 0;
    RuleMatchKind kind = RuleMatchKind::Exact;
    std::string_view title;
    std::string_view why;
    std::string_view how;
};

// Finds the row for a rule reference written as the standard, a space, the
// clause, a hyphen and the test number ("ISO 14289-1:2014 7.1-3"; anything
// after the standard's first 11 bytes, such as ":2014", is ignored). Tries the
// clause and test exactly, then the clause and its parent clauses as whole
// rows; a PDF/UA-2 reference only ever matches PDF/UA-2 rows. A malformed
// reference (no space, no hyphen, a test that is not a u32 decimal with an
// optional "+", an unknown standard) gives no match. Never fails otherwise.
[[nodiscard]] std::optional<RuleMatch> lookup_rule(std::string_view reference);

} // namespace quorven::core::pdfua

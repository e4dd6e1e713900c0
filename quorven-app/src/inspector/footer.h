#pragma once

// The bar along the inspector's bottom while it shows a validation finding:
// the previous and the next finding, and the published rule list of the
// finding's standard.

#include "state/app_state.h"

#include <cstdint>
#include <string_view>

namespace quorven::app::inspector {

// The rule lists by standard; fixed at build time, the program has no
// settings file.
inline constexpr std::string_view pdfua1_rules_address
    = "https://github.com/veraPDF/veraPDF-validation-profiles/wiki/PDFUA-Part-1-rules";
inline constexpr std::string_view pdfua2_rules_address
    = "https://github.com/veraPDF/veraPDF-validation-profiles/wiki/PDFUA-Part-2-rules";
inline constexpr std::string_view pdfa1_rules_address
    = "https://github.com/veraPDF/veraPDF-validation-profiles/wiki/PDFA-Part-1-rules";
inline constexpr std::string_view pdfa23_rules_address
    = "https://github.com/veraPDF/veraPDF-validation-profiles/wiki/PDFA-Parts-2-and-3-rules";
inline constexpr std::string_view pdfa4_rules_address
    = "https://github.com/veraPDF/veraPDF-validation-profiles/wiki/PDFA-Part-4-rules";
inline constexpr std::string_view validation_docs_address = "https://docs.verapdf.org/validation/";

// The rule list of a rule key's standard (the key before its last space,
// compared on its first 11 characters); veraPDF's general documentation
// for any other standard.
[[nodiscard]] std::string_view rule_docs_address(std::string_view rule_key);

// The bar's buttons for finding `index` of the open document's report.
void finding_footer(state::AppState& state, std::uint32_t index);

} // namespace quorven::app::inspector

#pragma once

// The card of a validation finding: why the check matters and how to fix
// it from the program's rule catalogue, where it points in the document,
// veraPDF's own wording, and for objects and structure elements an example
// of the dictionary with the missing entry added.

#include "inspector/object_sections.h"

#include <quorven/core/findings.h>

#include <optional>
#include <string>
#include <vector>

namespace quorven::app::inspector {

struct ExampleLine {
    std::string text;
    bool added = false;
    friend bool operator==(ExampleLine const&, ExampleLine const&) = default;
};

// The key after its last space ("7.1-3"), and that cut before its last "-".
[[nodiscard]] std::string clause_test(std::string_view rule_key);
[[nodiscard]] std::string clause_of(std::string_view clause_test);

// The object of a finding located at an object or a structure element, with
// /Alt added for a figure that lacks it; none for other findings.
[[nodiscard]] std::optional<std::vector<ExampleLine>> finding_example(
    core::Document const& document, core::LocatedFinding const& finding);

// The "Where" rows of a finding.
[[nodiscard]] std::vector<RowSpec> where_rows(state::AppState const& state, core::LocatedFinding const& finding);
// "Requirement" with veraPDF's description, then "Message" when it has one.
[[nodiscard]] std::vector<RowSpec> verapdf_rows(core::LocatedFinding const& finding);

// ".../{last}" for a context of three or more steps, else the context.
[[nodiscard]] std::string verapdf_path(std::string_view context);

// The text before the first ". ", else the text without trailing periods.
[[nodiscard]] std::string first_sentence(std::string_view text);

void finding_card(state::AppState const& state, std::uint32_t index, core::LocatedFinding const& finding,
    InspectorRequests& requests);

} // namespace quorven::app::inspector

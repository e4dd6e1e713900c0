#pragma once

// veraPDF's findings tied to the loaded document: each location that the
// report's context paths name becomes a target that can be selected, and
// each failed check a record ready to show.

#include <quorven/core/target.h>
#include <quorven/raw/object.h>
#include <quorven/verapdf/context.h>
#include <quorven/verapdf/report.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorven::core {

struct Document;

// One failed check, ready to show.
struct LocatedFinding {
    // "{specification} {clause}-{test number}", e.g. "ISO 14289-1:2014 7.1-3".
    std::string rule;
    std::string description;
    // The check's context path as reported.
    std::string context;
    std::vector<std::string> tags;
    // veraPDF's message as reported.
    std::optional<std::string> message;
    // None when the location names nothing this document has.
    std::optional<SelectionTarget> target;
};

// The validation kept with a loaded document. SelectionTarget::Finding i
// designates findings[i].
struct StoredValidation {
    std::string profile_name;
    bool compliant = false;
    std::optional<std::string> verapdf_version;
    std::uint64_t passed_checks = 0;
    std::uint64_t failed_checks = 0;
    std::vector<LocatedFinding> findings;
};

// The target a location names in the document: pages, marked content and
// annotations only on pages the document has, an object whether or not it
// exists, a structure element only by its reference, an operator by its
// index among the page's own content operators (the page when there is no
// such operator), a font as the page's font resource of that base-font
// name (the page when there is none, the document when the location names
// no page).
[[nodiscard]] std::optional<SelectionTarget> finding_target(
    Document const& document, verapdf::FindingLocation const& location);

// One LocatedFinding for every finding that did not pass, in report order.
[[nodiscard]] std::vector<LocatedFinding> resolve_finding_location(
    Document const& document, std::span<verapdf::ValidationFinding const> findings);

// The key, without its slash, under which the font dictionary `fonts` holds
// a font whose /BaseFont, written as a PDF name (#xx escapes included)
// without its slash, equals `name` byte for byte.
[[nodiscard]] std::optional<std::string> font_resource_key(
    raw::Dict const& fonts, Document const& document, std::string_view name);

// Keeps the report with the document: its profile, verdict, version and
// counts, and its failed checks resolved to targets. Replaces any earlier
// validation.
void attach_validation(Document& document, verapdf::ValidationReport const& report);

} // namespace quorven::core

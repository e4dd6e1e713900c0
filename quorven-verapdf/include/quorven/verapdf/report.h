#pragma once

// veraPDF's machine-readable report ("--format xml"), read in one streaming
// pass into the profile, the verdict, the check counts and one finding per
// reported check.

#include <quorven/verapdf/context.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorven::verapdf {

// One checked rule instance. Texts from element content are trimmed.
struct ValidationFinding {
    std::string specification;
    std::string clause;
    std::uint32_t test_number = 0;
    std::string description;
    // The kind of PDF object the rule tests, in veraPDF's model.
    std::string object;
    std::vector<std::string> tags;
    std::string context;
    std::optional<std::string> message;
    // The message's arguments, kept apart from it: nothing substitutes them.
    std::vector<std::string> arguments;
    FindingLocation location;
    bool passed = false;
};

struct ValidationReport {
    std::string profile_name;
    bool compliant = false;
    std::uint64_t passed_checks = 0;
    std::uint64_t failed_checks = 0;
    std::optional<std::string> verapdf_version;
    // In the order in which their checks end in the report.
    std::vector<ValidationFinding> findings;
    // The report exactly as handed to the parser.
    std::string xml;
};

enum class ReportErrorKind : std::uint8_t {
    // The XML reader refused the text; `text` holds its description.
    Xml,
    NoValidationReport,
    // `element`, `attribute`, `value`.
    BadNumber,
    // veraPDF recorded a task exception instead of a report: `kind` (its
    // type) and `text` (its message).
    JobFailed,
    // The report was cut at the output cap (`limit` bytes) and is not whole.
    Truncated,
};

struct ReportError {
    ReportErrorKind kind = ReportErrorKind::Xml;
    std::string text = {};
    std::string element = {};
    std::string attribute = {};
    std::string value = {};
    std::string job_kind = {};
    std::uint64_t limit = 0;
};

// "malformed veraPDF report XML: {}", "report contains no validation
// report", "attribute `{}` of <{}> is not a valid number: `{}`", "veraPDF
// could not process the document ({}): {}", "report is longer than the {}
// bytes kept of it".
[[nodiscard]] std::string report_error_text(ReportError const& error);

namespace report {

// Reads the report: a UTF-8 byte-order mark is skipped, the XML must be well
// formed and complete. A job that veraPDF could not run gives JobFailed; a
// text without a validation report (an empty one included) gives
// NoValidationReport. Only the first validation report counts.
[[nodiscard]] std::expected<ValidationReport, ReportError> parse_report(std::string_view text);

} // namespace report
} // namespace quorven::verapdf

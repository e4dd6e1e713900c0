#pragma once

// Running veraPDF on one PDF against one validation profile, and reading
// its outcome into a report or a named failure.

#include <quorven/verapdf/install.h>
#include <quorven/verapdf/process.h>
#include <quorven/verapdf/profile.h>
#include <quorven/verapdf/report.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace quorven::verapdf {

enum class ValidateErrorKind : std::uint8_t {
    InputNotFound,
    ProfileUnavailable,
    Spawn,
    Wait,
    Timeout,
    Cancelled,
    BadParameters,
    OutOfMemory,
    NoFiles,
    Io,
    DamagedPdf,
    Encrypted,
    Internal,
    ReportGeneration,
    Interrupted,
    UnexpectedExit,
    Report,
};

struct ValidateError {
    ValidateErrorKind kind = ValidateErrorKind::Spawn;
    // InputNotFound: the PDF path as given; ProfileUnavailable: the profile
    // file looked for.
    std::filesystem::path path;
    // ProfileUnavailable: the profile's display name.
    std::string profile;
    // InputNotFound, Spawn, Wait: the system's error.
    std::error_code error;
    // The detail of the exit-code failures; the standard error of
    // UnexpectedExit.
    std::string detail;
    // UnexpectedExit: the exit code, none when a signal ended veraPDF.
    std::optional<int> code;
    // Timeout: the limit.
    std::chrono::seconds limit {0};
    // Report: why the report could not be read.
    ReportError report;
};

// The display text, e.g. "cannot read input PDF {}: {}", "veraPDF did not
// finish within 300s and was killed", "veraPDF exited unexpectedly (code
// 5): ...".
[[nodiscard]] std::string validate_error_text(ValidateError const& error);

// The cause shown below the display text: the system's message for
// InputNotFound, nothing otherwise.
[[nodiscard]] std::optional<std::string> validate_error_cause(ValidateError const& error);

// The most veraPDF may write on standard output and standard error.
inline constexpr std::uint64_t report_cap = std::uint64_t {1} << 30;
inline constexpr std::uint64_t stderr_cap = 65536;

// Validates `pdf` with veraPDF: "--format xml --maxfailuresdisplayed -1",
// the profile, then the PDF's canonical path as one argument of its own.
// The PDF is checked first, then the profile file; neither failure starts
// anything. Exit codes 0 and 1 mean a report (compliance comes from the
// report); the others map to their failures. A report cut at `output_cap`
// is a failure, never a partial success.
[[nodiscard]] std::expected<ValidationReport, ValidateError> run_validation(Installation const& installation,
    std::filesystem::path const& pdf, ValidationProfile const& profile, std::chrono::seconds limit,
    process::CancelFlag const& cancel = nullptr, std::uint64_t output_cap = report_cap);

namespace process {

// The detail of a run that failed with exit code 6 to 9: the message of the
// task exception in its report, or `fallback` when there is none.
[[nodiscard]] std::string failure_detail(ProcessOutput const& output, std::string_view fallback);

} // namespace process
} // namespace quorven::verapdf

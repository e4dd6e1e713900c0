/*
 * Runs veraPDF on one PDF and turns the outcome into a ValidationReport or a ValidateError.
 * run_validation resolves the input path, picks a built-in flavour or a profile file from the
 * table, starts the process under time and output limits, and maps its exit code. Exit codes that
 * promise a report lead to report::parse_report, while some of the others use the same parser
 * through failure_detail to find a better message. validate_error_text later words the error from
 * the fields filled in here.
 */
#include <quorven/verapdf/validate.h>

#include "text.h"

#include <fmt/format.h>

#include <array>

namespace quorven::verapdf {
namespace fs = std::filesystem;

namespace {

// Each row of the table sets either flavour or file and leaves the other empty. run_validation
// relies on this: an empty flavour means that a profile file is needed.
struct ProfileInfo {
    std::string_view display;
    std::string_view flavour;
    std::string_view file;
};

// Indexed by the numeric value of the profile's kind, so the rows must stay in the order of that
// enumeration. A row too many does not compile, but a missing one only leaves an empty entry at
// the end.
constexpr std::array<ProfileInfo, ValidationProfile::standard_count> profiles {{
    {"PDF/UA-1", "ua1", ""},
    {"PDF/UA-2", "ua2", ""},
    {"WCAG 2.2 (machine)", "", "WCAG-2-2-Machine.xml"},
    {"WTPDF 1.0 Accessibility", "wt1a", ""},
    {"Tagged PDF (ISO 32000-1)", "", "ISO-32000-1-Tagged.xml"},
    {"Tagged PDF (ISO 32000-2)", "", "ISO-32000-2-Tagged.xml"},
    {"PDF/A-1a", "1a", ""},
    {"PDF/A-1b", "1b", ""},
    {"PDF/A-2a", "2a", ""},
    {"PDF/A-2b", "2b", ""},
    {"PDF/A-2u", "2u", ""},
    {"PDF/A-3a", "3a", ""},
    {"PDF/A-3b", "3b", ""},
    {"PDF/A-3u", "3u", ""},
    {"PDF/A-4", "4", ""},
    {"PDF/A-4e", "4e", ""},
    {"PDF/A-4f", "4f", ""},
}};

// Returns null for a kind beyond the table; display_name then treats the profile as a custom one.
ProfileInfo const* info(ValidationProfile const& profile)
{
    auto const index = static_cast<std::size_t>(profile.kind);
    return index < profiles.size() ? &profiles[index] : nullptr;
}

ValidateError error_of(ValidateErrorKind kind)
{
    ValidateError error;
    error.kind = kind;
    return error;
}

ValidateError with_detail(ValidateErrorKind kind, std::string detail)
{
    auto error = error_of(kind);
    error.detail = std::move(detail);
    return error;
}

} // namespace

std::string ValidationProfile::display_name() const
{
    if (auto const* known = info(*this)) {
        return std::string(known->display);
    }
    // A native path need not be valid UTF-8, so this name is for display and may differ from the
    // real path.
    return fmt::format("Custom ({})", text::utf8_lossy(custom_path.native()));
}

// The view refers to a string literal in the table, so it stays valid after the profile is gone.
std::string_view ValidationProfile::flavour() const
{
    auto const* known = info(*this);
    return known != nullptr ? known->flavour : std::string_view {};
}

std::string_view ValidationProfile::profile_file() const
{
    auto const* known = info(*this);
    return known != nullptr ? known->file : std::string_view {};
}

std::string validate_error_text(ValidateError const& error)
{
    // Paths are repaired to valid UTF-8 before they go into a message.
    auto const shown = [](fs::path const& path) { return text::utf8_lossy(path.native()); };
    switch (error.kind) {
    case ValidateErrorKind::InputNotFound:
        return fmt::format("cannot read input PDF {}: {}", shown(error.path), error.error.message());
    case ValidateErrorKind::ProfileUnavailable:
        return fmt::format("profile {} needs {}, which does not exist", error.profile, shown(error.path));
    case ValidateErrorKind::Spawn:
        return fmt::format("could not start veraPDF: {}", error.error.message());
    case ValidateErrorKind::Wait:
        return fmt::format("waiting for veraPDF failed: {}", error.error.message());
    case ValidateErrorKind::Timeout:
        return fmt::format("veraPDF did not finish within {}s and was killed", error.limit.count());
    case ValidateErrorKind::Cancelled:
        return "validation was cancelled";
    case ValidateErrorKind::BadParameters:
        return fmt::format("veraPDF rejected its arguments: {}", error.detail);
    case ValidateErrorKind::OutOfMemory:
        return "veraPDF ran out of memory (try a larger JVM heap)";
    case ValidateErrorKind::NoFiles:
        return fmt::format("veraPDF found no file to process: {}", error.detail);
    case ValidateErrorKind::Io:
        return fmt::format("veraPDF hit an I/O error: {}", error.detail);
    case ValidateErrorKind::DamagedPdf:
        return fmt::format("veraPDF could not parse the PDF: {}", error.detail);
    case ValidateErrorKind::Encrypted:
        return fmt::format("the PDF is encrypted: {}", error.detail);
    case ValidateErrorKind::Internal:
        return fmt::format("veraPDF failed internally: {}", error.detail);
    case ValidateErrorKind::ReportGeneration:
        return fmt::format("veraPDF could not generate its report: {}", error.detail);
    case ValidateErrorKind::Interrupted:
        return "veraPDF was interrupted";
    case ValidateErrorKind::UnexpectedExit:
        // Without an exit code the message reads "code None", so it can be told from an exit with
        // a number.
        return fmt::format("veraPDF exited unexpectedly (code {}): {}",
            error.code ? fmt::format("{}", *error.code) : std::string("None"), error.detail);
    case ValidateErrorKind::Report:
        return fmt::format("veraPDF report could not be parsed: {}", report_error_text(error.report));
    }
    return "veraPDF failed";
}

// Only an unreadable input has a separate cause. validate_error_text already ends with the same
// message, so printing both repeats it.
std::optional<std::string> validate_error_cause(ValidateError const& error)
{
    if (error.kind == ValidateErrorKind::InputNotFound) {
        return error.error.message();
    }
    return std::nullopt;
}

// Looks for the exception message that a failed run may have left in its report on stdout. Any
// other result, even a report that parses well, gives the fallback; the callers here pass the
// stderr text.
std::string process::failure_detail(ProcessOutput const& output, std::string_view fallback)
{
    auto const parsed = report::parse_report(text::utf8_lossy(output.stdout_bytes));
    if (!parsed && parsed.error().kind == ReportErrorKind::JobFailed) {
        return parsed.error().text;
    }
    return std::string(fallback);
}

std::expected<ValidationReport, ValidateError> run_validation(Installation const& installation, fs::path const& pdf,
    ValidationProfile const& profile, std::chrono::seconds limit, process::CancelFlag const& cancel,
    std::uint64_t output_cap)
{
    std::error_code canonical_error;
    // Fails if the file does not exist, so a bad path is caught before a process starts. The
    // result is absolute, which also means that a file name starting with a dash cannot be read as
    // an option.
    fs::path const input = fs::canonical(pdf, canonical_error);
    if (canonical_error) {
        auto error = error_of(ValidateErrorKind::InputNotFound);
        // Reports the path as the caller gave it, since canonical returns an empty path on
        // failure.
        error.path = pdf;
        error.error = canonical_error;
        return std::unexpected(std::move(error));
    }

    auto command = java_command(installation);
    // The format is fixed to XML because parse_report reads nothing else.
    command.args.insert(command.args.end(), {"--format", "xml", "--maxfailuresdisplayed", "-1"});
    if (auto const flavour = profile.flavour(); !flavour.empty()) {
        command.args.emplace_back("--flavour");
        command.args.emplace_back(flavour);
    } else {
        fs::path file;
        // A custom profile is used by its own path. The table's file names are looked up in the
        // installation's profile directory if there is one; otherwise the bare name is resolved
        // against the current directory.
        if (profile.kind == ValidationProfile::Kind::Custom) {
            file = profile.custom_path;
        } else if (installation.profiles) {
            file = *installation.profiles / profile.profile_file();
        } else {
            file = profile.profile_file();
        }
        std::error_code status_error;
        // The overload with an error code does not throw. A missing file or a directory gives
        // false, so the caller gets the profile's name and path instead of a failure from veraPDF.
        if (!fs::is_regular_file(file, status_error)) {
            auto error = error_of(ValidateErrorKind::ProfileUnavailable);
            error.profile = profile.display_name();
            error.path = file;
            return std::unexpected(std::move(error));
        }
        command.args.emplace_back("--profile");
        command.args.push_back(file.native());
    }
    // One argument of its own, whatever it holds.
    command.args.push_back(input.native());

    auto const output = process::run(
        command, process::Limits {.time = limit, .stdout_cap = output_cap, .stderr_cap = stderr_cap}, cancel);
    // Each case returns, because the code after the switch reads *output. A new kind of run error
    // needs a case that returns as well.
    if (!output) {
        switch (output.error().kind) {
        case process::RunErrorKind::Spawn: {
            auto error = error_of(ValidateErrorKind::Spawn);
            error.error = output.error().error;
            return std::unexpected(std::move(error));
        }
        case process::RunErrorKind::Wait: {
            auto error = error_of(ValidateErrorKind::Wait);
            error.error = output.error().error;
            return std::unexpected(std::move(error));
        }
        case process::RunErrorKind::TimedOut: {
            auto error = error_of(ValidateErrorKind::Timeout);
            error.limit = limit;
            return std::unexpected(std::move(error));
        }
        case process::RunErrorKind::Cancelled:
            return std::unexpected(error_of(ValidateErrorKind::Cancelled));
        }
    }

    auto const stderr_text = process::output_text(output->stderr_bytes);
    // With no exit code there is nothing to map, so error.code stays unset and the whole stderr
    // text becomes the detail.
    if (!output->status.code) {
        auto error = with_detail(ValidateErrorKind::UnexpectedExit, stderr_text);
        return std::unexpected(std::move(error));
    }
    int const code = *output->status.code;
    switch (code) {
    // Both codes lead to a parsed report. Whether the document complies is read from the report's
    // compliant field, not from the exit code.
    case 0:
    case 1: {
        // Tested before parsing, because XML that was cut off would otherwise be reported as
        // malformed. The cap goes along so that the message can name it.
        if (output->stdout_truncated) {
            auto error = error_of(ValidateErrorKind::Report);
            error.report = ReportError {.kind = ReportErrorKind::Truncated, .limit = output_cap};
            return std::unexpected(std::move(error));
        }
        // The parser is told to expect UTF-8 and would fail on one invalid byte, so the output is
        // repaired first. The repaired text is also what the report keeps as its xml. The
        // temporary string may end with this statement, since parse_report copies what it needs.
        auto parsed = report::parse_report(text::utf8_lossy(output->stdout_bytes));
        if (!parsed) {
            auto error = error_of(ValidateErrorKind::Report);
            error.report = std::move(parsed.error());
            return std::unexpected(std::move(error));
        }
        return std::move(*parsed);
    }
    // For wrong arguments and missing files only the first line of stderr is kept as the detail.
    case 2:
        return std::unexpected(with_detail(ValidateErrorKind::BadParameters, process::first_line(stderr_text)));
    case 3:
        return std::unexpected(error_of(ValidateErrorKind::OutOfMemory));
    case 4:
        return std::unexpected(with_detail(ValidateErrorKind::NoFiles, process::first_line(stderr_text)));
    // For codes 6 to 9 the exception message in the report is preferred, with the stderr text as
    // the fallback.
    case 6:
        return std::unexpected(with_detail(ValidateErrorKind::Io, process::failure_detail(*output, stderr_text)));
    case 7:
        return std::unexpected(
            with_detail(ValidateErrorKind::DamagedPdf, process::failure_detail(*output, stderr_text)));
    case 8:
        return std::unexpected(
            with_detail(ValidateErrorKind::Encrypted, process::failure_detail(*output, stderr_text)));
    case 9:
        return std::unexpected(with_detail(ValidateErrorKind::Internal, process::failure_detail(*output, stderr_text)));
    case 10:
        return std::unexpected(with_detail(ValidateErrorKind::ReportGeneration, stderr_text));
    case 12:
        return std::unexpected(error_of(ValidateErrorKind::Interrupted));
    // Takes any code without a case, such as 5 or 11, and keeps the number so that the message can
    // show it.
    default: {
        auto error = with_detail(ValidateErrorKind::UnexpectedExit, stderr_text);
        error.code = code;
        return std::unexpected(std::move(error));
    }
    }
}

} // namespace quorven::verapdf

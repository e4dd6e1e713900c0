/*
 * Turns the XML report printed by veraPDF into a ValidationReport, or into a ReportError that says
 * why there is none. parse_report feeds the text to expat in pieces, and expat calls back into
 * start_element, on_text and end_element, which share one State. Start tags open a rule or check
 * and choose what text to collect; end tags store that text and turn a finished check into a
 * finding. The first bad number is kept in State and stops the parser. Only after the last piece
 * does parse_report decide between a report, a failed job and no report at all.
 */
#include <quorven/verapdf/report.h>

#include "text.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>

#include <expat.h>

namespace quorven::verapdf {
namespace report {
namespace {

// expat takes its input length as an int; larger reports go in pieces.
constexpr std::size_t parse_chunk = std::size_t {16} << 20;

// Says where the text now being collected goes at the next end tag. It is chosen anew at each
// start tag, so it belongs to the innermost element only.
enum class Capture : std::uint8_t { None, Description, Object, Context, Message, Argument, ExceptionMessage };

// Holds what the checks of one rule have in common. These values are copied into a finding when
// its check ends, so a description or object that comes after a check does not reach that check's
// finding.
struct OpenRule {
    std::string specification;
    std::string clause;
    std::uint32_t test_number = 0;
    std::string description;
    std::string object;
    std::vector<std::string> tags;
};

// Lives from a check's start tag to its end tag. An absent message means that no errorMessage
// element was met, while an empty one means that the element was there but held only white space
// or nothing.
struct OpenCheck {
    std::string context;
    std::vector<std::string> arguments;
    std::optional<std::string> message;
    bool passed = false;
};

struct JobFailure {
    std::string kind;
    std::string message;
};

// The working state of one parse.
struct State {
    // Text since the last tag while a capture is active. Both start and end tags clear it.
    std::string buffer;
    Capture capture = Capture::None;
    bool in_report = false;
    bool report_finished = false;
    // Set at the first validationReport and not cleared again. From then on exceptions no longer
    // count as a failure of the whole job.
    bool report_seen = false;
    bool in_details = false;
    std::optional<OpenRule> rule;
    std::optional<OpenCheck> check;
    std::optional<std::string> exception_kind;
    std::optional<JobFailure> job_failure;
    // Its presence decides the outcome in parse_report: a validationReport element without a
    // profileName attribute does not count as a report.
    std::optional<std::string> profile_name;
    ValidationReport report;
    // Once this is set, on_start and on_end ignore further events, so the first error is the one
    // returned.
    std::optional<ReportError> error;
};

// The value of an attribute in expat's name/value list, if present.
std::optional<std::string_view> attribute(XML_Char const** attributes, std::string_view name)
{
    // The list alternates names and values and ends with a null name, hence the step of two. An
    // attribute that is present but empty gives an empty view, not nullopt. The views point into
    // expat's memory and last only for the callback, so callers copy what they keep.
    for (XML_Char const** at = attributes; at != nullptr && *at != nullptr; at += 2) {
        if (name == at[0]) {
            return std::string_view(at[1]);
        }
    }
    return std::nullopt;
}

// Reads a missing attribute as 0, but a present one must hold a number: " 12 " gives 12, while ""
// and "-1" give BadNumber. The error carries the value untrimmed, as it stood in the report.
std::expected<std::uint64_t, ReportError> number_attribute(
    XML_Char const** attributes, std::string_view element, std::string_view name)
{
    auto const value = attribute(attributes, name);
    if (!value) {
        return 0;
    }
    unsigned long long number = 0;
    if (!text::parse_unsigned(text::trim_ascii(*value), std::numeric_limits<std::uint64_t>::max(), number)) {
        ReportError error {.kind = ReportErrorKind::BadNumber};
        error.element = element;
        error.attribute = name;
        error.value = *value;
        return std::unexpected(std::move(error));
    }
    return number;
}

// Splits at commas without trimming. A missing attribute gives no tags, an empty one gives a
// single empty tag, and "a,,b" gives "a", "" and "b".
std::vector<std::string> split_tags(std::optional<std::string_view> value)
{
    std::vector<std::string> tags;
    if (!value) {
        return tags;
    }
    std::size_t start = 0;
    while (true) {
        auto const comma = value->find(',', start);
        if (comma == std::string_view::npos) {
            tags.emplace_back(value->substr(start));
            return tags;
        }
        tags.emplace_back(value->substr(start, comma - start));
        start = comma + 1;
    }
}

// Handles one start tag; fails only with BadNumber.
std::expected<void, ReportError> start_element(State& state, std::string_view name, XML_Char const** attributes)
{
    state.buffer.clear();
    if (name == "validationReport") {
        // Only the first complete report is read. For a later one in_report stays false, which
        // also shuts out its details and rules.
        if (!state.report_finished) {
            state.in_report = true;
            state.report_seen = true;
            if (auto const profile = attribute(attributes, "profileName")) {
                state.profile_name = std::string(*profile);
            } else {
                state.profile_name.reset();
            }
            // A missing attribute compares unequal, so anything but the exact text "true" means
            // not compliant.
            state.report.compliant = attribute(attributes, "isCompliant") == "true";
        }
    } else if (name == "details") {
        // A details element inside an open rule is not the report's summary and must not overwrite
        // the counts. end_element makes the same test before it clears in_details.
        if (state.in_report && !state.rule) {
            state.in_details = true;
            auto passed = number_attribute(attributes, "details", "passedChecks");
            if (!passed) {
                return std::unexpected(std::move(passed.error()));
            }
            state.report.passed_checks = *passed;
            auto failed = number_attribute(attributes, "details", "failedChecks");
            if (!failed) {
                return std::unexpected(std::move(failed.error()));
            }
            state.report.failed_checks = *failed;
        }
    } else if (name == "rule") {
        if (state.in_details) {
            auto number = number_attribute(attributes, "rule", "testNumber");
            if (!number) {
                return std::unexpected(std::move(number.error()));
            }
            // 4294967296 passes as a 64-bit number but would become 0 in the cast below, so it is
            // turned down here.
            if (*number > std::numeric_limits<std::uint32_t>::max()) {
                ReportError error {.kind = ReportErrorKind::BadNumber};
                error.element = "rule";
                error.attribute = "testNumber";
                error.value = fmt::format("{}", *number);
                return std::unexpected(std::move(error));
            }
            OpenRule rule;
            rule.test_number = static_cast<std::uint32_t>(*number);
            rule.specification = std::string(attribute(attributes, "specification").value_or(""));
            rule.clause = std::string(attribute(attributes, "clause").value_or(""));
            rule.tags = split_tags(attribute(attributes, "tags"));
            state.rule = std::move(rule);
        }
    } else if (name == "check") {
        // A check outside an open rule is ignored, because a finding takes its clause and
        // specification from the rule.
        if (state.rule) {
            state.check = OpenCheck {};
            state.check->passed = attribute(attributes, "status") == "passed";
        }
    } else if (name == "taskException") {
        // The type is held back until the exceptionMessage that follows. It is reset when absent,
        // so that an earlier exception's type is not paired with a later message.
        if (!state.report_seen) {
            if (auto const kind = attribute(attributes, "type")) {
                state.exception_kind = std::string(*kind);
            } else {
                state.exception_kind.reset();
            }
        }
    } else if (name == "releaseDetails") {
        // The first core entry with a version wins; later ones leave it alone.
        if (attribute(attributes, "id") == "core" && !state.report.verapdf_version) {
            if (auto const version = attribute(attributes, "version")) {
                state.report.verapdf_version = std::string(*version);
            }
        }
    }

    // Runs after the branches above, so a check opened by this very tag already counts as open.
    // Inside a check, description and object are not captured and so cannot overwrite the rule's
    // own.
    if (state.check) {
        if (name == "context") {
            state.capture = Capture::Context;
        } else if (name == "errorMessage") {
            state.capture = Capture::Message;
        } else if (name == "errorArgument" || name == "argument") {
            state.capture = Capture::Argument;
        } else if (name == "exceptionMessage") {
            state.capture = Capture::ExceptionMessage;
        } else {
            state.capture = Capture::None;
        }
    } else if (name == "description" && state.rule) {
        state.capture = Capture::Description;
    } else if (name == "object" && state.rule) {
        state.capture = Capture::Object;
    } else if (name == "exceptionMessage") {
        state.capture = Capture::ExceptionMessage;
    } else {
        state.capture = Capture::None;
    }
    return {};
}

// Stores the collected text, then closes whatever the tag ends. A child element replaces the
// capture of its parent, so the text of an element that has children is not stored for it.
void end_element(State& state, std::string_view name)
{
    // This must be a copy, since trim returns a view into the buffer that the next line clears.
    std::string const captured(text::trim(state.buffer));
    state.buffer.clear();
    // Resetting the capture keeps on_text from collecting the white space between elements.
    switch (std::exchange(state.capture, Capture::None)) {
    case Capture::None:
        break;
    case Capture::Description:
        if (state.rule) {
            state.rule->description = captured;
        }
        break;
    case Capture::Object:
        if (state.rule) {
            state.rule->object = captured;
        }
        break;
    case Capture::Context:
        if (state.check) {
            state.check->context = captured;
        }
        break;
    case Capture::Message:
        if (state.check) {
            state.check->message = captured;
        }
        break;
    case Capture::Argument:
        if (state.check) {
            state.check->arguments.push_back(captured);
        }
        break;
    case Capture::ExceptionMessage:
        // The first exception message before any validationReport wins, and later ones do not
        // replace it.
        if (!state.job_failure && !state.report_seen) {
            state.job_failure = JobFailure {state.exception_kind.value_or(""), captured};
        }
        break;
    }

    if (name == "rule") {
        state.rule.reset();
    } else if (name == "check") {
        // The check is taken out of the state, so its strings can be moved. The rule's strings are
        // copied, because further checks of the same rule need them.
        auto check = std::exchange(state.check, std::nullopt);
        if (check && state.rule) {
            ValidationFinding finding;
            finding.specification = state.rule->specification;
            finding.clause = state.rule->clause;
            finding.test_number = state.rule->test_number;
            finding.description = state.rule->description;
            finding.object = state.rule->object;
            finding.tags = state.rule->tags;
            // Must come before the next line, which moves the context away.
            finding.location = context::finding_location(check->context);
            finding.context = std::move(check->context);
            finding.arguments = std::move(check->arguments);
            finding.message = std::move(check->message);
            // Passed checks become findings too, so readers of the list have to look at this flag.
            finding.passed = check->passed;
            state.report.findings.push_back(std::move(finding));
        }
    } else if (name == "details") {
        if (!state.rule) {
            state.in_details = false;
        }
    } else if (name == "validationReport") {
        if (state.in_report) {
            state.in_report = false;
            state.report_finished = true;
        }
    }
}

// Lets a unique_ptr free the parser on every return path of parse_report.
struct ParserDeleter {
    void operator()(XML_ParserStruct* parser) const { XML_ParserFree(parser); }
};

// The user data given to expat. The parser pointer is borrowed from the unique_ptr in
// parse_report, and the object must stay at its address while parsing runs.
struct Context {
    XML_Parser parser = nullptr;
    State state;
};

// XML_FALSE makes the stop final. Expat may still deliver an event after it, such as the end of an
// empty element, which is why the callbacks test for an error first.
void XMLCALL on_start(void* data, XML_Char const* name, XML_Char const** attributes)
{
    auto& context = *static_cast<Context*>(data);
    if (context.state.error) {
        return;
    }
    if (auto handled = start_element(context.state, name, attributes); !handled) {
        context.state.error = std::move(handled.error());
        XML_StopParser(context.parser, XML_FALSE);
    }
}

void XMLCALL on_end(void* data, XML_Char const* name)
{
    auto& context = *static_cast<Context*>(data);
    if (!context.state.error) {
        end_element(context.state, name);
    }
}

// Expat may deliver one run of text in several calls, so the pieces are appended. The text is not
// null-terminated; only the length bounds it.
void XMLCALL on_text(void* data, XML_Char const* text, int length)
{
    auto& state = static_cast<Context*>(data)->state;
    if (state.capture != Capture::None && length > 0) {
        state.buffer.append(text, static_cast<std::size_t>(length));
    }
}

// A reference to an entity that no declaration defines contributes nothing;
// the report carries no document type declaration that could define one.
void XMLCALL on_skipped_entity(void*, XML_Char const*, int)
{
}

// Reads its position from the parser, so it must run before the parser is freed. Expat counts
// columns from 0 but lines from 1, hence the + 1 on the column alone.
ReportError xml_error(XML_Parser parser)
{
    ReportError error {.kind = ReportErrorKind::Xml};
    error.text = fmt::format("{} at line {}, column {}", XML_ErrorString(XML_GetErrorCode(parser)),
        XML_GetCurrentLineNumber(parser), XML_GetCurrentColumnNumber(parser) + 1);
    return error;
}

// Also true for an empty view.
bool is_blank(std::string_view text)
{
    return std::ranges::all_of(text, [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
}

} // namespace

std::expected<ValidationReport, ReportError> parse_report(std::string_view text)
{
    std::string_view body = text;
    // The mark goes before the blank test, so output that holds nothing else counts as empty. The
    // xml field of the result still keeps it.
    if (body.starts_with("\xEF\xBB\xBF")) {
        body.remove_prefix(3);
    }
    // An empty output is no report at all, not malformed XML.
    if (is_blank(body)) {
        return std::unexpected(ReportError {.kind = ReportErrorKind::NoValidationReport});
    }
    std::unique_ptr<XML_ParserStruct, ParserDeleter> const parser(XML_ParserCreate("UTF-8"));
    if (!parser) {
        ReportError error {.kind = ReportErrorKind::Xml};
        error.text = "out of memory";
        return std::unexpected(std::move(error));
    }
    Context context;
    context.parser = parser.get();
    XML_SetUserData(parser.get(), &context);
    XML_SetElementHandler(parser.get(), on_start, on_end);
    XML_SetCharacterDataHandler(parser.get(), on_text);
    XML_SetSkippedEntityHandler(parser.get(), on_skipped_entity);
    // As if an external subset had been declared and not read: expat then
    // skips references to undeclared entities instead of failing.
    XML_UseForeignDTD(parser.get(), XML_TRUE);

    std::size_t at = 0;
    while (true) {
        // A body of 40 MiB goes in as 16, 16 and 8 MiB, with last true for the third piece; one of
        // exactly 32 MiB takes two pieces. A piece may end inside a tag or a character, as expat
        // carries the rest over.
        std::size_t const length = std::min(parse_chunk, body.size() - at);
        bool const last = at + length == body.size();
        auto const status
            = XML_Parse(parser.get(), body.data() + at, static_cast<int>(length), last ? XML_TRUE : XML_FALSE);
        // Tested before the status, because a stop from on_start also makes XML_Parse fail and
        // would otherwise be reported as malformed XML.
        if (context.state.error) {
            return std::unexpected(std::move(*context.state.error));
        }
        if (status != XML_STATUS_OK) {
            return std::unexpected(xml_error(parser.get()));
        }
        at += length;
        if (last) {
            break;
        }
    }

    auto& state = context.state;
    // A job failure is reported only when there is no usable report, so a report with a profile
    // name takes precedence over an earlier exception.
    if (!state.profile_name) {
        if (state.job_failure) {
            ReportError error {.kind = ReportErrorKind::JobFailed};
            error.job_kind = std::move(state.job_failure->kind);
            error.text = std::move(state.job_failure->message);
            return std::unexpected(std::move(error));
        }
        return std::unexpected(ReportError {.kind = ReportErrorKind::NoValidationReport});
    }
    state.report.profile_name = std::move(*state.profile_name);
    // Keeps the text as passed in, in a copy, so the result does not depend on the caller's
    // buffer.
    state.report.xml = std::string(text);
    return std::move(state.report);
}

} // namespace report

// Each kind uses only the fields filled in for it. Truncated does not come from parse_report;
// run_validation sets it together with the limit.
std::string report_error_text(ReportError const& error)
{
    switch (error.kind) {
    case ReportErrorKind::Xml:
        return fmt::format("malformed veraPDF report XML: {}", error.text);
    case ReportErrorKind::NoValidationReport:
        return "report contains no validation report";
    case ReportErrorKind::BadNumber:
        return fmt::format(
            "attribute `{}` of <{}> is not a valid number: `{}`", error.attribute, error.element, error.value);
    case ReportErrorKind::JobFailed:
        return fmt::format("veraPDF could not process the document ({}): {}", error.job_kind, error.text);
    case ReportErrorKind::Truncated:
        return fmt::format("report is longer than the {} bytes kept of it", error.limit);
    }
    return "unknown report error";
}

} // namespace quorven::verapdf

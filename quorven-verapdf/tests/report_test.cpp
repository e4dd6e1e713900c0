/*
 * Feeds report texts built in memory to report::parse_report() and checks the fields of the parsed
 * report, or the error's kind and wording. report_with() gives the frame of a whole report, and
 * tests fill in its details and attributes or splice further elements into the finished text. A
 * check inside a rule becomes one finding, which joins the rule's clause, description and tags
 * with the check's own context, message and status. The remaining tests settle what wins when
 * elements are absent, repeated or damaged.
 */
#include <quorven/verapdf/report.h>

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace quorven::verapdf {
namespace {

// A report as veraPDF writes it, with the details element's body and the
// validationReport's attributes to fill in.
std::string report_with(std::string_view details,
    std::string_view report_attributes = R"(profileName="PDF/UA-1 validation profile" isCompliant="false")")
{
    // The first `{}` takes the attributes and the second the details. Braces inside those
    // arguments, such as `{mcid:22}`, are inserted as they are, but a literal brace added to this
    // frame would have to be doubled. The versions 9.9.9 and 0.0.1 surround the right one, so
    // picking by position alone or taking the last core entry shows up as a wrong version.
    return fmt::format(R"(<?xml version="1.0" encoding="utf-8"?>
<report>
  <buildInformation>
    <releaseDetails id="gui" version="9.9.9"></releaseDetails>
    <releaseDetails id="core" version="1.28.2" buildDate="2025-07-15T16:07:00Z"></releaseDetails>
    <releaseDetails id="core" version="0.0.1"></releaseDetails>
  </buildInformation>
  <jobs>
    <job>
      <item size="1"><name>/tmp/a.pdf</name></item>
      <validationReport jobEndStatus="normal" {}>
        {}
      </validationReport>
    </job>
  </jobs>
</report>
)",
        report_attributes, details);
}

// The first rule has a failed and a passed check, the second has one failed check, and a fourth
// check stands outside the details. 4294967295 is the largest 32-bit unsigned number, one below
// the value that the failure table expects to be refused.
constexpr std::string_view two_rules = R"(
<details passedRules="1" failedRules="1" passedChecks=" +792 " failedChecks="2">
  <rule specification="ISO 14289-1:2014" clause="7.1" testNumber="2" status="failed" tags="artifact,  structure,">
    <description>
      Tagged content &lt;inside&gt; an Artifact
    </description>
    <object>SEMarkedContent</object>
    <test>isTaggedContent == false</test>
    <check status="failed">
      <context>root/document[0]/pages[0](11 0 obj PDPage)/contentStream[0]/content[10]{mcid:22}</context>
      <errorMessage>Tagged content (parent &amp; 35 0 obj) &undeclared;inside %1</errorMessage>
      <errorArgument>first</errorArgument>
      <argument>second</argument>
    </check>
    <check status="passed">
      <context><![CDATA[root/document[0]/pages[1]]]></context>
    </check>
  </rule>
  <rule specification="ISO 14289-1:2014" clause="7.18.1" testNumber="4294967295" status="failed" tags="">
    <description>Second<b>lost</b></description>
    <check status="failed"><context>root/document[0]/pages[0]/annots[3]</context></check>
  </rule>
</details>
<check status="failed"><context>root</context></check>
)";

TEST(ReportParser, RulesChecksAndCounts)
{
    // The three bytes in front are a UTF-8 byte order mark, which the parser has to accept before
    // the XML declaration.
    auto const text = "\xEF\xBB\xBF" + report_with(two_rules);
    auto const report = report::parse_report(text);
    ASSERT_TRUE(report) << report_error_text(report.error());
    EXPECT_EQ(report->profile_name, "PDF/UA-1 validation profile");
    EXPECT_FALSE(report->compliant);
    // The attribute reads ` +792 `: surrounding spaces and a plus sign are allowed in a count.
    EXPECT_EQ(report->passed_checks, 792U);
    EXPECT_EQ(report->failed_checks, 2U);
    // The first "core" release counts; other ids are ignored.
    EXPECT_EQ(report->verapdf_version, "1.28.2");
    // The stored text equals the input byte for byte, with the byte order mark still in front.
    EXPECT_EQ(report->xml, text);
    // The check outside every rule gives no finding.
    ASSERT_EQ(report->findings.size(), 3U);

    auto const& first = report->findings[0];
    EXPECT_EQ(first.specification, "ISO 14289-1:2014");
    EXPECT_EQ(first.clause, "7.1");
    EXPECT_EQ(first.test_number, 2U);
    // Entities are decoded and the line breaks and indentation around the text are trimmed.
    EXPECT_EQ(first.description, "Tagged content <inside> an Artifact");
    EXPECT_EQ(first.object, "SEMarkedContent");
    // Tags are split at each comma without trimming: `artifact,  structure,` gives three entries,
    // of which the second keeps its two spaces and the last is empty.
    EXPECT_EQ(first.tags, (std::vector<std::string> {"artifact", "  structure", ""}));
    EXPECT_EQ(first.context, "root/document[0]/pages[0](11 0 obj PDPage)/contentStream[0]/content[10]{mcid:22}");
    // An undeclared entity adds nothing; the placeholder stays.
    EXPECT_EQ(first.message, "Tagged content (parent & 35 0 obj) inside %1");
    // Both element names, errorArgument and argument, feed the same list in document order.
    EXPECT_EQ(first.arguments, (std::vector<std::string> {"first", "second"}));
    // The location is derived from the context: `pages[0]` gives page 0 and `{mcid:22}` gives 22.
    // The index in `content[10]` plays no part.
    EXPECT_EQ(first.location, FindingLocation(location::MarkedContent {0, 22}));
    EXPECT_FALSE(first.passed);

    auto const& second = report->findings[1];
    // The rule's own status is failed; the finding follows the status of its check.
    EXPECT_TRUE(second.passed);
    // A CDATA section counts as ordinary text.
    EXPECT_EQ(second.context, "root/document[0]/pages[1]");
    // Without an errorMessage element the message is unset, unlike object, which becomes an empty
    // string when its element is absent.
    EXPECT_FALSE(second.message);

    auto const& third = report->findings[2];
    EXPECT_EQ(third.test_number, 4294967295U);
    // A child element empties the text and ends its capture.
    EXPECT_EQ(third.description, "");
    EXPECT_EQ(third.object, "");
    // An empty attribute splits into one empty tag, not into an empty list.
    EXPECT_EQ(third.tags, (std::vector<std::string> {""}));
    EXPECT_EQ(third.location, FindingLocation(location::Annotation {0, 3, std::nullopt}));
}

TEST(ReportParser, CompliantReportWithoutDetails)
{
    auto const report = report::parse_report(report_with("", R"(profileName="P" isCompliant="true")"));
    ASSERT_TRUE(report);
    EXPECT_TRUE(report->compliant);
    // A missing details element is no error; the counts stay at zero.
    EXPECT_EQ(report->passed_checks, 0U);
    EXPECT_TRUE(report->findings.empty());
}

TEST(ReportParser, Failures)
{
    struct Case {
        char const* what;
        std::string text;
        ReportErrorKind kind;
        // Null where only the fixed start of the text is compared, because the rest describes the
        // XML fault in words this test does not pin down.
        char const* message;
    };
    // The job holds an exception in place of a validation report. The spaces around its message
    // must be gone from the error text.
    std::string const task_exception = R"(<?xml version="1.0"?>
<report><jobs><job><item><name>x.pdf</name></item>
<taskException type="PARSE" isExecuted="true" isSuccess="false">
<exceptionMessage>  Couldn't parse stream  </exceptionMessage></taskException></job></jobs></report>)";
    // An absent profileName counts as having no validation report, although the element is there.
    // For numbers, -1 is refused for a count and 4294967296, which is 2^32, for a test number; the
    // error names the attribute, its element and the raw value.
    Case const cases[] = {
        {"empty text", "", ReportErrorKind::NoValidationReport, "report contains no validation report"},
        {"task exception", task_exception, ReportErrorKind::JobFailed,
            "veraPDF could not process the document (PARSE): Couldn't parse stream"},
        {"task exception without type",
            R"(<report><taskException><exceptionMessage>M</exceptionMessage></taskException></report>)",
            ReportErrorKind::JobFailed, "veraPDF could not process the document (): M"},
        {"no profile name", report_with("", R"(isCompliant="true")"), ReportErrorKind::NoValidationReport,
            "report contains no validation report"},
        {"negative count", report_with(R"(<details passedChecks="-1" failedChecks="0"/>)"), ReportErrorKind::BadNumber,
            "attribute `passedChecks` of <details> is not a valid number: `-1`"},
        {"test number past 32 bits", report_with(R"(<details><rule testNumber="4294967296"><check/></rule></details>)"),
            ReportErrorKind::BadNumber, "attribute `testNumber` of <rule> is not a valid number: `4294967296`"},
        {"mismatched end tag", "<report><validationReport profileName=\"P\"></report>", ReportErrorKind::Xml, nullptr},
        // Cut short: the report must not pass for a whole one.
        {"unterminated report", report_with(two_rules).substr(0, 900), ReportErrorKind::Xml, nullptr},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        auto const report = report::parse_report(c.text);
        ASSERT_FALSE(report);
        EXPECT_EQ(report.error().kind, c.kind);
        if (c.message != nullptr) {
            EXPECT_EQ(report_error_text(report.error()), c.message);
        } else {
            EXPECT_TRUE(report_error_text(report.error()).starts_with("malformed veraPDF report XML: "));
        }
    }
}

TEST(ReportParser, TaskExceptionAfterTheReportIsIgnored)
{
    auto text = report_with("");
    // The exception lands in the same job, just after the closed validationReport. Coming that
    // late it must not turn the report already read into a JobFailed error.
    text.insert(text.find("</job>"),
        "<taskException type=\"X\"><exceptionMessage>late</exceptionMessage>"
        "</taskException>");
    auto const report = report::parse_report(text);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->profile_name, "PDF/UA-1 validation profile");
}

TEST(ReportParser, OnlyTheFirstValidationReportCounts)
{
    auto text = report_with(R"(<details passedChecks="1" failedChecks="0"/>)");
    auto const second = report_with(R"(<details passedChecks="7" failedChecks="7"><rule testNumber="1">)"
                                    R"(<check><context>root</context></check></rule></details>)",
        R"(profileName="Other" isCompliant="true")");
    // Only the job element is cut out of the second report, so the combined text has one root with
    // two jobs. Searching for `<job>` cannot stop at `<jobs>`, because the closing bracket is part
    // of the pattern.
    auto const job = second.substr(second.find("<job>"), second.find("</jobs>") - second.find("<job>"));
    text.insert(text.find("</jobs>"), job);
    auto const report = report::parse_report(text);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->profile_name, "PDF/UA-1 validation profile");
    // Adding up both reports would give 8, and letting the last one win would give 7.
    EXPECT_EQ(report->passed_checks, 1U);
    EXPECT_TRUE(report->findings.empty());
}

} // namespace
} // namespace quorven::verapdf

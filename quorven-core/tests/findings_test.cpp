/*
 * Checks how the places named in a veraPDF report map to selection targets in a loaded document.
 * The tests build small PDFs in memory, load them, and pass locations, or context strings parsed
 * into locations, to finding_target; one goes on to compare the bounds the view gives for the
 * target. Another attaches a whole report and looks at which findings are kept and in what form.
 * The last runs veraPDF over the tagged corpus files, splits the combined report into jobs and
 * takes real findings along the same path.
 */
#include <quorven/core/findings.h>

#include "core_printers.h"

#include <quorven/core/document.h>
#include <quorven/core/view.h>
#include <quorven/testing/corpus.h>
#include <quorven/testing/pdf_builder.h>
#include <quorven/testing/verapdf.h>
#include <quorven/verapdf/context.h>
#include <quorven/verapdf/report.h>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <map>

namespace quorven::core {
namespace {

namespace location = verapdf::location;
using testkit::PdfBuilder;

// Two pages that inherit their resources from the page-tree root; the font
// dictionary holds /F1 (ABCDEF+Sans, by reference) and /F2 (a base-font name
// with a space, written #20).
Document two_page_document()
{
    // /Bad refers to an array instead of a font dictionary, so a search by base-font name has to
    // get past an entry that has no /BaseFont. /F1 is reached through a reference while /F2 is
    // written in place, which covers both ways a font can be stored.
    PdfBuilder builder;
    builder.add_object(1, "<< /Type /Catalog /Pages 2 0 R >>")
        .add_object(2,
            "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 200 200] "
            "/Resources << /Font 10 0 R >> >>")
        .add_object(3, "<< /Type /Page /Parent 2 0 R >>")
        .add_object(4, "<< /Type /Page /Parent 2 0 R >>")
        .add_object(10, "<< /F1 11 0 R /F2 << /Type /Font /BaseFont /Sans#20Bold >> /Bad 12 0 R >>")
        .add_object(11, "<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+Sans >>")
        .add_object(12, "[ /NotAFont ]")
        .set_root(raw::ObjRef {1, 0});
    auto document = load_document("fonts.pdf", builder.build());
    EXPECT_TRUE(document);
    return std::move(*document);
}

// A location ends in one of three ways: an exact target, a coarser one (the page, or the document
// when no page is known), or nothing when its page does not exist or it cannot be placed at all.
TEST(FindingTarget, EachLocationKind)
{
    auto const document = two_page_document();
    // The cases count on this: page indexes 0 and 1 are valid, while 2, 5, 7 and 9 lie past the
    // end.
    ASSERT_EQ(document.pages.size(), 2U);
    struct Case {
        char const* what;
        verapdf::FindingLocation location;
        std::optional<SelectionTarget> expected;
    };
    // Fonts are compared in the escaped spelling of the name, so Sans#20Bold finds /F2 but Sans
    // Bold falls back to page 1. The pages have no content streams, so operator 3 on page 1 also
    // ends at the page, whereas operator 0 on page 9 has no page to fall back to.
    Case const cases[] = {
        {"document", location::Document {}, SelectionTarget::Document {}},
        {"page", location::Page {1}, SelectionTarget::Page {1}},
        {"page past the end", location::Page {7}, std::nullopt},
        {"object, whether or not it exists", location::Object {{99, 2}}, SelectionTarget::Object {{99, 2}}},
        {"structure element", location::StructElement {{0, 3}, verapdf::ObjectRef {12, 0}},
            SelectionTarget::StructElem {{12, 0}}},
        {"structure element without a reference", location::StructElement {{0, 3}, std::nullopt}, std::nullopt},
        // The MCID is not checked against the page's content.
        {"marked content", location::MarkedContent {0, 5}, SelectionTarget::MarkedContent {0, 5}},
        {"marked content past the end", location::MarkedContent {2, 5}, std::nullopt},
        {"operator without a captured match", location::Operator {1, 3}, SelectionTarget::Page {1}},
        {"operator past the end", location::Operator {9, 0}, std::nullopt},
        {"annotation not in the page's /Annots", location::Annotation {1, 2, std::nullopt}, SelectionTarget::Page {1}},
        {"annotation past the end", location::Annotation {2, 0, std::nullopt}, std::nullopt},
        // The owner is the page, also when it inherits its resources.
        {"font by base-font name", location::Font {"ABCDEF+Sans", 0},
            SelectionTarget::Resource {{3, 0}, ResourceKind::Font, "F1"}},
        {"font name with an escaped space", location::Font {"Sans#20Bold", 1},
            SelectionTarget::Resource {{4, 0}, ResourceKind::Font, "F2"}},
        {"font name with a plain space", location::Font {"Sans Bold", 1}, SelectionTarget::Page {1}},
        {"unknown font", location::Font {"Other", 0}, SelectionTarget::Page {0}},
        {"font without a page", location::Font {"ABCDEF+Sans", std::nullopt}, SelectionTarget::Document {}},
        {"font page past the end", location::Font {"ABCDEF+Sans", 5}, std::nullopt},
        {"unknown", location::Unknown {}, std::nullopt},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(finding_target(document, c.location), c.expected);
    }
}

// A finding on an annotation points at the annotation object, which is
// drawn by its /Rect on the page that lists it, not at the whole page.
TEST(FindingTarget, AnnotationsAreTheirObjectsOnTheirPage)
{
    // Page 0 lists two annotations by reference and a third written in place; page 1 keeps its
    // /Annots array in object 8, so that reference has to be followed first. Object 6 gives its
    // /Rect corners in reverse order.
    PdfBuilder builder;
    builder.add_object(1, "<< /Type /Catalog /Pages 2 0 R >>")
        .add_object(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 200 200] >>")
        .add_object(3, "<< /Type /Page /Parent 2 0 R /Annots [5 0 R 6 0 R << /Subtype /Text /Rect [0 0 5 5] >>] >>")
        .add_object(4, "<< /Type /Page /Parent 2 0 R /Annots 8 0 R >>")
        .add_object(5, "<< /Type /Annot /Subtype /Link /Rect [10 20 110 40] >>")
        .add_object(6, "<< /Type /Annot /Subtype /Link /Rect [150 90 120.5 60] >>")
        .add_object(7, "<< /Type /Annot /Subtype /Widget /Rect [1 2 3 4] >>")
        .add_object(8, "[7 0 R]")
        .set_root(raw::ObjRef {1, 0});
    auto const document = load_document("annots.pdf", builder.build());
    ASSERT_TRUE(document);
    struct Case {
        char const* context;
        std::optional<SelectionTarget> target;
        std::optional<view::NodeBounds> bounds;
    };
    // Bounds carry the page index and a rectangle with the lower corner first: [150 90 120.5 60]
    // becomes 120.5, 60, 150, 90. The annotation written in place resolves to its page, so its
    // bounds are the /MediaBox. In the last case the trailing /contents step still leads to the
    // annotation that holds it.
    Case const cases[] = {
        {"root/document[0]/pages[0](3 0 obj PDPage)/annots[0](5 0 obj PDLinkAnnot)", SelectionTarget::Object {{5, 0}},
            view::NodeBounds {0, {10, 20, 110, 40}}},
        // Without the object in the path, the page's /Annots names it.
        {"root/document[0]/pages[0]/annots[1]", SelectionTarget::Object {{6, 0}},
            view::NodeBounds {0, {120.5, 60, 150, 90}}},
        // An annotation written into the page's array has no object.
        {"root/document[0]/pages[0]/annots[2]", SelectionTarget::Page {0}, view::NodeBounds {0, {0, 0, 200, 200}}},
        {"root/document[0]/pages[1](4 0 obj PDPage)/annots[0](7 0 obj PDWidgetAnnot)/contents",
            SelectionTarget::Object {{7, 0}}, view::NodeBounds {1, {1, 2, 3, 4}}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.context);
        // Going through the context parser tests parsing and resolving together, as the target
        // depends on whether the path carries an object number.
        auto const target = finding_target(*document, verapdf::context::finding_location(c.context));
        EXPECT_EQ(target, c.target);
        ASSERT_TRUE(target);
        EXPECT_EQ(view::node_bounds(*document, *target), c.bounds);
    }
    // Both objects exist in the file, so the empty result comes from what they are: a catalog and
    // a plain array.
    EXPECT_FALSE(view::annotation_bounds(*document, {1, 0})) << "the catalog is no annotation";
    EXPECT_FALSE(view::annotation_bounds(*document, {8, 0}));
}

// An operator location names a position in the page's own content: the
// operators of a form drawn there never match it.
TEST(FindingTarget, OperatorsMatchInThePageStreamsOnly)
{
    // The form is drawn before the page's own rectangle and uses the same re and f operators. If
    // the form's operators were counted, page positions 1 and 2 would land inside the form.
    PdfBuilder builder;
    builder.add_object(1, "<< /Type /Catalog /Pages 2 0 R >>")
        .add_object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 200 200] >>")
        .add_object(3, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Resources << /XObject << /Fm1 5 0 R >> >> >>")
        .add_stream(4, "", "/Fm1 Do 0 0 10 10 re f")
        .add_stream(5, "/Type /XObject /Subtype /Form /BBox [0 0 50 50]", "0 0 5 5 re f")
        .set_root(raw::ObjRef {1, 0});
    auto document = load_document("form.pdf", builder.build());
    ASSERT_TRUE(document);
    // A capture is optional for a page, so its presence is asserted before its operators are read.
    ASSERT_TRUE(document->captured.at(0));
    // Exec order: Do (0), the form's re (1) and f (2), the page's re (3)
    // and f (4).
    ASSERT_EQ(document->captured.at(0)->ops.size(), 5U);
    // The location counts the page's own operators (Do 0, re 1, f 2), while the target holds the
    // execution index, so 1 becomes 3 and 2 becomes 4. Position 3 is past the page's three
    // operators and gives the page, although execution index 3 exists.
    EXPECT_EQ(finding_target(*document, location::Operator {0, 0}), (SelectionTarget::Operator {0, 0}));
    EXPECT_EQ(finding_target(*document, location::Operator {0, 1}), (SelectionTarget::Operator {0, 3}));
    EXPECT_EQ(finding_target(*document, location::Operator {0, 2}), (SelectionTarget::Operator {0, 4}));
    EXPECT_EQ(finding_target(*document, location::Operator {0, 3}), (SelectionTarget::Page {0}));
    // With the capture removed there is nothing to match against, so even position 0, which
    // resolved above, falls back to the page.
    document->captured.set(0, std::nullopt);
    EXPECT_EQ(finding_target(*document, location::Operator {0, 0}), (SelectionTarget::Page {0}));
}

TEST(FindingTarget, FailedChecksOnlyInReportOrder)
{
    auto document = two_page_document();
    verapdf::ValidationReport report;
    report.profile_name = "PDF/UA-1 validation profile";
    report.verapdf_version = "1.28.2";
    // The counts do not agree with the findings listed below, which hold a single passed check.
    // Expecting 5 in the stored result shows that the number is taken from the report and not
    // recounted.
    report.passed_checks = 5;
    report.failed_checks = 2;
    auto const finding = [](std::uint32_t test, bool passed, verapdf::FindingLocation where) {
        verapdf::ValidationFinding f;
        f.specification = "ISO 14289-1:2014";
        f.clause = "7.1";
        f.test_number = test;
        f.description = "D";
        f.context = "root/document[0]";
        // The empty tag has to survive, and so does the %1 in the message, which must not be
        // treated as a placeholder to fill in.
        f.tags = {"artifact", ""};
        f.message = "kept as reported: %1";
        f.location = std::move(where);
        f.passed = passed;
        return f;
    };
    // The passed check sits between two failed ones, so the stored finding at index 1 must be the
    // report's third, test 11. This shows both the filtering and the kept order.
    report.findings = {finding(3, false, location::Page {1}), finding(4, true, location::Page {0}),
        finding(11, false, location::Unknown {})};
    // A missing message has to stay missing and not turn into an empty string.
    report.findings.back().message.reset();
    attach_validation(document, report);
    ASSERT_TRUE(document.validation);
    auto const& stored = *document.validation;
    EXPECT_EQ(stored.profile_name, report.profile_name);
    EXPECT_EQ(stored.verapdf_version, "1.28.2");
    EXPECT_EQ(stored.passed_checks, 5U);
    ASSERT_EQ(stored.findings.size(), 2U);
    // The rule is the specification, a space, the clause, a hyphen and the test number.
    EXPECT_EQ(stored.findings[0].rule, "ISO 14289-1:2014 7.1-3");
    EXPECT_EQ(stored.findings[0].target, SelectionTarget::Page {1});
    EXPECT_EQ(stored.findings[0].message, "kept as reported: %1");
    EXPECT_EQ(stored.findings[0].tags, (std::vector<std::string> {"artifact", ""}));
    EXPECT_EQ(stored.findings[1].rule, "ISO 14289-1:2014 7.1-11");
    EXPECT_EQ(stored.findings[1].target, std::nullopt);
    EXPECT_EQ(stored.findings[1].message, std::nullopt);

    // What remains is the passed check alone. Attaching again must replace the earlier result; if
    // it appended, the two failed findings would still be there.
    report.findings.erase(report.findings.begin());
    report.findings.pop_back();
    attach_validation(document, report);
    EXPECT_TRUE(document.validation->findings.empty());
}

// The value of `name="..."` in the first `tag` element of `text`.
std::optional<std::uint64_t> attribute_number(std::string_view text, std::string_view tag, std::string_view name)
{
    // The space after the tag name keeps a longer element name with the same beginning from
    // matching.
    auto const start = text.find(fmt::format("<{} ", tag));
    if (start == std::string_view::npos) {
        return std::nullopt;
    }
    // Cutting at the first > limits the search to the start tag, so an attribute of a later
    // element cannot be picked up.
    auto const element = text.substr(start, text.find('>', start) - start);
    // The leading space makes the whole attribute name match, not the end of a longer one.
    auto const key = fmt::format(" {}=\"", name);
    auto const at = element.find(key);
    if (at == std::string_view::npos) {
        return std::nullopt;
    }
    // stoull stops at the closing quote: from 120" it reads 120. It throws if the value does not
    // begin with a number.
    return std::stoull(std::string(element.substr(at + key.size())));
}

// Whether the loaded document has what the target names.
bool document_knows(Document const& document, SelectionTarget const& target)
{
    auto const has_object = [&](raw::ObjRef ref) { return document.objects.objects.contains(ref); };
    if (auto const* page = target.get_if<SelectionTarget::Page>()) {
        return page->page < document.pages.size();
    }
    if (auto const* object = target.get_if<SelectionTarget::Object>()) {
        return has_object(object->ref);
    }
    // This asks for the object's existence and does not look at whether it really is a structure
    // element.
    if (auto const* element = target.get_if<SelectionTarget::StructElem>()) {
        return has_object(element->ref);
    }
    // As in finding_target, the page is checked but the MCID is not looked up.
    if (auto const* content = target.get_if<SelectionTarget::MarkedContent>()) {
        return content->page < document.pages.size();
    }
    if (auto const* resource = target.get_if<SelectionTarget::Resource>()) {
        return has_object(resource->owner);
    }
    if (auto const* op = target.get_if<SelectionTarget::Operator>()) {
        // The order matters: the page must be in range before its capture is tested, and the
        // capture present before its operators are counted.
        return op->page < document.captured.size() && document.captured[op->page]
            && op->exec_index < document.captured.at(op->page)->ops.size();
    }
    // The document target needs no lookup. A kind not handled above counts as unknown.
    return target.is<SelectionTarget::Document>();
}

// veraPDF on every tagged corpus file in one run (one job per file): each
// job's report reads back with the counts of its details element and one
// failed finding per failed check, every context names a location, and
// every finding resolves to something the loaded document has.
TEST(FindingTargetCorpus, RealVeraPdfReportsOnTaggedFiles)
{
    QUORVEN_SKIP_WITHOUT_VERAPDF();
    QUORVEN_SKIP_WITHOUT_CORPUS();
    std::vector<std::string> files;
    for (auto const& entry : testkit::tagged_corpus_pdfs()) {
        files.push_back(entry.path.native());
    }
    // With no files the loop below would have no jobs and the counts would agree at zero, so the
    // test would pass without testing anything.
    ASSERT_FALSE(files.empty());
    auto const ran = testkit::verapdf_ua1_report(files);
    ASSERT_TRUE(ran) << ran.error();
    // This view points into the string held by ran, which has to outlive it and the job slices
    // taken from it.
    std::string_view const batch = *ran;
    auto const jobs_start = batch.find("<jobs>");
    ASSERT_NE(jobs_start, std::string_view::npos);
    // Everything before the job list is kept, so that each job can be wrapped in it and parsed as
    // a report of its own.
    std::string const head(batch.substr(0, jobs_start));

    std::size_t jobs = 0;
    std::vector<std::string> unresolved;
    // The closing bracket in the search text keeps <jobs> from matching. Starting at one past the
    // last hit moves on to the next job.
    for (auto at = batch.find("<job>"); at != std::string_view::npos; at = batch.find("<job>", at + 1)) {
        auto const end = batch.find("</job>", at);
        ASSERT_NE(end, std::string_view::npos);
        // The 6 is the length of </job>, which keeps the closing tag in the slice; the 6 below
        // skips <name>.
        auto const job = batch.substr(at, end + 6 - at);
        auto const name_start = job.find("<name>") + 6;
        std::string const file(job.substr(name_start, job.find("</name>") - name_start));
        SCOPED_TRACE(file);
        ++jobs;
        auto const report = verapdf::report::parse_report(head + "<jobs>" + std::string(job) + "</jobs></report>");
        ASSERT_TRUE(report) << verapdf::report_error_text(report.error());
        // The attribute is read straight from the text, independently of the parser. If it is
        // missing, the empty optional equals no number and the check fails.
        EXPECT_EQ(report->passed_checks, attribute_number(job, "details", "passedChecks"));
        EXPECT_EQ(report->failed_checks, attribute_number(job, "details", "failedChecks"));
        EXPECT_EQ(report->findings.size(), report->failed_checks);
        for (auto const& finding : report->findings) {
            EXPECT_FALSE(finding.passed);
            EXPECT_FALSE(std::holds_alternative<verapdf::location::Unknown>(finding.location)) << finding.context;
        }
        auto bytes = testkit::read_file(file);
        ASSERT_TRUE(bytes);
        auto document = load_document(file, std::move(*bytes));
        ASSERT_TRUE(document);
        attach_validation(*document, *report);
        // The findings were all expected to be failures, so attaching must not drop any of them.
        ASSERT_EQ(document->validation->findings.size(), report->findings.size());
        for (auto const& located : document->validation->findings) {
            if (!located.target || !document_knows(*document, *located.target)) {
                // Misses are gathered over all files and reported together at the end, so one run
                // shows the full list.
                unresolved.push_back(fmt::format("{}: {} -> {}", file, located.context,
                    located.target ? target_key(*located.target) : std::string("none")));
            }
        }
    }
    // A file that veraPDF left out of its report would otherwise go unnoticed.
    EXPECT_EQ(jobs, files.size());
    EXPECT_TRUE(unresolved.empty()) << fmt::format("{}", fmt::join(unresolved, "\n"));
}

} // namespace
} // namespace quorven::core

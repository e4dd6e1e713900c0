/*
 * Drives run_validation() from its arguments to the parsed report or the error text, first against
 * a shell script in place of the launcher and then against the real veraPDF. Environment variables
 * steer the script, so each test sets them before the run whose child inherits them. The script
 * writes its arguments to files that the test reads back, and a later run with the same stub
 * overwrites them. Report parsing is part of the path: what the script prints on standard output
 * decides the result along with its exit code. The tests with the real program are skipped where
 * it or the corpus is missing.
 */
#include <quorven/verapdf/validate.h>

#include "stubs.h"

#include <quorven/testing/corpus.h>
#include <quorven/testing/scratch_dir.h>
#include <quorven/testing/verapdf.h>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <future>

namespace quorven::verapdf {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using stubs::Environment;

// Parses to a non-compliant report with one finding, on page 0. It has no task exception, so it
// also serves where an error text must fall back to standard error.
constexpr std::string_view minimal_report = R"(<?xml version="1.0" encoding="utf-8"?>
<report><buildInformation><releaseDetails id="core" version="1.28.2"/></buildInformation>
<jobs><job><validationReport profileName="PDF/UA-1 validation profile" isCompliant="false">
<details passedChecks="10" failedChecks="1"><rule specification="ISO 14289-1:2014" clause="7.1" testNumber="3">
<description>D</description><check status="failed"><context>root/document[0]/pages[0]</context></check>
</rule></details></validationReport></job></jobs></report>
)";

// Has no validation report, only an exception whose message, `the reason`, the error texts are
// expected to quote.
constexpr std::string_view task_exception_report = R"(<?xml version="1.0" encoding="utf-8"?>
<report><jobs><job><taskException type="PARSE"><exceptionMessage>the reason</exceptionMessage>
</taskException></job></jobs></report>
)";

// A veraPDF launcher stand-in, steered by environment variables: it records
// its arguments and JAVACMD, prints $QUORVEN_STUB_REPORT, writes two lines
// on standard error and exits with $QUORVEN_STUB_EXIT ("signal" kills
// itself, "sleep" never ends).
struct StubInstallation {
    // Must stay the first member: the paths below are initialised from it, and as it is destroyed
    // last the folder outlives them.
    testkit::ScratchDir folder;
    // The space and the `$(x)` would be split or expanded if the path ever went through a shell
    // unquoted.
    fs::path pdf = folder.file("in put $(x).pdf");
    // Written at the start of a run of the stub, one argument per line. As long as it does not
    // exist, the launcher has not been started.
    fs::path args = folder.file("args");
    fs::path javacmd = folder.file("javacmd");
    Installation installation;

    StubInstallation()
    {
        EXPECT_TRUE(testkit::write_file(pdf, "%PDF-1.7\n"));
        // Also creates `home`, the folder that the launcher script is written into just below.
        fs::create_directories(folder.file("home/profiles"));
        // No file is created at this path; the launcher script only records it when it arrives in
        // JAVACMD.
        installation.java = folder.file("java");
        // `"$@"` in quotes keeps each argument whole, and printf puts each on its own line.
        // Standard error starts with an empty line and pads the first line with spaces, which lets
        // the tests tell two treatments apart: `first problem` when only the first line is quoted,
        // and `first problem  ` followed by `second line` when the whole text is trimmed and
        // quoted. An unset exit variable means code 0.
        installation.launcher = stubs::script(folder.file("home/verapdf"),
            "printf '%s\\n' \"$@\" > '" + args.native()
                + "'\n"
                  "printf '%s' \"$JAVACMD\" > '"
                + javacmd.native()
                + "'\n"
                  "[ -n \"$QUORVEN_STUB_REPORT\" ] && printf '%s' \"$QUORVEN_STUB_REPORT\"\n"
                  "printf '\\n  first problem  \\nsecond line\\n' >&2\n"
                  "case \"$QUORVEN_STUB_EXIT\" in\n"
                  "  signal) kill -9 $$ ;;\n"
                  "  sleep) exec sleep 30 ;;\n"
                  "  *) exit \"${QUORVEN_STUB_EXIT:-0}\" ;;\n"
                  "esac");
        installation.version = "1.28.2";
        installation.profiles = folder.file("home/profiles");
    }
};

TEST(RunValidation, ExitCodes)
{
    StubInstallation const stub;
    struct Case {
        // Passed on as QUORVEN_STUB_EXIT, so it may be a word such as `signal` as well as a
        // number.
        std::string exit;
        std::string_view report;
        ValidateErrorKind kind;
        std::string text;
    };
    // The texts come in four forms. Codes 3 and 12 have fixed wording, 2 and 4 quote the first
    // line of standard error, and 5, 6, 9, 10 and the unknown codes quote all of it. Codes 7 and 8
    // prefer the exception message from the report; the second row for 7 shows the fallback to
    // standard error when the report has none. A process killed by a signal has no code, which is
    // printed as `None`.
    Case const cases[] = {
        {"2", "", ValidateErrorKind::BadParameters, "veraPDF rejected its arguments: first problem"},
        {"3", "", ValidateErrorKind::OutOfMemory, "veraPDF ran out of memory (try a larger JVM heap)"},
        {"4", "", ValidateErrorKind::NoFiles, "veraPDF found no file to process: first problem"},
        {"5", "", ValidateErrorKind::UnexpectedExit,
            "veraPDF exited unexpectedly (code 5): first problem  \nsecond line"},
        {"6", "", ValidateErrorKind::Io, "veraPDF hit an I/O error: first problem  \nsecond line"},
        {"7", task_exception_report, ValidateErrorKind::DamagedPdf, "veraPDF could not parse the PDF: the reason"},
        {"7", minimal_report, ValidateErrorKind::DamagedPdf,
            "veraPDF could not parse the PDF: first problem  \nsecond line"},
        {"8", task_exception_report, ValidateErrorKind::Encrypted, "the PDF is encrypted: the reason"},
        {"9", "", ValidateErrorKind::Internal, "veraPDF failed internally: first problem  \nsecond line"},
        {"10", "", ValidateErrorKind::ReportGeneration,
            "veraPDF could not generate its report: first problem  \nsecond line"},
        {"11", "", ValidateErrorKind::UnexpectedExit,
            "veraPDF exited unexpectedly (code 11): first problem  \nsecond line"},
        {"12", "", ValidateErrorKind::Interrupted, "veraPDF was interrupted"},
        {"200", "", ValidateErrorKind::UnexpectedExit,
            "veraPDF exited unexpectedly (code 200): first problem  \nsecond line"},
        {"signal", "", ValidateErrorKind::UnexpectedExit,
            "veraPDF exited unexpectedly (code None): first problem  \nsecond line"},
        // A normal end without a usable report.
        {"0", "", ValidateErrorKind::Report,
            "veraPDF report could not be parsed: report contains no validation report"},
        {"1", task_exception_report, ValidateErrorKind::Report,
            "veraPDF report could not be parsed: veraPDF could not process the document (PARSE): the reason"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.exit + " " + std::string(c.report.substr(0, 40)));
        // Both variables are set for each case; an empty report makes the stub print nothing on
        // standard output.
        Environment const env({{"QUORVEN_STUB_EXIT", c.exit}, {"QUORVEN_STUB_REPORT", std::string(c.report)}});
        auto const result = run_validation(stub.installation, stub.pdf, ValidationProfile {}, 30s);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind, c.kind);
        EXPECT_EQ(validate_error_text(result.error()), c.text);
    }
    // Exit codes 0 and 1 both read the report; compliance comes from it.
    for (auto const* exit : {"0", "1"}) {
        SCOPED_TRACE(exit);
        Environment const env({{"QUORVEN_STUB_EXIT", exit}, {"QUORVEN_STUB_REPORT", std::string(minimal_report)}});
        auto const result = run_validation(stub.installation, stub.pdf, ValidationProfile {}, 30s);
        ASSERT_TRUE(result) << validate_error_text(result.error());
        EXPECT_FALSE(result->compliant);
        EXPECT_EQ(result->failed_checks, 1U);
        ASSERT_EQ(result->findings.size(), 1U);
        // The context ends at `pages[0]`, with nothing more precise after it, so the location is
        // the page itself.
        EXPECT_EQ(result->findings[0].location, FindingLocation(location::Page {0}));
    }
}

TEST(RunValidation, CommandLine)
{
    StubInstallation stub;
    // The WCAG and custom profiles are files that must exist, or the run is refused before the
    // stub can record anything.
    ASSERT_TRUE(testkit::write_file(stub.folder.file("home/profiles/WCAG-2-2-Machine.xml"), "<profile/>"));
    ASSERT_TRUE(testkit::write_file(stub.folder.file("my profile.xml"), "<profile/>"));
    Environment const env({{"QUORVEN_STUB_EXIT", "0"}, {"QUORVEN_STUB_REPORT", std::string(minimal_report)}});
    // The path handed to veraPDF is the resolved one, so the comparison has to hold even when the
    // scratch folder is reached through a symbolic link.
    auto const canonical = fs::canonical(stub.pdf).native();
    struct Case {
        ValidationProfile profile;
        std::string profile_args;
    };
    // Three ways to name a profile: a flavour for the built-in ones (`ua1` for a default
    // ValidationProfile), a file in the installation's profiles folder for WCAG 2.2, and the
    // user's own path for a custom one.
    Case const cases[] = {
        {{}, "--flavour\nua1\n"},
        {{ValidationProfile::Kind::Wtpdf}, "--flavour\nwt1a\n"},
        {{ValidationProfile::Kind::Pdfa4f}, "--flavour\n4f\n"},
        {{ValidationProfile::Kind::Wcag22},
            "--profile\n" + stub.folder.file("home/profiles/WCAG-2-2-Machine.xml").native() + "\n"},
        {ValidationProfile::custom(stub.folder.file("my profile.xml")),
            "--profile\n" + stub.folder.file("my profile.xml").native() + "\n"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.profile.display_name());
        auto const result = run_validation(stub.installation, stub.pdf, c.profile, 30s);
        ASSERT_TRUE(result) << validate_error_text(result.error());
        // The PDF's path, spaces and all, is one argument of its own.
        EXPECT_EQ(testkit::read_text(stub.args),
            "--format\nxml\n--maxfailuresdisplayed\n-1\n" + c.profile_args + canonical + "\n");
        // The launcher learns which Java to use through this variable, not through an argument.
        EXPECT_EQ(testkit::read_text(stub.javacmd), stub.installation.java.native());
    }

    // With a CLI jar, Java runs it.
    testkit::ScratchDir const java_folder;
    auto const java_args = java_folder.file("java-args");
    // Tells the stub Java where to record its arguments, in a file apart from the one the launcher
    // stub writes.
    Environment const java_env({{"QUORVEN_STUB_ARGS", java_args.native()}});
    // The copy keeps its launcher, so this also shows that a jar takes precedence when both are
    // set.
    Installation with_jar = stub.installation;
    with_jar.java = stubs::java(java_folder.file("jdk"), "17");
    // Nothing is written at this path; the stub Java only records it as an argument.
    with_jar.jar = stub.folder.file("home/bin/cli-1.28.2.jar");
    auto const result = run_validation(with_jar, stub.pdf, ValidationProfile {}, 30s);
    // The stub Java prints no report.
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, ValidateErrorKind::Report);
    // Order matters here: Java takes what stands before `-jar` as its own options and hands
    // everything after the jar's path to the program. The part after the jar is the same as for
    // the launcher.
    EXPECT_EQ(testkit::read_text(java_args),
        "-XX:+IgnoreUnrecognizedVMOptions\n-Dfile.encoding=UTF8\n--add-exports=java.base/"
        "sun.security.pkcs=ALL-UNNAMED\n"
        "-jar\n"
            + with_jar.jar->native() + "\n--format\nxml\n--maxfailuresdisplayed\n-1\n--flavour\nua1\n" + canonical
            + "\n");
}

TEST(RunValidation, InputAndProfileAreCheckedBeforeAnythingStarts)
{
    StubInstallation const stub;
    auto const missing = stub.folder.file("missing.pdf");
    struct Case {
        fs::path pdf;
        ValidationProfile profile;
        ValidateErrorKind kind;
        std::string text;
    };
    // The last case names a folder that does exist: a profile has to be a file, and anything else
    // gets the same message as a missing one.
    Case const cases[] = {
        // The missing PDF is named even when the profile is missing too.
        {missing, {ValidationProfile::Kind::Wcag22}, ValidateErrorKind::InputNotFound,
            "cannot read input PDF " + missing.native() + ": No such file or directory"},
        {stub.pdf, {ValidationProfile::Kind::Wcag22}, ValidateErrorKind::ProfileUnavailable,
            "profile WCAG 2.2 (machine) needs " + stub.folder.file("home/profiles/WCAG-2-2-Machine.xml").native()
                + ", which does not exist"},
        {stub.pdf, ValidationProfile::custom(stub.folder.path()), ValidateErrorKind::ProfileUnavailable,
            "profile Custom (" + stub.folder.path().native() + ") needs " + stub.folder.path().native()
                + ", which does not exist"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        auto const result = run_validation(stub.installation, c.pdf, c.profile, 30s);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind, c.kind);
        EXPECT_EQ(validate_error_text(result.error()), c.text);
        // The stub would have created this file at once. The check works because no run in this
        // test gets as far as starting it; a successful run added earlier would leave the file
        // behind.
        EXPECT_FALSE(fs::exists(stub.args));
    }
    // Without a profiles folder the bare file name is looked for.
    Installation bare = stub.installation;
    // With no folder to join it to, the profile's file name stays relative and is reported as
    // such. The test relies on no file of that name in the current folder.
    bare.profiles.reset();
    auto const result = run_validation(bare, stub.pdf, {ValidationProfile::Kind::Tagged1}, 30s);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().path, fs::path("ISO-32000-1-Tagged.xml"));
}

TEST(RunValidation, LimitsCancelAndTruncation)
{
    StubInstallation const stub;
    {
        // Confined to this block, so that the sleeping stub does not carry over to the truncation
        // check below.
        Environment const env({{"QUORVEN_STUB_EXIT", "sleep"}});
        // A limit of zero has to mean an immediate timeout, not an unlimited run; the text then
        // says `within 0s`.
        for (auto limit : {0s, 1s}) {
            auto const result = run_validation(stub.installation, stub.pdf, ValidationProfile {}, limit);
            ASSERT_FALSE(result);
            EXPECT_EQ(validate_error_text(result.error()),
                fmt::format("veraPDF did not finish within {}s and was killed", limit.count()));
        }
        // Set before the start. If the flag were ignored, the stub would sleep for its 30 s, well
        // inside the 300 s limit, and then end without a report, which gives a different text.
        auto const cancel = std::make_shared<std::atomic<bool>>(true);
        auto const cancelled = run_validation(stub.installation, stub.pdf, ValidationProfile {}, 300s, cancel);
        ASSERT_FALSE(cancelled);
        EXPECT_EQ(validate_error_text(cancelled.error()), "validation was cancelled");
    }
    // A report cut at the output cap is never taken for a whole one, even
    // when the part kept is well-formed up to the cut.
    Environment const env({{"QUORVEN_STUB_EXIT", "1"}, {"QUORVEN_STUB_REPORT", std::string(minimal_report)}});
    // The last two arguments are the cancel flag, absent here, and the output cap of 100 bytes,
    // far less than the report's length. Exit code 1 would otherwise lead to a normal result, so
    // the truncation alone causes the error.
    auto const cut = run_validation(stub.installation, stub.pdf, ValidationProfile {}, 30s, nullptr, 100);
    ASSERT_FALSE(cut);
    EXPECT_EQ(validate_error_text(cut.error()),
        "veraPDF report could not be parsed: report is longer than the 100 bytes kept of it");
}

TEST(ValidationProfileNames, DisplayNamesInOrder)
{
    std::vector<std::string> names;
    // The cast relies on the standard kinds being numbered from 0 without gaps up to
    // standard_count; the custom kind is not among them and is checked separately.
    for (std::size_t i = 0; i < ValidationProfile::standard_count; ++i) {
        names.push_back(ValidationProfile {static_cast<ValidationProfile::Kind>(i)}.display_name());
    }
    std::vector<std::string> const expected {"PDF/UA-1", "PDF/UA-2", "WCAG 2.2 (machine)", "WTPDF 1.0 Accessibility",
        "Tagged PDF (ISO 32000-1)", "Tagged PDF (ISO 32000-2)", "PDF/A-1a", "PDF/A-1b", "PDF/A-2a", "PDF/A-2b",
        "PDF/A-2u", "PDF/A-3a", "PDF/A-3b", "PDF/A-3u", "PDF/A-4", "PDF/A-4e", "PDF/A-4f"};
    // Compared as whole lists, so a kind that is added, removed or moved fails here. The short
    // names below must keep the same order: index 2 is `WCAG 2.2 (machine)` here and `wcag22`
    // there.
    EXPECT_EQ(names, expected);
    EXPECT_EQ(ValidationProfile::custom("/p/x.xml").display_name(), "Custom (/p/x.xml)");
    // The names users pick them by, each naming the profile at its position.
    std::vector<std::string_view> const picked(standard_profile_names.begin(), standard_profile_names.end());
    std::vector<std::string_view> const expected_names {"ua1", "ua2", "wcag22", "wtpdf", "tagged1", "tagged2", "pdfa1a",
        "pdfa1b", "pdfa2a", "pdfa2b", "pdfa2u", "pdfa3a", "pdfa3b", "pdfa3u", "pdfa4", "pdfa4e", "pdfa4f"};
    EXPECT_EQ(picked, expected_names);
}

// The real veraPDF on a compliant file, a file with failures, an encrypted
// file and a file that is not a PDF, run side by side.
TEST(RunValidation, RealVeraPdfOutcomes)
{
    // Both checks must come first, because verapdf_dir() and corpus_dir() are dereferenced further
    // down without another test.
    QUORVEN_SKIP_WITHOUT_VERAPDF();
    QUORVEN_SKIP_WITHOUT_CORPUS();
    auto const java = install::find_java();
    ASSERT_TRUE(java);
    auto const installation = install::detect_installation(java->path, *testkit::verapdf_dir());
    ASSERT_TRUE(installation);
    auto const corpus = *testkit::corpus_dir();
    testkit::ScratchDir const folder;
    auto const not_pdf = folder.file("not a pdf.pdf");
    ASSERT_TRUE(testkit::write_file(not_pdf, "plain text, no PDF header\n"));

    // Set before the first thread starts, since changing the environment while other threads read
    // it is a data race. It is declared ahead of the futures and so is destroyed after them.
    Environment const java_options({{"JAVA_OPTS", testkit::quick_java_options}});
    auto const validate = [&](fs::path const& pdf) {
        // The path is captured by copy because the caller passes a temporary that is gone once the
        // call returns. The installation is captured by reference and has to outlive the runs.
        return std::async(std::launch::async,
            [&installation, pdf] { return run_validation(*installation, pdf, ValidationProfile {}, 300s); });
    };
    // All four runs start here before the first get() waits. If an assertion leaves the test
    // early, the destructor of a future from std::async still waits for its thread, so the
    // captured reference stays valid.
    auto compliant = validate(corpus / "tagged/verapdf_ua1__7.1-t03-pass-a.pdf");
    auto failing = validate(corpus / "tagged/verapdf_ua1__7.1-t01-fail-a.pdf");
    auto encrypted = validate(corpus / "structure/qpdf__20-pages.pdf");
    auto damaged = validate(not_pdf);

    auto const pass = compliant.get();
    ASSERT_TRUE(pass) << validate_error_text(pass.error());
    EXPECT_TRUE(pass->compliant);
    EXPECT_EQ(pass->profile_name, "PDF/UA-1 validation profile");
    EXPECT_EQ(pass->verapdf_version, "1.28.2");
    // A run that checked nothing would also have no failures, so zero failed checks alone would
    // prove little.
    EXPECT_GT(pass->passed_checks, 0U);
    EXPECT_EQ(pass->failed_checks, 0U);
    EXPECT_TRUE(pass->findings.empty());

    auto const fail = failing.get();
    ASSERT_TRUE(fail) << validate_error_text(fail.error());
    EXPECT_FALSE(fail->compliant);
    EXPECT_EQ(fail->failed_checks, 2U);
    ASSERT_EQ(fail->findings.size(), 2U);
    EXPECT_EQ(fail->findings[0].clause, "7.1");
    EXPECT_EQ(fail->findings[0].location, FindingLocation(location::MarkedContent {0, 22}));

    auto const locked = encrypted.get();
    ASSERT_FALSE(locked);
    EXPECT_EQ(locked.error().kind, ValidateErrorKind::Encrypted);
    // Only one word is looked for, because the reason is worded by veraPDF itself.
    EXPECT_NE(validate_error_text(locked.error()).find("password"), std::string::npos)
        << validate_error_text(locked.error());

    auto const broken = damaged.get();
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().kind, ValidateErrorKind::DamagedPdf);
    EXPECT_TRUE(validate_error_text(broken.error()).starts_with("veraPDF could not parse the PDF: "));
}

// Every profile that veraPDF offers, four runs at a time, on a small
// PDF/UA-1 file.
TEST(RunValidation, RealVeraPdfEveryProfile)
{
    QUORVEN_SKIP_WITHOUT_VERAPDF();
    QUORVEN_SKIP_WITHOUT_CORPUS();
    Environment const java_options({{"JAVA_OPTS", testkit::quick_java_options}});
    auto const java = install::find_java();
    ASSERT_TRUE(java);
    auto const installation = install::detect_installation(java->path, *testkit::verapdf_dir());
    ASSERT_TRUE(installation);
    auto const pdf = *testkit::corpus_dir() / "tagged/verapdf_ua1__7.1-t03-pass-a.pdf";
    using Result = std::expected<ValidationReport, ValidateError>;
    // Indexed by profile kind. Declared after the installation and the path, which the threads use
    // by reference, so an early return waits for the runs before those two are destroyed.
    std::vector<std::future<Result>> runs(ValidationProfile::standard_count);
    constexpr std::size_t pool = 4;
    for (std::size_t first = 0; first < runs.size(); first += pool) {
        // The upper bound stops the last group at the end of the vector: with 17 profiles the
        // group that starts at 16 ends at 17, not at 20.
        for (std::size_t i = first; i < std::min(first + pool, runs.size()); ++i) {
            // The index is copied, since the loop changes its own while the thread runs.
            runs[i] = std::async(std::launch::async, [&installation, &pdf, i] {
                return run_validation(*installation, pdf, {static_cast<ValidationProfile::Kind>(i)}, 300s);
            });
        }
        // Collects the whole group before the next one starts, which is what keeps the number of
        // Java processes at four or fewer.
        for (std::size_t i = first; i < std::min(first + pool, runs.size()); ++i) {
            ValidationProfile const profile {static_cast<ValidationProfile::Kind>(i)};
            SCOPED_TRACE(profile.display_name());
            auto const result = runs[i].get();
            if (profile.kind == ValidationProfile::Kind::Wcag22) {
                // veraPDF 1.28.2 does not know the flavour that the current
                // WCAG 2.2 profile file declares, and fails internally.
                ASSERT_FALSE(result);
                EXPECT_EQ(result.error().kind, ValidateErrorKind::Internal);
                // This result holds an error, so the checks below, which read the report through
                // it, must not be reached.
                continue;
            }
            ASSERT_TRUE(result) << validate_error_text(result.error());
            EXPECT_FALSE(result->profile_name.empty());
            // Holds only while the report lists each failed check and no passed ones; a cap on the
            // failures displayed would make the two numbers differ.
            EXPECT_EQ(result->findings.size(), result->failed_checks);
        }
    }
}

} // namespace
} // namespace quorven::verapdf

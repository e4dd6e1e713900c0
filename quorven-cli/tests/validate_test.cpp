// The validate subcommand, run as the built program: with a stand-in veraPDF
// for the exit codes, the output form and the messages, and with the real
// veraPDF for every profile and every way of finding it.

#include "cli_run.h"

#include <quorven/testing/corpus.h>
#include <quorven/testing/environment.h>
#include <quorven/testing/pdf_builder.h>
#include <quorven/testing/process.h>
#include <quorven/testing/scratch_dir.h>
#include <quorven/testing/verapdf.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace quorven::cli {
namespace {

namespace fs = std::filesystem;
using testkit::ScopedEnvironment;
using testkit::ScratchDir;

// Three checks cover the branches that OutputRecord compares: a failed one with a message and a
// marked-content id, a passed one, and a failed one without a message on pages[5] of a one-page
// PDF. The empty tags attribute is there on purpose too. Changing a value here means changing the
// expected JSON there.
constexpr std::string_view stub_report = R"(<?xml version="1.0" encoding="utf-8"?>
<report><buildInformation><releaseDetails id="core" version="1.28.2"/></buildInformation>
<jobs><job><validationReport profileName="PDF/UA-1 validation profile" isCompliant="false">
<details passedChecks="10" failedChecks="2">
<rule specification="ISO 14289-1:2014" clause="7.1" testNumber="3" tags="artifact,structure">
<description>Content shall be marked</description>
<check status="failed"><context>root/document[0]/pages[0](3 0 obj PDPage)/contentStream[0]/content[2]{mcid:4}</context>
<errorMessage>Content "x" is neither tagged nor an artifact</errorMessage></check>
<check status="passed"><context>root/document[0]/pages[0]</context></check>
</rule>
<rule specification="ISO 14289-1:2014" clause="7.18.1" testNumber="2" tags="">
<description>Annotation</description>
<check status="failed"><context>root/document[0]/pages[5]/annots[0]</context></check>
</rule></details></validationReport></job></jobs></report>
)";

// A one-page PDF, a stand-in Java (found through JAVA_HOME, so no real
// runtime is probed) and a stand-in veraPDF launcher that answers its
// version probe and otherwise prints $QUORVEN_STUB_REPORT, writes two lines
// on standard error and exits with $QUORVEN_STUB_EXIT.
struct Stub {
    // The folder must stay the first member: the paths and the environment below are initialised
    // from it in declaration order. Destruction runs backwards, so the environment guard goes
    // before the folder does.
    ScratchDir folder;
    fs::path pdf = folder.file("one page.pdf");
    fs::path launcher = folder.file("verapdf-home/verapdf");
    fs::path java_home = folder.file("jdk");
    // The data directory points into the scratch folder and is not created here, so a veraPDF
    // installed for the user running the tests is not picked up. Exit code 0 and stub_report are
    // defaults that a test overrides with a ScopedEnvironment of its own.
    ScopedEnvironment environment {{"JAVA_HOME", java_home.native()},
        {"QUORVEN_DATA_DIR", folder.file("data").native()}, {"QUORVEN_STUB_EXIT", "0"},
        {"QUORVEN_STUB_REPORT", std::string(stub_report)}};

    // EXPECT is used because the ASSERT macros return from the function, which does not compile in
    // a constructor. A failed set-up is recorded, but the test body still runs.
    Stub()
    {
        EXPECT_TRUE(testkit::write_file(pdf, testkit::PdfBuilder::minimal().build()));
        EXPECT_FALSE(testkit::write_java_stub(java_home, "17.0.15").empty());
        // This also leaves an empty profiles folder next to the launcher, which the missing
        // profile file case relies on.
        fs::create_directories(launcher.parent_path() / "profiles");
        // The version probe is answered before QUORVEN_STUB_EXIT is looked at, so a failing code
        // hits only the validation run. With signal the shell kills itself and leaves no exit
        // code, hence "code None" in the message. exec replaces the shell with sleep, so killing
        // the launcher process leaves no sleeping child behind.
        EXPECT_FALSE(testkit::write_script(launcher,
            "if [ \"$1\" = --version ]; then echo 'veraPDF 1.28.2'; exit 0; fi\n"
            "printf '%s' \"$QUORVEN_STUB_REPORT\"\n"
            "printf 'first problem\\nsecond line\\n' >&2\n"
            "case \"$QUORVEN_STUB_EXIT\" in\n"
            "  signal) kill -9 $$ ;;\n"
            "  sleep) exec sleep 30 ;;\n"
            "  *) exit \"$QUORVEN_STUB_EXIT\" ;;\n"
            "esac")
                .empty());
    }
};

TEST(ValidateCommand, ExitCodesOfVeraPdf)
{
    Stub const stub;
    // No --profile is passed in this test, so the prefix also pins PDF/UA-1 as the default
    // profile.
    std::string const context = "error: validating " + stub.pdf.native() + " with PDF/UA-1: ";
    // The exit is a string because the stub script also takes the word signal in place of a
    // number.
    struct Case {
        std::string exit;
        std::string report;
        std::string message;
    };
    std::string const no_report = "<report><jobs/></report>";
    // Control characters in messages are shown escaped.
    Case const cases[] = {
        {"2", "", "veraPDF rejected its arguments: first problem"},
        {"3", "", "veraPDF ran out of memory (try a larger JVM heap)"},
        {"4", "", "veraPDF found no file to process: first problem"},
        {"5", "", "veraPDF exited unexpectedly (code 5): first problem\\nsecond line"},
        {"6", "", "veraPDF hit an I/O error: first problem\\nsecond line"},
        {"7", "", "veraPDF could not parse the PDF: first problem\\nsecond line"},
        {"8", "", "the PDF is encrypted: first problem\\nsecond line"},
        {"9", "", "veraPDF failed internally: first problem\\nsecond line"},
        {"10", "", "veraPDF could not generate its report: first problem\\nsecond line"},
        {"11", "", "veraPDF exited unexpectedly (code 11): first problem\\nsecond line"},
        {"12", "", "veraPDF was interrupted"},
        {"signal", "", "veraPDF exited unexpectedly (code None): first problem\\nsecond line"},
        {"0", no_report, "veraPDF report could not be parsed: report contains no validation report"},
        {"1", "<report>", "veraPDF report could not be parsed: malformed veraPDF report XML: "},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.exit);
        // Scoped to one iteration and laid over the values that Stub set, so a case does not see
        // the exit code or report of the one before.
        ScopedEnvironment const env({{"QUORVEN_STUB_EXIT", c.exit}, {"QUORVEN_STUB_REPORT", c.report}});
        auto const result = clitest::run_validate({stub.pdf.native(), "--verapdf", stub.launcher.native()});
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_EQ(result.out, "");
        // Only the start is compared, because the malformed XML message goes on with the parser's
        // own detail, which is not pinned here.
        EXPECT_TRUE(result.err.starts_with(context + c.message)) << result.err;
    }
    // 0 and 1 are both a report; compliance is only in the output.
    for (auto const* exit : {"0", "1"}) {
        SCOPED_TRACE(exit);
        ScopedEnvironment const env({{"QUORVEN_STUB_EXIT", exit}});
        auto const result = clitest::run_validate({stub.pdf.native(), "--verapdf", stub.launcher.native()});
        EXPECT_EQ(result.exit_code, 0) << result.err;
        // The stub writes two lines on standard error even when it succeeds; they must not reach
        // the user when there is a report.
        EXPECT_EQ(result.err, "");
    }
}

// The record is derived from stub_report. The rule joins specification, clause and test number, so
// "ISO 14289-1:2014", "7.1" and "3" give "ISO 14289-1:2014 7.1-3". The target joins the page index
// and the mcid, so pages[0] with mcid:4 gives mc:0:4. A missing error message becomes null, and an
// empty tags attribute becomes a list with one empty string.
TEST(ValidateCommand, OutputRecord)
{
    Stub const stub;
    auto const result = clitest::run_validate({stub.pdf.native(), "--verapdf", stub.launcher.native()});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    // Members in their declared order; the passed check is left out, the
    // page past the end has no target.
    EXPECT_EQ(result.out,
        R"({"profile":"PDF/UA-1 validation profile","compliant":false,"verapdf_version":"1.28.2",)"
        R"("checks_passed":10,"checks_failed":2,"findings":[)"
        R"({"rule":"ISO 14289-1:2014 7.1-3","description":"Content shall be marked",)"
        R"("message":"Content \"x\" is neither tagged nor an artifact",)"
        R"("context":"root/document[0]/pages[0](3 0 obj PDPage)/contentStream[0]/content[2]{mcid:4}",)"
        R"("target":"mc:0:4","tags":["artifact","structure"]},)"
        R"({"rule":"ISO 14289-1:2014 7.18.1-2","description":"Annotation","message":null,)"
        R"("context":"root/document[0]/pages[5]/annots[0]","target":null,"tags":[""]}]})"
        "\n");
    auto const pretty = clitest::run_validate({stub.pdf.native(), "--verapdf", stub.launcher.native(), "--pretty"});
    ASSERT_EQ(pretty.exit_code, 0);
    EXPECT_TRUE(pretty.out.starts_with("{\n  \"profile\": \"PDF/UA-1 validation profile\",\n")) << pretty.out;
    // Parsed objects compare equal whatever their member order, so this proves equal content only;
    // the starts_with above checks the indentation and the first member.
    EXPECT_EQ(nlohmann::json::parse(pretty.out), nlohmann::json::parse(result.out));
}

TEST(ValidateCommand, MessagesWhenSomethingIsMissing)
{
    Stub const stub;
    auto const pdf = stub.pdf.native();
    auto const launcher = stub.launcher.native();
    std::string const no_java = "error: veraPDF needs Java 11 or newer on PATH or in JAVA_HOME\n";
    std::string const no_verapdf
        = "error: veraPDF not found; pass --verapdf <path> or --install to download the pinned release\n";
    // This path is not created. As PATH it hides any Java or veraPDF on the machine, and as a
    // --verapdf argument it is the path that does not exist.
    auto const nowhere = stub.folder.file("nowhere").native();
    // Canonical paths make the expected text match even where the temporary directory is reached
    // through a symbolic link. The folder is resolved and the name appended, since canonical()
    // fails on a path that does not exist yet.
    auto const empty = fs::canonical(stub.folder.path()).native() + "/empty";
    fs::create_directories(empty);
    auto const failing = fs::canonical(stub.folder.path()).native() + "/failing/verapdf";
    // The script ignores its arguments, so the version probe itself fails; its exit status and its
    // line on standard error both come back in the message.
    ASSERT_FALSE(testkit::write_script(failing, "echo 'no such option' >&2\nexit 3").empty());
    // Builds the whole message for a refused --verapdf: the usual not-found text first, then the
    // path and the reason.
    auto const refused = [&](std::string const& why) {
        return "error: veraPDF not found; pass --verapdf <path> or --install to download the pinned release: --verapdf "
            + why + "\n";
    };
    // A nullopt in env unsets the variable; variables not named keep the value from Stub or from
    // the surrounding environment.
    struct Case {
        char const* what;
        std::vector<std::pair<std::string, std::optional<std::string>>> env;
        std::vector<std::string> args;
        std::string err;
    };
    // The two Java cases expect the same message, so Java is looked for before --install starts a
    // download. For the missing data directory three variables have to be unset, since HOME or
    // XDG_DATA_HOME could still supply one. With a limit of 0 the stub would sleep for 30 seconds,
    // so it is the limit that ends the run. The PDF passed as a launcher exists but is not
    // executable, hence "Permission denied".
    std::vector<Case> const cases = {
        {"no Java", {{"JAVA_HOME", std::nullopt}, {"PATH", nowhere}}, {pdf, "--verapdf", launcher}, no_java},
        {"no Java, with --install", {{"JAVA_HOME", std::nullopt}, {"PATH", nowhere}}, {pdf, "--install"}, no_java},
        {"no veraPDF", {{"PATH", nowhere}}, {pdf}, no_verapdf},
        // A --verapdf that is refused is passed over; when nothing else is
        // found, the message says why it was refused.
        {"a --verapdf that does not exist", {{"PATH", nowhere}}, {pdf, "--verapdf", nowhere},
            refused(nowhere + " was not used: it does not exist")},
        {"a --verapdf folder without launcher or jar", {{"PATH", nowhere}}, {pdf, "--verapdf", empty},
            refused(empty + " was not used: it has neither a `verapdf` launcher nor a cli-<version>.jar in " + empty
                + "/bin")},
        {"a --verapdf whose probe fails", {{"PATH", nowhere}}, {pdf, "--verapdf", failing},
            refused(failing + " was not used: its version probe failed (exit status 3): no such option")},
        {"a --verapdf that is not a program", {{"PATH", nowhere}}, {pdf, "--verapdf", pdf},
            refused(pdf + " was not used: its version probe could not be started: Permission denied")},
        {"a relative data directory, with --install", {{"PATH", nowhere}, {"QUORVEN_DATA_DIR", "rel/data"}},
            {pdf, "--install"},
            "error: no data directory; QUORVEN_DATA_DIR must be an absolute path, not `rel/data`\n"},
        {"--install without a data directory",
            {{"PATH", nowhere}, {"QUORVEN_DATA_DIR", std::nullopt}, {"XDG_DATA_HOME", std::nullopt},
                {"HOME", std::nullopt}},
            {pdf, "--install"}, "error: no data directory; set QUORVEN_DATA_DIR\n"},
        {"a time limit of 0", {{"QUORVEN_STUB_EXIT", "sleep"}}, {pdf, "--verapdf", launcher, "--timeout", "0"},
            "error: validating " + pdf + " with PDF/UA-1: veraPDF did not finish within 0s and was killed\n"},
        // The custom profile wins over --profile and names the context.
        {"missing custom profile", {}, {pdf, "--verapdf", launcher, "--profile", "pdfa1b", "--profile-file", "p.xml"},
            "error: validating " + pdf
                + " with Custom (p.xml): profile Custom (p.xml) needs p.xml, which does not "
                  "exist\n"},
        {"missing profile file", {}, {pdf, "--verapdf", launcher, "--profile", "wcag22"},
            "error: validating " + pdf + " with WCAG 2.2 (machine): profile WCAG 2.2 (machine) needs "
                + fs::canonical(stub.folder.path()).native()
                + "/verapdf-home/profiles/WCAG-2-2-Machine.xml, which "
                  "does not exist\n"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        // The guards have to outlive run_validate below, so they are collected here and not
        // declared inside the inner loop. A case names a variable at most once, so the order in
        // which the guards are destroyed does not matter.
        std::vector<std::unique_ptr<ScopedEnvironment>> envs;
        for (auto const& [name, value] : c.env) {
            envs.push_back(std::make_unique<ScopedEnvironment>(
                std::initializer_list<std::pair<std::string, std::optional<std::string>>> {{name, value}}));
        }
        auto const result = clitest::run_validate(c.args);
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, c.err);
    }
}

// How the real veraPDF is found in one run.
enum class Way { Folder, Launcher, SearchPath, DataDir };

// The profile doubles as the test's name suffix, so it must be unique in the list and hold only
// letters, digits and underscores.
struct RealCase {
    char const* profile;
    Way way;
};

class ValidateRealVeraPdf : public testing::TestWithParam<RealCase> { };

// Each way of finding veraPDF, with a flavour profile, both profile files
// and the WCAG profile, on a small PDF/UA-1 file. (Every profile runs in the
// library's own tests.)
TEST_P(ValidateRealVeraPdf, ProfileRuns)
{
    // Both skips must stay ahead of the two dereferences that follow.
    QUORVEN_SKIP_WITHOUT_VERAPDF();
    QUORVEN_SKIP_WITHOUT_CORPUS();
    auto const home = *testkit::verapdf_dir();
    auto const pdf = (*testkit::corpus_dir() / "tagged/verapdf_ua1__7.1-t03-pass-a.pdf").native();
    // A fresh, empty data directory, so that an installed copy cannot stand in for the way under
    // test; only the DataDir case puts something into it.
    ScratchDir const data;
    std::vector<std::string> args {pdf, "--profile", GetParam().profile};
    std::optional<std::string> path = std::getenv("PATH");
    switch (GetParam().way) {
    case Way::Folder:
        args.insert(args.end(), {"--verapdf", home.native()});
        break;
    case Way::Launcher:
        args.insert(args.end(), {"--verapdf", (home / "verapdf").native()});
        break;
    case Way::SearchPath:
        // The folder goes in front so that it wins over another verapdf on the path; the rest is
        // kept because Java may be found there.
        path = home.native() + ":" + path.value_or("/usr/bin:/bin");
        break;
    case Way::DataDir:
        fs::create_directories(data.file("verapdf"));
        // Mimics an installed release, a folder named after its version under verapdf in the data
        // directory, without copying it.
        fs::create_directory_symlink(home, data.file("verapdf/1.28.2"));
        break;
    }
    ScopedEnvironment const env(
        {{"PATH", path}, {"QUORVEN_DATA_DIR", data.path().native()}, {"JAVA_OPTS", testkit::quick_java_options}});
    auto const result = clitest::run_validate(args);
    std::string_view const profile = GetParam().profile;
    // The failure still shows that the search path worked: the message comes from a validation
    // that veraPDF itself ran. There is no JSON on this path, hence the early return.
    if (profile == "wcag22") {
        // veraPDF 1.28.2 does not know the flavour of the current WCAG 2.2
        // profile file and stops with an internal error.
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_TRUE(result.err.starts_with("error: validating " + pdf
            + " with WCAG 2.2 (machine): veraPDF failed "
              "internally: "))
            << result.err;
        return;
    }
    // Must end the test on failure, because parsing empty output would throw.
    ASSERT_EQ(result.exit_code, 0) << result.err;
    auto const json = nlohmann::json::parse(result.out);
    EXPECT_FALSE(json["profile"].get<std::string>().empty());
    EXPECT_EQ(json["verapdf_version"], "1.28.2");
    // One finding is expected for one failed check, as in the stub report with its 2 and 2.
    EXPECT_EQ(json["checks_failed"].get<std::size_t>(), json["findings"].size());
    // The verdict is checked for this profile only, as the file was made to pass PDF/UA-1; for
    // tagged1 and tagged2 it is left open.
    if (profile == "ua1") {
        EXPECT_EQ(json["compliant"], true);
        EXPECT_EQ(json["profile"], "PDF/UA-1 validation profile");
    }
}

// Pairs one profile with one way instead of running the full product, which keeps the slow runs of
// the real program at four. The last argument names them, so the first ends in ProfileRuns/ua1.
INSTANTIATE_TEST_SUITE_P(Ways, ValidateRealVeraPdf,
    testing::Values(RealCase {"ua1", Way::Folder}, RealCase {"tagged1", Way::Launcher},
        RealCase {"wcag22", Way::SearchPath}, RealCase {"tagged2", Way::DataDir}),
    [](testing::TestParamInfo<RealCase> const& param) { return std::string(param.param.profile); });

} // namespace
} // namespace quorven::cli

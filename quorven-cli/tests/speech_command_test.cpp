// The reading-order and speech subcommands, run as a child process: their
// argument errors, members in byte order of their keys at every level, the
// reader models' labels and rules, reviewed outputs of two corpus files
// kept in tests/golden/speech, and the speech of long files read with no
// capture cache on eight threads.

#include <quorven/core/sample.h>
#include <quorven/testing/corpus.h>
#include <quorven/testing/environment.h>
#include <quorven/testing/pdf_builder.h>
#include <quorven/testing/process.h>
#include <quorven/testing/scratch_dir.h>

#include "cli_run.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace quorven::cli {
namespace {

using clitest::run_cli;
using clitest::sample_path;
using testkit::ScratchDir;
using Json = nlohmann::ordered_json;

// Every object of the value lists its members in byte order of their keys.
void expect_sorted_keys(Json const& value, std::string const& where)
{
    // Recurses through objects and arrays; any other value has no keys and ends the descent. The
    // check works only because Json is ordered_json, which keeps members in the order they were
    // parsed. The plain nlohmann::json sorts its keys, so every input would pass.
    if (value.is_object()) {
        std::string previous;
        // Marks that there is no earlier key yet, so the first member is accepted whatever its key
        // is.
        bool first = true;
        for (auto const& [key, member] : value.items()) {
            // std::string compares its characters as unsigned bytes, which is the order wanted
            // here, so no locale or case folding comes in.
            EXPECT_TRUE(first || previous < key) << where << ": " << previous << " before " << key;
            previous = key;
            first = false;
            // The path grows on the way down, giving for example $.steps[0].rect, so that a
            // failure names the object at fault.
            expect_sorted_keys(member, where + "." + key);
        }
    } else if (value.is_array()) {
        // The order of array elements carries meaning and is not checked; only the objects inside
        // them are.
        for (std::size_t i = 0; i < value.size(); ++i) {
            expect_sorted_keys(value[i], fmt::format("{}[{}]", where, i));
        }
    }
}

// Parsing has to fail before any file is touched: a.pdf is never created here, yet each message is
// about the arguments and the exit code is 2, not the 1 of a load failure.
TEST(SpeechCommandTest, ArgumentErrors)
{
    struct Case {
        std::vector<std::string> args;
        std::string begins;
        // A second text to look for anywhere in the message, such as a tip or the list of possible
        // values. Rows without one still pass, because searching for an empty string succeeds at
        // position 0.
        std::string also = {};
    };
    // 4294967296 is one more than a 32-bit unsigned page number can hold, so it fails as a value,
    // whereas 4294967295 parses and is refused later as out of range. A leading dash makes -1 an
    // unexpected argument rather than a bad number. Option values are case-sensitive, and the
    // preset is spelled acrobat here although the JSON output names it acrobat_windows.
    Case const cases[] = {
        {{"reading-order"}, "error: the following required arguments were not provided:\n  <FILE>\n  <PAGE>"},
        {{"reading-order", "a.pdf"}, "error: the following required arguments were not provided:\n  <PAGE>"},
        {{"reading-order", "a.pdf", "one"}, "error: invalid value 'one' for '<PAGE>'"},
        {{"reading-order", "a.pdf", "4294967296"}, "error: invalid value '4294967296' for '<PAGE>'"},
        {{"reading-order", "a.pdf", "-1"}, "error: unexpected argument '-1' found"},
        {{"reading-order", "a.pdf", "0", "1"}, "error: unexpected argument '1' found"},
        {{"reading-order", "a.pdf", "0", "--from", "Paint"}, "error: invalid value 'Paint' for '--from <FROM>'",
            "tip: a similar value exists: 'paint'"},
        {{"reading-order", "a.pdf", "0", "--from", "content"}, "error: invalid value 'content' for '--from <FROM>'",
            "[possible values: structure, paint]"},
        {{"reading-order", "a.pdf", "0", "--from"}, "error: a value is required for '--from <FROM>'"},
        {{"reading-order", "a.pdf", "0", "--from", "paint", "--from", "paint"},
            "error: the argument '--from <FROM>' cannot be used multiple times"},
        {{"reading-order", "a.pdf", "0", "--show-skipped"}, "error: unexpected argument '--show-skipped' found"},
        {{"speech"}, "error: the following required arguments were not provided:\n  <FILE>"},
        {{"speech", "a.pdf", "0"}, "error: unexpected argument '0' found"},
        {{"speech", "a.pdf", "--preset", "acrobat_windows"},
            "error: invalid value 'acrobat_windows' for '--preset <PRESET>'",
            "[possible values: structure, acrobat, firefox, chromium]"},
        {{"speech", "a.pdf", "--preset", "Chromium"}, "error: invalid value 'Chromium' for '--preset <PRESET>'",
            "tip: a similar value exists: 'chromium'"},
        {{"speech", "a.pdf", "--preset="}, "error: invalid value '' for '--preset <PRESET>'"},
        {{"speech", "a.pdf", "--preset"}, "error: a value is required for '--preset <PRESET>'"},
        {{"speech", "a.pdf", "--preset", "firefox", "--preset", "chromium"},
            "error: the argument '--preset <PRESET>' cannot be used multiple times"},
        {{"speech", "a.pdf", "--show-skipped=yes"},
            "error: unexpected value 'yes' for '--show-skipped' found; no more were expected"},
        {{"speech", "a.pdf", "--show-skipped", "--show-skipped"},
            "error: the argument '--show-skipped' cannot be used multiple times"},
        {{"speech", "a.pdf", "--show-skiped"}, "error: unexpected argument '--show-skiped' found",
            "tip: a similar argument exists: '--show-skipped'"},
        {{"speech", "a.pdf", "--from", "paint"}, "error: unexpected argument '--from' found"},
        {{"speech", ""}, "error: invalid value '' for '<FILE>'"},
    };
    for (auto const& c : cases) {
        // Brackets around each argument keep an empty one visible in the trace.
        std::string trace;
        for (auto const& arg : c.args) {
            trace += "[" + arg + "] ";
        }
        SCOPED_TRACE(trace);
        auto const result = run_cli(c.args);
        EXPECT_EQ(result.exit_code, 2);
        EXPECT_EQ(result.out, "");
        // Only the beginning is compared, so text that follows the error itself can vary without
        // failing the row.
        EXPECT_TRUE(result.err.starts_with(c.begins)) << result.err;
        EXPECT_NE(result.err.find(c.also), std::string::npos) << result.err;
    }
}

// These arguments parse, so the failure comes from running the command: the exit code is 1 and the
// whole error text is compared, unlike the prefixes checked for argument errors.
TEST(SpeechCommandTest, LoadFailuresAndPagesOutOfRange)
{
    ScratchDir const dir;
    auto const path = sample_path(dir);
    // Nothing creates this file in the scratch directory, so opening it has to fail.
    auto const missing = (dir.path() / "missing.pdf").string();
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // Pages count from 0, so in the two-page sample 2 is the first number out of range. 4294967295
    // is the largest 32-bit value and must be reported unchanged, without wrapping, for the paint
    // order too.
    Case const cases[] = {
        {{"reading-order", path, "2"},
            fmt::format("error: {}: page 2 out of range (document has 2): its pages are 0 to 1\n", path)},
        {{"reading-order", path, "4294967295", "--from", "paint"},
            fmt::format("error: {}: page 4294967295 out of range (document has 2): its pages are 0 to 1\n", path)},
        {{"reading-order", missing, "0"},
            fmt::format("error: opening {}: cannot read {}: No such file or directory\n", missing, missing)},
        {{"speech", missing},
            fmt::format("error: opening {}: cannot read {}: No such file or directory\n", missing, missing)},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.args.front());
        auto const result = run_cli(c.args);
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, c.err);
    }
}

TEST(SpeechCommandTest, MembersInByteOrderOfTheirKeys)
{
    ScratchDir const dir;
    auto const path = sample_path(dir);
    // Covers both sources of the reading order and all four presets, with structure as the
    // default. Skipped items are requested in two runs so that their extra members are checked as
    // well.
    std::vector<std::vector<std::string>> const runs {
        {"reading-order", path, "0"},
        {"reading-order", path, "0", "--from", "paint"},
        {"speech", path, "--show-skipped"},
        {"speech", path, "--preset", "acrobat", "--show-skipped"},
        {"speech", path, "--preset", "firefox"},
        {"speech", path, "--preset", "chromium"},
    };
    for (auto const& args : runs) {
        SCOPED_TRACE(fmt::format("{}", fmt::join(args, " ")));
        for (bool const pretty : {false, true}) {
            std::vector<std::string> full = args;
            if (pretty) {
                // The option belongs to the program and not to the subcommand, so it goes in front
                // of the subcommand's name.
                full.insert(full.begin(), "--pretty");
            }
            auto const result = run_cli(full);
            // A failed run must stop here, because Json::parse throws on text that is not JSON.
            ASSERT_EQ(result.exit_code, 0) << result.err;
            EXPECT_EQ(result.err, "");
            // Besides checking the final newline, this rules out empty output, for which the size
            // minus 1 on the next line would wrap around.
            ASSERT_TRUE(result.out.ends_with("\n"));
            // Compact output is a single line, so its first newline is also its last character;
            // pretty output must have an earlier one.
            EXPECT_EQ(result.out.find('\n') == result.out.size() - 1, !pretty);
            auto const json = Json::parse(result.out);
            expect_sorted_keys(json, "$");
        }
    }
    // A rectangle of a step lists x0, x1, y0, y1.
    auto const order = run_cli({"reading-order", path, "0"});
    auto const json = Json::parse(order.out);
    // Indexing a const JSON array past its end is undefined, so the element checks below need at
    // least one step.
    ASSERT_FALSE(json["steps"].empty());
    // Steps are numbered from 1, unlike pages, which count from 0.
    EXPECT_EQ(json["steps"][0]["index"], 1);
    EXPECT_EQ(json["steps"][0]["kind"], "first");
    // Searches the raw text, so it also pins that the rectangle is an object starting with x0 and
    // that compact output has no spaces.
    EXPECT_NE(order.out.find("\"rect\":{\"x0\":"), std::string::npos);
}

// Pins what each reader model says about itself. The value given on the command line and the name
// in the output are separate: acrobat comes back as acrobat_windows, and firefox as
// firefox_pdf_js.
TEST(SpeechCommandTest, ModelsWithTheirLabelsAndRules)
{
    ScratchDir const dir;
    auto const path = sample_path(dir);
    struct Case {
        char const* preset;
        char const* name;
        char const* label;
        bool approximation;
        // The topics of the model's rules in output order. The structure model has none and is
        // also the only one not marked as an approximation.
        std::vector<std::string> topics;
    };
    Case const cases[] = {
        {"structure", "structure", "Structure (spec)", false, {}},
        {"acrobat", "acrobat_windows", "Acrobat on Windows (NVDA, JAWS)", true, {"Alt and ActualText"}},
        {"firefox", "firefox_pdf_js", "Firefox (pdf.js)", true, {"Alt on containers", "Role mapping", "Table headers"}},
        {"chromium", "chromium_default", "Chrome and Edge (default)", true,
            {"Order", "Artifacts", "Roles", "Untagged content"}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.preset);
        auto const result = run_cli({"speech", path, "--preset", c.preset});
        ASSERT_EQ(result.exit_code, 0) << result.err;
        auto const json = Json::parse(result.out);
        EXPECT_EQ(json["preset"], c.name);
        EXPECT_EQ(json["label"], c.label);
        EXPECT_EQ(json["approximation"], c.approximation);
        std::vector<std::string> topics;
        for (auto const& rule : json["rules"]) {
            topics.push_back(rule["topic"]);
            // The wording of a rule is free to change, but neither its behaviour nor its evidence
            // may be empty.
            EXPECT_FALSE(rule["behaviour"].get<std::string>().empty());
            EXPECT_FALSE(rule["evidence"].get<std::string>().empty());
        }
        // Comparing whole vectors makes a missing, added or reordered rule fail.
        EXPECT_EQ(topics, c.topics);
    }
    // The default model is the structure.
    EXPECT_EQ(run_cli({"speech", path}).out, run_cli({"speech", path, "--preset", "structure"}).out);
}

// A page with a header artifact, a paragraph, a Figure whose /Alt covers a
// paragraph inside it, Private content, an empty paragraph and a heading.
std::string skipping_path(ScratchDir const& dir)
{
    // Marked content 0 to 3 belongs to elements 21, 23, 24 and 26 in turn. The header is an
    // artifact with no MCID, and element 25 has an empty /K, so it has no content at all. The
    // figure 22 owns no content directly: what is painted for it comes from its child 23. The
    // catalog sets the language to en, and only the heading overrides it, with fr.
    testkit::PdfBuilder builder;
    builder.add_object(1, "<< /Type /Catalog /Pages 2 0 R /StructTreeRoot 20 0 R /Lang (en) >>")
        .add_object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 300 300] >>")
        .add_object(3,
            "<< /Type /Page /Parent 2 0 R /Contents 4 0 R /StructParents 0 /Resources << /Font << /F1 5 0 R >> >> >>")
        .add_stream(4, "",
            "/Artifact << /Type /Pagination >> BDC BT /F1 10 Tf 20 280 Td (Header) Tj ET EMC\n"
            "/P << /MCID 0 >> BDC BT /F1 10 Tf 20 250 Td (Body) Tj ET EMC\n"
            "/P << /MCID 1 >> BDC BT /F1 10 Tf 20 230 Td (Inside) Tj ET EMC\n"
            "/Span << /MCID 2 >> BDC BT /F1 10 Tf 20 210 Td (Secret) Tj ET EMC\n"
            "/H1 << /MCID 3 >> BDC BT /F1 10 Tf 20 190 Td (Title) Tj ET EMC\n")
        .add_object(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
        .add_object(20, "<< /Type /StructTreeRoot /K [21 0 R 22 0 R 24 0 R 25 0 R 26 0 R] >>")
        .add_object(21, "<< /Type /StructElem /S /P /P 20 0 R /Pg 3 0 R /K 0 >>")
        .add_object(22, "<< /Type /StructElem /S /Figure /P 20 0 R /Pg 3 0 R /Alt (A picture) /K [23 0 R] >>")
        .add_object(23, "<< /Type /StructElem /S /P /P 22 0 R /Pg 3 0 R /K 1 >>")
        .add_object(24, "<< /Type /StructElem /S /Private /P 20 0 R /Pg 3 0 R /K 2 >>")
        .add_object(25, "<< /Type /StructElem /S /P /P 20 0 R /Pg 3 0 R /K [] >>")
        .add_object(26, "<< /Type /StructElem /S /H1 /P 20 0 R /Pg 3 0 R /K 3 /Lang (fr) >>")
        .add_trailer_entry("Root", "1 0 R");
    auto const path = (dir.path() / "skipping.pdf").string();
    // ASSERT_TRUE needs a function returning void, so a failed write is recorded here and the path
    // is returned all the same.
    EXPECT_TRUE(testkit::write_file(path, builder.build()));
    return path;
}

TEST(SpeechCommandTest, SkippedItemsOnlyOnRequest)
{
    ScratchDir const dir;
    auto const path = skipping_path(dir);
    // The indexes 2, 3 and 7 show that items are numbered before the skipped ones are dropped: the
    // header is 1, the covered paragraph 4, the Private content 5 and the empty paragraph 6. The
    // figure speaks its /Alt and keeps the painted text Inside beside it. The heading reports a
    // language change because the figure before it was in en.
    EXPECT_EQ(run_cli({"speech", path}).out,
        "{\"approximation\":false,\"items\":["
        "{\"class\":\"p\",\"declared_role\":\"P\",\"index\":2,\"invisible\":false,\"lang\":\"en\","
        "\"marked_content\":[\"mc:0:0\"],\"node\":\"struct:21:0\",\"page\":0,\"role\":\"P\",\"text\":\"Body\"},"
        "{\"class\":\"figure\",\"declared_role\":\"Figure\",\"index\":3,\"invisible\":false,\"lang\":\"en\","
        "\"node\":\"struct:22:0\",\"page\":0,\"painted\":\"Inside\",\"role\":\"Figure\",\"substituted_by\":\"alt\","
        "\"text\":\"A picture\"},"
        "{\"class\":\"heading\",\"declared_role\":\"H1\",\"index\":7,\"invisible\":false,\"lang\":\"fr\","
        "\"lang_change\":{\"from\":\"en\",\"to\":\"fr\"},\"level\":1,\"marked_content\":[\"mc:0:3\"],"
        "\"node\":\"struct:26:0\",\"page\":0,\"role\":\"H1\",\"text\":\"Title\"}],"
        "\"label\":\"Structure (spec)\",\"preset\":\"structure\",\"rules\":[]}\n");
    auto const plain = Json::parse(run_cli({"speech", path}).out);
    auto const all = Json::parse(run_cli({"speech", path, "--show-skipped"}).out);
    // A reason is either a plain string or, for covered content, an object naming the node that
    // covers it, so the values are kept as JSON.
    std::vector<Json> skipped;
    for (auto const& item : all["items"]) {
        if (item.contains("skipped")) {
            skipped.push_back(item["skipped"]);
        }
    }
    // The reasons follow the order of the items: header, paragraph inside the figure, Private
    // content, empty paragraph.
    EXPECT_EQ(skipped, (std::vector<Json> {"artifact", Json {{"covered_by", "struct:22:0"}}, "private", "empty"}));
    // Shows that the option adds items, so that the checks on the two lists do not pass on
    // identical output.
    ASSERT_GT(all["items"].size(), plain["items"].size());
    for (auto const& item : plain["items"]) {
        EXPECT_FALSE(item.contains("skipped"));
    }
    // With every item listed, the numbers run without gaps.
    for (std::size_t i = 0; i < all["items"].size(); ++i) {
        // Holds only with the skipped items listed; the plain list jumps from 3 to 7.
        EXPECT_EQ(all["items"][i]["index"], i + 1);
        // Always written: role, possibly null; never an absent level as null.
        EXPECT_TRUE(all["items"][i].contains("role"));
        // The level is optional: in the output above the heading has one, while the paragraph and
        // the figure have no such member.
        if (all["items"][i].contains("level")) {
            EXPECT_TRUE(all["items"][i]["level"].is_number());
        }
    }
}

// Reviewed by hand once; QUORVEN_UPDATE_GOLDEN=1 writes them again.
TEST(SpeechCommandTest, CorpusFilesMatchTheirReviewedOutput)
{
    QUORVEN_SKIP_WITHOUT_CORPUS();
    struct Case {
        char const* file;
        // The subcommand followed by the arguments that come after the file; the file's path is
        // put between them when the command line is built.
        std::vector<std::string> args;
        char const* golden;
    };
    Case const cases[] = {
        {"tagged/pdfium__tagged_alt_text.pdf", {"speech", "--show-skipped"}, "pdfium__tagged_alt_text.speech.json"},
        {"tagged/pdfium__tagged_alt_text.pdf", {"reading-order", "0"}, "pdfium__tagged_alt_text.reading-order.json"},
        {"tagged/verapdf_ua1__7.5-t01-pass-b.pdf", {"speech", "--show-skipped"},
            "verapdf_ua1__7.5-t01-pass-b.speech.json"},
        {"tagged/verapdf_ua1__7.5-t01-pass-b.pdf", {"reading-order", "0", "--from", "paint"},
            "verapdf_ua1__7.5-t01-pass-b.reading-order.json"},
    };
    std::filesystem::path const golden = std::filesystem::path(QUORVEN_CLI_TESTS_DIR) / "golden" / "speech";
    // Only the presence of the variable counts, so any value, even 0, turns updating on.
    bool const update = std::getenv("QUORVEN_UPDATE_GOLDEN") != nullptr;
    // The result is dereferenced without a check, so this has to stay below the skip for a missing
    // corpus.
    auto const corpus = *testkit::corpus_dir();
    for (Case const& c : cases) {
        SCOPED_TRACE(c.golden);
        std::vector<std::string> args {"--pretty", c.args.front(), (corpus / c.file).string()};
        // For the last case this gives --pretty reading-order, the file, then 0 --from paint.
        args.insert(args.end(), c.args.begin() + 1, c.args.end());
        auto const result = run_cli(args);
        ASSERT_EQ(result.exit_code, 0) << result.err;
        // Comes after the exit code check, so a failed run cannot replace a golden file. In this
        // mode nothing is compared; the new files have to be read by hand.
        if (update) {
            std::filesystem::create_directories(golden);
            ASSERT_TRUE(testkit::write_file(golden / c.golden, result.out));
            continue;
        }
        EXPECT_EQ(result.out, testkit::read_text(golden / c.golden));
    }
}

// With no capture cache every page the reader comes to is captured again,
// by the capture ahead on eight workers and on the cache's own engine, so
// that engine documents let go of what they parsed and parse it again while
// other workers do the same. The speech is the same as with the cache, and
// under the sanitizers no engine memory is left behind at exit (a child
// that leaks exits non-zero with LeakSanitizer's report).
TEST(SpeechCommandTest, PagesCapturedAgainOnEightThreadsReadAlikeAndLeakNothing)
{
    QUORVEN_SKIP_WITHOUT_CORPUS();
    auto const corpus = *testkit::corpus_dir();
    for (char const* file : {"multipage/opf__275884.pdf", "multipage/pdfcpu__T4.pdf"}) {
        SCOPED_TRACE(file);
        std::vector<std::string> const args {"speech", (corpus / file).string()};
        // The reference has to be taken before the variables below are set, or the uncached speech
        // would be compared with itself.
        auto const cached = run_cli(args);
        ASSERT_EQ(cached.exit_code, 0) << cached.err;
        // Lives until the end of this pass of the outer loop, so it covers all three repeats and
        // is gone before the next file's reference run. The child process gets its settings
        // through the environment.
        testkit::ScopedEnvironment const uncached {
            {"QUORVEN_CAPTURE_CACHE_MIB", "0"}, {"QUORVEN_CAPTURE_THREADS", "8"}};
        // How the workers interleave differs from run to run, so one matching result would say
        // little; three give a rare ordering more chances to show.
        for (int run = 0; run < 3; ++run) {
            auto const again = run_cli(args);
            ASSERT_EQ(again.exit_code, 0) << again.err;
            // Looks for the report in the error text as well, so that a leak shows even if the
            // exit code were 0.
            EXPECT_EQ(again.err.find("LeakSanitizer"), std::string::npos) << again.err;
            // Byte for byte the same output: neither the number of threads nor capturing a page
            // again may change the items or their order.
            EXPECT_EQ(again.out, cached.out);
        }
    }
}

} // namespace
} // namespace quorven::cli

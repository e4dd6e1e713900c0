// Runs the built program as a child process and checks its exit status and
// what it wrote to which stream.

#include "cli_run.h"
#include "pdfium_fixtures.h"

#include <quorven/cli/output.h>
#include <quorven/core/sample.h>
#include <quorven/testing/encryption_fixtures.h>
#include <quorven/testing/pdf_builder.h>
#include <quorven/testing/process.h>
#include <quorven/testing/qpdf.h>
#include <quorven/testing/scratch_dir.h>

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace quorven::cli {
namespace {

using clitest::run_cli;
using testkit::ScratchDir;
using testkit::StdoutMode;

// Compared with the end of standard error, so nothing may be printed after it.
constexpr std::string_view usage_hint = "For more information, try '--help'.\n";

// Command lines that the parser refuses: status 2, nothing on standard
// output, the message, a usage line and the hint on standard error.
TEST(CliTest, ArgumentErrors)
{
    // One refused command line. The message is compared only from its start, because a usage line
    // and the hint follow it.
    struct Case {
        std::vector<std::string> args;
        std::string begins; // the start of standard error
        std::string also = {}; // text that must appear as well
    };
    // No file is created here, so status 2 also shows that the arguments are refused before a.pdf
    // is opened; a file that cannot be opened gives status 1. 256 is one above the tolerance's
    // limit of 255, and 4294967296 one above the largest 32-bit page number. A separate "-1" is
    // taken for an option, so --timeout lacks its value, while "--timeout=-1" reaches the value
    // check. "Tags" is close enough to "tags" for a tip; "UA1" shares only its digit with "ua1",
    // scores (1/3 + 1/3 + 1) / 3 = 0.56, and is checked for the list of possible values instead.
    Case const cases[] = {
        {{"--pretty"}, "error: 'quorven-cli' requires a subcommand but one was not provided"},
        {{"inof", "a.pdf"}, "error: unrecognized subcommand 'inof'", "tip: a similar subcommand exists: 'info'"},
        {{"help", "nosuch"}, "error: unrecognized subcommand 'nosuch'"},
        {{"--bogus"}, "error: unexpected argument '--bogus' found"},
        {{"info"}, "error: the following required arguments were not provided:\n  <FILE>"},
        {{"node", "a.pdf"}, "error: the following required arguments were not provided:\n  <ID>"},
        {{"hit", "a.pdf", "0", "1"}, "error: the following required arguments were not provided:\n  <Y>"},
        {{"render", "a.pdf", "0"}, "error: the following required arguments were not provided:\n  --output <OUTPUT>"},
        {{"compare", "a.pdf"},
            "error: the following required arguments were not provided:\n  <PAGE>\n  --output <OUTPUT>"},
        {{"render", "a.pdf", "0", "-o"}, "error: a value is required for '--output <OUTPUT>' but none was supplied"},
        {{"render", "a.pdf", "0", "--output", "--boxes"}, "error: a value is required for '--output <OUTPUT>'"},
        {{"info", "a.pdf", "b.pdf"}, "error: unexpected argument 'b.pdf' found"},
        {{"info", "a.pdf", "--version"}, "error: unexpected argument '--version' found"},
        {{"render", "a.pdf", "0", "-o", "x", "--scal", "2"}, "error: unexpected argument '--scal' found",
            "tip: a similar argument exists: '--scale'"},
        {{"render", "a.pdf", "0", "-x"}, "error: unexpected argument '-x' found"},
        {{"hit", "a.pdf", "-1", "0", "0"}, "error: unexpected argument '-1' found"},
        {{"render", "a.pdf", "0", "-o", "x", "--boxes=yes"},
            "error: unexpected value 'yes' for '--boxes' found; no more were expected"},
        {{"info", ""}, "error: invalid value '' for '<FILE>'"},
        {{"render", "a.pdf", "0", "--output="}, "error: invalid value '' for '--output <OUTPUT>'"},
        {{"validate", "a.pdf", "--profile-file", ""}, "error: invalid value '' for '--profile-file <PROFILE_FILE>'"},
        {{"compare", "a.pdf", "0", "-o", "d", "--tolerance", "256"},
            "error: invalid value '256' for '--tolerance <TOLERANCE>': 256 is not in 0..=255"},
        {{"render", "a.pdf", "4294967296", "-o", "x"}, "error: invalid value '4294967296' for '<PAGE>'"},
        {{"render", "a.pdf", "0", "-o", "x", "--scale", "two"}, "error: invalid value 'two' for '--scale <SCALE>'"},
        {{"validate", "a.pdf", "--timeout", "-1"}, "error: a value is required for '--timeout <TIMEOUT>'"},
        {{"validate", "a.pdf", "--timeout=-1"}, "error: invalid value '-1' for '--timeout <TIMEOUT>'"},
        {{"hit", "a.pdf", "0", "1", "2", "--layer", "Tags"}, "error: invalid value 'Tags' for '--layer <LAYER>'",
            "tip: a similar value exists: 'tags'"},
        {{"validate", "a.pdf", "--profile", "UA1"}, "error: invalid value 'UA1' for '--profile <PROFILE>'",
            "[possible values: ua1, ua2,"},
        {{"tree", "a.pdf", "--kind", "content:"}, "error: invalid value 'content:' for '--kind <KIND>'",
            "unknown tree kind `content:`"},
        {{"node", "a.pdf", "Page:0"}, "error: invalid value 'Page:0' for '<ID>'", "invalid node id `Page:0`"},
        {{"table", "a.pdf", ""}, "error: invalid value '' for '<ID>'", "invalid node id ``"},
        {{"render", "a.pdf", "0", "-o", "x", "--highlight", "mc:0:1", "--highlight", "bad"},
            "error: invalid value 'bad' for '--highlight <HIGHLIGHT>'", "invalid node id `bad`"},
        {{"render", "a.pdf", "0", "-o", "x", "--isolate", "page:0", "--hide", "page:1"},
            "error: the argument '--isolate <ISOLATE>' cannot be used with '--hide <HIDE>'"},
        {{"render", "a.pdf", "0", "-o", "x", "--hide", "page:1", "--isolate", "page:0"},
            "error: the argument '--isolate <ISOLATE>' cannot be used with '--hide <HIDE>'"},
        {{"render", "a.pdf", "0", "-o", "x", "--isolate", "page:0", "--step", "3"},
            "error: the argument '--isolate <ISOLATE>' cannot be used with '--step <STEP>'"},
        {{"render", "a.pdf", "0", "-o", "x", "--step", "3", "--hide", "page:0"},
            "error: the argument '--hide <HIDE>' cannot be used with '--step <STEP>'"},
        {{"render", "a.pdf", "0", "-o", "x", "--scale", "1", "--scale", "2"},
            "error: the argument '--scale <SCALE>' cannot be used multiple times"},
        {{"render", "a.pdf", "0", "-o", "x", "--boxes", "--boxes"},
            "error: the argument '--boxes' cannot be used multiple times"},
        {{"render", "a.pdf", "0", "-o", "x", "--output", "y"},
            "error: the argument '--output <OUTPUT>' cannot be used multiple times"},
        {{"--pretty", "info", "a.pdf", "--pretty"}, "error: the argument '--pretty' cannot be used multiple times"},
    };
    for (auto const& c : cases) {
        std::string trace;
        for (auto const& arg : c.args) {
            // The brackets keep an empty argument visible in the trace, as [].
            trace += "[" + arg + "] ";
        }
        SCOPED_TRACE(trace);
        auto const result = run_cli(c.args);
        EXPECT_EQ(result.exit_code, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_TRUE(result.err.starts_with(c.begins)) << result.err;
        // A case that leaves `also` empty passes here, since an empty string is found at position
        // 0.
        EXPECT_NE(result.err.find(c.also), std::string::npos) << result.err;
        // The leading newline requires the usage to start a line of its own below the message.
        EXPECT_NE(result.err.find("\nUsage: quorven-cli"), std::string::npos) << result.err;
        EXPECT_TRUE(result.err.ends_with(usage_hint)) << result.err;
    }
}

// With no arguments at all the program prints its full help, but as a failure: status 2 and
// standard error instead of standard output.
TEST(CliTest, NoArgumentsPrintsHelpOnStandardError)
{
    auto const result = run_cli({});
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(result.err.starts_with("Inspect PDF structure, layout and resources\n\nUsage: quorven-cli"));
    // The text must be byte for byte what --help prints to the other stream, so the two cannot
    // drift apart.
    EXPECT_EQ(result.err, run_cli({"--help"}).out);
}

// Help that was asked for is a success: status 0, standard output, and nothing on standard error.
TEST(CliTest, HelpAndVersionGoToStandardOutput)
{
    struct Case {
        std::vector<std::string> args;
        std::string begins;
    };
    // Only the start of each text is given, so the option lists can grow without touching these
    // cases. --pretty before --help must not get in its way.
    Case const cases[] = {
        {{"--help"}, "Inspect PDF structure, layout and resources\n"},
        {{"-h"}, "Inspect PDF structure, layout and resources\n"},
        {{"help"}, "Inspect PDF structure, layout and resources\n"},
        {{"--pretty", "--help"}, "Inspect PDF structure, layout and resources\n"},
        {{"--version"}, "quorven-cli 0.1.0\n"},
        {{"-V"}, "quorven-cli 0.1.0\n"},
        {{"info", "--help"}, "Summary facts and diagnostics for a file\n"},
        {{"render", "-h"}, "Render a page to PNG"},
        {{"help", "validate"}, "Validate with veraPDF"},
        // Help stops the parse: later errors are not reported.
        {{"render", "--help", "--bogus"}, "Render a page to PNG"},
    };
    for (auto const& c : cases) {
        // Names the case by its first and last argument, which is the same word twice for a single
        // one. The check for empty comes first because front() of an empty vector is undefined.
        SCOPED_TRACE(c.args.empty() ? "" : c.args.front() + " " + c.args.back());
        auto const result = run_cli(c.args);
        EXPECT_EQ(result.exit_code, 0);
        EXPECT_EQ(result.err, "");
        EXPECT_TRUE(result.out.starts_with(c.begins)) << result.out;
    }
    // The loop accepts any text after the version; this comparison allows nothing beyond that one
    // line.
    EXPECT_EQ(run_cli({"--version"}).out, "quorven-cli 0.1.0\n");
}

// "help render" and "render --help" must give the same bytes, though the words reach the parser in
// a different order.
TEST(CliTest, HelpSubcommandEqualsHelpOption)
{
    for (auto const* name : {"render", "info", "hit", "compare"}) {
        SCOPED_TRACE(name);
        auto const via_subcommand = run_cli({"help", name});
        auto const via_option = run_cli({name, "--help"});
        EXPECT_EQ(via_subcommand.exit_code, 0);
        EXPECT_EQ(via_option.exit_code, 0);
        EXPECT_EQ(via_subcommand.out, via_option.out);
    }
}

TEST(CliTest, UnreadableFilesFailWithTheirPathAndTheSystemMessage)
{
    ScratchDir const dir;
    auto const missing = (dir.path() / "missing.pdf").string();
    // The scratch directory itself serves as a path that exists but cannot be read as a file.
    auto const folder = dir.path().string();
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // The whole of standard error is compared. The path appears twice, once for the step that
    // failed and once for the read, and the system's message ends the line. --pretty on either
    // side of the subcommand leaves the error as it is.
    Case const cases[] = {
        {{"info", missing}, "error: opening " + missing + ": cannot read " + missing + ": No such file or directory\n"},
        {{"--pretty", "info", missing},
            "error: opening " + missing + ": cannot read " + missing + ": No such file or directory\n"},
        {{"info", folder, "--pretty"}, "error: opening " + folder + ": cannot read " + folder + ": Is a directory\n"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.err);
        auto const result = run_cli(c.args);
        // Status 1 marks a command line that was understood but failed in its work, as against 2
        // for one that was refused.
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, c.err);
    }
}

std::string_view sample_text()
{
    auto const sample = core::sample::struct_rich();
    return {reinterpret_cast<char const*>(sample.bytes.data()), sample.bytes.size()};
}

// The exact output for the sample, stored as report.pdf. The length, object count and spans depend
// on the sample's bytes, so a change to the sample has to be carried over here. One piece uses the
// raw string delimiter x because its text contains a closing bracket followed by a quote, which
// would end a plain raw string early.
constexpr std::string_view sample_summary_compact
    = R"({"name":"report.pdf","byte_len":4250,"header_version":"1.7","header_offset":0,"page_count":2,)"
      R"("object_count":28,"revision_count":1,"encrypted":false,"engine_error":null,"diagnostics":[)"
      // The sample's role map sends /Callout through /Remark to /Span.
      R"({"code":"rolemap-multi-hop","severity":"warning","message":"role Callout needs 2 role map hops )"
      R"((Callout → Remark → Span); pdf.js and PDFium follow only one, so those viewers see a generic )"
      R"x(element (1 element(s))","span":[3237,3352],"object":{"num":26,"generation":0}},)x"
      // Its one-row table has a column header to the left of its data cell.
      R"({"code":"table-header-unresolved","severity":"info","message":"20 0 R (row 1, column 2) has no header )"
      R"(cell","span":[2746,2819],"object":{"num":20,"generation":0}}]})"
      "\n";

TEST(CliTest, InfoPrintsTheSummaryOfTheFile)
{
    ScratchDir const dir;
    // The display name is the final component of the path.
    auto const path = dir.path() / "docs" / "report.pdf";
    ASSERT_TRUE(testkit::write_file(path, sample_text()));

    // The default form is compared in full, which also fixes the order of the keys and the single
    // newline at the end.
    auto const compact = run_cli({"info", path.string()});
    EXPECT_EQ(compact.exit_code, 0);
    EXPECT_EQ(compact.err, "");
    EXPECT_EQ(compact.out, sample_summary_compact);

    // --pretty before the subcommand and after its file mean the same.
    auto const before = run_cli({"--pretty", "info", path.string()});
    auto const after = run_cli({"info", path.string(), "--pretty"});
    EXPECT_EQ(before.exit_code, 0);
    EXPECT_EQ(after.exit_code, 0);
    EXPECT_EQ(before.out, after.out);
    // The pretty form is checked only at its start and its end, which is enough to see the
    // two-space indent and the final newline.
    EXPECT_TRUE(before.out.starts_with("{\n  \"name\": \"report.pdf\",\n  \"byte_len\": 4250,\n")) << before.out;
    EXPECT_TRUE(before.out.ends_with("        \"generation\": 0\n      }\n    }\n  ]\n}\n")) << before.out;
}

// An encrypted file is summarised whether or not the empty password opens
// it; one that needs a password says so in its diagnostics, not by failing.
TEST(CliTest, InfoOfEncryptedFiles)
{
    // The encrypted files are made by the qpdf program, so without it there is nothing to test.
    if (!testkit::has_tool("qpdf")) {
        GTEST_SKIP() << "qpdf is not installed";
    }
    ScratchDir const dir;
    auto const source = testkit::tagged_encryption_source();
    // The first file has an empty user password and 256-bit encryption. Its objects are packed
    // into streams, which are encrypted too, so the page count below shows that they were really
    // decrypted. The second needs the password "secret" and uses 128-bit AES.
    auto const open = testkit::qpdf_encrypt(dir, source, "open", "", "owner", 256, "", "--object-streams=generate");
    auto const locked = testkit::qpdf_encrypt(dir, source, "locked", "secret", "owner", 128, "--use-aes=y");
    // Both are dereferenced below, so the test has to stop here if either could not be made.
    ASSERT_TRUE(open && locked);

    auto const opened = run_cli({"info", open->string()});
    EXPECT_EQ(opened.exit_code, 0);
    EXPECT_NE(opened.out.find(R"("page_count":1,)"), std::string::npos) << opened.out;
    EXPECT_NE(opened.out.find(R"("encrypted":true,"engine_error":null,)"), std::string::npos) << opened.out;
    // A file that the empty password opens must not carry the diagnostic that the locked one gets.
    EXPECT_EQ(opened.out.find("encrypted-content-unreadable"), std::string::npos) << opened.out;

    auto const refused = run_cli({"info", locked->string()});
    // Needing a password is reported in the document on standard output, so the command still
    // succeeds and standard error stays empty.
    EXPECT_EQ(refused.exit_code, 0);
    EXPECT_EQ(refused.err, "");
    EXPECT_NE(refused.out.find(R"("encrypted":true,"engine_error":"encrypted",)"), std::string::npos) << refused.out;
    EXPECT_NE(refused.out.find(R"("code":"encrypted-content-unreadable","severity":"warning","message":"the file is )"
                               R"(encrypted and its strings and streams cannot be read: the empty user password does )"
                               R"(not open it")"),
        std::string::npos)
        << refused.out;
}

// A file whose large dictionaries pass the key budget is summarised and
// navigated from the raw reader alone, which says why in its diagnostics,
// and rendering it fails with that reason.
TEST(CliTest, FilesPastTheKeyBudgetStayWithTheRawReader)
{
    ScratchDir const dir;
    std::string keys;
    // These 100001 keys join /Type, /Kids and /Count in object 2, which makes the 100004 in the
    // message, against a limit of 100000.
    for (int i = 0; i < 100001; ++i) {
        keys += fmt::format(" /K{} 0", i);
    }
    // The oversized dictionary is the root of the page tree. The catalog and the single page are
    // ordinary, so the page can still be counted.
    testkit::PdfBuilder builder;
    builder.add_object(1, "<< /Type /Catalog /Pages 2 0 R >>")
        .add_object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1" + keys + " >>")
        .add_object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>")
        .set_root({1, 0});
    auto const path = dir.file("keys.pdf").string();
    ASSERT_TRUE(testkit::write_file(path, builder.build()));
    // Looked for word for word in two places: the diagnostic that info prints and the error that
    // render gives.
    std::string const reason = "object 2 0 R holds a dictionary of 100004 keys, more than the 100000 that a file's "
                               "large dictionaries may hold; the file is not handed to the renderer";

    auto const info = run_cli({"info", path});
    EXPECT_EQ(info.exit_code, 0);
    EXPECT_EQ(info.err, "");
    EXPECT_NE(info.out.find(R"("page_count":1,)"), std::string::npos) << info.out;
    // The engine error and the first diagnostic stand next to each other in the output, so one
    // search covers both, and the closing quote shows that the message ends with the reason.
    EXPECT_NE(info.out.find(R"("engine_error":"too-many-keys","diagnostics":[{"code":"too-many-dict-keys",)"
                            R"("severity":"error","message":")"
                  + reason + "\""),
        std::string::npos)
        << info.out;

    // Listing the objects does not need the renderer, so it has to succeed on this file.
    auto const tree = run_cli({"tree", path, "--kind", "objects"});
    EXPECT_EQ(tree.exit_code, 0) << tree.err;

    auto const png = dir.file("out.png").string();
    auto const render = run_cli({"render", path, "0", "-o", png});
    EXPECT_EQ(render.exit_code, 1);
    EXPECT_EQ(render.err, "error: " + path + ": rendering page 0: the document cannot be rendered: " + reason + "\n");
    // The render must fail before it creates its output, so that no empty or partial image is left
    // behind.
    EXPECT_FALSE(std::filesystem::exists(png));
}

// Text without a PDF header and a file of no bytes at all are refused with the same message; the
// empty file is no special case.
TEST(CliTest, FilesThatAreNotPdf)
{
    ScratchDir const dir;
    auto const text = dir.path() / "notes.txt";
    auto const empty = dir.path() / "empty.pdf";
    ASSERT_TRUE(testkit::write_file(text, "just some text\n"));
    ASSERT_TRUE(testkit::write_file(empty, ""));
    for (auto const& path : {text, empty}) {
        SCOPED_TRACE(path.string());
        auto const result = run_cli({"info", path.string()});
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err,
            "error: opening " + path.string() + ": not a PDF: no %PDF-x.y header in the first 1024 bytes\n");
    }
}

// The reader of standard output is gone before the summary is written, so the command must fail.
// The message has no file name, since the input was read without trouble.
TEST(CliTest, InfoIntoAClosedPipeFailsWithTheSystemMessage)
{
    ScratchDir const dir;
    auto const path = dir.path() / "a.pdf";
    ASSERT_TRUE(testkit::write_file(path, sample_text()));
    auto const result = run_cli({"info", path.string()}, StdoutMode::ClosedPipe);
    // A signal of 0 shows that the program ended by itself. By default, writing to a closed pipe
    // kills a process with SIGPIPE before it can report anything.
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err, "error: Broken pipe\n");
}

// Unlike a JSON document, help that cannot be delivered is no failure: the status stays 0. A
// refused command line keeps its status of 2 and does not need standard output.
TEST(CliTest, ClosedStandardOutputIsNoCrash)
{
    auto const help = run_cli({"--help"}, StdoutMode::ClosedPipe);
    EXPECT_EQ(help.signal, 0);
    EXPECT_EQ(help.exit_code, 0);
    auto const refused = run_cli({"render"}, StdoutMode::ClosedPipe);
    EXPECT_EQ(refused.signal, 0);
    EXPECT_EQ(refused.exit_code, 2);
}

// The sink of every JSON document: a reader that went away is a failure with
// the system's message, not the end of the process.
TEST(CliTest, OutputReportsABrokenPipe)
{
    // This test writes to the pipe in its own process, where SIGPIPE would end the whole test run.
    // Once ignored, the write returns an error instead. The setting stays in force for the tests
    // that run after it in the same process.
    std::signal(SIGPIPE, SIG_IGN);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);
    {
        // The block ends the Output before the descriptor under it is closed.
        Output out(fds[1]);
        auto const written
            = write_targets(out, std::vector<core::SelectionTarget> {core::SelectionTarget::Page {0}}, false);
        ASSERT_FALSE(written.has_value());
        // The error is the system's message alone, with no context added in front.
        EXPECT_EQ(written.error().full_text(), "Broken pipe");
    }
    ::close(fds[1]);
}

TEST(CliTest, GenericWritersAddOneNewline)
{
    // Writer and reader are the same thread, and nothing is read until all the writes are done.
    // The text must therefore stay small enough for the pipe's buffer, or a write would block for
    // good.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    {
        Output out(fds[1]);
        using T = core::SelectionTarget;
        std::vector<T> const targets {T::Document {}, T::StructElem {{12, 0}}};
        ASSERT_TRUE(write_targets(out, targets, false).has_value());
        ASSERT_TRUE(write_targets(out, targets, true).has_value());
        // An empty list gives "[]" on one line even in the pretty form.
        ASSERT_TRUE(write_targets(out, {}, true).has_value());
        auto value = core::json::Value::object();
        // The keys are set as width, height, output but expected as height, output, width: the
        // writer puts them in alphabetical order, whatever the order of the calls.
        value.set("width", 2).set("height", 1).set("output", "o.png");
        ASSERT_TRUE(write_value(out, value, false).has_value());
    }
    ::close(fds[1]);
    std::string text;
    char buffer[4096];
    // The loop ends when read returns 0, which happens only because the writing end was closed
    // above; with it still open, the last read would wait forever.
    for (ssize_t got; (got = ::read(fds[0], buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fds[0]);
    // The four writes in their order: compact, pretty, empty and the object, each followed by
    // exactly one newline.
    EXPECT_EQ(text,
        "[\"doc\",\"struct:12:0\"]\n"
        "[\n  \"doc\",\n  \"struct:12:0\"\n]\n"
        "[]\n"
        "{\"height\":1,\"output\":\"o.png\",\"width\":2}\n");
}

// Every kind of tree of the sample: a JSON array, the same text on every
// run, compact or pretty; a content tree of a page the file lacks is empty.
TEST(CliTest, TreePrintsEveryKind)
{
    ScratchDir const dir;
    auto const path = dir.path() / "report.pdf";
    ASSERT_TRUE(testkit::write_file(path, sample_text()));
    // Extra arguments for `tree` and how its output must begin. The beginnings stop before text
    // that a change to the sample's details could alter.
    struct Case {
        std::vector<std::string> args;
        std::string_view starts_with;
    };
    // Without --kind the result is that of "pages". Page numbers count from 0, so "content:9" lies
    // far past the two pages of the sample and gives an empty array rather than an error, and
    // "content:+1" shows that a plus is accepted before the number.
    Case const cases[] = {
        {{}, R"([{"id":"page:0","label":"Page 1","detail":")"},
        {{"--kind", "pages"}, R"([{"id":"page:0","label":"Page 1","detail":")"},
        {{"--kind", "objects"}, R"([{"id":"trailer","label":"Trailer","detail":"/)"},
        {{"--kind", "tags"}, R"([{"id":"group:100","label":"StructTreeRoot","detail":")"},
        // Empty until the load captures pages; the operators otherwise.
        {{"--kind", "content:0"}, "["},
        {{"--kind", "artifacts"}, "["},
        {{"--kind", "resources"}, R"([{"id":"page:0","label":"Page 1 resources")"},
        {{"--kind", "diagnostics"}, R"([{"id":"group:300","label":"File structure","detail":"2 issues")"},
        {{"--kind", "content:9"}, "[]\n"},
        {{"--kind", "content:+1"}, "["},
    };
    for (auto const& c : cases) {
        std::vector<std::string> args {"tree", path.string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(args.back());
        auto const first = run_cli(args);
        EXPECT_EQ(first.exit_code, 0);
        EXPECT_EQ(first.err, "");
        EXPECT_TRUE(first.out.starts_with(c.starts_with)) << first.out.substr(0, 200);
        EXPECT_TRUE(first.out.ends_with("]\n")) << first.out;
        // A content tree with entries must begin with the first operator of the page asked for,
        // such as "op:1:0" for "content:+1". The page is taken from the last character of the
        // argument, so this holds for one-digit pages only. The size test comes first because the
        // case without --kind has no second argument.
        if (c.args.size() == 2 && c.args[1].starts_with("content:") && first.out != "[]\n") {
            EXPECT_TRUE(first.out.starts_with(fmt::format(R"([{{"id":"op:{}:0",)", c.args[1].back())));
        }
        // A second run must give the same bytes, so the output cannot depend on the order of a
        // hash table or on addresses in memory.
        EXPECT_EQ(run_cli(args).out, first.out);
        args.emplace_back("--pretty");
        auto const pretty = run_cli(args);
        EXPECT_EQ(pretty.exit_code, 0);
        // Pretty printing breaks the lines of an array with entries but leaves an empty one as
        // "[]".
        EXPECT_TRUE(pretty.out.starts_with(first.out == "[]\n" ? "[]" : "[\n  {\n    \"id\": ")) << pretty.out;
    }
}

// Thirty nested forms, each drawing the next four times, the last holding
// only "q Q", written as `forms.pdf` into `dir`: the engine paints nothing,
// however long it runs.
std::filesystem::path write_forms_that_paint_nothing(std::filesystem::path const& dir)
{
    testkit::PdfBuilder builder;
    builder.add_object(1, "<< /Type /Catalog /Pages 2 0 R >>")
        .add_object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
        .add_object(3,
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /XObject << /X0 10 0 R >> >> "
            "/Contents 4 0 R >>")
        .add_stream(4, "", "/X0 Do");
    // Each form draws the next one four times, so the last of the 30 would run 4 to the power of
    // 29 times, about 2.9e17. The file stays tiny, yet following it to the end is out of reach.
    constexpr int forms = 30;
    for (int k = 0; k < forms; ++k) {
        std::string content = "q Q";
        std::string resources;
        // The last form, with k at 29, draws nothing and needs no resources, which ends the chain.
        if (k + 1 < forms) {
            content = fmt::format("/X{0} Do /X{0} Do /X{0} Do /X{0} Do", k + 1);
            // Form k is object 10 + k, so the next one, named X with k + 1, is object 11 + k: X0
            // is object 10 and draws X1, object 11.
            resources = fmt::format("/Resources << /XObject << /X{} {} 0 R >> >>", k + 1, 11 + k);
        }
        builder.add_stream(static_cast<std::uint32_t>(10 + k),
            fmt::format("/Type /XObject /Subtype /Form /BBox [0 0 100 100] {}", resources), content);
    }
    builder.set_root({1, 0});
    auto path = dir / "forms.pdf";
    // An EXPECT, because the ASSERT macros return without a value and cannot be used in a function
    // that returns a path.
    EXPECT_TRUE(testkit::write_file(path, raw::as_text(builder.build())));
    return path;
}

// The commands that load the document must still end, the page degraded.
TEST(CliTest, FormsThatPaintNothingDoNotHangTheLoad)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "too slow under sanitizers";
#endif
    ScratchDir const dir;
    auto const path = write_forms_that_paint_nothing(dir.path());
    // Three commands that load the document without drawing it to an image. Each must succeed and
    // print nothing on standard error, even though the page was only partly captured.
    for (std::vector<std::string> const& args :
        {std::vector<std::string> {"info", path.string()}, std::vector<std::string> {"speech", path.string()},
            std::vector<std::string> {"tag-boxes", path.string(), "0"}}) {
        SCOPED_TRACE(args.front());
        auto const result = run_cli(args);
        EXPECT_EQ(result.exit_code, 0) << result.err;
        EXPECT_EQ(result.err, "");
    }
    // The page's operator tree says why the capture stopped.
    auto const content = run_cli({"tree", path.string(), "--kind", "content:0"});
    // The search is for part of the sentence only, so the number in the budget can change without
    // breaking this test.
    EXPECT_NE(content.out.find("to stay within its budget of operators"), std::string::npos) << content.out;
}

// Drawing the page stops at the render's work budget and fails, rather than
// passing off what was drawn by then (nothing) as the page; `compare` fails
// with it before PDFium is given the page, which would fill the memory.
TEST(CliTest, FormsThatPaintNothingAreNotRendered)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "too slow under sanitizers";
#endif
    ScratchDir const dir;
    auto const path = write_forms_that_paint_nothing(dir.path());
    auto const image = dir.path() / "page.png";
    // The arguments and the step that the error has to name. The rest of the message is the same
    // for all cases.
    struct Case {
        std::vector<std::string> args;
        std::string context;
    };
    // A plain render and one limited to a step must both run into the budget, even with the step
    // at 0.
    std::vector<Case> cases {
        {{"render", path.string(), "0", "-o", image.string()}, "rendering page 0"},
        {{"render", path.string(), "0", "-o", image.string(), "--step", "0"}, "rendering page 0"},
    };
    // Comparing needs a real PDFium library, so the case is added only where one is found; the
    // others run everywhere. Its message names MuPDF, the renderer that fails first.
    if (auto const library = testing_support::real_pdfium()) {
        cases.push_back({{"compare", path.string(), "0", "-o", image.string(), "--pdfium", library->string()},
            "rendering page 0 with MuPDF"});
    }
    for (auto const& c : cases) {
        SCOPED_TRACE(fmt::format("{}", fmt::join(c.args, " ")));
        auto const result = run_cli(c.args);
        EXPECT_EQ(result.exit_code, 1);
        // The complete message is compared, including the file's path and the budget of 4000000.
        EXPECT_EQ(result.err,
            fmt::format("error: {}: {}: the document cannot be rendered: the page's content exceeded the render's "
                        "work budget (4000000 operator units)\n",
                path.string(), c.context));
        // The image must not exist after a failure. All cases share this path, so a file left by
        // one would also fail those after it.
        EXPECT_FALSE(std::filesystem::exists(image));
    }
}

// A failure about the input once it has loaded names the file, as the
// failures of opening it do, and a page out of range says which page
// numbers the file has, counted from 0 as the command counts them.
TEST(CliTest, FailuresAfterTheLoadNameTheFile)
{
    ScratchDir const dir;
    // Builds a file in the scratch directory and gives its path. A failed write is recorded but
    // does not stop the test, since the lambda has to return a string.
    auto const write = [&dir](std::string const& name, testkit::PdfBuilder builder) {
        auto const path = dir.file(name).string();
        EXPECT_TRUE(testkit::write_file(path, builder.build()));
        return path;
    };
    // A catalog without /Pages: no page at all.
    testkit::PdfBuilder no_pages;
    no_pages.add_object(1, "<< /Type /Catalog >>").set_root({1, 0});
    auto const empty = write("empty.pdf", no_pages);
    auto const one = write("one.pdf", testkit::PdfBuilder::minimal());
    testkit::PdfBuilder three_pages;
    three_pages.add_object(1, "<< /Type /Catalog /Pages 2 0 R >>")
        .add_object(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>")
        .set_root({1, 0});
    // The pages are objects 3 to 5, as listed in /Kids, and the commands know them as pages 0 to
    // 2.
    for (std::uint32_t page = 3; page <= 5; ++page) {
        three_pages.add_object(page, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>");
    }
    auto const three = write("three.pdf", three_pages);
    // The page tree reaches its page past a node whose /Kids holds itself,
    // which the engine does not follow.
    testkit::PdfBuilder cycle_pages;
    // Object 4 is listed before the real page and names itself as its only child. The load skips
    // it and still counts one page, so page 0 passes the range check and the failure comes from
    // the engine.
    cycle_pages.add_object(1, "<< /Type /Catalog /Pages 2 0 R >>")
        .add_object(2, "<< /Type /Pages /Kids [4 0 R 3 0 R] /Count 1 >>")
        .add_object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>")
        .add_object(4, "<< /Type /Pages /Kids [4 0 R] /Count 1 >>")
        .set_root({1, 0});
    auto const cycle = write("cycle.pdf", cycle_pages);
    // No case may create this file. It is given to every command here that takes an output path.
    auto const png = dir.file("out.png").string();

    // The file must be the second argument, since the expected message is put together from
    // args[1].
    struct Case {
        std::vector<std::string> args;
        // After "error: ", the file's path and ": ".
        std::string err;
    };
    // Shared by the five commands run on the file without pages. With no valid page number to
    // offer, the message ends after the count.
    std::string const none = "page 0 out of range (document has 0)\n";
    // The hint depends on the number of pages: none for 0, "its only page is 0" for 1, and "0 to
    // 2" for 3. In the cases with page 1 of one page and page 3 of three, the number is the first
    // one past the end, which catches a count that starts from 1. The --pdfium path names a file
    // that does not exist, so a compare that looked for the library first would give another
    // message.
    Case const cases[] = {
        // Every command with a page argument, on a file without pages; compare
        // checks the page before it looks for PDFium.
        {{"reading-order", empty, "0"}, none},
        {{"tag-boxes", empty, "0"}, none},
        {{"hit", empty, "0", "1", "1"}, none},
        {{"render", empty, "0", "-o", png}, none},
        {{"compare", empty, "0", "-o", png, "--pdfium", dir.file("none").string()}, none},
        // The numbers the file has.
        {{"render", one, "1", "-o", png}, "page 1 out of range (document has 1): its only page is 0\n"},
        {{"tag-boxes", three, "3"}, "page 3 out of range (document has 3): its pages are 0 to 2\n"},
        // What fails once the page is known to be there.
        {{"render", cycle, "0", "-o", png}, "rendering page 0: the engine could not load page 0: cycle in page tree\n"},
        {{"render", one, "0", "-o", png, "--highlight", "obj:1:0"}, "`obj:1:0` has no geometry\n"},
        {{"render", one, "0", "-o", png, "--isolate", "page:0"},
            "`page:0` paints nothing that can be isolated or hidden\n"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(fmt::format("{}", fmt::join(c.args, " ")));
        auto const result = run_cli(c.args);
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_EQ(result.out, "");
        // Prefix, path and message must make up the whole of standard error, which rules out a
        // second line.
        EXPECT_EQ(result.err, "error: " + c.args[1] + ": " + c.err);
        EXPECT_FALSE(std::filesystem::exists(png));
    }
}

// A kind that does not parse is refused with status 2 although the file is there and readable,
// whereas a valid kind on a missing file fails with status 1.
TEST(CliTest, TreeArgumentErrors)
{
    ScratchDir const dir;
    auto const path = dir.path() / "report.pdf";
    ASSERT_TRUE(testkit::write_file(path, sample_text()));
    // Each breaks one rule of parse_tree_kind: no number, a letter, a minus, which is not removed
    // as a plus is, a number one past the 32-bit limit of 4294967295, a name without its final s,
    // and a capital letter.
    for (std::string const kind : {"content:", "content:x", "content:-1", "content:4294967296", "page", "Pages"}) {
        SCOPED_TRACE(kind);
        auto const result = run_cli({"tree", path.string(), "--kind", kind});
        EXPECT_EQ(result.exit_code, 2);
        EXPECT_EQ(result.out, "");
        // Only the parser's own words are looked for, since the error also carries the option and
        // the value around them.
        EXPECT_NE(result.err.find("unknown tree kind"), std::string::npos) << result.err;
    }
    auto const missing = (dir.path() / "missing.pdf").string();
    // With the kind accepted, the command gets as far as opening the file, and the error has the
    // same form as the one from `info`.
    auto const result = run_cli({"tree", missing, "--kind", "objects"});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "error: opening " + missing + ": cannot read " + missing + ": No such file or directory\n");
}

} // namespace
} // namespace quorven::cli

/*
 * Feeds argument lists to parse_command_line, turns the matches into a typed command with
 * from_matches, and compares its fields with the expected values. Lines that must be accepted go
 * through parse_ok, which runs both steps; lines that end in help text go through parse_refused,
 * which needs only the first. Tests take the expected command out with std::get, which throws if
 * the parser chose another one. They stop at the parsed command and never run it.
 */
#include <quorven/cli/commands.h>
#include <quorven/cli/parser.h>

#include "cli_printers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorven::cli {
namespace {

using core::SelectionTarget;
using T = SelectionTarget;

// The program name shows up in the usage line that a help test looks for. Colour keeps its default
// here; the test that needs it sets the flag on its own copy.
ParseContext test_context()
{
    ParseContext context;
    context.program_name = "quorven-cli";
    return context;
}

// The pretty flag sits beside the command because it is global: it is read from the matches, not
// from the converted command.
struct Parsed {
    bool pretty = false;
    Commands command;
};

// Parses and converts a command line that must be accepted.
Parsed parse_ok(std::vector<std::string> const& args)
{
    auto matches = parse_command_line(args, test_context());
    if (!matches) {
        // ADD_FAILURE records the failure and lets the function return a value; the ASSERT macros
        // return without one, so they only fit void functions. The caller then goes on with a
        // default Parsed, whose command may not be the one it asks std::get for.
        ADD_FAILURE() << "refused: " << matches.error().text;
        return {};
    }
    auto command = from_matches(*matches);
    if (!command) {
        ADD_FAILURE() << "conversion failed: " << command.error();
        return {};
    }
    return {matches->pretty, std::move(*command)};
}

// A ParseExit is not always an error: help arrives the same way, with status 0 and to_stderr
// false. Only the first step runs here, so a failure in from_matches would not count as a refusal.
ParseExit parse_refused(std::vector<std::string> const& args)
{
    auto matches = parse_command_line(args, test_context());
    if (matches) {
        ADD_FAILURE() << "accepted";
        return {};
    }
    return matches.error();
}

TEST(ParserTest, DefaultsGoThroughTheValueParsers)
{
    // Each command line in this test gives just the arguments it must have, so the fields checked
    // beyond those show the defaults. The second member of TreeKind is the page of a content tree
    // and stays 0 for pages.
    auto const tree = std::get<command::Tree>(parse_ok({"tree", "a.pdf"}).command);
    EXPECT_EQ(tree.kind, (TreeKind {TreeKind::Tree::Pages, 0}));

    // The value -12.5 starts with a hyphen and must still be taken as a coordinate, not as an
    // option, even without a double dash. It is exact in binary, so EXPECT_EQ needs no tolerance.
    auto const hit = std::get<command::Hit>(parse_ok({"hit", "a.pdf", "0", "-12.5", "30"}).command);
    EXPECT_EQ(hit.x, -12.5);
    EXPECT_EQ(hit.y, 30.0);
    EXPECT_EQ(hit.layer, PickMode::All);

    auto const order = std::get<command::ReadingOrder>(parse_ok({"reading-order", "a.pdf", "2"}).command);
    EXPECT_EQ(order.from, OrderSource::Structure);

    auto const speech = std::get<command::Speech>(parse_ok({"speech", "a.pdf"}).command);
    EXPECT_EQ(speech.preset, SpeechPreset::Structure);
    EXPECT_FALSE(speech.show_skipped);

    auto const render = std::get<command::Render>(parse_ok({"render", "a.pdf", "0", "-o", "x.png"}).command);
    EXPECT_EQ(render.scale, 2.0F);
    EXPECT_FALSE(render.boxes);
    EXPECT_TRUE(render.highlight.empty());
    EXPECT_FALSE(render.xray.has_value());
    EXPECT_FALSE(render.step.has_value());
    EXPECT_FALSE(render.clip.has_value());

    auto const compare = std::get<command::Compare>(parse_ok({"compare", "a.pdf", "0", "--output", "d.png"}).command);
    // The default scale differs by command: 1 for compare, 2 for render.
    EXPECT_EQ(compare.scale, 1.0F);
    EXPECT_EQ(compare.tolerance, 48);
    EXPECT_FALSE(compare.pdfium.has_value());

    auto const validate = std::get<command::Validate>(parse_ok({"validate", "a.pdf"}).command);
    EXPECT_EQ(validate.profile, ValidationProfile::Ua1);
    EXPECT_EQ(validate.timeout, 300U);
    EXPECT_FALSE(validate.install);
    EXPECT_FALSE(validate.profile_file.has_value());
    EXPECT_FALSE(validate.verapdf.has_value());
}

TEST(ParserTest, EveryOptionReachesItsField)
{
    // Mixes the ways of giving a value, after a space and after an equals sign, and repeats
    // --highlight and --isolate with other options in between.
    auto const render = std::get<command::Render>(
        parse_ok({"render", "a.pdf", "4294967295", "--output=x.png", "--scale", "1e2", "--boxes", "--highlight",
                     "mc:0:1", "--xray", "artifact", "--invisible", "--isolate", "page:+03", "--isolate=struct:12:0",
                     "--highlight", "op:0:5", "--clip", "7", "--alpha"})
            .command);
    EXPECT_EQ(render.file, "a.pdf");
    EXPECT_EQ(render.page, 4294967295U);
    EXPECT_EQ(render.output, "x.png");
    // An exponent is accepted in a number: 1e2 is read as 100.
    EXPECT_EQ(render.scale, 100.0F);
    EXPECT_TRUE(render.boxes);
    // Repeated options add to the list in command line order and do not replace the earlier value,
    // so mc:0:1 comes before op:0:5.
    EXPECT_EQ(render.highlight, (std::vector<SelectionTarget> {T::MarkedContent {0, 1}, T::Operator {0, 5}}));
    EXPECT_EQ(render.xray, XrayMode::Artifact);
    EXPECT_TRUE(render.invisible);
    EXPECT_EQ(render.isolate, (std::vector<SelectionTarget> {T::Page {3}, T::StructElem {{12, 0}}}));
    EXPECT_TRUE(render.hide.empty());
    EXPECT_FALSE(render.step.has_value());
    EXPECT_EQ(render.clip, 7U);
    EXPECT_TRUE(render.alpha);

    // In -od.png the value is attached to the short option, which leaves d.png as the output. The
    // tolerance +0 must give 0 and not fall back to the default of 48.
    auto const compare = std::get<command::Compare>(
        parse_ok({"compare", "a.pdf", "1", "-od.png", "--tolerance", "+0", "--pdfium", "/lib"}).command);
    EXPECT_EQ(compare.output, "d.png");
    EXPECT_EQ(compare.tolerance, 0);
    EXPECT_EQ(compare.pdfium, std::filesystem::path("/lib"));

    auto const validate
        = std::get<command::Validate>(parse_ok({"validate", "a.pdf", "--profile", "wcag22", "--profile-file", "p.xml",
                                                   "--verapdf", "v", "--install", "--timeout", "0"})
                .command);
    EXPECT_EQ(validate.profile, ValidationProfile::Wcag22);
    EXPECT_EQ(validate.profile_file, std::filesystem::path("p.xml"));
    EXPECT_EQ(validate.verapdf, std::filesystem::path("v"));
    EXPECT_TRUE(validate.install);
    // Zero is kept as a given value, distinct from the default of 300.
    EXPECT_EQ(validate.timeout, 0U);

    auto const tree = std::get<command::Tree>(parse_ok({"tree", "a.pdf", "--kind", "content:3"}).command);
    EXPECT_EQ(tree.kind, (TreeKind {TreeKind::Tree::Content, 3}));

    auto const speech
        = std::get<command::Speech>(parse_ok({"speech", "a.pdf", "--preset", "chromium", "--show-skipped"}).command);
    // The word on the command line and the enumerator differ: chromium selects ChromiumDefault.
    EXPECT_EQ(speech.preset, SpeechPreset::ChromiumDefault);
    EXPECT_TRUE(speech.show_skipped);

    auto const node = std::get<command::Node>(parse_ok({"node", "a.pdf", "res:7:0:Font:F1:extra"}).command);
    EXPECT_EQ(node.id, SelectionTarget(T::Resource {{7, 0}, core::ResourceKind::Font, "F1:extra"}));
}

TEST(ParserTest, PrettyIsGlobal)
{
    // The flag counts before the subcommand, after its file and between the two; the last line
    // shows that it is off when absent.
    EXPECT_TRUE(parse_ok({"--pretty", "info", "a.pdf"}).pretty);
    EXPECT_TRUE(parse_ok({"info", "a.pdf", "--pretty"}).pretty);
    EXPECT_TRUE(parse_ok({"info", "--pretty", "a.pdf"}).pretty);
    EXPECT_FALSE(parse_ok({"info", "a.pdf"}).pretty);
}

TEST(ParserTest, PositionalsAfterDoubleDashAndSingleHyphen)
{
    // A single hyphen is a file name like any other.
    EXPECT_EQ(std::get<command::Info>(parse_ok({"info", "-"}).command).file, "-");
    // After the double dash an argument that looks like a flag is a positional, so --pretty
    // becomes the file name here.
    EXPECT_EQ(std::get<command::Info>(parse_ok({"info", "--", "--pretty"}).command).file, "--pretty");
    // Here the double dash comes before all four positionals, so -1 is x and -2e1 is y, which
    // reads as -20.
    auto const hit = std::get<command::Hit>(parse_ok({"hit", "--", "a.pdf", "0", "-1", "-2e1"}).command);
    EXPECT_EQ(hit.y, -20.0);
}

TEST(ParserTest, HelpForms)
{
    auto const help_render = parse_refused({"help", "render"});
    auto const render_help = parse_refused({"render", "--help"});
    EXPECT_EQ(help_render.status, 0);
    EXPECT_FALSE(help_render.to_stderr);
    EXPECT_EQ(help_render.text, render_help.text);
    // The short form lists the enumeration's names on one line; the long
    // form gives every value with its help.
    auto const short_help = parse_refused({"render", "-h"});
    // These are the values of --xray, the option that makes the two help forms of render differ.
    EXPECT_NE(short_help.text.find("[possible values: kind, tag, artifact]"), std::string::npos);
    EXPECT_NE(render_help.text.find("- artifact: Artifact vs tagged vs untagged"), std::string::npos);
    // Without enumerations both forms are the same text.
    EXPECT_EQ(parse_refused({"info", "-h"}).text, parse_refused({"info", "--help"}).text);

    auto const top = parse_refused({"--help"});
    for (auto const* name : {"info", "tree", "node", "breadcrumb", "hit", "reading-order", "speech", "table",
             "tag-boxes", "render", "compare", "validate", "help"}) {
        SCOPED_TRACE(name);
        // The line break and two spaces before the name, and the space after it, tie the match to
        // an entry in the command list; a mention of "node" inside a description would not satisfy
        // it.
        EXPECT_NE(top.text.find(std::string("\n  ") + name + " "), std::string::npos);
    }
    EXPECT_TRUE(top.text.starts_with("Inspect PDF structure, layout and resources\n"));
    EXPECT_EQ(parse_refused({"help"}).text, top.text);
}

TEST(ParserTest, HelpListsDefaultsAndTheGlobalFlag)
{
    auto const text = parse_refused({"compare", "-h"}).text;
    // The defaults 1 and 48 are also checked as parsed values in DefaultsGoThroughTheValueParsers,
    // so a changed default has to be updated in both tests. The usage line shows the required
    // --output apart from [OPTIONS].
    for (auto const* part : {"Usage: quorven-cli compare [OPTIONS] --output <OUTPUT> <FILE> <PAGE>",
             "  -o, --output <OUTPUT>", "[default: 1]", "[default: 48]", "--pretty", "Pretty-print JSON output",
             "Render a page with MuPDF and with the `PDFium` reference engine"}) {
        SCOPED_TRACE(part);
        EXPECT_NE(text.find(part), std::string::npos);
    }
}

TEST(ParserTest, ColouredErrorsAndHelp)
{
    auto context = test_context();
    context.colour_stderr = true;
    // The misspelt subcommand is there to produce an error.
    auto const refused = parse_command_line(std::vector<std::string> {"inof"}, context);
    ASSERT_FALSE(refused.has_value());
    // The sequences switch on bold and red, and the reset follows directly after the colon, so
    // only the "error:" label has this style.
    EXPECT_TRUE(refused.error().text.starts_with("\x1b[1m\x1b[31merror:\x1b[0m"));
    // Help goes to standard output, which decides its own colour.
    auto const help = parse_command_line(std::vector<std::string> {"--help"}, context);
    // The context still has colour_stderr set, so this shows that the flag does not reach help
    // text. Looking for the bare escape character covers every such sequence.
    EXPECT_EQ(help.error().text.find('\x1b'), std::string::npos);
}

} // namespace
} // namespace quorven::cli

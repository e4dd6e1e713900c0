/*
 * Checks that a page's content can be rewritten so that a chosen set of operators paints and the
 * rest leave no marks, with the result appended to the old file as an update. Each case builds a
 * small PDF, loads it, and pairs it with a list of operators, made by hand from the content's text
 * or taken from the capture the load made, and with a paint filter. The rewrite finds each
 * operator by its byte span, so list and file have to agree; several cases break that agreement on
 * purpose. Results are judged in three ways: by the exact bytes written, by an outside checker and
 * the engine opening the file, and by the colour of pixels once the page is drawn.
 */
#include <quorven/render/rewrite.h>

#include <quorven/render/render.h>
#include <quorven/testing/pdf_builder.h>
#include <quorven/testing/process.h>
#include <quorven/testing/scratch_dir.h>

#include "render_fixtures.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cctype>
#include <memory>
#include <string>
#include <string_view>

namespace quorven::render::rewrite {
namespace {

using testing_support::load;
using testing_support::pixel;

// The operators of a content stream written with single spaces between
// tokens and no spaces inside them, as a capture would record them:
// execution indices from `first`, spans from the first operand to the end
// of the keyword.
std::vector<RewriteOp> operators_of(std::string_view content, std::variant<InPageStream, InForm> where,
    std::uint32_t first, std::uint8_t render_mode = 0)
{
    std::vector<RewriteOp> ops;
    // Where the operator being read began; at -Os GCC 12 takes an optional
    // here for a read of an uninitialised value.
    std::uint64_t start = 0;
    bool in_operator = false;
    std::size_t at = 0;
    while (at < content.size()) {
        while (at < content.size() && std::isspace(static_cast<unsigned char>(content[at]))) {
            ++at;
        }
        std::size_t end = at;
        while (end < content.size() && !std::isspace(static_cast<unsigned char>(content[end]))) {
            ++end;
        }
        // An empty token means that the content has run out, possibly after trailing spaces.
        // Operands with no keyword after them are dropped here, as an operator is recorded at its
        // keyword.
        if (end == at) {
            break;
        }
        std::string_view const token = content.substr(at, end - at);
        // The first token after a keyword fixes the start, and later operands leave it alone. An
        // operator without operands, such as BT, starts at its own keyword.
        if (!in_operator) {
            start = at;
            in_operator = true;
        }
        // Numbers, names and strings begin with a digit, sign, slash or bracket, so a leading
        // letter marks a keyword. The two quote characters are text-showing operators, and true,
        // false and null are operands despite their letters.
        bool const keyword = std::isalpha(static_cast<unsigned char>(token[0])) || token == "'" || token == "\"";
        if (keyword && token != "true" && token != "false" && token != "null") {
            // The index is taken before the push, so the first operator gets `first` itself. In "0
            // 0 m 10 10 l S" from index 0 this gives m 0 with span 0 to 5, l 1 with span 6 to 13,
            // and S 2 with span 14 to 15.
            ops.push_back(RewriteOp {first + static_cast<std::uint32_t>(ops.size()), raw::Span {start, end},
                std::string(token), render_mode, where});
            in_operator = false;
        }
        at = end;
    }
    return ops;
}

// These two strings are both written into the test files and cut into operators, so a change to
// either moves the spans and the exact text that the tests expect. Each holds a single painting
// operator, S and Tj.
constexpr std::string_view stroke_content = "0 0 m 10 10 l S";
constexpr std::string_view text_content = "BT /F1 12 Tf (A) Tj ET";

// One page whose content is cut between two streams, the first deflated and the second plain, so
// joining them needs the first one decoded. Objects 1 to 5 are in use, which makes 6 the first
// free number.
raw::Bytes two_streams(testkit::XrefForm form)
{
    testkit::PdfBuilder builder;
    builder.add_object(1, "<< /Type /Catalog /Pages 2 0 R >>")
        .add_object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
        .add_object(3,
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents [4 0 R 5 0 R] /Resources << /Font << /F1 "
            "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> >>")
        .add_stream(4, "", stroke_content, testkit::StreamOptions {.encoding = testkit::StreamEncoding::Flate})
        .add_stream(5, "", text_content)
        .set_root(raw::ObjRef {1, 0})
        .set_xref_form(form);
    return builder.build();
}

// Matches the content of `two_streams`. Execution indices run on across the streams, 0 to 2 in the
// first and 3 to 6 in the second, while spans start again from 0 in each stream.
PageOperators two_stream_operators()
{
    PageOperators page;
    page.ops = operators_of(stroke_content, InPageStream {0}, 0);
    auto const text = operators_of(text_content, InPageStream {1}, static_cast<std::uint32_t>(page.ops.size()));
    page.ops.insert(page.ops.end(), text.begin(), text.end());
    return page;
}

// The decoded content of page 0 of `bytes` as the raw reader sees it.
std::string page_content(raw::Bytes const& bytes)
{
    auto const raw = raw::document::load(raw::share_bytes(bytes));
    EXPECT_TRUE(raw.has_value());
    // Object 3 is the page in the files whose content is read back here. It is looked up in the
    // last revision, because the update replaces the page under its old number and an earlier
    // revision would give the old content.
    auto const page = raw::document::get_object(*raw, 3, 0, raw->revisions.size() - 1);
    EXPECT_TRUE(page.has_value());
    auto const streams = content_streams(*raw, *page->object.as_dict());
    EXPECT_EQ(streams.size(), 1U);
    // The count check above does not stop the test, so a missing or undecodable stream has to be
    // handled here. It gives an empty string, which then fails the caller's comparison.
    return streams.empty() || !streams[0] ? std::string() : std::string(raw::as_text(*streams[0]));
}

// With an empty PaintOnly nothing may paint. S turns into n, which ends the path without drawing
// it, and Tj runs in text render mode 3, which is invisible but still moves the text position.
// Mode 0, the one recorded with the operator, is put back afterwards.
TEST(RewriteTest, TwoStreamsBecomeOneWithPaintingNeutralised)
{
    auto const document = load(two_streams(testkit::XrefForm::Table));
    auto const bytes = rewrite_operators(document, 0, two_stream_operators(), PaintOnly {});
    ASSERT_TRUE(bytes.has_value()) << rewrite_error_text(bytes.error());
    // The streams are joined as one content stream, one space after each.
    EXPECT_EQ(page_content(*bytes), "0 0 m 10 10 l n BT /F1 12 Tf 3 Tr (A) Tj 0 Tr ET ");
    std::string_view const text = raw::as_text(*bytes);
    // The update follows the old file and names its section in /Prev.
    EXPECT_TRUE(text.starts_with(raw::as_text(*document.bytes)));
    // /Prev has to hold the offset of the section that was newest before the update, or readers
    // could not reach the older objects.
    EXPECT_NE(text.find(fmt::format("/Prev {}", document.raw.revisions.back().start)), std::string_view::npos);
    // The first subsection covers one object from number 3, which is the replaced page alone.
    EXPECT_NE(text.find("\nxref\n3 1\n"), std::string_view::npos);
    // The content stream is new and the page keeps its number.
    EXPECT_NE(text.find("6 0 obj\n<< /Length 49 >>\nstream\n0 0 m 10 10 l n BT"), std::string_view::npos);
}

// The limit is inclusive: S at index 2 still paints, while Tj at index 5 is past it and becomes
// invisible. The file has a cross-reference stream here, and the content comes out in the same
// form as with a table.
TEST(RewriteTest, UpToKeepsTheFirstPaintingOperatorOnly)
{
    auto const document = load(two_streams(testkit::XrefForm::Stream));
    // Operators: m 0, l 1, S 2, BT 3, Tf 4, Tj 5, ET 6.
    auto const bytes = rewrite_operators(document, 0, two_stream_operators(), PaintUpTo {2});
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(page_content(*bytes), "0 0 m 10 10 l S BT /F1 12 Tf 3 Tr (A) Tj 0 Tr ET ");
}

// Both section forms make files that qpdf checks clean and that the engine
// opens; a file that does not end in a newline gets one first.
TEST(RewriteTest, UpdatesPassQpdfCheck)
{
    if (!testkit::has_tool("qpdf")) {
        GTEST_SKIP() << "qpdf is not installed";
    }
    testkit::ScratchDir const dir("quorven-rewrite");
    for (auto const form : {testkit::XrefForm::Table, testkit::XrefForm::Stream}) {
        bool const stream = form == testkit::XrefForm::Stream;
        SCOPED_TRACE(stream ? "stream" : "table");
        auto original = two_streams(form);
        // All line ends are taken off, so that the update has to supply the newline between the
        // old last line and its own first object.
        while (original.back() == '\n' || original.back() == '\r') {
            original.pop_back();
        }
        auto const document = load(original);
        // Hides the Tj at index 5 and leaves the S at index 2 as it was, so the checked file holds
        // both a changed and an unchanged painting operator.
        auto const bytes = rewrite_operators(document, 0, two_stream_operators(), PaintExcept {{5}});
        ASSERT_TRUE(bytes.has_value());
        EXPECT_EQ((*bytes)[original.size()], '\n');
        std::string_view const text = raw::as_text(*bytes);
        EXPECT_EQ(text.find("/W [1 4 2]") != std::string_view::npos, stream);
        // The search begins where the old file ends, as the table of the old file would otherwise
        // satisfy it.
        EXPECT_EQ(text.find("\nxref\n", original.size()) != std::string_view::npos, !stream);
        auto const path = dir.file(stream ? "stream.pdf" : "table.pdf");
        ASSERT_TRUE(testkit::write_file(path, *bytes));
        auto const check = testkit::run_tool({"qpdf", "--check", path.string()});
        ASSERT_TRUE(check.has_value());
        // qpdf exits with 3 when it has nothing worse than warnings, so asking for 0 fails on
        // those as well.
        EXPECT_EQ(check->exit_code, 0) << check->out << check->err;
        auto const engine = open_engine_document(raw::share_bytes(*bytes));
        ASSERT_TRUE(engine.has_value());
        EXPECT_EQ(engine->page_count(), 1U);
    }
}

// Three squares, red, green and blue from left to right; isolating the green
// one draws only it, hiding it draws the two others.
TEST(RewriteTest, IsolatedAndHiddenRectanglesRenderAsAsked)
{
    constexpr std::string_view content
        = "1 0 0 rg 10 10 20 20 re f 0 1 0 rg 40 10 20 20 re f 0 0 1 rg 70 10 20 20 re f";
    auto const document = load(testing_support::one_page("/MediaBox [0 0 100 40]", content));
    PageOperators page;
    page.ops = operators_of(content, InPageStream {0}, 0);
    // The operators are rg 0, re 1, f 2 for red, 3 to 5 for green and 6 to 8 for blue. The filters
    // below name 5, so this stops the test if the content is changed and 5 is no longer the green
    // fill.
    ASSERT_EQ(page.ops[5].name, "f");
    struct Case {
        PaintFilter filter;
        bool red;
        bool green;
        bool blue;
    };
    Case const cases[] = {
        {PaintOnly {{5}}, false, true, false},
        {PaintExcept {{5}}, true, false, true},
        {PaintUpTo {5}, true, true, false},
    };
    for (auto const& c : cases) {
        auto const bytes = rewrite_operators(document, 0, page, c.filter);
        ASSERT_TRUE(bytes.has_value());
        auto const engine = open_engine_document(raw::share_bytes(*bytes));
        ASSERT_TRUE(engine.has_value());
        // The rewritten file is drawn with no filter, so any missing square is the work of the
        // rewrite alone.
        auto const pixmap = draw_page(*engine, 0, testing_support::scaled(1.0F), Background::OpaqueWhite);
        ASSERT_TRUE(pixmap.has_value());
        Rgba const paper {255, 255, 255, 255};
        Rgba const red {255, 0, 0, 255};
        Rgba const green {0, 255, 0, 255};
        Rgba const blue {0, 0, 255, 255};
        // The squares span 10 to 30, 40 to 60 and 70 to 90 across and 10 to 30 upwards. On a page
        // 40 high their centres stay at y 20 when the axis is flipped, so the probes hit the
        // middle of each square.
        EXPECT_EQ(pixel(*pixmap, 20, 20), c.red ? red : paper);
        EXPECT_EQ(pixel(*pixmap, 50, 20), c.green ? green : paper);
        EXPECT_EQ(pixel(*pixmap, 80, 20), c.blue ? blue : paper);
    }
}

// A page's streams form one content stream, and word processors cut it
// anywhere between two tokens: the three squares of the test above, with
// an operator split across two (or three) streams. The capture places the
// split operator in the stream it begins in, running on into the next;
// isolating and hiding the green square works as on a page of one stream.
TEST(RewriteTest, OperatorsSplitAcrossStreamsAreEditedWhole)
{
    struct Case {
        char const* name;
        std::vector<std::string_view> streams;
        // The split operator (3 for BDC, 5 for the green re) and where it
        // begins in the first stream.
        std::size_t split;
        // Counted in bytes of the first stream: "1 0 0 rg 10 10 20 20 re f " is 26 long, so the
        // operands of BDC begin at 26. BDC with its operands and a space takes 20 more and "0 1 0
        // rg " another 9, which puts the green re at 55.
        std::size_t split_start;
    };
    Case const cases[] = {
        {"the operands of BDC in one stream, its keyword in the next",
            {"1 0 0 rg 10 10 20 20 re f /P <</MCID 0 >>",
                "BDC 0 1 0 rg 40 10 20 20 re f EMC 0 0 1 rg 70 10 20 20 re f"},
            3, 26},
        {"a dictionary operand cut open",
            {"1 0 0 rg 10 10 20 20 re f /P <</MCID ",
                "0 >> BDC 0 1 0 rg 40 10 20 20 re f EMC 0 0 1 rg 70 10 20 20 re f"},
            3, 26},
        {"the green square's operands split",
            {"1 0 0 rg 10 10 20 20 re f /P <</MCID 0 >> BDC 0 1 0 rg 40 10",
                "20 20 re f EMC 0 0 1 rg 70 10 20 20 re f"},
            5, 55},
        {"split around an empty stream",
            {"1 0 0 rg 10 10 20 20 re f /P <</MCID 0 >> BDC 0 1 0 rg 40 10", "",
                "20 20 re f EMC 0 0 1 rg 70 10 20 20 re f"},
            5, 55},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        testkit::PdfBuilder builder;
        std::string contents;
        // Content streams are numbered from 4 on, after catalog, page tree and page, and are
        // listed in /Contents in the same order. An empty stream gets its number and its place
        // too.
        for (std::uint32_t k = 0; k < c.streams.size(); ++k) {
            contents += fmt::format("{} 0 R ", 4 + k);
            builder.add_stream(4 + k, "", c.streams[k]);
        }
        builder.add_object(1, "<< /Type /Catalog /Pages 2 0 R >>")
            .add_object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
            .add_object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 40] /Contents [" + contents + "] >>")
            .set_root(raw::ObjRef {1, 0});
        auto const document = load(builder.build());
        // The capture made by the load is used instead of `operators_of`, which reads one stream
        // at a time and would lose an operator whose keyword is in the next.
        auto const page = document.captured.at(0);
        ASSERT_TRUE(page);
        // Operators: rg re f BDC rg re f EMC rg re f.
        ASSERT_EQ(page->ops.size(), 11U);
        auto const& split = page->ops[c.split];
        EXPECT_EQ(std::get<core::capture::PageStream>(split.source).index, 0U);
        EXPECT_EQ(split.span.start, c.split_start);
        // An end past the length of the first stream shows that the span runs on into a later one.
        // In the first case that stream is 41 bytes long and BDC lies wholly beyond it.
        EXPECT_GT(split.span.end, c.streams[0].size());
        // Filters go by execution index, so the index is read from the captured operator and not
        // assumed to equal its position in the list.
        std::uint32_t const green = page->ops[6].exec_index;
        ASSERT_EQ(page->ops[6].name, "f");

        Rgba const paper {255, 255, 255, 255};
        Rgba const red {255, 0, 0, 255};
        Rgba const green_ink {0, 255, 0, 255};
        Rgba const blue {0, 0, 255, 255};
        struct Render {
            PaintFilter filter;
            Rgba left;
            Rgba middle;
            Rgba right;
        };
        for (auto const& render : {Render {PaintOnly {{green}}, paper, green_ink, paper},
                 Render {PaintExcept {{green}}, red, paper, blue}, Render {PaintUpTo {green}, red, green_ink, paper}}) {
            RenderOptions options;
            options.filter = render.filter;
            auto const pixmap = render_page(document, 0, options);
            // The last entry of the chain is the innermost cause, which tells more than the
            // general message about filtering.
            ASSERT_TRUE(pixmap.has_value()) << render_error_chain(pixmap.error()).back();
            EXPECT_EQ(pixel(*pixmap, 20, 20), render.left);
            EXPECT_EQ(pixel(*pixmap, 50, 20), render.middle);
            EXPECT_EQ(pixel(*pixmap, 80, 20), render.right);
        }
    }
}

// Text whose operator touches the keyword before it ("0 Tc(GLUED) Tj", as
// real files write it) is hidden all the same: what the rewrite writes in
// its place does not merge with that keyword.
TEST(RewriteTest, HiddenTextThatTouchesItsNeighboursLeavesNoInk)
{
    struct Case {
        char const* name;
        std::string_view content;
        std::string_view shows;
    };
    // Written straight after Tc, the "3 Tr" that hides the text would read as the token "Tc3", and
    // both the spacing and the hiding would be lost. The last case has a keyword directly before
    // and directly after shown text.
    Case const cases[] = {
        {"Tj after Tc", "BT /F1 40 Tf 10 10 Td 0 Tc(GLUED) Tj ET", "Tj"},
        {"TJ after Tc", "BT /F1 40 Tf 10 10 Td -0.003 Tc[(2024)] TJ ET", "TJ"},
        {"operators on both sides", "BT /F1 40 Tf 10 10 Td 0 Tc(GL)Tj(UED)Tj ET", "Tj"},
    };
    // Counts pixels that are more than half opaque and darker than middle grey. Reading red alone
    // is enough because the text is black on white.
    auto ink = [](Pixmap const& pixmap) {
        std::size_t dark = 0;
        for (std::size_t i = 0; i + 3 < pixmap.pixels.size(); i += 4) {
            if (pixmap.pixels[i + 3] > 128 && pixmap.pixels[i] < 128) {
                ++dark;
            }
        }
        return dark;
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const document = load(testing_support::one_page(
            "/MediaBox [0 0 300 60] /Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> "
            ">> >>",
            c.content));
        ASSERT_TRUE(document.captured.at(0));
        // Collects each operator that shows text in this case; the last one has two Tj, and
        // leaving out either would leave ink.
        OperatorSet shown;
        for (auto const& op : document.captured.at(0)->ops) {
            if (op.name == c.shows) {
                shown.insert(op.exec_index);
            }
        }
        // With an empty set PaintExcept would hide nothing, and the case would no longer test the
        // rewrite.
        ASSERT_FALSE(shown.empty());
        RenderOptions all;
        auto const painted = render_page(document, 0, all);
        ASSERT_TRUE(painted.has_value());
        // Proves that the text leaves ink when nothing is filtered; without this, a page that
        // failed to show its text would pass the check for a blank one.
        EXPECT_GT(ink(*painted), 100U);
        RenderOptions hidden;
        hidden.filter = PaintExcept {shown};
        auto const blank = render_page(document, 0, hidden);
        ASSERT_TRUE(blank.has_value()) << render_error_text(blank.error());
        EXPECT_EQ(ink(*blank), 0U);
    }
}

// The page tree node holds /Resources, so an empty `page_resources` makes the page inherit them.
// Object 7 is not drawn by the content; it is there to show whether a merge keeps the neighbours
// of /Fm. It is also the highest number, so new objects begin at 8.
raw::Bytes page_with_form(std::string_view page_resources, std::string_view form_entries)
{
    testkit::PdfBuilder builder;
    builder.add_object(1, "<< /Type /Catalog /Pages 2 0 R >>")
        .add_object(2,
            "<< /Type /Pages /Kids [3 0 R] /Count 1 /Resources << /XObject << /Fm 5 0 R /Im 7 0 R >> "
            "/ProcSet [/PDF] >> >>")
        .add_object(3,
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] " + std::string(page_resources)
                + " /Contents 4 0 R >>")
        .add_stream(4, "", "q /Fm Do Q")
        .add_stream(5, "/Type /XObject /Subtype /Form /BBox [0 0 100 100] " + std::string(form_entries),
            "0 0 1 rg 0 0 50 50 re f", testkit::StreamOptions {.encoding = testkit::StreamEncoding::Flate})
        .add_object(7, "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 >>")
        .set_root(raw::ObjRef {1, 0});
    return builder.build();
}

PageOperators form_operators()
{
    PageOperators page;
    page.ops = operators_of("q /Fm Do Q", InPageStream {0}, 0);
    // The form's own operators run between its Do and the Q.
    auto inside = operators_of("0 0 1 rg 0 0 50 50 re f", InForm {0}, 2);
    // The Q was numbered 2 as if the form had no operators. The form's rg, re and f take 2, 3 and
    // 4, so Q moves to 5, and this must be done before the insert shifts its position.
    page.ops[2].exec_index = 5;
    page.ops.insert(page.ops.begin() + 2, inside.begin(), inside.end());
    // `InForm {0}` refers to this entry by its position in `forms`. The 1 is the execution index
    // of the Do that ran the form.
    page.forms.push_back(FormInvocation {1, raw::ObjRef {5, 0}});
    return page;
}

// Works on results that begin with the old file, and throws if they are shorter than it. The view
// points into `bytes`, which has to outlive it.
std::string_view appended(raw::Bytes const& bytes, core::Document const& document)
{
    return raw::as_text(bytes).substr(document.bytes->size());
}

// A form may be drawn from other places, so its object is left as it is, and a changed version
// gets a new number and a new name. In the first case the fill at index 4 lies inside the form, so
// the page's Do has to name the copy.
TEST(RewriteTest, FormsAreCopiedOnlyWhenTheirContentChanges)
{
    {
        SCOPED_TRACE("an inherited /Resources gets the copy merged into its /XObject");
        auto const document = load(page_with_form("", ""));
        auto const bytes = rewrite_operators(document, 0, form_operators(), PaintExcept {{4}});
        ASSERT_TRUE(bytes.has_value());
        EXPECT_EQ(page_content(*bytes), "q /QuorvenForm0 Do Q");
        auto const update = appended(*bytes, document);
        // A page's own /Resources replaces the inherited dictionary as a whole, so the inherited
        // entries are written out with the copy added. The match is exact and expects /XObject
        // after the other entries.
        EXPECT_NE(
            update.find("/Resources << /ProcSet [/PDF] /XObject << /Fm 5 0 R /Im 7 0 R /QuorvenForm0 8 0 R >> >>"),
            std::string_view::npos)
            << update;
        // The copy is stored without compression, so the /Filter of the original must be gone and
        // /Length must be that of the plain text. Replacing f by n keeps it at 23 bytes.
        EXPECT_NE(update.find("8 0 obj\n<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] /Length 23 >>\nstream\n"
                              "0 0 1 rg 0 0 50 50 re n"),
            std::string_view::npos)
            << update;
    }
    {
        SCOPED_TRACE("a form none of whose painting is affected keeps its Do and the page its /Resources");
        auto const document = load(page_with_form("/Resources << /XObject << /Fm 5 0 R >> >>", ""));
        // The fill has index 4 and the limit includes it, so nothing in the form changes.
        auto const bytes = rewrite_operators(document, 0, form_operators(), PaintUpTo {4});
        ASSERT_TRUE(bytes.has_value());
        EXPECT_EQ(page_content(*bytes), "q /Fm Do Q");
        auto const update = appended(*bytes, document);
        // The page still gets a new content stream although its text is unchanged. It takes number
        // 8, which shows that no number was spent on a form copy.
        EXPECT_NE(update.find(" /Resources << /XObject << /Fm 5 0 R >> >> /Contents 8 0 R >>"), std::string_view::npos)
            << update;
        EXPECT_EQ(update.find("QuorvenForm"), std::string_view::npos);
    }
}

// Writing at spans that do not fit the content would damage the page, so each disagreement has to
// give an error and no bytes. The three cases share one error value.
TEST(RewriteTest, ContentThatDoesNotMatchItsCaptureIsAnError)
{
    auto const document = load(two_streams(testkit::XrefForm::Table));
    RewriteError const mismatch = RewriteUnreadable {unreadable::content_mismatch};
    {
        SCOPED_TRACE("a span that does not end in its keyword");
        auto page = two_stream_operators();
        // The span of S is 14 to 15, so this leaves an empty span that stops before the keyword.
        page.ops[2].span->end -= 1;
        auto const bytes = rewrite_operators(document, 0, page, PaintOnly {});
        ASSERT_FALSE(bytes.has_value());
        EXPECT_EQ(bytes.error(), mismatch);
    }
    {
        SCOPED_TRACE("operators from a stream the page does not list");
        auto page = two_stream_operators();
        // The page lists streams 0 and 1, so index 2 is the first one past the end.
        page.ops.back().where = InPageStream {2};
        auto const bytes = rewrite_operators(document, 0, page, PaintOnly {});
        ASSERT_FALSE(bytes.has_value());
        EXPECT_EQ(bytes.error(), mismatch);
    }
    {
        SCOPED_TRACE("a stream that cannot be decoded but ran operators");
        testkit::PdfBuilder builder;
        builder.add_object(1, "<< /Type /Catalog /Pages 2 0 R >>")
            .add_object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
            .add_object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R >>")
            .add_stream(4, "/Filter /NoSuchFilter", "0 0 m 10 10 l S")
            .set_root(raw::ObjRef {1, 0});
        // The file itself loads in spite of the unknown filter. The mismatch arises because the
        // operators below claim spans in a stream that has no decoded bytes.
        auto const broken = load(builder.build());
        PageOperators page;
        page.ops = operators_of(stroke_content, InPageStream {0}, 0);
        auto const bytes = rewrite_operators(broken, 0, page, PaintOnly {});
        ASSERT_FALSE(bytes.has_value());
        EXPECT_EQ(bytes.error(), mismatch);
    }
}

TEST(RewriteTest, CapturedPagesRewriteAndOthersAreRefused)
{
    auto const document = load(two_streams(testkit::XrefForm::Table));
    // The page's own capture gives the operators a capture is expected to.
    auto const captured = rewrite_page(document, 0, PaintOnly {});
    ASSERT_TRUE(captured.has_value()) << rewrite_error_text(captured.error());
    // Equal bytes show that the list made by hand leads to the same rewrite as the real capture,
    // which the other tests built on that list depend on.
    EXPECT_EQ(*captured, rewrite_operators(document, 0, two_stream_operators(), PaintOnly {}));
    auto uncaptured_copy = load(two_streams(testkit::XrefForm::Table));
    uncaptured_copy.captured.set(0, std::nullopt);
    auto const uncaptured = rewrite_page(uncaptured_copy, 0, PaintOnly {});
    ASSERT_FALSE(uncaptured.has_value());
    EXPECT_EQ(uncaptured.error(), RewriteError {RewriteNotCaptured {}});
    auto copy = load(two_streams(testkit::XrefForm::Table));
    // The capture is not in question here, as the operators are passed in. What is lacking is the
    // page object, which the update would have to replace.
    copy.pages[0].object.reset();
    auto const no_object = rewrite_operators(copy, 0, two_stream_operators(), PaintOnly {});
    ASSERT_FALSE(no_object.has_value());
    EXPECT_EQ(no_object.error(), RewriteError {RewriteNoPageObject {}});
    // The chain runs from the outer error to its cause.
    EXPECT_EQ(render_error_chain(RenderFilter {RewriteNotCaptured {}}),
        (std::vector<std::string> {"cannot filter the page content", "the page content was not captured"}));
}

// A new object must not take a number already in use, since it would replace that object. The file
// uses 1 to 5, so 6 comes next.
TEST(RewriteTest, NextNumberIsPastEveryKnownObject)
{
    auto const document = load(two_streams(testkit::XrefForm::Table));
    EXPECT_EQ(new_update(document.raw).next_number, 6U);
    IncrementalUpdate update;
    // This is the largest 32-bit unsigned value. Allocating at the limit hands it out and leaves
    // the counter there; wrapping round would give 0, which PDF reserves for the head of the free
    // list.
    update.next_number = 4294967295U;
    EXPECT_EQ(update.allocate(), 4294967295U);
    EXPECT_EQ(update.next_number, 4294967295U);
}

} // namespace
} // namespace quorven::render::rewrite

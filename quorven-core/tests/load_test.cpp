/*
 * Builds small PDFs in memory, loads them with load_document and checks what comes back: progress
 * calls, diagnostics, page list, captures and engine errors. The bytes come from PdfBuilder or
 * from text written by hand, so no corpus or outside tool is needed. The progress and cancel tests
 * load through load_recording, whose callback sees each report as it arrives and can set the
 * cancel flag in the middle of a load. A damaged file mostly still gives a document, with the
 * damage told in its diagnostics or in engine_error(); the load itself fails here only when
 * cancelled or without a PDF header. Many messages are compared in full, so rewording one in the
 * loader means changing it here too. The last tests skip loading and pass hand-made structures to
 * the summary functions.
 */
#include <quorven/core/document.h>

#include <quorven/core/summary.h>
#include <quorven/testing/pdf_builder.h>

#include "load_recording.h"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <tuple>

namespace quorven::core {
namespace {

using testing_support::Call;
using testing_support::load_recording;
using testkit::PdfBuilder;

// Keeps the order of the diagnostics and any repeats, so callers can compare the whole list or
// count how often one code occurs.
std::vector<std::string> diagnostic_codes(Document const& document)
{
    std::vector<std::string> codes;
    for (auto const& diagnostic : document.diagnostics) {
        codes.emplace_back(diagnostic.code());
    }
    return codes;
}

// Two pages in nine objects: catalog, pages, two pages, two contents, font,
// info and one more dictionary.
raw::Bytes two_page_file()
{
    // Several tests lean on the details here. The MediaBox stands on object 2 alone, so both pages
    // must inherit it. The second page's stream is empty, which gives a capture without operators.
    // Nothing refers to object 9, yet the object table's total of 9 includes it.
    PdfBuilder builder;
    builder.add_object(1, "<< /Type /Catalog /Pages 2 0 R >>")
        .add_object(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 612 792] >>")
        .add_object(3, "<< /Type /Page /Parent 2 0 R /Contents 5 0 R /Resources << /Font << /F1 7 0 R >> >> >>")
        .add_object(4, "<< /Type /Page /Parent 2 0 R /Contents 6 0 R >>")
        .add_stream(5, "", "BT /F1 12 Tf (one) Tj ET")
        .add_stream(6, "", "")
        .add_object(7, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
        .add_object(8, "<< /Title (two pages) >>")
        .add_object(9, "<< /Unused true >>")
        .add_trailer_entry("Info", "8 0 R")
        .set_root({1, 0});
    return builder.build();
}

TEST(LoadDocumentTest, ProgressOfATwoPageFile)
{
    // No callback is passed, so the cancel flag stays false and the load runs to its end.
    auto const recorded = load_recording(two_page_file());
    ASSERT_TRUE(recorded.result.has_value());
    // Order and counts must match exactly. A stage whose total is not known yet opens with 0 of 0
    // and closes with the real count, as in 9 of 9 objects; page capture knows its total from the
    // start and counts 0, 1, 2 of 2. Without a structure tree the last stage reports 0 of 0 twice.
    // CancelStopsAtThePolls uses the positions in this list as its call numbers, so a new report
    // shifts them.
    std::vector<Call> const expected {
        {LoadStage::FileStructure, 1, 1},
        {LoadStage::ObjectTable, 0, 0},
        {LoadStage::ObjectTable, 9, 9},
        {LoadStage::PageTree, 0, 0},
        {LoadStage::PageTree, 2, 2},
        {LoadStage::PageCapture, 0, 2},
        {LoadStage::PageCapture, 1, 2},
        {LoadStage::PageCapture, 2, 2},
        {LoadStage::StructureTree, 0, 0},
        {LoadStage::StructureTree, 0, 0},
    };
    EXPECT_EQ(recorded.calls, expected);
    Document const& document = *recorded.result;
    EXPECT_TRUE(document.diagnostics.empty());
    ASSERT_EQ(document.pages.size(), 2u);
    EXPECT_EQ(document.pages[1].object, (ObjRef {4, 0}));
    // The page has no /MediaBox of its own; this is the one on its parent, object 2.
    EXPECT_EQ(document.pages[1].media_box, (Rect {0, 0, 612, 792}));
    ASSERT_EQ(document.captured.size(), 2u);
    ASSERT_TRUE(document.captured[0].has_value());
    ASSERT_TRUE(document.captured[1].has_value());
    // The four operators are BT, Tf, Tj and ET; operands are not counted.
    EXPECT_EQ(document.captured.at(0)->ops.size(), 4u);
    EXPECT_EQ(document.captured.at(0)->page, 0u);
    // An empty content stream still yields a capture, one with no operators. That differs from a
    // page that could not be captured, whose entry holds no value.
    EXPECT_TRUE(document.captured.at(1)->ops.empty());
    EXPECT_EQ(document.captured.at(1)->page, 1u);
    EXPECT_EQ(document.engine_error(), nullptr);
    // Copies the referrers into a vector so that they can be compared with a literal list, order
    // included.
    auto const referrers = [&](ObjRef target) {
        auto const found = document.objects.referrers_of(target);
        return std::vector<ObjRef>(found.begin(), found.end());
    };
    EXPECT_EQ(referrers({7, 0}), (std::vector<ObjRef> {{3, 0}}));
    // The catalog refers to object 2 through /Pages and both pages do through /Parent, so back
    // references count as well. Referrers come in ascending object number.
    EXPECT_EQ(referrers({2, 0}), (std::vector<ObjRef> {{1, 0}, {3, 0}, {4, 0}}));
}

TEST(LoadDocumentTest, ProgressWithoutPages)
{
    // A header and one empty object, with no cross-reference table, trailer or catalog. The header
    // is enough for the load to succeed.
    auto const recorded = load_recording(raw::to_bytes("%PDF-1.4\n1 0 obj << >> endobj\n"));
    ASSERT_TRUE(recorded.result.has_value());
    auto const count = std::ranges::count(recorded.calls, Call {LoadStage::PageCapture, 0, 0});
    // With no pages, the opening and the closing report of the capture stage are both 0 of 0, so
    // the same call appears twice.
    EXPECT_EQ(count, 2);
    // Such a file may raise other findings as well, so the code is searched for and not compared
    // as the whole list.
    auto const codes = diagnostic_codes(*recorded.result);
    EXPECT_NE(std::ranges::find(codes, "page-tree-missing"), codes.end());
    EXPECT_TRUE(recorded.result->pages.empty());
}

TEST(LoadDocumentTest, AnUnreadablePageTreeRootSaysWhy)
{
    // Each case adds its own version of what object 2, the catalog's /Pages, leads to; `message`
    // is the full text expected for it.
    struct Case {
        char const* name;
        std::function<void(PdfBuilder&)> root;
        std::string message;
    };
    // The cycle runs 5, 6, 5 and does not pass through object 2 again, so a check that only looks
    // for a return to the start would miss it. The missing-object case adds nothing at all, which
    // leaves the catalog's reference without a target.
    std::vector<Case> const cases {
        {"reference cycle",
            [](PdfBuilder& b) { b.add_object(2, "5 0 R").add_object(5, "6 0 R").add_object(6, "5 0 R"); },
            "the catalog's /Pages 2 0 R leads into a cycle of references"},
        {"100,000-long chain",
            [](PdfBuilder& b) {
                // Objects 2 to 100001 each hold just a reference to the next number, 100,000 links
                // in all, far past the 32 named in the message. Following them by recursion could
                // exhaust the stack.
                for (std::uint32_t n = 2; n < 100002; ++n) {
                    b.add_object(n, fmt::format("{} 0 R", n + 1));
                }
                // The chain ends in a valid, empty page tree, so its length is the one thing wrong
                // with it.
                b.add_object(100002, "<< /Type /Pages /Kids [] /Count 0 >>");
            },
            "the catalog's /Pages 2 0 R starts a chain of more than 32 references"},
        {"missing object", [](PdfBuilder&) {}, "the catalog's /Pages 2 0 R is not in the file"},
        {"a number", [](PdfBuilder& b) { b.add_object(2, "42"); }, "the catalog's /Pages 2 0 R is not a dictionary"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        PdfBuilder builder;
        builder.add_object(1, "<< /Type /Catalog /Pages 2 0 R >>").set_root(raw::ObjRef {1, 0});
        c.root(builder);
        auto const document = load_document("root.pdf", builder.build());
        // A page tree that cannot be read is no load error: the document comes back without pages
        // and the reason is in a diagnostic.
        ASSERT_TRUE(document.has_value());
        EXPECT_TRUE(document->pages.empty());
        auto const missing = std::ranges::find(document->diagnostics, "page-tree-missing", &Diagnostic::code);
        ASSERT_NE(missing, document->diagnostics.end())
            << fmt::format("{}", fmt::join(diagnostic_codes(*document), ", "));
        EXPECT_EQ(missing->message, c.message);
        EXPECT_EQ(missing->severity, Severity::Error);
    }
}

// A /Pages root in the file body that no cross-reference section lists: the
// engine reads nothing there and finds no page, while a reader that rebuilds
// the table from the body (qpdf, poppler) finds the tree. The diagnostic says
// so and gives both counts, whether the raw reader reached the catalog
// through the trailer or only the engine did.
TEST(LoadDocumentTest, APageTreeOnlyTheBodyHoldsIsOffered)
{
    // `damage` changes how the trailer names the catalog. In `message`, {3} stands for the offset
    // of object 3, which is known only after the file is built.
    struct Case {
        char const* name;
        std::function<void(PdfBuilder&)> damage;
        std::string message;
    };
    std::vector<Case> const cases {
        {"the root outside the table", [](PdfBuilder& b) { b.set_root({1, 0}); },
            "the catalog's /Pages 3 0 R resolves to nothing the engine can load, as no xref section lists it; the "
            "file body has 3 0 R at offset {3}, a page tree of 2 pages where the engine found 0"},
        // The first /Root is a string, which the raw reader takes; the engine
        // takes the last one.
        {"a trailer only the engine reads",
            [](PdfBuilder& b) {
                b.omit_root().add_trailer_entry("Root", "(1 0 R)").add_trailer_entry("Root", "1 0 R");
            },
            "the catalog's /Pages 3 0 R resolves to nothing the engine can load; the file body has 3 0 R at offset "
            "{3}, outside every xref section, a page tree of 2 pages where the engine found 0"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // The 2 pages in the expected messages are objects 2 and 4, counted by way of object 3 as
        // the body has it. Object 2 keeps its xref entry, so the tree is partly listed and partly
        // not.
        PdfBuilder builder;
        // The root and one of its two pages are in the body only.
        builder.add_object(1, "<< /Type /Catalog /Pages 3 0 R >>")
            .add_object(2, "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 200 200] >>")
            .add_object(3, "<< /Type /Pages /Kids [2 0 R 4 0 R] /Count 2 >>")
            .add_object(4, "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 200 200] >>")
            .omit_xref_entry(3)
            .omit_xref_entry(4);
        c.damage(builder);
        auto const document = load_document("body.pdf", builder.build());
        ASSERT_TRUE(document.has_value());
        // The engine did open the file. Finding 0 pages is therefore its reading of the file and
        // not the result of a failed open, which would take another path.
        ASSERT_EQ(document->engine_error(), nullptr);
        EXPECT_TRUE(document->pages.empty());
        auto const missing = std::ranges::find(document->diagnostics, "page-tree-missing", &Diagnostic::code);
        ASSERT_NE(missing, document->diagnostics.end())
            << fmt::format("{}", fmt::join(diagnostic_codes(*document), ", "));
        std::string expected = c.message;
        // Overwrites the three characters of the placeholder with the real offset. This must stay
        // after build(), and the builder must be the one that made the loaded bytes, or the offset
        // would belong to another layout.
        expected.replace(expected.find("{3}"), 3, std::to_string(*builder.offset_of(3)));
        EXPECT_EQ(missing->message, expected);
        // The finding points at the bytes of object 3 through its span but names no object, so
        // code that shows it has to work from the span.
        EXPECT_EQ(missing->span, builder.object_layout(3)->span);
        EXPECT_EQ(missing->object, std::nullopt);
    }
}

TEST(LoadDocumentTest, CancelStopsAtThePolls)
{
    // Cancelled while the object table is reported: the engine is never asked
    // and nothing after that call is reported.
    for (std::size_t call = 0; call < 10; ++call) {
        // One full load for each of the ten reports in ProgressOfATwoPageFile, with the flag set
        // during report number `call`, counted from zero.
        SCOPED_TRACE(call);
        std::size_t seen = 0;
        auto const recorded = load_recording(two_page_file(), [&](LoadProgress& progress, Call const&) {
            // The counter is compared before it is raised, so the first report is number 0 and the
            // flag is set exactly once per load.
            if (seen++ == call) {
                progress.cancel->store(true);
            }
        });
        // Calls 0, 2, 4 and 7 are followed by a poll; the last two by none.
        bool const cancels = call < 8;
        // The flag takes effect at the next poll, not at once: set during call 5, it is found
        // after call 7 at the latest. Set during call 8 or 9 it comes too late, and the load
        // returns a complete document although the flag is true. Callers must therefore not take a
        // set flag as proof that the load was cancelled.
        EXPECT_EQ(!recorded.result.has_value(), cancels);
        if (cancels) {
            EXPECT_TRUE(std::holds_alternative<LoadCancelled>(recorded.result.error()));
            EXPECT_EQ(load_error_text(recorded.result.error()), "opening was cancelled");
        }
        // Call 2 is the 9 of 9 report of the object table. Calls 0, 1 and 2 are recorded, and the
        // page tree's opening report must not follow.
        if (call == 2) {
            EXPECT_EQ(recorded.calls.size(), 3u);
        }
    }
}

TEST(LoadDocumentTest, NotAPdf)
{
    auto const recorded = load_recording(raw::to_bytes("plain text"));
    ASSERT_FALSE(recorded.result.has_value());
    EXPECT_TRUE(std::holds_alternative<LoadNotPdf>(recorded.result.error()));
    EXPECT_EQ(load_error_chain(recorded.result.error()), "not a PDF: no %PDF-x.y header in the first 1024 bytes");
    // The header is checked before the first report, so a refused file shows no progress, not even
    // for the file structure stage.
    EXPECT_TRUE(recorded.calls.empty());
}

TEST(LoadDocumentTest, BoxesOutsideTheMediaBox)
{
    struct Case {
        std::string_view name;
        std::string page;
        std::vector<std::string> messages;
    };
    // Boxes that are not set take the CropBox's rectangle, so one CropBox of 700 by 800 on a 612
    // by 792 page gives four warnings. Setting /TrimBox to [0 0 10 10] takes one away and leaves
    // three. One edge outside is enough: in [-10 0 100.5 100] only the left edge, at -10, passes
    // the MediaBox. The messages are compared in order: Crop, Bleed, Trim, Art.
    Case const cases[] = {
        {"crop box too large; the unset boxes that default to it count too",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /CropBox [0 0 700 800] >>",
            {"CropBox of Page 1 [0 0 700 800] extends outside its MediaBox [0 0 612 792]",
                "BleedBox of Page 1 [0 0 700 800] extends outside its MediaBox [0 0 612 792]",
                "TrimBox of Page 1 [0 0 700 800] extends outside its MediaBox [0 0 612 792]",
                "ArtBox of Page 1 [0 0 700 800] extends outside its MediaBox [0 0 612 792]"}},
        {"a trim box of its own inside keeps its warning away",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /CropBox [0 0 700 800] /TrimBox [0 0 10 10] >>",
            {"CropBox of Page 1 [0 0 700 800] extends outside its MediaBox [0 0 612 792]",
                "BleedBox of Page 1 [0 0 700 800] extends outside its MediaBox [0 0 612 792]",
                "ArtBox of Page 1 [0 0 700 800] extends outside its MediaBox [0 0 612 792]"}},
        {"an inherited art box counts",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /ArtBox [-10 0 100.5 100] >>",
            {"ArtBox of Page 1 [-10 0 100.5 100] extends outside its MediaBox [0 0 612 792]"}},
        {"boxes inside", "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /TrimBox [10 10 600 780] >>", {}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        PdfBuilder builder;
        builder.add_object(1, "<< /Type /Catalog /Pages 2 0 R >>")
            .add_object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
            .add_object(3, c.page)
            .set_root({1, 0});
        auto const document = load_document("boxes.pdf", builder.build());
        ASSERT_TRUE(document);
        std::vector<std::string> messages;
        // The checks run on all diagnostics without filtering, so a finding of any other kind
        // fails the test too.
        for (auto const& diagnostic : document->diagnostics) {
            EXPECT_EQ(diagnostic.code(), "box-outside-mediabox");
            EXPECT_EQ(diagnostic.severity, Severity::Warning);
            EXPECT_EQ(diagnostic.object, (ObjRef {3, 0}));
            messages.push_back(diagnostic.message);
        }
        EXPECT_EQ(messages, c.messages);
    }
}

// A page content stream, a form's content and an image whose decoded data
// passes the decode cap each get a diagnostic naming the stream, and the
// page's content stream is the one the cap query names; a small stream
// reaches nothing.
TEST(LoadDocumentTest, StreamsThatReachTheDecodeCapAreReported)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "decoding 256 MiB several times is too slow under sanitizers";
#endif
    // One payload serves the content stream, the form and the image. The cap in the messages,
    // 268435456 bytes, is 256 times 1024 times 1024, and the decoded data has to be larger than
    // that. The text is copied into its own string while the temporary bytes still exist.
    std::string const bomb(raw::as_text(testkit::zero_padded_flate({}, 257)));
    PdfBuilder builder;
    // Page 1 has two content streams of which only the second, object 5, is oversized, so the
    // report must name the right part of the array. Both pages list the form and the image as
    // resources, but only page 2 draws them, through the small stream 8.
    builder.add_object(1, "<< /Type /Catalog /Pages 2 0 R >>")
        .add_object(2, "<< /Type /Pages /Kids [3 0 R 7 0 R] /Count 2 >>")
        .add_object(3,
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents [4 0 R 5 0 R] /Resources << /XObject << "
            "/Fm 6 0 R /Im 9 0 R >> >> >>")
        .add_stream(4, "", "0 0 1 1 re f")
        .add_stream(5, "/Filter /FlateDecode", bomb)
        .add_stream(6, "/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Filter /FlateDecode", bomb)
        .add_object(7,
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 8 0 R /Resources << "
            "/XObject << /Fm 6 0 R /Im 9 0 R >> >> >>")
        .add_stream(8, "", "/Fm Do 10 0 0 10 0 0 cm /Im Do")
        .add_stream(9,
            "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
            "/BitsPerComponent 8 /Filter /FlateDecode",
            bomb)
        .set_root({1, 0});
    auto const document = load_document("bombs.pdf", builder.build());
    ASSERT_TRUE(document);
    std::vector<std::string> messages;
    // Other findings are passed over. The object number is put before each message, 0 if there is
    // none, so that one comparison covers both.
    for (auto const& diagnostic : document->diagnostics) {
        if (diagnostic.code() == "stream-decode-capped") {
            EXPECT_EQ(diagnostic.severity, Severity::Warning);
            messages.push_back(
                fmt::format("{} {}", diagnostic.object ? diagnostic.object->num : 0, diagnostic.message));
        }
    }
    // The first page draws neither the form nor the image: the form's and
    // the image's diagnostics name the second.
    EXPECT_EQ(messages,
        (std::vector<std::string> {
            "5 content stream 5 0 R of Page 1: decoded data reached the 268435456-byte cap; the rest was not read",
            "6 the content of form Fm (6 0 R) drawn on Page 2: decoded data reached the 268435456-byte cap; the rest "
            "was not read",
            "9 image 9 0 R drawn on Page 2: decoded data reached the 268435456-byte cap"}));
    // The page argument is an index from zero. Index 1 gives nothing, because that page's own
    // stream is small even though the form and image it draws are capped. Index 2 is past the last
    // page and also gives nothing.
    EXPECT_EQ(content_stream_at_decode_cap(*document, 0), (ObjRef {5, 0}));
    EXPECT_EQ(content_stream_at_decode_cap(*document, 1), std::nullopt);
    EXPECT_EQ(content_stream_at_decode_cap(*document, 2), std::nullopt);
}

TEST(LoadDocumentTest, RawFindingsNameTheSmallestEnclosingObject)
{
    // Object 7 sits inside the data of stream 3 and carries a finding; both
    // contain its offset, and the smaller reference wins.
    PdfBuilder builder = PdfBuilder::minimal();
    // The data of stream 13 looks like a complete object with a repeated key, but no
    // cross-reference entry points at it.
    builder.add_stream(13, "", "7 0 obj << /A 1 /A 2 >> endobj");
    auto bytes = builder.build();
    // The finding is raised for object 7 only if it is listed; list it by
    // hand-patching nothing: an unreferenced header raises a finding whose
    // span starts inside stream 13.
    auto const document = load_document("overlap.pdf", std::move(bytes));
    ASSERT_TRUE(document);
    auto const found = std::ranges::find(document->diagnostics, "unreferenced-object", &Diagnostic::code);
    ASSERT_EQ(found, document->diagnostics.end()) << "a header inside stream data is not an object";

    // Written by hand, since here an xref entry must point into the middle of a stream. The
    // /Length of 40 covers the 36 bytes of the object 7 line, newline included, and the four
    // spaces after it. Changing that line means changing the padding or the length. The
    // parenthesis opened in it is never closed, which raises the finding looked for below.
    std::string const text = "%PDF-1.4\n"
                             "1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
                             "2 0 obj << /Type /Pages /Kids [] /Count 0 >> endobj\n"
                             "3 0 obj << /Length 40 >> stream\n"
                             "7 0 obj << /Key (unclosed >> endobj\n"
                             "    \nendstream\nendobj\n";
    // The offsets are searched for in the text, so editing it does not break the table. Each
    // header must occur just once, because find takes the first match.
    std::size_t const three = text.find("3 0 obj");
    std::size_t const seven = text.find("7 0 obj");
    // Two subsections: objects 0 to 3, then object 7 by itself. The format wants entries of
    // exactly 20 bytes, hence the offsets padded to ten digits and the space before each newline.
    std::string table = fmt::format("xref\n0 4\n0000000000 65535 f \n{:010} 00000 n \n{:010} 00000 n \n"
                                    "{:010} 00000 n \n7 1\n{:010} 00000 n \n",
        text.find("1 0 obj"), text.find("2 0 obj"), three, seven);
    // The table follows the text directly, so its offset is the text's size. /Size is 8, one more
    // than the highest object number.
    std::string const file
        = text + table + fmt::format("trailer << /Size 8 /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n", text.size());
    auto const overlapping = load_document("overlap.pdf", raw::to_bytes(file));
    ASSERT_TRUE(overlapping);
    auto const string = std::ranges::find(overlapping->diagnostics, "unterminated-string", &Diagnostic::code);
    ASSERT_NE(string, overlapping->diagnostics.end());
    // Object 7 covers the shorter stretch of bytes around the finding, yet object 3 is named: the
    // choice goes by object number and not by length.
    EXPECT_EQ(string->object, (ObjRef {3, 0}));
}

TEST(LoadDocumentTest, EngineFailures)
{
    {
        SCOPED_TRACE("encrypted files never reach the engine");
        PdfBuilder builder = PdfBuilder::minimal();
        builder.add_object(9, "<< /Filter /Standard /V 1 /R 2 /O <00> /U <00> /P -4 >>");
        // The trailer entry is what makes the file count as encrypted; object 9 alone would be an
        // unused dictionary.
        builder.add_trailer_entry("Encrypt", "9 0 R");
        auto const document = load_document("encrypted.pdf", builder.build());
        ASSERT_TRUE(document);
        // The pointer is null when the engine had no error, so this must stop the test before the
        // next line reads through it.
        ASSERT_NE(document->engine_error(), nullptr);
        EXPECT_EQ(*document->engine_error(), EngineError::Encrypted);
        EXPECT_EQ(document->pages.size(), 1u) << "the page list comes from the walk";
        auto const summary = summary::document_summary(*document);
        EXPECT_TRUE(summary.encrypted);
        EXPECT_EQ(summary.engine_error, EngineError::Encrypted);
    }
    {
        SCOPED_TRACE("a file whose large dictionaries pass the key budget stays with the raw reader");
        // Adds the keys /K0 to /K100000, 100,001 of them and all different, to the /Pages node
        // next to its ordinary entries.
        std::string keys;
        for (int i = 0; i < 100001; ++i) {
            keys += fmt::format(" /K{} 0", i);
        }
        PdfBuilder builder;
        builder.add_object(1, "<< /Type /Catalog /Pages 2 0 R >>")
            .add_object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1" + keys + " >>")
            .add_object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] >>")
            .set_root({1, 0})
            .append_trailing("junk");
        auto const document = load_document("keys.pdf", builder.build());
        ASSERT_TRUE(document);
        ASSERT_NE(document->engine_error(), nullptr);
        EXPECT_EQ(*document->engine_error(), EngineError::TooManyKeys);
        ASSERT_EQ(document->pages.size(), 1u) << "the page list comes from the walk";
        EXPECT_EQ(document->pages[0].media_box, (Rect {0, 0, 300, 300}));
        // The raw reader's other findings stay beside it.
        std::vector<std::string> codes;
        for (auto const& diagnostic : document->diagnostics) {
            codes.emplace_back(diagnostic.code());
        }
        // The whole list is compared in order, and the checks after it rely on the key finding
        // being at index 0. The second code comes from the junk appended to the file.
        EXPECT_EQ(codes, (std::vector<std::string> {"too-many-dict-keys", "trailing-data"}));
        EXPECT_EQ(document->diagnostics[0].object, (ObjRef {2, 0}));
        // The refusal text is the diagnostic's own message. The encryption query stays empty, so
        // the two reasons for doing without the engine can be told apart.
        EXPECT_EQ(dictionary_keys_refusal(*document), document->diagnostics[0].message);
        EXPECT_EQ(encryption_lock(*document), std::nullopt);
        EXPECT_EQ(summary::document_summary(*document).engine_error, EngineError::TooManyKeys);
    }
    {
        SCOPED_TRACE("a file the engine cannot open");
        // The header alone keeps this from being refused as no PDF, so the load succeeds and the
        // engine's failure is stored in the document.
        auto const document = load_document("junk.pdf", raw::to_bytes("%PDF-1.4\n"));
        ASSERT_TRUE(document);
        ASSERT_NE(document->engine_error(), nullptr);
        EXPECT_EQ(*document->engine_error(), EngineError::Invalid);
        EXPECT_TRUE(document->pages.empty());
        EXPECT_TRUE(document->captured.empty());
    }
}

TEST(LoadDocumentTest, PagesPairWithTheEngineByObject)
{
    // Object 3 is listed twice: the walk reports the second as a bad kid and
    // keeps pages 3 and 4, while the engine may list three pages. Each page
    // keeps its own boxes whatever the engine does.
    PdfBuilder builder;
    // The two pages differ in size, 300 and 400, so boxes paired by position would show: with
    // three engine pages, object 4 could be given the box of the repeated object 3.
    builder.add_object(1, "<< /Type /Catalog /Pages 2 0 R >>")
        .add_object(2, "<< /Type /Pages /Kids [3 0 R 3 0 R 4 0 R] /Count 3 >>")
        .add_object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] >>")
        .add_object(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] >>")
        .set_root({1, 0});
    auto const document = load_document("pairs.pdf", builder.build());
    ASSERT_TRUE(document);
    ASSERT_EQ(document->engine_error(), nullptr);
    // Pages are told apart by object and not by index, and their number is not checked, because it
    // may depend on what the engine lists.
    for (auto const& page : document->pages) {
        if (page.object == ObjRef {3, 0}) {
            EXPECT_EQ(page.media_box, (Rect {0, 0, 300, 300}));
        } else if (page.object == ObjRef {4, 0}) {
            EXPECT_EQ(page.media_box, (Rect {0, 0, 400, 400}));
        }
    }
    auto const four = std::ranges::find(document->pages, std::optional<ObjRef> {ObjRef {4, 0}}, &PageInfo::object);
    ASSERT_NE(four, document->pages.end()) << "no page of the tree goes missing";
    auto const codes = diagnostic_codes(*document);
    EXPECT_NE(std::ranges::find(codes, "page-tree-bad-kid"), codes.end());
}

TEST(LoadDocumentTest, AVeryDeepPageTreeLoadsWithItsDiagnostic)
{
    // A chain of 100,000 /Pages nodes, each with a /Count and a /Parent, and
    // one page at the bottom: far below what the walk follows, and deep
    // enough that any per-level work that grows with the depth shows.
    std::uint32_t const levels = 100'000;
    // The chain takes numbers 10 to 100009, which leaves 1 to 4 for the catalog, the root, the
    // page and its content stream.
    std::uint32_t const first = 10;
    PdfBuilder builder;
    // The only MediaBox is here at the top, so the page can get it only by inheriting through the
    // whole chain.
    builder.add_object(1, "<< /Type /Catalog /Pages 2 0 R >>")
        .add_object(2, "<< /Type /Pages /Kids [10 0 R] /Count 1 /MediaBox [0 0 612 792] >>");
    // Each node links to its neighbours, and the two ends are special. The first, 10, has parent 2
    // and kid 11; the next, 11, has parent 10 and kid 12; the last, 100009, has parent 100008 and
    // the page, object 3, as its kid.
    for (std::uint32_t i = 0; i < levels; ++i) {
        std::uint32_t const number = first + i;
        std::uint32_t const parent = i == 0 ? 2 : number - 1;
        std::uint32_t const kid = i + 1 < levels ? number + 1 : 3;
        builder.add_object(
            number, fmt::format("<< /Type /Pages /Kids [{} 0 R] /Count 1 /Parent {} 0 R >>", kid, parent));
    }
    builder.add_object(3, fmt::format("<< /Type /Page /Parent {} 0 R /Contents 4 0 R >>", first + levels - 1))
        .add_stream(4, "", "")
        .set_root({1, 0});
    auto const document = load_document("deep.pdf", builder.build());
    ASSERT_TRUE(document);
    auto const codes = diagnostic_codes(*document);
    // Counted and not just searched for, since a finding repeated at each level would flood the
    // list.
    EXPECT_EQ(std::ranges::count(codes, "page-tree-too-deep"), 1);
    // The engine follows the chain to the page, so the page list has it.
    EXPECT_EQ(document->pages.size(), 1u);
    EXPECT_EQ(std::ranges::count(codes, "page-count-mismatch"), 1);
}

TEST(SummaryTest, PageGeometry)
{
    // The boxes must come with the MediaBox first and the CropBox second, as both are copied into
    // the page's own fields; with fewer than two, at() throws. The rectangles are read from
    // page.boxes because the parameter has been moved from.
    auto page_with = [](std::vector<PageBox> boxes, double user_unit = 1) {
        PageInfo page;
        page.boxes = std::move(boxes);
        page.user_unit = user_unit;
        page.media_box = page.boxes.at(0).rect;
        page.crop_box = page.boxes.at(1).rect;
        return page;
    };
    // Marks a box as missing from the file and defaulting to the CropBox. It does not work out the
    // rectangle, so the caller must pass the one the CropBox has.
    auto unset = [](Rect rect, BoxKind kind) { return PageBox {rect, BoxNotSet {BoxKind::CropBox}, kind}; };
    auto own = [](Rect rect, BoxKind kind) { return PageBox {rect, BoxOwn {}, kind}; };
    Rect const letter {0, 0, 612, 792};

    auto const plain = pages::page_geometry(page_with({own(letter, BoxKind::MediaBox), unset(letter, BoxKind::CropBox),
        unset(letter, BoxKind::BleedBox), unset(letter, BoxKind::TrimBox), unset(letter, BoxKind::ArtBox)}));
    EXPECT_EQ(plain.paper, "US Letter");
    // The four unset boxes equal the page. That counts neither as a bleed nor as an even art
    // margin, while the trim size still comes out as the full 612 by 792.
    EXPECT_FALSE(plain.has_bleed);
    EXPECT_FALSE(plain.art_uniform);
    EXPECT_EQ(plain.trim_width, 612);
    EXPECT_EQ(plain.trim_height, 792);

    struct PaperCase {
        Rect crop;
        double user_unit;
        std::optional<std::string> paper;
    };
    // A4 is 595.28 by 841.89 points. It is recognised in either orientation and when rounded to
    // 595 by 842, but a width of 593, 2.28 points off, is too far. The user unit scales the size
    // first: 306 by 396 at 2 gives 612 by 792, US Letter.
    PaperCase const papers[] = {
        {{0, 0, 841.89, 595.28}, 1, "A4"},
        {{0, 0, 595, 842}, 1, "A4"},
        {{0, 0, 593, 842}, 1, std::nullopt},
        {{0, 0, 306, 396}, 2, "US Letter"},
        {{0, 0, 100, 100}, 1, std::nullopt},
    };
    for (auto const& c : papers) {
        SCOPED_TRACE(c.crop.x1);
        // Only the two required boxes are given, so page_geometry must also cope with a list that
        // lacks the bleed, trim and art boxes.
        auto const page = page_with({own(c.crop, BoxKind::MediaBox), own(c.crop, BoxKind::CropBox)}, c.user_unit);
        EXPECT_EQ(pages::page_geometry(page).paper, c.paper);
    }

    // The trim box lies 9 points inside the bleed box on all sides: 9 and 9 at the low edges, 630
    // - 621 and 810 - 801 at the high ones. The art box reaches x = 700, beyond the trim box's
    // 621.
    auto const bleed = pages::page_geometry(page_with({own({0, 0, 630, 810}, BoxKind::MediaBox),
        own({0, 0, 630, 810}, BoxKind::CropBox), own({0, 0, 630, 810}, BoxKind::BleedBox),
        own({9, 9, 621, 801}, BoxKind::TrimBox), own({0, 0, 700, 700}, BoxKind::ArtBox)}));
    EXPECT_TRUE(bleed.has_bleed);
    EXPECT_TRUE(bleed.bleed_uniform);
    EXPECT_EQ(bleed.bleed_margin, 9);
    EXPECT_FALSE(bleed.art_uniform) << "the art box sticks out of the trim box";

    // The trim box is unset and so equals the page; the art margin is 36 at the low edges and 612
    // - 576 = 792 - 756 = 36 at the high ones.
    auto const art = pages::page_geometry(page_with({own(letter, BoxKind::MediaBox), own(letter, BoxKind::CropBox),
        unset(letter, BoxKind::BleedBox), unset(letter, BoxKind::TrimBox), own({36, 36, 576, 756}, BoxKind::ArtBox)}));
    EXPECT_TRUE(art.art_uniform);
    EXPECT_EQ(art.art_margin, 36);
}

TEST(SummaryTest, RevisionSummaries)
{
    // Object 5 appears twice, once free and once in use, and object 2 is compressed. The free
    // entry is dropped and the other two come out sorted, so 5 is listed once and after 2.
    raw::Revision first;
    first.start = 100;
    first.entries = {{std::nullopt, raw::EntryFree {}, 5, 0}, {std::nullopt, raw::EntryInUse {10}, 5, 0},
        {std::nullopt, raw::EntryCompressed {9, 0}, 2, 0}};
    // Holds nothing but a free entry, so its object list is empty. It is passed last, and it is
    // the one marked as newest.
    raw::Revision second;
    second.index = 1;
    second.entries = {{std::nullopt, raw::EntryFree {}, 7, 1}};
    auto const summaries = revisions::revision_summaries({first, second});
    ASSERT_EQ(summaries.size(), 2u);
    EXPECT_EQ(summaries[0].objects, (std::vector<ObjRef> {{2, 0}, {5, 0}}));
    EXPECT_EQ(summaries[0].offset, 100u);
    EXPECT_FALSE(summaries[0].newest);
    EXPECT_TRUE(summaries[1].objects.empty());
    EXPECT_TRUE(summaries[1].newest);
}

TEST(SummaryTest, RowValueReadsTheFirstGroupOnly)
{
    // Two groups share a title and the first repeats a label. The first matching row wins, so Type
    // gives "Page". Kind stands only in the second group and is not found, because the search does
    // not go on past the first group with that title.
    std::vector<PropGroup> const groups {
        {"Object", {{"Type", "Page", {}}, {"Type", "Other", {}}}},
        {"Object", {{"Kind", "later", {}}}},
    };
    EXPECT_EQ(props::row_value(groups, "Object", "Type"), "Page");
    EXPECT_EQ(props::row_value(groups, "Object", "Kind"), std::nullopt);
    EXPECT_EQ(props::row_value(groups, "None", "Type"), std::nullopt);
}

} // namespace
} // namespace quorven::core

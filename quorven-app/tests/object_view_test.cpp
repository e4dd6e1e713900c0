/*
 * Checks how one object of a PDF is turned into what the object view shows: links and value lines,
 * decoded text, rows of raw bytes, header pills, preview facts, preview pages and the menu. Many
 * tests build a small PDF in memory, load it through loaded() and pass an object number and
 * generation to describe_object, whose facts they then read field by field. Others fill a visual
 * or a stream record by hand, so that a formatting rule can be checked without a document. The
 * preview state tests drive the store, request and poll steps with a stand-alone PreviewState and
 * renderers of their own. Documents and states are local to the test that uses them.
 */
#include "center/bytes.h"
#include "center/center.h"
#include "center/object_view/object_view.h"
#include "center/object_view/rows.h"
#include "components/object_menu.h"
#include "components/object_preview/preview_facts.h"
#include "components/object_preview/preview_panel.h"
#include "components/tooltip.h"
#include "document_state.h"
#include "gui_fixture.h"
#include "object_facts/format.h"
#include "object_facts/object_facts.h"
#include "previews.h"

#include <quorven/raw/document.h>
#include <quorven/testing/corpus.h>
#include <quorven/testing/pdf_builder.h>
#include <quorven/testing/qpdf.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace quorven::app {
namespace {

using object_facts::format::FactLine;
using object_facts::format::FactLineKind;
using object_facts::format::FactRun;
using object_facts::format::TextRun;

// Ownership passes straight through: the bytes are moved into the loader and the document is moved
// out of the result, so a caller hands over a builder's output and keeps a Document by value.
core::Document loaded(raw::Bytes bytes)
{
    auto document = core::load_document("fixture.pdf", std::move(bytes));
    EXPECT_TRUE(document.has_value());
    return std::move(*document);
}

// Flattens runs into one string that a table can hold: text becomes T(...) and a link
// L(number,generation). Since each run gets its own brackets, the comparison also catches text
// split into too many or too few runs, not just wrong characters.
std::string runs_text(std::vector<FactRun> const& runs)
{
    std::string text;
    for (FactRun const& run : runs) {
        if (auto const* piece = std::get_if<TextRun>(&run)) {
            text += "T(" + piece->text + ")";
        } else {
            // A run that is not text has to be a reference; std::get throws for another
            // alternative instead of letting it pass unnoticed.
            auto const& link = std::get<raw::ObjRef>(run);
            text += fmt::format("L({},{})", link.num, link.generation);
        }
    }
    return text;
}

// A link needs a number, one space, a generation, one space and R, with nothing on either side
// that would make it part of a longer token. Text that fails the pattern has to come back
// unchanged, because the view shows it as it is.
TEST(SplitRefsTest, ReferencesBecomeLinksOnlyWhenTheyStandAlone)
{
    struct Case {
        char const* text;
        char const* runs;
    };
    // In "1 2 0 R" the 1 cannot start a reference, since 0 stands where R should be, so it stays
    // text and 2 0 R links. A letter, sign, point or slash before the number blocks a link, while
    // / or > after R ends it properly. The limits are 4294967295, the largest 32-bit number, and
    // 65535 for the generation; one more on either leaves plain text. Empty input gives no runs,
    // not one empty run.
    Case const cases[] = {
        {"12 0 R", "L(12,0)"},
        {"[3 0 R 4 0 R]", "T([)L(3,0)T( )L(4,0)T(])"},
        {"1 2 0 R", "T(1 )L(2,0)"},
        {"12 0 Rx", "T(12 0 Rx)"},
        {"12 65536 R", "T(12 65536 R)"},
        {"a12 0 R", "T(a12 0 R)"},
        {"-12 0 R", "T(-12 0 R)"},
        {"+12 0 R", "T(+12 0 R)"},
        {".12 0 R", "T(.12 0 R)"},
        {"/12 0 R", "T(/12 0 R)"},
        {"12  0 R", "T(12  0 R)"},
        {"12345678901 0 R", "T(12345678901 0 R)"},
        {"12 0 R/Next", "L(12,0)T(/Next)"},
        {"<<12 0 R>>", "T(<<)L(12,0)T(>>)"},
        {"4294967295 0 R", "L(4294967295,0)"},
        {"4294967296 0 R", "T(4294967296 0 R)"},
        {"12 65535 R", "L(12,65535)"},
        {"", ""},
    };
    for (Case const& each : cases) {
        // The loop shares one expectation, so the input is added to the failure message to tell
        // which case broke.
        SCOPED_TRACE(each.text);
        EXPECT_EQ(runs_text(object_facts::format::split_refs(each.text)), each.runs);
    }
}

TEST(SplitRefsTest, ParseNumberTakesOneToTenDigits)
{
    // The pair holds the value and the index just after its last digit: reading "x42 " from index
    // 1 takes the digits at 1 and 2 and stops at 3, where a caller can go on scanning.
    EXPECT_EQ(object_facts::format::parse_number("x42 ", 1), (std::pair<std::uint32_t, std::size_t> {42, 3}));
    EXPECT_FALSE(object_facts::format::parse_number("x", 0));
    // Eleven digits are refused as a whole, not cut to the first ten, which would yield a number
    // that is not in the text.
    EXPECT_FALSE(object_facts::format::parse_number("12345678901", 0));
    // A start equal to the length is a valid question with no number as the answer, so callers may
    // ask at the end of the text.
    EXPECT_FALSE(object_facts::format::parse_number("12", 2));
}

TEST(ValueLinesTest, BracketsByValueKind)
{
    // The second row has an empty value, to check that such a key still gets a line of its own.
    std::vector<std::pair<std::string, std::string>> const rows {{"/Type", "/Page"}, {"/Length", ""}};
    auto const stream = object_facts::format::value_lines(rows, "stream");
    // Five lines: the opening bracket, one entry for each of the two rows, the closing bracket and
    // the stream keyword.
    ASSERT_EQ(stream.size(), 5U);
    EXPECT_EQ(stream.front().kind, FactLineKind::Bracket);
    EXPECT_EQ(stream[2].key, "/Length");
    EXPECT_TRUE(stream[2].runs.empty());
    EXPECT_EQ(runs_text(stream[3].runs), "T(>>)");
    EXPECT_EQ(stream[4].kind, FactLineKind::StreamKeyword);

    auto const array = object_facts::format::value_lines({{"[0]", "1 0 R"}}, "array");
    ASSERT_EQ(array.size(), 3U);
    // The index "[0]" is dropped, as array items are shown by position; only dictionary entries
    // carry a key.
    EXPECT_FALSE(array[1].key);
    EXPECT_EQ(runs_text(array[1].runs), "L(1,0)");

    // A scalar has nothing to enclose, so its single row gives a single entry without bracket
    // lines.
    auto const scalar = object_facts::format::value_lines({{"Value", "42"}}, "integer");
    ASSERT_EQ(scalar.size(), 1U);
    EXPECT_EQ(scalar[0].kind, FactLineKind::Entry);
}

TEST(TextOfTest, NineInTenPrintableAndLineBreaks)
{
    // Makes 1024 bytes of which the first `printable` are the letter a and the rest are the
    // control byte 1, so the share of printable bytes can be set to the exact byte.
    auto sample = [](std::size_t printable) {
        raw::Bytes bytes(1024, 'a');
        for (std::size_t i = printable; i < bytes.size(); ++i) {
            bytes[i] = 1;
        }
        return bytes;
    };
    // Nine tenths of 1024 is 921.6, so 922 printable bytes pass and 921 fall just short.
    EXPECT_TRUE(object_facts::text_of(sample(922)));
    EXPECT_FALSE(object_facts::text_of(sample(921)));
    // Empty data is not text, so a caller gets no result rather than an empty list of lines.
    EXPECT_FALSE(object_facts::text_of({}));

    // Returns the pair that text_of gives: the lines kept, and the number of lines found. value()
    // throws if the sample is not accepted as text, which fails the test at once.
    auto lines = [](std::string_view text) { return object_facts::text_of(raw::as_bytes(text)).value(); };
    EXPECT_EQ(lines("a\r\nb").first, (std::vector<std::string> {"a", "b"}));
    // A carriage return on its own does not break a line; it stays inside the text. The line feed
    // at the end closes the line and adds no empty one after it.
    EXPECT_EQ(lines("a\rb\n").first, (std::vector<std::string> {"a\rb"}));
    EXPECT_EQ(lines("a\n").second, 1U);

    std::string many;
    for (int i = 0; i < 2500; ++i) {
        many += "line\n";
    }
    auto const kept = lines(many);
    EXPECT_EQ(kept.first.size(), 2000U);
    // Only the first 2000 lines are kept, but counting goes on to the end, so the view can tell
    // that 2500 exist.
    EXPECT_EQ(kept.second, 2500U);
}

TEST(FormatBytesTest, BinaryThousandsRoundedHalfUp)
{
    // 1075 / 1024 is 1.0498 and rounds to 1.0, while 1076 / 1024 is 1.0508 and rounds to 1.1. The
    // unit is chosen before rounding: 1048575 is still below a megabyte, so it reads 1024.0 KB and
    // not 1.0 MB.
    std::pair<std::uint64_t, char const*> const cases[] = {{0, "0 B"}, {1023, "1023 B"}, {1024, "1.0 KB"},
        {1075, "1.0 KB"}, {1076, "1.1 KB"}, {1048575, "1024.0 KB"}, {1048576, "1.0 MB"}};
    for (auto const& [count, text] : cases) {
        SCOPED_TRACE(count);
        EXPECT_EQ(center::format_bytes(count), text);
    }
}

// A page whose content nests q, BT and a marked sequence, drawn through a
// second content stream named by index 1 of /Contents.
core::Document nesting_document()
{
    testkit::PdfBuilder builder;
    builder.add_object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    builder.add_object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    builder.add_object(
        3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents [5 0 R 4 0 R] /Resources << >> >>");
    // Two q operators face four Q operators. The first Q comes before any q and the last one after
    // both are closed, so the depth count meets a close with nothing open at either end.
    builder.add_stream(4, "", "Q q q /P <</MCID 0>> BDC 0 0 10 10 re f EMC Q Q Q");
    builder.add_stream(5, "", "0 g");
    builder.set_root({1, 0});
    return loaded(builder.build());
}

TEST(DescribeObjectTest, ContentStreamOperatorsByDepth)
{
    core::Document const document = nesting_document();
    auto const facts = object_facts::describe_object(document, 4, 0);
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->kind, object_facts::FactsKind::ContentStream);
    // The page is stored as an index from zero, while the texts shown to the user count from one;
    // hence 0 here and "page 1" in the location.
    EXPECT_EQ(facts->content_page, 0U);
    EXPECT_EQ(facts->location, "/Contents of page 1");
    ASSERT_TRUE(facts->ops);
    std::vector<std::pair<std::string, int>> depths;
    for (auto const& row : *facts->ops) {
        depths.emplace_back(row.name, row.depth);
    }
    // An opening operator is listed at the depth around it and raises the depth for what follows;
    // a closing one lowers the depth first, so it lines up with its partner. The q rows stand at 0
    // and 1, BDC at 2, re and f at 3, then EMC returns to 2 and the Q rows to 1 and 0. An
    // unmatched Q stays at 0 and never goes negative.
    std::vector<std::pair<std::string, int>> const expected {
        {"Q", 0}, {"q", 0}, {"q", 1}, {"BDC", 2}, {"re", 3}, {"f", 3}, {"EMC", 2}, {"Q", 1}, {"Q", 0}, {"Q", 0}};
    EXPECT_EQ(depths, expected);
    // Operands do not count: the stream's ten operators are the ten rows above, with numbers, /P
    // and its dictionary left out.
    EXPECT_EQ(facts->key_count_line, "Page 1's drawing instructions · 10 operators");
    EXPECT_EQ(facts->kind_line, "stream · page drawing");
    ASSERT_TRUE(facts->text_lines);
    EXPECT_EQ(facts->lines.back().kind, FactLineKind::StreamKeyword);
    ASSERT_TRUE(facts->span);
    // The path includes both ends, from the catalog down to the object that was asked for.
    EXPECT_EQ(facts->path.front(), (raw::ObjRef {1, 0}));
    EXPECT_EQ(facts->path.back(), (raw::ObjRef {4, 0}));
}

TEST(DescribeObjectTest, KindsAndTitles)
{
    // The minimal file already holds the catalog as object 1 and a page as object 3, so the
    // objects added here start at 4.
    testkit::PdfBuilder builder = testkit::PdfBuilder::minimal();
    builder.add_object(4, "<< /Type /Pages /Kids [] /Count 0 >>");
    builder.add_object(5, "<< /Foo 1 >>");
    builder.add_stream(6, "/Type /XObject /Subtype /Image /Width 3", "abc");
    builder.add_object(7, "[1 2 3]");
    builder.add_object(8, "42");
    builder.add_object(9, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    core::Document const document = loaded(builder.build());
    struct Case {
        std::uint32_t number;
        object_facts::FactsKind kind;
        char const* kind_name;
        char const* title;
    };
    // /Type counts as a key, which gives the Pages object three. Without /Type the name falls back
    // to Dictionary. The image has a width but no height, so the missing side shows as a question
    // mark. A null title means that the title is not compared.
    Case const cases[] = {
        {4, object_facts::FactsKind::TypedDictionary, "Pages", "Pages · 3 keys"},
        {5, object_facts::FactsKind::TypedDictionary, "Dictionary", "Dictionary · 1 keys"},
        {6, object_facts::FactsKind::Image, "Image", "Image · 3×?"},
        {7, object_facts::FactsKind::Array, "Array", "Array · 3 items"},
        {8, object_facts::FactsKind::Value, "Value", "A single value"},
        {9, object_facts::FactsKind::Font, "Font", "Font · Helvetica"},
        {3, object_facts::FactsKind::Page, "Page", nullptr},
    };
    for (Case const& each : cases) {
        SCOPED_TRACE(each.number);
        auto const facts = object_facts::describe_object(document, each.number, 0);
        ASSERT_TRUE(facts);
        EXPECT_EQ(facts->kind, each.kind);
        EXPECT_EQ(facts->kind_name, each.kind_name);
        if (each.title) {
            EXPECT_EQ(facts->key_count_line, each.title);
        }
    }
    // A number that the file does not define gives no facts at all, so callers must test the
    // result before they use it.
    EXPECT_FALSE(object_facts::describe_object(document, 99, 0));
    // The trailer's /Root refers to the catalog.
    auto const catalog = object_facts::describe_object(document, 1, 0);
    ASSERT_TRUE(catalog && !catalog->referrers.empty());
    EXPECT_EQ(catalog->referrers.front().key, "/Root");
    // A reference from the trailer has a key but no object to name, as the trailer is not a
    // numbered object. Code that lists referrers has to handle the missing object.
    EXPECT_FALSE(catalog->referrers.front().object);
    EXPECT_EQ(catalog->location, "/Root of the trailer");
    EXPECT_EQ(object_facts::trailer_keys_of(document, {1, 0}), (std::vector<std::string> {"/Root"}));
    // Object 9 exists but the trailer does not mention it, so the answer is an empty list.
    EXPECT_TRUE(object_facts::trailer_keys_of(document, {9, 0}).empty());
    auto const page = object_facts::describe_object(document, 3, 0);
    ASSERT_TRUE(page && page->preview);
    // For a page the preview carries a page index, again counted from zero.
    EXPECT_EQ(page->preview->page, 0U);
}

// Object 4 is changed in the second revision, object 5 added there.
TEST(DescribeObjectTest, RevisionsLookedAt)
{
    testkit::PdfBuilder builder = testkit::PdfBuilder::minimal();
    builder.add_object(4, "<< /Old true >>");
    // What is added from here on belongs to the second revision, which has index 1; the objects
    // before it form revision 0.
    builder.begin_revision();
    builder.add_object(4, "<< /New true /Other 5 0 R >>");
    builder.add_object(5, "<< /Added true >>");
    core::Document const document = loaded(builder.build());
    // With no revision given, the newest state is described: object 4 was replaced, and the change
    // is dated to revision 1.
    auto const newest = object_facts::describe_object(document, 4, 0);
    ASSERT_TRUE(newest);
    EXPECT_TRUE(newest->replaced_earlier);
    EXPECT_EQ(newest->changed_in, 1U);
    // The fourth argument asks for the object as it stood in revision 0. Referrers are not
    // gathered for an old state, and the path holds nothing but the object itself.
    auto const older = object_facts::describe_object(document, 4, 0, 0);
    ASSERT_TRUE(older);
    EXPECT_TRUE(older->older_revision);
    EXPECT_FALSE(older->replaced_earlier);
    EXPECT_TRUE(older->referrers.empty());
    EXPECT_EQ(older->path, (std::vector<raw::ObjRef> {{4, 0}}));
    // One key proves that the old value was read, since the newer dictionary has two.
    EXPECT_EQ(older->key_count_line, "Dictionary · 1 keys");
    // Object 5 first appears in revision 1, so looking it up in revision 0 finds nothing, although
    // the document as a whole has it.
    EXPECT_FALSE(object_facts::describe_object(document, 5, 0, 0));
    auto const added = object_facts::describe_object(document, 5, 0);
    ASSERT_TRUE(added);
    EXPECT_EQ(added->location, "/Other of 4 0 R");
}

// A ring of 300 dictionaries that refer to one another, not reachable from
// the trailer: the search gives up after its bound.
TEST(DescribeObjectTest, PathSearchIsBoundedOnACycle)
{
    testkit::PdfBuilder builder = testkit::PdfBuilder::minimal();
    constexpr std::uint32_t ring = 300;
    for (std::uint32_t i = 0; i < ring; ++i) {
        // The objects are numbered 10 to 309. The modulo closes the ring: for i = 299 it gives 10
        // + 300 % 300, so object 309 refers back to object 10 and each one has a referrer.
        builder.add_object(10 + i, fmt::format("<< /Next {} 0 R >>", 10 + (i + 1) % ring));
    }
    core::Document const document = loaded(builder.build());
    auto const facts = object_facts::describe_object(document, 10, 0);
    ASSERT_TRUE(facts);
    // When the catalog is not found, the path falls back to the object alone instead of being
    // empty or holding a part of the ring.
    EXPECT_EQ(facts->path, (std::vector<raw::ObjRef> {{10, 0}}));
}

// The value lines put back together give the rows `quorven-cli node`
// prints for every object of two corpus files.
TEST(DescribeObjectTest, ValueLinesRebuildTheNodeRowsOnCorpusFiles)
{
    auto const folder = testkit::corpus_dir();
    if (!folder) {
        // The skip macro returns from the test, so the folder is only dereferenced below when it
        // is there.
        GTEST_SKIP() << "corpus not available";
    }
    for (char const* name :
        {"tagged/pdfium__tagged_table.pdf", "structure/pdf20ex__PDF_2.0_via_incremental_save.pdf"}) {
        SCOPED_TRACE(name);
        auto bytes = testkit::read_file(*folder / name);
        ASSERT_TRUE(bytes);
        core::Document const document = loaded(std::move(*bytes));
        for (auto const& [reference, object] : document.objects.objects) {
            auto const facts = object_facts::describe_object(document, reference.num, reference.generation);
            // The inspector rows come by a route of their own and serve as the reference. The
            // facts lines split the same values into text and links, and the comparison checks
            // that nothing was lost in the split.
            auto const props
                = core::inspector_rows(document, core::SelectionTarget {core::SelectionTarget::Object {reference}});
            ASSERT_TRUE(facts && props);
            auto const rows = object_facts::value_rows(*props);
            std::vector<std::string> entries;
            for (FactLine const& line : facts->lines) {
                // Brackets and the stream keyword are added for display and have no row to match,
                // so only entries are put back together.
                if (line.kind != FactLineKind::Entry) {
                    continue;
                }
                std::string text;
                for (FactRun const& run : line.runs) {
                    if (auto const* piece = std::get_if<TextRun>(&run)) {
                        text += piece->text;
                    } else {
                        // Single spaces are enough to restore the source text, because a reference
                        // written with other spacing is never made into a link.
                        text += fmt::format(
                            "{} {} R", std::get<raw::ObjRef>(run).num, std::get<raw::ObjRef>(run).generation);
                    }
                }
                entries.push_back(text);
            }
            // This has to stop the test on a mismatch, as the loop below uses one index for both
            // lists.
            ASSERT_EQ(entries.size(), rows.size());
            for (std::size_t i = 0; i < rows.size(); ++i) {
                EXPECT_EQ(entries[i], rows[i].second);
            }
            // Decoded streams match qpdf's filtered data, byte count and
            // text lines.
            if (facts->stream && facts->stream->complete && facts->stream->decoded) {
                auto const filtered = testkit::qpdf_filtered_stream(*folder / name, reference.num);
                // qpdf may give no data for a stream; the check is then passed over for that
                // object and not counted as a failure.
                if (filtered) {
                    SCOPED_TRACE(reference.num);
                    EXPECT_EQ(facts->stream->decoded_len, filtered->size());
                    // Streams with more lines than the limit skip the line comparison, but their
                    // byte count has been checked already.
                    if (facts->text_lines && facts->line_count <= object_facts::max_text_lines) {
                        auto const expected = object_facts::text_of(raw::as_bytes(*filtered));
                        ASSERT_TRUE(expected);
                        EXPECT_EQ(*facts->text_lines, expected->first);
                    }
                }
            }
        }
    }
}

TEST(RawBytesTest, RowTextsAndRanges)
{
    // Seventeen bytes make one full row of sixteen and a second row with a single byte. The fill
    // runs from 0x41 to 0x51, the letters A to Q.
    std::array<std::uint8_t, 17> bytes {};
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(0x41 + i);
    }
    // The first four bytes are replaced by edge cases for the character column: 0, 127 and 255 are
    // not printable ASCII and show as dots, while 32 is printable and shows as a real space.
    bytes[0] = 0;
    bytes[1] = 127;
    bytes[2] = 255;
    bytes[3] = 32;
    auto const row = center::object_view::raw_row_text(4096, raw::ByteView(bytes).first(16));
    // 4096 is 0x1000, padded to eight hexadecimal digits. The hex column has a wider gap after the
    // eighth byte.
    EXPECT_EQ(row.offset, "00001000");
    EXPECT_EQ(row.hex, "00 7f ff 20 45 46 47 48  49 4a 4b 4c 4d 4e 4f 50");
    EXPECT_EQ(row.chars, "... EFGHIJKLMNOP");
    auto const tail = center::object_view::raw_row_text(16, raw::ByteView(bytes).subspan(16));
    // The last byte is 0x41 + 16 = 0x51. A short row ends after its bytes and is not padded to
    // full width.
    EXPECT_EQ(tail.hex, "51");

    using center::object_view::raw_range;
    // The last argument is the file size, and a range that runs past it is cut: with 40 bytes the
    // end becomes 40, not 50.
    EXPECT_EQ(raw_range({10, 50}, std::nullopt, 40).end, 40U);
    EXPECT_FALSE(raw_range({10, 50}, raw::Span {20, 30}, 100).whole_file);
    // The wanted span starts at 5, before the range at 10, so showing the range alone would hide
    // part of it. The result widens to the whole file, 0 to 100.
    auto const outside = raw_range({10, 50}, raw::Span {5, 30}, 100);
    EXPECT_TRUE(outside.whole_file);
    EXPECT_EQ(outside.first, 0U);
    EXPECT_EQ(outside.end, 100U);
}

// Four million rows at 22 points: the last row's top is exact in doubles.
TEST(RawBytesTest, LastRowOfSixtyFourMebibytesIsExact)
{
    using namespace center::object_view;
    // 64 MiB in rows of 16 bytes gives 4,194,304 rows.
    constexpr std::uint64_t rows = (std::uint64_t {64} << 20U) / 16U;
    constexpr double pitch = 22.0;
    constexpr double height = 500.0;
    double const limit = max_offset(height, pitch, rows);
    auto const [first, last] = visible_rows(limit, height, pitch, rows);
    // The upper bound is one past the last visible row, so at the end of the scroll range it
    // equals the row count.
    EXPECT_EQ(last, rows);
    // The content is 4,194,304 × 22 = 92,274,688 points high, so the limit is 92,274,188 and the
    // last row starts at 92,274,666. The difference is 478, which is 500 - 22. Doubles hold these
    // whole numbers exactly; a float, with its 24-bit significand, could not hold all of them at
    // this size.
    EXPECT_EQ(static_cast<double>(rows - 1) * pitch - limit, height - pitch);
    // A height of 500 holds about 22.7 rows, so the first visible row lies more than 20 before the
    // end.
    EXPECT_LT(first, rows - 20);
}

TEST(OperandTokensTest, NamesStringsNumbersAndCharacters)
{
    // Puts brackets around each token, so the expected strings show where the cuts fall and that
    // the spaces between operands come back as tokens too.
    auto joined = [](std::string_view text) {
        std::string out;
        for (auto const& token : center::object_view::operand_tokens(text)) {
            out += fmt::format("[{}]", token.text);
        }
        return out;
    };
    EXPECT_EQ(joined("/F1 12"), "[/F1][ ][12]");
    // Balanced parentheses inside a string do not end it, so (a(b)c) is one token. In the next
    // case an escaped parenthesis does not close the string either.
    EXPECT_EQ(joined("(a(b)c) -1.5 .5"), "[(a(b)c)][ ][-1.5][ ][.5]");
    EXPECT_EQ(joined("(a\\)b)"), "[(a\\)b)]");
    // A hexadecimal string is cut into its two delimiters and the digits between them, unlike a
    // string in parentheses, which stays whole.
    EXPECT_EQ(joined("<41>"), "[<][41][>]");
    EXPECT_EQ(joined("/"), "[/]");
}

TEST(ObjectHeaderTest, PillsAndCard)
{
    // The same record is filled in step by step, and each text is checked against the fields set
    // so far, so the order of these assignments matters.
    object_facts::StreamFacts stream;
    stream.encoded_len = 12;
    EXPECT_EQ(center::object_view::stream_pill_text(stream), "no filter · 12 B");
    stream.filters = {"FlateDecode"};
    // A filter is named but nothing has been decoded yet, so the pill says partial in place of a
    // size.
    EXPECT_EQ(center::object_view::stream_pill_text(stream), "FlateDecode · 12 B → partial");
    stream.decoded = true;
    stream.complete = true;
    stream.decoded_len = 2048;
    EXPECT_EQ(center::object_view::stream_pill_text(stream), "FlateDecode · 12 B → 2.0 KB");
    EXPECT_EQ(center::object_view::binary_card_text(stream),
        "12 B stored with FlateDecode, 2.0 KB after decoding. Bytes are not listed here; switch to Raw bytes to see "
        "them.");
    object_facts::ObjectFacts facts;
    facts.stream = stream;
    // A negative length cannot be a real one and is reported as missing. The actual figure comes
    // from encoded_len, which is still 12.
    facts.stream->declared_length = -5;
    EXPECT_EQ(center::object_view::length_note(facts), "Declared missing, actual 12 B");
    facts.stream->declared_length = 1234;
    // Lengths in the note are given in full bytes with a thousands separator, not rounded to KB as
    // in the pills.
    EXPECT_EQ(center::object_view::length_note(facts), "Declared 1,234 B, actual 12 B");
}

using components::object_preview::PreviewChip;

TEST(PreviewFactsTest, ByKind)
{
    core::visual::ImageVisual image;
    image.width = 640;
    image.height = 480;
    image.bits_per_component = 8;
    image.color_space = "DeviceRGB";
    image.has_smask = true;
    // The record holds the object's reference, its visual and a page index; an image has no page,
    // so the last part is empty.
    auto const image_facts = components::object_preview::preview_facts({{1, 0}, image, std::nullopt});
    EXPECT_EQ(image_facts.headline, "640 × 480 px · 8 bpc · DeviceRGB");
    EXPECT_EQ(image_facts.chips, (std::vector<PreviewChip> {{"DeviceRGB"}, {"8 bpc"}, {"SMask"}}));
    EXPECT_EQ(image_facts.status.text, "640 × 480 px");

    auto font = std::make_shared<core::visual::FontVisual>();
    font->kind = core::visual::FontVisualKind::NotEmbedded;
    font->facts.subtype = "Type1";
    font->facts.base_font = "Helvetica";
    // The visual holds the font through a shared pointer to const, hence the explicit conversion
    // before it can go into the variant.
    auto const font_facts = components::object_preview::preview_facts(
        {{2, 0}, core::visual::ObjectVisual {std::shared_ptr<core::visual::FontVisual const>(font)}, std::nullopt});
    // The true flag marks a chip as a warning. Only the missing font program is one; being a
    // standard 14 font is plain information.
    EXPECT_EQ(font_facts.chips,
        (std::vector<PreviewChip> {{"Type1 · Helvetica"}, {"not embedded", true}, {"standard 14 font"}}));
    EXPECT_TRUE(font_facts.status.warning);

    core::visual::FormVisual form;
    form.area = {0, 0, 100.5, 50};
    EXPECT_EQ(
        components::object_preview::preview_facts({{3, 0}, form, std::nullopt}).headline, "100.5 × 50 pt at 0, 0");

    // Shading type 2 is axial and function type 2 exponential in the PDF format, and the chips
    // give both the number and the word.
    core::visual::ShadingVisual shading;
    shading.shading_type = 2;
    shading.function_type = 2;
    shading.stops.resize(2);
    auto const shading_facts = components::object_preview::preview_facts({{4, 0}, shading, std::nullopt});
    EXPECT_EQ(shading_facts.headline, "axial · 2 stops");
    EXPECT_EQ(shading_facts.chips,
        (std::vector<PreviewChip> {{"Type 2 · axial"}, {"Extend false false"}, {"Function 2 · exponential"}}));

    // Without a visual, the page index makes the record a page preview; index 2 is shown as page
    // 3.
    auto const page = components::object_preview::preview_facts({{5, 0}, std::nullopt, 2});
    EXPECT_EQ(page.headline, "page 3, as on the canvas");

    EXPECT_EQ(components::object_preview::code_count_text(0), "none on the pages");
    // Only the exact standard names count. Helvetica is one of the fourteen, but a name that
    // merely begins with it is not.
    EXPECT_FALSE(components::object_preview::is_standard14("Helvetica-Narrow"));
    // Fractions are written with two decimals and no zero before the point, so -0.25 becomes
    // "-.25"; a whole number such as -2.0 loses its decimals altogether.
    EXPECT_EQ(components::object_preview::short_number(0.5), ".50");
    EXPECT_EQ(components::object_preview::short_number(-0.25), "-.25");
    EXPECT_EQ(components::object_preview::short_number(-2.0), "-2");
}

// What the stage draws where a preview is no picture: a font without its
// program explains itself, swatches of what is no colour space wait as a
// pending preview does, and the gaps of a swatch grid name the object.
TEST(PreviewStageTest, NotEmbeddedCardPendingSwatchesAndGridTooltips)
{
    using components::object_preview::StageMode;
    testkit::GuiFrames gui;
    // Finds an accessibility node of the drawn frame by a part of its name, or gives null. This
    // lets the test read what was painted without comparing pixels. The pointer leads into the
    // frame's own list, so it is used before another frame is drawn.
    auto node_named = [](std::string_view part) -> platform::a11y::Node const* {
        auto const& nodes = platform::a11y::frame_nodes();
        auto const found = std::ranges::find_if(
            nodes, [&](platform::a11y::Node const& node) { return node.name.find(part) != std::string::npos; });
        return found == nodes.end() ? nullptr : &*found;
    };
    auto font = std::make_shared<core::visual::FontVisual>();
    font->kind = core::visual::FontVisualKind::NotEmbedded;
    object_facts::PreviewVisual const font_visual {
        {2, 0}, core::visual::ObjectVisual {std::shared_ptr<core::visual::FontVisual const>(font)}, std::nullopt};
    for (StageMode const mode : {StageMode::Fit, StageMode::Compact}) {
        SCOPED_TRACE(static_cast<int>(mode));
        gui.frame([&] {
            ImGui::SetCursorScreenPos({0.0F, 0.0F});
            (void)components::object_preview::paint_stage(previews::NotEmbedded {}, font_visual, mode, 400.0F, 300.0F);
        });
        platform::a11y::Node const* card = node_named("Not embedded");
        ASSERT_NE(card, nullptr);
        // The explanation belongs to the large stage only: it must be present in Fit and absent in
        // Compact. The specimen line below has to appear in both.
        EXPECT_EQ(card->name.find("Readers substitute their own font") != std::string::npos, mode == StageMode::Fit)
            << card->name;
        EXPECT_NE(card->name.find("Aa Bb Cc 0123\nfallback specimen \u00B7 not the file's font"), std::string::npos)
            << card->name;
    }

    // The visual is an image but the finished preview holds swatches, a pairing that does not fit
    // together and must not be painted as the image.
    core::visual::ImageVisual image;
    image.width = 4;
    image.height = 4;
    previews::Swatches swatches;
    swatches.colours = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}};
    gui.frame([&] {
        ImGui::SetCursorScreenPos({0.0F, 0.0F});
        (void)components::object_preview::paint_stage(
            previews::Ready {swatches}, {{3, 0}, image, std::nullopt}, StageMode::Fit, 400.0F, 300.0F);
    });
    EXPECT_NE(node_named("Rendering preview\u2026"), nullptr) << "swatches are no picture of an image";

    core::visual::ColorSpaceVisual space;
    space.family = "DeviceRGB";
    space.swatches = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    object_facts::PreviewVisual const space_visual {{7, 0}, space, std::nullopt};
    // Moves the pointer and draws three frames, then reads the tooltip. The long middle frame lets
    // time pass while the pointer rests, and the tracking call has to run inside each frame before
    // the stage is painted.
    auto hover = [&](float x, float y) {
        gui.pointer(x, y);
        for (float const seconds : {0.05F, 0.5F, 0.05F}) {
            gui.frame(
                [&] {
                    components::track_pointer_for_tooltips();
                    ImGui::SetCursorScreenPos({0.0F, 0.0F});
                    (void)components::object_preview::paint_stage(
                        previews::Ready {swatches}, space_visual, StageMode::Fit, 400.0F, 300.0F);
                },
                seconds);
        }
        return components::object_preview::stage_tooltip_text();
    };
    // Swatches of 40 points from (24, 36), 8 points apart.
    EXPECT_EQ(hover(44.0F, 56.0F), "Swatch 0 \u00B7 #FF0000");
    EXPECT_EQ(hover(68.0F, 56.0F), "Preview of 7 0 R");
    EXPECT_EQ(hover(140.0F, 56.0F), "Swatch 2 \u00B7 #0000FF");
    // The same swatches are accepted for a colour space, so the waiting text seen for the image
    // must be gone.
    EXPECT_EQ(node_named("Rendering preview"), nullptr);
}

// A CIDFont draws only through its Type0 parent: its glyphs are set in the
// parent, with the codes the parent shows on the page.
TEST(PreviewPagesTest, ADescendantFontIsSetInItsParent)
{
    // The page shows the string <00010002> in font 11, which with Identity-H reads as the two-byte
    // codes 0001 and 0002. The embedded font program is four bytes long, which is enough because
    // the test reads the source of the preview pages and renders nothing.
    core::Document const document = loaded(testkit::PdfBuilder {}
            .add_object(1, "<< /Type /Catalog /Pages 2 0 R >>")
            .add_object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
            .add_object(3,
                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R"
                " /Resources << /Font << /F1 11 0 R >> >> >>")
            .add_stream(4, "", "BT /F1 10 Tf 10 10 Td <00010002> Tj ET")
            .add_object(
                11, "<< /Type /Font /Subtype /Type0 /BaseFont /Cid /Encoding /Identity-H /DescendantFonts [12 0 R] >>")
            .add_object(12,
                "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Cid /CIDSystemInfo << /Registry (Adobe) "
                "/Ordering (Identity) /Supplement 0 >> /FontDescriptor 13 0 R >>")
            .add_object(13, "<< /Type /FontDescriptor /FontName /Cid /Flags 32 /FontFile2 14 0 R >>")
            .add_stream(14, "/Length1 4", "true")
            .set_root(raw::ObjRef {1, 0})
            .build());
    // Asks for object 12, the descendant, which the page never names itself; the codes can only be
    // found by way of object 11.
    auto const visual = core::visual::object_visual(document, {12, 0});
    ASSERT_TRUE(visual);
    auto const& font = *std::get<std::shared_ptr<core::visual::FontVisual const>>(*visual);
    EXPECT_EQ(font.used_count, 2U);
    auto const pages = previews::preview_pages(document, document.raw, *visual, {12, 0});
    ASSERT_TRUE(pages);
    ASSERT_EQ(pages->size(), 2U);
    for (auto const& page : *pages) {
        // The resources must name the parent, object 11, although the preview was requested for
        // object 12.
        EXPECT_NE(page.resources.find("11 0 R"), std::string::npos) << page.resources;
    }
    EXPECT_NE(raw::as_text(pages->front().content).find("<0001>"), std::string::npos);
}

TEST(PreviewPagesTest, AxialStripAndSwatchGrid)
{
    // The document is only needed as an argument here; the visuals are made by hand and do not
    // occur in it.
    core::Document const document = nesting_document();
    core::visual::ShadingVisual shading;
    shading.axis = std::array<double, 4> {100, 0, 100, 300};
    auto const pages = previews::preview_pages(document, document.raw, shading, {12, 0});
    ASSERT_TRUE(pages);
    // The axis runs upwards from (100, 0) to (100, 300) and is turned to lie flat. The matrix maps
    // (x, y) to (y, 118.75 - x), so the ends land on (0, 18.75) and (300, 18.75), the middle line
    // of a strip 37.5 high, an eighth of its length.
    EXPECT_EQ(raw::as_text(pages->front().content), "q 0 -1 1 0 0 118.75 cm /QuorvenObject sh Q");
    EXPECT_EQ(pages->front().media_box, (std::array<double, 4> {0, 0, 300, 37.5}));

    // Both ends of the axis coincide, so there is no length to build a strip from, and without a
    // bounding box there is no other area to draw. An error comes back instead of an empty page.
    shading.axis = std::array<double, 4> {5, 5, 5, 5};
    auto const mesh = previews::preview_pages(document, document.raw, shading, {12, 0});
    ASSERT_FALSE(mesh);
    EXPECT_EQ(mesh.error().kind, previews::ErrorKind::MeshWithoutBBox);

    core::visual::ColorSpaceVisual space;
    space.columns = 4;
    space.swatches.assign(10, {1.0});
    space.icc_profile = true;
    auto const grid = previews::preview_pages(document, document.raw, space, {7, 0});
    ASSERT_TRUE(grid);
    // Ten swatches in four columns need three rows. With squares of 20, gaps of 4 and a margin of
    // 12, the width is 4 × 20 + 3 × 4 + 24 = 116 and the height 3 × 20 + 2 × 4 + 24 = 92.
    EXPECT_EQ(grid->front().media_box, (std::array<double, 4> {0, 0, 116, 92}));
    std::string const content(raw::as_text(grid->front().content));
    // Rows are filled from the top, while PDF coordinates rise upwards: the first row is at y = 92
    // - 12 - 20 = 60 and the next at 36. The tenth swatch is in the third row, second column, at x
    // = 12 + 24 = 36 and y = 12.
    EXPECT_TRUE(content.starts_with("/QuorvenObject cs 1 scn 12 60 20 20 re f\n"));
    EXPECT_NE(content.find("scn 12 36 20 20"), std::string::npos);
    EXPECT_TRUE(content.ends_with("scn 36 12 20 20 re f\n"));
    // Object 7 is the profile stream itself, so it has to be wrapped in an ICCBased array before
    // it can serve as a colour space.
    EXPECT_EQ(grid->front().resources, "<< /ColorSpace << /QuorvenObject [/ICCBased 7 0 R] >> >>");

    core::visual::ImageVisual image;
    image.width = 5000;
    image.height = 1000;
    auto const big = previews::preview_pages(document, document.raw, image, {9, 0});
    ASSERT_TRUE(big);
    // The longer side is 5000, so the rendering is held to 2048 pixels, which bounds the size of
    // the bitmap.
    EXPECT_EQ(std::get<render::preview::LongestSide>(big->front().size).pixels, 2048U);
}

TEST(PreviewStateTest, MostRecentlyUsedAndFailuresCached)
{
    previews::PreviewState state;
    // Stores results for objects 0 to 24. The list keeps its oldest entry at the front, so one
    // result too many pushes out object 0 and leaves object 1 first.
    for (std::uint32_t i = 0; i < 25; ++i) {
        previews::store_result(state, {{i, 0}, previews::Preview {previews::Swatches {}}});
    }
    ASSERT_EQ(state.results.size(), previews::max_results);
    EXPECT_EQ(state.results.front().object, (raw::ObjRef {1, 0}));

    // Requests for stored objects never reach a worker, failures included.
    previews::store_result(state, {{30, 0}, previews::make_error(previews::ErrorKind::Stopped)});
    auto const bytes = raw::share_bytes(raw::Bytes {'%'});
    // The maker passed here returns an empty function, which could not produce a renderer. The
    // answer must therefore come from the stored failure, and the worker must still be unstarted
    // afterwards.
    auto const status = previews::request_preview(
        state, bytes, {{30, 0}, std::nullopt, 0}, [] { return std::function<previews::PreviewRenderer()> {}; });
    ASSERT_TRUE(std::holds_alternative<previews::Failed>(status));
    EXPECT_EQ(std::get<previews::Failed>(status).sentence, "The preview thread stopped.");
    EXPECT_EQ(state.worker, previews::WorkerState::NotStarted);
    // A result for a stored object replaces its entry.
    previews::store_result(state, {{30, 0}, previews::Preview {previews::Swatches {}}});
    EXPECT_EQ(std::ranges::count(state.results, raw::ObjRef {30, 0}, &previews::StoredResult::object), 1);
}

TEST(PreviewStateTest, TwoPanelsInOneFrameSendOneRequest)
{
    previews::PreviewState state;
    auto const bytes = raw::share_bytes(raw::Bytes {'%'});
    // The worker waits until the test lets it answer.
    auto gate = std::make_shared<std::atomic<bool>>(false);
    // Three layers: make returns a factory, the factory returns a renderer, and the renderer
    // answers one request at a time. The renderer holds its answer back until the gate opens, so
    // the request is sure to be pending during the first checks.
    auto make = [gate] {
        return std::function<previews::PreviewRenderer()>([gate]() -> previews::PreviewRenderer {
            return [gate](previews::PreviewRequest const&) -> previews::Outcome {
                while (!gate->load()) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                return previews::make_error(previews::ErrorKind::NoTextWithFont);
            };
        });
    };
    object_facts::PreviewVisual const visual {{4, 0}, std::nullopt, 0};
    // The first call sends the request. The second finds it pending and must not send it again,
    // which the count of 1 confirms.
    EXPECT_TRUE(std::holds_alternative<previews::Pending>(previews::request_preview(state, bytes, visual, make)));
    EXPECT_TRUE(std::holds_alternative<previews::Pending>(previews::request_preview(state, bytes, visual, make)));
    EXPECT_EQ(state.sent, 1U);
    // The gate opens before the first ASSERT, since an early return would leave the worker waiting
    // in its loop.
    gate->store(true);
    // Results reach the state only when poll_results is called, so the test polls as a frame loop
    // would. The limit of 2000 rounds lets it fail instead of hanging if no answer arrives.
    for (int i = 0; i < 2000 && !state.pending.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        previews::poll_results(state);
    }
    auto const status = previews::request_preview(state, bytes, visual, make);
    ASSERT_TRUE(std::holds_alternative<previews::Failed>(status));
    EXPECT_EQ(std::get<previews::Failed>(status).sentence,
        "The document shows no text with this font and its widths name no character.");
    // The failure was stored like any other result, so asking again after it does not start
    // another rendering.
    EXPECT_EQ(state.sent, 1U);
}

TEST(PreviewStateTest, NoDocumentIsPendingWithoutAWorker)
{
    previews::PreviewState state;
    // Null bytes mean that no document is open. The request is neither an error nor work for a
    // thread; it just waits.
    auto const status = previews::request_preview(
        state, nullptr, {{4, 0}, std::nullopt, 0}, [] { return std::function<previews::PreviewRenderer()> {}; });
    EXPECT_TRUE(std::holds_alternative<previews::Pending>(status));
    EXPECT_EQ(state.worker, previews::WorkerState::NotStarted);
}

TEST(PreviewErrorTest, Sentences)
{
    previews::PreviewError encrypted = previews::make_error(previews::ErrorKind::PageBuildFailed);
    // Causes are joined to the sentence after a colon, and the full stop is added at the end, so a
    // cause is written without one.
    encrypted.causes.emplace_back("the file is encrypted");
    EXPECT_EQ(previews::failure_sentence(encrypted), "Cannot build the preview page: the file is encrypted.");
    EXPECT_EQ(previews::failure_sentence(previews::make_error(previews::ErrorKind::Crashed)),
        "The renderer crashed on this object.");
}

TEST(ImageScaleTest, WholeMultiplesWhenEnlarged)
{
    using components::object_preview::StageMode;
    // At two pixels per point the stage is 800 pixels wide, and a scale of 8 would fill it from
    // edge to edge. The result is the whole multiple 7, so each source pixel covers an equal block
    // of screen pixels.
    float const s = components::object_preview::image_scale(StageMode::Fit, 100, 100, 50, 400, 300, 2.0F);
    EXPECT_EQ(s, 7.0F);
    EXPECT_EQ(components::object_preview::image_caption(100, 50, s), "100 × 50 px · shown ×7 · nearest");
    EXPECT_EQ(components::object_preview::image_caption(640, 480, 0.5F), "640 × 480 px · shown ×0.5 · nearest");
    // An image too large for the stage is reduced, and there the scale may be a fraction.
    EXPECT_LT(components::object_preview::image_scale(StageMode::Fit, 2048, 5000, 1000, 400, 300, 1.0F), 1.0F);
    // The rendered preview is 2048 pixels wide for an image of 4096, so one preview pixel per
    // screen pixel corresponds to 2048 / 4096 = 0.5 of the image.
    EXPECT_FLOAT_EQ(
        components::object_preview::image_scale(StageMode::OneToOne, 2048, 4096, 1000, 400, 300, 1.0F), 0.5F);
}

TEST(ImageScaleTest, CompactChipTellsTheScaleOrTheStatus)
{
    using components::object_preview::PreviewChip;
    components::object_preview::PreviewFacts facts;
    facts.status = {"not embedded", true};
    struct Case {
        bool image;
        float scale;
        PreviewChip expected;
    };
    // An image shows its scale even though the facts carry a warning, and other kinds show the
    // status and ignore the scale. A third is cut to two decimals, and 2.0 is written without any.
    for (Case const& test : {Case {true, 2.0F, {"×2 · nearest", false}}, Case {true, 0.5F, {"×0.5 · nearest", false}},
             Case {true, 1.0F / 3.0F, {"×0.33 · nearest", false}}, Case {false, 2.0F, {"not embedded", true}}}) {
        SCOPED_TRACE(test.scale);
        EXPECT_EQ(components::object_preview::compact_chip({test.image, test.scale}, facts), test.expected);
    }
}

TEST(ObjectMenuTest, ActionsByTarget)
{
    using components::ObjectAction;
    state::AppState state;
    using core::SelectionTarget;
    EXPECT_EQ(components::object_menu_actions(state, SelectionTarget {SelectionTarget::Group {}}),
        (std::vector<ObjectAction> {ObjectAction::CopyId}));
    // With no document open there is nothing to export, so even the document target offers only
    // its id; once one is open, the JSON action joins it.
    EXPECT_EQ(components::object_menu_actions(state, SelectionTarget {SelectionTarget::Document {}}),
        (std::vector<ObjectAction> {ObjectAction::CopyId}));
    state.document.emplace(state::OpenDocument {nesting_document(), "/tmp/a.pdf", {}, {}, {}, false});
    EXPECT_EQ(components::object_menu_actions(state, SelectionTarget {SelectionTarget::Document {}}),
        (std::vector<ObjectAction> {ObjectAction::CopyId, ObjectAction::CopyJson}));
    SelectionTarget const stream {SelectionTarget::Object {{4, 0}}};
    EXPECT_EQ(components::object_menu_actions(state, stream),
        (std::vector<ObjectAction> {ObjectAction::ShowInTree, ObjectAction::Object, ObjectAction::RawBytes,
            ObjectAction::CopyId, ObjectAction::CopyJson}));
    // The menu reads cached facts and does not work them out itself. Without them it cannot know
    // that object 4 is a stream, so the list above has no stream action.
    auto facts = object_facts::describe_object(state.document->document, 4, 0);
    state.document->object_view.facts = state::ObjectViewState::CachedFacts {
        stream, std::make_shared<object_facts::ObjectFacts const>(std::move(*facts)), std::nullopt};
    // Index 3 held CopyId before the facts were cached; the stream action now comes in right after
    // RawBytes and moves the copy actions down.
    EXPECT_EQ(components::object_menu_actions(state, stream).at(3), ObjectAction::StreamBytes);

    auto const json = components::target_json(state, stream);
    ASSERT_TRUE(json);
    // The id is built from kind, number and generation, and the text ends at the closing brace
    // with no line break after it.
    EXPECT_TRUE(json->starts_with("{\n  \"id\": \"obj:4:0\""));
    EXPECT_EQ(json->back(), '}');
}

TEST(OpenRawBytesTest, SwitchesModeAndDrawer)
{
    state::AppState state;
    testkit::show_sample(state);
    state.navigator.tab = state::NavigatorTab::Objects;
    state.drawer.open = false;
    // Without a span there is no place to scroll to. The mode and the drawer's tab change, but a
    // drawer that was closed stays closed while the Objects tab is already in front.
    center::open_raw_bytes(state, std::nullopt);
    EXPECT_TRUE(state.document->object_view.raw_bytes);
    EXPECT_FALSE(state.document->object_view.scroll_to_scope);
    EXPECT_EQ(state.drawer.tab, state::DrawerTab::References);
    EXPECT_FALSE(state.drawer.open);

    // The second call starts from another tab and also passes a span: the navigator returns to
    // Objects, the drawer opens and a scroll to the span is requested.
    state.navigator.tab = state::NavigatorTab::Tags;
    center::open_raw_bytes(state, raw::Span {4, 8});
    EXPECT_EQ(state.navigator.tab, state::NavigatorTab::Objects);
    EXPECT_TRUE(state.drawer.open);
    EXPECT_TRUE(state.document->object_view.scroll_to_scope);
}

} // namespace
} // namespace quorven::app

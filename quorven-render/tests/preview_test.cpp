/*
 * Checks previews of single PDF objects, from the layout of a sample page to its rendered pixels.
 * Small PDF files are built in memory, a `PreviewPage` names an object of such a file in its
 * resources, and `object_page_document` renders it; the tests then compare single pixels, sizes or
 * the exact error. The helpers that compute boxes, font samples and swatch colours are checked
 * against figures worked out by hand. Each test loads its own document, so the tests share no
 * state and can run in any order.
 */
#include <quorven/render/preview.h>

#include <quorven/core/engine.h>

#include "render_fixtures.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <limits>
#include <string>
#include <vector>

namespace quorven::render::preview {
namespace {

using testing_support::load;
using testing_support::pixel;

// A one-page file whose objects 10 and up are what the previews draw: a red
// image of 2 by 2 pixels (10), a JPEG image whose data is not JPEG (11), a
// Type 3 font whose glyph "a" is a filled square (12), a TrueType font whose
// embedded program is not a font (13, program 14), and a Type 1 font named
// for a standard font, without a program (15).
raw::Bytes objects_file()
{
    // The page tree does not lead to objects 10 and up, so a preview has to name them by number.
    // The red image passes its length of 12 explicitly, because its data holds zero bytes that
    // would end a plain C string.
    testkit::PdfBuilder builder;
    builder.add_object(1, "<< /Type /Catalog /Pages 2 0 R >>")
        .add_object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
        .add_object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R >>")
        .add_stream(4, "", "0 0 m 10 10 l S")
        .add_stream(10, " /Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8",
            std::string("\xff\x00\x00\xff\x00\x00\xff\x00\x00\xff\x00\x00", 12))
        .add_stream(11,
            " /Type /XObject /Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter "
            "/DCTDecode",
            "this is not a JPEG stream at all, only text")
        .add_object(12,
            "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] /CharProcs << "
            "/a 16 0 R >> /Encoding << /Type /Encoding /Differences [97 /a] >> /FirstChar 97 /LastChar 97 /Widths "
            "[1000] /Resources << >> >>")
        .add_stream(16, "", "1000 0 0 0 1000 1000 d1 0 0 1000 1000 re f")
        .add_object(13,
            "<< /Type /Font /Subtype /TrueType /BaseFont /NotAFont /FirstChar 97 /LastChar 97 /Widths [500] "
            "/FontDescriptor 17 0 R >>")
        .add_object(17,
            "<< /Type /FontDescriptor /FontName /NotAFont /Flags 32 /FontBBox [0 0 1000 1000] /ItalicAngle 0 /Ascent "
            "800 /Descent -200 /CapHeight 700 /StemV 80 /FontFile2 14 0 R >>")
        .add_stream(14, "", "garbage where a TrueType program should be")
        .add_object(15, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
        .set_root(raw::ObjRef {1, 0});
    return builder.build();
}

PreviewPage image_page(std::uint32_t number, PreviewSize size)
{
    // The `cm` operator stretches the unit square of the image to 100 by 100 points, which fills
    // the whole media box, so every pixel inside shows the image. Resources and content must use
    // the same `object_name`, or `Do` would find nothing.
    return PreviewPage {fmt::format("<< /XObject << /{} {} 0 R >> >>", object_name, number),
        raw::to_bytes(fmt::format("q 100 0 0 100 0 0 cm /{} Do Q", object_name)), size, {0, 0, 100, 100}};
}

PreviewPage glyph_page(std::uint32_t font)
{
    core::glyph::FontFacts facts;
    // Code 97 is hexadecimal 61 and is the code that the Type 3 font maps to `/a`; both forms must
    // name the same character.
    SampleGlyph const glyphs[] = {{97, "61"}};
    return font_sample_content(facts, glyphs, fmt::format("{} 0 R", font), 48);
}

TEST(PreviewTest, WrittenMediaBoxWidensOnlyThinSides)
{
    // A side shorter than 2% of the longer one grows to that 2% about its centre. For the vertical
    // line, 2% of 200 is 4, so x runs from 3 to 7; for the point, 2% of 0 leaves nothing to add.
    struct Case {
        std::array<double, 4> box;
        std::array<double, 4> written;
    };
    Case const cases[] = {
        // A horizontal line 100 points long becomes 2 points high about it.
        {{0, 50, 100, 50}, {0, 49, 100, 51}},
        {{10, 20, 30, 40}, {10, 20, 30, 40}},
        // Exactly 2% is not widened.
        {{0, 0, 100, 2}, {0, 0, 100, 2}},
        // A vertical line, and a point (no side to measure by).
        {{5, 0, 5, 200}, {3, 0, 7, 200}},
        {{7, 7, 7, 7}, {7, 7, 7, 7}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(fmt::format("{}", fmt::join(c.box, " ")));
        EXPECT_EQ(written_media_box(c.box), c.written);
    }
    // The centre of huge coordinates does not overflow.
    double const huge = std::numeric_limits<double>::max();
    // Adding the two x values would give 1.5 times the largest double, which is infinite, so the
    // centre has to be found another way. The height is 0.5 huge, so the new width is 0.01 huge,
    // half of it on each side of 0.75 huge.
    auto const written = written_media_box({0.75 * huge, 0, 0.75 * huge, 0.5 * huge});
    EXPECT_DOUBLE_EQ(written[0], 0.745 * huge);
    EXPECT_DOUBLE_EQ(written[2], 0.755 * huge);
}

TEST(PreviewTest, FontSampleLayout)
{
    core::glyph::FontFacts facts;
    // The sample is laid out at 24 points with a margin of 3.6 on each side. The width is 0.6 * 24
    // + 7.2 = 21.6, the height (0.9 + 0.25) * 24 + 7.2 = 34.8, and the baseline lies at 3.6 + 0.25
    // * 24 = 9.6, which leaves room for the descent.
    facts.ascent = 0.9;
    facts.descent = -0.25;
    facts.widths = core::glyph::SimpleWidths {{600}, 65, 0};
    SampleGlyph const one[] = {{65, "41"}};
    PreviewPage const page = font_sample_content(facts, one, "12 0 R", 48);
    EXPECT_EQ(page.resources, "<< /Font << /QuorvenObject 12 0 R >> >>");
    EXPECT_EQ(raw::as_text(page.content), "BT /QuorvenObject 24 Tf 1 0 0 1 3.6 9.6 Tm [<41>] TJ ET");
    EXPECT_NEAR(page.media_box[2], 21.6, 1e-9);
    EXPECT_NEAR(page.media_box[3], 34.8, 1e-9);
    // The requested size of 48 enters through the scale, 48 / 24 = 2, and not through the page
    // box.
    EXPECT_EQ(page.size, PreviewSize {Scale {2.0F}});

    // Advances: the widths of a simple font below, inside and past its
    // /Widths, a CID font's ranges and default width, and fonts without
    // widths; the sum is at least 500. Defaults for the metrics: 0.8, -0.2.
    struct Case {
        char const* name;
        core::glyph::FontWidths widths;
        std::vector<std::uint32_t> codes;
        double width;
    };
    // Code 64 lies below the first character and counts as 1000, not as the missing width of 300,
    // while 66 lies past the end and does take 300. In the CID case code 2 is in both ranges and
    // the first one wins with 250; code 10 is in neither and takes the default 750.
    Case const cases[] = {
        {"below first char", core::glyph::SimpleWidths {{700}, 65, 300}, {64, 65}, (1000 + 700) / 1000.0 * 24 + 7.2},
        {"missing width", core::glyph::SimpleWidths {{700}, 65, 300}, {66, 66, 66}, 7.2 + 900 / 1000.0 * 24},
        {"cid ranges", core::glyph::CidWidths {{{1, 3, 250}, {2, 9, 999}}, 750}, {2, 10}, 7.2 + 1000 / 1000.0 * 24},
        {"no widths, at least 500", core::glyph::NoWidths {}, {}, 7.2 + 500 / 1000.0 * 24},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        core::glyph::FontFacts font;
        font.widths = c.widths;
        std::vector<SampleGlyph> glyphs;
        for (auto const code : c.codes) {
            glyphs.push_back({code, fmt::format("{:02X}", code)});
        }
        PreviewPage const sample = font_sample_content(font, glyphs, "1 0 R", 24);
        EXPECT_NEAR(sample.media_box[2], c.width, 1e-9);
        // Default metrics span 0.8 + 0.2 = 1 em, so the height is 24 points plus the two margins
        // in each case.
        EXPECT_NEAR(sample.media_box[3], 7.2 + 24, 1e-9);
    }
}

TEST(PreviewTest, SwatchesAreReadFromTheirCells)
{
    // Five swatches in three columns: two rows on a page 68 points high.
    constexpr std::uint8_t colours[5][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}, {0, 255, 255}};
    std::string content;
    for (std::uint32_t i = 0; i < 5; ++i) {
        // A cell is 20 points wide with a gap of 4, hence the step of 24, inside a margin of 12.
        // This layout must match the one `sample_swatches` assumes, or it would read gaps or
        // neighbours.
        double const x = (i % 3) * 24 + 12;
        // PDF y grows upwards, so rows are counted down from the top edge. The division `i / 3`
        // must stay an integer one to give the row: swatch 4 is in row 1, at y = 68 - 32 - 24 =
        // 12.
        double const y = 68 - 12 - 20 - (i / 3) * 24.0;
        // Dividing integers is exact here because each channel is 0 or 255, which gives 0 or 1; a
        // value between them would become 0.
        content += fmt::format(
            "{} {} {} rg {} {} 20 20 re f ", colours[i][0] / 255, colours[i][1] / 255, colours[i][2] / 255, x, y);
    }
    auto const document = load(objects_file());
    PreviewPage const page {"<< >>", raw::to_bytes(content), Scale {2}, {0, 0, 3 * 20 + 2 * 4 + 24, 68}};
    auto const pixmaps = object_page_document(*document.bytes, document.raw, std::span(&page, 1), PreviewKind::Other);
    ASSERT_TRUE(pixmaps.has_value());
    auto const read = sample_swatches(5, 3, pixmaps->front());
    // The loop below indexes `read` up to 4, so a wrong size has to end the test here.
    ASSERT_EQ(read.size(), 5U);
    for (std::uint32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(read[i], (std::array<std::uint8_t, 3> {colours[i][0], colours[i][1], colours[i][2]})) << i;
    }
    // Swatch 4's centre, (46, 22) in page space, is the pixel read.
    auto const centre = apply(pixmaps->front().page_to_pixel, 46, 22);
    EXPECT_EQ(pixel(pixmaps->front(), centre[0], centre[1]), (Rgba {0, 255, 255, 255}));

    // No pixels: every swatch reads white; columns below 1 count as 1.
    Pixmap empty;
    // The size claims 100 pixels while the buffer holds none, so checking a position against width
    // and height alone would not be enough. A column count of 0 would also divide by zero if it
    // were used as given.
    empty.width = 10;
    empty.height = 10;
    EXPECT_EQ(sample_swatches(3, 0, empty), (std::vector<std::array<std::uint8_t, 3>>(3, {255, 255, 255})));
}

TEST(PreviewTest, PagesRenderInOrderAtTheirSize)
{
    auto const document = load(objects_file());
    PreviewPage const pages[] = {
        image_page(10, Scale {0.5F}),
        // A longest side of 2048 pixels for a 300 by 150 point box.
        PreviewPage {"<< >>", raw::to_bytes("0 0 1 rg 0 0 300 150 re f"), LongestSide {2048}, {0, 0, 300, 150}},
    };
    auto const pixmaps = object_page_document(*document.bytes, document.raw, pages, PreviewKind::Image);
    ASSERT_TRUE(pixmaps.has_value());
    ASSERT_EQ(pixmaps->size(), 2U);
    // 100 points at scale 0.5 give 50 pixels. Together with the red pixel this shows that the
    // first result belongs to the first page, not to the blue one.
    EXPECT_EQ((*pixmaps)[0].width, 50U);
    EXPECT_EQ(pixel((*pixmaps)[0], 25, 25), (Rgba {255, 0, 0, 255}));
    // The longest side sets the scale for both axes: 2048 / 300, about 6.83 pixels a point.
    EXPECT_FLOAT_EQ(static_cast<float>((*pixmaps)[1].page_to_pixel[0]), 2048.0F / 300.0F);
    // The scale is not a round number in binary, so the product with 300 may fall just short of
    // 2048 and lose a pixel.
    EXPECT_NEAR((*pixmaps)[1].width, 2048, 1);
    EXPECT_EQ(pixel((*pixmaps)[1], 100, 100), (Rgba {0, 0, 255, 255}));

    // Image previews start transparent, others white.
    PreviewPage const blank {"<< >>", {}, Scale {1}, {0, 0, 10, 10}};
    // The same blank page is rendered twice, so the kind alone accounts for the different
    // backgrounds.
    auto const image = object_page_document(*document.bytes, document.raw, std::span(&blank, 1), PreviewKind::Image);
    auto const other = object_page_document(*document.bytes, document.raw, std::span(&blank, 1), PreviewKind::Other);
    ASSERT_TRUE(image && other);
    EXPECT_EQ(pixel(image->front(), 5, 5)[3], 0);
    EXPECT_EQ(pixel(other->front(), 5, 5), (Rgba {255, 255, 255, 255}));
}

TEST(PreviewTest, FailuresOfFontsImagesAndPages)
{
    auto const document = load(objects_file());
    struct Case {
        char const* name;
        PreviewPage page;
        PreviewKind kind;
        // Empty when the page is expected to render.
        std::optional<PreviewError> error;
    };
    // The cases pair the same object with different kinds, since the kind decides whether a broken
    // font or image is an error or is tolerated. The Type 3 font passes although it has no font
    // program, because its glyphs are content streams. In the last case 100 points at scale 200
    // ask for 20000 pixels a side, and the error must report that size.
    Case const cases[] = {
        {"type 3 font", glyph_page(12), PreviewKind::Font, std::nullopt},
        {"unreadable font program", glyph_page(13), PreviewKind::Font, FontProgramUnreadable {}},
        // Only a font preview asks for its font to be real.
        {"unreadable font on another preview", glyph_page(13), PreviewKind::Other, std::nullopt},
        {"undecodable image", image_page(11, Scale {1}), PreviewKind::Image, ImageUndecodable {}},
        {"undecodable image in a form preview", image_page(11, Scale {1}), PreviewKind::Other, std::nullopt},
        {"too large", image_page(10, Scale {200}), PreviewKind::Image, Render {RenderBadSize {20000, 20000}}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const result = object_page_document(*document.bytes, document.raw, std::span(&c.page, 1), c.kind);
        if (c.error) {
            // `error()` may be called only on a failed result, so this has to stop the test when
            // the page rendered after all.
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error(), *c.error);
        } else {
            EXPECT_TRUE(result.has_value());
        }
    }
}

TEST(PreviewTest, EncryptedFilesAreNotExtended)
{
    testkit::PdfBuilder builder;
    builder.add_object(1, "<< /Type /Catalog /Pages 2 0 R >>")
        .add_object(2, "<< /Type /Pages /Kids [] /Count 0 >>")
        .add_object(5, "<< /Filter /Standard /V 1 /R 2 /O <00> /U <00> /P -4 >>")
        .add_trailer_entry("Encrypt", "5 0 R")
        .set_root(raw::ObjRef {1, 0});
    auto const bytes = builder.build();
    auto document = core::load_document("encrypted.pdf", bytes);
    ASSERT_TRUE(document.has_value());
    // Makes sure the loader noticed the `/Encrypt` entry; otherwise the failure below could have
    // some other cause.
    ASSERT_TRUE(document->raw.encrypt);
    PreviewPage const page {"<< >>", {}, Scale {1}, {0, 0, 10, 10}};
    auto const result = object_page_document(bytes, document->raw, std::span(&page, 1), PreviewKind::Other);
    ASSERT_FALSE(result.has_value());
    // The reason is nested inside two wrapping errors, and comparing the whole value checks that
    // encryption was the cause, not merely that something failed.
    EXPECT_EQ(result.error(), PreviewError {PageBuildFailed {RewriteUnreadable {unreadable::encrypted}}});
}

TEST(PreviewTest, EngineNotesByKind)
{
    // The engine's own messages, as it writes them.
    struct Case {
        char const* message;
        core::EngineNoteClass kind;
    };
    // The message about loading a system font instead mentions an embedded font and still belongs
    // to `Other`, so the word "font" alone must not decide the class. An empty message is `Other`
    // as well.
    Case const cases[] = {
        {"unknown font format, guessing type1 or truetype.", core::EngineNoteClass::UnsupportedFont},
        {"unknown cid font type", core::EngineNoteClass::UnsupportedFont},
        {"jpeg error: Not a JPEG file: starts with 0x74 0x68", core::EngineNoteClass::ImageDecodeFailure},
        {"premature end of file in jpeg", core::EngineNoteClass::ImageDecodeFailure},
        {"padding truncated image", core::EngineNoteClass::ImageDecodeFailure},
        {"ignored error when loading embedded font; attempting to load system font", core::EngineNoteClass::Other},
        {"", core::EngineNoteClass::Other},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(core::classify_engine_note(c.message), c.kind) << c.message;
    }
}

} // namespace
} // namespace quorven::render::preview

#include <quorven/render/render.h>

#include "geometry.h"
#include "render_fixtures.h"

#include <gtest/gtest.h>

#include <atomic>

#include <quorven/raw/text.h>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>

namespace quorven::render {
namespace {

using testing_support::load;
using testing_support::one_page;
using testing_support::pixel;
using testing_support::scaled;

struct SizeCase {
    char const* note;
    std::string page_entries;
    float scale;
    std::uint32_t width;
    std::uint32_t height;
    bool bad_size = false;
};

TEST(RenderTest, ImageSizeFollowsTheVisibleBoxRotationAndScale)
{
    SizeCase const cases[] = {
        {"US Letter at scale 2", "/MediaBox [0 0 612 792]", 2.0F, 1224, 1584},
        {"turned by 90 degrees, the sides swap", "/MediaBox [0 0 612 792] /Rotate 90", 2.0F, 1584, 1224},
        {"turned by 270 degrees", "/MediaBox [0 0 612 792] /Rotate 270", 1.0F, 792, 612},
        {"turned by 180 degrees, no swap", "/MediaBox [0 0 612 792] /Rotate 180", 1.0F, 612, 792},
        {"a zero-width crop box is drawn as A4", "/MediaBox [0 0 612 792] /CropBox [10 10 10 500]", 1.0F, 595, 841},
        {"a thin box is raised to one point", "/MediaBox [0 0 0.5 300]", 1.0F, 1, 300},
        {"the crop box is cut by the media box", "/MediaBox [0 0 200 100] /CropBox [-50 50 100 300]", 1.0F, 100, 50},
        {"/UserUnit does not change the size", "/MediaBox [0 0 612 792] /UserUnit 2", 1.0F, 612, 792},
        {"past the pixel cap", "/MediaBox [0 0 612 792]", 26.8F, 16401, 21225, true},
        {"the smallest positive scale gives no pixels", "/MediaBox [0 0 612 792]",
            std::numeric_limits<float>::denorm_min(), 0, 0, true},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.note);
        auto const document = load(one_page(c.page_entries, ""));
        auto const result = render_page(document, 0, scaled(c.scale));
        if (c.bad_size) {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error(), RenderError {(RenderBadSize {c.width, c.height})});
            continue;
        }
        ASSERT_TRUE(result.has_value()) << render_error_text(result.error());
        EXPECT_EQ(result->width, c.width);
        EXPECT_EQ(result->height, c.height);
        EXPECT_EQ(result->pixels.size(), std::size_t {c.width} * c.height * 4);
    }
}

TEST(RenderTest, RefusesBadScalesAndPagesInOrder)
{
    auto const document = load(one_page("/MediaBox [0 0 100 100]", ""));
    for (float const scale : {0.0F, -1.0F, std::numeric_limits<float>::infinity(), std::nanf("")}) {
        SCOPED_TRACE(scale);
        auto const result = render_page(document, 5, scaled(scale));
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), RenderError {RenderInvalidScale {}});
    }
    auto const missing = render_page(document, 1, scaled(1.0F));
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), (RenderError {RenderNoSuchPage {1, 1}}));
    EXPECT_EQ(render_error_text(missing.error()), "page 1 does not exist, the document has 1 pages");
    EXPECT_EQ(render_error_text(RenderBadSize {16401, 21225}),
        "a 16401 x 21225 pixel bitmap is outside 1..=16384 pixels per side");
}

// A blue square at (100, 100)-(150, 150) on a page whose visible box is
// offset; its centre must land where the page-to-pixel transform says, for
// every rotation, so that marks line up with what the engine drew.
TEST(RenderTest, EngineDrawsWithThePixmapTransform)
{
    for (int const rotation : {0, 90, 180, 270}) {
        SCOPED_TRACE(rotation);
        std::string const entries
            = "/MediaBox [0 0 400 300] /CropBox [20 30 380 290] /Rotate " + std::to_string(rotation);
        auto const document = load(one_page(entries, "0 0 1 rg 100 100 50 50 re f"));
        auto const pixmap = render_page(document, 0, scaled(1.5F));
        ASSERT_TRUE(pixmap.has_value());
        auto const inside = apply(pixmap->page_to_pixel, 125, 125);
        auto const outside = apply(pixmap->page_to_pixel, 125, 165);
        EXPECT_EQ(pixel(*pixmap, inside[0], inside[1]), (Rgba {0, 0, 255, 255}));
        EXPECT_EQ(pixel(*pixmap, outside[0], outside[1]), (Rgba {255, 255, 255, 255}));
        // The transform and its inverse agree.
        auto const back = apply(pixmap->pixel_to_page, inside[0], inside[1]);
        EXPECT_NEAR(back[0], 125, 1e-9);
        EXPECT_NEAR(back[1], 125, 1e-9);
    }
}

// Pages drawn with an engine document of the caller's own come out as the
// document's engine draws them, filtered or not, and a document that the
// load kept from the engine is refused all the same.
TEST(RenderTest, AnEngineOfTheCallersOwnDrawsAsTheDocumentsDoes)
{
    auto document = load(one_page("/MediaBox [0 0 200 100]", "0 0 1 rg 10 10 50 50 re f 1 0 0 rg 100 10 50 50 re f"));
    auto const own = core::EngineDocument::open(document.bytes);
    ASSERT_TRUE(own.has_value());
    struct Case {
        char const* what;
        PaintFilter filter;
    };
    Case const cases[] = {
        {"every operator", PaintAll {}},
        {"the first square alone", PaintOnly {{0, 1, 2}}},
        {"up to the second colour", PaintUpTo {3}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        RenderOptions options = scaled(1.0F);
        options.filter = c.filter;
        auto const expected = render_page(document, 0, options);
        auto const drawn = render_page(document, *own, 0, options);
        ASSERT_TRUE(expected.has_value()) << render_error_text(expected.error());
        ASSERT_TRUE(drawn.has_value()) << render_error_text(drawn.error());
        EXPECT_EQ(drawn->pixels, expected->pixels);
        EXPECT_EQ(drawn->page_to_pixel, expected->page_to_pixel);
    }
    document.engine = core::EngineError::Invalid;
    auto const refused = render_page(document, *own, 0, scaled(1.0F));
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(std::holds_alternative<RenderEngine>(refused.error()));
}

TEST(RenderTest, UserUnitDoesNotScaleTheDrawing)
{
    auto const document = load(one_page("/MediaBox [0 0 200 200] /UserUnit 2", "1 0 0 rg 150 150 40 40 re f"));
    auto const pixmap = render_page(document, 0, scaled(1.0F));
    ASSERT_TRUE(pixmap.has_value());
    EXPECT_EQ(pixel(*pixmap, 170, 30), (Rgba {255, 0, 0, 255}));
    EXPECT_EQ(pixel(*pixmap, 100, 100), (Rgba {255, 255, 255, 255}));
}

TEST(RenderTest, TransparentBackgroundComesOutAsStraightAlpha)
{
    auto const document = load(one_page("/MediaBox [0 0 100 100] /Resources << /ExtGState << /A << /ca 0.5 >> >> >>",
        "/A gs 1 0 0 rg 0 0 50 100 re f"));
    auto const& engine = std::get<core::EngineDocument>(document.engine);
    auto const pixmap = draw_page(engine, 0, scaled(1.0F), Background::TransparentBlack);
    ASSERT_TRUE(pixmap.has_value());
    // Premultiplied the red would be about 128; straight it is full, and the
    // alpha is the engine's rounding of one half.
    auto const half = pixel(*pixmap, 25, 50);
    EXPECT_EQ((Rgba {half[0], half[1], half[2], 0}), (Rgba {255, 0, 0, 0}));
    EXPECT_NEAR(half[3], 128, 3);
    EXPECT_EQ(pixel(*pixmap, 75, 50), (Rgba {0, 0, 0, 0}));
}

TEST(RenderTest, BlendPixelCompositesSourceOver)
{
    Pixmap pixmap;
    pixmap.width = 2;
    pixmap.height = 1;
    pixmap.pixels = {255, 255, 255, 255, 0, 0, 0, 0};
    blend_pixel(pixmap, 0, 0, {255, 0, 0, 128}, 1.0);
    EXPECT_EQ(pixel(pixmap, 0, 0), (Rgba {255, 127, 127, 255}));
    // Over nothing the colour is kept and only the alpha is the source's.
    blend_pixel(pixmap, 1, 0, {10, 20, 30, 255}, 0.5);
    EXPECT_EQ(pixel(pixmap, 1, 0), (Rgba {10, 20, 30, 128}));
    // Outside the image and at no coverage nothing changes.
    auto const before = pixmap.pixels;
    blend_pixel(pixmap, -1, 0, {0, 0, 0, 255}, 1.0);
    blend_pixel(pixmap, 2, 0, {0, 0, 0, 255}, 1.0);
    blend_pixel(pixmap, 0, 0, {0, 0, 0, 255}, 0.0);
    blend_pixel(pixmap, 0, 0, {0, 0, 0, 0}, 1.0);
    EXPECT_EQ(pixmap.pixels, before);
}

Pixmap white(std::uint32_t side)
{
    Pixmap pixmap;
    pixmap.width = side;
    pixmap.height = side;
    pixmap.pixels.assign(std::size_t {side} * side * 4, 255);
    // Page space is pixel space flipped: y points up from the bottom row.
    pixmap.page_to_pixel = {1, 0, 0, -1, 0, static_cast<double>(side)};
    return pixmap;
}

TEST(RenderTest, MarksPaintTheirBandAndFill)
{
    Rgba const black {0, 0, 0, 255};
    Rgba const paper {255, 255, 255, 255};
    {
        SCOPED_TRACE("a 2-pixel outline on pixel edges covers one pixel each side of every edge");
        auto pixmap = white(20);
        paint_mark(pixmap, Mark {{5, 5, 15, 15}, black, 2.0F, std::nullopt});
        for (int i = 0; i < 20; ++i) {
            for (int j = 0; j < 20; ++j) {
                bool const in_band = i >= 4 && i < 16 && j >= 4 && j < 16 && !(i >= 6 && i < 14 && j >= 6 && j < 14);
                EXPECT_EQ(pixel(pixmap, i, j), in_band ? black : paper) << i << "," << j;
            }
        }
    }
    {
        SCOPED_TRACE("a fill of alpha 0 and a mark off the image change nothing");
        auto pixmap = white(8);
        auto const before = pixmap.pixels;
        paint_mark(pixmap, Mark {{1, 1, 6, 6}, {0, 0, 0, 0}, 1.0F, Rgba {0, 0, 0, 0}});
        paint_mark(pixmap, Mark {{100, 100, 120, 130}, black, 3.0F, black});
        paint_mark(pixmap, Mark {{1, 1, 6, 6}, black, std::nanf(""), std::nullopt});
        EXPECT_EQ(pixmap.pixels, before);
    }
    {
        SCOPED_TRACE("a fill covers partial pixels in part, corners in any order");
        auto pixmap = white(8);
        paint_mark(pixmap, Mark {{6, 6, 2.5, 2}, black, 0.0F, black});
        EXPECT_EQ(pixel(pixmap, 3, 4), black);
        EXPECT_EQ(pixel(pixmap, 2, 4), (Rgba {128, 128, 128, 255}));
        EXPECT_EQ(pixel(pixmap, 1, 4), paper);
    }
}

TEST(RenderTest, PixelCountsSaturate)
{
    EXPECT_EQ(detail::saturating_pixels(std::nanf("")), 0U);
    EXPECT_EQ(detail::saturating_pixels(-3.0F), 0U);
    EXPECT_EQ(detail::saturating_pixels(1e20F), std::numeric_limits<std::uint32_t>::max());
    EXPECT_EQ(detail::saturating_pixels(16401.6F), 16401U);
}

} // namespace
} // namespace quorven::render

namespace quorven::render {
namespace {

// A file that asks for more than the engine can draw still gives an image:
// an image of 100,000 by 100,000 pixels declared over a megabyte of data,
// and a font whose program is not a font.
TEST(RenderTest, HostilePagesRenderWithoutTheirBrokenParts)
{
    auto const zeros = std::string(1 << 20, '\0');
    testkit::PdfBuilder bomb;
    bomb.add_object(1, "<< /Type /Catalog /Pages 2 0 R >>")
        .add_object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
        .add_object(3,
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /XObject << /Im 5 0 R >> >> "
            "/Contents 4 0 R >>")
        .add_stream(4, "", "1 0 0 rg 0 0 10 10 re f q 200 0 0 200 0 0 cm /Im Do Q")
        .add_stream(5,
            "/Type /XObject /Subtype /Image /Width 100000 /Height 100000 /ColorSpace /DeviceRGB "
            "/BitsPerComponent 8",
            zeros, testkit::StreamOptions {.encoding = testkit::StreamEncoding::Flate})
        .set_root(raw::ObjRef {1, 0});
    testkit::PdfBuilder font;
    font.add_object(1, "<< /Type /Catalog /Pages 2 0 R >>")
        .add_object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
        .add_object(3,
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /Font << /F1 5 0 R >> >> "
            "/Contents 4 0 R >>")
        .add_stream(4, "", "1 0 0 rg 0 0 10 10 re f BT /F1 24 Tf 20 100 Td (AAAA) Tj ET")
        .add_object(5,
            "<< /Type /Font /Subtype /TrueType /BaseFont /Broken /FirstChar 65 /LastChar 65 /Widths [500] "
            "/FontDescriptor 6 0 R >>")
        .add_object(6,
            "<< /Type /FontDescriptor /FontName /Broken /Flags 32 /FontBBox [0 0 1000 1000] /ItalicAngle 0 "
            "/Ascent 800 /Descent -200 /CapHeight 700 /StemV 80 /FontFile2 7 0 R >>")
        .add_stream(7, "", "this is not a font program")
        .set_root(raw::ObjRef {1, 0});
    for (auto* builder : {&bomb, &font}) {
        auto const document = testing_support::load(builder->build());
        auto const pixmap = render_page(document, 0, testing_support::scaled(1.0F));
        ASSERT_TRUE(pixmap.has_value());
        // What the engine drew before it gave up on the broken part stays.
        EXPECT_EQ(testing_support::pixel(*pixmap, 5, 195), (Rgba {255, 0, 0, 255}));
    }
}

// A page whose compressed content is damaged part of the way draws what
// decodes before the damage, and says so: the engine alone loses the whole
// block of output that the damage falls in, here all the page has.
TEST(RenderTest, ContentThatStopsEarlyDrawsWhatDecodes)
{
    std::string content = "1 0 0 rg 0 0 10 10 re f\n";
    for (int i = 0; i < 400; ++i) {
        content += fmt::format("0 0 1 rg {} {} 1 1 re f\n", 20 + i % 150, 40 + (i * 7) % 150);
    }
    content += "0 0 1 rg 190 190 10 10 re f\n";
    testkit::PdfBuilder builder;
    builder.add_object(1, "<< /Type /Catalog /Pages 2 0 R >>")
        .add_object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
        .add_object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>")
        .add_stream(4, "", content, testkit::StreamOptions {.encoding = testkit::StreamEncoding::Flate})
        .set_root(raw::ObjRef {1, 0});
    raw::Bytes bytes = builder.build();
    std::string_view const text = raw::as_text(bytes);
    std::size_t const data = text.find("stream\n", text.find("4 0 obj")) + 7;
    ASSERT_LT(data + 200, text.find("endstream", data));
    for (std::size_t i = data + 120; i < data + 130; ++i) {
        bytes[i] = 0xFF;
    }

    auto const document = testing_support::load(std::move(bytes));
    auto const found = std::ranges::find(document.diagnostics, "content-stream-damaged", &core::Diagnostic::code);
    ASSERT_NE(found, document.diagnostics.end());
    EXPECT_TRUE(found->message.starts_with("content stream 4 0 R of page 1 is damaged after ")) << found->message;
    auto const pixmap = render_page(document, 0, testing_support::scaled(1.0F));
    ASSERT_TRUE(pixmap.has_value());
    EXPECT_EQ(testing_support::pixel(*pixmap, 5, 195), (Rgba {255, 0, 0, 255}));
    EXPECT_EQ(testing_support::pixel(*pixmap, 195, 5), (Rgba {255, 255, 255, 255}));
}

// Forms 10 to 10 + `count` - 1 (named X0, X1, ...), each drawing the next
// four times; the last holds `last` alone.
void add_nested_forms(testkit::PdfBuilder& builder, int count, std::string_view last)
{
    for (int k = 0; k < count; ++k) {
        std::string content(last);
        std::string resources;
        if (k + 1 < count) {
            content = fmt::format("/X{0} Do /X{0} Do /X{0} Do /X{0} Do", k + 1);
            resources = fmt::format("/Resources << /XObject << /X{} {} 0 R >> >>", k + 1, 11 + k);
        }
        builder.add_stream(static_cast<std::uint32_t>(10 + k),
            fmt::format("/Type /XObject /Subtype /Form /BBox [0 0 100 100] {}", resources), content);
    }
}

// Forms that paint nothing would keep the engine busy for as long as they
// nest, whether the page's content or an annotation's appearance draws
// them: the drawing stops at the engine's work budget and is refused, on
// the filtered route too. Forms that stay within it draw as ever.
TEST(RenderTest, DrawingsBeyondTheWorkBudgetAreRefused)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "too slow under sanitizers";
#endif
    auto const page = [](std::string_view content, std::string_view entries, int forms, std::string_view last) {
        testkit::PdfBuilder builder;
        builder.add_object(1, "<< /Type /Catalog /Pages 2 0 R >>")
            .add_object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
            .add_object(3,
                fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /XObject << /X0 "
                            "10 0 R >> >> /Contents 4 0 R {} >>",
                    entries))
            .add_stream(4, "", content)
            .add_object(5, "<< /Type /Annot /Subtype /Square /Rect [0 0 100 100] /AP << /N 10 0 R >> >>")
            .set_root(raw::ObjRef {1, 0});
        add_nested_forms(builder, forms, last);
        return builder.build();
    };
    RenderError const refused {RenderEngine {
        core::EngineError::Invalid, "the page's content exceeded the render's work budget (4000000 operator units)"}};
    struct Case {
        char const* note;
        raw::Bytes bytes;
        PaintFilter filter;
    };
    Case const cases[] = {
        {"content", page("/X0 Do", "", 30, "q Q"), PaintAll {}},
        {"content, filtered", page("/X0 Do", "", 30, "q Q"), PaintUpTo {0}},
        {"appearance", page("", "/Annots [5 0 R]", 30, "q Q"), PaintAll {}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.note);
        auto const document = load(c.bytes);
        auto options = scaled(1.0F);
        options.filter = c.filter;
        auto const pixmap = render_page(document, 0, options);
        ASSERT_FALSE(pixmap.has_value());
        EXPECT_EQ(pixmap.error(), refused);
        EXPECT_EQ(render_error_text(pixmap.error()),
            "the document cannot be rendered: the page's content exceeded the render's work budget (4000000 "
            "operator units)");
    }
    // 4^6 forms, 4,096 of them, the last filling a square.
    auto const within = load(page("/X0 Do", "", 7, "1 0 0 rg 0 0 10 10 re f"));
    auto const pixmap = render_page(within, 0, scaled(1.0F));
    ASSERT_TRUE(pixmap.has_value());
    EXPECT_EQ(pixel(*pixmap, 5, 195), (Rgba {255, 0, 0, 255}));

    // A caller that no longer wants the image stops the same drawing, on
    // both routes, well before its end.
    std::atomic<bool> const stop {true};
    for (PaintFilter const& filter : {PaintFilter {PaintAll {}}, PaintFilter {PaintUpTo {0}}}) {
        auto options = scaled(1.0F);
        options.filter = filter;
        options.stop = &stop;
        auto const stopped = render_page(within, 0, options);
        ASSERT_FALSE(stopped.has_value());
        EXPECT_EQ(stopped.error(), (RenderError {RenderEngine {core::EngineError::Invalid, stopped_text}}));
    }
}

// A page whose content stream decodes past the cap on decoded data is
// refused, naming the stream, before the engine decodes it all: through the
// engine alone, as the window's render worker draws, and through the loaded
// document. The other page of the file draws as ever.
TEST(RenderTest, ContentPastTheDecodeCapIsRefused)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "decoding 256 MiB several times is too slow under sanitizers";
#endif
    std::string const bomb(raw::as_text(testkit::zero_padded_flate("1 0 0 rg 0 0 10 10 re f ", 257)));
    auto const file = [&bomb](std::string_view contents) {
        testkit::PdfBuilder builder;
        builder.add_object(1, "<< /Type /Catalog /Pages 2 0 R >>")
            .add_object(2, "<< /Type /Pages /Kids [3 0 R 7 0 R] /Count 2 /MediaBox [0 0 200 200] >>")
            .add_object(3, fmt::format("<< /Type /Page /Parent 2 0 R /Contents {} >>", contents))
            .add_stream(4, "", "0 0 1 rg 0 0 10 10 re f")
            .add_stream(5, "/Filter /FlateDecode", bomb)
            .add_object(6, "[4 0 R 5 0 R]")
            .add_object(7, "<< /Type /Page /Parent 2 0 R /Contents 8 0 R >>")
            .add_stream(8, "", "1 0 0 rg 0 0 10 10 re f")
            .set_root(raw::ObjRef {1, 0});
        return builder.build();
    };
    struct Case {
        char const* note;
        char const* contents;
    };
    Case const cases[] = {
        {"the page's one stream", "5 0 R"},
        {"the second stream of an array", "[4 0 R 5 0 R]"},
        {"an array object", "6 0 R"},
    };
    RenderError const refused {RenderContentPastCap {raw::ObjRef {5, 0}}};
    for (auto const& c : cases) {
        SCOPED_TRACE(c.note);
        auto engine = core::EngineDocument::open(raw::share_bytes(file(c.contents)));
        ASSERT_TRUE(engine.has_value());
        auto const drawn = draw_page(*engine, 0, scaled(1.0F), Background::OpaqueWhite);
        ASSERT_FALSE(drawn.has_value());
        EXPECT_EQ(drawn.error(), refused);
        // Asked again, the engine answers from what it found the first time.
        auto const again = draw_page(*engine, 0, scaled(1.0F), Background::OpaqueWhite);
        ASSERT_FALSE(again.has_value());
        EXPECT_EQ(again.error(), refused);
        auto const other = draw_page(*engine, 1, scaled(1.0F), Background::OpaqueWhite);
        ASSERT_TRUE(other.has_value());
        EXPECT_EQ(pixel(*other, 5, 195), (Rgba {255, 0, 0, 255}));
    }
    // Content thrice deflated could grow past the cap by what its filters
    // say, so it is decoded to find out, and draws as ever.
    raw::Bytes deflated = raw::to_bytes("1 0 0 rg 0 0 10 10 re f");
    for (int i = 0; i < 3; ++i) {
        deflated = testkit::encode_stream_data(raw::as_text(deflated), testkit::StreamEncoding::Flate);
    }
    testkit::PdfBuilder nested;
    nested.add_object(1, "<< /Type /Catalog /Pages 2 0 R >>")
        .add_object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
        .add_object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>")
        .add_stream(4, "/Filter [/FlateDecode /FlateDecode /FlateDecode]", raw::as_text(deflated))
        .set_root(raw::ObjRef {1, 0});
    auto nested_engine = core::EngineDocument::open(raw::share_bytes(nested.build()));
    ASSERT_TRUE(nested_engine.has_value());
    auto const drawn = draw_page(*nested_engine, 0, scaled(1.0F), Background::OpaqueWhite);
    ASSERT_TRUE(drawn.has_value());
    EXPECT_EQ(pixel(*drawn, 5, 195), (Rgba {255, 0, 0, 255}));

    // The loaded document's render, whose capture of the page read the
    // stream up to the cap, refuses it the same way.
    auto const document = load(file("5 0 R"));
    auto const pixmap = render_page(document, 0, scaled(1.0F));
    ASSERT_FALSE(pixmap.has_value());
    EXPECT_EQ(pixmap.error(), refused);
    EXPECT_EQ(render_error_text(refused),
        "content stream 5 0 R decodes to more than 268435456 bytes, the cap on decoded data; the page is not drawn");
}

} // namespace
} // namespace quorven::render

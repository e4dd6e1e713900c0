/*
 * Tests the icon pipeline from name to pixels: the URI and SVG text made for an icon and colour,
 * the placing of its square, the caches behind paint_icon, and the rasteriser. The text and
 * geometry tests need no GUI, while the cache test paints inside GuiFrames. The last test compares
 * the rasteriser's output with that of the rsvg-convert program and is skipped where that is not
 * installed.
 */
#include "components/icons.h"
#include "gui_fixture.h"

#include <quorven/testing/scratch_dir.h>

#include <gtest/gtest.h>
#include <stb_image.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>

namespace quorven::app::icons {
namespace {

using theme::Color32;

TEST(IconsTest, UriAndColourTextExamples)
{
    // The colour is written as eight hex digits with alpha last. The stroke width is given by its
    // float bits: 3fe00000 is 1.75, the stroke-width in the document below.
    EXPECT_EQ(icon_uri(Icon::Check, theme::palette::accent), "bytes://lucide/check.c=3dd6f5ff.sw=3fe00000.svg");
    EXPECT_EQ(colour_text(theme::rgb(0xA2AAB6)), "#a2aab6");
    // 128 / 255 = 0.50196, written with four decimals. Only an opaque colour takes the short #
    // form.
    EXPECT_EQ(colour_text(Color32 {128, 128, 128, 128}), "rgba(128,128,128,0.5020)");
    EXPECT_EQ(colour_text(Color32 {0, 0, 0, 0}), "rgba(0,0,0,0.0000)");
}

TEST(IconsTest, GeneratedDocument)
{
    std::string const expected
        = R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24" )"
          R"(fill="none" stroke="#3dd6f5" stroke-width="1.75" stroke-linecap="round" )"
          R"(stroke-linejoin="round"><path d="M20 6 9 17l-5-5" /></svg>)";
    EXPECT_EQ(svg_document(Icon::Check, theme::palette::accent), expected);
    // An opaque colour: the rasterised document is the generated one.
    EXPECT_EQ(*cached_document(Icon::Check, theme::palette::accent), expected);
    // A translucent one is rasterised with its straight colour (SVG's rgba
    // is not premultiplied).
    std::string const translucent = *cached_document(Icon::Check, Color32 {64, 64, 64, 128});
    // The colour passed in is premultiplied, so each channel is divided by its alpha again: 64 *
    // 255 / 128 = 127.5, rounded to 128.
    EXPECT_NE(translucent.find(R"x(stroke="rgba(128,128,128,0.5020)")x"), std::string::npos) << translucent;
}

TEST(IconsTest, SetHasFiftyDistinctLucideIcons)
{
    std::set<std::string_view> names;
    for (std::size_t value = 0; value < icon_count; ++value) {
        names.insert(lucide_name(static_cast<Icon>(value)));
    }
    // Braces2 shares the name "braces" with Braces, so the set counts one name for the two values.
    // The cast relies on the enumerators running from 0 without gaps.
    EXPECT_EQ(names.size(), 50U);
    EXPECT_EQ(lucide_name(Icon::CornerDownRight), "corner-down-right");
    EXPECT_EQ(lucide_name(Icon::Braces2), "braces");
    EXPECT_EQ(lucide_entry(Icon::Braces2), lucide_entry(Icon::Braces));
    EXPECT_EQ(icon_uri(Icon::Braces2, theme::palette::text), icon_uri(Icon::Braces, theme::palette::text));
    EXPECT_EQ(
        cached_document(Icon::Braces2, theme::palette::text), cached_document(Icon::Braces, theme::palette::text));
}

TEST(IconsTest, SquareLiesOnWholePixels)
{
    // A 14-unit icon centred in a 20-unit box leaves (20 - 14) / 2 = 3 on each side. At scale 2 it
    // covers 28 pixels, the size used in the rsvg-convert test.
    Square const square = icon_square(0.0F, 0.0F, 20.0F, 20.0F, 14.0F, 2.0F);
    EXPECT_EQ(square.x0, 3.0F);
    EXPECT_EQ(square.y0, 3.0F);
    EXPECT_EQ(square.x1, 17.0F);
    EXPECT_EQ((square.x1 - square.x0) * 2.0F, 28.0F);
    Square const odd = icon_square(0.3F, 0.0F, 20.3F, 20.0F, 13.0F, 1.0F);
    // Exact centring would start at 0.3 + 3.5 = 3.8. The edge must move to a whole pixel while the
    // width stays 13, or the strokes would blur.
    EXPECT_EQ(odd.x0, std::round(odd.x0));
    EXPECT_EQ(odd.x1 - odd.x0, 13.0F);
}

TEST(IconsTest, OneDocumentPerColourOneRasterisationPerSize)
{
    testkit::GuiFrames gui;
    // Both counters outlive a single test, so only their growth is compared.
    std::size_t const documents = cached_document_count();
    std::size_t const rasters = rasterisation_count();
    Color32 const colour {1, 2, 3, 255};
    // A frame may leave new rasterisations to the next ones, but makes one.
    for (int frame = 0; frame < 3; ++frame) {
        gui.frame([&] {
            paint_icon(Icon::Lock, 0.0F, 0.0F, 20.0F, 20.0F, 14.0F, colour);
            paint_icon(Icon::Lock, 0.0F, 0.0F, 20.0F, 20.0F, 14.0F, colour);
            paint_icon(Icon::Lock, 0.0F, 0.0F, 20.0F, 20.0F, 18.0F, colour);
            paint_icon(Icon::Lock, 0.0F, 0.0F, 20.0F, 20.0F, 14.0F, Color32 {3, 2, 1, 255});
        });
    }
    // Two colours make two documents, whatever the size. The rasterisations are 14 and 18 in the
    // first colour and 14 in the second; the repeated call and the later frames must add none.
    EXPECT_EQ(cached_document_count(), documents + 2);
    EXPECT_EQ(rasterisation_count(), rasters + 3);
}

// Our rasterisation of each icon's document against rsvg-convert's.
TEST(IconsTest, EveryIconMatchesRsvgConvert)
{
    if (std::system("command -v rsvg-convert >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "rsvg-convert is not installed (librsvg2-bin)";
    }
    quorven::testkit::ScratchDir scratch;
    std::set<std::string_view> seen;
    for (std::size_t value = 0; value < icon_count; ++value) {
        auto const icon = static_cast<Icon>(value);
        if (!seen.insert(lucide_name(icon)).second) {
            continue;
        }
        SCOPED_TRACE(lucide_name(icon));
        std::string const document = *cached_document(icon, theme::palette::text);
        auto const svg = scratch.path() / "icon.svg";
        auto const png = scratch.path() / "icon.png";
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before rsvg-convert reads it.
        std::ofstream {svg} << document;
        std::string const command = "rsvg-convert -w 28 -h 28 -f png -o '" + png.string() + "' '" + svg.string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
        int width = 0;
        int height = 0;
        int channels = 0;
        std::unique_ptr<stbi_uc, void (*)(void*)> decoded {
            stbi_load(png.c_str(), &width, &height, &channels, 4), stbi_image_free};
        // stbi_load returns null when it fails, so this has to come before the pixels are copied.
        // The 4 passed to it forces RGBA, hence 28 * 28 * 4 bytes.
        ASSERT_TRUE(decoded);
        ASSERT_EQ(width, 28);
        std::vector<std::uint8_t> const reference(decoded.get(), decoded.get() + 28 * 28 * 4);
        std::vector<std::uint8_t> const ours = rasterise(document, 28, 28);
        ASSERT_EQ(reference.size(), ours.size());
        int worst = 0;
        // Starting at 3 in steps of 4 visits the alpha bytes only. Coverage is what is compared,
        // up to 2 levels of 255 apart; differences in the colour bytes do not count.
        for (std::size_t index = 3; index < ours.size(); index += 4) {
            worst = std::max(worst, std::abs(int {ours[index]} - int {reference[index]}));
        }
        EXPECT_LE(worst, 2);
    }
}

} // namespace
} // namespace quorven::app::icons

/*
 * Checks the theme's values against expected bytes and sizes: the palette, the tone colours, the
 * conversion to ImGui's packed colours, the ImGui style and the fonts. The colour tests call plain
 * functions and need no window. The tests that read the style or a font first construct
 * testkit::GuiFrames and keep it alive to their end, since ImGui's style and fonts are reached
 * through its current context. The table tests run one check over many rows and name the failing
 * row through a trace.
 */
#include "gui_fixture.h"
#include "platform/system_fonts.h"
#include "theme/color.h"
#include "theme/theme.h"
#include "theme/tone.h"

#include <gtest/gtest.h>

namespace quorven::app::theme {
namespace {

TEST(ThemeTest, PaletteKeepsPremultipliedBytes)
{
    // In `stored` the colour channels are already multiplied by alpha, so no channel exceeds the
    // fourth value: white at alpha 10 is 0x0A four times. The rows with with_alpha give alpha in
    // decimal and the bytes in hexadecimal: 51 is 0x33, 217 is 0xD9.
    struct Case {
        char const* role;
        Color32 color;
        Color32 stored;
    } const cases[] = {
        {"window fill", palette::window_fill, {0x19, 0x1D, 0x23, 0xF7}},
        {"hairline", palette::hairline, {0x0A, 0x0A, 0x0A, 0x0A}},
        {"light overlay", palette::light_overlay, {0x14, 0x14, 0x14, 0x14}},
        {"border", palette::border_white, {0x17, 0x17, 0x17, 0x17}},
        {"shadow", palette::shadow, {0x00, 0x00, 0x00, 0xCC}},
        {"selection", palette::selection, {0x07, 0x1A, 0x1E, 0x1F}},
        {"primary glow", with_alpha(palette::accent, 51), {0x0C, 0x2B, 0x31, 0x33}},
        {"switch track on", with_alpha(palette::accent, 217), {0x34, 0xB6, 0xD0, 0xD9}},
        {"outlined warning fill", with_alpha(palette::warning, 26), {0x1A, 0x13, 0x04, 0x1A}},
        {"outlined warning stroke", with_alpha(palette::warning, 64), {0x3F, 0x30, 0x09, 0x40}},
    };
    for (Case const& row : cases) {
        SCOPED_TRACE(row.role);
        EXPECT_EQ(row.color, row.stored);
    }
}

TEST(ThemeTest, ToneColours)
{
    // The tinted tones derive fill and stroke from the text colour, scaled by 0.12 and 0.35 in all
    // four channels. For "good", green 0xDE is 222: 222 × 0.12 = 26.64 gives 0x1B in the fill, and
    // 222 × 0.35 = 77.7 gives 0x4E in the stroke. Neutral has three opaque colours instead.
    struct Case {
        char const* tone;
        Tone value;
        ToneColors expected;
    } const cases[] = {
        {"neutral", Tone::neutral(), {rgb(0x181C21), rgb(0x252A31), rgb(0xA2AAB6)}},
        {"good", Tone::good(), {{0x09, 0x1B, 0x0F, 0x1F}, {0x1A, 0x4E, 0x2D, 0x59}, rgb(0x4ADE80)}},
        {"warn", Tone::warn(), {scaled(palette::warning, 0.12F), scaled(palette::warning, 0.35F), palette::warning}},
        {"bad", Tone::bad(), {scaled(palette::error, 0.12F), scaled(palette::error, 0.35F), palette::error}},
    };
    for (Case const& row : cases) {
        SCOPED_TRACE(row.tone);
        ToneColors const colours = tone_colors(row.value);
        EXPECT_EQ(colours.fill, row.expected.fill);
        EXPECT_EQ(colours.stroke, row.expected.stroke);
        EXPECT_EQ(colours.text, row.expected.text);
    }
    // An opaque custom colour: alpha 31 in the fill, 89 in the stroke.
    ToneColors const custom = tone_colors(Tone::custom(rgb(0x123456)));
    // 255 × 0.12 = 30.6 rounds to 31, and 255 × 0.35 = 89.25 rounds to 89.
    EXPECT_EQ(custom.fill.a, 31);
    EXPECT_EQ(custom.stroke.a, 89);
}

TEST(ThemeTest, StraightAlphaConversion)
{
    // ImGui wants straight alpha, packed as 0xAABBGGRR, so each channel is divided by alpha again:
    // 10 × 255 / 10 = 255, white at alpha 0x0A.
    EXPECT_EQ(to_imgui(palette::hairline), 0x0AFFFFFFU);
    // An opaque colour keeps its channels; only the order turns round, with red 0x10 in the lowest
    // byte.
    EXPECT_EQ(to_imgui(palette::panel), 0xFF171310U);
    // Alpha 0 leaves nothing to divide by; the result is plain zero.
    EXPECT_EQ(to_imgui(Color32 {}), 0U);
}

TEST(ThemeTest, StyleRecord)
{
    testkit::GuiFrames gui;
    ImGuiStyle const& style = ImGui::GetStyle();
    // The style stores colours as floats, so they are packed again before the comparison.
    EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(style.Colors[ImGuiCol_Text]), to_imgui(palette::strong_text));
    EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(style.Colors[ImGuiCol_TextDisabled]), to_imgui(palette::muted_text));
    EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(style.Colors[ImGuiCol_WindowBg]), to_imgui(palette::window_fill));
    EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(style.Colors[ImGuiCol_TextLink]), to_imgui(palette::accent));
    EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(style.Colors[ImGuiCol_InputTextCursor]), to_imgui(palette::accent));
    EXPECT_FLOAT_EQ(style.InputTextCursorSize, 1.5F);
    EXPECT_FLOAT_EQ(style.DisabledAlpha, 0.45F);
    EXPECT_FLOAT_EQ(style.WindowRounding, 8.0F);
    EXPECT_FLOAT_EQ(style.FrameRounding, 6.0F);
    EXPECT_EQ(style.ItemSpacing.x, 6.0F);
    EXPECT_EQ(style.ItemSpacing.y, 4.0F);
    EXPECT_EQ(style.FramePadding.x, 8.0F);
    EXPECT_EQ(style.WindowPadding.x, 10.0F);
    EXPECT_EQ(style.IndentSpacing, 14.0F);
    EXPECT_EQ(style.ScrollbarSize, 6.0F);
    // The toolkit's own tooltips wait 0.4 s with the pointer at rest.
    EXPECT_FLOAT_EQ(style.HoverDelayNormal, 0.4F);
    // Stationary asks for the pointer to rest, DelayNormal applies the delay checked above, and
    // AllowWhenDisabled lets disabled items explain themselves too.
    EXPECT_EQ(style.HoverFlagsForTooltipMouse,
        ImGuiHoveredFlags_Stationary | ImGuiHoveredFlags_DelayNormal | ImGuiHoveredFlags_AllowWhenDisabled);
}

TEST(ThemeTest, TextStylesUseTheirFaces)
{
    testkit::GuiFrames gui;
    struct Case {
        TextStyle style;
        Face face;
        float size;
    } const cases[] = {
        {TextStyle::Small, Face::InterRegular, 11.0F},
        {TextStyle::Body, Face::InterRegular, 12.0F},
        {TextStyle::Button, Face::InterRegular, 12.0F},
        {TextStyle::Monospace, Face::MonoRegular, 11.0F},
        {TextStyle::Heading, Face::InterSemiBold, 15.0F},
    };
    for (Case const& row : cases) {
        FontRef const font = text_style(row.style);
        ASSERT_NE(font.font, nullptr);
        EXPECT_EQ(font.size, row.size);
        // Equal pointers show that a text style picks the font already held for that face and
        // size.
        EXPECT_EQ(font.font, theme::font(row.face, row.size).font);
    }
    EXPECT_EQ(button_font(true).font, theme::font(Face::InterSemiBold, 12.0F).font);
    EXPECT_EQ(button_font(false).font, theme::font(Face::InterMedium, 12.0F).font);
}

TEST(ThemeTest, EveryFaceHasTheFallbackSymbolsAtEverySize)
{
    testkit::GuiFrames gui;
    for (FontSample const& sample : font_samples()) {
        SCOPED_TRACE(face_name(sample.face));
        ImFont* font = theme::font(sample.face, sample.size).font;
        ASSERT_NE(font, nullptr);
        ImFontBaked* baked = font->GetFontBaked(sample.size);
        for (ImWchar const symbol : {ImWchar {0x25B8}, ImWchar {0x25BE}, ImWchar {0x2318}, ImWchar {0x2026},
                 ImWchar {'A'}, static_cast<ImWchar>(replacement_box)}) {
            // FindGlyph would return the fallback glyph for a missing symbol and hide the gap;
            // this call returns null.
            EXPECT_NE(baked->FindGlyphNoFallback(symbol), nullptr) << std::hex << symbol;
        }
    }
}

TEST(ThemeTest, EveryFaceReachesTheSystemFontsForOtherScripts)
{
    // Which scripts are covered depends on the machine's fonts, so without any the test is skipped
    // rather than failed.
    if (platform::fallback_fonts().empty()) {
        GTEST_SKIP() << "fontconfig finds no fonts for other scripts (scripts/setup.sh installs the Noto fonts)";
    }
    testkit::GuiFrames gui;
    // Hebrew, Arabic, Devanagari, Thai, Han, Kana and Hangul letters.
    char32_t const letters[] = {U'\u05D0', U'\u0627', U'\u0915', U'\u0E01', U'\u4E2D', U'\u3042', U'\uAC00'};
    // The cast relies on the faces being numbered from 0 without gaps up to face_count.
    for (std::size_t index = 0; index < face_count; ++index) {
        auto const face = static_cast<Face>(index);
        SCOPED_TRACE(face_name(face));
        ImFont* font = theme::font(face, 12.0F).font;
        for (char32_t const letter : letters) {
            EXPECT_TRUE(font->IsGlyphInFont(static_cast<ImWchar>(letter))) << std::hex << static_cast<unsigned>(letter);
        }
        // A private-use code point that fonts are not expected to hold; it must not be claimed as
        // present. The value fits only a 32-bit ImWchar.
        EXPECT_FALSE(font->IsGlyphInFont(static_cast<ImWchar>(0x10FFFD)));
        EXPECT_EQ(font->FallbackChar, static_cast<ImWchar>(replacement_box));
    }
}

TEST(ThemeTest, FaceNames)
{
    EXPECT_EQ(face_name(Face::InterSemiBold), "Inter-SemiBold");
    EXPECT_EQ(face_from_name("JetBrainsMono-Bold"), Face::MonoBold);
    // Names are matched with their case, so the lower-case spelling finds no face.
    EXPECT_EQ(face_from_name("inter-semibold"), std::nullopt);
}

} // namespace
} // namespace quorven::app::theme

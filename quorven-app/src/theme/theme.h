#pragma once

// The one look of the desktop program: its palette, typefaces and text
// styles, and the style record that Dear ImGui draws its own widgets with.

#include "theme/color.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

struct ImFont;
struct ImFontAtlas;
struct ImGuiStyle;

namespace quorven::app::theme {

namespace palette {
inline constexpr Color32 deepest = rgb(0x0A0C0F);
inline constexpr Color32 near_black = rgb(0x0B0D10);
inline constexpr Color32 panel = rgb(0x101317);
inline constexpr Color32 raised = rgb(0x1A1E24);
inline constexpr Color32 window_fill = with_alpha(raised, 247);
inline constexpr Color32 control = rgb(0x20252C);
inline constexpr Color32 control_hovered = rgb(0x323842);
inline constexpr Color32 badge_fill = rgb(0x181C21);
inline constexpr Color32 badge_stroke = rgb(0x252A31);
inline constexpr Color32 text = rgb(0xA2AAB6);
inline constexpr Color32 strong_text = rgb(0xE7EAEE);
inline constexpr Color32 muted_text = rgb(0x6B7380);
inline constexpr Color32 accent = rgb(0x3DD6F5);
inline constexpr Color32 accent_top = rgb(0x6FE3F9);
inline constexpr Color32 accent_bottom = rgb(0x2CC6E8);
inline constexpr Color32 ink_on_accent = rgb(0x05212A);
inline constexpr Color32 good = rgb(0x4ADE80);
inline constexpr Color32 warning = rgb(0xFBBF24);
inline constexpr Color32 error = rgb(0xF87171);
inline constexpr Color32 hairline = white_alpha(10);
inline constexpr Color32 light_overlay = white_alpha(20);
inline constexpr Color32 border_white = white_alpha(23);
inline constexpr Color32 shadow = black_alpha(204);
inline constexpr Color32 selection = with_alpha(accent, 31);
inline constexpr Color32 white = rgb(0xFFFFFF);
// The backdrop of the full-window screens (welcome, opening, password).
inline constexpr Color32 screen_background = rgb(0x121519);
// The kinds of what the canvas and the lists show: a structure element (a
// tag), marked content and other content items, an artifact, an annotation.
inline constexpr Color32 structure = rgb(0xB48CFF);
inline constexpr Color32 content = rgb(0x5AA9FF);
inline constexpr Color32 artifact = rgb(0x8A93A3);
inline constexpr Color32 annotation = rgb(0xFFB547);
// The role classes of the structure elements, for the boxes, the speech
// order and the properties.
inline constexpr Color32 role_heading = structure;
inline constexpr Color32 role_paragraph = content;
inline constexpr Color32 role_figure = rgb(0xFF8A4C);
inline constexpr Color32 role_caption = rgb(0xF472B6);
inline constexpr Color32 role_table = rgb(0x2DD4BF);
inline constexpr Color32 role_list = rgb(0xA3E635);
inline constexpr Color32 role_link = rgb(0xFACC15);
inline constexpr Color32 role_inline = rgb(0x94A3B8);
inline constexpr Color32 role_group = rgb(0xCBD5E1);
inline constexpr Color32 role_artifact = artifact;
inline constexpr Color32 role_other = muted_text;
// The five page boxes: media, crop, bleed, trim, art.
inline constexpr Color32 box_media = error;
inline constexpr Color32 box_crop = warning;
inline constexpr Color32 box_bleed = good;
inline constexpr Color32 box_trim = content;
inline constexpr Color32 box_art = structure;
// The fill of the drawer and of the preview card.
inline constexpr Color32 dock_fill = rgb(0x0E1115);
// The canvas toolbar's fill.
inline constexpr Color32 toolbar_fill = rgb(0x0C0F12);
// The second node of a comparison, against the accent of the first.
inline constexpr Color32 compare = rgb(0xFF50C8);
// The error colour under the pointer.
inline constexpr Color32 error_hovered = rgb(0xF98D8D);
// The preview's checkerboard light square and the tint of a font's glyphs.
inline constexpr Color32 preview_check_light = rgb(0x151A20);
inline constexpr Color32 preview_glyph_tint = rgb(0xF2F4F7);
// The title bar's fill, a little translucent.
inline constexpr Color32 title_bar_fill {13, 15, 19, 217};
// The canvas cards' fill and outline.
inline constexpr Color32 card_fill {16, 20, 24, 230};
inline constexpr Color32 card_stroke {23, 23, 23, 23};
// The raw bytes view's highlight of a byte range.
inline constexpr Color32 bytes_highlight {18, 57, 75, 77};
// A warning card's fill and outline: the warning colour, faint.
inline constexpr Color32 warning_card_fill {10, 7, 1, 10};
inline constexpr Color32 warning_card_stroke {88, 67, 13, 89};
// A glyph's baseline in the font preview.
inline constexpr Color32 glyph_baseline = rgb(0xFF50C7);
} // namespace palette

// The eight embedded faces; each is also a font family of its own name.
// The proportional family is InterRegular, the monospace one MonoRegular.
enum class Face : std::uint8_t {
    InterRegular,
    InterMedium,
    InterSemiBold,
    InterBold,
    MonoRegular,
    MonoMedium,
    MonoSemiBold,
    MonoBold,
};
inline constexpr std::size_t face_count = 8;

// "Inter-Regular", ..., "JetBrainsMono-Bold".
std::string_view face_name(Face face);
// The family of a name, exact match only.
std::optional<Face> face_from_name(std::string_view name);

// A font to lay text out with: a face and the size in points to draw it at.
// Glyphs are rasterised at that size when first drawn.
struct FontRef {
    ImFont* font = nullptr;
    float size = 12.0F;
};

// The code point drawn for one that no font has: U+25A1, an empty box.
inline constexpr char32_t replacement_box = U'\u25A1';

// Adds every face to `atlas` with the FreeType loader. Each face is merged
// with its family's regular weight, Inter also with JetBrains Mono for the
// symbols it lacks, and every face with the system's fonts for the scripts
// the embedded faces lack. Must run once per GUI context before its first
// frame; the result also serves `font` and `text_style`.
void install_fonts(ImFontAtlas& atlas);

// One font file of the chain the atlas draws a face from.
struct FontSource {
    std::span<std::byte const> bytes;
    // The face's index in a collection (.ttc).
    unsigned index = 0;
    // The embedded face's name, or the system font's file.
    std::string_view name;
    // For a system font, a letter of each script it was chosen for.
    std::span<char32_t const> samples;
};

// The files the atlas consults for a code point of `face`, first choice
// first: the face, its family's regular weight, JetBrains Mono for Inter,
// then the system's fonts. The same list on every call.
std::span<FontSource const> font_chain(Face face);

// `face` at `size`. Needs `install_fonts` first.
FontRef font(Face face, float size);

// The face and size pairs the interface uses, for tests and the test page of
// the program.
struct FontSample {
    Face face;
    float size;
};
std::span<FontSample const> font_samples();

enum class TextStyle : std::uint8_t { Small, Body, Button, Monospace, Heading };
FontRef text_style(TextStyle style);

// The font of button labels: 12 points of "Inter-SemiBold" when strong, else
// "Inter-Medium".
FontRef button_font(bool strong);

// Writes the palette, spacing and interaction settings into `style`.
// Settings the toolkit has no equivalent for are left alone. Also makes the
// reduce-motion decision on its first call.
void build_style(ImGuiStyle& style);

} // namespace quorven::app::theme

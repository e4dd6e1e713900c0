#pragma once

// Document text in right-to-left and complex scripts, drawn as its readers
// expect. Dear ImGui draws one glyph per code point from left to right, which
// leaves Arabic letters unjoined, Hebrew and Arabic backwards and Indic and
// Thai marks misplaced. A text that holds such characters is put in visual
// order with FriBidi, shaped with HarfBuzz from the same font files the atlas
// loads, and drawn from a glyph cache of its own; any other text takes the
// atlas's path unchanged. Frame thread only.

#include "theme/color.h"
#include "theme/theme.h"

#include <imgui.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorven::app::components::shaped {

// True when `text` has a character that glyph-by-glyph drawing gets wrong:
// a right-to-left letter or bidirectional control, a letter of a script that
// joins or reorders (Arabic, Syriac, Thaana, N'Ko, the Indic scripts, Thai,
// Lao, Tibetan, Myanmar, Khmer, Mongolian, Hangul jamo), or a combining mark.
// Pure ASCII is answered without decoding.
bool needs_shaping(std::string_view text);

// One glyph placed on its line: `x` from the line's left edge and `y` from
// its baseline (down is positive), in points.
struct PlacedGlyph {
    std::uint32_t glyph = 0;
    // The index into `font_chain` of the font it comes from.
    std::uint16_t source = 0;
    // The byte offset in the text of the first character it draws.
    std::uint32_t cluster = 0;
    float x = 0.0F;
    float y = 0.0F;
    float advance = 0.0F;
};

struct ShapedLine {
    std::vector<PlacedGlyph> glyphs;
    float width = 0.0F;
    // The bytes of the text the line holds.
    std::size_t begin = 0;
    std::size_t end = 0;
};

struct ShapedText {
    std::vector<ShapedLine> lines;
    ImVec2 size {};
};

// The text laid out in `font`, broken into lines no wider than `wrap_width`
// when that is positive (at spaces, else between clusters), each line in
// visual order. Kept in a cache by font, size, width and text.
ShapedText const& shape(theme::FontRef font, std::string_view text, float wrap_width = 0.0F);

// The font a source index of `shape` stands for, by the embedded face's name
// or the system font's file.
std::string_view source_name(theme::FontRef font, std::uint16_t source);

// As `components::text_size` and `components::draw_text`, shaping the text
// when it needs it.
ImVec2 text_size(theme::FontRef font, std::string_view text, float wrap_width = 0.0F);
void draw_text(ImDrawList* draw_list, theme::FontRef font, ImVec2 pos, theme::Color32 colour, std::string_view text,
    float wrap_width = 0.0F);

// The longest start of `text`, in whole clusters, that fits `width` with
// "…" after it, or the whole text when it fits; `cut` tells which.
struct Fitted {
    std::string text;
    bool cut = false;
};
Fitted fit(theme::FontRef font, std::string_view text, float width);

// What the cache holds, for tests and the dump.
struct CacheFigures {
    std::size_t layouts = 0;
    std::size_t glyphs = 0;
    // Glyphs that waited for a later frame because this one had used its
    // rasterising budget or the glyph texture was full.
    std::size_t deferred = 0;
    // Glyphs drawn from the glyph texture since the program started.
    std::size_t drawn = 0;
};
CacheFigures cache_figures();

} // namespace quorven::app::components::shaped

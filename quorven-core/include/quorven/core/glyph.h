#pragma once

// The description of a font as the inspector shows it and as previews lay
// out its glyphs: names, metrics, encoding, widths and where its program is;
// and the facts of one captured glyph: its font, code, text, width and
// place on the page.

#include <quorven/core/document.h>
#include <quorven/core/target.h>
#include <quorven/raw/object.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quorven::core::glyph {

// Widths are in thousandths of text-space units.
struct NoWidths {
    friend bool operator==(NoWidths, NoWidths) = default;
};

// /Widths: entry i is the width of code `first_char` + i.
struct SimpleWidths {
    std::vector<double> widths;
    std::int64_t first_char = 0;
    double missing_width = 0;
    friend bool operator==(SimpleWidths const&, SimpleWidths const&) = default;
};

// /W of a CID font: ranges of codes sharing a width, in /W order.
struct CidWidths {
    struct Range {
        std::int64_t first = 0;
        std::int64_t last = 0;
        double width = 0;
        friend bool operator==(Range, Range) = default;
    };
    std::vector<Range> ranges;
    double default_width = 1000;
    friend bool operator==(CidWidths const&, CidWidths const&) = default;
};

using FontWidths = std::variant<NoWidths, SimpleWidths, CidWidths>;

struct FontFacts {
    // In text-space units per unit of font size; `descent` is zero or
    // negative and present exactly when `ascent` is.
    std::optional<double> ascent;
    std::optional<double> descent;
    // As stored, in glyph-space units.
    std::optional<std::array<double, 4>> font_bbox;
    // Without the slash.
    std::optional<std::string> resource_name;
    std::optional<std::string> base_font;
    std::optional<std::string> subtype;
    std::optional<std::string> descendant_subtype;
    // "FontFile", "FontFile2" or "FontFile3".
    std::optional<std::string> program;
    std::optional<std::string> subset_prefix;
    std::optional<std::string> encoding;
    FontWidths widths;
    std::optional<raw::ObjRef> font_ref;
    std::optional<raw::ObjRef> program_ref;
    bool embedded = false;
    bool has_to_unicode = false;
    friend bool operator==(FontFacts const&, FontFacts const&) = default;
};

// Condenses a font dictionary: found by its reference when that is known,
// else as the resource `resource_name` of `owner`'s resources. Nothing when
// neither finds a dictionary.
[[nodiscard]] std::optional<FontFacts> describe_font(Document const& document,
    std::optional<std::string> const& resource_name, std::optional<ObjRef> owner, std::optional<ObjRef> font_ref);

// /FontBBox when it holds exactly four numbers.
[[nodiscard]] std::optional<std::array<double, 4>> font_bbox(ObjectTable const& objects, raw::Dict const& dict);

struct Found {
    raw::Dict const* dict = nullptr;
    std::optional<ObjRef> reference;
};
// The first element of /DescendantFonts, as a dictionary.
[[nodiscard]] std::optional<Found> descendant_font(ObjectTable const& objects, raw::Dict const& font);
// The /FontDescriptor of the descendant font, else of the font itself.
[[nodiscard]] std::optional<Found> font_descriptor(ObjectTable const& objects, raw::Dict const& font);

struct FontProgram {
    // 0 FontFile, 1 FontFile2, 2 FontFile3.
    int kind = 0;
    std::optional<ObjRef> reference;
    std::optional<std::string> subtype;
    [[nodiscard]] std::string_view key() const;
};
[[nodiscard]] std::optional<FontProgram> font_program(ObjectTable const& objects, raw::Dict const* descriptor);

// The six capitals before a "+" at position 6.
[[nodiscard]] std::optional<std::string> subset_prefix(std::string_view name);

// /Widths scaled by `scale`, with /FirstChar and the descriptor's
// /MissingWidth.
[[nodiscard]] FontWidths widths(
    ObjectTable const& objects, double scale, raw::Dict const& font, raw::Dict const* descriptor);

// A character code as the facts of a glyph show it.
struct GlyphCode {
    // Upper-case hexadecimal, two digits a byte of `byte_count`: 41, 0041.
    std::string text;
    // 1 to 4.
    std::uint32_t byte_count = 1;
    std::uint32_t code = 0;
    // The code can be used to look a width up: it is not 0, or the capture
    // of its page was not degraded (then 0 is a real code).
    bool usable = false;
    friend bool operator==(GlyphCode const&, GlyphCode const&) = default;
};

// The code's text and width in bytes: one for a simple font, two for a
// Type 0 font with an Identity encoding, otherwise as many as the code
// needs.
[[nodiscard]] GlyphCode code_text(std::uint32_t code, bool usable, std::optional<FontFacts> const& font);

struct GlyphActualText {
    std::string text;
    // The text belongs to an enclosing sequence other than the innermost.
    bool from_outer = false;
    friend bool operator==(GlyphActualText const&, GlyphActualText const&) = default;
};

// Where a glyph's Unicode text came from: the font's /ToUnicode map, its
// encoding (or a font that could not be described), or nowhere.
enum class UnicodeSource : std::uint8_t { ToUnicode, Encoding, Missing };

// Everything known about one captured glyph; owns its data.
struct GlyphFacts {
    std::optional<FontFacts> font;
    GlyphCode code;
    // The characters of `unicode`; empty without it.
    std::vector<char32_t> chars;
    // Never the empty text.
    std::optional<std::string> unicode;
    std::optional<GlyphActualText> actual_text;
    // The glyph target asked for, and its operator.
    SelectionTarget target;
    SelectionTarget op;
    // In thousandths of text-space units.
    double width = 0;
    // Horizontal displacement in unscaled text space: Tz × width / 1000 ×
    // font size.
    double advance = 0;
    // The captured advance along the text direction on the page.
    std::array<double, 2> advance_vector {0, 0};
    std::array<double, 2> origin {0, 0};
    // x0, y0, x1, y1 on the page.
    std::array<double, 4> bbox {0, 0, 0, 0};
    double font_size = 0;
    // `width` came from the font's width table, not from the capture.
    bool width_from_font = false;
    UnicodeSource unicode_source = UnicodeSource::Missing;
};

// The facts of a `SelectionTarget::Glyph`; nothing for any other target or
// a glyph the operator did not paint.
[[nodiscard]] std::optional<GlyphFacts> glyph_facts(Document const& document, SelectionTarget const& target);

} // namespace quorven::core::glyph

#pragma once

// What a preview of an object that is not a page needs to know: a colour
// space's swatches, a pattern's or shading's area and colour stops, a font's
// glyph codes, an image's size, a form's area, and a stream's raw and
// decoded bytes. The desktop program's preview worker draws from these
// values alone. Every builder only reads, never fails loudly, and gives
// nothing when the object cannot be previewed; every list is bounded.

#include <quorven/core/describe.h>
#include <quorven/core/document.h>
#include <quorven/core/glyph.h>
#include <quorven/core/page_box.h>
#include <quorven/raw/object.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quorven::core::visual {

// Rectangles below are finite, with x0 < x1 and y0 < y1.

struct ColorSpaceVisual {
    std::string family;
    std::string summary;
    // Each a list of components in the space.
    std::vector<std::vector<double>> swatches;
    std::uint64_t components = 0;
    // Swatch i sits in column i mod `columns`, row i div `columns`.
    std::uint64_t columns = 0;
    // Describes an ICC profile stream rather than a colour-space value.
    bool icc_profile = false;
    friend bool operator==(ColorSpaceVisual const&, ColorSpaceVisual const&) = default;
};

struct PatternVisual {
    std::optional<std::int64_t> pattern_type;
    // Where the pattern is used, after its /Matrix.
    std::optional<Rect> area;
    std::string detail;
    // A tiling pattern with /PaintType 2.
    bool uncoloured = false;
    friend bool operator==(PatternVisual const&, PatternVisual const&) = default;
};

struct ShadingStop {
    // Empty when the function cannot be evaluated at `t`.
    std::vector<double> color;
    double t = 0;
    // 0 at the domain's start, 1 at its end.
    double position = 0;
    friend bool operator==(ShadingStop const&, ShadingStop const&) = default;
};

struct ShadingVisual {
    std::optional<std::int64_t> shading_type;
    std::optional<Rect> area;
    // /Coords of an axial shading, x0 y0 x1 y1 as stored.
    std::optional<std::array<double, 4>> axis;
    // Of the first function when /Function is an array.
    std::optional<std::int64_t> function_type;
    std::string summary;
    // Only axial and radial shadings have stops.
    std::vector<ShadingStop> stops;
    std::optional<std::string> color_space;
    // Before the start, after the end.
    std::array<bool, 2> extend {false, false};
    friend bool operator==(ShadingVisual const&, ShadingVisual const&) = default;
};

enum class FontVisualKind : std::uint8_t { Embedded, Type3, NotEmbedded };

struct FontVisual {
    glyph::FontFacts facts;
    // "Aa Bb Cc 0123" for an embedded simple font that is not a subset.
    std::vector<glyph::GlyphCode> sample;
    // At most `max_font_glyphs` codes, ascending.
    std::vector<glyph::GlyphCode> glyphs;
    // Distinct codes drawn with the font on the captured pages.
    std::uint64_t used_count = 0;
    FontVisualKind kind = FontVisualKind::NotEmbedded;
    friend bool operator==(FontVisual const&, FontVisual const&) = default;
};

inline constexpr std::size_t max_font_glyphs = 96;

struct ImageVisual {
    // Never for an image mask.
    std::optional<std::string> color_space;
    // 1 for an image mask.
    std::optional<std::uint32_t> bits_per_component;
    // At least 1 each.
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    bool image_mask = false;
    bool has_smask = false;
    friend bool operator==(ImageVisual const&, ImageVisual const&) = default;
};

struct FormVisual {
    // For a form without /Resources: the first captured page that draws it,
    // whose resources it then relies on.
    std::optional<std::uint32_t> page;
    // /BBox through /Matrix.
    Rect area;
    friend bool operator==(FormVisual const&, FormVisual const&) = default;
};

struct StreamContent {
    raw::Bytes raw;
    std::vector<std::string> filters;
    // Absent when decoding failed.
    std::optional<raw::Bytes> decoded;
    std::uint64_t data_start = 0;
    std::uint64_t data_end = 0;
    // Decoded without any note.
    bool clean = false;
};

// A font visual is large and rare; it lives in its own allocation, shared
// by copies of the visual (it is never changed once built).
using ObjectVisual = std::variant<ImageVisual, std::shared_ptr<FontVisual const>, FormVisual, ColorSpaceVisual,
    ShadingVisual, PatternVisual>;

// Chooses the builder by the object's kind: an array as a colour space, a
// font dictionary, a pattern, a shading, an image or form XObject, an ICC
// profile stream. Nothing for anything else or what cannot be previewed.
[[nodiscard]] std::optional<ObjectVisual> object_visual(Document const& document, ObjRef object);

// Shared readers. Each key is looked up in its first entry only.

// The integer and real elements of the array under `key`, not resolved.
[[nodiscard]] std::optional<std::vector<double>> key_numbers(
    ObjectTable const& objects, raw::Dict const& dict, std::string_view key);
// /BBox of exactly four numbers with a positive, finite area.
[[nodiscard]] std::optional<Rect> read_bbox(ObjectTable const& objects, raw::Dict const& dict);
// /Matrix of exactly six numbers, else the identity.
[[nodiscard]] capture::Matrix read_matrix(ObjectTable const& objects, raw::Dict const& dict);
// The box around the four mapped corners, when finite with a positive area.
[[nodiscard]] std::optional<Rect> transform_rect(Rect const& rect, capture::Matrix const& matrix);
// |/XStep| or |/YStep| when a non-zero number, else `fallback`.
[[nodiscard]] double tile_step(
    ObjectTable const& objects, raw::Dict const& dict, std::string_view key, double fallback);

// Builders.

// Gathered once for the document's pages as they are; safe from several
// threads at once.
[[nodiscard]] std::shared_ptr<DrawnResources const> drawn_resources(Document const& document);
[[nodiscard]] std::optional<FontVisual> font_visual(Document const& document, ObjRef font);
// The Type0 fonts whose /DescendantFonts lists the CIDFont `font`.
[[nodiscard]] std::vector<ObjRef> type0_parents(Document const& document, ObjRef font);
[[nodiscard]] std::optional<ImageVisual> image_visual(ObjectTable const& objects, raw::Dict const& image);
[[nodiscard]] std::optional<FormVisual> xobject_visual(Document const& document, raw::Dict const& form, ObjRef object);
// The data of a stream object as revision `revision` has it; nothing for
// anything but a stream whose data lies inside the file.
[[nodiscard]] std::optional<StreamContent> decoded_data(
    Document const& document, std::uint32_t number, std::uint16_t generation, std::uint32_t revision);

// At most `max_palette_swatches` for an Indexed space, 16 for DeviceN.
[[nodiscard]] std::optional<ColorSpaceVisual> color_space_visual(ColorSpaceFacts const& facts);
inline constexpr std::uint64_t max_palette_swatches = 256;
// An ICC profile stream's /N (and /Alternate) as a colour space.
[[nodiscard]] std::optional<ColorSpaceVisual> alternate_visual(ObjectTable const& objects, raw::Dict const& profile);
// /N of 1, 3 or 4 and neither /Type nor a font program's /Length1.
[[nodiscard]] bool is_icc_profile(ObjectTable const& objects, raw::Dict const& stream);
[[nodiscard]] std::optional<PatternVisual> pattern_visual(Document const& document, raw::Dict const& pattern);
[[nodiscard]] ShadingVisual shading_visual(ObjectTable const& objects, raw::Dict const& shading);
// /BBox, else the area the type's geometry gives (function domain, axis,
// circles); mesh shadings have an area only through /BBox.
[[nodiscard]] std::optional<Rect> shading_box(ObjectTable const& objects, raw::Dict const& shading);

// Levels of nested functions evaluated: 0 to 4.
inline constexpr std::uint8_t max_function_depth = 5;
// Functions (arrays and dictionaries) one evaluation reads, and the values
// it gives: far more than any shading needs (a colour has at most 32
// components), few enough that a hostile nesting of arrays stays cheap.
inline constexpr std::size_t max_function_evaluations = 256;
inline constexpr std::size_t max_function_outputs = 256;

// Evaluates an exponential (type 2) or stitching (type 3) function, or an
// array of them, at `x`, starting at nesting level `depth`; nothing for
// other types, mismatched /C0 and /C1, a stitching segment without a
// function, nesting past the bound and work past the limits above. Outputs
// are not clipped to /Range.
[[nodiscard]] std::optional<std::vector<double>> evaluate_function(
    ObjectTable const& objects, raw::Object const& function, std::uint8_t depth, double x);

} // namespace quorven::core::visual

/*
 * Turns what is known about a previewed object into short texts: one line of text, a list of chips
 * and a single brief chip. `preview_facts` picks a builder by the kind of visual the target holds,
 * or describes the page when there is none. The builders share the helpers at the end for counts
 * and type names, so the wording stays the same wherever these are used. Nothing is kept between
 * calls.
 */
#include "components/object_preview/preview_facts.h"

#include <quorven/core/format.h>

#include <fmt/format.h>

#include <array>
#include <cmath>

namespace quorven::app::components::object_preview {

namespace {

using core::format_number;
namespace visual = core::visual;

// PDF allows the short name "I" for Indexed in inline images, so both spellings count.
bool is_indexed(visual::ColorSpaceVisual const& space)
{
    return space.family == "I" || space.family == "Indexed";
}

PreviewFacts image_facts(visual::ImageVisual const& image)
{
    std::string const size = fmt::format("{} × {} px", image.width, image.height);
    std::string const depth = image.bits_per_component ? fmt::format("{} bpc", *image.bits_per_component)
                                                       : std::string("bpc from the data");
    // A stencil mask is named as such even if a colour space is given, because its samples only
    // say where to paint. A typical line reads "800 × 600 px · 8 bpc · DeviceRGB".
    std::string const colour = image.image_mask ? std::string("stencil mask")
        : image.color_space                     ? *image.color_space
                                                : std::string("colour space from the data");
    std::string const alpha = image.has_smask ? "SMask" : "no SMask";
    return {fmt::format("{} · {} · {}", size, depth, colour), {{colour}, {depth}, {alpha}}, {size}};
}

PreviewFacts font_facts(visual::FontVisual const& font)
{
    std::string const kind = font.facts.subtype.value_or("font");
    std::string const name = font.facts.base_font.value_or("unnamed");
    std::string const codes = code_count_text(font.used_count);
    switch (font.kind) {
    case visual::FontVisualKind::Embedded: {
        std::string const key = font.facts.program.value_or("");
        // The key is the font descriptor's entry for the font program. An unknown or missing key
        // falls back to the font's subtype.
        std::string const program = key == "FontFile" ? "Type 1"
            : key == "FontFile2"                      ? "TrueType"
            : key == "FontFile3"                      ? "CFF / OpenType"
                                                      : kind;
        std::string const subset = font.facts.subset_prefix ? fmt::format("subset {}", *font.facts.subset_prefix)
                                                            : std::string("not subset");
        // Drops the subset tag, as the subset chip already shows it: "ABCDEF+Garamond" becomes
        // "Garamond", and a name without a plus stays whole. The other font kinds show the name as
        // stored.
        std::size_t const plus = name.find('+');
        std::string const bare = plus == std::string::npos ? name : name.substr(plus + 1);
        return {fmt::format("embedded ({}) · {}", program, codes),
            {{fmt::format("embedded · {}", program)}, {bare}, {codes}, {subset}}, {"embedded"}};
    }
    case visual::FontVisualKind::Type3:
        return {fmt::format("glyph procedures (Type 3) · {}", codes), {{"Type 3 · glyph procedures"}, {name}, {codes}},
            {"glyph procedures"}};
    // Leaves the switch for the code below, which builds the text for fonts that are not embedded.
    case visual::FontVisualKind::NotEmbedded:
        break;
    }
    PreviewFacts facts {fmt::format("{} · {} · not embedded", kind, name),
        {{fmt::format("{} · {}", kind, name)}, {"not embedded", true}}, {"not embedded", true}};
    if (font.facts.base_font && is_standard14(*font.facts.base_font)) {
        facts.chips.push_back({"standard 14 font"});
    }
    return facts;
}

PreviewFacts form_facts(visual::FormVisual const& form)
{
    // The size comes from the corners: an area from (10, 20) to (110, 70) reads "100 × 50 pt at
    // 10, 20".
    std::string const box = fmt::format(
        "{} × {} pt", format_number(form.area.x1 - form.area.x0), format_number(form.area.y1 - form.area.y0));
    PreviewFacts facts {fmt::format("{} at {}, {}", box, format_number(form.area.x0), format_number(form.area.y0)),
        {{"Form XObject"}, {box}}, {"Form XObject"}};
    if (form.page) {
        // Pages count from 0 inside and from 1 in texts. Widening before the addition keeps the
        // highest index from wrapping to 0.
        facts.chips.push_back({fmt::format("resources of page {}", std::uint64_t {*form.page} + 1)});
    }
    return facts;
}

PreviewFacts space_facts(visual::ColorSpaceVisual const& space)
{
    std::string const swatches = swatch_count_text(space);
    PreviewFacts facts {fmt::format("{} · {}", space.summary, swatches),
        {{space.family},
            {space.components == 1 ? std::string("1 component") : fmt::format("{} components", space.components)},
            {swatches}},
        {fmt::format("{} · {}", space.family, swatches)}};
    if (space.icc_profile) {
        facts.chips.push_back({"ICC profile stream"});
    }
    return facts;
}

// A missing type gives the bare word "shading", while a number outside 1 to 7 gives "unknown".
std::string shading_kind(std::optional<std::int64_t> type)
{
    return type ? std::string(shading_type_name(*type)) : "shading";
}

PreviewFacts shading_facts(visual::ShadingVisual const& shading)
{
    std::string const kind = shading_kind(shading.shading_type);
    // Without stops this part is left out of the texts rather than shown as zero. An axial shading
    // with 3 stops in DeviceRGB reads "axial · 3 stops · DeviceRGB".
    std::optional<std::string> const stops = shading.stops.empty() ? std::nullopt
        : shading.stops.size() == 1                                ? std::optional<std::string>("1 stop")
                                                                   : fmt::format("{} stops", shading.stops.size());
    std::string headline = kind;
    if (stops) {
        headline += " · " + *stops;
    }
    if (shading.color_space) {
        headline += " · " + *shading.color_space;
    }
    PreviewFacts facts {headline, {}, {stops ? fmt::format("{} · {}", kind, *stops) : kind}};
    facts.chips.push_back({shading.shading_type ? fmt::format("Type {} · {}", *shading.shading_type, kind)
                                                : std::string("type unknown")});
    // Only axial (2) and radial (3) shadings have an Extend entry in PDF.
    if (shading.shading_type == 2 || shading.shading_type == 3) {
        facts.chips.push_back({fmt::format("Extend {} {}", shading.extend[0], shading.extend[1])});
    }
    if (shading.function_type) {
        facts.chips.push_back(
            {fmt::format("Function {} · {}", *shading.function_type, function_type_name(*shading.function_type))});
    }
    return facts;
}

} // namespace

std::string swatch_count_text(visual::ColorSpaceVisual const& space)
{
    std::size_t const n = space.swatches.size();
    // The entries of an indexed palette are called colours, the samples of other spaces swatches.
    // Zero takes the plural.
    if (is_indexed(space)) {
        return n == 1 ? "1 colour" : fmt::format("{} colours", n);
    }
    return n == 1 ? "1 swatch" : fmt::format("{} swatches", n);
}

std::string code_count_text(std::uint64_t count)
{
    return count == 0 ? "none on the pages" : count == 1 ? "1 distinct code" : fmt::format("{} distinct codes", count);
}

bool is_standard14(std::string_view name)
{
    static constexpr std::array<std::string_view, 14> names {"Times-Roman", "Times-Bold", "Times-Italic",
        "Times-BoldItalic", "Helvetica", "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique", "Courier",
        "Courier-Bold", "Courier-Oblique", "Courier-BoldOblique", "Symbol", "ZapfDingbats"};
    return std::ranges::find(names, name) != names.end();
}

std::string short_number(double value)
{
    // Takes values within 1e-9 of a whole number as whole, so 2.9999999999 from earlier arithmetic
    // prints as 3 and not as "3.00".
    if (std::abs(value - std::round(value)) <= 1e-9) {
        return format_number(std::round(value));
    }
    std::string text = fmt::format("{:.2f}", value);
    // Drops the zero before the point: 0.5 becomes ".50" and -0.25 becomes "-.25". The two
    // decimals are kept, so 1.5 stays "1.50".
    if (text.starts_with("0.")) {
        text.erase(0, 1);
    } else if (text.starts_with("-0.")) {
        text.erase(1, 1);
    }
    return text;
}

PreviewFacts preview_facts(object_facts::PreviewVisual const& target)
{
    // Without a visual the preview is the page itself, so index 4 gives "page 5, as on the
    // canvas".
    if (!target.visual) {
        std::string const page = fmt::format("page {}", std::uint64_t {target.page.value_or(0)} + 1);
        return {fmt::format("{}, as on the canvas", page), {{page}}, {page}};
    }
    visual::ObjectVisual const& object = *target.visual;
    if (auto const* image = std::get_if<visual::ImageVisual>(&object)) {
        return image_facts(*image);
    }
    // Fonts are held by shared pointer, hence the double dereference; the pointer must not be
    // null.
    if (auto const* font = std::get_if<std::shared_ptr<visual::FontVisual const>>(&object)) {
        return font_facts(**font);
    }
    if (auto const* form = std::get_if<visual::FormVisual>(&object)) {
        return form_facts(*form);
    }
    if (auto const* space = std::get_if<visual::ColorSpaceVisual>(&object)) {
        return space_facts(*space);
    }
    if (auto const* shading = std::get_if<visual::ShadingVisual>(&object)) {
        return shading_facts(*shading);
    }
    // Patterns are what remains after the checks above. A new kind of visual needs its own branch
    // before this, or `std::get` throws.
    auto const& pattern = std::get<visual::PatternVisual>(object);
    return {pattern.detail, {{pattern.detail}}, {pattern.detail}};
}

std::string_view shading_type_name(std::int64_t type)
{
    static constexpr std::array<std::string_view, 7> names {
        "function-based", "axial", "radial", "free-form mesh", "lattice mesh", "Coons patch mesh", "tensor patch mesh"};
    // The range is tested before the cast, because type 0 minus 1 would turn into a huge index.
    return type >= 1 && type <= 7 ? names.at(static_cast<std::size_t>(type - 1)) : "unknown";
}

std::string_view function_type_name(std::int64_t type)
{
    // PDF defines no function type 1, so it counts as unknown.
    switch (type) {
    case 0:
        return "sampled";
    case 2:
        return "exponential";
    case 3:
        return "stitching";
    case 4:
        return "PostScript";
    default:
        return "unknown";
    }
}

} // namespace quorven::app::components::object_preview

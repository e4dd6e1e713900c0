/*
 * Turns a PDF font dictionary into a FontFacts record: names, encoding, ascent and descent,
 * embedded program and advance widths. describe_font drives the work. It finds the dictionary by
 * reference or by name in the owner's resources, then uses the other functions to reach the
 * descendant font, the descriptor, the font program and the width table. A composite font keeps
 * its descriptor and widths on its descendant, so the descendant is preferred wherever there is
 * one. Missing or malformed entries leave single facts empty, and only a font that cannot be
 * resolved to a dictionary gives no record. Widths are in thousandths of the font size; ascent and
 * descent end up as fractions of it.
 */
#include <quorven/core/glyph.h>

#include "capture/font.h"
#include "capture/values.h"

#include <quorven/core/describe.h>
#include <quorven/core/resources.h>
#include <quorven/raw/text.h>

#include <algorithm>
#include <cmath>

namespace quorven::core::glyph {

namespace {

using capture::number_of;

// Element `index` of the font's /FontMatrix when it is a number.
std::optional<double> font_matrix_element(ObjectTable const& objects, raw::Dict const& font, std::size_t index)
{
    // describe_font asks for index 0, the horizontal scale, and index 3, the vertical one. A
    // missing or short array, or an element that is no number, gives nothing, and the caller then
    // uses a scale of 1.
    raw::Array const* matrix = dict_get_array(objects, font, "FontMatrix");
    if (!matrix || matrix->size() <= index) {
        return std::nullopt;
    }
    return number_of((*matrix)[index]);
}

// Derives ascent and descent from the vertical extent of a font box, accepting its corners in
// either order. With {0, -200, 1000, 750} and scale 1 the result is {750, -200}.
std::optional<std::pair<double, double>> bbox_metrics(std::optional<std::array<double, 4>> const& bbox, double scale)
{
    if (!bbox) {
        return std::nullopt;
    }
    double const top = std::max((*bbox)[1], (*bbox)[3]);
    double const bottom = std::min((*bbox)[1], (*bbox)[3]);
    // Written as a negation so that NaN is rejected along with a box of no height.
    if (!(top > bottom)) {
        return std::nullopt;
    }
    return std::pair {scale * top, scale * bottom};
}

// Flattens the W array of a CID font into ranges. Two group shapes may be mixed: a first code with
// a list of widths, or a first code, a last code and one shared width. For example, [10 [500 600]
// 20 25 700] becomes 10-10 at 500, 11-11 at 600 and 20-25 at 700.
FontWidths cid_widths(ObjectTable const& objects, raw::Dict const& source)
{
    CidWidths result;
    if (raw::Object const* dw = raw::object::dict_get(source, "DW")) {
        // A DW that resolves to something other than a number counts as 1000. Without a DW the
        // default that CidWidths starts with stays in place.
        if (raw::Object const* resolved = resolve_value(objects, *dw)) {
            result.default_width = number_of(*resolved).value_or(1000);
        }
    }
    raw::Array const* w = dict_get_array(objects, source, "W");
    if (!w) {
        return result;
    }
    std::size_t at = 0;
    while (at < w->size()) {
        auto const* first = (*w)[at].as_integer();
        // Once a group is malformed or cut short, the start of the next one cannot be known.
        // Scanning ends there, and the ranges collected so far are kept.
        if (!first || at + 1 >= w->size()) {
            break;
        }
        raw::Object const& next = (*w)[at + 1];
        if (auto const* list = next.as_array()) {
            std::int64_t code = *first;
            for (auto const& element : *list) {
                // An element that is no number takes width 0 but still uses up its code, so the
                // widths after it stay on the right codes.
                result.ranges.push_back({code, code, number_of(element).value_or(0)});
                // Holds at the largest value, because overflowing a signed integer is undefined
                // behaviour.
                code = code == INT64_MAX ? code : code + 1;
            }
            at += 2;
            continue;
        }
        auto const* last = next.as_integer();
        if (!last || at + 2 >= w->size()) {
            break;
        }
        auto const width = number_of((*w)[at + 2]);
        if (!width) {
            break;
        }
        result.ranges.push_back({*first, *last, *width});
        at += 3;
    }
    return result;
}

} // namespace

std::string_view FontProgram::key() const
{
    // The numbers are positions in the key array of font_program, so the two must change together.
    // Kind 0 falls to the default.
    switch (kind) {
    case 1:
        return "FontFile2";
    case 2:
        return "FontFile3";
    default:
        return "FontFile";
    }
}

std::optional<std::array<double, 4>> font_bbox(ObjectTable const& objects, raw::Dict const& dict)
{
    raw::Array const* array = dict_get_array(objects, dict, "FontBBox");
    if (!array) {
        return std::nullopt;
    }
    auto const numbers = array_numbers(*array);
    if (numbers.size() != 4) {
        return std::nullopt;
    }
    return std::array {numbers[0], numbers[1], numbers[2], numbers[3]};
}

// Only the first element of DescendantFonts is used. The reference is filled in only when that
// element is indirect; a dictionary written in place is still found, just without one.
std::optional<Found> descendant_font(ObjectTable const& objects, raw::Dict const& font)
{
    raw::Array const* descendants = dict_get_array(objects, font, "DescendantFonts");
    if (!descendants || descendants->empty()) {
        return std::nullopt;
    }
    raw::Object const& first = descendants->front();
    raw::Object const* resolved = resolve_value(objects, first);
    raw::Dict const* dict = resolved ? dict_of(*resolved) : nullptr;
    if (!dict) {
        return std::nullopt;
    }
    Found found {dict, {}};
    if (auto const* reference = first.as_reference()) {
        found.reference = *reference;
    }
    return found;
}

std::optional<Found> font_descriptor(ObjectTable const& objects, raw::Dict const& font)
{
    auto const descendant = descendant_font(objects, font);
    // When there is a descendant, it alone is searched; a descriptor on the outer font is not used
    // as a fallback.
    raw::Dict const& holder = descendant ? *descendant->dict : font;
    raw::Dict const* descriptor = dict_get_dict(objects, holder, "FontDescriptor");
    if (!descriptor) {
        return std::nullopt;
    }
    Found found {descriptor, {}};
    if (raw::Object const* entry = raw::object::dict_get(holder, "FontDescriptor")) {
        if (auto const* reference = entry->as_reference()) {
            found.reference = *reference;
        }
    }
    return found;
}

std::optional<FontProgram> font_program(ObjectTable const& objects, raw::Dict const* descriptor)
{
    if (!descriptor) {
        return std::nullopt;
    }
    static constexpr std::array<std::string_view, 3> keys {"FontFile", "FontFile2", "FontFile3"};
    // The first key that resolves to a stream wins, and its position becomes the kind. An entry
    // that resolves to anything else is passed over, so a later key can still match.
    for (std::size_t kind = 0; kind < keys.size(); ++kind) {
        raw::Object const* entry = raw::object::dict_get(*descriptor, keys[kind]);
        raw::Object const* resolved = entry ? resolve_value(objects, *entry) : nullptr;
        if (!resolved || !resolved->as_stream()) {
            continue;
        }
        FontProgram program;
        program.kind = static_cast<int>(kind);
        if (auto const* reference = entry->as_reference()) {
            program.reference = *reference;
        }
        program.subtype = dict_get_name(objects, resolved->as_stream()->dict, "Subtype");
        return program;
    }
    return std::nullopt;
}

// Recognises the tag of a subset font: exactly six capital letters A to Z before the first plus
// sign. "ABCDEF+Name" gives "ABCDEF", while "ABC+Name" and "Abcdef+Name" give nothing.
std::optional<std::string> subset_prefix(std::string_view name)
{
    if (name.find('+') != 6) {
        return std::nullopt;
    }
    auto const prefix = name.substr(0, 6);
    if (!std::all_of(prefix.begin(), prefix.end(), [](char c) { return c >= 'A' && c <= 'Z'; })) {
        return std::nullopt;
    }
    return std::string(prefix);
}

// Reads the table of a simple font, where position i holds the width of code FirstChar + i. The
// scale brings both the widths and MissingWidth to thousandths of the font size. Without a Widths
// array the result is NoWidths, which differs from an empty table.
FontWidths widths(ObjectTable const& objects, double scale, raw::Dict const& font, raw::Dict const* descriptor)
{
    raw::Array const* list = dict_get_array(objects, font, "Widths");
    if (!list) {
        return NoWidths {};
    }
    SimpleWidths result;
    if (descriptor) {
        if (raw::Object const* missing = dict_resolved(objects, *descriptor, "MissingWidth")) {
            result.missing_width = scale * number_of(*missing).value_or(0);
        }
    }
    result.first_char = dict_get_int(objects, font, "FirstChar").value_or(0);
    result.widths.reserve(list->size());
    for (auto const& element : *list) {
        // A bad element is stored as 0, not skipped, since dropping it would shift each later
        // width to the wrong code.
        result.widths.push_back(scale * number_of(element).value_or(0));
    }
    return result;
}

// A given font_ref takes precedence, and the resource name is then only copied into the result.
// Without it, both owner and name are needed to search the owner's font resources.
std::optional<FontFacts> describe_font(Document const& document, std::optional<std::string> const& resource_name,
    std::optional<ObjRef> owner, std::optional<ObjRef> font_ref)
{
    ObjectTable const& objects = document.objects;
    raw::Object const* resolved = nullptr;
    std::optional<ObjRef> reference = font_ref;
    // Kept alive while the set's entry is read.
    std::optional<resources::ResourceSet> set;
    if (font_ref) {
        raw::Object const as_reference {*font_ref, {}};
        resolved = resolve_value(objects, as_reference);
    } else {
        if (!owner || !resource_name) {
            return std::nullopt;
        }
        set = resources::owner_resources(document, *owner);
        if (!set) {
            return std::nullopt;
        }
        for (auto const& [kind, entries] : set->kinds) {
            if (kind != ResourceKind::Font) {
                continue;
            }
            for (auto const& entry : entries) {
                if (entry.name == *resource_name) {
                    reference = entry.reference;
                    resolved = resolve_value(objects, entry.value);
                    break;
                }
            }
        }
        if (!resolved) {
            return std::nullopt;
        }
    }
    raw::Dict const* font = resolved ? dict_of(*resolved) : nullptr;
    if (!font) {
        return std::nullopt;
    }

    FontFacts facts;
    facts.subtype = dict_get_name(objects, *font, "Subtype");
    facts.base_font = dict_get_name(objects, *font, "BaseFont");
    auto const descendant = descendant_font(objects, *font);
    bool const type3 = facts.subtype == "Type3";
    auto const descriptor = font_descriptor(objects, *font);
    auto const program = type3 ? std::nullopt : font_program(objects, descriptor ? descriptor->dict : nullptr);

    std::optional<std::pair<double, double>> metrics;
    if (type3) {
        auto const element = font_matrix_element(objects, *font, 3);
        // The Type 3 box is in glyph space, so the matrix brings it to thousandths. With a
        // vertical scale of 0.01 the factor is 10, and a top of 75 becomes 750.
        metrics = bbox_metrics(font_bbox(objects, *font), element ? 1000 * *element : 1);
    } else {
        if (descriptor) {
            double const ascent = dict_get_number(objects, *descriptor->dict, "Ascent").value_or(0);
            double const descent = dict_get_number(objects, *descriptor->dict, "Descent").value_or(0);
            if (ascent > 0 && descent != 0) {
                // Descent is forced below the baseline whichever sign the descriptor uses: both
                // 200 and -200 give -200.
                metrics = std::pair {ascent, -std::abs(descent)};
            } else {
                metrics = bbox_metrics(font_bbox(objects, *descriptor->dict), 1);
            }
        }
        // Last resort for fonts other than Type 3: look the base font name up among the standard
        // families.
        if (!metrics && facts.base_font) {
            metrics = capture::font::standard_family(*facts.base_font);
        }
    }
    if (metrics) {
        facts.ascent = metrics->first / 1000;
        facts.descent = metrics->second / 1000;
    }

    facts.resource_name = resource_name;
    if (facts.base_font) {
        facts.subset_prefix = subset_prefix(*facts.base_font);
    }
    if (descendant) {
        facts.descendant_subtype = dict_get_name(objects, *descendant->dict, "Subtype");
    }
    if (program) {
        facts.program = std::string(program->key());
        facts.program_ref = program->reference;
        facts.embedded = true;
    }

    if (raw::Object const* encoding = dict_resolved(objects, *font, "Encoding")) {
        if (auto const* name = encoding->as_name()) {
            // code_text compares this string, slash included, with the Identity names, so its form
            // matters beyond display.
            facts.encoding = "/" + raw::object::text_lossy(name->bytes);
        } else if (auto const* dict = encoding->as_dict()) {
            std::size_t differences = 0;
            if (raw::Array const* list = dict_get_array(objects, *dict, "Differences")) {
                // Differences mixes starting codes with glyph names; only the names are counted.
                // [65 /A /B 97 /a] has 3 differences.
                differences = static_cast<std::size_t>(
                    std::count_if(list->begin(), list->end(), [](raw::Object const& e) { return e.as_name(); }));
            }
            if (auto const base = dict_get_name(objects, *dict, "BaseEncoding")) {
                facts.encoding = "custom (/" + *base + " + " + std::to_string(differences) + " differences)";
            } else {
                facts.encoding = "custom (" + std::to_string(differences) + " differences)";
            }
        } else if (encoding->as_stream()) {
            facts.encoding = "embedded CMap";
        }
    }
    raw::Object const* to_unicode = dict_resolved(objects, *font, "ToUnicode");
    facts.has_to_unicode = to_unicode && to_unicode->as_stream();
    facts.font_bbox = descriptor ? font_bbox(objects, *descriptor->dict) : font_bbox(objects, *font);

    if (facts.subtype && facts.subtype->size() == 5 && *facts.subtype == "Type0") {
        raw::Object const* encoding = dict_resolved(objects, *font, "Encoding");
        // With an Identity encoding the character code is itself the CID, so the W ranges can be
        // searched by code. For other Type0 encodings no table is read, and widths keeps its
        // initial value.
        if (encoding && (encoding->is_name("Identity-H") || encoding->is_name("Identity-V"))) {
            facts.widths = cid_widths(objects, descendant ? *descendant->dict : *font);
        }
    } else if (facts.subtype && facts.subtype->size() == 5 && *facts.subtype == "Type3") {
        auto const element = font_matrix_element(objects, *font, 0);
        // Type 3 widths are in glyph space as well: with a horizontal scale of 0.01, a width of 50
        // is stored as 500.
        double const scale = element ? 1000 * *element : 1;
        facts.widths = widths(objects, scale, *font, nullptr);
    } else {
        facts.widths = widths(objects, 1, *font, descriptor ? descriptor->dict : nullptr);
    }
    facts.font_ref = reference;
    return facts;
}

} // namespace quorven::core::glyph

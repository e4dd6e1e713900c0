/*
 * Reads typed values out of PDF dictionaries and turns objects, color spaces, shadings and fonts
 * into short facts and display text. Lookups that are given the object table go through
 * resolve_value, which follows references and reports null, dangling and endless chains alike as
 * nullptr. The typed getters build on that, and the descriptions build on the getters. Color
 * spaces nest, so their facts and their summary call each other with a growing depth. Nothing here
 * changes the table, and the pointers handed out refer to objects owned by the caller or the
 * table.
 */
#include <quorven/core/describe.h>

#include <quorven/core/format.h>
#include <quorven/raw/text.h>

#include <array>
#include <set>

#include <fmt/format.h>

namespace quorven::core {

// The result points either at the value passed in or into the table, so it must not outlive
// whichever of them holds it.
raw::Object const* resolve_value(ObjectTable const& objects, raw::Object const& value)
{
    raw::Object const* current = &value;
    // Following the newest revision's table: a chain of more than 32
    // references, or one that comes back to itself, leads nowhere.
    for (int hop = 0; hop <= max_reference_hops; ++hop) {
        auto const* reference = current->as_reference();
        if (!reference) {
            // An explicit null is reported like a missing object, so callers need only one test
            // for "no value".
            return current->is_null() ? nullptr : current;
        }
        // The test comes after the value check, so a chain of exactly max_reference_hops
        // references still resolves; one reference more gives up. A loop ends here too, once its
        // hops are used up.
        if (hop == max_reference_hops) {
            return nullptr;
        }
        auto const found = objects.objects.find(*reference);
        if (found == objects.objects.end()) {
            return nullptr;
        }
        current = &found->second.object;
    }
    return nullptr;
}

// A stream counts as its dictionary, so callers can read keys from either without telling them
// apart.
raw::Dict const* dict_of(raw::Object const& value)
{
    if (auto const* dict = value.as_dict()) {
        return dict;
    }
    if (auto const* stream = value.as_stream()) {
        return &stream->dict;
    }
    return nullptr;
}

// The typed getters below share this lookup. An absent key and a key whose value resolves to
// nothing both give nullptr, and each getter then treats a value of the wrong type the same way.
raw::Object const* dict_resolved(ObjectTable const& objects, raw::Dict const& dict, std::string_view key)
{
    raw::Object const* entry = raw::object::dict_get(dict, key);
    return entry ? resolve_value(objects, *entry) : nullptr;
}

std::optional<std::string> dict_get_name(ObjectTable const& objects, raw::Dict const& dict, std::string_view key)
{
    raw::Object const* value = dict_resolved(objects, dict, key);
    if (!value || !value->as_name()) {
        return std::nullopt;
    }
    return raw::object::text_lossy(value->as_name()->bytes);
}

// Reals are not converted here; dict_get_number is the getter that takes both integers and reals.
std::optional<std::int64_t> dict_get_int(ObjectTable const& objects, raw::Dict const& dict, std::string_view key)
{
    raw::Object const* value = dict_resolved(objects, dict, key);
    if (!value || !value->as_integer()) {
        return std::nullopt;
    }
    return *value->as_integer();
}

std::optional<double> dict_get_number(ObjectTable const& objects, raw::Dict const& dict, std::string_view key)
{
    raw::Object const* value = dict_resolved(objects, dict, key);
    if (!value) {
        return std::nullopt;
    }
    if (auto const* integer = value->as_integer()) {
        return static_cast<double>(*integer);
    }
    if (auto const* real = value->as_real()) {
        return *real;
    }
    return std::nullopt;
}

raw::Array const* dict_get_array(ObjectTable const& objects, raw::Dict const& dict, std::string_view key)
{
    raw::Object const* value = dict_resolved(objects, dict, key);
    return value ? value->as_array() : nullptr;
}

// Elements that are not numbers are skipped, so [0 null 612 792] gives three numbers and the later
// ones move up. A caller that needs fixed positions has to check the size first. There is no table
// here, so references are not followed.
std::vector<double> array_numbers(raw::Array const& array)
{
    std::vector<double> numbers;
    for (auto const& element : array) {
        if (auto const* integer = element.as_integer()) {
            numbers.push_back(static_cast<double>(*integer));
        } else if (auto const* real = element.as_real()) {
            numbers.push_back(*real);
        }
    }
    return numbers;
}

raw::Dict const* dict_get_dict(ObjectTable const& objects, raw::Dict const& dict, std::string_view key)
{
    raw::Object const* value = dict_resolved(objects, dict, key);
    return value ? dict_of(*value) : nullptr;
}

// Works on the value alone, without the object table: a /Type or /Subtype stored as a reference
// counts as having no name.
std::string stream_summary(raw::ObjectValue const& value)
{
    if (auto const* array = std::get_if<raw::Array>(&value)) {
        return fmt::format("[{} items]", array->size());
    }
    raw::Dict const* dict = std::get_if<raw::Dict>(&value);
    std::string_view prefix;
    // A stream is a separate alternative of the variant, so the dictionary lookup above gave
    // nullptr for it and dict is set here instead.
    if (auto const* stream = raw::stream_of(value)) {
        dict = &stream->dict;
        prefix = "stream ";
    }
    if (!dict) {
        return truncate_value(raw::object::write_syntax(value));
    }
    std::vector<std::string> parts;
    if (auto const* type = raw::object::dict_get(*dict, "Type"); type && type->as_name()) {
        parts.push_back("/Type " + raw::object::write_name(type->as_name()->bytes));
    }
    raw::Object const* subtype = raw::object::dict_get(*dict, "Subtype");
    // /S stands in when /Subtype is missing or is not a name, since some dictionaries keep their
    // subtype there.
    if (!subtype || !subtype->as_name()) {
        subtype = raw::object::dict_get(*dict, "S");
    }
    if (subtype && subtype->as_name()) {
        parts.push_back(raw::object::write_name(subtype->as_name()->bytes));
    }
    // With no name to show, the size has to do: a stream with three keys reads "stream << 3 keys
    // >>".
    if (parts.empty()) {
        return fmt::format("{}<< {} keys >>", prefix, dict->entries.size());
    }
    return fmt::format("{}{}", prefix, fmt::join(parts, " "));
}

// Dictionaries and streams are shown by their size only, so the recursion goes through arrays
// alone. References are written as they stand, not followed.
std::string value_text(raw::Object const& value)
{
    std::string text;
    if (auto const* dict = value.as_dict()) {
        text = fmt::format("<< {} keys >>", dict->entries.size());
    } else if (auto const* stream = value.as_stream()) {
        text = fmt::format("stream << {} keys >>", stream->dict.entries.size());
    } else if (auto const* real = value.as_real()) {
        text = format_number(*real);
    } else if (auto const* array = value.as_array()) {
        constexpr std::size_t shown = 12;
        std::vector<std::string> items;
        // Twelve elements are shown in full; an array of 13 shows the first 12 and then "…".
        for (std::size_t i = 0; i < array->size() && i < shown; ++i) {
            items.push_back(value_text((*array)[i]));
        }
        if (array->size() > shown) {
            items.emplace_back("…");
        }
        text = fmt::format("[{}]", fmt::join(items, " "));
    } else {
        text = raw::object::write_syntax(value.value);
    }
    // Runs at each level of the recursion, so a long element is already cut before it is joined
    // into the text of its array.
    return truncate_value(text);
}

std::vector<std::string> key_texts(raw::Dict const& dict)
{
    std::vector<std::string> keys;
    keys.reserve(dict.entries.size());
    for (auto const& entry : dict.entries) {
        keys.push_back(raw::object::text_lossy(entry.key));
    }
    return keys;
}

// Gives the filters in the order of the array, or a single one for a plain name. Elements that do
// not resolve to a name are left out, so an index into the result need not be an index into
// /Filter.
std::vector<std::string> filter_names(ObjectTable const& objects, raw::Dict const& dict)
{
    std::vector<std::string> names;
    raw::Object const* filter = dict_resolved(objects, dict, "Filter");
    if (!filter) {
        return names;
    }
    if (auto const* name = filter->as_name()) {
        names.push_back(raw::object::text_lossy(name->bytes));
    } else if (auto const* array = filter->as_array()) {
        for (auto const& element : *array) {
            raw::Object const* resolved = resolve_value(objects, element);
            if (resolved && resolved->as_name()) {
                names.push_back(raw::object::text_lossy(resolved->as_name()->bytes));
            }
        }
    }
    return names;
}

// Knows only the families whose name alone fixes the count, including the short names used by
// inline images. For families such as ICCBased or DeviceN the count depends on the rest of the
// array, and color_space_rows works it out.
std::optional<std::uint64_t> color_space_components(std::string_view family)
{
    if (family == "G" || family == "CalGray" || family == "DeviceGray") {
        return 1;
    }
    if (family == "RGB" || family == "Lab" || family == "CalRGB" || family == "DeviceRGB") {
        return 3;
    }
    if (family == "CMYK" || family == "DeviceCMYK") {
        return 4;
    }
    return std::nullopt;
}

ColorSpaceFacts color_space_rows(ObjectTable const& objects, raw::Object const& value, std::uint8_t depth)
{
    ColorSpaceFacts facts;
    constexpr std::uint8_t depth_limit = 5;
    // Levels 0 to 4 are described and level 5 becomes "…". The hop limit of resolve_value starts
    // afresh at each level, so this is what stops a color space that names itself as its own base
    // or alternate.
    if (depth >= depth_limit) {
        facts.family = "…";
        return facts;
    }
    raw::Object const* resolved = resolve_value(objects, value);
    if (resolved && resolved->as_name()) {
        facts.family = raw::object::text_lossy(resolved->as_name()->bytes);
        facts.components = color_space_components(facts.family);
        return facts;
    }
    raw::Array const* array = resolved ? resolved->as_array() : nullptr;
    raw::Object const* head = array && !array->empty() ? resolve_value(objects, array->front()) : nullptr;
    // Covers a value that resolves to nothing, one that is neither a name nor an array, an empty
    // array, and an array that does not start with a name.
    if (!head || !head->as_name()) {
        facts.family = "invalid";
        return facts;
    }
    facts.family = raw::object::text_lossy(head->as_name()->bytes);
    facts.components = color_space_components(facts.family);
    // Gives nullptr past the end, so a short array loses only the parameters it lacks.
    auto const element
        = [&](std::size_t i) -> raw::Object const* { return i < array->size() ? &(*array)[i] : nullptr; };
    // Dereferences the element without a test, so callers check element(i) first.
    auto const nested = [&](std::size_t i) {
        return color_space_summary(color_space_rows(objects, *element(i), static_cast<std::uint8_t>(depth + 1)));
    };
    auto const resolved_text = [&](raw::Object const& item) {
        raw::Object const* target = resolve_value(objects, item);
        return target ? value_text(*target) : std::string("null");
    };
    // This is a view into facts.family, which therefore must not change while the branches below
    // compare against it.
    std::string_view const family = facts.family;
    if (family == "I" || family == "Indexed") {
        // A pixel holds a single index into the palette, whatever the number of components in the
        // base.
        facts.components = 1;
        if (element(1)) {
            facts.params.emplace_back("Base", nested(1));
        }
        if (element(2)) {
            facts.params.emplace_back("HiVal", resolved_text(*element(2)));
        }
    } else if (family == "Lab" || family == "CalRGB" || family == "CalGray") {
        raw::Object const* params = element(1) ? resolve_value(objects, *element(1)) : nullptr;
        if (raw::Dict const* dict = params ? dict_of(*params) : nullptr) {
            for (std::string_view key : {"WhitePoint", "Gamma", "Range"}) {
                if (raw::Object const* entry = dict_resolved(objects, *dict, key)) {
                    facts.params.emplace_back(std::string(key), value_text(*entry));
                }
            }
        }
    } else if (family == "DeviceN") {
        raw::Object const* names = element(1) ? resolve_value(objects, *element(1)) : nullptr;
        std::vector<std::string> colorants;
        if (names && names->as_array()) {
            // One component per colorant name, so [/Cyan /Spot] gives 2. When the names are not an
            // array, the count is 0 rather than unset.
            facts.components = names->as_array()->size();
            for (auto const& name : *names->as_array()) {
                colorants.push_back(value_text(name));
            }
        } else {
            facts.components = 0;
        }
        facts.params.emplace_back("Colorants", fmt::format("{}", fmt::join(colorants, " ")));
        if (element(2)) {
            facts.params.emplace_back("Alternate", nested(2));
        }
    } else if (family == "Pattern") {
        if (element(1)) {
            facts.params.emplace_back("Underlying", nested(1));
        }
    } else if (family == "ICCBased") {
        raw::Object const* profile = element(1) ? resolve_value(objects, *element(1)) : nullptr;
        if (raw::Dict const* dict = profile ? dict_of(*profile) : nullptr) {
            if (auto const n = dict_get_int(objects, *dict, "N")) {
                facts.params.emplace_back("N", fmt::format("{}", *n));
                // A negative N is still listed as a parameter, but it would wrap to a huge
                // unsigned count, so components stays unset.
                if (*n >= 0) {
                    facts.components = static_cast<std::uint64_t>(*n);
                }
            }
            if (raw::Object const* alternate = dict_resolved(objects, *dict, "Alternate")) {
                // The alternate comes from the profile's dictionary, not from the array, so nested
                // cannot be used and the depth has to be raised here as well.
                facts.params.emplace_back("Alternate",
                    color_space_summary(color_space_rows(objects, *alternate, static_cast<std::uint8_t>(depth + 1))));
            }
        }
    } else if (family == "Separation") {
        facts.components = 1;
        if (element(1)) {
            facts.params.emplace_back("Colorant", resolved_text(*element(1)));
        }
        if (element(2)) {
            facts.params.emplace_back("Alternate", nested(2));
        }
    }
    return facts;
}

// An Indexed space over DeviceRGB with a highest index of 255 reads "Indexed (Base=DeviceRGB,
// HiVal=255)"; a space without parameters is just its family name.
std::string color_space_summary(ColorSpaceFacts const& facts)
{
    if (facts.params.empty()) {
        return facts.family;
    }
    std::vector<std::string> parts;
    parts.reserve(facts.params.size());
    for (auto const& [key, value] : facts.params) {
        parts.push_back(fmt::format("{}={}", key, value));
    }
    return fmt::format("{} ({})", facts.family, fmt::join(parts, ", "));
}

std::string shading_description(ObjectTable const& objects, raw::Dict const& shading)
{
    static constexpr std::array<std::string_view, 7> names {"function-based", "axial", "radial",
        "free-form triangle mesh", "lattice-form triangle mesh", "Coons patch mesh", "tensor-product patch mesh"};
    std::string text;
    if (auto const type = dict_get_int(objects, shading, "ShadingType")) {
        // Types count from 1 and the array from 0, so type 2 picks names[1], "axial". The range is
        // tested before the cast, and type 9 reads "unknown (type 9)".
        std::string_view const name
            = *type >= 1 && *type <= 7 ? names[static_cast<std::size_t>(*type - 1)] : std::string_view {"unknown"};
        text = fmt::format("{} (type {})", name, *type);
    } else {
        text = "type unknown";
    }
    if (raw::Object const* space = dict_resolved(objects, shading, "ColorSpace")) {
        text = fmt::format("{}, {}", text, color_space_summary(color_space_rows(objects, *space, 0)));
    }
    return text;
}

// A composite font keeps its descriptor on its descendant, so the first descendant is searched in
// its place. If that does not resolve to a dictionary, the font itself is searched.
bool has_font_program(ObjectTable const& objects, raw::Dict const& font)
{
    raw::Dict const* holder = &font;
    if (raw::Object const* descendants = dict_resolved(objects, font, "DescendantFonts");
        descendants && descendants->as_array() && !descendants->as_array()->empty()) {
        raw::Object const* first = resolve_value(objects, descendants->as_array()->front());
        if (raw::Dict const* descendant = first ? dict_of(*first) : nullptr) {
            holder = descendant;
        }
    }
    raw::Dict const* descriptor = dict_get_dict(objects, *holder, "FontDescriptor");
    if (!descriptor) {
        return false;
    }
    for (std::string_view key : {"FontFile", "FontFile2", "FontFile3"}) {
        // Only a stream counts as a program; a key that leads to nothing or to another type does
        // not end the search.
        if (raw::Object const* program = dict_resolved(objects, *descriptor, key); program && program->as_stream()) {
            return true;
        }
    }
    return false;
}

} // namespace quorven::core

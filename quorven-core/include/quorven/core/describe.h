#pragma once

// Short descriptions of raw values for rows, tree details and previews, and
// the dictionary readers they share. Every reader takes the first entry of a
// key (later repeats are never read), follows references through the
// newest revision's object table, and treats a value that resolves to null
// like an absent key. Nothing here fails: a value of the wrong type counts
// as absent.

#include <quorven/core/document.h>
#include <quorven/raw/object.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorven::core {

// How many references in a row are followed before a value counts as null.
inline constexpr int max_reference_hops = 32;

// The value itself, or what its references lead to in the object table;
// null for null, a missing object, a loop or too long a chain.
[[nodiscard]] raw::Object const* resolve_value(ObjectTable const& objects, raw::Object const& value);

// A dictionary's entries, or a stream's dictionary; null for anything else.
[[nodiscard]] raw::Dict const* dict_of(raw::Object const& value);

// The first entry of `key`, resolved; null when absent or null.
[[nodiscard]] raw::Object const* dict_resolved(ObjectTable const& objects, raw::Dict const& dict, std::string_view key);
[[nodiscard]] std::optional<std::string> dict_get_name(
    ObjectTable const& objects, raw::Dict const& dict, std::string_view key);
[[nodiscard]] std::optional<std::int64_t> dict_get_int(
    ObjectTable const& objects, raw::Dict const& dict, std::string_view key);
// An integer (converted) or a real.
[[nodiscard]] std::optional<double> dict_get_number(
    ObjectTable const& objects, raw::Dict const& dict, std::string_view key);
// The elements of an array as stored, not resolved.
[[nodiscard]] raw::Array const* dict_get_array(ObjectTable const& objects, raw::Dict const& dict, std::string_view key);
// The integer and real elements, in order; others skipped.
[[nodiscard]] std::vector<double> array_numbers(raw::Array const& array);
// A dictionary or a stream's dictionary.
[[nodiscard]] raw::Dict const* dict_get_dict(ObjectTable const& objects, raw::Dict const& dict, std::string_view key);

// One line for an object in lists: "[{} items]" for an array; for a
// dictionary or stream its /Type and /Subtype (or /S) names ("stream /Type
// /XObject /Image"), or "<< {} keys >>" without them; otherwise the value in
// PDF syntax, shortened by truncate_value.
[[nodiscard]] std::string stream_summary(raw::ObjectValue const& value);

// A short text of any value, at most 161 characters: "<< {} keys >>",
// "stream << {} keys >>", a real by format_number, an array by its first 12
// elements, anything else in PDF syntax.
[[nodiscard]] std::string value_text(raw::Object const& value);

// The keys of the entries as text, in order, repeats included.
[[nodiscard]] std::vector<std::string> key_texts(raw::Dict const& dict);

// The names of a stream dictionary's /Filter: a name, or the names of an
// array (others skipped).
[[nodiscard]] std::vector<std::string> filter_names(ObjectTable const& objects, raw::Dict const& dict);

struct ColorSpaceFacts {
    std::optional<std::uint64_t> components;
    // The family as written, "invalid", or "…" past the depth limit.
    std::string family;
    std::vector<std::pair<std::string, std::string>> params;
};

// The number of components of a device or CIE family name.
[[nodiscard]] std::optional<std::uint64_t> color_space_components(std::string_view family);
// A colour space (a name or an array) with its parameters; nested spaces one
// level deeper each, down to depth 5.
[[nodiscard]] ColorSpaceFacts color_space_rows(
    ObjectTable const& objects, raw::Object const& value, std::uint8_t depth);
// "{family}" or "{family} (k=v, ...)".
[[nodiscard]] std::string color_space_summary(ColorSpaceFacts const& facts);

// "axial (type 2)" and so on, with ", " and the colour space's summary when
// the shading has one.
[[nodiscard]] std::string shading_description(ObjectTable const& objects, raw::Dict const& shading);

// True when the font (or its descendant font) has a font descriptor with a
// /FontFile, /FontFile2 or /FontFile3 stream.
[[nodiscard]] bool has_font_program(ObjectTable const& objects, raw::Dict const& font);

} // namespace quorven::core

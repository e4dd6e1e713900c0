#pragma once

// The reading conventions every parser of the structure tree shares:
// references are followed through the object table of the newest revision,
// values are read as lists, strings as text strings and names as UTF-8.

#include <quorven/core/document.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorven::core::tags {

// The catalog of the newest revision: the trailer's /Root.
struct Catalog {
    ObjRef reference;
    raw::Dict const* dict = nullptr;
};

[[nodiscard]] std::optional<Catalog> find_catalog(Document const& document);

// The catalog's /StructTreeRoot dictionary; nullptr when it has none.
[[nodiscard]] raw::Dict const* struct_tree_root(Document const& document, Catalog const& catalog);

// A value reached through at most this many references in a row is used; a
// longer chain reads as null, so that a loop of references ends.
inline constexpr int max_reference_chain = 31;

// The value behind `value` after following references; null (nullptr) for a
// null value, a reference to a missing object or too long a chain.
[[nodiscard]] raw::Object const* follow(ObjectTable const& objects, raw::Object const* value);

// The object that the table holds for `reference`, looked up once (a further
// reference is not followed); nullptr when there is none.
[[nodiscard]] raw::Object const* lookup(ObjectTable const& objects, ObjRef reference);

// A dictionary, or a stream's dictionary; nullptr otherwise.
[[nodiscard]] raw::Dict const* dict_of(raw::Object const* value);

// The value read as a list: null gives no items, an array (references
// followed to it) its items, anything else the value itself, as written.
[[nodiscard]] std::vector<raw::Object const*> as_list(ObjectTable const& objects, raw::Object const* value);

// The first entry of `key`, as written; nullptr when missing.
[[nodiscard]] raw::Object const* entry(raw::Dict const& dict, std::string_view key);

// The entry after following references; nullptr when missing or null.
[[nodiscard]] raw::Object const* followed_entry(
    ObjectTable const& objects, raw::Dict const& dict, std::string_view key);

// A name's bytes as UTF-8, invalid sequences replaced.
[[nodiscard]] std::string name_text(raw::Name const& name);

// The entry's name text, after following references; nothing for any other
// value.
[[nodiscard]] std::optional<std::string> dict_name(
    ObjectTable const& objects, raw::Dict const& dict, std::string_view key);

// The entry's name, after following references, without making its text;
// nullptr for any other value.
[[nodiscard]] raw::Name const* dict_name_value(ObjectTable const& objects, raw::Dict const& dict, std::string_view key);

// The entry's integer value, after following references.
[[nodiscard]] std::optional<std::int64_t> dict_integer(
    ObjectTable const& objects, raw::Dict const& dict, std::string_view key);

// The entry's boolean value, after following references.
[[nodiscard]] std::optional<bool> dict_bool(ObjectTable const& objects, raw::Dict const& dict, std::string_view key);

// The entry when it is written directly as a reference.
[[nodiscard]] std::optional<ObjRef> dict_reference(raw::Dict const& dict, std::string_view key);

// True when the integer fits in 32 signed bits.
[[nodiscard]] constexpr bool fits_i32(std::int64_t value)
{
    return value >= INT32_MIN && value <= INT32_MAX;
}

// "boolean", "integer", ... "reference": the kind of a value as messages
// name it.
[[nodiscard]] std::string_view kind_name(raw::ObjectValue const& value);

} // namespace quorven::core::tags

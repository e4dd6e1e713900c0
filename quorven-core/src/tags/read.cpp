/*
 * Reads single values out of parsed PDF objects and answers with a typed value or nothing.
 * `lookup` resolves one reference and `follow` a whole chain; most of the dictionary readers fetch
 * an entry through `follow` and then test its kind, so a missing key, a dangling reference, a null
 * and a value of the wrong kind all give the same empty answer. Returned object pointers refer to
 * the caller's objects and own nothing. `find_catalog` comes before `struct_tree_root`, which
 * starts from the catalog it found.
 */
#include "tags/read.h"

#include <quorven/raw/text.h>

namespace quorven::core::tags {

raw::Object const* lookup(ObjectTable const& objects, ObjRef reference)
{
    // Just one step: the object found may itself be a reference or a null.
    auto const found = objects.objects.find(reference);
    return found == objects.objects.end() ? nullptr : &found->second.object;
}

raw::Object const* follow(ObjectTable const& objects, raw::Object const* value)
{
    // A reference to an object the table lacks makes `value` null, which ends the loop.
    for (int hops = 0; value; ++hops) {
        ObjRef const* reference = value->as_reference();
        if (!reference) {
            return value->is_null() ? nullptr : value;
        }
        // Tested before the next lookup, so at most `max_reference_chain` references are resolved
        // and a cycle ends with null. A value reached by exactly that many steps is still returned
        // at the top of the loop.
        if (hops == max_reference_chain) {
            return nullptr;
        }
        value = lookup(objects, *reference);
    }
    return nullptr;
}

// Takes a stream's dictionary too, but follows nothing: a reference gives null, so callers resolve
// it first.
raw::Dict const* dict_of(raw::Object const* value)
{
    if (!value) {
        return nullptr;
    }
    if (auto const* dict = value->as_dict()) {
        return dict;
    }
    if (auto const* stream = value->as_stream()) {
        return &stream->dict;
    }
    return nullptr;
}

std::vector<raw::Object const*> as_list(ObjectTable const& objects, raw::Object const* value)
{
    std::vector<raw::Object const*> items;
    raw::Object const* resolved = follow(objects, value);
    if (!resolved) {
        return items;
    }
    if (auto const* array = resolved->as_array()) {
        items.reserve(array->size());
        // Items stay as written, nulls and references included, so positions match the array and
        // callers follow each item themselves.
        for (auto const& item : *array) {
            items.push_back(&item);
        }
        return items;
    }
    // A lone value counts as a list of one. It is `value` that goes in, not `resolved`, so that
    // the caller can still see the reference.
    items.push_back(value);
    return items;
}

raw::Object const* entry(raw::Dict const& dict, std::string_view key)
{
    return raw::object::dict_get(dict, key);
}

raw::Object const* followed_entry(ObjectTable const& objects, raw::Dict const& dict, std::string_view key)
{
    return follow(objects, entry(dict, key));
}

std::string name_text(raw::Name const& name)
{
    return raw::object::text_lossy(name.bytes);
}

std::optional<std::string> dict_name(ObjectTable const& objects, raw::Dict const& dict, std::string_view key)
{
    raw::Object const* value = followed_entry(objects, dict, key);
    if (!value || !value->as_name()) {
        return std::nullopt;
    }
    return name_text(*value->as_name());
}

// Gives the name object itself, where `dict_name` gives converted text; the pointer lives as long
// as the object holding it.
raw::Name const* dict_name_value(ObjectTable const& objects, raw::Dict const& dict, std::string_view key)
{
    raw::Object const* value = followed_entry(objects, dict, key);
    return value ? value->as_name() : nullptr;
}

std::optional<std::int64_t> dict_integer(ObjectTable const& objects, raw::Dict const& dict, std::string_view key)
{
    raw::Object const* value = followed_entry(objects, dict, key);
    if (!value || !value->as_integer()) {
        return std::nullopt;
    }
    return *value->as_integer();
}

std::optional<bool> dict_bool(ObjectTable const& objects, raw::Dict const& dict, std::string_view key)
{
    raw::Object const* value = followed_entry(objects, dict, key);
    if (!value || !value->as_bool()) {
        return std::nullopt;
    }
    return *value->as_bool();
}

// Uses `entry` rather than `followed_entry`, since following would lose the very reference asked
// for.
std::optional<ObjRef> dict_reference(raw::Dict const& dict, std::string_view key)
{
    raw::Object const* value = entry(dict, key);
    if (!value || !value->as_reference()) {
        return std::nullopt;
    }
    return *value->as_reference();
}

std::string_view kind_name(raw::ObjectValue const& value)
{
    // Indexed by the position of the alternative held, so the order here has to match that of
    // `raw::ObjectValue`: 0 is null, 9 is reference.
    static constexpr std::string_view names[]
        = {"null", "boolean", "integer", "real", "string", "name", "array", "dictionary", "stream", "reference"};
    return names[value.index()];
}

std::optional<std::string> dict_text(ObjectTable const& objects, raw::Dict const& dict, std::string_view key)
{
    raw::Object const* value = followed_entry(objects, dict, key);
    if (!value || !value->as_string()) {
        return std::nullopt;
    }
    return text_string(value->as_string()->bytes);
}

std::optional<Catalog> find_catalog(Document const& document)
{
    if (document.raw.revisions.empty()) {
        return std::nullopt;
    }
    // The last revision's trailer alone decides; if it is missing or has no usable /Root, earlier
    // revisions are not tried.
    auto const& trailer = document.raw.revisions.back().trailer;
    if (!trailer) {
        return std::nullopt;
    }
    raw::Object const* root = trailer->get("Root");
    // /Root has to be a reference, because the result carries the catalog's own reference beside
    // its dictionary.
    if (!root || !root->as_reference()) {
        return std::nullopt;
    }
    raw::Dict const* dict = dict_of(lookup(document.objects, *root->as_reference()));
    if (!dict) {
        return std::nullopt;
    }
    return Catalog {*root->as_reference(), dict};
}

// Accepts a root written in place as well as a referenced one. `catalog.dict` must not be null,
// which `find_catalog` ensures.
raw::Dict const* struct_tree_root(Document const& document, Catalog const& catalog)
{
    return dict_of(follow(document.objects, entry(*catalog.dict, "StructTreeRoot")));
}

} // namespace quorven::core::tags

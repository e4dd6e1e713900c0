// Attribute objects (ISO 32000-2, 14.7.6) of /A and of the class map.

#include "tags/parse/parse.h"
#include "tags/read.h"
#include "tags/text_cut.h"

#include <quorven/raw/text.h>

#include <algorithm>

namespace quorven::core::parse {
namespace {

// An attribute value is shown in PDF syntax, at most this many characters.
constexpr std::size_t max_value_chars = 200;

// Tells a missing entry from an empty one: nothing is returned if /Headers is absent or leads to
// no object, and an empty list if it is there but holds no strings.
std::optional<std::vector<std::string>> headers_of(ObjectTable const& objects, raw::Dict const& dict)
{
    raw::Object const* written = tags::entry(dict, "Headers");
    if (!written || !tags::follow(objects, written)) {
        return std::nullopt;
    }
    std::vector<std::string> headers;
    for (raw::Object const* item : tags::as_list(objects, written)) {
        // Items may be references, so each is followed before its type is tested. Items that are
        // not strings are left out without a finding.
        raw::Object const* value = tags::follow(objects, item);
        if (value && value->as_string()) {
            headers.push_back(tags::text_string(value->as_string()->bytes));
        }
    }
    return headers;
}

std::optional<AttributeBox> bbox_of(ObjectTable const& objects, raw::Dict const& dict)
{
    raw::Object const* written = tags::entry(dict, "BBox");
    if (!written || !tags::follow(objects, written)) {
        return std::nullopt;
    }
    std::vector<double> numbers;
    for (raw::Object const* item : tags::as_list(objects, written)) {
        raw::Object const* value = tags::follow(objects, item);
        if (!value) {
            continue;
        }
        if (auto const* integer = value->as_integer()) {
            numbers.push_back(static_cast<double>(*integer));
        } else if (auto const* real = value->as_real()) {
            numbers.push_back(*real);
        }
    }
    // The count is taken after other items were dropped: four numbers with a stray name among them
    // still make a box, while three or five numbers make none.
    if (numbers.size() != 4) {
        return std::nullopt;
    }
    // The two corners may be written in any order: [100 700 50 600] becomes 50, 600, 100, 700,
    // with the lower values first.
    return AttributeBox {std::min(numbers[0], numbers[2]), std::min(numbers[1], numbers[3]),
        std::max(numbers[0], numbers[2]), std::max(numbers[1], numbers[3])};
}

StructAttribute attribute_of(ObjectTable const& objects, raw::Dict const& dict)
{
    StructAttribute attribute;
    for (auto const& entry : dict.entries) {
        // /O goes to `owner` alone. Every other key is kept as text, also those that are read into
        // typed fields below.
        if (raw::as_text(entry.key) == "O") {
            continue;
        }
        attribute.entries.emplace_back(raw::object::text_lossy(entry.key),
            tags::cut_text(raw::object::write_syntax(entry.value.value), max_value_chars));
    }
    attribute.owner = tags::dict_name(objects, dict, "O").value_or("");
    // These keys are read only for the owner "Table". Under another owner a /RowSpan stays a plain
    // text entry, whereas /BBox is read for every owner.
    if (attribute.owner == "Table") {
        attribute.row_span = tags::dict_integer(objects, dict, "RowSpan");
        attribute.col_span = tags::dict_integer(objects, dict, "ColSpan");
        // An unknown scope name leaves `scope` unset, though its text is still among the entries.
        if (auto const scope = tags::dict_name(objects, dict, "Scope")) {
            if (*scope == "Row") {
                attribute.scope = CellScope::Row;
            } else if (*scope == "Column") {
                attribute.scope = CellScope::Column;
            } else if (*scope == "Both") {
                attribute.scope = CellScope::Both;
            }
        }
        attribute.headers = headers_of(objects, dict);
    }
    attribute.bbox = bbox_of(objects, dict);
    return attribute;
}

} // namespace

// Serves both an element's /A and the class map's values, where attribute objects may be mixed
// with revision numbers.
std::vector<StructAttribute> attributes(ObjectTable const& objects, raw::Object const* value)
{
    std::vector<StructAttribute> list;
    for (raw::Object const* item : tags::as_list(objects, value)) {
        raw::Object const* resolved = tags::follow(objects, item);
        if (raw::Dict const* dict = tags::dict_of(resolved)) {
            list.push_back(attribute_of(objects, *dict));
        } else if (resolved && resolved->as_integer() && !list.empty()) {
            // A number belongs to the attribute object before it: in [A 2 B] the first gets
            // revision 2 and the second keeps its default. A number ahead of the first object is
            // ignored, and of two numbers in a row the later one stands.
            list.back().revision = *resolved->as_integer();
        }
    }
    return list;
}

} // namespace quorven::core::parse

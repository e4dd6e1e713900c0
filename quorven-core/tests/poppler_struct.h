#pragma once

// How poppler reads a structure tree: which types it knows, how it maps a
// role, and which elements it drops, for the tests that compare with
// `pdfinfo -struct` and `pdfinfo -struct-text`.

#include <quorven/core/document.h>

#include <quorven/raw/document.h>
#include <quorven/raw/text.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace quorven::core::poppler {

// The structure types poppler knows: those of PDF 1.7 and H1 to H6.
inline constexpr std::array<std::string_view, 49> poppler_types {"Document", "Part", "Art", "Sect", "Div", "BlockQuote",
    "Caption", "NonStruct", "Index", "Private", "Span", "Quote", "Note", "Reference", "BibEntry", "Code", "Link",
    "Annot", "Ruby", "RB", "RT", "RP", "Warichu", "WT", "WP", "P", "H", "H1", "H2", "H3", "H4", "H5", "H6", "L", "LI",
    "Lbl", "LBody", "Table", "TR", "TH", "TD", "THead", "TFoot", "TBody", "Figure", "Formula", "Form", "TOC", "TOCI"};

inline bool poppler_knows(std::string_view name)
{
    return std::ranges::find(poppler_types, name) != poppler_types.end();
}

// poppler maps every role through the role map first, standard or not,
// following the map until it reaches a type it knows or comes back to the
// role; it does not read namespaces.
inline std::optional<std::string> poppler_type(TagTree const& tree, std::string const& role)
{
    std::string current = role;
    // poppler itself has no limit: a loop that does not pass through the
    // role never ends there.
    for (int step = 0; step < 64; ++step) {
        auto const found = tree.role_map.find(current);
        if (found == tree.role_map.end()) {
            break;
        }
        if (poppler_knows(found->second)) {
            return found->second;
        }
        if (found->second == role) {
            break;
        }
        current = found->second;
    }
    if (poppler_knows(role)) {
        return role;
    }
    return std::nullopt;
}

// poppler drops an element, with everything below it, unless its /Type is
// missing or /StructElem, its /P is a reference and its type is known.
inline std::optional<std::string> poppler_label(Document const& document, StructElem const& element)
{
    auto const found = document.objects.objects.find(element.object);
    if (found == document.objects.objects.end()) {
        return std::nullopt;
    }
    raw::Dict const* dict = found->second.object.as_dict();
    if (!dict) {
        return std::nullopt;
    }
    if (raw::Object const* type = raw::object::dict_get(*dict, "Type")) {
        raw::ObjectValue const resolved = raw::document::resolve(document.raw, type->value);
        auto const* name = std::get_if<raw::Name>(&resolved);
        if (!std::holds_alternative<raw::Null>(resolved) && !(name && raw::as_text(name->bytes) == "StructElem")) {
            return std::nullopt;
        }
    }
    raw::Object const* parent = raw::object::dict_get(*dict, "P");
    if (!parent || !parent->as_reference() || element.role.empty()) {
        return std::nullopt;
    }
    return poppler_type(document.tags, element.role);
}

} // namespace quorven::core::poppler

/*
 * Sorts structure elements into a few broad role classes. `role_class` goes by the element's
 * standard type and namespace, looks the type up in a fixed table and then tries the numbered
 * headings; what matches neither is `Other`. `role_class_name` gives the lower-case word for a
 * class, using the enumerator's value as a position.
 */
#include <quorven/core/order.h>

#include <algorithm>
#include <array>
#include <utility>

namespace quorven::core::order {

namespace {

// H1, H7, H12: "H" and decimal digits, the first of them not 0.
bool numbered_heading(std::string_view type)
{
    // The size test guards the two index accesses and so comes first. "H10" passes; "H", "H0",
    // "H01" and "H1a" do not.
    return type.size() >= 2 && type[0] == 'H' && type[1] != '0'
        && std::all_of(type.begin() + 1, type.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

std::string_view role_class_name(RoleClass role_class)
{
    // The names stand in the order of the enumerators of `RoleClass`, so a new class needs its
    // name at the same position. "other" has to stay last, since larger values are clamped to it.
    static constexpr std::array<std::string_view, 11> names {
        "heading", "p", "figure", "caption", "table", "list", "link", "inline", "group", "artifact", "other"};
    return names[std::min<std::size_t>(static_cast<std::size_t>(role_class), names.size() - 1)];
}

// `element` must be a valid index into `tags.elements`; it is not checked here.
RoleClass role_class(TagTree const& tags, std::size_t element)
{
    StructElem const& elem = tags.elements[element];
    if (!elem.standard_type) {
        return RoleClass::Other;
    }
    // A type without a namespace is accepted. In a namespace other than the two standard ones even
    // "P" is `Other`, as the same name need not mean the same thing there.
    if (elem.standard_namespace && *elem.standard_namespace != tags::pdf17_namespace
        && *elem.standard_namespace != tags::pdf2_namespace) {
        return RoleClass::Other;
    }
    std::string_view const type = *elem.standard_type;
    static constexpr std::pair<std::string_view, RoleClass> classes[] = {
        {"H", RoleClass::Heading},
        {"Title", RoleClass::Heading},
        {"P", RoleClass::P},
        {"Figure", RoleClass::Figure},
        {"Formula", RoleClass::Figure},
        {"Form", RoleClass::Figure},
        {"Caption", RoleClass::Caption},
        {"Table", RoleClass::Table},
        {"THead", RoleClass::Table},
        {"TBody", RoleClass::Table},
        {"TFoot", RoleClass::Table},
        {"TR", RoleClass::Table},
        {"TH", RoleClass::Table},
        {"TD", RoleClass::Table},
        {"L", RoleClass::List},
        {"LI", RoleClass::List},
        {"Lbl", RoleClass::List},
        {"LBody", RoleClass::List},
        {"Link", RoleClass::Link},
        {"Annot", RoleClass::Link},
        {"Reference", RoleClass::Link},
        {"Span", RoleClass::Inline},
        {"Code", RoleClass::Inline},
        {"Note", RoleClass::Inline},
        {"FENote", RoleClass::Inline},
        {"Ruby", RoleClass::Inline},
        {"RB", RoleClass::Inline},
        {"RT", RoleClass::Inline},
        {"RP", RoleClass::Inline},
        {"Warichu", RoleClass::Inline},
        {"WT", RoleClass::Inline},
        {"WP", RoleClass::Inline},
        {"Em", RoleClass::Inline},
        {"Strong", RoleClass::Inline},
        {"Sub", RoleClass::Inline},
        {"Quote", RoleClass::Inline},
        {"BibEntry", RoleClass::Inline},
        {"Document", RoleClass::Group},
        {"DocumentFragment", RoleClass::Group},
        {"Part", RoleClass::Group},
        {"Art", RoleClass::Group},
        {"Sect", RoleClass::Group},
        {"Div", RoleClass::Group},
        {"Aside", RoleClass::Group},
        {"BlockQuote", RoleClass::Group},
        {"TOC", RoleClass::Group},
        {"TOCI", RoleClass::Group},
        {"Index", RoleClass::Group},
        {"NonStruct", RoleClass::Group},
        {"Private", RoleClass::Group},
        {"Artifact", RoleClass::Artifact},
    };
    // Names must match whole and in case. The first match wins, so a type belongs in the table
    // once.
    for (auto const& [name, found] : classes) {
        if (name == type) {
            return found;
        }
    }
    // Headings with a number have no fixed upper level, so a rule covers them instead of table
    // rows. The plain "H" needs its row because the rule asks for a digit.
    return numbered_heading(type) ? RoleClass::Heading : RoleClass::Other;
}

} // namespace quorven::core::order

/*
 * Checks how a structure element's standard type and namespace map to a role class. The one test
 * puts the whole table of cases into a single TagTree and then calls role_class by index, so
 * element i has to stay in step with case i. It ends with the lower-case names of two classes.
 */
#include <quorven/core/order.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quorven::core::order {
namespace {

TEST(RoleClassTest, ByStandardTypeAndNamespace)
{
    struct Case {
        std::optional<std::string> type;
        std::optional<std::string> space;
        RoleClass role_class;
    };
    // A numbered heading is H with a number that has no leading zero and nothing after it: H12 is
    // one, while H0, H01 and H1a are not. Case matters, so p is not P. A type without a namespace
    // is still classified.
    Case const cases[] = {
        {"H", std::nullopt, RoleClass::Heading},
        {"H1", std::nullopt, RoleClass::Heading},
        {"H12", std::string(tags::pdf2_namespace), RoleClass::Heading},
        {"H0", std::nullopt, RoleClass::Other},
        {"H01", std::nullopt, RoleClass::Other},
        {"H1a", std::nullopt, RoleClass::Other},
        {"Title", std::nullopt, RoleClass::Heading},
        {"P", std::string(tags::pdf17_namespace), RoleClass::P},
        {"Formula", std::nullopt, RoleClass::Figure},
        {"Caption", std::nullopt, RoleClass::Caption},
        {"TD", std::nullopt, RoleClass::Table},
        {"LBody", std::nullopt, RoleClass::List},
        {"Reference", std::nullopt, RoleClass::Link},
        {"BibEntry", std::nullopt, RoleClass::Inline},
        {"NonStruct", std::nullopt, RoleClass::Group},
        {"Artifact", std::nullopt, RoleClass::Artifact},
        {"p", std::nullopt, RoleClass::Other},
        // A type of another namespace, and an element without a type.
        {"P", "http://www.w3.org/1998/Math/MathML", RoleClass::Other},
        {std::nullopt, std::nullopt, RoleClass::Other},
    };
    TagTree tags;
    for (Case const& c : cases) {
        StructElem element;
        element.standard_type = c.type;
        element.standard_namespace = c.space;
        tags.elements.push_back(element);
    }
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(role_class(tags, i), cases[i].role_class) << cases[i].type.value_or("(none)");
    }
    EXPECT_EQ(role_class_name(RoleClass::Heading), "heading");
    EXPECT_EQ(role_class_name(RoleClass::Other), "other");
}

} // namespace
} // namespace quorven::core::order

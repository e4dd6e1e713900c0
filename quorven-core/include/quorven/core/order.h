#pragma once

// Coarse classes of structure elements (heading, paragraph, figure, table,
// list, link and so on), which overlays colour by and reading-order steps
// and speech items carry.

#include <quorven/core/tags.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quorven::core::order {

enum class RoleClass : std::uint8_t {
    Heading,
    P,
    Figure,
    Caption,
    Table,
    List,
    Link,
    Inline,
    Group,
    Artifact,
    Other,
};

// "heading", "p", ... "other".
[[nodiscard]] std::string_view role_class_name(RoleClass role_class);

// The class of element `element` (an index of the tree) by its standard
// type; `Other` for an element without one or of another namespace.
[[nodiscard]] RoleClass role_class(TagTree const& tags, std::size_t element);

} // namespace quorven::core::order

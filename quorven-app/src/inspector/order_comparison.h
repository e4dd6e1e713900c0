#pragma once

// How a page's structure-tree order and its paint order agree, kept per
// page with the other views derived from the document.

#include "state/order_comparison.h"

#include <quorven/core/target.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace quorven::app::inspector {

// The facts the panel builds once per shown target.
struct PanelFacts;

// Compares two lists of element indices; `element_target` names the element
// at an index of the structure list.
template<class Target>
[[nodiscard]] OrderComparison compare_orders(
    std::span<std::size_t const> structure, std::span<std::size_t const> paint, Target element_target)
{
    OrderComparison comparison;
    std::size_t const common = std::min(structure.size(), paint.size());
    std::size_t i = 0;
    while (i < common && structure[i] == paint[i]) {
        ++i;
    }
    if (i < common) {
        comparison.position = static_cast<std::uint32_t>(i + 1);
        comparison.first_difference = element_target(structure[i]);
    }
    for (std::size_t j = 0; j < common; ++j) {
        if (structure[j] == paint[j]) {
            ++comparison.matching;
        }
    }
    comparison.structure_len = static_cast<std::uint32_t>(structure.size());
    return comparison;
}

} // namespace quorven::app::inspector

#pragma once

// Two reading orders of a page side by side, as the derived views keep
// them; inspector/order_comparison.h compares them.

#include <quorven/core/target.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace quorven::app::inspector {

struct OrderComparison {
    // 1-based position of the first element where the orders part.
    std::uint32_t position = 0;
    // The structure element there in the structure order; none when the
    // orders agree over their common length.
    std::optional<core::SelectionTarget> first_difference;
    // Positions among the common length that hold the same element.
    std::uint32_t matching = 0;
    std::uint32_t structure_len = 0;
    friend bool operator==(OrderComparison const&, OrderComparison const&) = default;
};

} // namespace quorven::app::inspector

#pragma once

// The codes of the tag findings, for the panels that explain findings by
// code.

#include <string_view>
#include <vector>

namespace quorven::core::tags {

// The code of every tag finding the checks can raise, in catalogue order.
[[nodiscard]] std::vector<std::string_view> finding_codes();

} // namespace quorven::core::tags

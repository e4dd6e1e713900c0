#pragma once

// The text of a byte count, shared by the panels that show sizes.

#include <cstdint>
#include <string>

namespace quorven::app::center {

// "512 B", "1.5 KB", "3.2 MB": one decimal, rounded half up, in binary
// thousands.
[[nodiscard]] std::string format_bytes(std::uint64_t count);

} // namespace quorven::app::center

#pragma once

// Number texts shared by the screens and bars: counts with grouped digits
// and byte sizes.

#include <cstdint>
#include <string>

namespace quorven::app::units {

// The decimal digits with a "," between groups of three from the right:
// 0, 999, 1,000, 1,234,567. No locale is consulted.
[[nodiscard]] std::string format_count(std::uint64_t count);

// "{} B" below 1024 bytes; below 1 MiB "{} KB" in KiB with one decimal;
// from 1 MiB "{} MB" in MiB with one decimal. Tenths are rounded half up in
// integer arithmetic, so no value is too large.
[[nodiscard]] std::string format_bytes(std::uint64_t bytes);

} // namespace quorven::app::units

#include "units.h"

#include <fmt/format.h>

namespace quorven::app::units {

std::string format_count(std::uint64_t count)
{
    std::string const digits = std::to_string(count);
    std::string grouped;
    grouped.reserve(digits.size() + digits.size() / 3);
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i != 0 && (digits.size() - i) % 3 == 0) {
            grouped.push_back(',');
        }
        grouped.push_back(digits[i]);
    }
    return grouped;
}

std::string format_bytes(std::uint64_t bytes)
{
    constexpr std::uint64_t kib = 1024;
    constexpr std::uint64_t mib = 1024 * kib;
    if (bytes < kib) {
        return fmt::format("{} B", bytes);
    }
    // (count × 10 + unit / 2) ÷ unit, split so that count × 10 cannot
    // overflow: whole units times ten plus the rounded tenths of the rest.
    auto tenths = [bytes](std::uint64_t unit) { return bytes / unit * 10U + (bytes % unit * 10U + unit / 2U) / unit; };
    std::uint64_t const value = bytes < mib ? tenths(kib) : tenths(mib);
    return fmt::format("{}.{} {}", value / 10U, value % 10U, bytes < mib ? "KB" : "MB");
}

} // namespace quorven::app::units

#include "center/bytes.h"

#include <fmt/format.h>

namespace quorven::app::center {

std::string format_bytes(std::uint64_t count)
{
    constexpr std::uint64_t kilo = 1024;
    constexpr std::uint64_t mega = kilo * kilo;
    if (count < kilo) {
        return fmt::format("{} B", count);
    }
    // Tenths of the unit, rounded half up: (count × 10 + unit / 2) / unit,
    // split so that it cannot overflow.
    std::uint64_t const unit = count < mega ? kilo : mega;
    std::uint64_t const tenths = count / unit * 10 + ((count % unit) * 10 + unit / 2) / unit;
    return fmt::format("{}.{} {}", tenths / 10, tenths % 10, count < mega ? "KB" : "MB");
}

} // namespace quorven::app::center

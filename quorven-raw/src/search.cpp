#include "search.h"

#include <cstring>
#include <string.h>

namespace quorven::raw {

bool starts_with_at(ByteView bytes, std::uint64_t pos, std::string_view needle)
{
    if (pos > bytes.size() || bytes.size() - pos < needle.size()) {
        return false;
    }
    return std::memcmp(bytes.data() + pos, needle.data(), needle.size()) == 0;
}

std::optional<std::uint64_t> find_forward(ByteView bytes, std::uint64_t from, std::string_view needle)
{
    if (from > bytes.size() || needle.empty()) {
        return std::nullopt;
    }
    void const* hit = ::memmem(bytes.data() + from, bytes.size() - from, needle.data(), needle.size());
    if (!hit) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(static_cast<std::uint8_t const*>(hit) - bytes.data());
}

std::optional<std::uint64_t> find_backward(ByteView bytes, std::uint64_t before, std::string_view needle)
{
    std::uint64_t const limit = before < bytes.size() ? before : bytes.size();
    if (needle.empty() || limit < needle.size()) {
        return std::nullopt;
    }
    auto const first = static_cast<std::uint8_t>(needle.front());
    for (std::uint64_t pos = limit - needle.size() + 1; pos-- > 0;) {
        if (bytes[static_cast<std::size_t>(pos)] == first && starts_with_at(bytes, pos, needle)) {
            return pos;
        }
    }
    return std::nullopt;
}

} // namespace quorven::raw

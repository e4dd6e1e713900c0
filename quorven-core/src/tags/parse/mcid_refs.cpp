// The table of the element walk's marked-content references.

#include "tags/parse/parse.h"

#include <algorithm>

namespace quorven::core::parse {
namespace {

// Filled to at most three quarters, so that a probe ends soon.
constexpr std::size_t max_load_numerator = 3;
constexpr std::size_t max_load_denominator = 4;
constexpr std::size_t first_capacity = 64;

// Mixes every field of the key into all bits (the finaliser of
// SplitMix64), so that the low bits the table indexes by differ for
// neighbouring MCIDs and pages.
std::size_t hash_of(McidKey const& key)
{
    auto const& [page, stream, mcid] = key;
    std::uint64_t h = (std::uint64_t {page} << 32) ^ static_cast<std::uint32_t>(mcid);
    if (stream) {
        h ^= ((std::uint64_t {stream->num} << 16) | stream->generation) * 0x9E3779B97F4A7C15ULL + 1;
    }
    h ^= h >> 30;
    h *= 0xBF58476D1CE4E5B9ULL;
    h ^= h >> 27;
    h *= 0x94D049BB133111EBULL;
    h ^= h >> 31;
    return static_cast<std::size_t>(h);
}

} // namespace

std::pair<std::uint32_t, bool> McidRefTable::try_emplace(McidKey const& key, std::uint32_t owner)
{
    if ((m_count + 1) * max_load_denominator > m_slots.size() * max_load_numerator) {
        grow();
    }
    std::size_t const mask = m_slots.size() - 1;
    for (std::size_t at = hash_of(key) & mask;; at = (at + 1) & mask) {
        McidRef& slot = m_slots[at];
        if (slot.owner == m_empty) {
            slot = {key, owner};
            ++m_count;
            return {owner, true};
        }
        if (slot.key == key) {
            return {slot.owner, false};
        }
    }
}

void McidRefTable::grow()
{
    std::vector<McidRef> old = std::exchange(m_slots, {});
    m_slots.assign(std::max(first_capacity, old.size() * 2), McidRef {{}, m_empty});
    std::size_t const mask = m_slots.size() - 1;
    for (McidRef const& entry : old) {
        if (entry.owner == m_empty) {
            continue;
        }
        std::size_t at = hash_of(entry.key) & mask;
        while (m_slots[at].owner != m_empty) {
            at = (at + 1) & mask;
        }
        m_slots[at] = entry;
    }
}

std::vector<McidRef> McidRefTable::take_sorted()
{
    std::vector<McidRef> refs = std::exchange(m_slots, {});
    m_count = 0;
    std::erase_if(refs, [](McidRef const& ref) { return ref.owner == m_empty; });
    // Every key is there once.
    std::ranges::sort(refs, {}, &McidRef::key);
    return refs;
}

} // namespace quorven::core::parse

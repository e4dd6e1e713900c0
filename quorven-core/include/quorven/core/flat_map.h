#pragma once

// A map kept as one vector of pairs sorted by key. It reads like the
// `std::map` it replaces (find, contains, at, iteration in key order), but
// holds each entry in its own bytes instead of a tree node of 32 bytes more
// plus the allocator's overhead: for the indexes the structure analysis
// keeps per element, a third of the room. An insert moves the entries after
// it, so a long map is made at once from its entries (`from_entries`) and
// inserts are for short ones and for tests.

#include <algorithm>
#include <compare>
#include <cstddef>
#include <initializer_list>
#include <stdexcept>
#include <utility>
#include <vector>

namespace quorven::core {

template<class Key, class Value>
class FlatMap {
public:
    using key_type = Key;
    using mapped_type = Value;
    using value_type = std::pair<Key, Value>;
    using iterator = typename std::vector<value_type>::iterator;
    using const_iterator = typename std::vector<value_type>::const_iterator;

    FlatMap() = default;
    // Of equal keys the first is kept, as `std::map` keeps the first insert.
    FlatMap(std::initializer_list<value_type> entries)
        : FlatMap(from_entries(std::vector<value_type>(entries)))
    {
    }

    // The map of `entries`, in any order; of equal keys the first is kept.
    [[nodiscard]] static FlatMap from_entries(std::vector<value_type> entries)
    {
        // Entries mostly come in order already, which spares the sort its
        // buffer.
        if (!std::ranges::is_sorted(entries, {}, &value_type::first)) {
            std::ranges::stable_sort(entries, {}, &value_type::first);
        }
        auto const repeated = std::ranges::unique(entries, {}, &value_type::first);
        entries.erase(repeated.begin(), repeated.end());
        entries.shrink_to_fit();
        FlatMap map;
        map.m_entries = std::move(entries);
        return map;
    }

    [[nodiscard]] const_iterator begin() const { return m_entries.begin(); }
    [[nodiscard]] const_iterator end() const { return m_entries.end(); }
    [[nodiscard]] iterator begin() { return m_entries.begin(); }
    [[nodiscard]] iterator end() { return m_entries.end(); }
    [[nodiscard]] std::size_t size() const { return m_entries.size(); }
    [[nodiscard]] bool empty() const { return m_entries.empty(); }

    [[nodiscard]] const_iterator find(Key const& key) const
    {
        auto const at = lower_bound(key);
        return at != end() && at->first == key ? at : end();
    }
    [[nodiscard]] iterator find(Key const& key)
    {
        auto const at = lower_bound(key);
        return at != end() && at->first == key ? at : end();
    }
    [[nodiscard]] bool contains(Key const& key) const { return find(key) != end(); }
    // Throws std::out_of_range when the key is missing, as `std::map::at`.
    [[nodiscard]] Value const& at(Key const& key) const
    {
        auto const found = find(key);
        if (found == end()) {
            throw std::out_of_range("FlatMap::at");
        }
        return found->second;
    }

    // Adds the entry unless the key is there; the entry of the key and
    // whether it was added.
    std::pair<iterator, bool> try_emplace(Key const& key, Value value)
    {
        auto const at = lower_bound(key);
        if (at != end() && at->first == key) {
            return {at, false};
        }
        return {m_entries.insert(at, value_type {key, std::move(value)}), true};
    }
    std::pair<iterator, bool> emplace(Key const& key, Value value) { return try_emplace(key, std::move(value)); }
    Value& operator[](Key const& key) { return try_emplace(key, Value {}).first->second; }

    friend bool operator==(FlatMap const&, FlatMap const&) = default;

private:
    [[nodiscard]] const_iterator lower_bound(Key const& key) const
    {
        return std::ranges::lower_bound(m_entries, key, {}, &value_type::first);
    }
    [[nodiscard]] iterator lower_bound(Key const& key)
    {
        return std::ranges::lower_bound(m_entries, key, {}, &value_type::first);
    }

    std::vector<value_type> m_entries;
};

} // namespace quorven::core

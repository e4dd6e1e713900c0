// The table of marked-content references and the sorted maps of the
// structure analysis agree with the tree maps they replace.

#include "tags/parse/parse.h"

#include <quorven/core/flat_map.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <vector>

namespace quorven::core {
namespace {

using parse::McidKey;

// Keys that repeat, on few pages, with and without a stream, in an order
// that is neither ascending nor descending; enough of them that the table
// grows several times.
std::vector<McidKey> scattered_keys()
{
    std::mt19937 random(7);
    std::vector<McidKey> keys;
    for (std::size_t i = 0; i < 5000; ++i) {
        auto const page = static_cast<std::uint32_t>(random() % 5);
        auto const mcid = static_cast<std::int32_t>(random() % 900) - 100;
        std::optional<ObjRef> stream;
        if (random() % 4 == 0) {
            stream = ObjRef {static_cast<std::uint32_t>(random() % 3 + 1), static_cast<std::uint16_t>(random() % 2)};
        }
        keys.emplace_back(page, stream, mcid);
    }
    return keys;
}

TEST(McidRefTableTest, KeepsTheFirstOwnerOfEachKeyAsATreeMapDoes)
{
    parse::McidRefTable table;
    std::map<McidKey, std::uint32_t> expected;
    std::vector<McidKey> const keys = scattered_keys();
    for (std::size_t i = 0; i < keys.size(); ++i) {
        auto const owner = static_cast<std::uint32_t>(i);
        auto const [first, added] = table.try_emplace(keys[i], owner);
        auto const [slot, expected_added] = expected.try_emplace(keys[i], owner);
        ASSERT_EQ(added, expected_added) << "for key " << i;
        ASSERT_EQ(first, slot->second) << "for key " << i;
    }
    std::vector<parse::McidRef> const sorted = table.take_sorted();
    ASSERT_EQ(sorted.size(), expected.size());
    std::size_t i = 0;
    for (auto const& [key, owner] : expected) {
        EXPECT_EQ(sorted[i].key, key) << "at " << i;
        EXPECT_EQ(sorted[i].owner, owner) << "at " << i;
        ++i;
    }
    // Taken, the table is empty and takes new references again.
    EXPECT_TRUE(table.take_sorted().empty());
    EXPECT_TRUE(table.try_emplace(keys[0], 1).second);
}

TEST(FlatMapTest, MadeFromEntriesKeepsTheFirstOfEachKeyInKeyOrder)
{
    std::vector<std::pair<int, char>> entries;
    std::map<int, char> expected;
    std::mt19937 random(11);
    for (int i = 0; i < 2000; ++i) {
        int const key = static_cast<int>(random() % 700);
        char const value = static_cast<char>('a' + i % 26);
        entries.emplace_back(key, value);
        expected.try_emplace(key, value);
    }
    auto const map = FlatMap<int, char>::from_entries(entries);
    ASSERT_EQ(map.size(), expected.size());
    EXPECT_TRUE(std::ranges::equal(
        map, expected, [](auto const& a, auto const& b) { return a.first == b.first && a.second == b.second; }));
    for (int key = -1; key <= 701; ++key) {
        SCOPED_TRACE(key);
        auto const found = map.find(key);
        EXPECT_EQ(found != map.end(), expected.contains(key));
        EXPECT_EQ(map.contains(key), expected.contains(key));
        if (found != map.end()) {
            EXPECT_EQ(found->second, expected.at(key));
            EXPECT_EQ(map.at(key), expected.at(key));
        }
    }
    EXPECT_THROW((void)map.at(-1), std::out_of_range);

    // Inserts keep the order and the first value, as the tree map's do.
    FlatMap<int, char> inserted;
    for (auto const& [key, value] : entries) {
        inserted.try_emplace(key, value);
    }
    EXPECT_EQ(inserted, map);
    inserted[5000] = 'z';
    EXPECT_EQ(inserted.at(5000), 'z');
    EXPECT_EQ(inserted.size(), map.size() + 1);
}

} // namespace
} // namespace quorven::core

#include <quorven/raw/object.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace quorven::raw {
namespace {

// Names held in place and on the heap keep their bytes through copies,
// moves and assignments between the two kinds.
TEST(NameBytesTest, KeepTheirBytesHeldInPlaceOrOnTheHeap)
{
    std::string const lengths[] = {
        "", // The empty name.
        "Type", // The usual short key.
        std::string(NameBytes::inline_capacity, 'a'), // The longest held in place.
        std::string(NameBytes::inline_capacity + 1, 'b'), // The shortest on the heap.
        std::string(300, 'c'), // A long one.
        std::string("A\0B", 3), // Bytes that are no text end nothing.
    };
    for (std::string const& text : lengths) {
        SCOPED_TRACE(text.size());
        Bytes const bytes = to_bytes(text);
        NameBytes const name(bytes);
        EXPECT_EQ(as_text(name), text);
        EXPECT_EQ(name.size(), text.size());
        EXPECT_EQ(name.to_vector(), bytes);
        EXPECT_TRUE(name == bytes);

        NameBytes copy(name);
        EXPECT_EQ(copy, name);
        NameBytes moved(std::move(copy));
        EXPECT_EQ(as_text(moved), text);
        EXPECT_TRUE(copy.empty()); // NOLINT(bugprone-use-after-move): a moved-from name is empty.

        // Assigned over a name of each kind, and from itself.
        for (std::string const& before : {std::string("K"), std::string(40, 'z')}) {
            NameBytes target(to_bytes(before));
            target = name;
            EXPECT_EQ(as_text(target), text);
            NameBytes other(to_bytes(before));
            other = NameBytes(bytes);
            EXPECT_EQ(as_text(other), text);
        }
        NameBytes self(bytes);
        NameBytes const& alias = self;
        self = alias;
        EXPECT_EQ(as_text(self), text);
    }
    EXPECT_FALSE(NameBytes(to_bytes("Type")) == NameBytes(to_bytes("Typ")));
    EXPECT_FALSE(NameBytes(to_bytes(std::string(20, 'a'))) == to_bytes(std::string(20, 'b')));
}

// A dictionary's entries keep their keys when the vector that holds them
// grows and moves them.
TEST(NameBytesTest, KeysSurviveTheirEntriesMoving)
{
    Dict dict;
    for (int i = 0; i < 100; ++i) {
        std::string const key = i % 2 == 0 ? "K" + std::to_string(i) : std::string(20, 'x') + std::to_string(i);
        dict.entries.push_back({to_bytes(key), {}, Object {std::int64_t {i}, {}}});
    }
    for (int i = 0; i < 100; ++i) {
        std::string const key = i % 2 == 0 ? "K" + std::to_string(i) : std::string(20, 'x') + std::to_string(i);
        Object const* value = dict.get(key);
        ASSERT_NE(value, nullptr) << "for key " << key;
        EXPECT_EQ(*value->as_integer(), i);
    }
}

} // namespace
} // namespace quorven::raw

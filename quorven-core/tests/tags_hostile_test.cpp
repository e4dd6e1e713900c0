// Hostile structure trees end in findings, with work that grows with the
// size of the tree only.

#include <quorven/core/document.h>

#include <quorven/testing/environment.h>
#include <quorven/testing/tag_trees.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace quorven::core {
namespace {

using testkit::HostileTree;

// A failed load is recorded by EXPECT, and the empty tree returned then lets the caller's own
// checks fail instead of reading a missing document. ASSERT cannot be used here, because it
// returns void.
TagTree load_tree(HostileTree kind, std::size_t size)
{
    auto document = load_document("hostile.pdf", testkit::hostile_tag_tree(kind, size));
    EXPECT_TRUE(document.has_value());
    return document ? std::move(document->tags) : TagTree {};
}

// Projects each finding through its code() and compares the result with the code given. The cast
// turns the signed count into the unsigned type the expectations use.
std::size_t count(TagTree const& tree, std::string_view code)
{
    return static_cast<std::size_t>(std::ranges::count(tree.findings, code, &TagFinding::code));
}

TEST(TagsHostileTest, KidsCycleAndOwnParent)
{
    // 150 lies below the 200 levels at which DeepNesting is cut, so the depth limit cannot stand
    // in for cycle detection here.
    TagTree const cycle = load_tree(HostileTree::KidsCycle, 150);
    EXPECT_EQ(cycle.elements.size(), 150u);
    EXPECT_EQ(count(cycle, "struct-elem-cycle"), 1u);
    EXPECT_EQ(cycle.elements.front().finding_indices.size(), 1u);

    TagTree const own = load_tree(HostileTree::OwnParent, 1);
    ASSERT_EQ(own.elements.size(), 1u);
    EXPECT_EQ(count(own, "struct-elem-cycle"), 1u);
    // The reference back to the element is dropped, while MCID 0 on page index 0 stays as its one
    // kid.
    EXPECT_EQ(own.elements[0].kids, (std::vector<StructKid> {StructKidMarkedContent {0, 0, {}, {}}}));
}

TEST(TagsHostileTest, DeepNestingStopsAtTheLimit)
{
    // The scaled size has to stay above 200, or the limit is not reached and the expectations
    // below fail.
    TagTree const tree = load_tree(HostileTree::DeepNesting, testkit::scaled_size(100'000));
    ASSERT_EQ(tree.elements.size(), 200u);
    ASSERT_EQ(count(tree, "struct-tree-too-deep"), 1u);
    EXPECT_EQ(
        tree.findings.back().message, "structure elements are nested deeper than 200 levels; the rest is not followed");
    // The finding is the last one recorded and hangs on the deepest element kept, by its index in
    // the findings.
    EXPECT_EQ(tree.elements.back().finding_indices, (std::vector<std::size_t> {tree.findings.size() - 1}));
}

TEST(TagsHostileTest, NameAndNumberTrees)
{
    // The loop is cut by the visited set and the depth limit alike.
    TagTree const loop = load_tree(HostileTree::ParentTreeKidsLoop, testkit::scaled_size(10'000));
    EXPECT_EQ(loop.parent_tree.size(), 33u);

    // Held in a variable so that input and expectation scale together: breadth is not capped, and
    // no entry may be lost.
    std::size_t const entries = testkit::scaled_size(1'000'000);
    TagTree const huge = load_tree(HostileTree::HugeNumberTree, entries);
    EXPECT_EQ(huge.parent_tree.size(), entries);

    TagTree const repeated = load_tree(HostileTree::RepeatedIdKey, testkit::scaled_size(10'000));
    // However often the key is repeated, one map entry remains.
    EXPECT_EQ(repeated.id_tree, (std::map<std::string, ObjRef> {{"x", {100, 0}}}));
}

TEST(TagsHostileTest, NamespaceAndRoleMapChains)
{
    // Every namespace of the chain is read, without recursion; the role
    // stops after the hop limit.
    TagTree const chain = load_tree(HostileTree::NamespaceChain, testkit::scaled_size(50'000));
    EXPECT_EQ(chain.namespaces.size(), testkit::scaled_size(50'000));
    ASSERT_EQ(chain.elements.size(), 1u);
    // The starting name plus 32 hops gives 33 names.
    EXPECT_EQ(chain.elements[0].role_chain.size(), 33u);
    EXPECT_EQ(chain.elements[0].standard_type, std::nullopt);
    EXPECT_EQ(count(chain, "rolemap-too-long"), 1u);
    // A chain cut by the limit is not also reported as non-standard, since its end was not
    // reached.
    EXPECT_EQ(count(chain, "non-standard-type"), 0u);

    // A short chain closes into a cycle of namespaces.
    TagTree const short_chain = load_tree(HostileTree::NamespaceChain, 3);
    // The same name appears three times because a step is a name within a namespace, and the chain
    // crosses three of them.
    EXPECT_EQ(short_chain.elements.at(0).role_cycle, (std::vector<std::string> {"A", "A", "A"}));
    EXPECT_EQ(count(short_chain, "rolemap-cycle"), 1u);

    // One cycle through all the names is reported once.
    TagTree const cycle = load_tree(HostileTree::RoleMapCycle, testkit::scaled_size(100'000));
    EXPECT_EQ(count(cycle, "rolemap-cycle"), 1u);
    EXPECT_TRUE(cycle.findings.front().message.starts_with("the role map contains a cycle: R0 \u2192 R1 \u2192 R2 "));
    TagTree const small_cycle = load_tree(HostileTree::RoleMapCycle, 4);
    EXPECT_EQ(count(small_cycle, "rolemap-cycle"), 1u);
    // The stored cycle starts at its smallest name, R0.
    EXPECT_EQ(small_cycle.elements.at(1).role_cycle, (std::vector<std::string> {"R0", "R1", "R2", "R3"}));
}

TEST(TagsHostileTest, WideKids)
{
    TagTree const tree = load_tree(HostileTree::WideKids, testkit::scaled_size(100'000));
    // Bad kids are not merged: each yields its own finding, attached to the root.
    EXPECT_EQ(count(tree, "struct-kid-invalid"), testkit::scaled_size(100'000));
    ASSERT_TRUE(tree.root.has_value());
    EXPECT_EQ(tree.root->findings.size(), testkit::scaled_size(100'000));
}

} // namespace
} // namespace quorven::core

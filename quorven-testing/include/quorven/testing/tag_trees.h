#pragma once

// Tagged files whose structure tree is hostile in one way each, scaled by a
// size, for the tests that prove the structure stage bounded and for the
// fuzzers' seeds.

#include <quorven/raw/object.h>

#include <cstddef>
#include <span>
#include <string_view>

namespace quorven::testkit {

enum class HostileTree : std::uint8_t {
    // `size` elements whose /K chain leads back to the first.
    KidsCycle,
    // An element that lists itself in /K and names itself as /P.
    OwnParent,
    // `size` elements, each the only kid of the one before.
    DeepNesting,
    // A parent tree whose /Kids chain of `size` nodes loops back to the root.
    ParentTreeKidsLoop,
    // A parent tree of `size` entries in one /Nums array.
    HugeNumberTree,
    // An ID tree that lists the key (x) `size` times, over two leaves.
    RepeatedIdKey,
    // `size` namespaces, each mapping /A to /A in the next.
    NamespaceChain,
    // A role map of `size` names in one cycle, used by a few elements.
    RoleMapCycle,
    // A root /K of `size` entries that are not structure kids.
    WideKids,
};

[[nodiscard]] std::span<HostileTree const> hostile_trees();
[[nodiscard]] std::string_view hostile_tree_name(HostileTree kind);

// A one-page tagged file: catalog 1, page tree 2, page 3, structure tree
// root 5, and the hostile part.
[[nodiscard]] raw::Bytes hostile_tag_tree(HostileTree kind, std::size_t size);

// A well-formed tagged file of about `elements` structure elements over
// `pages` pages: a Document of sections, each holding paragraphs that own one MCID
// each, with a role map, a parent tree and an ID tree.
enum class TreeContent : std::uint8_t {
    // The pages have no content stream.
    None,
    // Each page paints a rectangle in a sequence for each of its MCIDs.
    Painted,
};
[[nodiscard]] raw::Bytes generated_tag_tree(
    std::size_t elements, std::size_t pages = 100, TreeContent content = TreeContent::None);

} // namespace quorven::testkit

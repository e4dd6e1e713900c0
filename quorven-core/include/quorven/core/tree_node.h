#pragma once

// The nodes of the navigation trees that the navigator shows and the
// command-line program prints: each stands for a selectable target, with a
// label, an optional second line, the findings that concern it as badges, and
// its children in display order.

#include <quorven/core/diagnostic.h>
#include <quorven/core/target.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quorven::core {

// Which tree: the content tree is that of one page, counted from 0.
struct TreeKind {
    enum class Tree : std::uint8_t { Pages, Objects, Tags, Content, Artifacts, Resources, Diagnostics };
    Tree tree = Tree::Pages;
    std::uint32_t page = 0;
    friend bool operator==(TreeKind, TreeKind) = default;
};

// A finding shown on a node: a tag finding, a finding of the page's
// content, or a node mark (a resource no operator selects, a validation
// finding).
struct Badge {
    FindingKind kind;
    raw::Severity severity = raw::Severity::Info;
    [[nodiscard]] std::string_view code() const { return finding_code(kind); }
    template<class Kind>
    [[nodiscard]] bool is(Kind value) const
    {
        return holds(kind, value);
    }
    friend bool operator==(Badge const&, Badge const&) = default;
};

struct TreeNode {
    SelectionTarget id;
    std::string label;
    std::optional<std::string> detail;
    std::vector<Badge> badges;
    std::vector<TreeNode> children;
    friend bool operator==(TreeNode const&, TreeNode const&) = default;
};

// Group numbers of grouping nodes: the objects tree 0 and 1, the tags tree's
// root 100, the resources tree's "Shared" node 200, the diagnostics tree 300
// and 301, and the resources tree's kind groups from 201 upwards. No two
// nodes of any trees share a group id: the kind groups pass over the
// diagnostics tree's numbers.
inline constexpr std::uint32_t revisions_group = 0;
inline constexpr std::uint32_t objects_group = 1;
inline constexpr std::uint32_t struct_tree_root_group = 100;
inline constexpr std::uint32_t shared_resources_group = 200;
inline constexpr std::uint32_t file_structure_group = 300;
inline constexpr std::uint32_t validation_group = 301;
inline constexpr std::uint32_t first_resource_kind_group = 201;

// The kind group number after `group`.
[[nodiscard]] constexpr std::uint32_t next_resource_kind_group(std::uint32_t group)
{
    ++group;
    while (group == file_structure_group || group == validation_group) {
        ++group;
    }
    return group;
}

// One tree built at most once per document. The first request fills it while
// concurrent first requests wait; `fills` counts the fills (never above 1).
struct TreeCache {
    std::once_flag once;
    std::vector<TreeNode> nodes;
    std::atomic<std::uint32_t> fills {0};
};

// The trees that are costly enough to keep: objects, tags, resources.
struct TreeCaches {
    TreeCache objects;
    TreeCache tags;
    TreeCache resources;
};

} // namespace quorven::core

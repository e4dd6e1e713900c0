#pragma once

// Loading fixture files for the tree and resource tests, with every page
// captured, and a readable outline of a tree to compare against.

#include <quorven/core/capture.h>
#include <quorven/core/document.h>
#include <quorven/core/engine.h>
#include <quorven/core/tree_node.h>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

namespace quorven::core::testing {

// Loads the bytes and captures every page the load left uncaptured.
inline Document load_captured(raw::SharedBytes const& bytes)
{
    // A file that does not load throws here, which fails the test.
    Document document = load_document("fixture.pdf", raw::Bytes(*bytes)).value();
    if (auto* engine = std::get_if<EngineDocument>(&document.engine)) {
        CaptureContext context;
        context.engine = engine;
        for (std::size_t i = 0; i < document.captured.size(); ++i) {
            if (!document.captured[i]) {
                document.captured.set(i, capture_page(context, i));
            }
        }
    }
    return document;
}

inline void append_outline(std::string& out, TreeNode const& node, std::size_t depth, bool with_ids)
{
    out += std::string(depth * 2, ' ');
    out += node.label;
    if (node.detail) {
        out += " | " + *node.detail;
    }
    for (auto const& badge : node.badges) {
        out += " [" + badge.code + "]";
    }
    if (with_ids) {
        out += " #" + target_key(node.id);
    }
    out += '\n';
    for (auto const& child : node.children) {
        append_outline(out, child, depth + 1, with_ids);
    }
}

// One line per node, indented by depth: "label | detail [badge] #id".
inline std::string outline(std::vector<TreeNode> const& nodes, bool with_ids = false)
{
    std::string out;
    for (auto const& node : nodes) {
        append_outline(out, node, 0, with_ids);
    }
    return out;
}

inline std::size_t count_nodes(std::vector<TreeNode> const& nodes, bool (*keep)(TreeNode const&))
{
    std::size_t count = 0;
    for (auto const& node : nodes) {
        count += keep(node) ? 1U : 0U;
        count += count_nodes(node.children, keep);
    }
    return count;
}

} // namespace quorven::core::testing

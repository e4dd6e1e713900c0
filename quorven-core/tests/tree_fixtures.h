#pragma once

// A one-page fixture file, loading fixture files for the tree and resource
// tests with every page captured, and a readable outline of a tree to
// compare against.

#include <quorven/core/capture.h>
#include <quorven/core/document.h>
#include <quorven/core/engine.h>
#include <quorven/core/tree_node.h>
#include <quorven/testing/pdf_builder.h>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quorven::core::testing {

// One page of 200 x 200 whose content is `content`, with the Helvetica font
// /F1 and any further resources text; objects from 10 on may be added.
inline raw::SharedBytes one_page(std::string_view content, std::string_view resources = "",
    std::function<void(testkit::PdfBuilder&)> const& extra = {})
{
    testkit::PdfBuilder builder;
    builder.add_object(1, "<< /Type /Catalog /Pages 2 0 R >>")
        .add_object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 200 200] >>")
        .add_object(3,
            fmt::format(
                "<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> {} >> >>", resources))
        .add_stream(4, "", content)
        .add_object(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    if (extra) {
        extra(builder);
    }
    builder.add_trailer_entry("Root", "1 0 R");
    return builder.build_shared();
}

// Loads the bytes and captures every page the load left uncaptured.
inline Document load_captured(raw::SharedBytes const& bytes)
{
    // A file that does not load throws here, which fails the test.
    Document document = load_document("fixture.pdf", bytes).value();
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
        out += fmt::format(" [{}]", badge.code());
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

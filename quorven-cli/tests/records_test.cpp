/*
 * Pins the exact JSON text written for document summaries and tree nodes. Two helpers run the
 * record writers through a JSON writer into a string, in the layout asked for, and the tests
 * compare that whole string, so a change of member order, escaping or indentation fails them. The
 * inputs are built by hand and no PDF is opened. The records treat absent parts differently: a
 * summary writes a missing engine error as null, while a diagnostic or a tree node leaves the
 * member out.
 */
#include <quorven/cli/records.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quorven::cli {
namespace {

using T = core::SelectionTarget;

std::string summary_text(core::DocumentSummary const& summary, core::json::Layout layout)
{
    std::string text;
    core::json::StringSink sink(text);
    core::json::Writer writer(sink, layout);
    records::write_summary(writer, summary);
    return text;
}

TEST(RecordsTest, CleanSummaryHasNullEngineErrorAndNoDiagnostics)
{
    // The values are positional and follow the order of the JSON members below: 4250 is the byte
    // length, 0 the header offset, then come 2 pages, 28 objects and 1 revision.
    core::DocumentSummary const summary {"report.pdf", 4250, "1.7", 0, 2, 28, 1, false, std::nullopt, {}};
    EXPECT_EQ(summary_text(summary, core::json::Layout::Compact),
        R"({"name":"report.pdf","byte_len":4250,"header_version":"1.7","header_offset":0,"page_count":2,)"
        R"("object_count":28,"revision_count":1,"encrypted":false,"engine_error":null,"diagnostics":[]})");
}

TEST(RecordsTest, DiagnosticsWithAndWithoutObjectInPrettyLayout)
{
    core::DocumentSummary summary {"x.pdf", 10, "2.0", 3, 0, 1, 2, true, core::EngineError::Encrypted, {}};
    // The payload's number 3 gets no member of its own in the output, and without an object
    // reference the object member is left out.
    summary.diagnostics.push_back({raw::RawDiagnosticKind::HeaderNotAtStart, raw::payload::Number {3},
        raw::Severity::Warning, "The header starts at byte 3.", {3, 11}, std::nullopt});
    // The quotes in this message must come out escaped, and the generation is written even though
    // it is 0.
    summary.diagnostics.push_back({raw::RawDiagnosticKind::XrefOffsetWrong, raw::payload::None {}, raw::Severity::Error,
        "Object 12 is not at \"0\".", {0, 5}, raw::ObjRef {12, 0}});
    EXPECT_EQ(summary_text(summary, core::json::Layout::Pretty),
        "{\n"
        "  \"name\": \"x.pdf\",\n"
        "  \"byte_len\": 10,\n"
        "  \"header_version\": \"2.0\",\n"
        "  \"header_offset\": 3,\n"
        "  \"page_count\": 0,\n"
        "  \"object_count\": 1,\n"
        "  \"revision_count\": 2,\n"
        "  \"encrypted\": true,\n"
        "  \"engine_error\": \"encrypted\",\n"
        "  \"diagnostics\": [\n"
        "    {\n"
        "      \"code\": \"header-not-at-start\",\n"
        "      \"severity\": \"warning\",\n"
        "      \"message\": \"The header starts at byte 3.\",\n"
        "      \"span\": [\n"
        "        3,\n"
        "        11\n"
        "      ]\n"
        "    },\n"
        "    {\n"
        "      \"code\": \"xref-offset-wrong\",\n"
        "      \"severity\": \"error\",\n"
        "      \"message\": \"Object 12 is not at \\\"0\\\".\",\n"
        "      \"span\": [\n"
        "        0,\n"
        "        5\n"
        "      ],\n"
        "      \"object\": {\n"
        "        \"num\": 12,\n"
        "        \"generation\": 0\n"
        "      }\n"
        "    }\n"
        "  ]\n"
        "}");
}

std::string tree_text(std::vector<core::TreeNode> const& nodes, core::json::Layout layout)
{
    std::string text;
    core::json::StringSink sink(text);
    core::json::Writer writer(sink, layout);
    // The node writer emits one node with its children, so the enclosing brackets and the empty
    // list come from here.
    writer.begin_array();
    for (auto const& node : nodes) {
        records::write_tree_node(writer, node);
    }
    writer.end_array();
    return text;
}

// Members in the order id, label, detail, badges, children; the last three
// left out when empty.
TEST(RecordsTest, TreeNodesLeaveOutWhatTheyLack)
{
    core::TreeNode leaf {T::Resource {{4, 0}, core::ResourceKind::Font, "F1"}, "/F1", "Type1 Helvetica",
        {{core::NodeMark::UnusedResource, raw::Severity::Info}}, {}};
    // The id carries the page index 2 as it stands, while the label is given text that counts from
    // 1.
    core::TreeNode bare {T::Page {2}, "Page 3", std::nullopt, {}, {}};
    core::TreeNode parent {T::Group {201}, "Font", "1", {}, {leaf}};
    EXPECT_EQ(tree_text({parent, bare}, core::json::Layout::Compact),
        R"([{"id":"group:201","label":"Font","detail":"1","children":[{"id":"res:4:0:Font:F1","label":"/F1",)"
        R"("detail":"Type1 Helvetica","badges":[{"code":"unused-resource","severity":"info"}]}]},)"
        R"({"id":"page:2","label":"Page 3"}])");
    EXPECT_EQ(tree_text({}, core::json::Layout::Pretty), "[]");
}

} // namespace
} // namespace quorven::cli

// The node subcommand, run as a child process: the node ids it refuses and
// the nodes it does not find, its JSON form, one reviewed output per kind of
// target kept in tests/golden/node, and every node of every tree of a few
// corpus files.

#include "cli_run.h"

#include <quorven/core/sample.h>
#include <quorven/testing/corpus.h>
#include <quorven/testing/pdf_builder.h>
#include <quorven/testing/scratch_dir.h>

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quorven::cli {
namespace {

using clitest::run_cli;
using clitest::sample_path;
using testkit::ScratchDir;

// One page with a header artifact that shows two glyphs and an image of
// 2 by 2 pixels drawn through the resource /Im1.
std::string artifact_path(ScratchDir const& dir)
{
    testkit::PdfBuilder builder;
    builder.add_object(1, "<< /Type /Catalog /Pages 2 0 R >>")
        .add_object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 200 200] >>")
        .add_object(3,
            "<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> /XObject << /Im1 6 0 R "
            ">> >> >>")
        .add_stream(4, "",
            "/Artifact << /Type /Pagination /Subtype /Header /BBox [10 170 60 190] >> BDC BT /F1 12 Tf 10 175 Td (Hi) "
            "Tj ET EMC q 20 0 0 20 50 50 cm /Im1 Do Q")
        .add_object(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
        .add_stream(6, "/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8",
            std::string_view("\x00\x40\x80\xff", 4))
        .add_trailer_entry("Root", "1 0 R");
    auto const path = (dir.path() / "artifact.pdf").string();
    EXPECT_TRUE(testkit::write_file(path, builder.build()));
    return path;
}

// Node ids the parser refuses: status 2 before the file is read (it does not
// exist), the value named in the parser's words and the id's own message.
TEST(NodeCommandTest, IdsThatDoNotParse)
{
    for (std::string const id : {"doc:", "doc:0", "Page:0", "PAGE:0", "page", "page:-1", "page: 3", "page:3x",
             "page:4294967296", "obj:12:65536", "obj:12", "mc:0:2147483648", "box:0:Crop", "box:0:CropBox",
             "glyph:0:41", "glyph:0:41:2:0", "res:7:0:font:F1", "res:7:0:Font:", "", "page:+", "group:"}) {
        SCOPED_TRACE(id);
        auto const result = run_cli({"node", "missing.pdf", id});
        EXPECT_EQ(result.exit_code, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_TRUE(result.err.starts_with(fmt::format("error: invalid value '{}' for '<ID>'", id))) << result.err;
        EXPECT_NE(result.err.find(fmt::format("invalid node id `{}`", id)), std::string::npos) << result.err;
    }
}

// Ids that parse but name nothing in the file: status 1, nothing on
// standard output, the id as the key writer writes it and the path as given.
TEST(NodeCommandTest, NodesThatTheFileDoesNotHave)
{
    ScratchDir const dir;
    auto const path = sample_path(dir);
    struct Case {
        std::string id;
        std::string written;
    };
    Case const cases[] = {
        {"group:0", "group:0"},
        {"group:100", "group:100"},
        {"page:5", "page:5"},
        {"page:002", "page:2"},
        {"page:4294967295", "page:4294967295"},
        {"box:2:media", "box:2:media"},
        {"obj:12:65535", "obj:12:65535"},
        {"obj:999:0", "obj:999:0"},
        {"struct:1:0", "struct:1:0"},
        {"mc:0:-1", "mc:0:-1"},
        {"mc:+0:99", "mc:0:99"},
        {"artifact:0:0", "artifact:0:0"},
        {"op:0:100000", "op:0:100000"},
        {"op:5:0", "op:5:0"},
        {"glyph:0:4:99", "glyph:0:4:99"},
        {"glyph:0:0:0", "glyph:0:0:0"},
        {"res:3:0:Font:F1:extra", "res:3:0:Font:F1:extra"},
        {"res:3:0:XObject:F1", "res:3:0:XObject:F1"},
        {"rev:1", "rev:1"},
        {"diag:999", "diag:999"},
        {"val:0", "val:0"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.id);
        auto const result = run_cli({"node", path, c.id});
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, fmt::format("error: no node `{}` in {}\n", c.written, path));
    }
    // A file whose newest section has no trailer dictionary: the objects
    // tree still lists the trailer, which has no facts.
    auto bytes = testkit::PdfBuilder::minimal().build();
    std::string text(bytes.begin(), bytes.end());
    text.insert(text.rfind("trailer") + 7, " 0");
    auto const untrailed = (dir.path() / "untrailed.pdf").string();
    ASSERT_TRUE(testkit::write_file(untrailed, raw::to_bytes(text)));
    auto const trailer = run_cli({"node", untrailed, "trailer"});
    EXPECT_EQ(trailer.exit_code, 1);
    EXPECT_EQ(trailer.out, "");
    EXPECT_EQ(trailer.err, fmt::format("error: no node `trailer` in {}\n", untrailed));
    EXPECT_TRUE(run_cli({"tree", untrailed, "--kind", "objects"}).out.starts_with(R"([{"id":"trailer",)"));

    auto const missing = (dir.path() / "missing.pdf").string();
    auto const unreadable = run_cli({"node", missing, "page:0"});
    EXPECT_EQ(unreadable.exit_code, 1);
    EXPECT_EQ(unreadable.out, "");
    EXPECT_EQ(
        unreadable.err, "error: opening " + missing + ": cannot read " + missing + ": No such file or directory\n");
}

// The JSON object: id in the key writer's form, title, kind and groups in
// this order; each row key and value, then link only when it leads
// somewhere; the pretty layout holds the same document.
TEST(NodeCommandTest, JsonForm)
{
    ScratchDir const dir;
    auto const path = sample_path(dir);
    auto const result = run_cli({"node", path, "page:+0"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(result.out.starts_with(
        R"({"id":"page:0","title":"Page 1","kind":"page","groups":[{"name":"Geometry","rows":[{"key":"MediaBox","value":)"))
        << result.out;
    EXPECT_TRUE(result.out.ends_with("]}]}\n")) << result.out;
    EXPECT_NE(result.out.find(R"({"key":"Rotate","value":"0°"})"), std::string::npos) << result.out;
    auto const parsed = nlohmann::ordered_json::parse(result.out);
    std::size_t linked = 0;
    std::size_t unlinked = 0;
    for (auto const& group : parsed.at("groups")) {
        ASSERT_EQ(group.size(), 2U);
        EXPECT_EQ(group.begin().key(), "name");
        for (auto const& row : group.at("rows")) {
            std::vector<std::string> keys;
            for (auto const& [key, value] : row.items()) {
                keys.push_back(key);
                EXPECT_TRUE(value.is_string());
            }
            if (keys.size() == 3) {
                EXPECT_EQ(keys, (std::vector<std::string> {"key", "value", "link"}));
                ++linked;
            } else {
                EXPECT_EQ(keys, (std::vector<std::string> {"key", "value"}));
                ++unlinked;
            }
        }
    }
    EXPECT_GT(linked, 0U);
    EXPECT_GT(unlinked, 0U);

    auto const pretty = run_cli({"--pretty", "node", path, "page:0"});
    ASSERT_EQ(pretty.exit_code, 0);
    EXPECT_TRUE(pretty.out.starts_with("{\n  \"id\": \"page:0\",\n")) << pretty.out;
    EXPECT_EQ(nlohmann::ordered_json::parse(pretty.out), parsed);
}

// One output per kind of target, reviewed by hand once; QUORVEN_UPDATE_GOLDEN=1
// writes them again. A validation finding needs a stored report, which the
// command line never has, and a grouping node has no facts.
TEST(NodeCommandTest, OneReviewedOutputPerKindOfTarget)
{
    ScratchDir const dir;
    auto const sample = sample_path(dir);
    auto const artifact = artifact_path(dir);
    struct Case {
        std::string const& file;
        char const* id;
        char const* golden;
    };
    Case const cases[] = {
        {sample, "doc", "document"},
        {sample, "trailer", "trailer"},
        {sample, "rev:0", "revision"},
        {sample, "obj:3:0", "object"},
        {artifact, "obj:4:0", "object-stream"},
        {sample, "page:1", "page"},
        {sample, "box:0:crop", "page-box"},
        {sample, "struct:15:0", "struct-elem"},
        {sample, "mc:0:1", "marked-content"},
        {artifact, "artifact:0:0", "artifact"},
        {sample, "op:0:4", "operator"},
        {artifact, "op:0:9", "operator-image"},
        {sample, "glyph:0:4:0", "glyph"},
        {sample, "res:3:0:Font:F1", "resource-font"},
        {artifact, "res:3:0:XObject:Im1", "resource-image"},
        {sample, "diag:0", "diagnostic"},
    };
    std::filesystem::path const golden = std::filesystem::path(QUORVEN_CLI_TESTS_DIR) / "golden" / "node";
    bool const update = std::getenv("QUORVEN_UPDATE_GOLDEN") != nullptr;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.id);
        auto const result = run_cli({"--pretty", "node", c.file, c.id});
        ASSERT_EQ(result.exit_code, 0) << result.err;
        auto const name = std::string(c.golden) + ".json";
        if (update) {
            ASSERT_TRUE(testkit::write_file(golden / name, result.out));
            continue;
        }
        EXPECT_EQ(result.out, testkit::read_text(golden / name));
    }
}

void collect_ids(nlohmann::json const& nodes, std::vector<std::string>& out)
{
    for (auto const& node : nodes) {
        out.push_back(node.at("id").get<std::string>());
        if (node.contains("children")) {
            collect_ids(node.at("children"), out);
        }
    }
}

// For a tagged, a damaged and an image-heavy file, every id that `tree`
// prints for every kind of tree (the content of every page) is a node that
// `node` describes under the same id; grouping nodes are refused with the
// message for nodes that are not there.
TEST(NodeCommandTest, EveryNodeOfEveryTreeOfCorpusFiles)
{
    QUORVEN_SKIP_WITHOUT_CORPUS();
    auto const corpus = *testkit::corpus_dir();
    for (char const* file : {"tagged/pdfium__tagged_mcr_multipage.pdf", "structure/qpdf__bad4.pdf",
             "structure/qpdf__image-streams-small.pdf"}) {
        SCOPED_TRACE(file);
        auto const path = (corpus / file).string();
        auto const info = run_cli({"info", path});
        ASSERT_EQ(info.exit_code, 0) << info.err;
        auto const pages = nlohmann::json::parse(info.out).at("page_count").get<std::uint32_t>();
        // The trailer node is listed whether or not the newest section has a
        // trailer dictionary; without one it has no facts.
        bool const has_trailer
            = nlohmann::json::parse(info.out).at("diagnostics").dump().find("trailer-missing") == std::string::npos;
        std::vector<std::string> kinds {"pages", "objects", "tags", "artifacts", "resources", "diagnostics"};
        for (std::uint32_t page = 0; page < pages; ++page) {
            kinds.push_back(fmt::format("content:{}", page));
        }
        std::vector<std::string> ids;
        for (auto const& kind : kinds) {
            auto const tree = run_cli({"tree", path, "--kind", kind});
            ASSERT_EQ(tree.exit_code, 0) << kind << ": " << tree.err;
            collect_ids(nlohmann::json::parse(tree.out), ids);
        }
        EXPECT_GT(ids.size(), 20U);
        std::size_t groups = 0;
        for (auto const& id : ids) {
            SCOPED_TRACE(id);
            auto const result = run_cli({"node", path, id});
            if (id.starts_with("group:") || (id == "trailer" && !has_trailer)) {
                ++groups;
                EXPECT_EQ(result.exit_code, 1);
                EXPECT_EQ(result.out, "");
                EXPECT_EQ(result.err, fmt::format("error: no node `{}` in {}\n", id, path));
                continue;
            }
            ASSERT_EQ(result.exit_code, 0) << result.err;
            EXPECT_EQ(result.err, "");
            auto const props = nlohmann::json::parse(result.out);
            EXPECT_EQ(props.at("id"), id);
            EXPECT_FALSE(props.at("title").get<std::string>().empty());
        }
        EXPECT_GT(groups, 0U);
        auto const past = run_cli({"node", path, fmt::format("page:{}", pages)});
        EXPECT_EQ(past.exit_code, 1);
        EXPECT_EQ(past.err, fmt::format("error: no node `page:{}` in {}\n", pages, path));
    }
}

} // namespace
} // namespace quorven::cli

// The breadcrumb, hit and tag-boxes subcommands, run as a child process:
// their argument errors, the member order of their output, tag-boxes
// against the element boxes on every tagged corpus page, and one reviewed
// output per subcommand kept in tests/golden.

#include <quorven/core/document.h>
#include <quorven/core/order.h>
#include <quorven/core/sample.h>
#include <quorven/core/view.h>
#include <quorven/testing/corpus.h>
#include <quorven/testing/scratch_dir.h>

#include "cli_run.h"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quorven::cli {
namespace {

using clitest::run_cli;
using clitest::sample_path;
using testkit::ScratchDir;

TEST(LocationCommandsTest, Failures)
{
    ScratchDir const dir;
    auto const path = sample_path(dir);
    struct Case {
        std::vector<std::string> args;
        int status;
        // Just the start, because an argument error may be followed by further text.
        std::string err; // the start of standard error
    };
    // Status 2 marks an argument that cannot be parsed, status 1 a well-formed request that the
    // file cannot satisfy. 4294967295 is the largest 32-bit value, so it still parses as a page
    // number and must fail as out of range, not wrap to a valid page.
    Case const cases[] = {
        {{"hit", path, "2", "10", "10"}, 1,
            fmt::format("error: {}: page 2 out of range (document has 2): its pages are 0 to 1\n", path)},
        {{"hit", path, "4294967295", "10", "10", "--layer", "boxes"}, 1,
            fmt::format("error: {}: page 4294967295 out of range (document has 2): its pages are 0 to 1\n", path)},
        {{"tag-boxes", path, "2"}, 1,
            fmt::format("error: {}: page 2 out of range (document has 2): its pages are 0 to 1\n", path)},
        {{"hit", path, "0", "ten", "10"}, 2, "error: invalid value 'ten' for '<X>'"},
        {{"hit", path, "0", "10", "10", "--layer", "glyphs"}, 2, "error: invalid value 'glyphs' for '--layer <LAYER>'"},
        {{"breadcrumb", path, "struct:12"}, 2, "error: invalid value 'struct:12' for '<ID>'"},
        // Nodes the file does not have fail as they do for `node`.
        {{"breadcrumb", path, "mc:5:1"}, 1, fmt::format("error: no node `mc:5:1` in {}\n", path)},
        {{"breadcrumb", path, "obj:999:0"}, 1, fmt::format("error: no node `obj:999:0` in {}\n", path)},
        {{"breadcrumb", path, "struct:999:0"}, 1, fmt::format("error: no node `struct:999:0` in {}\n", path)},
        {{"breadcrumb", path, "glyph:7:5:1"}, 1, fmt::format("error: no node `glyph:7:5:1` in {}\n", path)},
        {{"breadcrumb", path, "box:2:crop"}, 1, fmt::format("error: no node `box:2:crop` in {}\n", path)},
        {{"breadcrumb", path, "val:3"}, 1, fmt::format("error: no node `val:3` in {}\n", path)},
        {{"tag-boxes", (dir.path() / "missing.pdf").string(), "0"}, 1,
            fmt::format("error: opening {0}: cannot read {0}: No such file or directory\n",
                (dir.path() / "missing.pdf").string())},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(fmt::format("{}", fmt::join(c.args, " ")));
        auto const result = run_cli(c.args);
        EXPECT_EQ(result.exit_code, c.status);
        // A failed command leaves standard output empty, so a caller reading JSON never gets a
        // partial result.
        EXPECT_EQ(result.out, "");
        EXPECT_TRUE(result.err.starts_with(c.err)) << result.err;
    }
}

// A grouping node has no facts and prints its path as it is; a point off the
// page hits the page alone.
TEST(LocationCommandsTest, OutputsInTheirOrder)
{
    ScratchDir const dir;
    auto const path = sample_path(dir);
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    // A breadcrumb runs from the document down to the node, while a hit lists the page last, after
    // the boxes that contain the point. Negative coordinates are accepted both bare and after
    // "--", and "nan" parses as a number that lies in no box.
    Case const cases[] = {
        {{"breadcrumb", path, "doc"}, "[\"doc\"]\n"},
        {{"breadcrumb", path, "box:0:crop"}, "[\"doc\",\"page:0\",\"box:0:crop\"]\n"},
        {{"breadcrumb", path, "group:300"}, "[\"doc\",\"group:300\"]\n"},
        {{"breadcrumb", "--pretty", path, "box:0:media"}, "[\n  \"doc\",\n  \"page:0\",\n  \"box:0:media\"\n]\n"},
        {{"hit", path, "0", "-1", "-1"}, "[\"page:0\"]\n"},
        {{"hit", path, "0", "--", "-1e9", "1e9"}, "[\"page:0\"]\n"},
        {{"hit", path, "0", "nan", "10"}, "[\"page:0\"]\n"},
        {{"hit", path, "0", "0", "0", "--layer", "annotations"}, "[\"page:0\"]\n"},
        {{"hit", path, "0", "0", "0", "--layer", "boxes"}, "[\"box:0:media\",\"box:0:crop\",\"page:0\"]\n"},
        {{"hit", path, "0", "0", "0", "--layer", "tags"}, "[\"page:0\"]\n"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(fmt::format("{}", fmt::join(c.args, " ")));
        auto const result = run_cli(c.args);
        EXPECT_EQ(result.exit_code, 0) << result.err;
        EXPECT_EQ(result.err, "");
        // The whole output is compared as text, so spacing, member order and the final line break
        // count as well.
        EXPECT_EQ(result.out, c.out);
    }
}

// Loads a file in this process, so that expectations can be computed without the command under
// test. A file that cannot be read and one that cannot be loaded both give nullopt.
std::optional<core::Document> load(std::filesystem::path const& path)
{
    auto bytes = testkit::read_file(path);
    if (!bytes) {
        return std::nullopt;
    }
    auto document = core::load_document(path.filename().string(), std::move(*bytes));
    if (!document) {
        return std::nullopt;
    }
    return std::move(*document);
}

// A number as the JSON writer prints it: null for what is not finite.
nlohmann::ordered_json number(double value)
{
    // The printed output has been through text, where NaN and infinity became null; the expected
    // value must be null too, or the two would not compare equal.
    return std::isfinite(value) ? nlohmann::ordered_json(value) : nlohmann::ordered_json(nullptr);
}

// The page's tag boxes worked out from the element boxes: each element in
// list order with a box on the page, the union of its boxes there.
nlohmann::ordered_json expected_tag_boxes(core::Document const& document, std::uint32_t page)
{
    auto const& tags = document.tags;
    auto array = nlohmann::ordered_json::array();
    for (std::size_t i = 0; i < tags.elements.size(); ++i) {
        // Stays empty until the first box on this page, so that the union does not start from a
        // zero rectangle and reach to the origin.
        std::optional<core::Rect> rect;
        for (auto const& box : core::view::element_boxes(document, i)) {
            if (box.page != page) {
                continue;
            }
            if (!rect) {
                rect = box.rect;
                continue;
            }
            // The smaller of the low corners and the larger of the high ones: (10, 10, 50, 20)
            // with (40, 5, 90, 15) gives (10, 5, 90, 20). When one operand is NaN, fmin and fmax
            // return the other.
            rect = core::Rect {std::fmin(rect->x0, box.rect.x0), std::fmin(rect->y0, box.rect.y0),
                std::fmax(rect->x1, box.rect.x1), std::fmax(rect->y1, box.rect.y1)};
        }
        // Elements with no box on this page are left out, yet they still count towards the depth
        // of their descendants.
        if (!rect) {
            continue;
        }
        auto const& element = tags.elements[i];
        std::uint32_t depth = 0;
        // Counts the ancestors: an element without a parent has depth 0, its grandchild 2. The
        // walk relies on the parent links ending at such an element.
        for (auto parent = element.parent; parent; parent = tags.elements[*parent].parent) {
            ++depth;
        }
        // Members are kept in the order of insertion, and comparing two ordered objects takes that
        // order into account, so these assignments must follow the order in which the command
        // prints.
        nlohmann::ordered_json box;
        box["id"] = fmt::format("struct:{}:{}", element.object.num, element.object.generation);
        box["role"] = element.role;
        // An element without a standard type has an empty string here, not null or a missing
        // member.
        box["standard"] = element.standard_type.value_or("");
        box["class"] = std::string(core::order::role_class_name(core::order::role_class(tags, i)));
        box["rect"]["x0"] = number(rect->x0);
        box["rect"]["y0"] = number(rect->y0);
        box["rect"]["x1"] = number(rect->x1);
        box["rect"]["y1"] = number(rect->y1);
        box["depth"] = depth;
        array.push_back(std::move(box));
    }
    return array;
}

TEST(LocationCommandsTest, TagBoxesAgreeWithTheElementBoxesOnEveryTaggedCorpusPage)
{
    QUORVEN_SKIP_WITHOUT_CORPUS();
    std::size_t pages = 0;
    std::size_t boxes = 0;
    for (auto const& entry : testkit::corpus_entries()) {
        if (!entry.is_pdf() || entry.category != "tagged") {
            continue;
        }
        SCOPED_TRACE(entry.file);
        auto const document = load(entry.path);
        // An assertion that fails here ends the whole test, as the loop below needs the document;
        // a mismatch of boxes is only recorded and the next page is tried.
        ASSERT_TRUE(document.has_value());
        for (std::uint32_t page = 0; page < document->pages.size(); ++page) {
            SCOPED_TRACE(page);
            auto const result = run_cli({"tag-boxes", entry.path.string(), std::to_string(page)});
            ASSERT_EQ(result.exit_code, 0) << result.err;
            auto const printed = nlohmann::ordered_json::parse(result.out);
            auto const expected = expected_tag_boxes(*document, page);
            EXPECT_EQ(printed, expected);
            ++pages;
            boxes += printed.size();
        }
        // Pages count from 0, so the page count itself is the first number out of range: 3 for a
        // file with pages 0 to 2.
        auto const beyond = run_cli({"tag-boxes", entry.path.string(), std::to_string(document->pages.size())});
        EXPECT_EQ(beyond.exit_code, 1);
    }
    // Without these minimums the test would also pass if no tagged file were found or the box
    // lists were all empty.
    EXPECT_GT(pages, 100u);
    EXPECT_GT(boxes, 1000u);
}

// Reviewed by hand once; QUORVEN_UPDATE_GOLDEN=1 writes them again. The
// point and the glyph lie in the first header cell of the file's table.
TEST(LocationCommandsTest, CorpusOutputsMatchTheirReviewedOutput)
{
    QUORVEN_SKIP_WITHOUT_CORPUS();
    struct Case {
        char const* name;
        std::vector<std::string> args;
    };
    Case const cases[] = {
        {"breadcrumb", {"breadcrumb", "FILE", "glyph:0:104:2"}},
        {"hit", {"hit", "FILE", "0", "74", "686"}},
        {"tag-boxes", {"tag-boxes", "FILE", "0"}},
    };
    auto const file = (*testkit::corpus_dir() / "tagged/verapdf_ua1__7.5-t01-pass-b.pdf").string();
    std::filesystem::path const golden = std::filesystem::path(QUORVEN_CLI_TESTS_DIR) / "golden";
    // Being set is enough, whatever the value: 0 also turns updating on.
    bool const update = std::getenv("QUORVEN_UPDATE_GOLDEN") != nullptr;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // The option stands before the subcommand, and its indented output keeps the stored files
        // readable and their differences small.
        std::vector<std::string> args {"--pretty"};
        for (auto const& arg : c.args) {
            // FILE is a placeholder in the table, replaced here by the path within the corpus,
            // which varies between machines.
            args.push_back(arg == "FILE" ? file : arg);
        }
        auto const result = run_cli(args);
        ASSERT_EQ(result.exit_code, 0) << result.err;
        auto const path = golden / c.name / "verapdf_ua1__7.5-t01-pass-b.json";
        // An update run overwrites the stored output without comparing; it checks only that the
        // command succeeded and the file was written.
        if (update) {
            std::filesystem::create_directories(path.parent_path());
            ASSERT_TRUE(testkit::write_file(path, result.out));
            continue;
        }
        EXPECT_EQ(result.out, testkit::read_text(path));
    }
}

} // namespace
} // namespace quorven::cli

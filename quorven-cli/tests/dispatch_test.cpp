#include <quorven/cli/dispatch.h>

#include <gtest/gtest.h>

namespace quorven::cli {
namespace {

TEST(DispatchTest, DisplayNameIsTheFinalComponent)
{
    struct Case {
        char const* path;
        char const* name;
    };
    Case const cases[] = {
        {"report.pdf", "report.pdf"},
        {"docs/report.pdf", "report.pdf"},
        {"/abs/dir/report.pdf", "report.pdf"},
        {"docs/", "docs"},
        {"a/.", "a"},
        {"./a.pdf", "a.pdf"},
        {"-", "-"},
        // No final name: the whole path.
        {"..", ".."},
        {"a/..", "a/.."},
        {"/", "/"},
        {".", "."},
        // Invalid UTF-8 is replaced.
        {"dir/caf\xE9.pdf", "caf\xEF\xBF\xBD.pdf"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(display_name(c.path), c.name);
    }
}

TEST(DispatchTest, PathTextRefusesInvalidUtf8)
{
    EXPECT_EQ(path_text("out/caf\xC3\xA9.png").value(), "out/caf\xC3\xA9.png");
    auto const refused = path_text("out/caf\xE9.png");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().full_text(), "path contains invalid UTF-8 characters");
}

TEST(DispatchTest, ErrorChainJoinsCausesWithColons)
{
    Error error("cannot read a.pdf");
    error.caused_by("No such file or directory");
    error.context("opening a.pdf");
    EXPECT_EQ(error.message(), "opening a.pdf");
    EXPECT_EQ(error.full_text(), "opening a.pdf: cannot read a.pdf: No such file or directory");
    EXPECT_EQ(error_line(error), "error: opening a.pdf: cannot read a.pdf: No such file or directory\n");
}

} // namespace
} // namespace quorven::cli

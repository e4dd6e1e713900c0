/*
 * Checks helpers from the dispatch header against fixed inputs: names shown for paths, the strict
 * conversion of a path to text, the assembly of an error line, and the reading of a whole file.
 * The first two treat a bad byte differently: a displayed name gets a replacement character, while
 * path text is refused with an error.
 */
#include <quorven/cli/dispatch.h>

#include <quorven/testing/scratch_dir.h>

#include <gtest/gtest.h>

#include <filesystem>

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
    // E9 opens a three-byte UTF-8 sequence, but a full stop follows it, so the sequence is broken.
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

TEST(DispatchTest, ALargeFileIsMappedRatherThanRead)
{
    // A sparse file past one gibibyte costs the process no memory of its
    // own: it is mapped, its size and bytes as on disk.
    testkit::ScratchDir const dir("quorven-read");
    auto const path = dir.file("large.pdf");
    ASSERT_TRUE(testkit::write_file(path, std::string_view("%PDF-1.7\n")));
    // 1073741824 + 4097 = 1073745921 bytes, so the last byte lies just past a 4096-byte boundary.
    std::uintmax_t const size = (std::uintmax_t {1} << 30) + 4097;
    std::filesystem::resize_file(path, size);
    auto const bytes = read_whole_file(path);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_TRUE((*bytes)->mapped());
    EXPECT_EQ((*bytes)->size(), size);
    // Offset 5 follows "%PDF-", so it holds the first version digit; the last byte comes from the
    // extension, which reads as zero.
    EXPECT_EQ((**bytes)[5], '1');
    EXPECT_EQ((**bytes)[size - 1], 0);
}

} // namespace
} // namespace quorven::cli

// The table subcommand, run as a child process: its argument errors, the
// member order of its output, and one reviewed output per corpus file with a
// table, kept in tests/golden/table.

#include "cli_run.h"

#include <quorven/core/sample.h>
#include <quorven/testing/corpus.h>
#include <quorven/testing/process.h>
#include <quorven/testing/scratch_dir.h>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace quorven::cli {
namespace {

using clitest::run_cli;
using clitest::sample_path;
using testkit::ScratchDir;

// An id has to name the Table element itself, in its struct form. obj:17:0 points at the same
// object as struct:17:0 and is still refused, and a missing element (999) gets the same message as
// a row, a cell, a page or the document.
TEST(TableCommandTest, NodesThatAreNotTables)
{
    ScratchDir const dir;
    auto const path = sample_path(dir);
    // The sample's table is 17 0 R; its row 18 0 R, its cells 19 and 20
    // (a role mapped to TD).
    for (auto const* id : {"page:0", "obj:17:0", "struct:18:0", "struct:20:0", "struct:999:0", "doc"}) {
        SCOPED_TRACE(id);
        auto const result = run_cli({"table", path, id});
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, fmt::format("error: `{}` is not a Table element of {}\n", id, path));
    }
}

TEST(TableCommandTest, MembersInTheirOrder)
{
    ScratchDir const dir;
    auto const path = sample_path(dir);
    auto const result = run_cli({"table", path, "struct:17:0"});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.err, "");
    // Comparing the raw text, not parsed JSON, is what pins the member order and the final
    // newline. The second cell shows that an absent scope or id is left out, while empty headers
    // stay as []. One row by two columns gives two slots.
    EXPECT_EQ(result.out,
        "{\"table\":\"struct:17:0\",\"rules\":\"pdf17\",\"rows\":1,\"cols\":2,\"cells\":["
        "{\"node\":\"struct:19:0\",\"header\":true,\"group\":\"body\",\"row\":0,\"col\":0,\"row_span\":1,"
        "\"col_span\":1,\"scope\":\"column\",\"id\":\"th1\",\"headers\":[]},"
        "{\"node\":\"struct:20:0\",\"header\":false,\"group\":\"body\",\"row\":0,\"col\":1,\"row_span\":1,"
        "\"col_span\":1,\"headers\":[]}],"
        "\"slots\":[0,1],\"irregular\":[]}\n");
}

// Reviewed by hand once; QUORVEN_UPDATE_GOLDEN=1 writes them again.
TEST(TableCommandTest, CorpusTablesMatchTheirReviewedOutput)
{
    // The skip has to come before corpus_dir() is dereferenced below.
    QUORVEN_SKIP_WITHOUT_CORPUS();
    struct Case {
        char const* file;
        char const* id;
    };
    Case const cases[] = {
        {"tagged/pdfium__tagged_table.pdf", "struct:11:0"},
        {"tagged/pdfium__tagged_table_bad_elem.pdf", "struct:11:0"},
        {"tagged/verapdf_ua1__7.5-t01-pass-b.pdf", "struct:35:0"},
        {"tagged/verapdf_ua2__8.2.5.26-t03-fail-a.pdf", "struct:19:0"},
        {"tagged/tapdf__UA1_Tpdf-G5_F06.pdf", "struct:23:0"},
        {"tagged/plumber__word365_structure.pdf", "struct:52:0"},
        {"tagged/plumber__pdf_structure.pdf", "struct:26:0"},
        {"tagged/latextag__stem-article-2col-af.pdf", "struct:252:0"},
        {"tagged/pdfjs__pdfjs_wikipedia.pdf", "struct:115:0"},
    };
    std::filesystem::path const golden = std::filesystem::path(QUORVEN_CLI_TESTS_DIR) / "golden" / "table";
    // Only the variable's presence counts, so setting it to 0 also rewrites the files.
    bool const update = std::getenv("QUORVEN_UPDATE_GOLDEN") != nullptr;
    auto const corpus = *testkit::corpus_dir();
    for (Case const& c : cases) {
        SCOPED_TRACE(c.file);
        auto const result = run_cli({"--pretty", "table", (corpus / c.file).string(), c.id});
        // This stands before the write, so a failed run cannot replace a reviewed file. It also
        // ends the test, leaving later cases unrun.
        ASSERT_EQ(result.exit_code, 0) << result.err;
        // The folder and the last extension are dropped: tagged/pdfium__tagged_table.pdf becomes
        // pdfium__tagged_table.json. A second table from the same PDF would therefore land on the
        // same file.
        auto const name = std::filesystem::path(c.file).stem().string() + ".json";
        if (update) {
            ASSERT_TRUE(testkit::write_file(golden / name, result.out));
            // Nothing is compared in update mode, so a pass then says nothing about the output.
            continue;
        }
        EXPECT_EQ(result.out, testkit::read_text(golden / name));
    }
}

} // namespace
} // namespace quorven::cli

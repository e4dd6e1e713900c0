// Every object of every real-world file goes through the parser: nothing may
// crash, and every span the parser hands out must lie inside the file.

#include <quorven/testing/corpus.h>
#include <quorven/testing/object_walk.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

namespace {

using namespace quorven::testing;

// Only the first faults of a file are printed; one broken invariant tends to
// repeat at every object.
constexpr std::size_t max_faults_shown = 10;

TEST(CorpusTest, EveryObjectParsesWithSpansInsideTheFile)
{
    QUORVEN_SKIP_WITHOUT_CORPUS();
    auto const entries = corpus_entries();
    ASSERT_FALSE(entries.empty()) << "MANIFEST.tsv lists no file";
    std::uint64_t objects = 0;
    for (auto const& entry : entries) {
        SCOPED_TRACE(entry.file);
        auto const bytes = read_file(entry.path);
        ASSERT_TRUE(bytes) << "cannot read " << entry.path;
        auto const summary = walk_indirect_objects(*bytes);
        objects += summary.parsed;
        EXPECT_EQ(summary.headers, summary.parsed);
        for (std::size_t i = 0; i < summary.faults.size() && i < max_faults_shown; ++i) {
            ADD_FAILURE() << summary.faults[i];
        }
        if (entry.is_pdf() && entry.pages_qpdf) {
            // A file that qpdf opens has objects; finding none means the
            // header match is broken.
            EXPECT_GT(summary.parsed, 0U);
        }
    }
    RecordProperty("objects", std::to_string(objects));
}

} // namespace

// Every object of every real-world file goes through the parser: nothing may
// crash, and every span the parser hands out must lie inside the file.

#include <quorven/testing/corpus.h>
#include <quorven/testing/object_walk.h>
#include <quorven/testing/pdf_builder.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

namespace {

using namespace quorven::testkit;

// Only the first faults of a file are printed; one broken invariant tends to
// repeat at every object.
constexpr std::size_t max_faults_shown = 10;

// The checker itself must see a bad span deep inside a value, or the walk
// below proves nothing.
TEST(ObjectWalkTest, FindsBadSpansAndEveryHeader)
{
    using quorven::raw::Dict;
    using quorven::raw::DictEntry;
    using quorven::raw::Object;
    Dict dict;
    dict.entries.push_back(DictEntry {{'K'}, {2, 40}, Object {std::int64_t {1}, {3, 4}}});
    Object const array {quorven::raw::Array {Object {dict, {1, 9}}, Object {std::int64_t {2}, {6, 5}}}, {0, 10}};
    EXPECT_EQ(span_faults(array, 10).size(), 2U);
    EXPECT_TRUE(span_faults(array, 40).size() == 1U);

    auto builder = PdfBuilder::minimal();
    builder.add_stream(4, "", "5 0 obj inside data");
    auto const bytes = builder.build();
    auto const summary = walk_indirect_objects(bytes);
    // Objects 1 to 4 and the header inside the stream's data.
    EXPECT_EQ(summary.headers, 5U);
    EXPECT_TRUE(summary.faults.empty());
}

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

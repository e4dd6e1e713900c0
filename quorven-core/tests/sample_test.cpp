/*
 * Checks the built-in sample PDF in two passes over its raw bytes. The first looks for the name,
 * the exact size and a list of tagging features. The second follows startxref to the
 * cross-reference table and from there to each numbered object, so edits that shift bytes without
 * updating the offsets fail here.
 */
#include <quorven/core/sample.h>

#include <gtest/gtest.h>

#include <charconv>
#include <string>
#include <string_view>

namespace quorven::core::sample {
namespace {

// The view borrows the storage behind bytes and copies nothing.
std::string_view text_of(Sample const& sample)
{
    return {reinterpret_cast<char const*>(sample.bytes.data()), sample.bytes.size()};
}

TEST(SampleTest, StructRichIsTheTaggedSampleFile)
{
    auto const sample = struct_rich();
    EXPECT_EQ(sample.name, "struct-rich.pdf");
    ASSERT_EQ(sample.bytes.size(), 4250U);
    auto const text = text_of(sample);
    EXPECT_TRUE(text.starts_with("%PDF-1.7\n"));
    EXPECT_TRUE(text.ends_with("%%EOF\n"));
    for (auto const* feature : {"/MarkInfo << /Marked true >>", "/Lang (en-US)", "/Lang (fr-FR)", "/RoleMap",
             "/Callout /Remark /Remark /Span", "/ClassMap", "/IDTree", "/ParentTree", "/Alt (", "/ActualText (",
             "/Scope /Column", "/Subtype /Link", "/S /URI", "/BaseFont /Helvetica", "/Size 29", "/ID ["}) {
        SCOPED_TRACE(feature);
        EXPECT_NE(text.find(feature), std::string_view::npos);
    }
}

// Every in-use entry of the cross-reference table must point at the start
// of "N 0 obj" for its own object number, and startxref at the table.
TEST(SampleTest, CrossReferenceOffsetsPointAtTheirObjects)
{
    auto const text = text_of(struct_rich());
    auto const startxref = text.rfind("startxref\n");
    ASSERT_NE(startxref, std::string_view::npos);
    std::size_t xref_offset = 0;
    // The keyword and its line feed are ten bytes, so the digits begin right after them.
    auto const number = text.substr(startxref + 10);
    std::from_chars(number.data(), number.data() + number.size(), xref_offset);
    ASSERT_TRUE(text.substr(xref_offset).starts_with("xref\n0 29\n"));

    // "xref\n" and "0 29\n" are five bytes each, which puts the first entry at +10.
    auto entries = text.substr(xref_offset + 10);
    ASSERT_TRUE(entries.starts_with("0000000000 65535 f \n"));
    for (int num = 1; num < 29; ++num) {
        SCOPED_TRACE(num);
        // Entries are 20 bytes wide: ten offset digits, then " 00000 n \n". Entry 3 starts at byte
        // 60.
        auto const entry = entries.substr(static_cast<std::size_t>(num) * 20, 20);
        ASSERT_EQ(entry.substr(10), " 00000 n \n");
        std::size_t offset = 0;
        std::from_chars(entry.data(), entry.data() + 10, offset);
        EXPECT_TRUE(text.substr(offset).starts_with(std::to_string(num) + " 0 obj\n"));
    }
}

} // namespace
} // namespace quorven::core::sample

#include "xref/startxref.h"

#include "document/checks.h"
#include "xref_fixtures.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quorven::raw {
namespace {

using xref_fixtures::kinds;

struct FindCase {
    char const* name;
    std::string text;
    // Expected keyword offset, end of number and value; nothing: none.
    std::optional<StartxrefInfo> expected;
};

TEST(StartxrefTest, FindsTheLastKeywordThatStartsAToken)
{
    FindCase const cases[] = {
        {"plain", "xx\nstartxref\n123\n%%EOF\n", StartxrefInfo {{3, 16}, 123}},
        {"comment before the number", "startxref\n% note\n  42\n", StartxrefInfo {{0, 21}, 42}},
        {"last one counts", "startxref 1\nstartxref 2\n", StartxrefInfo {{12, 23}, 2}},
        {"one after a letter is passed over", "startxref 7\nxstartxref 9\n", StartxrefInfo {{0, 11}, 7}},
        {"only one, after a letter", "xstartxref 9\n", std::nullopt},
        {"last one negative, earlier one good", "startxref 7\nstartxref -5\n", std::nullopt},
        {"last one without number", "startxref 7\nstartxref\n%%EOF", std::nullopt},
        {"real number", "startxref 7.5", std::nullopt},
        {"number too large for 64 bits", "startxref 99999999999999999999", std::nullopt},
        {"keyword at the very end", "startxref", std::nullopt},
        {"none", "%PDF-1.4\n%%EOF\n", std::nullopt},
    };
    for (FindCase const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const found = startxref::find_startxref(as_bytes(c.text));
        ASSERT_EQ(found.has_value(), c.expected.has_value());
        if (!found) {
            continue;
        }
        EXPECT_EQ(found->span, c.expected->span);
        EXPECT_EQ(found->value, c.expected->value);
    }
}

TEST(StartxrefTest, ReadsTheValueAtAnyKeywordOffset)
{
    std::string const text = "startxref 5";
    EXPECT_EQ(startxref::read_startxref_value(as_bytes(text), 0)->value, 5u);
    // Offsets at or past the end read from the end and find nothing.
    EXPECT_FALSE(startxref::read_startxref_value(as_bytes(text), 8).has_value());
    EXPECT_FALSE(startxref::read_startxref_value(as_bytes(text), ~std::uint64_t {0}).has_value());
}

Revision revision_at(std::uint64_t start, std::uint64_t end)
{
    Revision revision;
    revision.start = start;
    revision.end = end;
    return revision;
}

TEST(StartxrefTest, RevisionEndsGetTheirStartxrefAndEof)
{
    // Revision 0 spans 0..10 and is followed by "startxref 0"; revision 1
    // spans 30..40 and names an offset no revision starts at; the newest
    // revision's "startxref" is the file's own.
    xref_fixtures::FileText file;
    file.add(std::string(10, 'a'));
    std::uint64_t const old_keyword = file.add("\nstartxref\n0\n%%EOF\n");
    file.add(std::string(30 - file.size(), 'b'));
    file.add(std::string(10, 'c'));
    std::uint64_t const middle_keyword = file.add("\nstartxref\n999\n% no marker\n%%EOF\n");
    std::uint64_t const newest_start = file.add(std::string(10, 'd'));
    std::uint64_t const newest_keyword = file.add("\nstartxref\n" + std::to_string(newest_start) + "\n%%EOF\n") + 1;

    std::vector<Revision> revisions
        = {revision_at(0, 10), revision_at(30, 40), revision_at(newest_start, newest_start + 10)};
    auto const file_startxref = startxref::find_startxref(file.bytes());
    ASSERT_TRUE(file_startxref.has_value());
    RawDiagnostics diagnostics;
    startxref::check_revision_ends(file.bytes(), revisions, file_startxref, diagnostics);

    ASSERT_TRUE(revisions[0].startxref.has_value());
    EXPECT_EQ(revisions[0].startxref->span.start, old_keyword + 1);
    EXPECT_EQ(revisions[0].startxref->value, 0u);
    ASSERT_TRUE(revisions[0].eof.has_value());
    EXPECT_EQ(revisions[0].eof->size(), 5u);

    ASSERT_TRUE(revisions[1].startxref.has_value());
    EXPECT_EQ(revisions[1].startxref->span.start, middle_keyword + 1);
    EXPECT_FALSE(revisions[1].eof.has_value());

    ASSERT_TRUE(revisions[2].startxref.has_value());
    EXPECT_EQ(revisions[2].startxref->span.start, newest_keyword);
    EXPECT_TRUE(revisions[2].eof.has_value());

    ASSERT_EQ(kinds(diagnostics), (std::vector {RawDiagnosticKind::StartxrefWrong, RawDiagnosticKind::MissingEof}));
    auto const& wrong = std::get<payload::StartxrefWrong>(diagnostics[0].payload);
    EXPECT_EQ(wrong.recorded, 999u);
    EXPECT_TRUE(wrong.found);
    EXPECT_EQ(wrong.actual, 30u);
    EXPECT_EQ(diagnostics[0].span, revisions[1].startxref->span);
    std::uint64_t const number_end = revisions[1].startxref->span.end;
    EXPECT_EQ(diagnostics[1].span, (Span {number_end, number_end}));
}

TEST(StartxrefTest, OlderValuesNamingAnyRevisionAreAccepted)
{
    // The older revision's "startxref" names the newer one's start: fine.
    std::string const text = std::string(10, 'a') + " startxref 20 %%EOF" + std::string(1, ' ') + "xref";
    std::vector<Revision> revisions = {revision_at(0, 10), revision_at(20, 30)};
    RawDiagnostics diagnostics;
    startxref::check_revision_ends(as_bytes(text), revisions, std::nullopt, diagnostics);
    EXPECT_TRUE(revisions[0].startxref.has_value());
    EXPECT_TRUE(revisions[0].eof.has_value());
    // No "startxref" after the newest one's end: nothing, and nothing raised.
    EXPECT_FALSE(revisions[1].startxref.has_value());
    EXPECT_FALSE(revisions[1].eof.has_value());
    EXPECT_TRUE(diagnostics.empty());
}

TEST(StartxrefTest, TrailingData)
{
    struct Case {
        char const* name;
        std::string text;
        std::optional<std::uint64_t> trailing;
    };
    Case const cases[] = {
        {"only line feeds", "x\n%%EOF\n\n\n", std::nullopt},
        {"letters after", "x\n%%EOF\nabc", 3},
        {"last marker counts", "%%EOF junk %%EOF\r\n", std::nullopt},
        {"marker glued to text", "x%%EOFabc", 3},
        {"no marker", "abc", std::nullopt},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        RawDiagnostics diagnostics;
        checks::check_trailing_data(as_bytes(c.text), diagnostics);
        if (!c.trailing) {
            EXPECT_TRUE(diagnostics.empty());
            continue;
        }
        ASSERT_EQ(diagnostics.size(), 1u);
        EXPECT_EQ(diagnostics[0].kind, RawDiagnosticKind::TrailingData);
        EXPECT_EQ(std::get<payload::Number>(diagnostics[0].payload).value, *c.trailing);
        std::uint64_t const length = c.text.size();
        EXPECT_EQ(diagnostics[0].span, (Span {length - *c.trailing, length}));
    }
}

} // namespace
} // namespace quorven::raw

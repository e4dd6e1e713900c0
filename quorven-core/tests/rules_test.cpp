#include <quorven/core/rules.h>

#include <gtest/gtest.h>

#include <string>

namespace quorven::core::pdfua {
namespace {

TEST(PdfUaRulesTest, LooksUpExactlyThenByClauseAndParentClauses)
{
    struct Case {
        char const* reference;
        std::size_t row;
        RuleMatchKind kind;
    };
    Case const cases[] = {
        // A year after the standard is ignored.
        {"ISO 14289-1:2014 7.1-3", 4, RuleMatchKind::Exact},
        {"ISO 14289-1 7.1-3", 4, RuleMatchKind::Exact},
        // 7.1 has no test 9: the clause row.
        {"ISO 14289-1 7.1-9", 1, RuleMatchKind::ByClause},
        // 7.18.1 has only a test-2 row, so test 3 falls back to 7.18.
        {"ISO 14289-1 7.18.1-3", 18, RuleMatchKind::ByClause},
        {"ISO 14289-1 7.18.1-2", 19, RuleMatchKind::Exact},
        {"ISO 14289-2 8.2.5.28.2-1", 36, RuleMatchKind::Exact},
        {"ISO 14289-2 8.2.5.28.2-2", 35, RuleMatchKind::ByClause},
        // Several cuts: 8.2.5.26.3 -> 8.2.5.26.
        {"ISO 14289-2 8.2.5.26.3.1-7", 33, RuleMatchKind::ByClause},
        // Table header scope exists in both parts; each part finds its own.
        {"ISO 14289-1 7.5-1", 15, RuleMatchKind::Exact},
        {"ISO 14289-2 8.2.5.26-5", 34, RuleMatchKind::Exact},
        // White space around the standard is trimmed; a "+" before the test
        // is allowed, and leading zeros are still the same number.
        {"  ISO 14289-1 7.2-+29", 9, RuleMatchKind::Exact},
        {"ISO 14289-1 7.2-029", 9, RuleMatchKind::Exact},
        // Only the last space splits: the standard may contain spaces.
        {"ISO 14289-1 : 2014 5-1", 0, RuleMatchKind::ByClause},
    };
    auto const catalogue = rule_catalogue();
    for (auto const& c : cases) {
        SCOPED_TRACE(c.reference);
        auto const match = lookup_rule(c.reference);
        ASSERT_TRUE(match.has_value());
        EXPECT_EQ(match->row, c.row);
        EXPECT_EQ(match->kind, c.kind);
        EXPECT_EQ(match->title, catalogue[c.row].title);
        EXPECT_EQ(match->why, catalogue[c.row].why);
        EXPECT_EQ(match->how, catalogue[c.row].how);
    }
}

TEST(PdfUaRulesTest, MalformedOrUnknownReferencesGiveNoMatch)
{
    char const* const cases[] = {
        // No row for clause 6.2 or its parent 6.
        "ISO 14289-1 6.2-1",
        // Unknown part.
        "ISO 14289-3 7.1-1",
        // No test number.
        "ISO 14289-1 7.1",
        "ISO 14289-1 7.1-",
        "ISO 14289-1 7.1-x",
        "ISO 14289-1 7.1-+",
        "ISO 14289-1 7.1-++1",
        "ISO 14289-1 7.1--1",
        "ISO 14289-1 7.1-1a",
        // Larger than u32.
        "ISO 14289-1 7.1-4294967296",
        // A PDF/UA-2 reference never matches a PDF/UA-1 row.
        "ISO 14289-2 7.1-1",
        // No space at all, and a standard shorter than 11 bytes.
        "ISO14289-17.1-1",
        "ISO 14289 7.1-1",
        "",
        // The standard must start the text: only leading white space is
        // trimmed.
        "x ISO 14289-1 7.1-1",
    };
    for (char const* reference : cases) {
        SCOPED_TRACE(reference);
        EXPECT_FALSE(lookup_rule(reference).has_value());
    }
    // The largest u32 is a number like any other: 7.1 has no such test.
    auto const large = lookup_rule("ISO 14289-1 7.1-4294967295");
    ASSERT_TRUE(large.has_value());
    EXPECT_EQ(large->kind, RuleMatchKind::ByClause);
}

TEST(PdfUaRulesTest, CatalogueRowsAreUniqueAndComplete)
{
    auto const catalogue = rule_catalogue();
    ASSERT_EQ(catalogue.size(), 37U);
    for (std::size_t i = 0; i < catalogue.size(); ++i) {
        SCOPED_TRACE(i);
        auto const& rule = catalogue[i];
        EXPECT_FALSE(rule.title.empty());
        EXPECT_FALSE(rule.why.empty());
        EXPECT_FALSE(rule.how.empty());
        // Every row is reachable: no earlier row shadows it.
        std::string reference = std::string(part_text(rule.part)) + " " + std::string(rule.clause) + "-"
            + std::to_string(rule.test.value_or(4000000000U));
        auto const match = lookup_rule(reference);
        ASSERT_TRUE(match.has_value()) << reference;
        EXPECT_EQ(match->row, i) << reference;
    }
}

} // namespace
} // namespace quorven::core::pdfua

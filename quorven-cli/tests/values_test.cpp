/*
 * Pins down how the command line reads its argument values and what it prints back: accepted
 * spellings, numeric limits, refusals with their messages, the decision to use colour, and the
 * escaping of control characters. Most tests walk a table of inputs with expected results, where
 * an empty optional means that the input must be refused. The tests share no state and can run in
 * any order. The colour rules are driven through a lookup callback, so results do not depend on
 * the environment of the process.
 */
#include <quorven/cli/values.h>

#include <quorven/cli/parser.h>

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace quorven::cli {
namespace {

// Names match whole and case-sensitively, and only the content kind takes a number. That number
// must fit 32 bits: 4294967295 passes and 4294967296 is refused, not wrapped to 0. A plus sign and
// leading zeros are allowed, a minus sign or a space is not.
TEST(ValuesTest, TreeKinds)
{
    using Tree = TreeKind::Tree;
    struct Case {
        char const* text;
        std::optional<TreeKind> expected;
    };
    Case const cases[] = {
        {"pages", TreeKind {Tree::Pages, 0}},
        {"objects", TreeKind {Tree::Objects, 0}},
        {"tags", TreeKind {Tree::Tags, 0}},
        {"artifacts", TreeKind {Tree::Artifacts, 0}},
        {"resources", TreeKind {Tree::Resources, 0}},
        {"diagnostics", TreeKind {Tree::Diagnostics, 0}},
        {"content:3", TreeKind {Tree::Content, 3}},
        {"content:+3", TreeKind {Tree::Content, 3}},
        {"content:003", TreeKind {Tree::Content, 3}},
        {"content:4294967295", TreeKind {Tree::Content, 4294967295U}},
        {"content:", std::nullopt},
        {"content:+", std::nullopt},
        {"content:-", std::nullopt},
        {"content:-1", std::nullopt},
        {"content:3x", std::nullopt},
        {"content: 3", std::nullopt},
        {"content:4294967296", std::nullopt},
        {"content", std::nullopt},
        {"Pages", std::nullopt},
        {"page", std::nullopt},
        {" pages", std::nullopt},
        {"", std::nullopt},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        auto const kind = parse_tree_kind(c.text);
        if (c.expected) {
            // Must be an ASSERT: the next line dereferences the result. A failure here ends the
            // whole test, so later rows do not run.
            ASSERT_TRUE(kind.has_value());
            EXPECT_EQ(*kind, *c.expected);
        } else {
            ASSERT_FALSE(kind.has_value());
            // The message quotes the whole argument, so a bad number gives "unknown tree kind
            // `content:-1`", not just the part after the colon.
            EXPECT_EQ(kind.error(), std::string("unknown tree kind `") + c.text + "`");
        }
    }
}

// The maximum is inclusive and passed per call. The row of twenty nines exceeds even 64 bits, so
// it checks that overflow while reading digits is refused too.
TEST(ValuesTest, BoundedUnsignedIntegers)
{
    struct Case {
        char const* text;
        std::uint64_t max;
        std::optional<std::uint64_t> expected;
    };
    Case const cases[] = {
        {"0", 255, 0},
        {"255", 255, 255},
        {"+48", 255, 48},
        {"048", 255, 48}, // decimal, not octal
        {"-0", 255, 0},
        {"256", 255, std::nullopt},
        {"-1", 255, std::nullopt},
        {"4294967295", 4294967295U, 4294967295U},
        {"4294967296", 4294967295U, std::nullopt},
        {"99999999999999999999", 4294967295U, std::nullopt},
        {"0x10", 255, std::nullopt},
        {"1_000", 4294967295U, std::nullopt},
        {" 1", 255, std::nullopt},
        {"1.0", 255, std::nullopt},
        {"", 255, std::nullopt},
        {"+", 255, std::nullopt},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        auto const value = values::parse_bounded_unsigned(c.text, c.max);
        EXPECT_EQ(value.has_value(), c.expected.has_value());
        // The check above does not stop the test, so both sides are tested before either is
        // dereferenced.
        if (value && c.expected) {
            EXPECT_EQ(*value, *c.expected);
        }
    }
    EXPECT_EQ(values::parse_bounded_unsigned("256", 255).error().reason, "256 is not in 0..=255");
}

TEST(ValuesTest, UnsignedSixtyFourBit)
{
    EXPECT_EQ(values::parse_u64("0").value(), 0U);
    EXPECT_EQ(values::parse_u64("+300").value(), 300U);
    EXPECT_EQ(values::parse_u64("18446744073709551615").value(), 18446744073709551615ULL);
    // One more than the largest 64-bit value is refused, not wrapped to 0.
    EXPECT_FALSE(values::parse_u64("18446744073709551616").has_value());
    EXPECT_FALSE(values::parse_u64("-1").has_value());
    // Differs from the bounded parser, which accepts "-0" as 0.
    EXPECT_FALSE(values::parse_u64("-0").has_value());
}

// A number too large for a double is accepted as infinity (1e400), while hexadecimal floats,
// decimal commas and cut-off words are refused.
TEST(ValuesTest, Floats)
{
    struct Case {
        char const* text;
        std::optional<double> expected;
    };
    Case const cases[] = {
        {"-12.5", -12.5},
        {"+2", 2.0},
        {"1e2", 100.0},
        {"1E-2", 0.01},
        {".5", 0.5},
        {"5.", 5.0},
        {"1e400", HUGE_VAL},
        {"inf", HUGE_VAL},
        {"-Infinity", -HUGE_VAL},
        {"", std::nullopt},
        {".", std::nullopt},
        {"e5", std::nullopt},
        {"1e", std::nullopt},
        {"0x1p3", std::nullopt},
        {" 1", std::nullopt},
        {"1,5", std::nullopt},
        {"infinit", std::nullopt},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        auto const value = values::parse_f64(c.text);
        ASSERT_EQ(value.has_value(), c.expected.has_value());
        if (value) {
            EXPECT_EQ(*value, *c.expected);
        }
    }
    // NaN compares unequal to itself, so it cannot be a row of the table.
    EXPECT_TRUE(std::isnan(values::parse_f64("NaN").value()));
    EXPECT_EQ(values::parse_f32("2").value(), 2.0F);
    EXPECT_EQ(values::display_float(2.0F), "2");
    EXPECT_EQ(values::display_float(1.0F), "1");
    EXPECT_EQ(values::display_float(0.5F), "0.5");
}

TEST(ValuesTest, EnumerationsMatchExactNamesAndSuggestCloseOnes)
{
    EXPECT_EQ(values::parse_enum("annotations", pick_mode_values).value(), 3U);
    EXPECT_EQ(values::parse_enum("pdfa4f", validation_profile_values).value(), 16U);
    // Near misses are refused, never corrected silently, and even empty text gets as many possible
    // values as the table holds.
    for (auto const* text : {"Tags", "tags ", "tag", ""}) {
        SCOPED_TRACE(text);
        auto const refused = values::parse_enum(text, pick_mode_values);
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error().possible.size(), pick_mode_values.size());
    }
    // A suggestion is optional: "Tags" is one letter away from "tags", while "xyzzy" is close to
    // nothing and gets none.
    EXPECT_EQ(values::parse_enum("Tags", pick_mode_values).error().suggestion, "tags");
    EXPECT_EQ(values::parse_enum("UA1", validation_profile_values).error().suggestion, std::nullopt);
    EXPECT_EQ(values::parse_enum("xyzzy", pick_mode_values).error().suggestion, std::nullopt);
}

// The rows fix the precedence: a non-empty NO_COLOR beats CLICOLOR_FORCE, which gives colour even
// without a terminal. On a terminal, CLICOLOR=1 overrides a dumb TERM, and CI makes up for a
// missing TERM.
TEST(ValuesTest, ColourRules)
{
    struct Case {
        std::map<std::string, std::string> env;
        bool terminal;
        bool expected;
    };
    Case const cases[] = {
        {{}, false, false},
        {{}, true, false},
        {{{"TERM", "xterm"}}, true, true},
        {{{"TERM", "dumb"}}, true, false},
        {{{"TERM", "xterm"}}, false, false},
        {{{"TERM", "xterm"}, {"NO_COLOR", "1"}}, true, false},
        // An empty NO_COLOR does not count.
        {{{"TERM", "xterm"}, {"NO_COLOR", ""}}, true, true},
        {{{"CLICOLOR_FORCE", "1"}}, false, true},
        {{{"CLICOLOR_FORCE", "1"}, {"NO_COLOR", "1"}}, false, false},
        {{{"CLICOLOR", "0"}, {"TERM", "xterm"}}, true, false},
        {{{"CLICOLOR", "1"}, {"TERM", "dumb"}}, true, true},
        {{{"CI", "true"}}, true, true},
        {{{"CI", "true"}}, false, false},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        auto const& env = cases[i].env;
        // Keeps unset (no value) apart from set but empty (an empty string), which the empty
        // NO_COLOR row relies on.
        auto lookup = [&](char const* name) -> std::optional<std::string> {
            auto const found = env.find(name);
            if (found == env.end()) {
                return std::nullopt;
            }
            return found->second;
        };
        EXPECT_EQ(colour_wanted(cases[i].terminal, lookup), cases[i].expected);
    }
}

TEST(ValuesTest, PrintableEscapesControls)
{
    EXPECT_EQ(printable("a\x1b[31mb"), "a\\x1b[31mb");
    EXPECT_EQ(printable("tab\there"), "tab\\there");
    EXPECT_EQ(printable("caf\xC3\xA9"), "caf\xC3\xA9");
    // The bytes C2 9B are valid UTF-8 for U+009B, a control character above ASCII, so it is
    // escaped by code point, while the é above passes unchanged.
    EXPECT_EQ(printable("\xC2\x9B"), "\\u{9b}");
    // FF can never occur in UTF-8, so it becomes U+FFFD, whose bytes are EF BF BD.
    EXPECT_EQ(printable("bad\xFF"), "bad\xEF\xBF\xBD");
}

} // namespace
} // namespace quorven::cli

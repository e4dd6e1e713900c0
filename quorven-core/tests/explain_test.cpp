// Operator explanations: one line of plain English per operator, from
// fragments written as a content stream writes them.

#include <quorven/core/explain.h>
#include <quorven/core/format.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace quorven::core {
namespace {

// A fragment "operands... operator" split at white space outside strings,
// arrays and dictionaries, the way the capture records operands.
std::pair<std::string, std::vector<std::string>> split(std::string_view fragment)
{
    // Depth counts open brackets, and a space ends a word only at depth 0. "/Span << /MCID 5 >>
    // BDC" takes depth to 2 and back to 0, giving the operands "/Span" and "<< /MCID 5 >>" and the
    // name "BDC". Bracket kinds are not told apart and escapes are not understood, so fragments in
    // the tables must have balanced brackets.
    std::vector<std::string> words;
    std::string word;
    int depth = 0;
    for (char const c : fragment) {
        if (c == '(' || c == '[' || c == '<') {
            ++depth;
        } else if (c == ')' || c == ']' || c == '>') {
            --depth;
        }
        // Only the space character separates words; a line break would stay inside its word.
        // Repeated spaces leave an empty word, which is dropped.
        if (c == ' ' && depth == 0) {
            if (!word.empty()) {
                words.push_back(word);
            }
            word.clear();
        } else {
            word += c;
        }
    }
    // The last word has no space after it, so the loop has not stored it yet.
    if (!word.empty()) {
        words.push_back(word);
    }
    // The operator comes last, so it is copied out before pop_back destroys it. A fragment needs
    // at least one word, since back() on an empty vector is undefined; "EMC" alone gives a name
    // and no operands.
    std::string name = words.back();
    words.pop_back();
    return {name, words};
}

// Counts UTF-8 code points, because the line limit is in characters while size() gives bytes. The
// ellipsis takes three bytes but counts as one.
std::size_t characters(std::string_view text)
{
    std::size_t count = 0;
    for (char const c : text) {
        // Continuation bytes have the form 10xxxxxx and are not counted. For the ellipsis, E2 80
        // A6, the mask gives C0, 80 and 80, so only the first byte adds 1.
        count += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    }
    return count;
}

struct OperatorCase {
    std::string_view fragment;
    std::string_view expected;
    // Passed on as the third argument of explain_operator. When set, it is quoted instead of the
    // operand's own text: "(Hello) Tj" with "Hi" gives draw “Hi”. Rows that leave it out pass
    // nullopt.
    std::optional<std::string_view> shown = std::nullopt;
};

TEST(ExplainOperatorTest, LinesByOperator)
{
    // Neighbouring rows often differ in one detail that decides the wording. A scale of 1.0000001
    // counts as no change, but 0.7071 twice gives a length of about 0.99999, which is far enough
    // from 1 to be named as "scale 1×" beside the rotation. Keys must match whole names, so /MCIDX
    // is passed over for /MCID, and an MCID of 5.5 is read as 5 while one too large for an integer
    // is left out.
    OperatorCase const cases[] = {
        // Coordinate changes.
        {"12 0 0 12 0 0 cm", "place: scale 12×"},
        {"1 0 0 1 0 0 cm", "change the coordinate system (no change)"},
        {"1.0000001 0 0 1 0 0 cm", "change the coordinate system (no change)"},
        {"1 0 0 1 cm", "change the coordinate system"},
        {"1 0 0 1 0 /x 0 cm", "change the coordinate system (no change)"},
        {"0 1 -1 0 0 0 cm", "place: rotate 90°"},
        {"2 0 0 3 10 20 cm", "place: scale 2 × 3, move to 10, 20"},
        {"1 0 0 -1 0 0 cm", "place: "},
        {"-1 0 0 -1 0 0 cm", "place: rotate 180°"},
        {"1 0 0 1 0 792 cm", "place: move to 0, 792"},
        {"1 0 1 1 0 0 cm", "place: skew 45°"},
        {"1 0 0.5 0.5 0 0 cm", "place: scale 1 × 0.5, skew 45°"},
        {"0.7071067811865476 0.7071067811865476 -0.7071067811865476 0.7071067811865476 0 0 cm", "place: rotate 45°"},
        {"0.7071 0.7071 -0.7071 0.7071 0 0 cm", "place: scale 1×, rotate 45°"},
        {"0 0 0 5 0 0 cm", "place: scale 0 × 5"},
        {"2 0 0 0 0 0 cm", "place: scale 2 × 0"},
        {"-2 0 0 2 0 0 cm", "place: scale 2×, rotate 180°"},
        // Paths and painting.
        {"10 20 m", "start a path at x 10, y 20"},
        {"1 2 3 4 5.50 6 c", "curve to x 5.5, y 6"},
        {"1 2 3 4 v", "curve to x 3, y 4 (first handle at the start)"},
        {"1 2 3 4 y", "curve to x 3, y 4 (last handle at the end)"},
        {"10 20 30 40 re", "rectangle 30 × 40 at x 10, y 20"},
        {"10 20 re", "rectangle ? × ? at x 10, y 20"},
        {"f*", "fill the path (even-odd)"},
        // Graphics state.
        {"0.50 w", "set line width to 0.5"},
        {"2 J", "set line cap: square ends"},
        {"3 J", "set line cap: unknown"},
        {"1.0 j", "set line join: round corners"},
        {"[3 2] 0 d", "set dashed lines: 3 2"},
        {"[3.0 2] 1 d", "set dashed lines: 3.0 2"},
        {"[] 0 d", "set solid lines"},
        {"d", "set solid lines"},
        {"/GS1 gs", "apply graphics-state settings GS1"},
        {"/Perceptual ri", "set rendering intent: Perceptual"},
        // Colour.
        {"/CS0 cs", "fill colour space: CS0"},
        {"0.5 0.2 /P1 scn", "fill colour 0.5 0.2"},
        {"/P1 scn", "fill colour P1"},
        {"//P1 SCN", "stroke colour P1"},
        {"1 0 0 RG", "stroke colour RGB 1 0 0"},
        {"0 0 0 1 k", "fill colour CMYK 0 0 0 1"},
        {"0.25 g", "fill grey 0.25"},
        // Objects, shadings, inline images.
        {"/Im1 Do", "draw image or form /Im1"},
        {"/Sh0 sh", "paint shading Sh0"},
        {"ID", "inline image data starts"},
        // Text.
        {"/F1 12 Tf", "font F1 at 12 pt"},
        {"Tf", "font ? at ? pt"},
        {"7 Tr", "text mode: add to clip only"},
        {"8 Tr", "text mode: unknown"},
        {"1 Tr", "text mode: stroke"},
        {"100 Tz", "set horizontal scaling to 100%"},
        {"1 0 0 1 72 700 Tm", "set text matrix, origin x 72, y 700"},
        {"(Hello) Tj", "draw “Hello”"},
        {"(a\\\\b) Tj", "show text"},
        {"<48656C6C6F> Tj", "show text"},
        {"() Tj", "show text"},
        {"(Hello) Tj", "draw “Hi”", "Hi"},
        {"[(A) -20 (B)] TJ", "show text with spacing adjustments"},
        {"[(A) -20 (B)] TJ", "draw “AB”", "AB"},
        {"(next) '", "draw “next”"},
        {"1 2 (spaced) \"", "draw “spaced”"},
        {"1 2 \"", "set spacing, next line, show text"},
        {"(line\nbreak) Tj", "draw “line break”"},
        {"500 0 d0", "glyph width 500 (coloured glyph)"},
        {"500 0 0 0 10 10 d1", "glyph width 500 (uses current colour)"},
        // Marked content.
        {"/Span << /MCID 5 >> BDC", "start tagged content: Span, MCID 5"},
        {"/Span <</MCID 12>> BDC", "start tagged content: Span, MCID 12"},
        {"/Span << /MCIDX 1 /MCID 7 >> BDC", "start tagged content: Span, MCID 7"},
        {"/Span << /MCID -3 >> BDC", "start tagged content: Span, MCID -3"},
        {"/Span << /MCID 5.5 >> BDC", "start tagged content: Span, MCID 5"},
        {"/Span << /MCID x >> BDC", "start tagged content: Span"},
        {"/Span << /MCID 99999999999999999999 >> BDC", "start tagged content: Span"},
        {"/Span /P0 BDC", "start tagged content: Span (/P0)"},
        {"/Span << /Lang (en) >> BDC", "start tagged content: Span"},
        {"/Span BDC", "start tagged content: Span"},
        {"/Artifact << /Type /Pagination /Subtype /Header >> BDC", "start artifact: Pagination Header"},
        {"/Artifact << /Subtype /Footer /Type /Pagination >> BDC", "start artifact: Pagination Footer"},
        {"/Artifact <</Type/Layout>> BDC", "start artifact: Layout"},
        {"/Artifact << /Type (Page) >> BDC", "start artifact (not real content)"},
        {"/Artifact BMC", "start artifact (not real content)"},
        {"/Artifact << >> BDC", "start artifact (not real content)"},
        {"/P BMC", "start tagged content: P"},
        {"EMC", "end tagged content"},
        {"/Tag MP", "marker point: Tag"},
        {"/Tag << /A 1 >> DP", "marker point: Tag with properties"},
        {"BX", "begin compatibility section"},
        // Anything else.
        {"BAD", "unknown operator BAD"},
        {"1 2 Tj2", "unknown operator Tj2"},
    };
    for (auto const& [fragment, expected, shown] : cases) {
        // Some fragments appear twice, with and without shown text, so the trace alone does not
        // identify the row; the expected line in the failure does.
        SCOPED_TRACE(fragment);
        auto const [name, operands] = split(fragment);
        EXPECT_EQ(explain_operator(name, operands, shown), expected);
    }
}

TEST(ExplainOperatorTest, QuotedTextIsShortenedToThirtyAndLinesToSixty)
{
    std::string const forty(40, 'x');
    std::vector<std::string> const operands {fmt::format("({})", forty)};
    // Thirty characters include the ellipsis: 29 of the 40 letters remain. The whole line has only
    // 37 characters, so this is the limit on quoted text at work and not the one on lines.
    EXPECT_EQ(explain_operator("Tj", operands), fmt::format("draw “{}…”", std::string(29, 'x')));

    std::string const long_name = fmt::format("/{}", std::string(80, 'N'));
    auto const line = explain_operator("gs", std::vector<std::string> {long_name});
    // A cut line fills the limit exactly instead of stopping short of it. It has to be counted in
    // characters, as its byte size is larger because of the ellipsis.
    EXPECT_EQ(characters(line), operators::line_limit);
    EXPECT_TRUE(line.ends_with("…"));
    auto const unknown = explain_operator(std::string(70, 'Z'), {});
    // "unknown operator " takes 17 characters and the ellipsis 1, which leaves 42 of the 70
    // letters within 60.
    EXPECT_EQ(unknown, fmt::format("unknown operator {}…", std::string(42, 'Z')));
}

// Every operator, with operands long enough to overflow any wording, stays
// within 60 characters, whatever its operands hold (control characters,
// text that is not UTF-8, non-Latin letters).
TEST(ExplainOperatorTest, EveryLineIsAtMostSixtyCharacters)
{
    // The last name is no operator and has 63 characters, so the fallback wording overflows by its
    // name alone, even with no operands.
    std::string_view const names[] = {"m", "l", "c", "v", "y", "h", "re", "S", "s", "f", "F", "f*", "B", "B*", "b",
        "b*", "n", "W", "W*", "q", "Q", "cm", "w", "J", "j", "M", "d", "ri", "i", "gs", "CS", "cs", "SC", "SCN", "sc",
        "scn", "G", "g", "RG", "rg", "K", "k", "sh", "Do", "BI", "ID", "EI", "BT", "ET", "Tc", "Tw", "Tz", "TL", "Tf",
        "Tr", "Ts", "Td", "TD", "Tm", "T*", "Tj", "TJ", "'", "\"", "d0", "d1", "BMC", "BDC", "EMC", "MP", "DP", "BX",
        "EX", "unknown-operator-with-a-name-that-is-far-too-long-to-show-whole"};
    // This number has 40 characters, so two of them overflow a line before any wording is added.
    std::string const huge = "123456789012345678901234567890.123456789";
    // Each set is given to each name, so operators also meet operands of the wrong kind or number.
    // Eight copies are more than the six that cm or c take, and the empty set covers missing
    // operands. In "\xff\xfe\xc3" the last byte starts a two-byte character that never comes,
    // right before the closing bracket.
    std::vector<std::vector<std::string>> const operand_sets {
        {},
        std::vector<std::string>(8, huge),
        std::vector<std::string>(8, fmt::format("/{}", std::string(70, 'n'))),
        {"/Artifact", fmt::format("<< /Type /{} /Subtype /{} >>", std::string(70, 'T'), std::string(70, 'S'))},
        {fmt::format("/{}", std::string(70, 's')), "<< /MCID 123456789012345678 >>"},
        std::vector<std::string>(8, fmt::format("({})", std::string(70, '\x01'))),
        std::vector<std::string>(8, "(\xff\xfe\xc3)"),
        std::vector<std::string>(8, "(Ελληνικά κείμενα που είναι πολύ μεγάλα για να χωρέσουν σε μια γραμμή)"),
        {"-1e308", "1e308", "-1", "0", "0", "0"},
        {"100000000000000000000", "0", "0", "100000000000000000000", "1", "1"},
    };
    // Kept in a named variable because the array below holds only a view of it, which must stay
    // valid through the loops.
    std::string const long_shown(200, 'w');
    // No shown text and an empty shown text are separate cases. The third holds control characters
    // of one byte (7F and tab) and of two (C2 85).
    std::optional<std::string_view> const shown_texts[]
        = {std::nullopt, "", std::string_view("\x7f\xc2\x85 tab\there"), std::string_view(long_shown)};
    for (auto const name : names) {
        for (auto const& operands : operand_sets) {
            for (auto const shown : shown_texts) {
                auto const line = explain_operator(name, operands, shown);
                // Set after the call so that the trace can show the produced line; the operator's
                // name is added by the checks themselves.
                SCOPED_TRACE(line);
                EXPECT_LE(characters(line), operators::line_limit) << name;
                EXPECT_FALSE(line.empty());
                for (char const c : line) {
                    // Without the cast, bytes of multi-byte characters such as the ellipsis would
                    // be negative where char is signed, and would count as below 0x20.
                    EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7f) << name;
                }
            }
        }
    }
}

TEST(ExplainOperatorTest, DecimalNumbersAreWrittenOutOthersStayAsWritten)
{
    struct Number {
        std::string_view operand;
        std::string_view shown;
    };
    // Plain decimals, with at most one sign and one point, are rewritten: trailing zeros and a
    // plus sign go, a missing leading zero is added, and 0.00001 is rounded to 0, as -0 loses its
    // sign. Anything else, such as an exponent, a hex prefix, a second point or a leading space,
    // comes back unchanged.
    Number const cases[] = {{"12", "12"}, {"0.50", "0.5"}, {"3.0", "3"}, {"-0", "0"}, {"+5", "5"}, {".5", "0.5"},
        {"-.25", "-0.25"}, {"5.", "5"}, {"0.00001", "0"}, {"1e5", "1e5"}, {"inf", "inf"}, {"nan", "nan"},
        {"1.2.3", "1.2.3"}, {"--1", "--1"}, {"+-1", "+-1"}, {"-", "-"}, {".", "."}, {"", ""}, {" 1", " 1"},
        {"0x10", "0x10"}, {"/Name", "/Name"}};
    for (auto const& [operand, shown] : cases) {
        SCOPED_TRACE(operand);
        std::vector<std::string> const operands {std::string(operand)};
        EXPECT_EQ(operators::operand_text(operands, 0), shown);
    }
    // A missing operand gives a question mark, unlike an empty one, which stays empty in the table
    // above.
    EXPECT_EQ(operators::operand_text({}, 0), "?");
    // 1 followed by 400 zeros is beyond the largest double, about 1.8e308, and becomes infinity.
    // The next value lies below the smallest one and becomes 0. Both still count as numbers.
    EXPECT_EQ(operators::decimal_number(fmt::format("1{}", std::string(400, '0'))), HUGE_VAL);
    EXPECT_EQ(operators::decimal_number(fmt::format("0.{}1", std::string(400, '0'))), 0.0);
}

TEST(ExplainOperatorTest, HelpersOnTheirEdges)
{
    // Each control character turns into a space, including the two-byte C2 9F. The literal is
    // written in pieces because a hex escape takes in following hex digits: "\x01b" would be one
    // character.
    EXPECT_EQ(operators::shorten("a\x01"
                                 "b\x7f"
                                 "c\xc2\x9f"
                                 "d",
                  60),
        "a b c d");
    // C2 A0, the no-break space, comes right after the range of two-byte control characters and
    // must stay.
    EXPECT_EQ(operators::shorten("\xc2\xa0", 60), "\xc2\xa0");
    // Each alpha has two bytes, so a limit on bytes would cut elsewhere. Five letters become two
    // and the ellipsis, while three fit exactly in the next line and get none.
    EXPECT_EQ(operators::shorten("ααααα", 3), "αα…");
    EXPECT_EQ(operators::shorten("ααα", 3), "ααα");
    // The result is the rest of the text after the key, closing brackets included, so the caller
    // has to find where the value ends.
    EXPECT_EQ(operators::find_key_value("<< /MCID 3 >>", "MCID"), "3 >>");
    EXPECT_EQ(operators::find_key_value("<< /MCIDX 1 >>", "MCID"), std::nullopt);
    // A key at the very end has no value and counts as not found.
    EXPECT_EQ(operators::find_key_value("<< /A /MCID", "MCID"), std::nullopt);
    // A slash ends a name just as a space does, so the value may follow the key directly.
    EXPECT_EQ(operators::find_key_value("/MCID/5", "MCID"), "/5");
    EXPECT_EQ(operators::artifact_names("<< /Type /Pagination/Subtype/Watermark>>"),
        (std::vector<std::string> {"Pagination", "Watermark"}));
    // Only one leading slash is removed; a second belongs to the name.
    EXPECT_EQ(operators::name_operand(std::vector<std::string> {"//x"}), "/x");
    // The mode is matched as written: "7" is the mode that adds to the clip only, but "07" is not
    // read as 7.
    EXPECT_EQ(operators::render_mode_name("07"), "unknown");
}

} // namespace
} // namespace quorven::core

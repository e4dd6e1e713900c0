/*
 * Checks how the lexer cuts bytes into tokens: the values it decodes, the spans it records and the
 * diagnostics it leaves on the way. Single-token tests go through `lex_one`, which reads from a
 * fresh lexer, because position and diagnostics are state of the `Lexer` and would carry over from
 * one row to the next. The tests of token sequences keep one lexer and call it again.
 * `shapes_agree` holds `skip_token` to the same cuts as `next_token` on fixed texts, random bytes
 * and corpus files.
 */
#include <quorven/raw/lexer.h>

#include "xref_fixtures.h"

#include <quorven/raw/file.h>
#include <quorven/testing/corpus.h>

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace quorven::raw {
namespace {

using xref_fixtures::kinds;

struct Lexed {
    Token token;
    RawDiagnostics diagnostics;
};

// Reads just the first token and leaves the rest of `text` unread, so a caller that wants the
// whole input covered has to compare the span with the input's size.
Lexed lex_one(std::string_view text)
{
    Lexer lexer {as_bytes(text)};
    Token token = lexer::next_token(lexer);
    return {std::move(token), std::move(lexer.diagnostics)};
}

using K = RawDiagnosticKind;

TEST(LexerTest, StringsResolveEscapesAndLineEnds)
{
    struct Case {
        std::string_view input;
        std::string_view bytes;
        bool hex;
        std::vector<RawDiagnosticKind> diagnostics;
    };
    // An odd final hex digit counts as the high half of a byte: in `<41 42 5>` the 5 becomes 0x50,
    // which is `P`. In `<4G1>` the `G` is dropped and 4 and 1 still pair up to 0x41. `<414` gives
    // 0x41 and 0x40, and reports the missing closer before the odd digit count, an order the
    // comparison of kinds depends on.
    Case const cases[] = {
        {"(a\\\nb)", "ab", false, {}}, // Backslash before LF continues the line.
        {"(a\\\r\nb)", "ab", false, {}}, // Backslash before CR LF too.
        {"(a\r\nb)", "a\nb", false, {}}, // CR LF inside a string is one LF.
        {"(a\rb)", "a\nb", false, {}}, // So is a lone CR.
        {"(\\101\\1012)", "AA2", false, {}}, // Octal escapes take at most three digits.
        {"(\\400)", std::string_view("\0", 1), false, {}}, // Octal values wrap modulo 256.
        {"(\\n\\r\\t\\b\\f\\(\\)\\\\\\q)", "\n\r\t\b\f()\\q", false, {}},
        {"(a(b)c)", "a(b)c", false, {}}, // Balanced parentheses nest.
        {"(abc", "abc", false, {K::UnterminatedString}},
        {"(abc\\", "abc", false, {K::UnterminatedString}},
        {"<616263>", "abc", true, {}},
        {"<41 42 5>", "ABP", true, {K::HexStringOddDigits}},
        {"<4G1>", "A", true, {K::HexStringInvalidChar}},
        {"<414", "A@", true, {K::UnterminatedString, K::HexStringOddDigits}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.input);
        auto const [token, diagnostics] = lex_one(c.input);
        ASSERT_EQ(token.kind, TokenKind::String);
        EXPECT_EQ(as_text(token.bytes), c.bytes);
        EXPECT_EQ(token.hex, c.hex);
        EXPECT_EQ(kinds(diagnostics), c.diagnostics);
        // Unterminated strings are held to this too: their span runs to the end of the data.
        EXPECT_EQ(token.span, (Span {0, c.input.size()}));
    }
}

TEST(LexerTest, DiagnosticPayloadsAndSpans)
{
    auto const invalid = lex_one("<4G1>");
    ASSERT_EQ(invalid.diagnostics.size(), 1u);
    EXPECT_EQ(std::get<payload::Byte>(invalid.diagnostics[0].payload).value, 'G');
    EXPECT_EQ(invalid.diagnostics[0].span, (Span {2, 3}));

    // The trailing ` x` shows where the span ends: it covers the string from `<` to `>`, nine
    // bytes, and not the rest of the input.
    auto const odd = lex_one("<41 42 5> x");
    ASSERT_EQ(odd.diagnostics.size(), 1u);
    EXPECT_EQ(odd.diagnostics[0].span, (Span {0, 9}));

    // The span marks the `#` alone, at offset 2, and not the digit after it.
    auto const escape = lex_one("/A#2");
    ASSERT_EQ(escape.diagnostics.size(), 1u);
    EXPECT_EQ(escape.diagnostics[0].kind, K::InvalidNameEscape);
    EXPECT_EQ(escape.diagnostics[0].span, (Span {2, 3}));
}

TEST(LexerTest, Names)
{
    struct Case {
        std::string_view input;
        std::string_view bytes;
        std::size_t diagnostics;
    };
    // A bad escape loses nothing: the `#` and what follows stay in the name as written, with one
    // diagnostic. Hex digits are accepted in both cases, so `#4a` and `#4A` both give `J`.
    Case const cases[] = {
        {"/Type", "Type", 0},
        {"/A#20B", "A B", 0},
        {"/A#2", "A#2", 1}, // Fewer than two digits before the end.
        {"/A#zzB", "A#zzB", 1},
        {"/", "", 0}, // The empty name.
        {"/a#4a#4A", "aJJ", 0},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.input);
        auto const [token, diagnostics] = lex_one(c.input);
        ASSERT_EQ(token.kind, TokenKind::Name);
        EXPECT_EQ(as_text(token.name), c.bytes);
        EXPECT_EQ(diagnostics.size(), c.diagnostics);
    }
    // A name ends at a delimiter.
    Lexer lexer {as_bytes("/A/B(")};
    // The second `/` ends the first name and begins the next, and the `(` stays outside the second
    // name's span.
    EXPECT_EQ(lexer::next_token(lexer).span, (Span {0, 2}));
    EXPECT_EQ(lexer::next_token(lexer).span, (Span {2, 4}));
}

TEST(LexerTest, NumbersAndKeywords)
{
    struct Case {
        std::string_view input;
        TokenKind kind;
        std::int64_t integer = 0;
        double real = 0;
        bool overflow = false;
    };
    // The integer range is that of a signed 64-bit value, and both of its ends are read exactly.
    // One past the top, 9223372036854775808, turns into a Real near 9.22e18 and is the one row
    // that leaves a diagnostic. Text that only resembles a number, such as `1e5` or `+-1`, becomes
    // a single Keyword over its full length instead of being split.
    Case const cases[] = {
        {"0", TokenKind::Integer, 0},
        {"+7", TokenKind::Integer, 7},
        {"-42", TokenKind::Integer, -42},
        {"9223372036854775807", TokenKind::Integer, 9223372036854775807},
        {"-9223372036854775808", TokenKind::Integer, INT64_MIN},
        {"9223372036854775808", TokenKind::Real, 0, 9.223372036854776e18, true},
        {"5.", TokenKind::Real, 0, 5.0},
        {".5", TokenKind::Real, 0, 0.5},
        {"-.5", TokenKind::Real, 0, -0.5},
        {"+3.25", TokenKind::Real, 0, 3.25},
        {"+-1", TokenKind::Keyword},
        {"--1", TokenKind::Keyword},
        {"1.2.3", TokenKind::Keyword},
        {".", TokenKind::Keyword},
        {"-", TokenKind::Keyword},
        {"1e5", TokenKind::Keyword},
        {"0x10", TokenKind::Keyword},
        {"true", TokenKind::Keyword},
        {"null", TokenKind::Keyword},
        {"obj", TokenKind::Keyword},
        {"R", TokenKind::Keyword},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.input);
        auto const [token, diagnostics] = lex_one(c.input);
        ASSERT_EQ(token.kind, c.kind);
        if (c.kind == TokenKind::Integer) {
            EXPECT_EQ(token.integer, c.integer);
        } else if (c.kind == TokenKind::Real) {
            EXPECT_DOUBLE_EQ(token.real, c.real);
        }
        EXPECT_EQ(diagnostics.size(), c.overflow ? 1u : 0u);
        EXPECT_EQ(token.span, (Span {0, c.input.size()}));
    }
}

TEST(LexerTest, RealsBeyondTheRangeOfADouble)
{
    // The standard reading reports underflow and overflow alike as out of
    // range; only overflow is infinite.
    std::string const tiny = "0." + std::string(400, '0') + "1";
    // With 400 zeros the values are 1e-401 and about 1e400, outside what a double can hold at
    // either end (roughly 4.9e-324 and 1.8e308). The last row, 1e-301, is small but still an
    // ordinary double, so it must not be flattened to zero.
    std::string const huge = "1" + std::string(400, '0') + ".5";
    struct Case {
        std::string text;
        double real;
    };
    Case const cases[] = {
        {tiny, 0.0},
        {"-" + tiny, 0.0},
        {"+" + tiny, 0.0},
        {huge, std::numeric_limits<double>::infinity()},
        {"-" + huge, -std::numeric_limits<double>::infinity()},
        {"0." + std::string(300, '0') + "1", 1e-301},
    };
    for (auto const& c : cases) {
        // Keeps the trace short, as the inputs run to some 400 characters.
        SCOPED_TRACE(c.text.substr(0, 8));
        auto const [token, diagnostics] = lex_one(c.text);
        ASSERT_EQ(token.kind, TokenKind::Real);
        // This comparison treats 0.0 and -0.0 as equal, so the sign of an underflowed negative is
        // left open; infinities must match in sign.
        EXPECT_DOUBLE_EQ(token.real, c.real);
        EXPECT_TRUE(diagnostics.empty());
    }
}

TEST(LexerTest, DelimitersCommentsAndEnd)
{
    // A lone `>`, a stray `)` and each brace come out as one-byte Keywords, which accounts for the
    // four in a row before the comment and the one after it. The comment is a token of its own,
    // while white space yields none.
    Lexer lexer {as_bytes(" <<>>[]>){}% note\r\n >")};
    std::vector<TokenKind> kinds;
    for (;;) {
        Token const token = lexer::next_token(lexer);
        kinds.push_back(token.kind);
        if (token.kind == TokenKind::End) {
            // End is an empty span at the end of the data, even though a byte of white space opens
            // the input and others sit between tokens.
            EXPECT_EQ(token.span, (Span {lexer.data.size(), lexer.data.size()}));
            break;
        }
    }
    std::vector<TokenKind> const expected {TokenKind::DictOpen, TokenKind::DictClose, TokenKind::ArrayOpen,
        TokenKind::ArrayClose, TokenKind::Keyword, TokenKind::Keyword, TokenKind::Keyword, TokenKind::Keyword,
        TokenKind::Comment, TokenKind::Keyword, TokenKind::End};
    EXPECT_EQ(kinds, expected);
    // A comment stops before the line end.
    Lexer comment {as_bytes("%abc\n1")};
    EXPECT_EQ(lexer::next_token(comment).span, (Span {0, 4}));
}

// Whether `skip_token` cuts `bytes` where `next_token` does, token by token,
// with numbers as keywords.
::testing::AssertionResult shapes_agree(ByteView bytes)
{
    // Each function gets its own lexer over the same bytes, so neither can move the other's
    // position.
    Lexer full {bytes};
    Lexer skipped {bytes};
    for (std::size_t count = 0;; ++count) {
        Token const token = lexer::next_token(full);
        lexer::TokenShape const shape = lexer::skip_token(skipped);
        // `skip_token` does not tell numbers from keywords, so the full token's kind is folded to
        // match before the comparison.
        TokenKind const kind
            = token.kind == TokenKind::Integer || token.kind == TokenKind::Real ? TokenKind::Keyword : token.kind;
        // Positions are compared as well as spans, since a lexer could report the right token and
        // still resume at the wrong byte. Diagnostics are not compared.
        if (shape.kind != kind || shape.span != token.span || skipped.pos != full.pos) {
            return ::testing::AssertionFailure() << "token " << count << " at " << token.span.start;
        }
        // The kinds are known to be equal here, so both lexers have reached the end.
        if (token.kind == TokenKind::End) {
            return ::testing::AssertionSuccess();
        }
    }
}

TEST(LexerTest, SkippingCutsTokensWhereReadingDoes)
{
    std::string_view const texts[] = {"<< /A (a (nested) \\) string\\\\) /B <41 42> /C [1 -2.5 +.5 R] >>",
        "(unterminated \\", "(\\\r\n) (\\101) (a\rb)", "<4 1>> >> > ) { } % comment\r\n/N#41#zz", "<abc", "/",
        "1 0 obj << /Length 3 >> stream\nabc\nendstream endobj", ""};
    for (std::string_view const text : texts) {
        EXPECT_TRUE(shapes_agree(as_bytes(text))) << text;
    }
    // The fixed seed and the plain modulo, in place of a library distribution, give the same bytes
    // on every platform, so a failing round can be repeated by its number.
    std::mt19937 random(7);
    std::string_view const alphabet = "()<>[]{}/%\\ \r\n\t0123456789.+-abcobjendstream#";
    for (int round = 0; round < 200; ++round) {
        Bytes bytes(static_cast<std::size_t>(random() % 400));
        for (std::uint8_t& byte : bytes) {
            // Even rounds draw from characters that matter to the syntax, which makes nested and
            // broken constructs frequent; odd rounds use arbitrary bytes, as in binary stream
            // data.
            byte = round % 2 == 0 ? static_cast<std::uint8_t>(alphabet[random() % alphabet.size()])
                                  : static_cast<std::uint8_t>(random());
        }
        EXPECT_TRUE(shapes_agree(bytes)) << "round " << round;
    }
    // Real files, binary stream data included.
    for (testkit::CorpusEntry const& entry : testkit::corpus_entries()) {
        // Files above 8 MiB (8388608 bytes) are left out, since each file is read token by token
        // twice.
        if (!entry.is_pdf() || entry.bytes > (std::uint64_t {8} << 20)) {
            continue;
        }
        auto const bytes = read_file_bytes(entry.path);
        ASSERT_TRUE(bytes) << entry.file;
        EXPECT_TRUE(shapes_agree(**bytes)) << entry.file;
    }
}

} // namespace
} // namespace quorven::raw

#include <quorven/raw/lexer.h>

#include "xref_fixtures.h"

#include <gtest/gtest.h>

#include <limits>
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
        EXPECT_EQ(token.span, (Span {0, c.input.size()}));
    }
}

TEST(LexerTest, DiagnosticPayloadsAndSpans)
{
    auto const invalid = lex_one("<4G1>");
    ASSERT_EQ(invalid.diagnostics.size(), 1u);
    EXPECT_EQ(std::get<payload::Byte>(invalid.diagnostics[0].payload).value, 'G');
    EXPECT_EQ(invalid.diagnostics[0].span, (Span {2, 3}));

    auto const odd = lex_one("<41 42 5> x");
    ASSERT_EQ(odd.diagnostics.size(), 1u);
    EXPECT_EQ(odd.diagnostics[0].span, (Span {0, 9}));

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
        SCOPED_TRACE(c.text.substr(0, 8));
        auto const [token, diagnostics] = lex_one(c.text);
        ASSERT_EQ(token.kind, TokenKind::Real);
        EXPECT_DOUBLE_EQ(token.real, c.real);
        EXPECT_TRUE(diagnostics.empty());
    }
}

TEST(LexerTest, DelimitersCommentsAndEnd)
{
    Lexer lexer {as_bytes(" <<>>[]>){}% note\r\n >")};
    std::vector<TokenKind> kinds;
    for (;;) {
        Token const token = lexer::next_token(lexer);
        kinds.push_back(token.kind);
        if (token.kind == TokenKind::End) {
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

} // namespace
} // namespace quorven::raw

#pragma once

// Cuts a byte buffer (the file, or an object stream's decoded data) into PDF
// tokens with their byte spans. The lexer never fails: every malformation is
// recorded as a diagnostic and the most useful token is returned.

#include <quorven/raw/diagnostic.h>
#include <quorven/raw/object.h>

#include <cstdint>
#include <vector>

namespace quorven::raw {

enum class TokenKind : std::uint8_t {
    Integer,
    Real,
    String,
    Name,
    ArrayOpen,
    ArrayClose,
    DictOpen,
    DictClose,
    // A keyword carries no text of its own: its text is the bytes of its span.
    Keyword,
    Comment,
    End,
};

struct Token {
    TokenKind kind = TokenKind::End;
    Span span;
    std::int64_t integer = 0;
    double real = 0;
    // The bytes of a string, escapes resolved.
    Bytes bytes;
    // The bytes of a name, without "/" and with its escapes resolved: held
    // in place, as the parser keeps them, so that the usual short name
    // costs no heap block on its way into a value.
    NameBytes name;
    bool hex = false;
};

// The state of one pass over a buffer. The buffer is borrowed and must
// outlive the lexer.
struct Lexer {
    Lexer() = default;
    explicit Lexer(ByteView bytes, std::uint64_t start = 0)
        : data(bytes)
        , pos(start)
    {
    }

    ByteView data;
    // Offset of the next byte to read; the parser sets it to rewind.
    std::uint64_t pos = 0;
    RawDiagnostics diagnostics;
    // Set by the parser when nesting gets too deep; the lexer ignores it.
    bool stopped = false;
};

namespace lexer {

// Byte classes of ISO 32000-1, 7.2.2.
constexpr bool is_whitespace(std::uint8_t byte)
{
    return byte == 0x00 || byte == 0x09 || byte == 0x0A || byte == 0x0C || byte == 0x0D || byte == 0x20;
}
constexpr bool is_delimiter(std::uint8_t byte)
{
    switch (byte) {
    case '(':
    case ')':
    case '<':
    case '>':
    case '[':
    case ']':
    case '{':
    case '}':
    case '/':
    case '%':
        return true;
    default:
        return false;
    }
}
// White-space or a delimiter: a byte that may end a token.
constexpr bool is_boundary(std::uint8_t byte)
{
    return is_whitespace(byte) || is_delimiter(byte);
}
constexpr bool is_digit(std::uint8_t byte)
{
    return byte >= '0' && byte <= '9';
}
// The value of a hexadecimal digit of either case, or -1.
constexpr int hex_value(std::uint8_t byte)
{
    if (byte >= '0' && byte <= '9') {
        return byte - '0';
    }
    if (byte >= 'a' && byte <= 'f') {
        return byte - 'a' + 10;
    }
    if (byte >= 'A' && byte <= 'F') {
        return byte - 'A' + 10;
    }
    return -1;
}

// A name's bytes after its slash with their #xx escapes decoded (ISO
// 32000-1, 7.3.5): "#" and two hexadecimal digits of either case are the
// byte they spell. Any other "#" (a sign or another byte after it, or fewer
// than two bytes left) is kept as it stands, and its offset in `text` is
// added to `invalid` when one is given. The one rule for every reader of
// names, in the file and in content streams alike.
[[nodiscard]] Bytes unescape_name(ByteView text, std::vector<std::uint64_t>* invalid = nullptr);

// Reads the token that starts at `pos` (after white-space) and leaves `pos`
// just past it. At the end of the data returns End with an empty span there.
Token next_token(Lexer& lexer);

// The text of a keyword token: the bytes of its span.
std::string_view token_text(Lexer const& lexer, Token const& token);

// Where a token lies and what kind it is, without its value.
struct TokenShape {
    TokenKind kind = TokenKind::End;
    Span span;
};

// The kind and span of the token `next_token` would read, leaving `pos`
// where it would, but without building its value or recording findings:
// for a pass that only looks at the kinds of tokens. A number comes back as
// a keyword.
TokenShape skip_token(Lexer& lexer);

} // namespace lexer
} // namespace quorven::raw

/*
 * Cuts PDF bytes into tokens, one per call, starting at the position held in the `Lexer` and
 * leaving it just past the token. `next_token` skips whitespace, picks a reader by the first byte
 * and returns decoded values, while `skip_token` walks the same grammar but yields only a kind and
 * a span. Damaged input does not stop the reading: the readers keep what they could decode and
 * append to the lexer's diagnostics. A token other than End takes at least one byte, so repeated
 * calls reach the end of the data.
 */
#include <quorven/raw/lexer.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <string_view>

namespace quorven::raw::lexer {
namespace {

// The byte classes of lexer.h as one table, built from the same tests: the
// token loops look a byte up once instead of comparing it with each member.
constexpr std::uint8_t class_whitespace = 1;
constexpr std::uint8_t class_boundary = 2;
// Filled at compile time. The classes are separate bits because one byte can belong to both, so a
// lookup must mask its bit and not compare the whole value.
constexpr std::array<std::uint8_t, 256> byte_classes = [] {
    std::array<std::uint8_t, 256> table {};
    for (std::size_t i = 0; i < table.size(); ++i) {
        auto const byte = static_cast<std::uint8_t>(i);
        table[i] = static_cast<std::uint8_t>(
            (is_whitespace(byte) ? class_whitespace : 0) | (is_boundary(byte) ? class_boundary : 0));
    }
    return table;
}();

bool fast_whitespace(std::uint8_t byte)
{
    return (byte_classes[byte] & class_whitespace) != 0;
}
bool fast_boundary(std::uint8_t byte)
{
    return (byte_classes[byte] & class_boundary) != 0;
}

void record(Lexer& lexer, RawDiagnosticKind kind, Span span, RawPayload payload = payload::None {})
{
    lexer.diagnostics.push_back({kind, std::move(payload), span});
}

std::uint64_t size_of(Lexer const& lexer)
{
    return lexer.data.size();
}

// Does no range check of its own; callers compare `pos` with the end of the data first.
std::uint8_t at(Lexer const& lexer, std::uint64_t pos)
{
    return lexer.data[static_cast<std::size_t>(pos)];
}

// Readers that don't know the token's end yet pass `start` twice and set `span.end` once they are
// done.
Token make(TokenKind kind, std::uint64_t start, std::uint64_t end)
{
    Token token;
    token.kind = kind;
    token.span = {start, end};
    return token;
}

// ISO 32000-1, 7.3.4.2: a literal string with balanced parentheses and
// backslash escapes. Line ends inside the string all become one LF.
Token read_literal_string(Lexer& lexer, std::uint64_t start)
{
    Token token = make(TokenKind::String, start, start);
    Bytes& out = token.bytes;
    std::uint64_t const end = size_of(lexer);
    // Most strings hold no parenthesis, backslash or CR: up to the closing
    // ")" their bytes are the string's, copied at once.
    std::uint64_t plain_end = lexer.pos;
    while (plain_end < end) {
        std::uint8_t const byte = at(lexer, plain_end);
        if (byte == '(' || byte == ')' || byte == '\\' || byte == '\r') {
            break;
        }
        ++plain_end;
    }
    auto const first = lexer.data.begin() + static_cast<std::ptrdiff_t>(lexer.pos);
    if (plain_end < end && at(lexer, plain_end) == ')') {
        out.assign(first, first + static_cast<std::ptrdiff_t>(plain_end - lexer.pos));
        lexer.pos = plain_end + 1;
        token.span.end = lexer.pos;
        return token;
    }
    // The scan above left `lexer.pos` alone, so the loop below goes over the plain bytes again;
    // its length is only a first guess at the size.
    out.reserve(static_cast<std::size_t>(plain_end - lexer.pos));
    // Starts at 1 because the caller has already read the opening "(". Inner parentheses are part
    // of the text: "(a(b)c)" yields a(b)c.
    std::uint64_t depth = 1;
    while (lexer.pos < end) {
        std::uint8_t const byte = at(lexer, lexer.pos++);
        if (byte == '(') {
            ++depth;
            out.push_back(byte);
        } else if (byte == ')') {
            if (--depth == 0) {
                token.span.end = lexer.pos;
                return token;
            }
            out.push_back(byte);
        } else if (byte == '\r') {
            // CR LF is taken as a pair, or it would give two line feeds.
            if (lexer.pos < end && at(lexer, lexer.pos) == '\n') {
                ++lexer.pos;
            }
            out.push_back('\n');
        } else if (byte == '\\') {
            // A backslash as the very last byte is dropped, and the string is then reported as
            // unterminated below.
            if (lexer.pos >= end) {
                break;
            }
            std::uint8_t const escaped = at(lexer, lexer.pos++);
            switch (escaped) {
            // A backslash before a line end joins the two lines, so neither the backslash nor the
            // line end reaches the output.
            case '\r':
                if (lexer.pos < end && at(lexer, lexer.pos) == '\n') {
                    ++lexer.pos;
                }
                break;
            case '\n':
                break;
            case 'n':
                out.push_back('\n');
                break;
            case 'r':
                out.push_back('\r');
                break;
            case 't':
                out.push_back('\t');
                break;
            case 'b':
                out.push_back('\b');
                break;
            case 'f':
                out.push_back('\f');
                break;
            default:
                if (escaped >= '0' && escaped <= '7') {
                    unsigned value = escaped - '0';
                    // Takes at most three octal digits and stops early at another byte. "\101"
                    // gives 1, then 8, then 65; in "\0053" the 3 is an ordinary character after
                    // byte 5.
                    for (int digits = 1; digits < 3 && lexer.pos < end; ++digits) {
                        std::uint8_t const next = at(lexer, lexer.pos);
                        if (next < '0' || next > '7') {
                            break;
                        }
                        value = value * 8 + (next - '0');
                        ++lexer.pos;
                    }
                    // Three digits can reach 511, so only the low eight bits are kept: "\501" is
                    // 321 and becomes 65.
                    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
                } else {
                    // An unknown escape loses just its backslash. Escaped parentheses and
                    // backslashes also land here, which is why they leave `depth` unchanged.
                    out.push_back(escaped);
                }
            }
        } else {
            out.push_back(byte);
        }
    }
    // Without a closing parenthesis the token runs to the end of the data and keeps the bytes
    // decoded so far.
    lexer.pos = end;
    token.span.end = end;
    record(lexer, RawDiagnosticKind::UnterminatedString, {start, end});
    return token;
}

// ISO 32000-1, 7.3.4.3.
Token read_hex_string(Lexer& lexer, std::uint64_t start)
{
    Token token = make(TokenKind::String, start, start);
    token.hex = true;
    std::uint64_t const end = size_of(lexer);
    // The first digit of a pair waiting for its second; -1 means none, since 0 is a valid digit.
    int high = -1;
    bool closed = false;
    while (lexer.pos < end) {
        std::uint8_t const byte = at(lexer, lexer.pos);
        if (byte == '>') {
            ++lexer.pos;
            closed = true;
            break;
        }
        if (is_whitespace(byte)) {
            ++lexer.pos;
            continue;
        }
        int const value = hex_value(byte);
        // A bad byte is reported and passed over without disturbing a waiting digit, so "<4x1>"
        // still gives the byte 0x41.
        if (value < 0) {
            record(lexer, RawDiagnosticKind::HexStringInvalidChar, {lexer.pos, lexer.pos + 1}, payload::Byte {byte});
        } else if (high < 0) {
            high = value;
        } else {
            token.bytes.push_back(static_cast<std::uint8_t>(high << 4 | value));
            high = -1;
        }
        ++lexer.pos;
    }
    if (!closed) {
        record(lexer, RawDiagnosticKind::UnterminatedString, {start, end});
    }
    // A missing last digit counts as 0: "<414>" gives 0x41 and 0x40. A string that is both
    // unclosed and odd gets both diagnostics.
    if (high >= 0) {
        token.bytes.push_back(static_cast<std::uint8_t>(high << 4));
        record(lexer, RawDiagnosticKind::HexStringOddDigits, {start, lexer.pos});
    }
    token.span.end = lexer.pos;
    return token;
}

// Past the whitespace before the next token, the position clamped to `end`;
// false when no token is left.
bool skip_to_token(Lexer& lexer, std::uint64_t end)
{
    lexer.pos = std::min(lexer.pos, end);
    while (lexer.pos < end && fast_whitespace(at(lexer, lexer.pos))) {
        ++lexer.pos;
    }
    return lexer.pos < end;
}

} // namespace

// Replaces each "#" and its two hex digits with one byte: "A#42" becomes "AB". A "#" without two
// digits stays as it is, and its offset within `text` is added to `invalid` unless that is null;
// "A#4" stays unchanged and adds 1. The result is at most as long as `text`, so the one
// reservation is enough.
Bytes unescape_name(ByteView text, std::vector<std::uint64_t>* invalid)
{
    Bytes bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::uint8_t const byte = text[i];
        if (byte == '#') {
            // Both digits must lie within the name.
            int const high = i + 1 < text.size() ? hex_value(text[i + 1]) : -1;
            int const low = i + 2 < text.size() ? hex_value(text[i + 2]) : -1;
            if (high >= 0 && low >= 0) {
                bytes.push_back(static_cast<std::uint8_t>(high << 4 | low));
                // The loop's own increment passes the third byte of the escape.
                i += 2;
                continue;
            }
            if (invalid) {
                invalid->push_back(i);
            }
        }
        bytes.push_back(byte);
    }
    return bytes;
}

namespace {

// The caller has already read the "/", so the span includes it but the name does not. A "/"
// directly before a boundary byte gives an empty name.
Token read_name(Lexer& lexer, std::uint64_t start)
{
    Token token = make(TokenKind::Name, start, start);
    std::uint64_t const end = size_of(lexer);
    // The name runs to the first boundary byte, as an escape's three bytes
    // are never boundaries. A name without "#" is its bytes as they stand,
    // copied at once instead of grown byte by byte.
    std::uint64_t run_end = lexer.pos;
    bool escaped = false;
    while (run_end < end && !fast_boundary(at(lexer, run_end))) {
        escaped = escaped || at(lexer, run_end) == '#';
        ++run_end;
    }
    if (!escaped) {
        token.name
            = lexer.data.subspan(static_cast<std::size_t>(lexer.pos), static_cast<std::size_t>(run_end - lexer.pos));
        lexer.pos = run_end;
        token.span.end = lexer.pos;
        return token;
    }
    std::vector<std::uint64_t> invalid;
    token.name = unescape_name(
        lexer.data.subspan(static_cast<std::size_t>(lexer.pos), static_cast<std::size_t>(run_end - lexer.pos)),
        &invalid);
    // The offsets count from the name's first byte, where `lexer.pos` still stands; moving it to
    // `run_end` before this loop would shift the spans.
    for (std::uint64_t const offset : invalid) {
        record(lexer, RawDiagnosticKind::InvalidNameEscape, {lexer.pos + offset, lexer.pos + offset + 1});
    }
    lexer.pos = run_end;
    token.span.end = lexer.pos;
    return token;
}

// A run of regular bytes: a number when it is an optional sign followed by
// digits with at most one ".", else a keyword.
Token read_regular(Lexer& lexer, std::uint64_t start)
{
    std::uint64_t const end = size_of(lexer);
    while (lexer.pos < end && !fast_boundary(at(lexer, lexer.pos))) {
        ++lexer.pos;
    }
    // Stays a keyword unless the checks below prove it a number.
    Token token = make(TokenKind::Keyword, start, lexer.pos);
    // Holds at least the byte `next_token` read before the call, so looking at `text[0]` needs no
    // check for an empty text.
    std::string_view const text = as_text(lexer.data.subspan(start, lexer.pos - start));

    std::size_t i = 0;
    if (text[0] == '+' || text[0] == '-') {
        i = 1;
    }
    std::size_t digits = 0;
    std::size_t dots = 0;
    // One foreign byte settles it: "1-2", "--5" and "1e5" remain keywords.
    for (std::size_t k = i; k < text.size(); ++k) {
        if (text[k] >= '0' && text[k] <= '9') {
            ++digits;
        } else if (text[k] == '.') {
            ++dots;
        } else {
            return token;
        }
    }
    // Turns away a lone sign or dot and texts such as "1.2.3", while "5." and "-.5" go on as
    // reals.
    if (digits == 0 || dots > 1) {
        return token;
    }

    auto read_real = [&] {
        // from_chars accepts neither a leading "+" nor (for a bare ".5")
        // anything unusual beyond that, so strip the plus sign first.
        std::string_view body = text[0] == '+' ? text.substr(1) : text;
        double value = 0;
        auto const result = std::from_chars(body.data(), body.data() + body.size(), value);
        if (result.ec == std::errc::result_out_of_range) {
            // Out of range is both overflow and underflow. Only a text with a
            // non-zero digit before the "." can be too large; anything else is
            // too small and reads as zero.
            std::string_view const whole = body.substr(0, body.find('.'));
            // With no "." in the text, `find` gives npos and the whole text is searched, as a long
            // integer sent here needs.
            bool const too_large = whole.find_first_of("123456789") != std::string_view::npos;
            // `from_chars` leaves `value` untouched when out of range, so it is set here. A huge
            // number becomes an infinity with its sign, and a tiny one such as "-0.00…01" becomes
            // plain zero.
            value = too_large ? std::numeric_limits<double>::infinity() * (body[0] == '-' ? -1 : 1) : 0.0;
        }
        return value;
    };

    if (dots == 1) {
        token.kind = TokenKind::Real;
        token.real = read_real();
        return token;
    }
    std::string_view body = text[0] == '+' ? text.substr(1) : text;
    std::int64_t value = 0;
    auto const result = std::from_chars(body.data(), body.data() + body.size(), value);
    // An integer must fit 64 signed bits: 9223372036854775807 does. One more fails here and
    // becomes a real, with IntegerOverflow recorded.
    if (result.ec == std::errc {} && result.ptr == body.data() + body.size()) {
        token.kind = TokenKind::Integer;
        token.integer = value;
        return token;
    }
    token.kind = TokenKind::Real;
    token.real = read_real();
    record(lexer, RawDiagnosticKind::IntegerOverflow, token.span);
    return token;
}

} // namespace

Token next_token(Lexer& lexer)
{
    std::uint64_t const end = size_of(lexer);
    if (!skip_to_token(lexer, end)) {
        // The position now stands at the end, so further calls return this same empty token.
        return make(TokenKind::End, end, end);
    }

    std::uint64_t const start = lexer.pos;
    std::uint8_t const byte = at(lexer, lexer.pos++);
    switch (byte) {
    case '%':
        // The line end is left unread and lies outside the comment's span.
        while (lexer.pos < end && at(lexer, lexer.pos) != '\r' && at(lexer, lexer.pos) != '\n') {
            ++lexer.pos;
        }
        return make(TokenKind::Comment, start, lexer.pos);
    case '(':
        return read_literal_string(lexer, start);
    case '<':
        // One byte of lookahead tells a dictionary's "<<" from a hex string; ">" is handled the
        // same way below.
        if (lexer.pos < end && at(lexer, lexer.pos) == '<') {
            ++lexer.pos;
            return make(TokenKind::DictOpen, start, lexer.pos);
        }
        return read_hex_string(lexer, start);
    case '>':
        if (lexer.pos < end && at(lexer, lexer.pos) == '>') {
            ++lexer.pos;
            return make(TokenKind::DictClose, start, lexer.pos);
        }
        // A lone ">" becomes a one-byte keyword, leaving it to the caller to judge.
        return make(TokenKind::Keyword, start, lexer.pos);
    case '[':
        return make(TokenKind::ArrayOpen, start, lexer.pos);
    case ']':
        return make(TokenKind::ArrayClose, start, lexer.pos);
    // Given to `read_regular`, these bytes would swallow the regular bytes after them, making
    // ")abc" one token instead of two.
    case ')':
    case '{':
    case '}':
        return make(TokenKind::Keyword, start, lexer.pos);
    case '/':
        return read_name(lexer, start);
    default:
        return read_regular(lexer, start);
    }
}

namespace {

// Past the literal string whose "(" was just read, as read_literal_string
// goes: balanced parentheses, a backslash takes the byte after it.
void skip_literal_string(Lexer& lexer)
{
    std::uint64_t const end = size_of(lexer);
    std::uint64_t depth = 1;
    while (lexer.pos < end) {
        std::uint8_t const byte = at(lexer, lexer.pos++);
        if (byte == '(') {
            ++depth;
        } else if (byte == ')') {
            if (--depth == 0) {
                return;
            }
        } else if (byte == '\\' && lexer.pos < end) {
            // Passing the escaped byte unseen keeps "\(" and "\)" out of the depth count. Octal
            // digits and line ends need no care, as they cannot open or close a string.
            ++lexer.pos;
        }
    }
}

// Past a run of bytes up to the first boundary byte.
void skip_regular(Lexer& lexer)
{
    std::uint64_t const end = size_of(lexer);
    while (lexer.pos < end && !fast_boundary(at(lexer, lexer.pos))) {
        ++lexer.pos;
    }
}

} // namespace

// Must end each token at the same position as `next_token`, so a change to one function's grammar
// belongs in the other too. Numbers come back as Keyword because the bytes are not examined, and
// malformed or unclosed tokens add no diagnostics.
TokenShape skip_token(Lexer& lexer)
{
    std::uint64_t const end = size_of(lexer);
    if (!skip_to_token(lexer, end)) {
        return {TokenKind::End, {end, end}};
    }
    std::uint64_t const start = lexer.pos;
    // Reads `lexer.pos` when called, so it must be called only after the position has passed the
    // whole token.
    auto shape = [&](TokenKind kind) { return TokenShape {kind, {start, lexer.pos}}; };
    std::uint8_t const byte = at(lexer, lexer.pos++);
    switch (byte) {
    case '%':
        while (lexer.pos < end && at(lexer, lexer.pos) != '\r' && at(lexer, lexer.pos) != '\n') {
            ++lexer.pos;
        }
        return shape(TokenKind::Comment);
    case '(':
        skip_literal_string(lexer);
        return shape(TokenKind::String);
    case '<':
        if (lexer.pos < end && at(lexer, lexer.pos) == '<') {
            ++lexer.pos;
            return shape(TokenKind::DictOpen);
        }
        // The condition does the work: it steps past each byte, the ">" included, or stops at the
        // end of the data.
        while (lexer.pos < end && at(lexer, lexer.pos++) != '>') { }
        return shape(TokenKind::String);
    case '>':
        if (lexer.pos < end && at(lexer, lexer.pos) == '>') {
            ++lexer.pos;
            return shape(TokenKind::DictClose);
        }
        return shape(TokenKind::Keyword);
    case '[':
        return shape(TokenKind::ArrayOpen);
    case ']':
        return shape(TokenKind::ArrayClose);
    case ')':
    case '{':
    case '}':
        return shape(TokenKind::Keyword);
    case '/':
        skip_regular(lexer);
        return shape(TokenKind::Name);
    default:
        skip_regular(lexer);
        return shape(TokenKind::Keyword);
    }
}

// Gives the token's source bytes, not its decoded value: a string keeps its delimiters and
// escapes, a name its "/". The token must come from this lexer's data, since its span is used as
// offsets there.
std::string_view token_text(Lexer const& lexer, Token const& token)
{
    return as_text(lexer.data.subspan(token.span.start, token.span.end - token.span.start));
}

} // namespace quorven::raw::lexer

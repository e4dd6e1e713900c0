/*
 * Reads one PDF indirect object, "N G obj ... endobj", by recursive descent, keeping what it can
 * of damaged input and recording a diagnostic for the damage. The header is matched on raw bytes;
 * the body then goes through parse_value, which hands arrays and dictionaries to readers that call
 * it back one level deeper. A dictionary followed by "stream" becomes a stream whose data bounds
 * are settled on raw bytes. One Lexer carries the position, the stopped flag and the diagnostics
 * through all of it. A token that a reader cannot use is left unread, so that its caller can
 * decide what it means.
 */
#include <quorven/raw/parser.h>

#include "search.h"

#include <quorven/raw/text.h>

#include <algorithm>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_set>

namespace quorven::raw {

// With this resolver a /Length given as a reference stays unknown: the stream's end is then found
// by searching for "endstream", and no wrong-length diagnostic is recorded for it.
LengthResolver no_length_resolver()
{
    return [](std::uint32_t, std::uint16_t) -> std::optional<std::int64_t> { return std::nullopt; };
}

namespace document {
namespace {

// Words at which an open array or dictionary gives up instead of skipping ahead. A container that
// lost its closing token thus ends before "endobj" or "stream", which parse_indirect_object can
// still find.
constexpr std::string_view structural_keywords[]
    = {"obj", "endobj", "stream", "endstream", "xref", "trailer", "startxref"};

bool is_structural(std::string_view text)
{
    return is_structural_keyword(text);
}

// Diagnostics gather in the lexer, not in the caller's list, so that a trial read can cut them
// back to an earlier count. parse_indirect_object hands them over at its end.
void record(Lexer& lexer, RawDiagnosticKind kind, Span span, RawPayload payload = payload::None {})
{
    lexer.diagnostics.push_back({kind, std::move(payload), span});
}

// The keyword's text for unexpected-keyword: its first 32 bytes, as UTF-8.
payload::Text keyword_payload(std::string_view text)
{
    return {object::text_lossy(as_bytes(text.substr(0, 32)))};
}

// The end of input comes back as an End token, which is not a comment, so the loop stops there
// too.
Token next_non_comment(Lexer& lexer)
{
    for (;;) {
        Token token = lexer::next_token(lexer);
        if (token.kind != TokenKind::Comment) {
            return token;
        }
    }
}

// Moves the position only. Diagnostics recorded since then stay, so a trial read that must leave
// no trace has to restore their count itself, as integer_or_reference does.
void rewind(Lexer& lexer, std::uint64_t pos)
{
    lexer.pos = std::min<std::uint64_t>(pos, lexer.data.size());
}

Object make_object(ObjectValue value, Span span)
{
    return Object {std::move(value), span};
}

// The items of the containers being read on this thread, innermost last. A
// container's items gather at the end of one such stack and move, once it
// is read, into a vector of exactly their number: one allocation for the
// container instead of one for each doubling of its vector, and no room
// beyond its items in what the document keeps. A container read inside
// another one is done with its items before its parent adds the next one.
template<typename Item>
class PendingItems {
public:
    // Everything below m_base belongs to enclosing containers of the same item type. For [1 [2 3]
    // 4] the inner array starts with a base of 1, pushes 2 and 3 at positions 1 and 2, and take()
    // brings the stack back to one item before the outer array adds the inner one.
    explicit PendingItems(std::vector<Item>& stack)
        : m_stack(stack)
        , m_base(stack.size())
    {
    }
    PendingItems(PendingItems const&) = delete;
    PendingItems& operator=(PendingItems const&) = delete;
    ~PendingItems() { release(); }

    // The span is good only until the next push, including one by a nested container, since the
    // shared stack may move its items when it grows.
    [[nodiscard]] std::span<Item const> items() const { return std::span<Item const>(m_stack).subspan(m_base); }
    [[nodiscard]] bool empty() const { return m_stack.size() == m_base; }
    // Check empty() first: with no items of its own here, the top of the stack is an item of an
    // enclosing container, or there is none.
    [[nodiscard]] Item const& back() const { return m_stack.back(); }
    void push_back(Item item) { m_stack.push_back(std::move(item)); }

    // The items read, leaving none here.
    [[nodiscard]] std::vector<Item> take()
    {
        // A base of 0 is needed here, since otherwise the stack also holds items of enclosing
        // containers, which must stay.
        if (m_base == 0 && m_stack.size() > kept_capacity) {
            // A large container read outside any other: its items are the
            // whole stack, which it takes as it stands rather than have
            // them copied while both are held.
            std::vector<Item> taken = std::move(m_stack);
            m_stack.clear();
            return taken;
        }
        std::vector<Item> taken;
        taken.reserve(m_stack.size() - m_base);
        auto const first = m_stack.begin() + static_cast<std::ptrdiff_t>(m_base);
        // The items are moved, not copied, which leaves emptied ones on the stack; release() then
        // removes them.
        taken.insert(taken.end(), std::make_move_iterator(first), std::make_move_iterator(m_stack.end()));
        release();
        return taken;
    }

private:
    // A stack that a huge container grew is not kept for the thread's
    // later, smaller ones.
    static constexpr std::size_t kept_capacity = 1024;

    // Runs from take() and again from the destructor, where it finds nothing left after a take().
    // When a read is abandoned, the destructor's call is what removes its items from the shared
    // stack.
    void release()
    {
        m_stack.erase(m_stack.begin() + static_cast<std::ptrdiff_t>(m_base), m_stack.end());
        // Erasing leaves the capacity as it was, so the memory is given back by swapping with an
        // empty vector. This waits until no enclosing container has items on the stack.
        if (m_stack.empty() && m_stack.capacity() > kept_capacity) {
            std::vector<Item>().swap(m_stack);
        }
    }

    std::vector<Item>& m_stack;
    std::size_t m_base;
};

// One stack for each thread, so reads on different threads do not mix their items, while nested
// arrays on one thread share it. It outlives the call, so later arrays reuse its room.
std::vector<Object>& pending_array_items()
{
    thread_local std::vector<Object> stack;
    return stack;
}

std::vector<DictEntry>& pending_dict_entries()
{
    thread_local std::vector<DictEntry> stack;
    return stack;
}

// The common end of a container whose closing token never came: the span
// ends at the last item read (or the opening token) and, unless nesting went
// too deep, the container is reported as unterminated.
Object close_unclosed(Lexer& lexer, ObjectValue value, std::uint64_t start, std::uint64_t opener_end,
    std::uint64_t last_end, ContainerKind kind)
{
    Span const span {start, std::max(opener_end, last_end)};
    // Once stopped is set, each enclosing container is closed through here as the recursion
    // unwinds. The one NestingTooDeep diagnostic covers them, rather than an unterminated report
    // for each level.
    if (!lexer.stopped) {
        record(lexer, RawDiagnosticKind::UnterminatedContainer, span, payload::Container {kind});
    }
    return make_object(std::move(value), span);
}

// True when the next token could be an integer, or a comment before one:
// a cheap look at its first byte that spares lexing (and allocating) the
// name or string that usually follows an integer in a dictionary.
bool integer_may_follow(Lexer const& lexer)
{
    ByteView const bytes = lexer.data;
    std::uint64_t pos = lexer.pos;
    while (pos < bytes.size() && lexer::is_whitespace(bytes[static_cast<std::size_t>(pos)])) {
        ++pos;
    }
    if (pos >= bytes.size()) {
        return false;
    }
    std::uint8_t const byte = bytes[static_cast<std::size_t>(pos)];
    return lexer::is_digit(byte) || byte == '+' || byte == '-' || byte == '%';
}

// The end of "G R" when the bytes at `pos` are, plainly, white-space, a
// generation of at most five digits up to 65535, white-space and "R" ending
// at a boundary; nothing when they are anything else, which the tokens
// then tell. The usual reference read without building its two tokens.
std::optional<std::uint64_t> plain_reference_end(Lexer const& lexer, std::uint64_t pos, std::uint16_t& generation)
{
    ByteView const bytes = lexer.data;
    std::uint64_t const size = bytes.size();
    auto byte_at = [&](std::uint64_t at) { return bytes[static_cast<std::size_t>(at)]; };
    std::uint64_t const first_space = pos;
    while (pos < size && lexer::is_whitespace(byte_at(pos))) {
        ++pos;
    }
    if (pos == first_space) {
        return std::nullopt;
    }
    std::uint64_t const digits_start = pos;
    std::uint32_t value = 0;
    // At most five digits are taken, so the value stays within 99999 and cannot overflow. A sixth
    // digit is left in place and fails the white-space test below.
    while (pos < size && lexer::is_digit(byte_at(pos)) && pos - digits_start < 5) {
        value = value * 10 + (byte_at(pos) - '0');
        ++pos;
    }
    if (pos == digits_start || value > 0xFFFF || pos >= size || !lexer::is_whitespace(byte_at(pos))) {
        return std::nullopt;
    }
    while (pos < size && lexer::is_whitespace(byte_at(pos))) {
        ++pos;
    }
    if (pos >= size || byte_at(pos) != 'R' || (pos + 1 < size && !lexer::is_boundary(byte_at(pos + 1)))) {
        return std::nullopt;
    }
    // Written only on success, so the caller's variable is untouched whenever nothing is returned.
    generation = static_cast<std::uint16_t>(value);
    return pos + 1;
}

// An integer may begin "N G R".
Object integer_or_reference(Lexer& lexer, Token const& number)
{
    if (number.integer >= 0 && number.integer <= 0xFFFFFFFFll) {
        std::uint16_t generation = 0;
        if (auto const end = plain_reference_end(lexer, lexer.pos, generation)) {
            lexer.pos = *end;
            return make_object(
                ObjRef {static_cast<std::uint32_t>(number.integer), generation}, {number.span.start, *end});
        }
    }
    if (number.integer >= 0 && number.integer <= 0xFFFFFFFFll && integer_may_follow(lexer)) {
        // The tokens after the number are read on trial. In [1 2 3] the 1 is followed by the
        // integer 2, but then by 3 instead of "R", so position and diagnostics go back to just
        // after the 1. Without cutting the diagnostics, a problem met on trial would be reported
        // again when the same bytes are read for good.
        std::uint64_t const saved_pos = lexer.pos;
        std::size_t const saved_count = lexer.diagnostics.size();
        Token const generation = next_non_comment(lexer);
        if (generation.kind == TokenKind::Integer && generation.integer >= 0 && generation.integer <= 0xFFFF) {
            Token const keyword = next_non_comment(lexer);
            if (keyword.kind == TokenKind::Keyword && lexer::token_text(lexer, keyword) == "R") {
                ObjRef const reference {
                    static_cast<std::uint32_t>(number.integer), static_cast<std::uint16_t>(generation.integer)};
                return make_object(reference, {number.span.start, keyword.span.end});
            }
        }
        lexer.pos = saved_pos;
        lexer.diagnostics.resize(saved_count);
    }
    return make_object(number.integer, number.span);
}

std::expected<Object, ParseStop> parse_array(Lexer& lexer, Token const& opener, std::uint64_t depth)
{
    // Setting stopped ends the whole read, not just this array: parse_value returns Stopped from
    // then on, so each enclosing container closes with the items it has. This bounds the
    // recursion, and so the use of the call stack, on deeply nested input.
    if (depth >= max_nesting_depth) {
        lexer.stopped = true;
        record(lexer, RawDiagnosticKind::NestingTooDeep, opener.span);
        return std::unexpected(ParseStop::Stopped);
    }
    std::uint64_t const start = opener.span.start;
    std::uint64_t const opener_end = opener.span.end;
    PendingItems<Object> items(pending_array_items());
    auto last_end = [&] { return items.empty() ? opener_end : items.back().span.end; };
    for (;;) {
        auto item = parse_value(lexer, depth + 1);
        if (item) {
            items.push_back(std::move(*item));
            continue;
        }
        switch (item.error()) {
        // parse_value left the keyword unread, so it is read again here. A structural one is put
        // back and ends the array; another, such as a stray "R", is reported and skipped, and the
        // array goes on.
        case ParseStop::Keyword: {
            std::uint64_t const before = lexer.pos;
            Token const keyword = next_non_comment(lexer);
            std::string_view const text = lexer::token_text(lexer, keyword);
            if (is_structural(text)) {
                rewind(lexer, before);
                // Taken before items.take(), which empties the list that last_end looks at. Inside
                // the call's argument list the order of the two would be unspecified.
                std::uint64_t const end = last_end();
                return close_unclosed(lexer, items.take(), start, opener_end, end, ContainerKind::Array);
            }
            record(lexer, RawDiagnosticKind::UnexpectedKeyword, keyword.span, keyword_payload(text));
            continue;
        }
        case ParseStop::Closer: {
            std::uint64_t const before = lexer.pos;
            Token const closer = next_non_comment(lexer);
            if (closer.kind == TokenKind::ArrayClose) {
                return make_object(items.take(), {start, closer.span.end});
            }
            // The closer is ">>", which belongs to an enclosing dictionary, so it is left unread.
            // In << /A [1 2 >> the array ends after the 2 and is reported, and the dictionary then
            // closes normally.
            rewind(lexer, before);
            std::uint64_t const end = last_end();
            return close_unclosed(lexer, items.take(), start, opener_end, end, ContainerKind::Array);
        }
        case ParseStop::End:
        case ParseStop::Stopped: {
            std::uint64_t const end = last_end();
            return close_unclosed(lexer, items.take(), start, opener_end, end, ContainerKind::Array);
        }
        }
    }
}

std::expected<Object, ParseStop> parse_dict(Lexer& lexer, Token const& opener, std::uint64_t depth)
{
    if (depth >= max_nesting_depth) {
        lexer.stopped = true;
        record(lexer, RawDiagnosticKind::NestingTooDeep, opener.span);
        return std::unexpected(ParseStop::Stopped);
    }
    std::uint64_t const start = opener.span.start;
    std::uint64_t const opener_end = opener.span.end;
    PendingItems<DictEntry> entries(pending_dict_entries());
    auto dict = [&] { return Dict {entries.take()}; };
    // Keys seen so far, to spot duplicates without a quadratic scan of a
    // hostile dictionary with millions of keys. The usual dictionary is
    // small enough that comparing with its entries is cheaper than hashing,
    // so the set is only built once the dictionary grows past that. The set
    // holds the entries' positions, not views of their keys: a short key
    // is held inside its entry, which moves as the pending entries grow.
    constexpr std::size_t linear_key_limit = 16;
    auto const key_at = [&entries](std::size_t position) { return as_text(entries.items()[position].key); };
    auto const hash_key = [&key_at](std::size_t position) { return std::hash<std::string_view> {}(key_at(position)); };
    auto const same_key = [&key_at](std::size_t left, std::size_t right) { return key_at(left) == key_at(right); };
    std::unordered_set<std::size_t, decltype(hash_key), decltype(same_key)> keys(0, hash_key, same_key);
    // Whether the last entry's key is the first of its bytes.
    auto is_new_key = [&] {
        std::size_t const last = entries.items().size() - 1;
        if (last < linear_key_limit) {
            std::string_view const text = key_at(last);
            return std::ranges::none_of(
                entries.items().first(last), [&](DictEntry const& entry) { return as_text(entry.key) == text; });
        }
        if (keys.empty()) {
            for (std::size_t position = 0; position < last; ++position) {
                keys.insert(position);
            }
        }
        return keys.insert(last).second;
    };
    auto last_end = [&] { return entries.empty() ? opener_end : entries.back().value.span.end; };
    auto unclosed = [&] {
        std::uint64_t const end = last_end();
        return close_unclosed(lexer, dict(), start, opener_end, end, ContainerKind::Dictionary);
    };
    for (;;) {
        std::uint64_t const before = lexer.pos;
        Token key = next_non_comment(lexer);
        switch (key.kind) {
        case TokenKind::DictClose:
            return make_object(dict(), {start, key.span.end});
        case TokenKind::Name: {
            auto value = parse_value(lexer, depth + 1);
            if (value) {
                // The key is moved into the entry, so the duplicate diagnostic below reads it back
                // from there. A duplicate is reported but its entry is kept.
                entries.push_back({std::move(key.name), key.span, std::move(*value)});
                if (!is_new_key()) {
                    record(lexer, RawDiagnosticKind::DuplicateDictKey, key.span,
                        payload::Key {entries.back().key.to_vector()});
                }
            } else if (value.error() == ParseStop::Closer) {
                // In << /A >> the name has no value: it is reported and dropped, and the
                // dictionary closes empty. If the closer is "]" instead, it is left for an
                // enclosing array and this dictionary ends as unterminated.
                record(lexer, RawDiagnosticKind::DictValueMissing, key.span, payload::Key {key.name.to_vector()});
                std::uint64_t const closer_start = lexer.pos;
                Token const closer = next_non_comment(lexer);
                if (closer.kind == TokenKind::DictClose) {
                    return make_object(dict(), {start, closer.span.end});
                }
                rewind(lexer, closer_start);
                return unclosed();
            } else if (value.error() == ParseStop::Keyword) {
                std::uint64_t const keyword_start = lexer.pos;
                Token const keyword = next_non_comment(lexer);
                std::string_view const text = lexer::token_text(lexer, keyword);
                if (is_structural(text)) {
                    record(lexer, RawDiagnosticKind::DictValueMissing, key.span, payload::Key {key.name.to_vector()});
                    rewind(lexer, keyword_start);
                    return unclosed();
                }
                // The keyword is used up and the key dropped with it, so in << /A foo /B 1 >>
                // reading resumes at /B and only that entry is kept.
                record(lexer, RawDiagnosticKind::UnexpectedKeyword, keyword.span, keyword_payload(text));
            } else {
                return unclosed();
            }
            break;
        }
        // Here "null", "true" and "false" are plain keywords too, so they are reported and skipped
        // like any other word that is not structural.
        case TokenKind::Keyword:
            if (is_structural(lexer::token_text(lexer, key))) {
                rewind(lexer, before);
                return unclosed();
            }
            record(lexer, RawDiagnosticKind::DictKeyNotName, key.span);
            break;
        case TokenKind::ArrayClose:
            record(lexer, RawDiagnosticKind::DictKeyNotName, key.span);
            break;
        case TokenKind::End:
            return unclosed();
        case TokenKind::Integer:
        case TokenKind::Real:
        case TokenKind::String:
        case TokenKind::ArrayOpen:
        case TokenKind::DictOpen: {
            record(lexer, RawDiagnosticKind::DictKeyNotName, key.span);
            // Going back and reading a whole value drops it in one piece. In << [1 2] /A 3 >> the
            // array gives a single diagnostic and the next key is /A, where token by token its 1,
            // 2 and "]" would each be reported as a bad key.
            rewind(lexer, before);
            if (!parse_value(lexer, depth + 1)) {
                (void)next_non_comment(lexer);
            }
            break;
        }
        case TokenKind::Comment:
            break;
        }
        // A nested value may come back as a usable object although nesting went too deep inside
        // it, so the flag is tested here before another key is read.
        if (lexer.stopped) {
            return unclosed();
        }
    }
}

// Where the data of a stream ends and where reading resumes, settled from the
// declared /Length when it fits and is followed by "endstream", else by
// searching for "endstream".
struct StreamData {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::uint64_t resume = 0;
};

// Works on the raw bytes and leaves the lexer's position alone; the caller moves it to resume. The
// value of /Length, direct or resolved, is returned through declared_length, which stays empty
// when there is none.
StreamData settle_stream_data(Lexer& lexer, std::uint64_t keyword_end, Dict const& dict, std::uint32_t number,
    std::uint16_t generation, LengthResolver const& resolver, std::optional<std::int64_t>& declared_length)
{
    ByteView const bytes = lexer.data;
    std::uint64_t const size = bytes.size();
    auto byte_at = [&](std::uint64_t pos) { return bytes[static_cast<std::size_t>(pos)]; };

    // ISO 32000-1, 7.3.8.1: "stream" is followed by CRLF or LF.
    StreamData data;
    std::uint64_t pos = keyword_end;
    if (pos + 1 < size && byte_at(pos) == '\r' && byte_at(pos + 1) == '\n') {
        data.start = pos + 2;
    } else if (pos < size && byte_at(pos) == '\n') {
        data.start = pos + 1;
    } else {
        // Blanks before the line end, and a CR without LF, are accepted but reported. For
        // "stream", a space and CRLF, the data starts three bytes after the keyword. With no line
        // end at all it starts right at the keyword's end, so any blanks skipped here count as
        // data.
        while (pos < size && (byte_at(pos) == ' ' || byte_at(pos) == '\t')) {
            ++pos;
        }
        if (pos < size && byte_at(pos) == '\r') {
            ++pos;
            if (pos < size && byte_at(pos) == '\n') {
                ++pos;
            }
            data.start = pos;
        } else if (pos < size && byte_at(pos) == '\n') {
            data.start = pos + 1;
        } else {
            data.start = keyword_end;
        }
        record(lexer, RawDiagnosticKind::StreamKeywordEol, {keyword_end, data.start});
    }

    bool length_test = true;
    declared_length.reset();
    if (Object const* length = object::dict_get(dict, "Length")) {
        if (auto const* integer = length->as_integer()) {
            declared_length = *integer;
        } else if (auto const* reference = length->as_reference()) {
            declared_length = resolver(reference->num, reference->generation);
            // A reference that could not be resolved says nothing about whether the length is
            // right, so the check at the end is left out. A missing /Length, or one of another
            // type, keeps the check and is reported.
            length_test = declared_length.has_value();
        }
    }

    constexpr std::string_view endstream = "endstream";
    bool settled = false;
    bool fits = false;
    if (declared_length && *declared_length >= 0) {
        auto const declared = static_cast<std::uint64_t>(*declared_length);
        // Compared with the room left rather than by adding to the start, as the sum could
        // overflow for a huge declared length. The subtraction cannot wrap, since the start is
        // never past the size.
        if (declared <= size - data.start) {
            fits = true;
            std::uint64_t after = data.start + declared;
            while (after < size && lexer::is_whitespace(byte_at(after))) {
                ++after;
            }
            // The declared length counts only if "endstream" follows it, after optional
            // white-space. With data from 100, a length of 20 and CRLF at 120, the word is found
            // at 122: end is 120 and resume 131. Trying this before the search keeps an
            // "endstream" inside the data from cutting it short.
            if (starts_with_at(bytes, after, endstream)) {
                data.end = data.start + declared;
                data.resume = after + endstream.size();
                settled = true;
            }
        }
    }
    if (!settled) {
        if (auto const found = find_forward(bytes, data.start, endstream)) {
            std::uint64_t end = *found;
            // One line end before the keyword, CRLF, LF or CR, is taken as a separator and not as
            // data. Further ones stay in the data, and the tests against the start keep empty data
            // from getting a negative length.
            if (end > data.start && byte_at(end - 1) == '\n') {
                --end;
            }
            if (end > data.start && byte_at(end - 1) == '\r') {
                --end;
            }
            data.end = end;
            data.resume = *found + endstream.size();
        } else {
            // With no "endstream" ahead, a declared length that fits is the best bound; failing
            // that, the data runs to the first "endobj" or to the end of the bytes. Resuming at
            // that same place leaves an "endobj" there for the caller to read.
            if (fits) {
                data.end = data.start + static_cast<std::uint64_t>(*declared_length);
            } else {
                auto const endobj = find_forward(bytes, data.start, "endobj");
                data.end = endobj.value_or(size);
            }
            data.resume = data.end;
            record(lexer, RawDiagnosticKind::MissingEndstream, {data.end, data.end});
        }
    }

    std::uint64_t const actual = data.end - data.start;
    // The sign is tested before the cast, which would turn a negative length into a huge one.
    if (length_test
        && (!declared_length || *declared_length < 0 || static_cast<std::uint64_t>(*declared_length) != actual)) {
        record(lexer, RawDiagnosticKind::StreamLengthWrong, {data.start, data.end},
            payload::StreamLengthWrong {
                {number, generation}, actual, declared_length.has_value(), declared_length.value_or(0)});
    }
    return data;
}

} // namespace

// On Closer and Keyword the position is back where it was on entry, before any comments, so the
// caller must read the token itself or it will meet it again forever. Containers pass their own
// depth plus one; the outermost value has depth 0.
std::expected<Object, ParseStop> parse_value(Lexer& lexer, std::uint64_t depth)
{
    if (lexer.stopped) {
        return std::unexpected(ParseStop::Stopped);
    }
    std::uint64_t const before = lexer.pos;
    Token token = next_non_comment(lexer);
    switch (token.kind) {
    case TokenKind::Integer:
        return integer_or_reference(lexer, token);
    case TokenKind::Real:
        return make_object(token.real, token.span);
    case TokenKind::String:
        return make_object(String {std::move(token.bytes), token.hex}, token.span);
    case TokenKind::Name:
        return make_object(Name {std::move(token.name)}, token.span);
    case TokenKind::ArrayOpen:
        return parse_array(lexer, token, depth);
    case TokenKind::DictOpen:
        return parse_dict(lexer, token, depth);
    case TokenKind::ArrayClose:
    case TokenKind::DictClose:
        rewind(lexer, before);
        return std::unexpected(ParseStop::Closer);
    case TokenKind::Keyword: {
        std::string_view const text = lexer::token_text(lexer, token);
        if (text == "null") {
            return make_object(Null {}, token.span);
        }
        if (text == "true") {
            return make_object(true, token.span);
        }
        if (text == "false") {
            return make_object(false, token.span);
        }
        rewind(lexer, before);
        return std::unexpected(ParseStop::Keyword);
    }
    case TokenKind::End:
    case TokenKind::Comment:
        break;
    }
    return std::unexpected(ParseStop::End);
}

// The offset must be that of the first digit, as leading white-space is not skipped. Both numbers
// must fit in 32 bits, and the end returned is just after "obj".
std::optional<ObjectHeader> parse_object_header(ByteView bytes, std::uint64_t offset)
{
    std::uint64_t const size = bytes.size();
    std::uint64_t pos = offset;
    auto byte_at = [&](std::uint64_t p) { return bytes[static_cast<std::size_t>(p)]; };
    auto read_number = [&](std::uint32_t& out) {
        std::uint64_t value = 0;
        std::uint64_t const start = pos;
        while (pos < size && lexer::is_digit(byte_at(pos))) {
            value = value * 10 + (byte_at(pos) - '0');
            // Tested at each digit, so the value is at most 0xFFFFFFFF before the next
            // multiplication and the 64-bit sum cannot wrap, however many digits there are.
            if (value > 0xFFFFFFFFu) {
                return false;
            }
            ++pos;
        }
        out = static_cast<std::uint32_t>(value);
        return pos > start;
    };
    ObjectHeader header;
    if (offset >= size || !read_number(header.number)) {
        return std::nullopt;
    }
    // White-space is required here without a test of its own: the first number took all its
    // digits, so unless something separates the two, the second has no digit to start with. Before
    // "obj" the test must be explicit, or "0obj" would pass.
    while (pos < size && lexer::is_whitespace(byte_at(pos))) {
        ++pos;
    }
    if (!read_number(header.generation)) {
        return std::nullopt;
    }
    std::uint64_t const before_space = pos;
    while (pos < size && lexer::is_whitespace(byte_at(pos))) {
        ++pos;
    }
    if (pos == before_space || !starts_with_at(bytes, pos, "obj")) {
        return std::nullopt;
    }
    pos += 3;
    if (pos < size && !lexer::is_boundary(byte_at(pos))) {
        return std::nullopt;
    }
    header.end = pos;
    return header;
}

// Matches the whole word, case included, so "endobjx" is not structural and a container skips it
// as an unexpected keyword.
bool is_structural_keyword(std::string_view text)
{
    return std::ranges::find(structural_keywords, text) != std::end(structural_keywords);
}

// Returns nothing, and leaves the diagnostics alone, only when there is no object header at the
// offset. Past the header an object always comes back, with null standing for a body that could
// not be read.
std::optional<ParsedObject> parse_indirect_object(
    ByteView bytes, std::uint64_t offset, LengthResolver const& resolver, RawDiagnostics& diagnostics)
{
    auto const header = parse_object_header(bytes, offset);
    if (!header) {
        return std::nullopt;
    }
    std::uint16_t const generation = saturate_u16(header->generation);

    Lexer lexer {bytes, header->end};
    auto value = parse_value(lexer, 0);
    Object object;
    if (value) {
        object = std::move(*value);
    } else {
        std::uint64_t const before = lexer.pos;
        Token const next = next_non_comment(lexer);
        // The start of the next token lies after any comments, so the null object's span covers
        // all that stood between the header and that token.
        std::uint64_t const body_end = std::max(header->end, next.span.start);
        if (value.error() == ParseStop::Keyword) {
            std::string_view const text = lexer::token_text(lexer, next);
            if (text == "endobj") {
                record(lexer, RawDiagnosticKind::EmptyObjectBody, {header->end, body_end});
            } else {
                record(lexer, RawDiagnosticKind::UnexpectedKeyword, next.span, keyword_payload(text));
            }
        }
        // Puts the token back so that an "endobj" that ended an empty body is still read as the
        // object's end below.
        rewind(lexer, before);
        object = make_object(Null {}, {header->end, body_end});
    }

    if (object.as_dict()) {
        std::uint64_t const before = lexer.pos;
        Token const next = next_non_comment(lexer);
        if (next.kind == TokenKind::Keyword && lexer::token_text(lexer, next) == "stream") {
            Stream stream;
            // The dictionary moves into the stream first, because the object that held it is
            // replaced below. From here on it must be read from stream.dict.
            stream.dict = std::move(std::get<Dict>(object.value));
            StreamData const data = settle_stream_data(
                lexer, next.span.end, stream.dict, header->number, generation, resolver, stream.length);
            stream.data_start = data.start;
            stream.data_end = data.end;
            object = make_object(std::move(stream), {object.span.start, data.resume});
            lexer.pos = data.resume;
        } else {
            rewind(lexer, before);
        }
    }

    std::uint64_t end = object.span.end;
    std::uint64_t const before = lexer.pos;
    Token const next = next_non_comment(lexer);
    if (next.kind == TokenKind::Keyword && lexer::token_text(lexer, next) == "endobj") {
        end = next.span.end;
    } else {
        rewind(lexer, before);
        // The object is kept and ends at its value's end. The diagnostic is an empty span at the
        // token found instead of "endobj", which stays unread.
        record(lexer, RawDiagnosticKind::MissingEndobj, {next.span.start, next.span.start});
    }

    diagnostics.insert(diagnostics.end(), std::make_move_iterator(lexer.diagnostics.begin()),
        std::make_move_iterator(lexer.diagnostics.end()));
    return ParsedObject {std::move(object), {offset, std::max(offset, end)}, header->number, header->generation};
}

} // namespace document
} // namespace quorven::raw

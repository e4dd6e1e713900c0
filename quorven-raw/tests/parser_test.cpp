/*
 * Checks the parser from single values up to whole indirect objects with stream data, mostly on
 * damaged input. `parse` reads one value through a lexer and keeps the value or stop reason, the
 * diagnostics and the final position; `parse_indirect` does the same for an object that starts at
 * byte 0, with an optional resolver for indirect lengths. Values are compared by writing them back
 * as text, so one string covers a whole tree. Diagnostics are compared by kind and order, and
 * positions get tests of their own.
 */
#include <quorven/raw/parser.h>

#include <quorven/raw/text.h>

#include "xref_fixtures.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace quorven::raw {
namespace {

using xref_fixtures::kinds;

using K = RawDiagnosticKind;

struct Parsed {
    std::expected<Object, ParseStop> value;
    RawDiagnostics diagnostics;
    std::uint64_t pos = 0;
};

// Reads one value and ignores what follows it. The position is returned because callers check
// whether the token that stopped the parser was consumed.
Parsed parse(std::string_view text)
{
    Lexer lexer {as_bytes(text)};
    auto value = document::parse_value(lexer, 0);
    return {std::move(value), std::move(lexer.diagnostics), lexer.pos};
}

TEST(ParserTest, ValuesAndTheirTextForms)
{
    struct Case {
        std::string_view input;
        std::string_view syntax;
        std::vector<RawDiagnosticKind> diagnostics;
    };
    // A reference needs all three parts, or the first integer stands alone: `1 65535 R` is a
    // reference, while `1 65536 R` yields 1. Damaged containers keep what was read. In `<< /A 1 2
    // >>` the 2 stands where a key belongs and is skipped with `DictKeyNotName`. In `<< /A [1 2
    // endobj` the array and the dictionary are both cut off by the keyword, so the same kind is
    // reported twice.
    Case const cases[] = {
        {"1 0 R", "1 0 R", {}},
        {"1 % c\n 0 R", "1 0 R", {}}, // Comments may sit inside a reference.
        {"1 70000 R", "1", {}}, // Generation out of range: just the integer.
        {"1 65535 R", "1 65535 R", {}},
        {"1 65536 R", "1", {}},
        {"1 000000 R", "1 0 R", {}}, // Six digits still spell a generation.
        {"1 +0 R", "1 0 R", {}},
        {"1 0R", "1", {}},
        {"1 0 Rx", "1", {}},
        {"1\t0\r\nR", "1 0 R", {}},
        {"1 0 % c\nR", "1 0 R", {}},
        {"[1 0 R/A 2 0 R(s)3 0 R]", "[1 0 R /A 2 0 R (s) 3 0 R]", {}},
        {"1 99999999999999999999 R", "1", {}}, // The overflow is not kept.
        {"-1 0 R", "-1", {}},
        {"1 0 obj", "1", {}},
        {"[1 2 0 R 3]", "[1 2 0 R 3]", {}},
        {"[1 2", "[1 2]", {K::UnterminatedContainer}},
        {"<< /A 1 /B >>", "<< /A 1 >>", {K::DictValueMissing}},
        {"<< /A 1 2 >>", "<< /A 1 >>", {K::DictKeyNotName}},
        {"<< /A [1 2 endobj", "<< /A [1 2] >>", {K::UnterminatedContainer, K::UnterminatedContainer}},
        {"[ foo ]", "[]", {K::UnexpectedKeyword}},
        {"<< /A 1 /A 2 >>", "<< /A 1 /A 2 >>", {K::DuplicateDictKey}},
        {"<< /A foo /B 2 >>", "<< /B 2 >>", {K::UnexpectedKeyword}},
        {"<< /A ] >>", "<< >>", {K::DictValueMissing, K::UnterminatedContainer}},
        {"<< ) /A 1 >>", "<< /A 1 >>", {K::DictKeyNotName}},
        {"<< /A 1 stream", "<< /A 1 >>", {K::UnterminatedContainer}},
        {"[1 >> 2]", "[1]", {K::UnterminatedContainer}},
        {"<< /A << /B (x) >> /C [true false null] >>", "<< /A << /B (x) >> /C [true false null] >>", {}},
        {"3.0", "3.0", {}},
        {"[<< /A [1 [2 << /B 3 >>] 4] /C << >> >> [] 5]", "[<< /A [1 [2 << /B 3 >>] 4] /C << >> >> [] 5]", {}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.input);
        auto const parsed = parse(c.input);
        // Damage inside a container never costs the container itself, so every row has a value.
        ASSERT_TRUE(parsed.value.has_value());
        EXPECT_EQ(object::write_syntax(parsed.value->value), c.syntax);
        EXPECT_EQ(kinds(parsed.diagnostics), c.diagnostics);
    }
}

TEST(ParserTest, StopsWithoutValue)
{
    struct Case {
        std::string_view input;
        ParseStop stop;
    };
    Case const cases[] = {
        {"", ParseStop::End},
        {"  % only a comment", ParseStop::End},
        {"]", ParseStop::Closer},
        {">>", ParseStop::Closer},
        {"endobj", ParseStop::Keyword},
        {"foo", ParseStop::Keyword},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.input);
        auto const parsed = parse(c.input);
        ASSERT_FALSE(parsed.value.has_value());
        EXPECT_EQ(parsed.value.error(), c.stop);
        // A closer or keyword may belong to an enclosing construct, so it has to stay available to
        // the caller. The End rows are exempt because white space and comments may have been
        // passed.
        if (c.stop != ParseStop::End) {
            EXPECT_EQ(parsed.pos, 0u) << "the stopping token is left unread";
        }
    }
}

TEST(ParserTest, SpansFollowTheSource)
{
    auto const parsed = parse("<< /Key [1 2 0 R] >>");
    ASSERT_TRUE(parsed.value);
    // Spans are half-open and include the delimiters: the dictionary fills all 20 bytes, the array
    // runs from `[` at 8 to just past `]` at 16, and the reference `2 0 R` covers its three parts
    // as one item.
    EXPECT_EQ(parsed.value->span, (Span {0, 20}));
    auto const& entry = parsed.value->as_dict()->entries.at(0);
    EXPECT_EQ(entry.key_span, (Span {3, 7}));
    EXPECT_EQ(entry.value.span, (Span {8, 17}));
    EXPECT_EQ(entry.value.as_array()->at(1).span, (Span {11, 16}));

    // The integer's span is widened to the whole reference, across the line break, once the `R` is
    // found.
    EXPECT_EQ(parse("[1 0\nR]").value->as_array()->at(0).span, (Span {1, 6}));

    // An unclosed array ends at its last item, one with no item at "[".
    EXPECT_EQ(parse("[1 2   ").value->span, (Span {0, 4}));
    EXPECT_EQ(parse("[   ").value->span, (Span {0, 1}));
}

// A dictionary past the size at which keys are looked up in a set, whose
// values are containers themselves, read while the keys of the entries
// before them are held.
TEST(ParserTest, LargeDictionariesWithContainerValuesKeepTheirKeys)
{
    // `/K7` and `/K39` repeat an early key and the last one before them, so both ends of the key
    // set are probed, and `/New` must not be taken for a duplicate. Duplicates are reported but
    // kept, which makes 40 + 3 = 43 entries.
    std::string text = "<<";
    std::string syntax = "<<";
    for (int i = 0; i < 40; ++i) {
        text += " /K" + std::to_string(i) + " << /V [" + std::to_string(i) + "] >>";
        syntax += " /K" + std::to_string(i) + " << /V [" + std::to_string(i) + "] >>";
    }
    text += " /K7 1 /K39 2 /New 3 >>";
    syntax += " /K7 1 /K39 2 /New 3 >>";
    auto const parsed = parse(text);
    ASSERT_TRUE(parsed.value);
    EXPECT_EQ(object::write_syntax(parsed.value->value), syntax);
    EXPECT_EQ(kinds(parsed.diagnostics), (std::vector<RawDiagnosticKind> {K::DuplicateDictKey, K::DuplicateDictKey}));
    EXPECT_EQ(parsed.value->as_dict()->entries.size(), 43u);
}

TEST(ParserTest, NestingIsBounded)
{
    // None of the 100 brackets is closed, yet the depth diagnostic is the only one: reaching the
    // limit ends the parse without an `UnterminatedContainer` for each open level.
    std::string deep(100, '[');
    auto const parsed = parse(deep);
    ASSERT_TRUE(parsed.value);
    EXPECT_EQ(kinds(parsed.diagnostics), std::vector<RawDiagnosticKind> {K::NestingTooDeep});
    // 96 levels are read in full.
    std::string exact = std::string(96, '[') + std::string(96, ']');
    EXPECT_TRUE(parse(exact).diagnostics.empty());
    // Deep dictionaries too, and a million levels cost no stack.
    std::string dicts;
    // At five bytes a level this is a 5 MB input. A parser that recursed without a bound would
    // exhaust the stack here.
    for (int i = 0; i < 1000000; ++i) {
        dicts += "<</A ";
    }
    auto const hostile = parse(dicts);
    EXPECT_EQ(kinds(hostile.diagnostics), std::vector<RawDiagnosticKind> {K::NestingTooDeep});
}

TEST(ParserTest, ObjectHeaders)
{
    struct Case {
        std::string_view input;
        bool matches;
        std::uint32_t number = 0;
        std::uint32_t generation = 0;
    };
    // The header form is stricter about layout than a reference but looser about the generation:
    // 65536 is accepted here although `1 65536 R` is no reference. The number must fit in 32 bits,
    // and 4294967296 is the first that does not.
    Case const cases[] = {
        {"5 0 obj", true, 5, 0}, {"5 0 obj<<>>", true, 5, 0}, // A delimiter may follow "obj".
        {"12\n0\r\nobj ", true, 12, 0}, {"7 65536 obj", true, 7, 65536}, {"5 0 objx", false}, {"5 0obj", false},
        {" 5 0 obj", false}, // Nothing may precede the number.
        {"-5 0 obj", false}, {"4294967296 0 obj", false}, // Does not fit in 32 bits.
        {"5 % c\n0 obj", false}, // No comments inside a header.
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.input);
        auto const header = document::parse_object_header(as_bytes(c.input), 0);
        ASSERT_EQ(header.has_value(), c.matches);
        if (header) {
            EXPECT_EQ(header->number, c.number);
            EXPECT_EQ(header->generation, c.generation);
        }
    }
}

struct Indirect {
    std::optional<ParsedObject> object;
    RawDiagnostics diagnostics;
};

// Unless a test passes a resolver, an indirect `/Length` stays unanswered. The text must begin
// with the object header, as parsing starts at offset 0.
Indirect parse_indirect(std::string_view text, LengthResolver const& resolver = no_length_resolver())
{
    Indirect result;
    result.object = document::parse_indirect_object(as_bytes(text), 0, resolver, result.diagnostics);
    return result;
}

TEST(ParserTest, IndirectObjects)
{
    struct Case {
        std::string_view input;
        std::string_view syntax;
        std::uint64_t end;
        std::vector<RawDiagnosticKind> diagnostics;
    };
    // In the `foo` row the object ends at 8, before the unexpected keyword, so the `endobj` behind
    // it is not reached and counts as missing. In the row with the open array the same keyword
    // closes both containers and is still consumed as the object's end, at 25.
    Case const cases[] = {
        {"5 0 obj 7 endobj", "7", 16, {}},
        {"5 0 obj endobj", "null", 14, {K::EmptyObjectBody}},
        {"5 0 obj 7", "7", 9, {K::MissingEndobj}},
        {"5 0 obj foo endobj", "null", 8, {K::UnexpectedKeyword, K::MissingEndobj}},
        {"5 0 obj << /A [1 2 endobj", "<< /A [1 2] >>", 25, {K::UnterminatedContainer, K::UnterminatedContainer}},
        {"5 0 obj<<>>endobj", "<< >>", 17, {}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.input);
        auto const parsed = parse_indirect(c.input);
        ASSERT_TRUE(parsed.object);
        EXPECT_EQ(object::write_syntax(parsed.object->object.value), c.syntax);
        EXPECT_EQ(parsed.object->span, (Span {0, c.end}));
        EXPECT_EQ(kinds(parsed.diagnostics), c.diagnostics);
    }
    EXPECT_FALSE(parse_indirect("5 0 objx").object);

    // missing-endobj is an empty span at the data's end.
    auto const missing = parse_indirect("5 0 obj 7");
    // Byte 9 is the length of the input, just past the `7`.
    EXPECT_EQ(missing.diagnostics.at(0).span, (Span {9, 9}));
}

TEST(ParserTest, StreamData)
{
    struct Case {
        std::string_view name;
        std::string input;
        Span data;
        std::vector<RawDiagnosticKind> diagnostics;
    };
    // The declared length is used if it fits the data; otherwise the end is searched for. With
    // `/Length 3`, `endstream` is found instead and the line end before it is taken off, giving
    // {31, 36}. Where no line end follows `stream`, the data starts right after the keyword, so
    // the space in ` hello` counts as the first of its six bytes. Near the int64 maximum, 49 plus
    // the length would overflow, so the range check must not wrap. With neither a length nor
    // `endstream`, data runs up to `endobj`, including the space before it.
    Case const cases[] = {
        {"length fits", "1 0 obj << /Length 5 >> stream\nhello\nendstream endobj", {31, 36}, {}},
        {"CR LF eol", "1 0 obj << /Length 5 >> stream\r\nhello\r\nendstream endobj", {32, 37}, {}},
        {"length short of endstream", "1 0 obj << /Length 3 >> stream\nhello\nendstream endobj", {31, 36},
            {K::StreamLengthWrong}},
        {"no length", "1 0 obj << >> stream\nhello\r\nendstream endobj", {21, 26}, {K::StreamLengthWrong}},
        {"lone CR", "1 0 obj << /Length 5 >> stream\rhello\nendstream endobj", {31, 36}, {K::StreamKeywordEol}},
        {"spaces before eol", "1 0 obj << /Length 5 >> stream  \nhello\nendstream endobj", {33, 38},
            {K::StreamKeywordEol}},
        {"no eol", "1 0 obj << /Length 6 >> stream hello\nendstream endobj", {30, 36}, {K::StreamKeywordEol}},
        {"huge length", "1 0 obj << /Length 18446744073709551615 >> stream\nab\nendstream endobj", {50, 52},
            {K::IntegerOverflow, K::StreamLengthWrong}},
        {"length near int64 max", "1 0 obj << /Length 9223372036854775807 >> stream\nab\nendstream endobj", {49, 51},
            {K::StreamLengthWrong}},
        {"negative length", "1 0 obj << /Length -4 >> stream\nab\nendstream endobj", {32, 34}, {K::StreamLengthWrong}},
        {"missing endstream, length fits", "1 0 obj << /Length 2 >> stream\nabcdef endobj", {31, 33},
            {K::MissingEndstream, K::MissingEndobj}},
        {"missing endstream, stops at endobj", "1 0 obj << >> stream\nabc endobj", {21, 25},
            {K::MissingEndstream, K::StreamLengthWrong}},
        {"cut stream", "1 0 obj << /Length 100 >> stream\nabc", {33, 36},
            {K::MissingEndstream, K::StreamLengthWrong, K::MissingEndobj}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const parsed = parse_indirect(c.input);
        ASSERT_TRUE(parsed.object);
        auto const* stream = parsed.object->object.as_stream();
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ((Span {stream->data_start, stream->data_end}), c.data);
        EXPECT_EQ(kinds(parsed.diagnostics), c.diagnostics);
        // Holds for cut input and oversized lengths too: a declared length must not push the span
        // beyond the data.
        EXPECT_LE(parsed.object->span.end, c.input.size());
    }
}

TEST(ParserTest, StreamLengthPayloadAndIndirectLength)
{
    // Declares 10 bytes where 12 stand before `endstream`. The payload carries both figures, and
    // the stream object keeps the declared 10 although its data is longer.
    std::string const text = "4 0 obj << /Length 10 >> stream\n0123456789AB\nendstream\nendobj";
    auto const wrong = parse_indirect(text);
    ASSERT_EQ(wrong.diagnostics.size(), 1u);
    auto const payload = std::get<payload::StreamLengthWrong>(wrong.diagnostics[0].payload);
    EXPECT_EQ(payload.object, (ObjRef {4, 0}));
    EXPECT_EQ(payload.actual, 12u);
    EXPECT_TRUE(payload.declared);
    EXPECT_EQ(payload.declared_value, 10);
    EXPECT_EQ(wrong.object->object.as_stream()->length, 10);

    // An indirect /Length that nobody can answer is not checked.
    std::string const unresolved = "4 0 obj << /Length 5 0 R >> stream\nabc\nendstream\nendobj";
    // The data end still has to come from `endstream`, but with no length to compare there is
    // nothing to report, and the stream's `length` stays empty.
    auto const quiet = parse_indirect(unresolved);
    EXPECT_TRUE(quiet.diagnostics.empty());
    EXPECT_FALSE(quiet.object->object.as_stream()->length);

    // One that resolves is used like a direct one.
    auto const answered = parse_indirect(unresolved, [](std::uint32_t number, std::uint16_t) {
        // Answers for object 5 alone, so the expected 3 also proves that the resolver was asked
        // for the right number. `abc` is three bytes long, hence no diagnostic.
        return number == 5 ? std::optional<std::int64_t> {3} : std::nullopt;
    });
    EXPECT_TRUE(answered.diagnostics.empty());
    EXPECT_EQ(answered.object->object.as_stream()->length, 3);
}

} // namespace
} // namespace quorven::raw

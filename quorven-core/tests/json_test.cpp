/*
 * Compares JSON output with exact text, from single numbers and strings up to nested documents.
 * Writer sends its text through a StringSink into a string owned by the test, so that string must
 * outlive both, and it is complete only once each container opened has been closed. Inside an
 * object a key call comes before each value. One sample is written in both layouts, so their
 * expected texts differ in whitespace alone. Value holds a tree in memory and is written through
 * the same Writer.
 */
#include <quorven/core/json.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace quorven::core::json {
namespace {

TEST(JsonTest, NumbersUseShortestDigitsWithTheDecimalLayout)
{
    struct Case {
        double value;
        char const* text;
    };
    // The limits are tested from both sides: 1e15 has sixteen digits and stays decimal, 1e16 has
    // seventeen and does not; 0.00001 has four zeros after the point, 1e-6 would have five. The
    // sum of 0.1 and 0.2 needs seventeen digits to read back as the same double.
    Case const cases[] = {
        // Whole numbers keep ".0" up to sixteen digits before the point.
        {2.0, "2.0"},
        {-3.0, "-3.0"},
        {1e15, "1000000000000000.0"},
        {1234567890123456.0, "1234567890123456.0"},
        // The point inside the digits.
        {12.5, "12.5"},
        {-0.5, "-0.5"},
        {612.375, "612.375"},
        {0.1 + 0.2, "0.30000000000000004"},
        // Up to four zeros after the point.
        {0.25, "0.25"},
        {0.00001, "0.00001"},
        {0.000123, "0.000123"},
        // Exponent form beyond those bounds, without "+" or leading zeros.
        {1e16, "1e16"},
        {1.5e17, "1.5e17"},
        {1e-6, "1e-6"},
        {1.5e-7, "1.5e-7"},
        {-2.5e-300, "-2.5e-300"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e308"},
        {std::numeric_limits<double>::denorm_min(), "5e-324"},
        // Zero keeps its sign.
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        // Not finite: null.
        {std::numeric_limits<double>::infinity(), "null"},
        {-std::numeric_limits<double>::infinity(), "null"},
        {std::nan(""), "null"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        // Comparing text tells -0.0 from 0.0, which are equal as doubles.
        EXPECT_EQ(format_number(c.value), c.text);
    }
}

TEST(JsonTest, FloatNumbersUseTheFloatsShortestDigits)
{
    // Widened to double first, 0.1F would print as 0.10000000149011612, so the digits must be
    // found for the float itself.
    EXPECT_EQ(format_number(0.1F), "0.1");
    EXPECT_EQ(format_number(2.0F), "2.0");
    EXPECT_EQ(format_number(1.5e-7F), "1.5e-7");
}

TEST(JsonTest, StringsEscapeQuotesBackslashesAndControls)
{
    struct Case {
        // A std::string, because two inputs are built with an explicit length; the one with a NUL
        // in the middle would otherwise end there.
        std::string input;
        std::string expected;
    };
    // Each invalid byte is replaced by itself: the truncated pair E2 82 gives two U+FFFD and the
    // surrogate ED A0 80 gives three. The byte 7F is not escaped, as JSON requires that only below
    // 20 hex.
    Case const cases[] = {
        {"plain", "\"plain\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"back\\slash", "\"back\\\\slash\""},
        // The solidus stays as it is.
        {"a/b", "\"a/b\""},
        {"\b\t\n\f\r", "\"\\b\\t\\n\\f\\r\""},
        {std::string("\x01\x1f\x0b", 3), "\"\\u0001\\u001f\\u000b\""},
        {std::string("nul\0end", 7), "\"nul\\u0000end\""},
        {"\x7f", "\"\x7f\""},
        // Non-ASCII text is written as its UTF-8 bytes.
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\""},
        // Invalid UTF-8 (a lone continuation byte, a truncated sequence, an
        // overlong form, a surrogate) becomes U+FFFD so the output stays JSON.
        {"a\x80z", "\"a\xEF\xBF\xBDz\""},
        {"\xE2\x82", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.expected);
        // append_string adds to what is there, so each case starts with an empty string.
        std::string out;
        append_string(out, c.input);
        EXPECT_EQ(out, c.expected);
    }
}

TEST(JsonTest, Utf8Validation)
{
    EXPECT_TRUE(is_valid_utf8(""));
    // The last four bytes encode U+10FFFF, the highest code point, so this and the next check
    // stand on either side of the limit.
    EXPECT_TRUE(is_valid_utf8("caf\xC3\xA9 \xF4\x8F\xBF\xBF"));
    EXPECT_FALSE(is_valid_utf8("\xF4\x90\x80\x80")); // above U+10FFFF
    EXPECT_FALSE(is_valid_utf8("\xFF"));
    // Only the bad byte is replaced; the text around it stays.
    EXPECT_EQ(to_valid_utf8("a\xFFz"), "a\xEF\xBF\xBDz");
}

// Writes a record with nested containers, both empty and full, in a layout.
std::string sample_document(Layout layout)
{
    std::string text;
    StringSink sink(text);
    Writer writer(sink, layout);
    writer.begin_object();
    writer.key("name");
    writer.string("a.pdf");
    writer.key("span");
    writer.begin_array();
    writer.integer(0);
    // The largest 64-bit unsigned value, which would come out wrong if it passed through a signed
    // type.
    writer.integer(std::uint64_t {18446744073709551615ULL});
    writer.end_array();
    writer.key("empty_list");
    writer.begin_array();
    writer.end_array();
    writer.key("empty_object");
    writer.begin_object();
    writer.end_object();
    writer.key("nested");
    writer.begin_array();
    writer.begin_object();
    writer.key("ok");
    writer.boolean(true);
    writer.key("none");
    writer.null();
    writer.key("x");
    writer.number(-12.5);
    writer.key("i");
    // A signed type here, so both signed and unsigned integers are covered.
    writer.integer(std::int32_t {-7});
    writer.end_object();
    writer.end_array();
    writer.end_object();
    return text;
}

TEST(JsonTest, CompactLayoutHasNoWhitespace)
{
    EXPECT_EQ(sample_document(Layout::Compact),
        R"({"name":"a.pdf","span":[0,18446744073709551615],"empty_list":[],"empty_object":{},)"
        R"("nested":[{"ok":true,"none":null,"x":-12.5,"i":-7}]})");
}

TEST(JsonTest, PrettyLayoutIndentsTwoSpacesPerLevel)
{
    // Empty containers stay closed on their line, and no line break follows the last brace.
    EXPECT_EQ(sample_document(Layout::Pretty),
        "{\n"
        "  \"name\": \"a.pdf\",\n"
        "  \"span\": [\n"
        "    0,\n"
        "    18446744073709551615\n"
        "  ],\n"
        "  \"empty_list\": [],\n"
        "  \"empty_object\": {},\n"
        "  \"nested\": [\n"
        "    {\n"
        "      \"ok\": true,\n"
        "      \"none\": null,\n"
        "      \"x\": -12.5,\n"
        "      \"i\": -7\n"
        "    }\n"
        "  ]\n"
        "}");
}

TEST(JsonTest, TopLevelEmptyContainersStayOnOneLine)
{
    for (auto layout : {Layout::Compact, Layout::Pretty}) {
        std::string text;
        StringSink sink(text);
        Writer writer(sink, layout);
        writer.begin_array();
        writer.end_array();
        // Neither layout adds a line break at the end.
        EXPECT_EQ(text, "[]");
    }
}

TEST(JsonTest, ValueObjectsWriteMembersInByteOrderOfKeys)
{
    // Set in the order width, height, output, inner, list, and written sorted, so the output does
    // not depend on the order of the calls.
    auto value = Value::object();
    value.set("width", 10);
    value.set("height", 20);
    value.set("output", "out.png");
    // Byte order puts upper case before lower case and ASCII before UTF-8.
    auto inner = Value::object();
    // set can be chained. The keys sort by first byte: B is 42, b is 62 and the accented letter
    // starts with C3 in hex.
    inner.set("\xC3\xA9", 1).set("b", 2).set("B", 3);
    value.set("inner", std::move(inner));
    value.set("width", 11); // replaces, keeps one member
    // The double 1.0 keeps its ".0" in the output, while the integers above are written without
    // one.
    value.set("list", Value::array().push(1.0).push(nullptr).push(true));

    std::string text;
    StringSink sink(text);
    Writer writer(sink, Layout::Compact);
    value.write(writer);
    EXPECT_EQ(text,
        "{\"height\":20,\"inner\":{\"B\":3,\"b\":2,\"\xC3\xA9\":1},\"list\":[1.0,null,true],"
        "\"output\":\"out.png\",\"width\":11}");
}

} // namespace
} // namespace quorven::core::json

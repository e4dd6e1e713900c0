#include <quorven/raw/text.h>

#include <quorven/raw/parser.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quorven::raw {
namespace {

TEST(ObjectTextTest, Reals)
{
    struct Case {
        double value;
        std::string_view text;
    };
    Case const cases[] = {
        {3.0, "3.0"},
        {0.5, "0.5"},
        {-0.0, "-0.0"},
        {1e20, "100000000000000000000.0"},
        {1e-7, "0.0000001"},
        {0.1, "0.1"},
        {-12.375, "-12.375"},
        {9.223372036854776e18, "9223372036854775808.0"},
        {std::numeric_limits<double>::infinity(), "0.0"},
        {-std::numeric_limits<double>::infinity(), "0.0"},
        {std::nan(""), "0.0"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(object::write_real(c.value), c.text);
    }
    EXPECT_EQ(object::write_real(1.7976931348623157e308).size(), 311u);
}

TEST(ObjectTextTest, NamesAndStrings)
{
    EXPECT_EQ(object::write_name(as_bytes("A B")), "/A#20B");
    EXPECT_EQ(object::write_name(as_bytes("#/")), "/#23#2F");
    EXPECT_EQ(object::write_name(as_bytes("")), "/");
    EXPECT_EQ(object::write_name(Bytes {0xE9, '~', '!'}), "/#E9~!");

    Bytes const tricky {'a', '(', 'b', ')', '\\', 0x00};
    EXPECT_EQ(object::write_syntax(String {tricky, false}), "(a\\(b\\)\\\\\\000)");
    EXPECT_EQ(
        object::write_syntax(String {Bytes {0xE9, '\n', '\t', '\r', '\b', '\f'}, false}), "(\\351\\n\\t\\r\\b\\f)");
    EXPECT_EQ(object::write_syntax(String {to_bytes("ab"), true}), "<6162>");
    EXPECT_EQ(object::write_syntax(String {{}, true}), "<>");
}

TEST(ObjectTextTest, Containers)
{
    auto parse = [](std::string_view text) {
        Lexer lexer {as_bytes(text)};
        return document::parse_value(lexer, 0).value();
    };
    EXPECT_EQ(object::write_syntax(parse("[]").value), "[]");
    EXPECT_EQ(object::write_syntax(parse("<<>>").value), "<< >>");
    EXPECT_EQ(object::write_syntax(parse("[1 -2 (x) /N 3 0 R null true]").value), "[1 -2 (x) /N 3 0 R null true]");

    Stream stream;
    stream.dict = parse("<< /Length 120 /Filter /FlateDecode >>").as_dict()->entries.empty()
        ? Dict {}
        : *parse("<< /Length 120 /Filter /FlateDecode >>").as_dict();
    stream.data_start = 100;
    stream.data_end = 220;
    EXPECT_EQ(object::write_syntax(stream), "<< /Length 120 /Filter /FlateDecode >> stream[120 bytes]");
    EXPECT_EQ(object::write_reference({12, 0}), "12 0 R");
}

TEST(ObjectTextTest, DictGetTakesTheFirstEntry)
{
    Lexer lexer {as_bytes("<< /Type /A /Type /B /A#20B 1 >>")};
    auto const value = document::parse_value(lexer, 0).value();
    Dict const& dict = *value.as_dict();
    ASSERT_NE(object::dict_get(dict, "Type"), nullptr);
    EXPECT_TRUE(object::dict_get(dict, "Type")->is_name("A"));
    EXPECT_NE(object::dict_get(dict, "A B"), nullptr);
    EXPECT_EQ(object::dict_get(dict, "A#20B"), nullptr);
    EXPECT_EQ(object::dict_get(dict, "type"), nullptr);
}

TEST(ObjectTextTest, TextLossy)
{
    EXPECT_EQ(object::text_lossy(as_bytes("plain")), "plain");
    EXPECT_EQ(object::text_lossy(as_bytes("caf\xC3\xA9")), "caf\xC3\xA9");
    EXPECT_EQ(object::text_lossy(Bytes {'a', 0xE9, 'b'}),
        "a\xEF\xBF\xBD"
        "b");
    EXPECT_EQ(object::text_lossy(Bytes {0xE2, 0x82}), "\xEF\xBF\xBD");
    EXPECT_EQ(object::text_lossy(Bytes {0xED, 0xA0, 0x80}), "\xEF\xBF\xBD"); // A surrogate is not UTF-8.
}

} // namespace
} // namespace quorven::raw

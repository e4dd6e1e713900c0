#include "xref/xref.h"

#include "xref_fixtures.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <optional>
#include <string>
#include <vector>

namespace quorven::raw {
namespace {

using xref_fixtures::entry_line;
using xref_fixtures::find_kind;
using xref_fixtures::kinds;
using Kind = RawDiagnosticKind;

// What a test expects of one entry.
struct Expect {
    std::uint32_t number = 0;
    char kind = 'n'; // 'n' in use, 'f' free, 'c' compressed
    std::uint64_t field = 0; // offset, next free number, or stream number
    std::uint16_t generation = 0; // generation, or index for 'c'
};

void expect_entries(std::vector<XrefEntry> const& entries, std::vector<Expect> const& expected)
{
    ASSERT_EQ(entries.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        XrefEntry const& entry = entries[i];
        Expect const& want = expected[i];
        EXPECT_EQ(entry.number, want.number);
        switch (want.kind) {
        case 'n':
            ASSERT_NE(entry.in_use(), nullptr);
            EXPECT_EQ(entry.in_use()->offset, want.field);
            EXPECT_EQ(entry.generation, want.generation);
            break;
        case 'f':
            ASSERT_TRUE(entry.is_free());
            EXPECT_EQ(std::get<EntryFree>(entry.kind).next, want.field);
            EXPECT_EQ(entry.generation, want.generation);
            break;
        default:
            ASSERT_NE(entry.compressed(), nullptr);
            EXPECT_EQ(entry.compressed()->stream, want.field);
            EXPECT_EQ(entry.compressed()->index, want.generation);
            EXPECT_EQ(entry.generation, 0);
            break;
        }
    }
}

struct TableCase {
    char const* name;
    // Everything after "xref".
    std::string body;
    std::vector<Expect> entries;
    std::vector<Kind> diagnostics;
    bool has_trailer = true;
};

TEST(XrefTableTest, ChecksTheLayoutOfEveryEntry)
{
    std::string const trailer = "trailer\n<< /Size 3 >>\n";
    TableCase const cases[] = {
        {"sound", "\n0 3\n" + entry_line(0, 65535, 'f') + entry_line(17, 0, 'n') + entry_line(99, 2, 'n') + trailer,
            {{0, 'f', 0, 65535}, {1, 'n', 17, 0}, {2, 'n', 99, 2}}, {}},
        {"two subsections", "\n0 1\n" + entry_line(0, 65535, 'f') + "5 1\n" + entry_line(40, 0, 'n') + trailer,
            {{0, 'f', 0, 65535}, {5, 'n', 40, 0}}, {}},
        {"nine-digit offset", "\n1 1\n000000017 00000 n\r\n" + trailer, {{1, 'n', 17, 0}}, {Kind::XrefEntryMalformed}},
        {"two spaces", "\n1 1\n0000000017  00000 n\r\n" + trailer, {{1, 'n', 17, 0}}, {Kind::XrefEntryMalformed}},
        {"lone LF", "\n1 1\n0000000017 00000 n\n" + trailer, {{1, 'n', 17, 0}}, {Kind::XrefEntryMalformed}},
        {"SP LF", "\n1 1\n0000000017 00000 n \n" + trailer, {{1, 'n', 17, 0}}, {}},
        {"SP CR", "\n1 1\n0000000017 00000 n \r" + trailer, {{1, 'n', 17, 0}}, {}},
        {"generation too large", "\n1 1\n0000000017 99999 n\r\n" + trailer, {{1, 'n', 17, 65535}},
            {Kind::XrefEntryMalformed}},
        {"negative in-use offset dropped", "\n1 2\n-000000017 00000 n\r\n" + entry_line(30, 0, 'n') + trailer,
            {{2, 'n', 30, 0}}, {Kind::XrefEntryMalformed}},
        {"free entry with a negative next", "\n1 1\n-000000003 00001 f\r\n" + trailer, {{1, 'f', 0, 1}}, {}},
        {"free entry with a next", "\n0 1\n0000000004 00001 f\r\n" + trailer, {{0, 'f', 4, 1}}, {}},
        {"short subsection", "\n4 3\n" + entry_line(10, 0, 'n') + entry_line(20, 0, 'n') + trailer,
            {{4, 'n', 10, 0}, {5, 'n', 20, 0}}, {Kind::XrefSubsectionShort}},
        {"number passes 32 bits", "\n4294967295 2\n" + entry_line(10, 0, 'n') + entry_line(20, 0, 'n') + trailer,
            {{4294967295u, 'n', 10, 0}}, {Kind::XrefSubsectionShort, Kind::XrefTableMalformed, Kind::TrailerMissing},
            false},
        {"count too large, next subsection read", "\n0 -1\n2 1\n" + entry_line(10, 0, 'n') + trailer, {{2, 'n', 10, 0}},
            {Kind::XrefTableMalformed}},
        {"garbage instead of a header", "\n/Foo\n" + trailer, {}, {Kind::XrefTableMalformed, Kind::TrailerMissing},
            false},
        {"header of one integer", "\n0 x\n" + trailer, {}, {Kind::XrefTableMalformed, Kind::TrailerMissing}, false},
        {"data ends", "\n0 1\n" + entry_line(0, 65535, 'f'), {{0, 'f', 0, 65535}},
            {Kind::XrefTableMalformed, Kind::TrailerMissing}, false},
        {"trailer without dictionary", "\n0 0\ntrailer\n[1]\n", {}, {Kind::TrailerMissing}, false},
        {"comments between tokens", "\n%c\n1 1 %c\n" + entry_line(17, 0, 'n') + "%c\n" + trailer, {{1, 'n', 17, 0}},
            {}},
    };
    for (TableCase const& c : cases) {
        SCOPED_TRACE(c.name);
        std::string const text = "xref" + c.body;
        RawDiagnostics diagnostics;
        auto const section = xref::parse_section(as_bytes(text), 0, diagnostics);
        ASSERT_TRUE(section.has_value());
        EXPECT_TRUE(std::holds_alternative<SectionTable>(section->kind));
        EXPECT_EQ(section->start, 0u);
        expect_entries(section->entries, c.entries);
        EXPECT_EQ(kinds(diagnostics), c.diagnostics);
        EXPECT_EQ(section->trailer.has_value(), c.has_trailer);
    }
}

TEST(XrefTableTest, PayloadsAndSpans)
{
    // Entry 3 has two spaces after its offset: reason "separators".
    std::string const text
        = "xref\n3 3\n0000000017  00000 n\r\n" + entry_line(20, 0, 'n') + "trailer\n<< /Prev 5 /XRefStm 77 >>";
    RawDiagnostics diagnostics;
    auto const section = xref::parse_section(as_bytes(text), 0, diagnostics);
    ASSERT_TRUE(section.has_value());
    ASSERT_EQ(kinds(diagnostics), (std::vector {Kind::XrefEntryMalformed, Kind::XrefSubsectionShort}));

    auto const& malformed = std::get<payload::EntryMalformed>(diagnostics[0].payload);
    EXPECT_EQ(malformed.reason, EntryLayout::Separators);
    EXPECT_EQ(malformed.number, 3u);
    EXPECT_EQ(diagnostics[0].span, (Span {9, 28}));
    ASSERT_TRUE(section->entries[0].span.has_value());
    EXPECT_EQ(*section->entries[0].span, (Span {9, 28}));

    auto const& short_by = std::get<payload::SubsectionShort>(diagnostics[1].payload);
    EXPECT_EQ(short_by.first, 3u);
    EXPECT_EQ(short_by.declared, 3u);
    EXPECT_EQ(short_by.read, 2u);
    // From the subsection's first number to the end of the last entry.
    EXPECT_EQ(diagnostics[1].span, (Span {5, 48}));

    ASSERT_TRUE(section->prev.has_value());
    EXPECT_EQ(section->prev->value, 5);
    EXPECT_EQ(text.substr(section->prev->span.start, section->prev->span.size()), "5");
    ASSERT_TRUE(section->xref_stm.has_value());
    EXPECT_EQ(section->xref_stm->value, 77);
    EXPECT_EQ(section->end, text.size());
}

TEST(XrefTableTest, WhereNoTableStarts)
{
    struct Case {
        char const* name;
        std::string text;
        std::uint64_t offset;
        std::optional<std::uint64_t> start;
    };
    Case const cases[] = {
        {"white-space before xref", "  \r\nxref\n0 0\ntrailer<<>>", 0, 4},
        {"xref at the end of the data", "xref", 0, 0},
        {"xref followed by a digit", "xref0 0\ntrailer<<>>", 0, std::nullopt},
        {"offset past the end", "xref\n", 50, std::nullopt},
        {"huge offset", "xref\n", ~std::uint64_t {0}, std::nullopt},
        {"only white-space", "xref\n   ", 5, std::nullopt},
        {"an ordinary object", "1 0 obj\n<< /Type /Page >>\nendobj\n", 0, std::nullopt},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        RawDiagnostics diagnostics;
        auto const section = xref::parse_section(as_bytes(c.text), c.offset, diagnostics);
        ASSERT_EQ(section.has_value(), c.start.has_value());
        if (section) {
            EXPECT_EQ(section->start, *c.start);
        } else {
            EXPECT_TRUE(diagnostics.empty());
        }
    }
}

// A cross-reference stream object with raw (unfiltered) data.
std::string stream_object(std::string const& dict, std::string const& data)
{
    return "7 0 obj\n<< /Type /XRef /Length " + std::to_string(data.size()) + " " + dict + " >>\nstream\n" + data
        + "\nendstream\nendobj\n";
}

std::string bytes_of(std::initializer_list<int> values)
{
    std::string text;
    for (int value : values) {
        text += static_cast<char>(value);
    }
    return text;
}

struct StreamCase {
    char const* name;
    std::string dict;
    std::string data;
    std::vector<Expect> entries;
    std::vector<Kind> diagnostics;
    std::string reason = {};
};

TEST(XrefStreamTest, ReadsRowsAndReportsEveryMalformation)
{
    std::string const rows = bytes_of({0, 0, 5, 0xFF, 1, 0, 15, 0, 2, 0, 9, 3});
    StreamCase const cases[] = {
        {"Size", "/W [1 2 1] /Size 3", rows, {{0, 'f', 5, 255}, {1, 'n', 15, 0}, {2, 'c', 9, 3}}, {}},
        {"Index pairs run on", "/W [1 2 1] /Index [4 1 10 2]", rows,
            {{4, 'f', 5, 255}, {10, 'n', 15, 0}, {11, 'c', 9, 3}}, {}},
        {"empty Index", "/W [1 2 1] /Index [] /Size 3", rows, {}, {}},
        {"type width 0 means in use", "/W [0 2 0] /Size 2", bytes_of({0, 15, 1, 0}),
            {{0, 'n', 15, 0}, {1, 'n', 256, 0}}, {}},
        {"generation saturates", "/W [1 1 4] /Size 1", bytes_of({1, 9, 0, 1, 0, 0}), {{0, 'n', 9, 65535}}, {}},
        {"unknown type skipped", "/W [1 2 1] /Size 3", bytes_of({0, 0, 5, 0, 3, 0, 15, 0, 1, 0, 9, 0}),
            {{0, 'f', 5, 0}, {2, 'n', 9, 0}}, {Kind::XrefStreamBadEntryType}},
        {"W of two integers", "/W [1 2] /Size 3", rows, {}, {Kind::XrefStreamMalformed},
            "/W is missing or is not three integers from 0 to 8"},
        {"W wider than 8", "/W [1 9 1] /Size 1", rows, {}, {Kind::XrefStreamMalformed},
            "/W is missing or is not three integers from 0 to 8"},
        {"no W", "/Size 3", rows, {}, {Kind::XrefStreamMalformed},
            "/W is missing or is not three integers from 0 to 8"},
        {"odd Index", "/W [1 2 1] /Index [0 5 10]", rows, {}, {Kind::XrefStreamMalformed},
            "/Index is missing, odd or not integers"},
        {"no Index and no Size", "/W [1 2 1]", rows, {}, {Kind::XrefStreamMalformed},
            "/Index is missing, odd or not integers"},
        {"widths all 0", "/W [0 0 0] /Size 3", rows, {}, {Kind::XrefStreamMalformed}, "all /W widths are 0"},
        {"negative pair skipped", "/W [1 2 1] /Index [-1 1 0 1 5 -2 6 1]", rows, {{0, 'f', 5, 255}, {6, 'n', 15, 0}},
            {Kind::XrefStreamMalformed, Kind::XrefStreamMalformed}, "/Index has a negative or too large number"},
        {"data too short", "/W [1 2 1] /Size 5", rows, {{0, 'f', 5, 255}, {1, 'n', 15, 0}, {2, 'c', 9, 3}},
            {Kind::XrefStreamMalformed}, "data is shorter than /Index describes"},
        {"huge count stops at the data's end", "/W [1 2 1] /Index [0 9223372036854775807]", rows,
            {{0, 'f', 5, 255}, {1, 'n', 15, 0}, {2, 'c', 9, 3}}, {Kind::XrefStreamMalformed},
            "data is shorter than /Index describes"},
        {"number passes 32 bits", "/W [1 2 1] /Index [4294967295 3 0 1]", rows,
            {{4294967295u, 'f', 5, 255}, {0, 'n', 15, 0}}, {}},
        {"Filter not a name", "/W [1 2 1] /Size 3 /Filter 5", rows, {}, {Kind::XrefStreamMalformed},
            "/Filter is invalid"},
    };
    for (StreamCase const& c : cases) {
        SCOPED_TRACE(c.name);
        std::string const text = "%PDF-1.5\n" + stream_object(c.dict + " /Prev 1234", c.data);
        RawDiagnostics diagnostics;
        auto const section = xref::parse_section(as_bytes(text), 9, diagnostics);
        ASSERT_TRUE(section.has_value());
        ASSERT_TRUE(std::holds_alternative<SectionStream>(section->kind));
        EXPECT_EQ(std::get<SectionStream>(section->kind).object, (ObjRef {7, 0}));
        EXPECT_EQ(section->start, 9u);
        EXPECT_EQ(section->end, text.size() - 1);
        EXPECT_FALSE(section->xref_stm.has_value());
        // Damage never loses the chain.
        ASSERT_TRUE(section->prev.has_value());
        EXPECT_EQ(section->prev->value, 1234);
        ASSERT_TRUE(section->trailer.has_value());
        expect_entries(section->entries, c.entries);
        EXPECT_EQ(kinds(diagnostics), c.diagnostics);
        if (!c.reason.empty()) {
            ASSERT_FALSE(diagnostics.empty());
            EXPECT_EQ(std::get<payload::Text>(diagnostics.back().payload).text, c.reason);
        }
        for (XrefEntry const& entry : section->entries) {
            EXPECT_FALSE(entry.span.has_value());
        }
    }
}

TEST(XrefStreamTest, BadEntryTypePayloadAndSpans)
{
    std::string const data = bytes_of({7, 0, 1});
    std::string const text = stream_object("/W [1 1 1] /Index [12 1]", data);
    RawDiagnostics diagnostics;
    auto const section = xref::parse_section(as_bytes(text), 0, diagnostics);
    ASSERT_TRUE(section.has_value());
    ASSERT_EQ(diagnostics.size(), 1u);
    auto const& bad = std::get<payload::BadEntryType>(diagnostics[0].payload);
    EXPECT_EQ(bad.number, 12u);
    EXPECT_EQ(bad.type, 7u);
    // The stream's data.
    std::uint64_t const data_start = text.find("stream\n") + 7;
    EXPECT_EQ(diagnostics[0].span, (Span {data_start, data_start + 3}));
}

TEST(XrefStreamTest, DecodesFlateAndReportsTruncation)
{
    std::string const rows = bytes_of({1, 0, 15, 0, 1, 0, 30, 0});
    std::string packed(compressBound(rows.size()), '\0');
    uLongf packed_size = packed.size();
    ASSERT_EQ(compress(reinterpret_cast<Bytef*>(packed.data()), &packed_size,
                  reinterpret_cast<Bytef const*>(rows.data()), rows.size()),
        Z_OK);
    packed.resize(packed_size);

    RawDiagnostics whole_found;
    std::string const whole = stream_object("/W [1 2 1] /Size 2 /Filter /FlateDecode", packed);
    auto const section = xref::parse_section(as_bytes(whole), 0, whole_found);
    ASSERT_TRUE(section.has_value());
    expect_entries(section->entries, {{0, 'n', 15, 0}, {1, 'n', 30, 0}});
    EXPECT_TRUE(whole_found.empty());

    // Without its last bytes (the Adler-32) the data decodes only in part.
    RawDiagnostics cut_found;
    std::string const cut
        = stream_object("/W [1 2 1] /Size 2 /Filter /FlateDecode", packed.substr(0, packed.size() - 4));
    auto const partial = xref::parse_section(as_bytes(cut), 0, cut_found);
    ASSERT_TRUE(partial.has_value());
    RawDiagnostic const* incomplete = find_kind(cut_found, Kind::XrefStreamMalformed);
    ASSERT_NE(incomplete, nullptr);
    EXPECT_EQ(std::get<payload::Text>(incomplete->payload).text, "stream data could not be decoded completely");
}

TEST(XrefStreamTest, OtherObjectsAreNoSection)
{
    std::string const cases[] = {
        "7 0 obj\n<< /Type /ObjStm /Length 0 >>\nstream\n\nendstream\nendobj\n",
        "7 0 obj\n<< /Type /XRef >>\nendobj\n",
        "7 0 obj\n<< /Type (XRef) /Length 0 >>\nstream\n\nendstream\nendobj\n",
    };
    for (std::string const& text : cases) {
        SCOPED_TRACE(text);
        RawDiagnostics diagnostics;
        EXPECT_FALSE(xref::parse_section(as_bytes(text), 0, diagnostics).has_value());
        EXPECT_TRUE(diagnostics.empty());
    }
}

} // namespace
} // namespace quorven::raw

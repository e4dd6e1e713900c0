/*
 * Checks the search for "number generation obj" headers in raw bytes, and the token-start test
 * beside it. The scan returns the headers in file order together with an index from object number
 * to places in that list. The cases cover which spellings count, how repeated numbers are kept,
 * and that a very long run of digits is read as one number.
 */
#include "scan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorven::raw {
namespace {

struct ScanCase {
    char const* name;
    std::string text;
    // Expected (start, end, number, generation) of every header found.
    std::vector<ScannedHeader> headers;
};

// Compares all four fields. Start is the offset of the first digit and end lies one past the "j"
// of obj, so "12 0 obj" spans 0 to 8.
bool same(ScannedHeader const& a, ScannedHeader const& b)
{
    return a.start == b.start && a.end == b.end && a.number == b.number && a.generation == b.generation;
}

TEST(ScanTest, AcceptsOnlyWellFormedObjectHeaders)
{
    // Limits apply to the value, not the number of digits: thirteen digits with leading zeros are
    // fine, 4294967296 is one too many for 32 bits. In the last case "x2 0 obj" is refused, yet
    // the scan goes on and finds the header at 24.
    ScanCase const cases[] = {
        {"spaces", "12 0 obj", {{0, 8, 12, 0}}},
        {"line ends", "12\n0\r\nobj", {{0, 9, 12, 0}}},
        {"delimiter after obj", "x\n7 3 obj<<>>", {{2, 9, 7, 3}}},
        {"delimiter before the number", "(5 0 obj", {{1, 8, 5, 0}}},
        {"leading zeros", "0000000000012 00000 obj ", {{0, 23, 12, 0}}},
        {"largest numbers", "4294967295 4294967295 obj", {{0, 25, 4294967295u, 4294967295u}}},
        {"no white-space before obj", "12 0obj", {}},
        {"letter before the number", "a12 0 obj", {}},
        {"letter after obj", "12 0 objx", {}},
        {"number overflows", "4294967296 0 obj", {}},
        {"generation overflows", "1 4294967296 obj", {}},
        {"comment between the parts", "1 0 %c\nobj", {}},
        {"signed number", "+1 0 obj", {}},
        {"one number only", "\n0 obj", {}},
        {"several, one rejected", "1 0 obj\nendobj\nx2 0 obj\n3 1 obj", {{0, 7, 1, 0}, {24, 31, 3, 1}}},
    };
    for (ScanCase const& c : cases) {
        SCOPED_TRACE(c.name);
        ScannedHeaders const scanned = scan::scan_object_headers(as_bytes(c.text));
        // Has to stop the test on a mismatch, since the loop indexes both lists.
        ASSERT_EQ(scanned.headers.size(), c.headers.size());
        for (std::size_t i = 0; i < c.headers.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_TRUE(same(scanned.headers[i], c.headers[i]));
        }
    }
}

TEST(ScanTest, MapsEachNumberToItsHeadersInFileOrder)
{
    std::string const text = "1 0 obj 2 0 obj 1 0 obj 1 1 obj";
    ScannedHeaders const scanned = scan::scan_object_headers(as_bytes(text));
    ASSERT_EQ(scanned.headers.size(), 4u);
    // Copies the span into a vector because std::span has no equality operator.
    auto const positions = [&scanned](std::uint32_t number) {
        std::span<std::uint64_t const> const found = scanned.positions_of(number);
        return std::vector<std::uint64_t>(found.begin(), found.end());
    };
    // Positions are indexes into the header list, not byte offsets. The generation plays no part,
    // so "1 1 obj" is listed under 1 too.
    EXPECT_EQ(positions(1), (std::vector<std::uint64_t> {0, 2, 3}));
    EXPECT_EQ(positions(2), (std::vector<std::uint64_t> {1}));
    EXPECT_TRUE(positions(3).empty());
}

TEST(ScanTest, LongDigitRunsStayLinear)
{
    // A megabyte of zeros before "0 obj" is one header, read in one pass.
    std::string const text = std::string(1 << 20, '0') + " 0 obj";
    // Trying again from each digit would cost about half a million million steps on this input.
    ScannedHeaders const scanned = scan::scan_object_headers(as_bytes(text));
    ASSERT_EQ(scanned.headers.size(), 1u);
    EXPECT_EQ(scanned.headers[0].number, 0u);
}

TEST(ScanTest, TokenStart)
{
    std::string const text = "a b/c";
    struct Case {
        std::uint64_t position;
        bool expected;
    };
    // A token starts on a regular character at the beginning or after white-space or a delimiter.
    // The slash at 3 is itself a delimiter, and the c after it starts a token. Position 5 is the
    // end of the text; it and anything beyond give false.
    Case const cases[] = {{0, true}, {1, false}, {2, true}, {3, false}, {4, true}, {5, false}, {6, false}, {99, false}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.position);
        EXPECT_EQ(scan::at_token_start(as_bytes(text), c.position), c.expected);
    }
}

} // namespace
} // namespace quorven::raw

/*
 * Runs `header::find_header` over small in-memory files and checks the offset, version and
 * diagnostics it gives. A row without an offset expects `MissingHeader` and nothing else. A row
 * with one expects the eight bytes from `%` to the minor digit, plus a `HeaderNotAtStart`
 * diagnostic if they do not begin the file.
 */
#include "header.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quorven::raw {
namespace {

struct HeaderCase {
    char const* name;
    std::string text;
    // Nothing: MissingHeader.
    std::optional<std::uint64_t> offset;
    std::uint8_t major = 0;
    std::uint8_t minor = 0;
};

TEST(HeaderTest, FindsTheFirstValidHeaderInTheFirstKilobyte)
{
    // The window is 1024 bytes and only the five-byte marker must fit in it: 1019 + 5 = 1024 is
    // found although the version lies beyond, while 1020 + 5 = 1025 is not.
    HeaderCase const cases[] = {
        {"at byte 0", "%PDF-1.7\n%\xE2\xE3\n", 0, 1, 7},
        {"after junk", "junk\n%PDF-1.7\n", 5, 1, 7},
        {"invalid version skipped", "%PDF-A.B\n" + std::string(11, ' ') + "%PDF-2.0\n", 20, 2, 0},
        {"marker ends at the window edge", std::string(1019, ' ') + "%PDF-1.4" + std::string(973, ' '), 1019, 1, 4},
        {"marker passes the window edge", std::string(1020, ' ') + "%PDF-1.4" + std::string(972, ' '), std::nullopt},
        {"empty file", "", std::nullopt},
        {"fewer than five bytes", "%PDF", std::nullopt},
        {"version cut by the end", "%PDF-1.", std::nullopt},
        {"no full stop", "%PDF-17\n", std::nullopt},
    };
    for (HeaderCase const& c : cases) {
        SCOPED_TRACE(c.name);
        RawDiagnostics diagnostics;
        auto const header = header::find_header(as_bytes(c.text), diagnostics);
        // Stops before the checks below, which would dereference an empty offset.
        if (!c.offset) {
            ASSERT_FALSE(header.has_value());
            EXPECT_EQ(header.error(), RawLoadError::MissingHeader);
            EXPECT_TRUE(diagnostics.empty());
            continue;
        }
        ASSERT_TRUE(header.has_value());
        EXPECT_EQ(header->offset, *c.offset);
        EXPECT_EQ(header->end, *c.offset + 8);
        EXPECT_EQ(header->major, c.major);
        EXPECT_EQ(header->minor, c.minor);
        if (*c.offset == 0) {
            EXPECT_TRUE(diagnostics.empty());
        } else {
            ASSERT_EQ(diagnostics.size(), 1u);
            EXPECT_EQ(diagnostics[0].kind, RawDiagnosticKind::HeaderNotAtStart);
            EXPECT_EQ(std::get<payload::Number>(diagnostics[0].payload).value, *c.offset);
            EXPECT_EQ(diagnostics[0].span, (Span {*c.offset, *c.offset + 8}));
        }
    }
}

} // namespace
} // namespace quorven::raw

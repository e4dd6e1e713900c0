/*
 * Checks node_id::parse from three sides: texts it accepts, with the exact target each gives;
 * texts it refuses, with the error they carry; and targets that core::target_key writes as text
 * and parse must read back. The three tables share no state, so a new form of id wants rows in all
 * of them. Each loop puts the current id in a SCOPED_TRACE, so a failure names the row it came
 * from.
 */
#include <quorven/cli/node_id.h>

#include "cli_printers.h"

#include <gtest/gtest.h>

#include <optional>

namespace quorven::cli {
namespace {

using core::BoxKind;
using core::ResourceKind;
using core::SelectionTarget;
using T = SelectionTarget;

TEST(NodeIdTest, AcceptedIds)
{
    struct Case {
        char const* text;
        SelectionTarget expected;
    };
    // Rows at the ends of a range pin the integer widths: a page goes up to 4294967295, the second
    // number of obj up to 65535, and the last number of mc is signed with 32 bits. The lowest
    // value is spelled -2147483647 - 1 because 2147483648 does not fit an int before the minus is
    // applied.
    Case const cases[] = {
        {"doc", T::Document {}},
        {"trailer", T::Trailer {}},
        {"group:0", T::Group {0}},
        {"obj:12:65535", T::Object {{12, 65535}}},
        {"rev:2", T::Revision {2}},
        {"page:0", T::Page {0}},
        // A "+" and leading zeros name the same page.
        {"page:+3", T::Page {3}},
        {"page:003", T::Page {3}},
        {"page:4294967295", T::Page {4294967295U}},
        {"box:0:crop", T::PageBox {0, BoxKind::CropBox}},
        {"box:1:art", T::PageBox {1, BoxKind::ArtBox}},
        {"struct:12:0", T::StructElem {{12, 0}}},
        {"mc:0:-1", T::MarkedContent {0, -1}},
        {"mc:0:+7", T::MarkedContent {0, 7}},
        {"mc:0:-2147483648", T::MarkedContent {0, -2147483647 - 1}},
        {"mc:0:2147483647", T::MarkedContent {0, 2147483647}},
        {"artifact:3:2", T::Artifact {3, 2}},
        {"op:0:41", T::Operator {0, 41}},
        {"glyph:0:41:2", T::Glyph {0, 41, 2}},
        {"res:7:0:Font:F1", T::Resource {{7, 0}, ResourceKind::Font, "F1"}},
        // The name is the rest of the text, colons included.
        {"res:7:0:Font:F1:extra", T::Resource {{7, 0}, ResourceKind::Font, "F1:extra"}},
        {"res:7:0:Properties: ", T::Resource {{7, 0}, ResourceKind::Properties, " "}},
        {"diag:0", T::Diagnostic {0}},
        {"val:0", T::Finding {0}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        auto const parsed = node_id::parse(c.text);
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(*parsed, c.expected);
    }
}

TEST(NodeIdTest, RefusedIdsCarryTheWholeText)
{
    // Several rows miss an accepted one by a single step: 4294967296, 65536 and 2147483648 are one
    // past their limits, "page:+" has a sign without digits, "obj:12" lacks a field and "page:0:0"
    // has one too many. Box names are matched by case, so crop passes and Crop does not.
    char const* const cases[] = {
        "",
        "doc:",
        "doc:0",
        "Page:0",
        "PAGE:0",
        "page",
        "page:",
        "page:-1",
        "page: 3",
        "page:3x",
        "page:+",
        "page:++3",
        "page:4294967296",
        "page:0:0",
        "obj:12",
        "obj:12:65536",
        "obj:-1:0",
        "mc:0:2147483648",
        "mc:0:-2147483649",
        "mc:0:-",
        "mc:-1:0",
        "box:0:Crop",
        "box:0:CropBox",
        "box:0",
        "glyph:0:41",
        "glyph:0:41:2:0",
        "res:7:0:font:F1",
        "res:7:0:Font:",
        "res:7:0:Font",
        "struct:1:0x1",
        "val:",
        "diag:0:0",
        "unknown:1",
    };
    for (auto const* text : cases) {
        SCOPED_TRACE(text);
        auto const parsed = node_id::parse(text);
        ASSERT_FALSE(parsed.has_value());
        // The error holds the full id, not the field that failed: obj:12:65536 comes back whole,
        // not as 65536.
        EXPECT_EQ(parsed.error().text, text);
        EXPECT_EQ(parsed.error().message(), std::string("invalid node id `") + text + "`");
    }
}

// Every key that target_key writes reads back to the same target, and ids in
// a form the writer never produces come back in the writer's form.
TEST(NodeIdTest, RoundTripWithTargetKey)
{
    // MediaBox, BleedBox and TrimBox stand here because the accepted table has the other two
    // boxes. The name "Im:1" contains the separator and must survive the trip.
    SelectionTarget const targets[] = {
        T::Document {},
        T::Trailer {},
        T::Group {4294967295U},
        T::Object {{0, 0}},
        T::Revision {7},
        T::Page {12},
        T::PageBox {0, BoxKind::MediaBox},
        T::PageBox {0, BoxKind::BleedBox},
        T::PageBox {0, BoxKind::TrimBox},
        T::StructElem {{4294967295U, 65535}},
        T::MarkedContent {2, -2147483647 - 1},
        T::Artifact {0, 0},
        T::Operator {1, 2},
        T::Glyph {1, 2, 3},
        T::Resource {{7, 0}, ResourceKind::XObject, "Im:1"},
        T::Resource {{7, 0}, ResourceKind::ColorSpace, "CS0"},
        T::Resource {{7, 0}, ResourceKind::Pattern, "P"},
        T::Resource {{7, 0}, ResourceKind::Shading, "Sh"},
        T::Resource {{7, 0}, ResourceKind::ExtGState, "GS"},
        T::Resource {{7, 0}, ResourceKind::Properties, "MC0"},
        T::Diagnostic {3},
        T::Finding {9},
    };
    for (auto const& target : targets) {
        auto const key = core::target_key(target);
        SCOPED_TRACE(key);
        auto const parsed = node_id::parse(key);
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(*parsed, target);
    }

    // The one key the parser refuses: a resource with an empty name.
    auto const empty_name = core::target_key(T::Resource {{7, 0}, ResourceKind::Font, ""});
    EXPECT_FALSE(node_id::parse(empty_name).has_value());

    // A target stores the number and not its spelling, so page:+03 becomes 3 and is written as
    // page:3.
    EXPECT_EQ(core::target_key(*node_id::parse("page:+03")), "page:3");
    EXPECT_EQ(core::target_key(*node_id::parse("obj:007:+0")), "obj:7:0");
}

} // namespace
} // namespace quorven::cli

/*
 * Pins down how selection targets are written as text and compared. A table pairs targets with the
 * exact key that target_key must give, so a change of prefix, field order or number format fails
 * here. The other tests cover equality, the default target and the lookup of kind words, which
 * must match case and all.
 */
#include <quorven/core/target.h>

#include <gtest/gtest.h>

#include <limits>

namespace quorven::core {
namespace {

TEST(TargetTest, KeyTextOfEveryKind)
{
    using T = SelectionTarget;
    struct Case {
        SelectionTarget target;
        char const* key;
    };
    // Keys join a prefix and the payload with colons. Numbers print in full: the largest page
    // index gives 4294967295, and marked content ids keep their minus sign. A resource name comes
    // last and unescaped, so in "res:7:0:ExtGState:GS:a b" it is all that follows the fourth
    // colon, and an empty name leaves a trailing colon.
    Case const cases[] = {
        {T::Document {}, "doc"},
        {T::Trailer {}, "trailer"},
        {T::Group {4}, "group:4"},
        {T::Object {{12, 0}}, "obj:12:0"},
        {T::Revision {1}, "rev:1"},
        {T::Page {0}, "page:0"},
        {T::Page {std::numeric_limits<std::uint32_t>::max()}, "page:4294967295"},
        {T::PageBox {2, BoxKind::MediaBox}, "box:2:media"},
        {T::PageBox {0, BoxKind::CropBox}, "box:0:crop"},
        {T::PageBox {0, BoxKind::BleedBox}, "box:0:bleed"},
        {T::PageBox {0, BoxKind::TrimBox}, "box:0:trim"},
        {T::PageBox {0, BoxKind::ArtBox}, "box:0:art"},
        {T::StructElem {{7, 65535}}, "struct:7:65535"},
        {T::MarkedContent {0, 3}, "mc:0:3"},
        {T::MarkedContent {1, -1}, "mc:1:-1"},
        {T::MarkedContent {1, std::numeric_limits<std::int32_t>::min()}, "mc:1:-2147483648"},
        {T::Artifact {3, 2}, "artifact:3:2"},
        {T::Operator {0, 41}, "op:0:41"},
        {T::Glyph {0, 41, 2}, "glyph:0:41:2"},
        {T::Resource {{7, 0}, ResourceKind::Font, "F1"}, "res:7:0:Font:F1"},
        {T::Resource {{7, 0}, ResourceKind::ExtGState, "GS:a b"}, "res:7:0:ExtGState:GS:a b"},
        {T::Resource {{7, 0}, ResourceKind::Properties, ""}, "res:7:0:Properties:"},
        {T::Diagnostic {5}, "diag:5"},
        {T::Finding {0}, "val:0"},
    };
    for (auto const& c : cases) {
        // A failed EXPECT_EQ lets the loop go on, so the trace tells which row failed.
        SCOPED_TRACE(c.key);
        EXPECT_EQ(target_key(c.target), c.key);
    }
}

TEST(TargetTest, TargetsCompareByKindAndPayload)
{
    using T = SelectionTarget;
    EXPECT_EQ(SelectionTarget(T::Page {1}), SelectionTarget(T::Page {1}));
    EXPECT_NE(SelectionTarget(T::Page {1}), SelectionTarget(T::Page {2}));
    // Same numbers, different kinds.
    EXPECT_NE(SelectionTarget(T::Object {{1, 0}}), SelectionTarget(T::StructElem {{1, 0}}));
    EXPECT_NE(SelectionTarget(T::Diagnostic {0}), SelectionTarget(T::Finding {0}));
    // Owner and resource kind are equal here, so the name alone must tell the two apart.
    EXPECT_NE(SelectionTarget(T::Resource {{7, 0}, ResourceKind::Font, "F1"}),
        SelectionTarget(T::Resource {{7, 0}, ResourceKind::Font, "F2"}));
    EXPECT_TRUE(SelectionTarget().is<T::Document>());
    ASSERT_NE(SelectionTarget(T::Glyph {1, 2, 3}).get_if<T::Glyph>(), nullptr);
}

TEST(TargetTest, KindWordsReadBackExactly)
{
    // Box words are the lower-case ones used in keys, as in "box:0:trim", while resource words
    // keep their capitals; another casing gives nullopt, not the nearest kind.
    EXPECT_EQ(box_kind_from_word("trim"), BoxKind::TrimBox);
    EXPECT_EQ(box_kind_from_word("Trim"), std::nullopt);
    EXPECT_EQ(resource_kind_from_word("ColorSpace"), ResourceKind::ColorSpace);
    EXPECT_EQ(resource_kind_from_word("colorspace"), std::nullopt);
}

} // namespace
} // namespace quorven::core

/*
 * Tests the lookup of where a selected thing lies on a page, be it a structure element, a
 * rectangle array, an operator, a glyph or marked content. Each test builds a Document in memory,
 * fills in page captures and objects by hand, then asks node_bounds and its smaller helpers for
 * boxes. A target that can't be placed has to give nullopt, not an empty box. Elements find their
 * content through a page and a marked-content number, so builder.mcid and add_sequence have to be
 * given the same pair.
 */
#include <quorven/core/view.h>

#include "structure_fixtures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorven::core::view {
namespace {

using fixtures::TreeBuilder;

raw::Object number(double value)
{
    return raw::Object {value, {}};
}

raw::Object integer(std::int64_t value)
{
    return raw::Object {value, {}};
}

raw::Object name(std::string_view text)
{
    return raw::Object {raw::Name {raw::Bytes(text.begin(), text.end())}, {}};
}

// Stores a dictionary with this one entry under ref. The assignment replaces what ref held before,
// which lets Rectangles reuse object 60 for each of its cases; a second call can't add a second
// key.
void put(Document& document, ObjRef ref, std::string_view key, raw::Object value)
{
    raw::Dict dict;
    dict.entries.push_back({raw::Bytes(key.begin(), key.end()), {}, std::move(value)});
    document.objects.objects[ref] = raw::IndirectObject {raw::Object {std::move(dict), {}}, {}, ref, {}, 0};
}

TEST(NodeBoundsTest, ElementBoxes)
{
    TreeBuilder builder;
    // 0: a Figure painted on pages 1 and 2; 1: a P with a /BBox and no
    // painted content, whose parent 2 names page 3; 4: a Link with an
    // annotation.
    auto const figure = builder.add("Figure");
    builder.mcid(figure, 0, 1);
    builder.mcid(figure, 1, 1);
    builder.mcid(figure, 0, 2);
    auto const section = builder.add("Sect");
    builder[section].effective_page = 3;
    auto const boxed = builder.add("P", section);
    StructAttribute layout;
    layout.bbox = AttributeBox {0, 0, 100, 50};
    builder[boxed].attributes = {layout};
    // This number has a sequence on page 3, but one added without a box, so the bounds have to
    // come from the layout attribute.
    builder.mcid(boxed, 7, 3);
    auto const link = builder.add("Link");
    builder[link].kids.emplace_back(StructKidObject {ObjRef {40, 0}, 0});
    auto const nothing = builder.add("Span");
    // No sequence numbered 9 is added to page 0, so this element has no box, and tag_boxes leaves
    // it out.
    builder.mcid(nothing, 9, 0);
    auto const parent = builder.add("Div");
    auto const child = builder.add("P", parent);
    // Child and parent each have content of their own on page 0. The parent's box has to cover
    // both: {100, 100, 200, 120} and {100, 130, 200, 150} give {100, 100, 200, 150}.
    builder.mcid(child, 3, 0);
    builder.mcid(parent, 4, 0);
    builder[parent].alt = "   ";
    // The two spaces inside this text come out as one in the preview.
    builder[parent].actual_text = "Actual  text";
    builder[child].role = "Para";
    builder[child].standard_type.reset();

    Document document = fixtures::document_with(builder.take(), 4);
    fixtures::add_sequence(document, 1, 0, 0, capture::Box {10, 10, 20, 20});
    fixtures::add_sequence(document, 1, 1, 0, capture::Box {30, 5, 40, 15});
    fixtures::add_sequence(document, 2, 0, 0, capture::Box {0, 0, 500, 500});
    fixtures::add_sequence(document, 3, 7, 0, std::nullopt);
    fixtures::add_sequence(document, 0, 3, 0, capture::Box {100, 100, 200, 120}, std::string(61, 'x'));
    fixtures::add_sequence(document, 0, 4, 0, capture::Box {100, 130, 200, 150});
    put(document, ObjRef {40, 0}, "Rect",
        raw::Object {raw::Array {integer(200), integer(700), integer(100), integer(650)}, {}});

    // node_bounds answers for one page. The two boxes on page 1 unite to x 10..40 and y 5..20,
    // while the larger box on page 2 stays out; element_boxes still lists all three unmerged.
    EXPECT_EQ(node_bounds(document, SelectionTarget::StructElem {fixtures::object_of(figure)}),
        (NodeBounds {1, {10, 5, 40, 20}}));
    EXPECT_EQ(element_boxes(document, figure).size(), 3u);
    EXPECT_EQ(node_bounds(document, SelectionTarget::StructElem {fixtures::object_of(boxed)}),
        (NodeBounds {3, {0, 0, 100, 50}}));
    // The annotation's /Rect is 200 700 100 650, with its corners swapped, and has to come back
    // with the smaller x and y first.
    EXPECT_EQ(node_bounds(document, SelectionTarget::StructElem {fixtures::object_of(link)}),
        (NodeBounds {0, {100, 650, 200, 700}}));
    EXPECT_EQ(node_bounds(document, SelectionTarget::StructElem {fixtures::object_of(nothing)}), std::nullopt);
    EXPECT_EQ(node_bounds(document, SelectionTarget::StructElem {ObjRef {999, 0}}), std::nullopt);

    // Tag boxes: one per element and page, parent and child both, each
    // with its depth; an element without a standard type has an empty one.
    auto const boxes = tag_boxes(document.tags, document, 0);
    // Ends the test on a wrong count, since the lines below index up to boxes[2]. The boxes come
    // in the order link, parent, child.
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0].id, SelectionTarget::StructElem {fixtures::object_of(link)});
    EXPECT_EQ(boxes[1].rect, (Rect {100, 100, 200, 150}));
    EXPECT_EQ(boxes[1].depth, 0u);
    EXPECT_EQ(boxes[1].role_class, order::RoleClass::Group);
    EXPECT_EQ(boxes[2].role, "Para");
    EXPECT_EQ(boxes[2].standard, "");
    EXPECT_EQ(boxes[2].depth, 1u);
    EXPECT_EQ(boxes[2].role_class, order::RoleClass::Other);
    EXPECT_EQ(tag_boxes(document.tags, document, 1).size(), 1u);
    EXPECT_EQ(tag_boxes(document.tags, document, 2)[0].rect, (Rect {0, 0, 500, 500}));

    // Previews: /Alt of spaces gives way to /ActualText; a text of 61
    // characters is cut to 60 with the ellipsis; no text, no preview.
    EXPECT_EQ(element_preview(document.tags, document, parent, 60), "Actual text");
    // The child has no alternative or actual text, so the preview falls back to the text of its
    // sequence. The ellipsis counts towards the limit: 59 characters and the ellipsis make 60,
    // while a limit of 61 leaves the text whole.
    EXPECT_EQ(element_preview(document.tags, document, child, 60), std::string(59, 'x') + "…");
    EXPECT_EQ(element_preview(document.tags, document, child, 61), std::string(61, 'x'));
    EXPECT_EQ(element_preview(document.tags, document, link, 60), std::nullopt);
}

TEST(NodeBoundsTest, Rectangles)
{
    Document document = fixtures::document_with({}, 1);
    struct Case {
        char const* name;
        std::vector<raw::Object> elements;
        std::optional<Rect> rect;
    };
    // Names are dropped and references followed before the numbers are counted, and exactly four
    // make a rectangle. In the first case the y values 1.5 and -4 are put in order, giving {0, -4,
    // 3, 1.5}.
    Case const cases[] = {
        {"four numbers", {integer(0), number(1.5), integer(3), integer(-4)}, Rect {0, -4, 3, 1.5}},
        {"five numbers", {integer(0), integer(1), integer(2), integer(3), integer(4)}, std::nullopt},
        {"three numbers and a name", {integer(0), integer(1), integer(2), name("x")}, std::nullopt},
        {"four numbers and a name", {integer(0), integer(1), name("x"), integer(2), integer(3)}, Rect {0, 1, 2, 3}},
        {"a number through a reference", {integer(0), raw::Object {ObjRef {50, 0}, {}}, integer(2), integer(3)},
            Rect {0, 1, 2, 3}},
        {"a reference to nothing", {integer(0), raw::Object {ObjRef {51, 0}, {}}, integer(2), integer(3)},
            std::nullopt},
    };
    // Object 50 supplies the second number; object 51 is never added, so the case that refers to
    // it is left with three.
    document.objects.objects[ObjRef {50, 0}] = raw::IndirectObject {integer(1), {}, ObjRef {50, 0}, {}, 0};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read_rect(document, raw::Object {raw::Array(c.elements), {}}), c.rect);
        put(document, ObjRef {60, 0}, "Rect", raw::Object {raw::Array(c.elements), {}});
        EXPECT_EQ(object_rect(document, ObjRef {60, 0}), c.rect);
    }
    put(document, ObjRef {61, 0}, "Rect", raw::Object {raw::Null {}, {}});
    EXPECT_EQ(object_rect(document, ObjRef {61, 0}), std::nullopt);
    EXPECT_EQ(object_rect(document, ObjRef {62, 0}), std::nullopt);
    // A null value yields no elements, while a lone value that is no array counts as a single
    // element.
    EXPECT_TRUE(rect_elements(document, raw::Object {raw::Null {}, {}}).empty());
    EXPECT_EQ(rect_elements(document, integer(4)).size(), 1u);
}

TEST(NodeBoundsTest, ContentTargets)
{
    Document document = fixtures::document_with({}, 2);
    document.pages[0].crop_box = {0, 0, 612, 792};
    document.pages[0].boxes.push_back({{0, 0, 600, 800}, BoxOwn {}, BoxKind::MediaBox});
    // Page 1 exists but has no capture, unlike page 9 in the cases, which doesn't exist at all.
    document.captured.set(1, std::nullopt);
    CapturedPage& page = *document.captured.edit(0);
    // Operators: 0 q (nothing), 1 BDC whose sequence painted, 2 Tj of two
    // glyphs, 3 Do of a form that painted nothing, 4 EMC.
    fixtures::add_sequence(document, 0, 5, 1, capture::Box {10, 10, 30, 20}, "ab");
    // Same number 5 as the sequence above, but inside form object 70. Selecting the marked content
    // by number unites both to {10, 10, 60, 60}; mc_box below tells them apart by the form.
    fixtures::add_sequence(document, 0, 5, 1, capture::Box {50, 50, 60, 60}, "", ObjRef {70, 0});
    for (std::uint32_t i = 0; i < 5; ++i) {
        capture::CapturedOp op;
        op.exec_index = i;
        op.name = std::array {"q", "BDC", "Tj", "Do", "EMC"}[i];
        page.ops.push_back(op);
    }
    // The operator owns items 0 and 1, the glyphs of "ab". They divide the box from x 10 to 30, so
    // glyph 1 spans 20..30 and glyph index 2 is past the end.
    page.ops[2].first_item = 0;
    page.ops[2].item_count = 2;
    page.opened_by[1] = 0;
    capture::CapturedForm form;
    form.page_box = capture::Box {0, 0, 5, 5};
    page.forms.push_back(form);
    // Links operator 3 to the form above, whose page_box serves as the bounds because nothing was
    // painted inside.
    page.form_of_do[3] = 0;
    capture::MarkedSequence artifact;
    // Taken before the push_back, so the index equals the position the entry is about to get. The
    // artifact target counts within page.artifacts, which leads to this index, so Artifact {0, 0}
    // is not page.marked[0].
    artifact.index = static_cast<std::uint32_t>(page.marked.size());
    artifact.properties.artifact = capture::ArtifactInfo {};
    artifact.properties.artifact->box = capture::Box {1, 2, 3, 4};
    page.marked.push_back(artifact);
    page.artifacts.push_back(artifact.index);

    struct Case {
        char const* name;
        SelectionTarget target;
        std::optional<NodeBounds> bounds;
    };
    Case const cases[] = {
        {"page", SelectionTarget::Page {0}, NodeBounds {0, {0, 0, 612, 792}}},
        {"a page the document lacks", SelectionTarget::Page {9}, std::nullopt},
        {"page box", SelectionTarget::PageBox {0, BoxKind::MediaBox}, NodeBounds {0, {0, 0, 600, 800}}},
        {"page box not set", SelectionTarget::PageBox {0, BoxKind::TrimBox}, std::nullopt},
        {"q", SelectionTarget::Operator {0, 0}, std::nullopt},
        {"BDC", SelectionTarget::Operator {0, 1}, NodeBounds {0, {10, 10, 30, 20}}},
        {"Tj", SelectionTarget::Operator {0, 2}, NodeBounds {0, {10, 10, 30, 20}}},
        {"Do of a form that painted nothing", SelectionTarget::Operator {0, 3}, NodeBounds {0, {0, 0, 5, 5}}},
        {"an operator the page lacks", SelectionTarget::Operator {0, 9}, std::nullopt},
        {"glyph", SelectionTarget::Glyph {0, 2, 1}, NodeBounds {0, {20, 10, 30, 20}}},
        {"a glyph past the operator's", SelectionTarget::Glyph {0, 2, 2}, std::nullopt},
        {"marked content in page and form", SelectionTarget::MarkedContent {0, 5}, NodeBounds {0, {10, 10, 60, 60}}},
        {"marked content the page lacks", SelectionTarget::MarkedContent {0, 6}, std::nullopt},
        {"artifact by its /BBox", SelectionTarget::Artifact {0, 0}, NodeBounds {0, {1, 2, 3, 4}}},
        {"a page not captured", SelectionTarget::MarkedContent {1, 5}, std::nullopt},
        {"document", SelectionTarget::Document {}, std::nullopt},
        {"finding without validation", SelectionTarget::Finding {0}, std::nullopt},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(node_bounds(document, c.target), c.bounds);
    }
    // A marked-content reference that names the form counts only its
    // sequence there.
    EXPECT_EQ(mc_box(document, 0, 5, ObjRef {70, 0}), (Rect {50, 50, 60, 60}));
    EXPECT_EQ(mc_box(document, 0, 5, std::nullopt), (Rect {10, 10, 30, 20}));
    EXPECT_EQ(mc_box(document, 1, 5, std::nullopt), std::nullopt);
}

} // namespace
} // namespace quorven::core::view

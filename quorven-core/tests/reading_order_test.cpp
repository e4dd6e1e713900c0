/*
 * Checks how a page's tagged elements are put in reading order and how each move from one step to
 * the next is classed. The tests build a small tag tree, attach marked content by MCID and page,
 * then add captured sequences that carry a paint position, an optional box and text. The first
 * test feeds hand-made rectangles straight to the classifier. The other two go through a whole
 * document, ordered once by structure and once by paint. Expected values rely on element indexes,
 * which follow the order of the builder's add calls.
 */
#include <quorven/core/order.h>
#include <quorven/core/view.h>

#include "structure_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace quorven::core::order {
namespace {

using fixtures::TreeBuilder;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

TEST(ReadingOrderTest, StepKinds)
{
    // Elements: 0 P, 1 P, 2 FENote with 3 P inside, 4 P, 5 Aside.
    TreeBuilder builder;
    for (int i = 0; i < 2; ++i) {
        builder.add("P");
    }
    auto const note = builder.add("FENote");
    builder.add("P", note);
    builder.add("P");
    builder.add("Aside");
    struct Step {
        std::size_t element;
        Rect rect;
    };
    // The expected kinds hold one entry per step, and the first is First in each case. Detour
    // marks both entering a note and leaving it, and needs a return to the main text that doesn't
    // rise above the step before the note. If the page ends inside the note, a second note
    // follows, or the return is higher, entering the note is plain Forward.
    struct Case {
        char const* name;
        std::vector<Step> steps;
        std::vector<StepKind> kinds;
    };
    using enum StepKind;
    // Coordinates are x0, y0, x1, y1 with y growing upwards, so going from 720 down to 680 reads
    // forward. A column break tolerates 2 points of overlap: with the first column ending at 290,
    // a next x0 of 288 passes and 287 doesn't. The small rises work alike: 101 to 102.5 is 1.5 and
    // stays Forward, 101 to 103.5 is 2.5 and is a Backtrack.
    Rect const top {50, 700, 290, 720};
    Rect const below {50, 660, 290, 680};
    Case const cases[] = {
        {"one step", {{0, top}}, {First}},
        {"top to bottom", {{0, top}, {1, below}}, {First, Forward}},
        {"bottom to top", {{0, below}, {1, top}}, {First, Backtrack}},
        {"two columns", {{0, {50, 100, 290, 120}}, {1, {300, 700, 540, 720}}}, {First, ColumnBreak}},
        {"two columns with 2 points of overlap", {{0, {50, 100, 290, 120}}, {1, {288, 700, 540, 720}}},
            {First, ColumnBreak}},
        {"more overlap is a backtrack", {{0, {50, 100, 290, 120}}, {1, {287, 700, 540, 720}}}, {First, Backtrack}},
        {"heights of 1 point rise within 2 points", {{0, {50, 100, 290, 101}}, {1, {50, 101.5, 290, 102.5}}},
            {First, Forward}},
        {"heights of 1 point rise past 2 points", {{0, {50, 100, 290, 101}}, {1, {50, 102.5, 290, 103.5}}},
            {First, Backtrack}},
        {"a NaN rise reads on", {{0, top}, {1, {50, 700, 290, nan}}}, {First, Forward}},
        {"a footnote read between two paragraphs", {{0, top}, {3, {50, 40, 290, 50}}, {4, below}},
            {First, Detour, Detour}},
        {"the paragraph after the footnote rises above the one before", {{0, below}, {3, {50, 40, 290, 50}}, {4, top}},
            {First, Forward, Backtrack}},
        {"a note run of two steps", {{0, top}, {2, {50, 50, 290, 60}}, {3, {50, 40, 290, 50}}, {4, below}},
            {First, Detour, Forward, Detour}},
        {"a note that ends the page", {{0, top}, {3, {50, 40, 290, 50}}}, {First, Forward}},
        {"a note that starts the page", {{3, {50, 40, 290, 50}}, {0, top}}, {First, Backtrack}},
        {"from one note into another", {{0, top}, {3, {50, 40, 290, 50}}, {5, {50, 20, 290, 30}}, {4, below}},
            {First, Forward, Forward, Backtrack}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<OrderedStep> steps;
        for (auto const& step : c.steps) {
            // The kind set here is filler, since the check compares the vector that step_kinds
            // returns.
            steps.push_back({step.element, step.rect, StepKind::First});
        }
        EXPECT_EQ(step_kinds(builder.tree(), steps), c.kinds);
    }
}

// A document whose elements own the given MCIDs on page 0 and 1.
class ReadingOrderDocumentTest : public ::testing::Test {
protected:
    static capture::Box box(double x0, double y0, double x1, double y1) { return {x0, y0, x1, y1}; }
};

TEST_F(ReadingOrderDocumentTest, ContentElementsOrderAndRectangles)
{
    TreeBuilder builder;
    auto const sect = builder.add("Sect");
    auto const heading = builder.add("H1", sect);
    builder.mcid(heading, 0);
    // The section's own content comes after its heading's.
    builder.mcid(sect, 1);
    // The Div owns no marked content itself, so it must be absent from the lists below while its
    // child paragraph still appears.
    auto const wrapper = builder.add("Div", sect);
    auto const paragraph = builder.add("P", wrapper);
    builder.mcid(paragraph, 2);
    // The last argument puts MCID 3 on page 1, so the paragraph has content on two pages and must
    // be listed under both.
    builder.mcid(paragraph, 3, 1);
    builder.mcid(paragraph, 4);
    // A second parent names the paragraph again, and the heading names a
    // marked content without a page.
    builder[sect].kids.emplace_back(StructKidElement {static_cast<std::uint32_t>(paragraph)});
    builder[heading].kids.emplace_back(StructKidMarkedContent {9, std::nullopt, std::nullopt, std::nullopt});
    auto const figure = builder.add("Figure");
    builder.mcid(figure, 5);

    auto const all = content_elements(builder.tree(), std::nullopt);
    ASSERT_EQ(all.size(), 2u);
    // The paragraph appears once despite its two MCIDs on this page and its second parent. The
    // heading precedes the section because it is the section's first kid.
    EXPECT_EQ(all.at(0), (std::vector<std::size_t> {heading, sect, paragraph, figure}));
    EXPECT_EQ(all.at(1), (std::vector<std::size_t> {paragraph}));
    // Naming a page limits the result to that page's entry, still keyed by page number.
    auto const second = content_elements(builder.tree(), 1);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second.at(1), (std::vector<std::size_t> {paragraph}));

    Document document = fixtures::document_with(builder.take(), 3);
    // The numbers after the document are page, MCID and paint position.
    fixtures::add_sequence(document, 0, 0, 10, box(50, 700, 300, 720), "Title");
    fixtures::add_sequence(document, 0, 1, 20, box(50, 600, 300, 610));
    fixtures::add_sequence(document, 0, 2, 30, box(50, 500, 300, 520), "Hel");
    fixtures::add_sequence(document, 0, 4, 40, box(50, 480, 200, 500), "lo");
    fixtures::add_sequence(document, 1, 3, 5, box(60, 700, 100, 710));
    // MCID 5 was not captured.
    TagTree const& tags = document.tags;

    auto const steps = page_reading_order(tags, document, 0, OrderSource::Structure);
    // The figure is in the content list but gets no step, having no captured box to give it a
    // rectangle.
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_EQ(steps[0].element, heading);
    EXPECT_EQ(steps[1].element, sect);
    EXPECT_EQ(steps[2].element, paragraph);
    // The union of the boxes for MCIDs 2 and 4: y runs from 480 to 520, and x1 is the larger of
    // 300 and 200. MCID 3 lies on the other page and adds nothing.
    EXPECT_EQ(steps[2].rect, (Rect {50, 480, 300, 520}));
    auto const other_page = page_reading_order(tags, document, 1, OrderSource::Structure);
    ASSERT_EQ(other_page.size(), 1u);
    EXPECT_EQ(other_page[0].rect, (Rect {60, 700, 100, 710}));
    EXPECT_EQ(other_page[0].kind, StepKind::First);

    for (auto const source : {OrderSource::Structure, OrderSource::Paint}) {
        auto const empty = reading_order(tags, document, 2, source);
        EXPECT_TRUE(empty.steps.empty());
        EXPECT_EQ(empty.backtracks, 0u);
    }

    auto const order = reading_order(tags, document, 0, OrderSource::Structure);
    EXPECT_EQ(order.page, 0u);
    ASSERT_EQ(order.steps.size(), 3u);
    // Step indexes count from 1, unlike page numbers and element indexes.
    EXPECT_EQ(order.steps[0].index, 1u);
    EXPECT_EQ(order.steps[0].preview, "Title");
    EXPECT_EQ(order.steps[0].role_class, RoleClass::Heading);
    EXPECT_EQ(order.steps[0].id, SelectionTarget::StructElem {fixtures::object_of(heading)});
    // The section's preview is its whole text; the paragraph's joins its
    // two references with a space.
    EXPECT_EQ(order.steps[2].preview, "Hel lo");
    EXPECT_EQ(order.backtracks, 0u);
}

TEST_F(ReadingOrderDocumentTest, PaintOrder)
{
    TreeBuilder builder;
    std::vector<std::size_t> elements;
    for (int i = 0; i < 5; ++i) {
        elements.push_back(builder.add("P"));
        // Element i owns MCID i, so the two numbers are interchangeable in this test.
        builder.mcid(elements.back(), i);
    }
    // The first two elements are listed last by paint: 0 is not captured,
    // 1 only in a form that its reference does not name.
    Document document = fixtures::document_with(builder.take(), 1);
    fixtures::add_sequence(document, 0, 1, 5, box(50, 600, 300, 620), "", raw::ObjRef {7, 0});
    fixtures::add_sequence(document, 0, 2, 90, box(50, 500, 300, 520));
    fixtures::add_sequence(document, 0, 3, 40, box(50, 400, 300, 420));
    fixtures::add_sequence(document, 0, 4, 60, box(50, 300, 300, 320));
    // MCID 2 is opened again earlier, in the page's own content.
    fixtures::add_sequence(document, 0, 2, 30, std::nullopt);
    // MCID 0 gets a box only so that element 0 has a step.
    fixtures::add_sequence(document, 0, 0, 0, box(50, 700, 300, 720), "", raw::ObjRef {8, 0});
    // This object reference is what gives element 0 a rectangle. Its own marked content was
    // captured only in form 8, which its reference doesn't name.
    document.tags.elements[0].kids.emplace_back(StructKidObject {raw::ObjRef {9, 0}, 0});
    auto const number = [](std::int64_t value) { return raw::Object {value, {}}; };
    raw::Object rect {raw::Array {number(10), number(10), number(20), number(20)}, {}};
    raw::Dict annotation;
    annotation.entries.push_back({raw::Bytes {'R', 'e', 'c', 't'}, {}, std::move(rect)});
    // The map key, the object's own reference and the kid added above must all say 9 0 for the
    // annotation to be found.
    document.objects.objects[raw::ObjRef {9, 0}]
        = raw::IndirectObject {raw::Object {std::move(annotation), {}}, {}, {9, 0}, {}, 0};
    // Element 1's reference names form 7; its sequence stands there.
    std::get<StructKidMarkedContent>(document.tags.elements[1].kids[0]).stream = raw::ObjRef {7, 0};

    TagTree const& tags = document.tags;
    // The largest 32-bit unsigned value stands for no paint position, which sorts the element
    // last. The sequence at position 0 in form 8 must not count, or this would be 0.
    EXPECT_EQ(first_paint_position(tags, document, elements[0], 0), 4294967295u);
    EXPECT_EQ(first_paint_position(tags, document, elements[1], 0), 5u);
    // The smaller of positions 90 and 30 wins, even though the sequence at 30 has no box.
    EXPECT_EQ(first_paint_position(tags, document, elements[2], 0), 30u);
    auto const steps = page_reading_order(tags, document, 0, OrderSource::Paint);
    std::vector<std::size_t> order;
    for (auto const& step : steps) {
        order.push_back(step.element);
    }
    // The positions behind this order are 5, 30, 40, 60 and none. Using 90 for element 2 would put
    // it after element 4.
    EXPECT_EQ(order, (std::vector<std::size_t> {1, 2, 3, 4, 0}));
    // Element 0's step is its annotation's /Rect.
    EXPECT_EQ(steps.back().rect, (Rect {10, 10, 20, 20}));
    // The same document by structure starts with element 0, so its last place above comes from the
    // paint source alone.
    auto const structure = page_reading_order(tags, document, 0, OrderSource::Structure);
    ASSERT_EQ(structure.size(), 5u);
    EXPECT_EQ(structure[0].element, 0u);
}

} // namespace
} // namespace quorven::core::order

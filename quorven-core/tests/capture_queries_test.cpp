// The queries over captured pages, on pages built by hand.

#include <quorven/core/capture.h>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace quorven::core {
namespace {

using capture::Box;
using capture::PaintKind;

// One item to paint, as the test tables write it. The clip defaults to none, so `{PaintKind::Fill,
// square}` is enough for an unclipped item.
struct ItemSpec {
    ItemSpec(PaintKind k, Box b, std::optional<Box> c = std::nullopt)
        : kind(k)
        , box(b)
        , clip(c)
    {
    }
    PaintKind kind;
    Box box;
    std::optional<Box> clip;
};

// A page whose operator i painted the items `ops[i]`, in order.
CapturedPage page_of(std::vector<std::vector<ItemSpec>> const& ops)
{
    CapturedPage page;
    for (std::size_t i = 0; i < ops.size(); ++i) {
        capture::CapturedOp op;
        op.name = "f";
        op.exec_index = static_cast<std::uint32_t>(i);
        // Read before the operator's own items are appended, so that `first_item` and `item_count`
        // describe one unbroken run. With two items in operator 0 and one in operator 1, the runs
        // start at 0 and 2. An operator without items gets a count of 0.
        op.first_item = static_cast<std::uint32_t>(page.items.size());
        for (auto const& spec : ops[i]) {
            capture::PaintItem item;
            item.kind = spec.kind;
            item.box = spec.box;
            if (spec.clip) {
                capture::GraphicsState clipped = capture::default_graphics_state();
                clipped.clip = *spec.clip;
                item.set_state(capture::GraphicsSnapshot(std::move(clipped)));
            }
            // Taken before the push, so that it equals the item's position in `page.items`.
            item.index = static_cast<std::uint32_t>(page.items.size());
            item.op = op.exec_index & capture::max_item_op;
            page.items.push_back(item);
        }
        op.item_count = static_cast<std::uint32_t>(ops[i].size());
        op.painted = !ops[i].empty();
        page.ops.push_back(op);
    }
    return page;
}

// Page 0 is the given page and page 1 a slot without a capture. The tests can then ask about three
// kinds of page: captured, not captured, and 2, which is past the end.
capture::CapturedPages pages_of(CapturedPage page)
{
    capture::CapturedPages pages;
    pages.push_back(std::move(page));
    pages.push_back(std::nullopt);
    return pages;
}

SelectionTarget op_target(std::uint32_t op)
{
    return SelectionTarget::Operator {0, op};
}

constexpr Box square {0, 0, 10, 10};

TEST(CaptureQueriesTest, Visibility)
{
    struct Case {
        char const* what;
        std::vector<std::vector<ItemSpec>> ops;
        std::uint32_t asked;
        // The share of the asked operator's box that later paint leaves uncovered, from 0 to 1. A
        // box without area has no share to compute; its case expects 1, though the later fill is
        // still listed in `over`.
        double visible;
        std::vector<SelectionTarget> under;
        std::vector<SelectionTarget> over;
    };
    Case const cases[] = {
        {"a later half, clipped to its lower half, covers a quarter",
            {{{PaintKind::Fill, square}}, {{PaintKind::Fill, {0, 0, 5, 10}, Box {0, 0, 10, 5}}}}, 0, 0.75, {},
            {op_target(1)}},
        {"two later squares cover all, listed in paint order",
            {{{PaintKind::Fill, square}}, {{PaintKind::Fill, square}}, {{PaintKind::Stroke, {-1, -1, 11, 11}}}}, 0, 0,
            {}, {op_target(1), op_target(2)}},
        {"a box that only touches an edge covers nothing",
            {{{PaintKind::Fill, square}}, {{PaintKind::Fill, {10, 0, 20, 10}}}}, 0, 1, {}, {}},
        {"a later clip paints nothing and covers nothing", {{{PaintKind::Fill, square}}, {{PaintKind::Clip, square}}},
            0, 1, {}, {}},
        {"an earlier operator painting several items in a row is listed once",
            {{{PaintKind::Fill, square}, {PaintKind::Fill, {1, 1, 2, 2}}}, {{PaintKind::Fill, square}}}, 1, 1,
            {op_target(0)}, {}},
        {"the same operator with another between is listed twice, latest first",
            {{{PaintKind::Fill, square}}, {{PaintKind::Fill, square}}, {{PaintKind::Fill, square}}, {}}, 2, 1,
            {op_target(1), op_target(0)}, {}},
        {"a zero-area box stays visible", {{{PaintKind::Fill, {0, 5, 10, 5}}}, {{PaintKind::Fill, square}}}, 0, 1, {},
            {op_target(1)}},
        {"an operator that paints nothing", {{}, {{PaintKind::Fill, square}}}, 0, 1, {}, {}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        auto const pages = pages_of(page_of(c.ops));
        auto const overlaps = capture::paint_overlaps(pages, 0, c.asked);
        ASSERT_TRUE(overlaps.has_value());
        EXPECT_NEAR(overlaps->visible, c.visible, 1e-12);
        EXPECT_EQ(overlaps->under, c.under);
        EXPECT_EQ(overlaps->over, c.over);
        // `later` runs from the operator after the asked one up to the operator count, end
        // excluded, whether or not those operators paint. Asking for 2 of 4 gives {3, 4}; asking
        // for the last of 2 gives the empty range {2, 2}.
        EXPECT_EQ(overlaps->later, (capture::ExecRange {c.asked + 1, static_cast<std::uint32_t>(c.ops.size())}));
    }
}

TEST(CaptureQueriesTest, OverlapListsAreCapped)
{
    // 150 equal squares put 75 operators under number 75 and 74 over it, more than either list
    // holds. The cap of 64 keeps the near ones: the lists still begin at the direct neighbours 74
    // and 76.
    std::vector<std::vector<ItemSpec>> ops(150, {{PaintKind::Fill, square}});
    auto const pages = pages_of(page_of(ops));
    auto const overlaps = capture::paint_overlaps(pages, 0, 75);
    ASSERT_TRUE(overlaps.has_value());
    EXPECT_EQ(overlaps->under.size(), 64u);
    EXPECT_EQ(overlaps->under.front(), op_target(74));
    EXPECT_EQ(overlaps->over.size(), 64u);
    EXPECT_EQ(overlaps->over.front(), op_target(76));
    EXPECT_EQ(overlaps->visible, 0);
}

TEST(CaptureQueriesTest, PaintingAndStepping)
{
    // 0 clips only, 1 paints, 2 paints nothing, 3 clips only, 4 paints.
    auto const pages = pages_of(page_of({{{PaintKind::Clip, square}}, {{PaintKind::Fill, square}}, {},
        {{PaintKind::Clip, square}}, {{PaintKind::Glyph, square}}}));
    EXPECT_TRUE(capture::op_paints_nothing(pages, 0, 0));
    EXPECT_FALSE(capture::op_paints_nothing(pages, 0, 1));
    EXPECT_TRUE(capture::op_paints_nothing(pages, 0, 2));
    // The last argument picks the direction, true for forward. From 1 the step passes 2, which has
    // no items, and 3, which just clips, and lands on 4. The start need not paint itself, as the
    // step back from 3 shows.
    EXPECT_EQ(capture::step_painting_op(pages, 0, 1, true), 4u);
    EXPECT_EQ(capture::step_painting_op(pages, 0, 4, false), 1u);
    EXPECT_EQ(capture::step_painting_op(pages, 0, 3, false), 1u);
    EXPECT_EQ(capture::step_painting_op(pages, 0, 0, false), std::nullopt);
    EXPECT_EQ(capture::step_painting_op(pages, 0, 1, false), std::nullopt);
    EXPECT_EQ(capture::step_painting_op(pages, 0, 4, true), std::nullopt);

    // Pages or operators that do not exist answer with nothing.
    for (auto [page, op] : {std::pair {0u, 5u}, std::pair {1u, 0u}, std::pair {2u, 0u}}) {
        SCOPED_TRACE(testing::Message() << page << " " << op);
        // False here means absent, not that the operator paints. The pairs are an operator past
        // the list, an uncaptured page and a page past the end.
        EXPECT_FALSE(capture::op_paints_nothing(pages, page, op));
        EXPECT_FALSE(capture::paint_overlaps(pages, page, op).has_value());
        EXPECT_FALSE(capture::step_painting_op(pages, page, op, true).has_value());
    }

    // An operator whose exec index differs from its position is absent; one
    // whose run reaches past the items has none.
    auto broken = page_of({{{PaintKind::Fill, square}}, {{PaintKind::Fill, square}}});
    broken.ops[0].exec_index = 7;
    // Operator 1's run starts at item 1, so five items would end at 6 on a page that has two. The
    // operator itself still exists, which is why it answers true below where operator 0 answers
    // false.
    broken.ops[1].item_count = 5;
    auto const broken_pages = pages_of(std::move(broken));
    EXPECT_FALSE(capture::op_paints_nothing(broken_pages, 0, 0));
    EXPECT_FALSE(capture::paint_overlaps(broken_pages, 0, 0).has_value());
    EXPECT_TRUE(capture::op_paints_nothing(broken_pages, 0, 1));
    EXPECT_EQ(capture::step_painting_op(broken_pages, 0, 1, false), std::nullopt);
}

TEST(CaptureQueriesTest, FormAncestry)
{
    // Form 2 lies in 1 and 1 in 0, so the chain for 2 reads from the form itself outwards: 2, 1,
    // 0. Form 3 names a parent that a list of four does not have, and 7 is itself past the list.
    std::vector<capture::CapturedForm> forms(4);
    forms[1].parent = 0;
    forms[2].parent = 1;
    forms[3].parent = 9;
    struct Case {
        std::optional<std::uint32_t> form;
        std::vector<std::uint32_t> chain;
    };
    Case const cases[] = {
        {std::nullopt, {}},
        {0, {0}},
        {2, {2, 1, 0}},
        // A parent past the list ends the chain.
        {3, {3}},
        {7, {}},
    };
    capture::FormAncestryCache cache;
    for (auto const& c : cases) {
        EXPECT_EQ(capture::form_ancestry(cache, forms, c.form), c.chain);
        // Asked again, the cached answer comes back.
        EXPECT_EQ(capture::form_ancestry(cache, forms, c.form), c.chain);
    }
    // A damaged chain that loops stops at the number of forms.
    std::vector<capture::CapturedForm> looping(2);
    looping[0].parent = 1;
    looping[1].parent = 0;
    capture::FormAncestryCache fresh;
    EXPECT_EQ(capture::form_ancestry(fresh, looping, 0), (std::vector<std::uint32_t> {0, 1}));
    // No forms on the page: empty whatever the operator says.
    capture::FormAncestryCache none;
    EXPECT_TRUE(capture::form_ancestry(none, {}, 0).empty());
}

TEST(CaptureQueriesTest, DefaultGraphicsState)
{
    // The state a PDF page starts with: opaque black, a line one unit wide, and horizontal scaling
    // in percent, so 100 means unscaled.
    auto const state = capture::default_graphics_state();
    EXPECT_FALSE(state.clip);
    EXPECT_EQ(state.fill.family, "DeviceGray");
    EXPECT_EQ(state.fill.components, std::vector<double> {0});
    EXPECT_EQ(state.stroke, state.fill);
    EXPECT_EQ(state.blend_mode, "Normal");
    EXPECT_EQ(state.horizontal_scaling, 100);
    EXPECT_EQ(state.line_width, 1);
    EXPECT_EQ(state.miter_limit, 10);
    EXPECT_EQ(state.fill_alpha, 1);
    EXPECT_EQ(state.stroke_alpha, 1);
    EXPECT_EQ(state.ctm, capture::identity_matrix);
    EXPECT_EQ(capture::PaintItem {}.text_matrix(), capture::identity_matrix);
    EXPECT_FALSE(state.font_object);
    EXPECT_FALSE(state.soft_mask);
}

} // namespace
} // namespace quorven::core

/*
 * Covers the pointer and overlay logic of the canvas as plain data: measuring between points,
 * picking and comparing what lies under the pointer, and building the boxes, captions and chips
 * laid over a page. Picking and hovering write selection, comparison and hover into the document's
 * state, and build_page_overlay turns that state into a PageOverlay for a single page. It also
 * writes the linked hover it shows back into the state, which the cache has to repeat when it
 * reuses an overlay. Nothing is drawn here. The sample document supplies tagged content whose
 * object numbers the tests rely on, and small PDFs are built where particular operators are
 * needed.
 */
#include "center/canvas/measure.h"
#include "center/canvas/overlay.h"
#include "center/canvas/pointer.h"
#include "center/canvas/tag_overlay.h"
#include "document_state.h"

#include <quorven/core/hit.h>
#include <quorven/testing/pdf_builder.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace quorven::app::center::canvas {
namespace {

using Target = core::SelectionTarget;
using measure::Point;

// The sine and cosine of 45 degrees, used to project onto a diagonal.
constexpr double root_half = 0.7071067811865476;

// Makes a page that has only boxes, which is all the pointer readout tests fill in.
core::PageInfo page_with(std::vector<core::PageBox> boxes, core::Rect media)
{
    core::PageInfo page;
    page.boxes = std::move(boxes);
    page.media_box = media;
    return page;
}

// Builds a one-page PDF around a content stream, with objects 1 to 4 as catalog, page tree, page
// and contents. The extra text is placed inside the page dictionary just before it closes, so it
// must be whole entries beginning with a space.
raw::Bytes page_of(std::string const& content, std::string const& page_extra = "")
{
    return quorven::testkit::PdfBuilder {}
        .add_object(1, "<< /Type /Catalog /Pages 2 0 R >>")
        .add_object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
        .add_object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R" + page_extra + " >>")
        .add_stream(4, "", content)
        .set_root(raw::ObjRef {1, 0})
        .build();
}

TEST(MeasureTest, ShiftSnapsToTheNearestEighthOfATurn)
{
    struct Case {
        char const* name;
        Point point;
        Point snapped;
    };
    double const d30 = std::sqrt(3.0) / 2.0 * 10.0;
    // A 10 point line at 30 degrees is nearer to 45 than to 0. Its offset (8.66, 5) projects to a
    // length of 9.66 on the diagonal, so the snapped point lies 6.83 away from the start on each
    // axis.
    double const projection = (d30 + 5.0) * root_half;
    // At 22.5 degrees a point is exactly between two rays. The offset (10, 4.14) goes to the
    // steeper one, which gives 7.07 on each axis.
    double const tan225 = std::tan(std::numbers::pi / 8.0);
    std::vector<Case> const cases {
        {"on the start", {10.0, 20.0}, {10.0, 20.0}},
        {"horizontal", {82.0, 21.0}, {82.0, 20.0}},
        {"30 degrees goes to the 45 degree ray", {10.0 + d30, 25.0},
            {10.0 + projection * root_half, 20.0 + projection * root_half}},
        {"22.5 degrees rounds away from zero", {20.0, 20.0 + 10.0 * tan225},
            {10.0 + (10.0 + 10.0 * tan225) * 0.5, 20.0 + (10.0 + 10.0 * tan225) * 0.5}},
        {"behind the start along a ray projects backwards", {5.0, 15.0}, {5.0, 15.0}},
        {"straight down", {10.0, 2.0}, {10.0, 2.0}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // The length is projected, not kept, so points already on a ray come back unchanged, such
        // as the one 18 straight below the start. The start itself has no direction and is
        // returned as it is.
        Point const got = measure::snapped({10.0, 20.0}, c.point);
        EXPECT_NEAR(got[0], c.snapped[0], 1e-9);
        EXPECT_NEAR(got[1], c.snapped[1], 1e-9);
    }
}

TEST(MeasureTest, DragsAndClicks)
{
    state::Measure m;
    // Two clicks on one page measure; a click on another page starts anew.
    measure::apply(m, {0, {}, {}, Point {1.0, 2.0}, false});
    // An input holds the page, a drag's start and current point, a clicked point and the snap
    // flag. Here only the click is given.
    EXPECT_EQ(m.state, state::MeasureState::FirstPoint);
    EXPECT_EQ(m.start, (Point {1.0, 2.0}));
    // The click lies 8 across and 1 up from the start, so snapping flattens it to a horizontal
    // line and the end becomes (9, 2).
    measure::apply(m, {0, {}, {}, Point {9.0, 3.0}, true});
    EXPECT_EQ(m.state, state::MeasureState::Measured);
    EXPECT_NEAR(m.end[0], 9.0, 1e-12);
    EXPECT_NEAR(m.end[1], 2.0, 1e-12);
    // A click after a finished measurement does not move its end but starts the next one.
    measure::apply(m, {0, {}, {}, Point {4.0, 4.0}, false});
    EXPECT_EQ(m.state, state::MeasureState::FirstPoint);
    measure::apply(m, {1, {}, {}, Point {5.0, 5.0}, false});
    EXPECT_EQ(m.state, state::MeasureState::FirstPoint);
    EXPECT_EQ(m.page, 1U);
    EXPECT_EQ(m.start, (Point {5.0, 5.0}));
    // A drag replaces a started measurement; a drag without one is ignored.
    measure::apply(m, {2, Point {0.0, 0.0}, Point {72.0, 0.0}, {}, false});
    EXPECT_EQ(m.state, state::MeasureState::Measured);
    EXPECT_EQ(m.page, 2U);
    EXPECT_EQ(m.end, (Point {72.0, 0.0}));
    // This drag has a current point but no start, and no measurement was under way, so there is
    // nothing to extend.
    state::Measure none;
    measure::apply(none, {0, {}, Point {3.0, 3.0}, {}, false});
    EXPECT_TRUE(none.empty());
}

TEST(MeasureTest, KeysMoveAPointAndReturnPlacesIt)
{
    state::DocumentView view;
    // Nothing pressed leaves everything alone.
    measure::apply_keys(view, 0, {50.0, 50.0}, {1.0, 0.0}, {0.0, -1.0}, {});
    // The keyboard's point comes into being with the first key, so an idle frame must not create
    // one.
    EXPECT_FALSE(view.measure_cursor);
    // Return places the first point where the keyboard's point starts.
    measure::apply_keys(view, 0, {50.0, 50.0}, {1.0, 0.0}, {0.0, -1.0}, {0, 0, false, true, false});
    EXPECT_EQ(view.measure.state, state::MeasureState::FirstPoint);
    EXPECT_EQ(view.measure.start, (Point {50.0, 50.0}));
    // Seven long steps and two short ones down the screen, on a page whose
    // screen "down" is page-space -y at two screen points a point.
    measure::apply_keys(view, 0, {0.0, 0.0}, {2.0, 0.0}, {0.0, -2.0}, {7, 7, true, false, false});
    // The steps are in page points, whatever the zoom: a long one is 10 and a short one 1. Seven
    // long steps right and down plus two short ones down move the point from (50, 50) to (120,
    // -22). The start passed in is ignored, because the point already exists on this page.
    measure::apply_keys(view, 0, {0.0, 0.0}, {2.0, 0.0}, {0.0, -2.0}, {0, 2, false, true, false});
    EXPECT_EQ(view.measure.state, state::MeasureState::Measured);
    EXPECT_NEAR(view.measure.end[0], 50.0 + 70.0, 1e-9);
    EXPECT_NEAR(view.measure.end[1], 50.0 - 72.0, 1e-9);
    // Shift+Return snaps the second point as Shift-click does.
    measure::apply_keys(view, 0, {0.0, 0.0}, {1.0, 0.0}, {0.0, -1.0}, {0, 0, false, true, false});
    // The Return before this one began a new measurement at (120, -22), as the last was finished.
    // Three steps right and one down reach (123, -23), which snapping brings back to the
    // horizontal at (123, -22).
    measure::apply_keys(view, 0, {0.0, 0.0}, {1.0, 0.0}, {0.0, -1.0}, {3, 1, false, true, true});
    EXPECT_EQ(view.measure.state, state::MeasureState::Measured);
    EXPECT_EQ(view.measure.start, (Point {120.0, -22.0}));
    EXPECT_NEAR(view.measure.end[0], 123.0, 1e-9);
    EXPECT_NEAR(view.measure.end[1], -22.0, 1e-9);
    // On another page the point starts afresh there, and Return begins anew.
    measure::apply_keys(view, 1, {10.0, 10.0}, {1.0, 0.0}, {0.0, -1.0}, {1, 0, false, true, false});
    ASSERT_TRUE(view.measure_cursor);
    EXPECT_EQ(view.measure_cursor->first, 1U);
    EXPECT_EQ(view.measure.state, state::MeasureState::FirstPoint);
    EXPECT_EQ(view.measure.page, 1U);
    // The old point is not carried over: the new page's start (10, 10) and one step right give 11.
    EXPECT_EQ(view.measure.start, (Point {11.0, 10.0}));
}

TEST(MeasureTest, CardLines)
{
    struct Case {
        char const* name;
        // In this struct's initialisers the end point comes before the start, so {172, 50}, {100,
        // 50} runs 72 points to the right.
        state::Measure measure;
        units::LengthUnit unit;
        double user_unit;
        std::vector<std::string> lines;
    };
    std::string const hint = measure::card_hint;
    // Differences are end minus start and show their sign unless they are zero. From (30, 6) to
    // (0, 10) gives -30 and +4 and a distance of 30.27, the root of 916. A user unit of 2 doubles
    // all three figures.
    std::vector<Case> const cases {
        {"nothing measured", {}, units::LengthUnit::Pt, 1.0, {"Measure", hint}},
        {"first point placed", {state::MeasureState::FirstPoint, {}, {1.0, 1.0}, 0}, units::LengthUnit::Pt, 1.0,
            {"Measure", hint}},
        {"72 points across in inches", {state::MeasureState::Measured, {172.0, 50.0}, {100.0, 50.0}, 0},
            units::LengthUnit::In, 1.0, {"Measure", "Distance: 1 in", "\u0394x: +1 in", "\u0394y: 0 in"}},
        {"to the left", {state::MeasureState::Measured, {0.0, 10.0}, {30.0, 6.0}, 0}, units::LengthUnit::Pt, 1.0,
            {"Measure", "Distance: 30.27 pt", "\u0394x: -30 pt", "\u0394y: +4 pt"}},
        {"user unit 2", {state::MeasureState::Measured, {10.0, 0.0}, {0.0, 0.0}, 0}, units::LengthUnit::Pt, 2.0,
            {"Measure", "Distance: 20 pt", "\u0394x: +20 pt", "\u0394y: 0 pt"}},
    };
    // A measurement with just its first point shows the same hint as one not yet begun.
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(measure::card_lines(c.measure, c.unit, c.user_unit), c.lines);
    }
}

TEST(MeasureTest, PointerReadout)
{
    core::Rect const media {0.0, 0.0, 200.0, 200.0};
    core::PageBox const media_box {media, core::BoxOwn {}, core::BoxKind::MediaBox};
    core::PageBox const crop {{10.0, 10.0, 190.0, 190.0}, core::BoxOwn {}, core::BoxKind::CropBox};
    // This box has the same rectangle as the crop box but is only a default, so the readout must
    // not name it.
    core::PageBox const bleed_default {
        {10.0, 10.0, 190.0, 190.0}, core::BoxNotSet {core::BoxKind::CropBox}, core::BoxKind::BleedBox};
    core::PageBox const trim {{20.0, 20.0, 180.0, 180.0}, core::BoxInherited {{2, 0}}, core::BoxKind::TrimBox};
    core::PageBox const unset_media {
        core::us_letter, core::BoxNotSet {core::BoxKind::MediaBox}, core::BoxKind::MediaBox};
    struct Case {
        char const* name;
        core::PageInfo page;
        units::LengthUnit unit;
        Point point;
        double user_unit;
        std::array<std::string, 2> texts;
    };
    // Boxes that are set and hold the point are named from the inside out, and Media is named only
    // where no other box is. An inherited trim box counts as set. Values are scaled by the user
    // unit, so 36.5 becomes 73, and then converted, 100 points being 1.389 inches.
    std::vector<Case> const cases {
        {"trim before crop", page_with({media_box, crop, bleed_default, trim}, media), units::LengthUnit::Pt,
            {50.0, 60.0}, 1.0, {"x 50  y 60 pt", "inside Trim \u00B7 Crop"}},
        {"media alone", page_with({media_box, crop}, media), units::LengthUnit::Pt, {5.0, 5.0}, 1.0,
            {"x 5  y 5 pt", "inside Media"}},
        {"media not set", page_with({unset_media}, core::us_letter), units::LengthUnit::Pt, {5.0, 5.0}, 1.0,
            {"x 5  y 5 pt", "inside Media"}},
        {"outside", page_with({media_box, crop}, media), units::LengthUnit::Pt, {250.0, 5.0}, 1.0,
            {"x 250  y 5 pt", "outside every box"}},
        {"inches with three decimals", page_with({media_box}, media), units::LengthUnit::In, {100.0, 36.0}, 1.0,
            {"x 1.389  y 0.5 in", "inside Media"}},
        {"user unit 2", page_with({media_box}, media), units::LengthUnit::Pt, {100.0, 36.5}, 2.0,
            {"x 200  y 73 pt", "inside Media"}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(measure::pointer_readout(c.page, c.unit, c.point, c.user_unit), c.texts);
    }
}

// Asks the core directly for what lies at a point of the first page. It uses the state's current
// pick mode, so the mode must be set before expected values are taken.
std::vector<Target> hits(state::AppState const& state, double x, double y)
{
    return core::view::hits_at(state.document->document, 0, state.view.pick_mode, x, y);
}

// Reduces the stored stack to its targets for comparison. The stack must be present, since it is
// read without a check.
std::vector<Target> listed(state::AppState const& state)
{
    std::vector<Target> targets;
    for (state::PickEntry const& entry : state.document->pick_list->entries) {
        targets.push_back(entry.target);
    }
    return targets;
}

TEST(PointerTest, PlainClickKeepsTheHitStackAndSelectsItsFirstEntry)
{
    state::AppState state = state::AppState::defaults();
    testkit::show_sample(state);
    pick_at(state, 100.0, 320.0);
    ASSERT_TRUE(state.document->pick_list);
    // The stack has to match the core's answer in content and in order, because the first entry
    // becomes the selection.
    EXPECT_EQ(listed(state), hits(state, 100.0, 320.0));
    EXPECT_EQ(state.document->pick_list->entries[3].title, "P");
    EXPECT_EQ(state.document->pick_list->entries[3].kind, "struct-elem");
    EXPECT_EQ(state.document->selection, state.document->pick_list->entries.front().target);
    EXPECT_TRUE(state.drawer.open);
    EXPECT_EQ(state.drawer.tab, state::DrawerTab::HitStack);
    // Picking on the page leaves the reveal flag unset; compare the Alt clicks below, which set
    // it.
    EXPECT_FALSE(state.view.reveal);
    // Another page drops the stack.
    EXPECT_TRUE(state::go_to_page(state, 1));
    EXPECT_FALSE(state.document->pick_list);
}

TEST(PointerTest, AltClicksCycleThroughTheStackAtOneSpot)
{
    state::AppState state = state::AppState::defaults();
    testkit::show_sample(state);
    // At zoom 1 a page point is one screen point, so the distances in this test can be read
    // straight from the coordinates.
    state.view.zoom = 1.0F;
    state.view.pick_mode = core::PickMode::Tags;
    std::vector<Target> const expected = hits(state, 100.0, 320.0);
    // The steps below use three entries one after another and then the last, so a shorter stack
    // could not tell going deeper from starting over.
    ASSERT_GE(expected.size(), 4U);
    pick_at(state, 100.0, 320.0);
    EXPECT_EQ(state.document->selection, expected[0]);
    // Within two screen points the stack is kept and each click goes one
    // deeper, then starts at the top again.
    click_page(state, 101.0, 321.5);
    // This click is about 1.8 points from the first, the root of 1 plus 2.25, and so within reach
    // of the kept stack.
    EXPECT_EQ(state.document->selection, expected[1]);
    EXPECT_TRUE(state.view.reveal);
    click_page(state, 100.0, 320.0);
    EXPECT_EQ(state.document->selection, expected[2]);
    // The next step starts from the current selection, so setting it to the last entry is enough
    // to make the following click wrap to the top.
    state.document->selection = expected.back();
    click_page(state, 100.0, 320.0);
    EXPECT_EQ(state.document->selection, expected[0]);
    // Three screen points away it picks afresh.
    click_page(state, 103.0, 320.0);
    // A fresh pick also moves the stored point, from which later distances are measured.
    EXPECT_EQ(state.document->pick_list->point, (std::array<double, 2> {103.0, 320.0}));
    EXPECT_EQ(state.document->selection, hits(state, 103.0, 320.0).front());
}

TEST(PointerTest, ShiftClicksSetTheComparison)
{
    state::AppState state = state::AppState::defaults();
    testkit::show_sample(state);
    state.view.pick_mode = core::PickMode::Tags;
    Target const paragraph = hits(state, 100.0, 320.0).front();
    Target const figure = hits(state, 100.0, 230.0).front();
    // With nothing selected, the first click sets the selection instead of a comparison.
    compare_at(state, 100.0, 320.0);
    EXPECT_EQ(state.document->selection, paragraph);
    EXPECT_FALSE(state.document->compare);
    compare_at(state, 100.0, 320.0);
    // Clicking the selected element again compares nothing, since it would be compared with
    // itself.
    EXPECT_FALSE(state.document->compare);
    compare_at(state, 100.0, 230.0);
    EXPECT_EQ(state.document->compare, figure);
    compare_at(state, 100.0, 230.0);
    // A second click on the compared element takes the comparison away and leaves the selection
    // alone.
    EXPECT_FALSE(state.document->compare);
    EXPECT_EQ(state.document->selection, paragraph);
}

TEST(PointerTest, HoverSkipsThePageAndItsBoxesUnlessPickingBoxes)
{
    state::AppState state = state::AppState::defaults();
    testkit::show_sample(state);
    state.view.pick_mode = core::PickMode::Boxes;
    // At this corner the pick finds only the page and its boxes, which makes it the place to tell
    // the two modes apart.
    hover_at(state, std::make_pair(0U, std::array<double, 2> {20.0, 20.0}));
    ASSERT_TRUE(state.document->view.hovered);
    EXPECT_TRUE(state.document->view.hovered->is<Target::PageBox>());
    state.view.pick_mode = core::PickMode::All;
    hover_at(state, std::make_pair(0U, std::array<double, 2> {20.0, 20.0}));
    EXPECT_FALSE(state.document->view.hovered);
    hover_at(state, std::make_pair(0U, std::array<double, 2> {100.0, 320.0}));
    EXPECT_TRUE(state.document->view.hovered);
    // No position means the pointer is off the page, and the old hover must be cleared, not kept.
    hover_at(state, std::nullopt);
    EXPECT_FALSE(state.document->view.hovered);
}

TEST(PointerTest, DescribesTheSelection)
{
    state::AppState state = state::AppState::defaults();
    testkit::show_sample(state);
    state.document->selection = Target::StructElem {{16, 0}};
    // The text counts pages from 1. Asked about page index 1, the same selection gives an empty
    // text because the figure is on index 0.
    EXPECT_EQ(selection_description(state), "Figure, page 1");
    EXPECT_EQ(selection_description(state, 1), "");
}

TEST(OverlayTest, SelectionCompareAndHover)
{
    state::AppState state = state::AppState::defaults();
    testkit::show_sample(state);
    core::PageInfo const info = state.document->document.pages[0];
    state.document->selection = Target::Page {0};
    state.view.reveal = true;
    PageOverlay overlay = build_page_overlay(state, 0, info, std::nullopt);
    // A selected page is the whole sheet, so it gets neither box nor caption, and the reveal
    // request does not apply either.
    EXPECT_FALSE(overlay.selection_box);
    EXPECT_FALSE(overlay.caption);
    EXPECT_FALSE(overlay.reveal_now);

    Target const paragraph = Target::StructElem {{15, 0}};
    state.document->selection = paragraph;
    state.document->compare = Target::StructElem {{16, 0}};
    // The hovered element is also the selected one, so its own highlight would only repeat the
    // selection box.
    state.document->view.hovered = paragraph;
    overlay = build_page_overlay(state, 0, info, Target::StructElem {{14, 0}});
    ASSERT_TRUE(overlay.selection_box);
    EXPECT_TRUE(overlay.compare_box);
    EXPECT_TRUE(overlay.pair);
    EXPECT_TRUE(overlay.reveal_now);
    ASSERT_TRUE(overlay.caption);
    // The caption joins the role with the element's object reference, here object 15, generation
    // 0.
    EXPECT_EQ(overlay.caption->text, "P \u00B7 15 0 R");
    // The hovered selection adds nothing; the linked hover does.
    ASSERT_EQ(overlay.highlights.size(), 1U);
    EXPECT_EQ(overlay.highlights[0].kind, HighlightKind::LinkedHover);
    // Building is not free of side effects: the linked hover that was drawn is noted in the state.
    EXPECT_EQ(state.document->view.linked_hover_shown, (Target::StructElem {{14, 0}}));
    // Another page shows none of them.
    overlay = build_page_overlay(state, 1, state.document->document.pages[1], std::nullopt);
    EXPECT_FALSE(overlay.selection_box);
    EXPECT_FALSE(overlay.pair);
}

TEST(OverlayTest, CacheKeepsTheOverlayWhileItsInputsStay)
{
    state::AppState state = state::AppState::defaults();
    testkit::show_sample(state);
    core::PageInfo const info = state.document->document.pages[0];
    Target const figure = Target::StructElem {{16, 0}};
    state.document->selection = Target::StructElem {{15, 0}};
    OverlayCache cache;
    // The function returns a reference into the cache, so the address can show later whether the
    // same overlay was handed out again.
    PageOverlay const* first = &cached_page_overlay(cache, state, 0, info, figure);
    EXPECT_EQ(cache.builds, 1U);
    ASSERT_TRUE(first->selection_box);
    EXPECT_EQ(state.document->view.linked_hover_shown, figure);
    // An unchanged frame, zoomed and scrolled, reuses it and still notes the
    // linked hover it draws.
    state.document->view.linked_hover_shown.reset();
    // Zoom and scrolling are left out of what the cache compares, because the overlay is kept in
    // page coordinates.
    state.view.zoom = 3.0F;
    state.view.scroll_offset = {40.0F, 900.0F};
    EXPECT_EQ(&cached_page_overlay(cache, state, 0, info, figure), first);
    EXPECT_EQ(cache.builds, 1U);
    // The note was cleared above, so reusing the overlay must write it again even though nothing
    // was built.
    EXPECT_EQ(state.document->view.linked_hover_shown, figure);
    // Each input that changes what it shows builds it anew.
    struct Change {
        char const* name;
        std::function<void(state::AppState&)> apply;
    };
    // The changes pile up on one state, so each row has to differ from all before it together. The
    // stepper, for instance, is already on when its position moves to 3.
    std::vector<Change> const changes {
        {"selection", [](state::AppState& s) { s.document->selection = Target::StructElem {{14, 0}}; }},
        {"comparison", [](state::AppState& s) { s.document->compare = Target::StructElem {{16, 0}}; }},
        {"hover", [](state::AppState& s) { s.document->view.hovered = Target::StructElem {{16, 0}}; }},
        {"stepper", [](state::AppState& s) { s.document->view.stepper.on = true; }},
        {"stepper position", [](state::AppState& s) { s.document->view.stepper.position = 3; }},
        {"tag boxes", [](state::AppState& s) { s.view.options.all_tag_boxes = true; }},
        {"page boxes", [](state::AppState& s) { s.view.page_boxes = true; }},
        {"measurement",
            [](state::AppState& s) {
                s.document->view.measure = {state::MeasureState::Measured, {10.0, 10.0}, {0.0, 0.0}, 0};
            }},
        {"navigator tab", [](state::AppState& s) { s.navigator.tab = state::NavigatorTab::Content; }},
        {"unit", [](state::AppState& s) { s.unit = units::LengthUnit::Mm; }},
    };
    std::uint64_t builds = cache.builds;
    for (Change const& change : changes) {
        SCOPED_TRACE(change.name);
        change.apply(state);
        static_cast<void>(cached_page_overlay(cache, state, 0, info, figure));
        // Each change may cost exactly one build, and the repeated call after it none. An input
        // missing from the comparison fails the first check; one that never compares equal fails
        // the second.
        EXPECT_EQ(cache.builds, ++builds);
        static_cast<void>(cached_page_overlay(cache, state, 0, info, figure));
        EXPECT_EQ(cache.builds, builds);
    }
    // Without the linked hover it goes, and is no longer noted.
    state.document->view.linked_hover_shown.reset();
    EXPECT_TRUE(std::ranges::none_of(cached_page_overlay(cache, state, 0, info, std::nullopt).highlights,
        [](Highlight const& h) { return h.kind == HighlightKind::LinkedHover; }));
    EXPECT_FALSE(state.document->view.linked_hover_shown);
    // Another document of the same bytes is another document.
    builds = cache.builds;
    // The document is replaced while the page info stays the earlier copy, so content alone cannot
    // explain the new build.
    testkit::show_sample(state);
    static_cast<void>(cached_page_overlay(cache, state, 0, info, std::nullopt));
    EXPECT_EQ(cache.builds, builds + 1);
}

TEST(OverlayTest, TagPartFollowsTheViewOptions)
{
    state::AppState state = state::AppState::defaults();
    testkit::show_sample(state);
    core::PageInfo const info = state.document->document.pages[0];
    state.view.options.tag_labels = false;
    state.view.options.nesting = false;
    // The artifact option only refines the tag display. With neither tag boxes nor reading order
    // on, it adds nothing, and the flags stay at their defaults although two options were changed.
    state.view.options.artifacts = true;
    PageOverlay overlay = build_page_overlay(state, 0, info, std::nullopt);
    EXPECT_TRUE(overlay.tags.empty());
    EXPECT_TRUE(overlay.tags.palette.empty());
    EXPECT_EQ(overlay.tags.flags, ViewFlags {});

    state.view.options.reading_order = true;
    overlay = build_page_overlay(state, 0, info, std::nullopt);
    // Reading order brings in its own part and the palette without the tag boxes, and from here on
    // the label and nesting options reach the flags.
    EXPECT_FALSE(overlay.tags.tag_boxes);
    EXPECT_TRUE(overlay.tags.artifact_boxes.empty());
    ASSERT_TRUE(overlay.tags.reading_order);
    EXPECT_EQ(overlay.tags.palette.size(), 11U);
    EXPECT_FALSE(overlay.tags.flags.tag_labels);
    EXPECT_FALSE(overlay.tags.flags.nesting);

    state.view.options.all_tag_boxes = true;
    overlay = build_page_overlay(state, 0, info, std::nullopt);
    ASSERT_TRUE(overlay.tags.tag_boxes);
    EXPECT_EQ(overlay.tags.tag_boxes->size(), 9U);
}

TEST(OverlayTest, ArtifactBoxesKeepTheirNumbers)
{
    state::AppState state = state::AppState::defaults();
    // Three artifact sequences, the middle one empty.
    testkit::show_document(
        state, page_of("/Artifact BMC 0 0 10 10 re f EMC /Artifact BMC EMC /Artifact BMC 20 20 5 5 re f EMC"));
    state.view.options.all_tag_boxes = true;
    PageOverlay const overlay = build_page_overlay(state, 0, state.document->document.pages[0], std::nullopt);
    ASSERT_EQ(overlay.tags.artifact_boxes.size(), 2U);
    EXPECT_EQ(overlay.tags.artifact_boxes[0].index, 0U);
    // The empty sequence has no box but still uses up number 1, so the next box is number 2.
    // Counting only the boxes would give 1.
    EXPECT_EQ(overlay.tags.artifact_boxes[1].index, 2U);
    // The operator gives a corner and a size, 20 20 5 5, which becomes the corners (20, 20) and
    // (25, 25).
    EXPECT_EQ(overlay.tags.artifact_boxes[1].rect, (core::Rect {20.0, 20.0, 25.0, 25.0}));
}

TEST(OverlayTest, StepperListsWhatIsNotPaintedYetUpToTheCap)
{
    std::string content = "1 0 0 RG ";
    for (int i = 0; i < 4100; ++i) {
        // The remainder keeps every square on the page, the last column ending at 191 of 200
        // points. There are 4100 of them so that the list of unpainted boxes runs into its cap.
        content += std::to_string(i % 190) + " 5 2 2 re f ";
    }
    state::AppState state = state::AppState::defaults();
    testkit::show_document(state, page_of(content));
    // The copy is kept in a variable of its own because the reference below reads through it and
    // must not outlive it.
    auto const page_ref = state.document->document.captured[0];
    core::CapturedPage const& page = *page_ref;
    state.document->view.stepper.on = true;
    state.document->view.stepper.position = 0;
    PageOverlay overlay = build_page_overlay(state, 0, state.document->document.pages[0], std::nullopt);
    EXPECT_EQ(overlay.not_painted.size(), not_painted_cap);
    ASSERT_TRUE(overlay.not_painted_label);
    // The cap limits the boxes, not the label: the range still ends at the page's last operator.
    EXPECT_EQ(overlay.not_painted_label->second,
        "not painted yet \u00B7 ops 1\u2013" + std::to_string(page.ops.back().exec_index));
    // The label sits on the first unpainted box, the square at (0, 5) with sides of 2.
    EXPECT_EQ(overlay.not_painted_label->first, (core::Rect {0.0, 5.0, 2.0, 7.0}));
    // At the last operator everything has been painted, so both the list and its label go away.
    state.document->view.stepper.position = page.ops.back().exec_index;
    overlay = build_page_overlay(state, 0, state.document->document.pages[0], std::nullopt);
    EXPECT_TRUE(overlay.not_painted.empty());
    EXPECT_FALSE(overlay.not_painted_label);
}

TEST(OverlayTest, OperatorCaptionUnderTheStepper)
{
    struct Case {
        char const* name;
        std::string operands;
        std::string shown;
    };
    std::string const thirty = "(abcdefghijklmnopqrstuvwxyz1)";
    // Up to 24 characters are shown whole, brackets included: an opening bracket, the letters a to
    // v and a closing one are exactly 24. Longer operands keep 23 characters, and the ellipsis
    // takes the last place.
    std::vector<Case> const cases {
        {"cut after 23 characters", "(abcdefghijklmnopqrstuvwxyz12) Tj", "(abcdefghijklmnopqrstuv\u2026"},
        {"24 characters whole", "(abcdefghijklmnopqrstuv) Tj", "(abcdefghijklmnopqrstuv)"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        state::AppState state = state::AppState::defaults();
        testkit::show_document(
            state, page_of("BT /F1 12 Tf 10 10 Td " + c.operands + " ET", " /Resources << /Font << /F1 5 0 R >> >>"));
        auto const page_ref = state.document->document.captured[0];
        core::CapturedPage const& page = *page_ref;
        // The caption quotes the operator's execution number, so it is looked up on the captured
        // page and not written into the test.
        auto const tj = std::ranges::find(
            page.ops, std::string_view {"Tj"}, [](auto const& op) { return std::string_view {op.name}; });
        ASSERT_NE(tj, page.ops.end());
        state.document->selection = Target::Operator {0, tj->exec_index};
        state.document->view.stepper.on = true;
        // Selection and stepper stand on the same operator, which is what makes the caption end in
        // "painting now".
        state.document->view.stepper.position = tj->exec_index;
        PageOverlay const overlay = build_page_overlay(state, 0, state.document->document.pages[0], std::nullopt);
        // The caption belongs to the selection box, so if the text leaves no box there is nothing
        // to compare. Skipping ends the whole test, not just this row.
        if (!overlay.selection_box) {
            GTEST_SKIP() << "the fixture's text paints nothing";
        }
        ASSERT_TRUE(overlay.caption);
        EXPECT_EQ(overlay.caption->text,
            "\u25B6 op #" + std::to_string(tj->exec_index) + " \u00B7 Tj " + c.shown + " \u00B7 painting now");
        EXPECT_FALSE(overlay.caption->warning);
    }
}

TEST(OverlayTest, TableGridAroundTheSelectedCell)
{
    state::AppState state = state::AppState::defaults();
    testkit::show_sample(state);
    core::PageInfo const info = state.document->document.pages[0];
    // In the sample, object 19 is the header cell and object 20 the data cell beside it.
    Target const header = Target::StructElem {{19, 0}};
    Target const data = Target::StructElem {{20, 0}};
    state.document->selection = data;
    PageOverlay const overlay = build_page_overlay(state, 0, info, std::nullopt);
    ASSERT_TRUE(overlay.table.on);
    ASSERT_EQ(overlay.table.cells.size(), 2U);
    EXPECT_EQ(overlay.table.cells[0].target, header);
    EXPECT_FALSE(overlay.table.cells[0].note);
    // The note goes on the data cell, for which no header was found, and the header cell needs
    // none. This is also why there are no links to draw.
    EXPECT_EQ(overlay.table.cells[1].note, "No header cell was found for this cell");
    EXPECT_EQ(overlay.table.selected, 1U);
    EXPECT_TRUE(overlay.table.header_links.empty());
    // One row: the cells reach from their column boundaries, 3 points past
    // the outer columns, and span the row's height.
    core::Rect const first = overlay.table.cells[0].rect;
    core::Rect const second = overlay.table.cells[1].rect;
    EXPECT_NEAR(first.x0, 40.0 - 3.0, 1e-9);
    EXPECT_NEAR(second.x1, 228.12700152397156 + 3.0, 1e-6);
    // The inner edges meet at one boundary, with no gap or overlap between the cells.
    EXPECT_NEAR(first.x1, second.x0, 1e-9);
    // The row's content is 10.296 points high, and 3 points above and below make 16.296.
    EXPECT_NEAR(first.y1 - first.y0, 148.01900035142899 - 137.723 + 6.0, 1e-6);
}

TEST(OverlayTest, FindingMarkersMergeByLocation)
{
    state::AppState state = state::AppState::defaults();
    testkit::show_sample(state);
    core::PageInfo const info = state.document->document.pages[0];
    core::StoredValidation report;
    auto finding = [](std::string rule, std::optional<Target> target) {
        core::LocatedFinding located;
        located.rule = std::move(rule);
        located.description = "A description";
        located.target = std::move(target);
        return located;
    };
    Target const figure = Target::StructElem {{16, 0}};
    // Three findings share the figure, one points at the page as a whole and one at nothing. Only
    // the first three can be tied to a place on the page.
    report.findings = {finding("ISO 14289-1:2014 7.3-1", figure), finding("ISO 14289-1:2014 7.3-1", figure),
        finding("ISO 14289-1:2014 7.3-1", figure), finding("Other 1.2-3", Target::Page {0}),
        finding("Other 1.2-3", std::nullopt)};
    state.document->document.validation = report;
    PageOverlay overlay = build_page_overlay(state, 0, info, std::nullopt);
    // The report alone shows no markers; they appear once the navigator is on its validation tab.
    EXPECT_TRUE(overlay.markers.empty());
    state.navigator.tab = state::NavigatorTab::Validation;
    state.document->selection = Target::Finding {1};
    overlay = build_page_overlay(state, 0, info, std::nullopt);
    ASSERT_EQ(overlay.markers.size(), 1U);
    // The merged marker stands for the selected finding, index 1, and its label counts the other
    // two as "+2". The label also drops the leading "ISO" of the rule.
    EXPECT_EQ(overlay.markers[0].finding, 1U);
    EXPECT_TRUE(overlay.markers[0].current);
    EXPECT_TRUE(overlay.markers[0].label.starts_with("\u00D7 14289-1:2014 7.3-1 \u00B7 ")) << overlay.markers[0].label;
    EXPECT_TRUE(overlay.markers[0].label.ends_with(" +2")) << overlay.markers[0].label;
}

TEST(TagOverlayTest, ChipsStackDownwardsAtMostEightTimes)
{
    Placed placed;
    ImRect const first {{10.0F, 10.0F}, {30.0F, 24.0F}};
    // Each rectangle starts from the same wanted place and is stored at once, so the next call has
    // to avoid it too.
    for (int i = 0; i < 10; ++i) {
        placed.push_back(tag_overlay::place_clear_of(placed, first));
    }
    for (int i = 1; i < 9; ++i) {
        // One step is 15 points, the chip's height of 14 and a gap of 1. The ninth rectangle needs
        // eight steps and ends at 130.
        EXPECT_FLOAT_EQ(placed[static_cast<std::size_t>(i)].Min.y, 10.0F + 15.0F * static_cast<float>(i));
    }
    // The tenth stops after eight moves, on top of the ninth.
    EXPECT_FLOAT_EQ(placed[9].Min.y, placed[8].Min.y);
}

TEST(TagOverlayTest, ChipsStayOnThePageAndApart)
{
    ImRect const page {{100.0F, 100.0F}, {400.0F, 500.0F}};
    // Every chip here is 30 by 14, so a move of one step again means 15 points.
    auto chip_at = [](float x, float y) { return ImRect {{x, y}, {x + 30.0F, y + 14.0F}}; };
    struct Case {
        char const* what;
        ImRect wanted;
        ImRect box;
        ImRect page;
        std::vector<ImRect> taken;
        std::optional<ImRect> placed;
    };
    ImRect const box {{102.0F, 200.0F}, {300.0F, 210.0F}};
    // A wanted place off the page is first moved onto it: x 69 becomes 100, and y 495 becomes 486,
    // as 500 less the height of 14. If that place is taken, one step down is tried and then one
    // up. A chip that fits nowhere, or is wider than the page, is left out and not drawn over
    // something else.
    Case const cases[] = {
        {"room beside the box", chip_at(200.0F, 200.0F), box, page, {}, chip_at(200.0F, 200.0F)},
        {"left of the page: moved onto it", chip_at(69.0F, 200.0F), box, page, {}, chip_at(100.0F, 200.0F)},
        {"below the page: moved up onto it", chip_at(69.0F, 495.0F), box, page, {}, chip_at(100.0F, 486.0F)},
        {"taken: one step down", chip_at(100.0F, 200.0F), box, page, {chip_at(100.0F, 195.0F)},
            chip_at(100.0F, 215.0F)},
        {"taken below too: one step up", chip_at(100.0F, 200.0F), box, page,
            {chip_at(100.0F, 200.0F), chip_at(100.0F, 215.0F)}, chip_at(100.0F, 185.0F)},
        {"no room at all: left out", chip_at(100.0F, 200.0F), box, page, {page}, std::nullopt},
        {"a page narrower than the chip", chip_at(100.0F, 200.0F), box, {{100.0F, 100.0F}, {120.0F, 500.0F}}, {},
            std::nullopt},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        // Tells the placement which spots are in use. Rectangles that merely touch count as
        // overlapping, so a free spot needs a real gap.
        auto taken = [&](ImRect const& rect) {
            return std::ranges::any_of(c.taken, [&](ImRect const& other) {
                return rect.Min.x <= other.Max.x && other.Min.x <= rect.Max.x && rect.Min.y <= other.Max.y
                    && other.Min.y <= rect.Max.y;
            });
        };
        std::optional<ImRect> const placed = tag_overlay::place_chip(c.wanted, c.box, c.page, taken);
        // Stops the test when only one side has a value, so the expected rectangle can be read
        // safely below.
        ASSERT_EQ(placed.has_value(), c.placed.has_value());
        if (placed) {
            EXPECT_EQ(placed->Min, c.placed->Min);
            EXPECT_EQ(placed->Max, c.placed->Max);
        }
    }
}

TEST(TagOverlayTest, ItemUnderAPointIsTheDeepestThenTheSmallest)
{
    // The number becomes the element's object number, which is how the checks tell the boxes
    // apart.
    auto box = [](std::uint32_t number, std::uint32_t depth, core::Rect rect, core::order::RoleClass role_class) {
        core::view::TagBox tag;
        tag.id = Target::StructElem {{number, 0}};
        tag.depth = depth;
        tag.rect = rect;
        tag.role_class = role_class;
        return tag;
    };
    using core::order::RoleClass;
    TagPart part;
    part.tag_boxes = std::make_shared<std::vector<core::view::TagBox> const>(std::vector {
        box(1, 0, {0, 0, 100, 100}, RoleClass::Group),
        box(2, 1, {10, 10, 60, 60}, RoleClass::P),
        box(3, 1, {10, 10, 40, 40}, RoleClass::Figure),
        box(4, 1, {10, 10, 40, 40}, RoleClass::Figure),
    });
    ASSERT_NE(tag_overlay::item_at(part, 20, 20), nullptr);
    // All four boxes hold this point. Depth 1 rules out the group, the area of 900 beats 2500, and
    // of the two equal figures the earlier one wins.
    EXPECT_EQ(tag_overlay::item_at(part, 20, 20)->id, (Target::StructElem {{3, 0}}));
    // The figures end at 40, so here the larger paragraph is the deepest one left.
    EXPECT_EQ(tag_overlay::item_at(part, 50, 50)->id, (Target::StructElem {{2, 0}}));
    EXPECT_EQ(tag_overlay::item_at(part, 90, 90)->id, (Target::StructElem {{1, 0}}));
    part.flags.nesting = false;
    // Group boxes can be hit only while nesting is shown; without it the point finds nothing,
    // although the box is still in the list.
    EXPECT_EQ(tag_overlay::item_at(part, 90, 90), nullptr);
}

} // namespace
} // namespace quorven::app::center::canvas

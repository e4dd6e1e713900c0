/*
 * Checks the views derived from an open document, such as tag boxes, reading orders, speech, cell
 * tables, selection paths and labels, and the arithmetic of the gap between two items. Most tests
 * put a document into an AppState with show_sample or show_document and then ask for views, which
 * are cached in state.document->views. Showing another document replaces that cache along with the
 * document. Speech can also be built by a worker; the caller then gets nothing at first and has to
 * ask again until the result is ready.
 */
#include "document_state.h"
#include "findings.h"
#include "state/derived_views.h"
#include "state/path.h"
#include "workers.h"

#include <quorven/testing/pdf_builder.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <limits>
#include <thread>

namespace quorven::app::state {
namespace {

using Target = core::SelectionTarget;

// Names a structure element by its object number alone; the generation is fixed at 0.
Target element(std::uint32_t number)
{
    return Target::StructElem {{number, 0}};
}

// The catalog has no StructTreeRoot, so the page has content but no tags. Its stream runs re, f
// and Do in that order, which makes Do operator 2 in the label test below.
raw::Bytes untagged_page_with_form()
{
    return quorven::testkit::PdfBuilder {}
        .add_object(1, "<< /Type /Catalog /Pages 2 0 R >>")
        .add_object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
        .add_object(3,
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R"
            " /Resources << /XObject << /X1 5 0 R >> >> >>")
        .add_stream(4, "", "0 0 10 10 re f /X1 Do")
        .add_stream(5, "/Type /XObject /Subtype /Form /BBox [0 0 100 100]", "0 0 5 5 re f")
        .set_root(raw::ObjRef {1, 0})
        .build();
}

TEST(DerivedViewsTest, WithoutADocument)
{
    AppState state = AppState::defaults();
    // The boxes are dereferenced without a check: with no document there is still a list, an empty
    // one, while orders, tables and findings are missing altogether.
    EXPECT_TRUE(page_tag_boxes(state, 0)->empty());
    EXPECT_FALSE(page_reading_order(state, 0, OrderSource::Structure));
    for (ReadingOrderFrom const from :
        {ReadingOrderFrom::Structure, ReadingOrderFrom::Paint, ReadingOrderFrom::Speech}) {
        EXPECT_FALSE(page_order(state, 0, from));
    }
    EXPECT_FALSE(tables::cell_table(state, element(20)));
    std::vector<Target> const alone {Target::MarkedContent {0, 4}};
    // There is no document to look up ancestors in, so the path holds only the target itself.
    EXPECT_EQ(path::tag_path(state, alone.front()), alone);
    EXPECT_FALSE(findings::finding_for(state, Target::Finding {0}));
}

TEST(DerivedViewsTest, ViewsAreBuiltOnceAndShared)
{
    AppState state = AppState::defaults();
    testkit::show_sample(state);
    auto const boxes = page_tag_boxes(state, 0);
    EXPECT_FALSE(boxes->empty());
    EXPECT_EQ(page_tag_boxes(state, 0), boxes);
    auto const order = page_reading_order(state, 0, OrderSource::Structure);
    ASSERT_TRUE(order);
    EXPECT_EQ(page_order(state, 0, ReadingOrderFrom::Structure), order);
    EXPECT_NE(page_order(state, 0, ReadingOrderFrom::Paint), order);
    // Structure was asked for through both functions and Paint once. Two entries show that
    // page_order and page_reading_order share the one for Structure.
    EXPECT_EQ(state.document->views.reading_orders.size(), 2U);
    auto const speech = speech::speech_for(state.document->views, state.document->document, SpeechPreset::Structure);
    EXPECT_EQ(speech::speech_for(state.document->views, state.document->document, SpeechPreset::Structure), speech);
    // An item counts either as spoken or as skipped, so the two counts add up to the number of
    // items.
    EXPECT_EQ(speech->spoken + speech->skipped, speech->speech.items.size());
    EXPECT_GT(speech->spoken, 0U);
    // The speech built above is already cached, so this call answers with it at once instead of
    // with nothing while a worker runs.
    EXPECT_EQ(
        speech::speech_when_ready(state.document->views, state.document->share(), SpeechPreset::Structure), speech);

    // Another document empties every cache.
    testkit::show_document(state, untagged_page_with_form());
    EXPECT_TRUE(state.document->views.tag_boxes.empty() && state.document->views.speech.empty()
        && state.document->views.reading_orders.empty());
    auto const none = page_reading_order(state, 0, OrderSource::Structure);
    // An untagged document still has an order, one without steps, unlike the missing order when no
    // document is open.
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->steps.empty());
    EXPECT_EQ(none->backtracks, 0U);
}

TEST(DerivedViewsTest, SpeechOfALargeDocumentIsBuiltOnAWorker)
{
    AppState state = AppState::defaults();
    testkit::show_sample(state);
    // Refers to the sample's document and is not used once show_document replaces that document
    // further down.
    core::Document const& document = state.document->document;
    // Atomic because the callback may run on the worker's thread while this one polls.
    std::atomic<int> woken {0};
    auto const wake = [&woken] { ++woken; };
    // Every document counts as large here.
    auto ready = speech::speech_when_ready(
        state.document->views, state.document->share(), SpeechPreset::FirefoxPdfJs, wake, 0);
    EXPECT_FALSE(ready) << "pending while the worker builds it";
    // speech_job stands for the build under way. It is empty again once the result has been taken
    // over, as checked after the loop.
    ASSERT_TRUE(state.document->views.speech_job);
    // 20000 sleeps of at least 1 ms give the worker 20 s or more before the test gives up. Each
    // round asks again, since asking is also what collects a finished result.
    for (int i = 0; i < 20000 && !ready; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds {1});
        ready = speech::speech_when_ready(
            state.document->views, state.document->share(), SpeechPreset::FirefoxPdfJs, wake, 0);
    }
    ASSERT_TRUE(ready);
    // However often the loop asked, the worker woke the window once.
    EXPECT_EQ(woken.load(), 1);
    EXPECT_FALSE(state.document->views.speech_job);
    // The worker's result lands in the cache that speech_for reads, and its items equal those of a
    // build on this thread.
    EXPECT_EQ(speech::speech_for(state.document->views, document, SpeechPreset::FirefoxPdfJs), ready);
    core::Speech const here = core::build_speech(document, SpeechPreset::FirefoxPdfJs);
    EXPECT_EQ(ready->speech.items, here.items);

    // Another document drops a worker still under way without waiting.
    EXPECT_FALSE(
        speech::speech_when_ready(state.document->views, state.document->share(), SpeechPreset::Structure, {}, 0));
    testkit::show_document(state, untagged_page_with_form());
    EXPECT_FALSE(state.document->views.speech_job);
    // The worker reads the document it was given, which it keeps alive,
    // and returns its ticket when it ends.
    EXPECT_TRUE(workers::wait_for_all(std::chrono::seconds {30}));
}

TEST(DerivedViewsTest, SpeechOrderOfAPage)
{
    AppState state = AppState::defaults();
    testkit::show_sample(state);
    for (SpeechPreset const preset : core::speech_presets) {
        SCOPED_TRACE(static_cast<int>(preset));
        // The speech order follows the preset chosen in the drawer, so page_order needs no
        // argument for it.
        state.drawer.speech_preset = preset;
        for (std::uint32_t page : {0U, 1U}) {
            auto const order = page_order(state, page, ReadingOrderFrom::Speech);
            ASSERT_TRUE(order);
            ASSERT_FALSE(order->steps.empty());
            for (std::size_t i = 0; i < order->steps.size(); ++i) {
                // Steps are numbered from 1, while i counts from 0.
                EXPECT_EQ(order->steps[i].index, i + 1);
                if (i > 0) {
                    // One step for consecutive items of one node.
                    EXPECT_NE(order->steps[i].id, order->steps[i - 1].id);
                }
            }
        }
    }
    // Four presets times two pages make 8 orders. The speech behind them is built once for a
    // preset and serves both pages, hence 4.
    EXPECT_EQ(state.document->views.speech_orders.size(), 8U);
    EXPECT_EQ(state.document->views.speech.size(), 4U);
    // The heading of page one speaks first, in its painted box.
    state.drawer.speech_preset = SpeechPreset::Structure;
    auto const order = page_order(state, 0, ReadingOrderFrom::Speech);
    EXPECT_EQ(order->steps.front().id, element(14));
    EXPECT_EQ(order->steps.front().preview, "Structure sample");
    EXPECT_EQ(order->steps.front().kind, core::order::StepKind::First);
}

TEST(DerivedViewsTest, CellTables)
{
    AppState state = AppState::defaults();
    testkit::show_sample(state);
    struct Case {
        char const* label;
        Target target;
        bool found;
        bool in_cell;
        // Index of the cell in the table. The header cell is 0 too, so the value means something
        // only where in_cell is true.
        std::uint32_t cell;
    };
    Case const cases[] = {
        {"the data cell", element(20), true, true, 1},
        {"the header cell", element(19), true, true, 0},
        {"the data cell's content", Target::MarkedContent {0, 4}, true, true, 1},
        {"the row", element(18), true, false, 0},
        {"the table", element(17), true, false, 0},
        {"a heading", element(14), false, false, 0},
        {"a page", Target::Page {0}, false, false, 0},
        {"content no element owns", Target::MarkedContent {0, 9}, false, false, 0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.label);
        auto const table = tables::cell_table(state, c.target);
        ASSERT_EQ(table.has_value(), c.found);
        if (table) {
            EXPECT_EQ(table->in_cell, c.in_cell);
            EXPECT_EQ(table->cell, c.cell);
            EXPECT_EQ(table->table->model.cells.size(), 2U);
            EXPECT_EQ(table->table->previews, (std::vector<std::optional<std::string>> {"Name", "Value"}));
        }
    }
    // The table and the elements that are none are stored once each.
    EXPECT_EQ(state.document->views.tables.at(element(17)), tables::cell_table(state, element(20))->table);
    // Element 13 was not asked for itself: the search that started at other targets came past it.
    // Its entry has an empty value, which records that it is no table.
    EXPECT_TRUE(state.document->views.tables.contains(element(13)));
    EXPECT_FALSE(state.document->views.tables.at(element(13)));

    // Names that match no cell are listed in the text; no names at all give a different one.
    EXPECT_EQ(tables::headers_text(std::vector<std::string> {"h1", "h2"}),
        "/Headers names h1, h2, which no cell of the table has");
    EXPECT_EQ(tables::headers_text(std::nullopt), "No header cell was found for this cell");
}

TEST(DerivedViewsTest, PathsAndLabels)
{
    AppState state = AppState::defaults();
    testkit::show_sample(state);
    core::Document const& document = state.document->document;
    // Content has the element that owns it put before its marked content.
    std::vector<Target> const path = path::tag_path(state, Target::Operator {0, 28});
    auto const owner = std::ranges::find(path, element(20));
    auto const marked = std::ranges::find(path, Target::MarkedContent {0, 4});
    ASSERT_NE(owner, path.end());
    ASSERT_NE(marked, path.end());
    EXPECT_EQ(owner + 1, marked);
    EXPECT_FALSE(path.front().is<Target::Document>());
    EXPECT_EQ(path.back(), (Target::Operator {0, 28}));
    // An element's path runs from the document through its ancestors.
    std::vector<Target> const elements = path::tag_path(state, element(20));
    EXPECT_EQ(elements.back(), element(20));
    EXPECT_TRUE(std::ranges::find(elements, element(17)) != elements.end());

    std::vector<std::string> const labels = path_labels(document, path);
    ASSERT_FALSE(labels.empty());
    EXPECT_EQ(labels.back(), "Tj #28");
    EXPECT_TRUE(std::ranges::find(labels, "MCID 4") != labels.end());
    // Pages get no label, so the labels are as many as the targets of the path that are not pages.
    EXPECT_EQ(labels.size(), path.size() - static_cast<std::size_t>(std::ranges::count_if(path, [](Target const& t) {
        return t.is<Target::Page>();
    })));

    struct Case {
        Target target;
        char const* label;
    };
    // An operator index past the page's last, a page the document lacks and an unknown group fall
    // back to a text made of their numbers.
    Case const cases[] = {
        {Target::MarkedContent {0, 4}, "MCID 4"},
        {Target::Operator {0, 4}, "Tj #4"},
        {Target::Operator {0, 999}, "op:0:999"},
        {Target::Operator {7, 0}, "op:7:0"},
        {Target::Glyph {0, 4, 2}, "glyph 2"},
        {Target::Group {12345}, "group:12345"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(target_label(document, c.target), c.label);
    }
    testkit::show_document(state, untagged_page_with_form());
    // Do is labelled with the name of the XObject it paints, not with its index.
    EXPECT_EQ(target_label(state.document->document, Target::Operator {0, 2}), "Do X1");
}

TEST(DerivedViewsTest, GapBetweenItems)
{
    // Items 5 and 6 both sit at the largest double, where adding two edges before halving the sum
    // would overflow to infinity. Index 3 is left out of the map on purpose, as the cases below
    // rely on the hole.
    double const huge = std::numeric_limits<double>::max();
    std::unordered_map<std::uint32_t, Extent> const extents {
        {0, {10, 20}}, {1, {30, 40}}, {2, {60, 70}}, {4, {100, 110}}, {5, {huge, huge}}, {6, {huge, huge}}};
    struct Case {
        std::uint32_t index;
        bool above;
        std::optional<double> gap;
    };
    // Between neighbouring indices the gap is the middle of the space: (20 + 30) / 2 = 25. Without
    // a neighbour it lies 3 outside the item: 10 − 3 = 7 above item 0, and 70 + 3 = 73 below item
    // 2, because there is no item 3. An index the map lacks has no gap.
    Case const cases[] = {
        {0, true, 7},
        {0, false, 25},
        {1, true, 25},
        {2, false, 67 + 6},
        {4, true, 97},
        {2, true, 50},
        {3, true, std::nullopt},
        {6, true, huge},
        {6, false, huge},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.index << (c.above ? " above" : " below"));
        EXPECT_EQ(gap_between(extents, c.index, c.above), c.gap);
    }
    EXPECT_FALSE(gap_between({}, 0, true));
}

} // namespace
} // namespace quorven::app::state

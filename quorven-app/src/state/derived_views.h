#pragma once

// The views of the tag model that are too costly to rebuild every frame:
// the tag boxes, reading orders and speech orders of pages, the speech of
// the document under each reader model, the tables around selected cells
// and the coverage of pages. Each is built on its first request, kept as a
// shared immutable value and handed out by sharing until another document
// is installed.

#include "state/element_summary.h"
#include "state/order_comparison.h"
#include "state/page_coverage.h"
#include "state/speech.h"
#include "state/tables.h"

#include <quorven/core/order.h>
#include <quorven/core/target.h>
#include <quorven/core/view.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quorven::app::inspector {
struct ContentFacts;
struct PanelFacts;
struct PanelFactsJob;
} // namespace quorven::app::inspector

namespace quorven::app::center::canvas {
class StackCache;
} // namespace quorven::app::center::canvas

namespace quorven::app::state {

struct AppState;

using ReadingOrder = core::order::ReadingOrder;
using core::order::OrderSource;

// Where the reading order that the canvas and the inspector show comes
// from: the structure tree, the paint order, or the speech of the page under
// the drawer's reader model. The view options' choice keeps these values.
enum class ReadingOrderFrom : std::uint8_t { Structure = 0, Paint = 1, Speech = 2 };

// Hashes of the cache keys.
struct PageSourceHash {
    std::size_t operator()(std::pair<std::uint32_t, OrderSource> const& key) const
    {
        return std::hash<std::uint64_t> {}((std::uint64_t {key.first} << 8U) | static_cast<std::uint8_t>(key.second));
    }
};
struct PagePresetHash {
    std::size_t operator()(std::pair<std::uint32_t, SpeechPreset> const& key) const
    {
        return std::hash<std::uint64_t> {}((std::uint64_t {key.first} << 8U) | static_cast<std::uint8_t>(key.second));
    }
};
struct ObjRefHash {
    std::size_t operator()(raw::ObjRef const& ref) const
    {
        return std::hash<std::uint64_t> {}((std::uint64_t {ref.num} << 16U) | ref.generation);
    }
};

struct DerivedViews {
    std::optional<ElementSummary> element_summary;
    std::unordered_map<std::uint32_t, std::optional<canvas::PageCoverage>> coverage;
    // The decoded length of stream objects; absent when one has no decoded
    // data.
    std::unordered_map<raw::ObjRef, std::optional<std::uint64_t>, ObjRefHash> decoded;
    std::unordered_map<std::uint32_t, std::shared_ptr<std::vector<core::view::TagBox> const>> tag_boxes;
    std::unordered_map<std::pair<std::uint32_t, OrderSource>, std::shared_ptr<ReadingOrder const>, PageSourceHash>
        reading_orders;
    std::unordered_map<SpeechPreset, std::shared_ptr<SpeechView const>> speech;
    std::unordered_map<std::pair<std::uint32_t, SpeechPreset>, std::shared_ptr<ReadingOrder const>, PagePresetHash>
        speech_orders;
    // Absent values stand for elements that are no table.
    std::unordered_map<core::SelectionTarget, std::shared_ptr<TableView const>, TargetHash> tables;
    // The speech built on a worker for a large document.
    std::optional<speech::SpeechJob> speech_job;
    // How each page's structure order and paint order agree, filled by the
    // inspector.
    std::unordered_map<std::uint32_t, inspector::OrderComparison> order_comparisons;
    // The inspector's facts of the target it showed last, so that they are
    // built once per selection rather than every frame.
    std::shared_ptr<inspector::PanelFacts const> inspector_facts;
    // The inspector's facts under way on a worker, since building them in
    // the frame would have waited for a page's capture.
    std::shared_ptr<inspector::PanelFactsJob const> inspector_job;
    // The facts of the inspector's own sections of page content, likewise.
    std::shared_ptr<inspector::ContentFacts const> content_facts;
    // The canvas's page slots and stack layout, made on the canvas's first
    // frame of the document.
    std::shared_ptr<center::canvas::StackCache> page_stack;
};

// The structure elements drawn on the page, in element order; a new empty
// list, stored nowhere, when no document is open.
// `core::view::node_bounds` for the frame: none while a page that the
// bounds read (the target's, or those of an element's content) is not in
// memory, which is then captured on the pool; never waits for a page.
[[nodiscard]] std::optional<core::view::NodeBounds> ready_node_bounds(
    core::Document const& document, core::SelectionTarget const& target);
// `core::view::target_page` for the frame, never waiting for a page: while
// a page that the bounds read is not in memory, the page of an element's
// first marked content (or of the page missed), which its capture will
// most likely confirm.
[[nodiscard]] std::optional<std::uint32_t> ready_target_page(
    core::Document const& document, core::SelectionTarget const& target);

[[nodiscard]] std::shared_ptr<std::vector<core::view::TagBox> const> page_tag_boxes(
    AppState& state, std::uint32_t page);

// The page's structure elements in the order of `source`; none only when no
// document is open.
[[nodiscard]] std::shared_ptr<ReadingOrder const> page_reading_order(
    AppState& state, std::uint32_t page, OrderSource source);

// The structure order, the paint order, or the speech order of the page
// under the drawer's reader model: the spoken items of the page in speech
// order, consecutive items of one node in one step. None when no document
// is open.
[[nodiscard]] std::shared_ptr<ReadingOrder const> page_order(
    AppState& state, std::uint32_t page, ReadingOrderFrom from);

// The speech order of `page` under the speech `view`, built afresh.
[[nodiscard]] ReadingOrder speech_order(core::Document const& document, SpeechView const& view, std::uint32_t page);

// An item's vertical extent in a list, top above bottom.
struct Extent {
    double top = 0;
    double bottom = 0;
};

// Where a marker between item `index` and its neighbour goes: above it
// (`above`) halfway to the previous item's bottom, or 3 above its top when
// it has none; below it halfway to the next item's top, or 3 below its
// bottom. None when the map lacks the index.
[[nodiscard]] std::optional<double> gap_between(
    std::unordered_map<std::uint32_t, Extent> const& extents, std::uint32_t index, bool above);

} // namespace quorven::app::state

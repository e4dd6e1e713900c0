#pragma once

// What lies under a point of a page (the canvas's click, the hit-stack
// drawer, the command line's `hit`), and the path from the document down to
// a selectable thing (the inspector's breadcrumb, the command line's
// `breadcrumb`).

#include <quorven/core/capture.h>
#include <quorven/core/page_box.h>
#include <quorven/core/target.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace quorven::core {

struct Document;

// What a click on the page may select.
enum class PickMode : std::uint8_t { All, Tags, Content, Annotations, Boxes, Artifacts };

} // namespace quorven::core

namespace quorven::core::view {

// One painting item of a page as the hit index holds it.
struct HitEntry {
    // The item's clip at paint time.
    std::optional<capture::Box> clip;
    // Of the item's box.
    double area = 0;
    // The item's box, min corner first.
    capture::Box box;
    std::uint32_t item = 0;
    friend bool operator==(HitEntry const&, HitEntry const&) = default;
};

// A bulk-loaded R-tree over the painting items of one page (clips left out,
// and boxes that are not finite, which no point query could use).
struct HitIndex;

// Builds the index over `items`; an empty one when nothing paints.
[[nodiscard]] std::shared_ptr<HitIndex const> build_hit_index(std::span<capture::PaintItem const> items);

// The page's index, built on the first call and kept in the page; safe to
// call from several threads.
[[nodiscard]] std::shared_ptr<HitIndex const> hit_index_init(CapturedPage const& page);

// How many entries the index holds.
[[nodiscard]] std::size_t hit_index_size(HitIndex const& index);

// The entries whose box (and clip, when the item has one) contains the
// point, borders included, in `sort_hits` order.
[[nodiscard]] std::vector<HitEntry> hit_candidates(HitIndex const& index, double x, double y);

// Smaller area first; among equal areas the later item (higher number)
// first, since it was painted on top.
void sort_hits(std::vector<HitEntry>& entries);

// Smaller area first; equal areas keep their order.
void sort_boxes_by_area(std::vector<PageBox>& boxes);

// Everything under the point (page space, points) of page `page`, most
// specific first, as `mode` allows: the glyphs and operators that painted
// there (smallest box first), the marked content and artifacts around the
// most specific item (innermost first), the structure elements that own
// that marked content with their ancestors, the page boxes that contain the
// point (smallest first), and last the page itself. Empty for a page the
// document does not have.
[[nodiscard]] std::vector<SelectionTarget> hits_at(
    Document const& document, std::uint32_t page, PickMode mode, double x, double y);

// The sequence `sequence`, its parent, its parent's parent and so on,
// innermost first; never longer than the page's sequence count.
[[nodiscard]] std::vector<std::uint32_t> marked_content_chain(
    CapturedPage const& page, std::optional<std::uint32_t> sequence);

// The marked content and artifacts from the outermost sequence around
// `sequence` down to `sequence` itself, each once; sequences that carry
// neither an MCID nor an artifact are left out. Empty without a sequence or
// for a page not captured.
[[nodiscard]] std::vector<SelectionTarget> content_path(
    Document const& document, std::uint32_t page, std::optional<std::uint32_t> sequence);

// The path from the document down to `target`: the document first, the
// target last, and between them a structure element's ancestors, or the
// page of a page box or of content with the marked content around it (and a
// glyph's operator). Never empty; nothing is checked to exist.
[[nodiscard]] std::vector<SelectionTarget> target_path(Document const& document, SelectionTarget const& target);

} // namespace quorven::core::view

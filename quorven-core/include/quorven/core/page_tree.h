#pragma once

// The page tree as the file states it (ISO 32000-1, 7.7.3), read from the raw
// model without the PDF engine: one `RawPage` per leaf in document order, with
// each box's rectangle and the node that set it, and the places where the tree
// is broken.

#include <quorven/core/page_box.h>
#include <quorven/raw/document.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string_view>
#include <vector>

namespace quorven::core {

// A rectangle with the page-tree node that set it.
struct OwnedRect {
    Rect rect;
    raw::ObjRef owner;
};

// A /Rotate integer with the node that set it.
struct OwnedRotation {
    std::int64_t value = 0;
    raw::ObjRef owner;
};

// What a node passes to its kids (ISO 32000-1, table 30): all absent at the
// root.
struct InheritedAttributes {
    std::optional<OwnedRect> media;
    std::optional<OwnedRect> crop;
    std::optional<OwnedRotation> rotate;
    // The nearest node that has a /Resources entry.
    std::optional<raw::ObjRef> resources_owner;
};

// One leaf of the page tree.
struct RawPage {
    // MediaBox, CropBox, BleedBox, TrimBox, ArtBox, in that order.
    std::vector<PageBox> boxes;
    raw::ObjRef object;
    // /UserUnit, 1.0 when missing or not a positive number.
    double user_unit = 1.0;
    std::optional<raw::ObjRef> resources_owner;
    // Always 0, 90, 180 or 270.
    std::uint16_t rotation = 0;
};

enum class PageTreeIssueKind : std::uint8_t {
    // No page tree at all (raised by the load, never by the walk).
    Missing,
    // A /Kids entry that is not a reference (`node` is the node whose /Kids
    // holds it), or a node reached a second time (`node` is that node).
    BadKid,
    // The tree is nested deeper than the walk follows.
    TooDeep,
    // The root node (`node`) cannot be read as a dictionary, for the reason
    // in `root_fault`, so the tree has no pages.
    RootUnreadable,
};

// Why the root of the page tree cannot be read.
enum class RootFault : std::uint8_t {
    // The object is not in the file.
    NotFound,
    // It is neither a dictionary nor a stream.
    NotDictionary,
    // Its value is a reference, and following the references comes back
    // to one already met.
    ReferenceCycle,
    // Its value starts a chain of references longer than the walk follows.
    ReferenceChainTooLong,
};

struct PageTreeIssue {
    PageTreeIssueKind kind = PageTreeIssueKind::Missing;
    // Meaningful for `BadKid` and `RootUnreadable` only.
    raw::ObjRef node;
    // Meaningful for `RootUnreadable` only.
    RootFault root_fault = RootFault::NotFound;
    friend bool operator==(PageTreeIssue, PageTreeIssue) = default;
};

// The longest chain of references the walk follows to explain why a root
// that is a reference cannot be read.
inline constexpr std::size_t max_root_reference_chain = 32;

// The deepest level the walk visits; the root is level 0.
inline constexpr std::uint64_t max_page_tree_depth = 64;

// Walks the subtree at `node` depth first, as seen from the newest revision,
// appending one `RawPage` per leaf to `pages` and the problems met to
// `issues`. `visited` holds the nodes already walked; a node met again is a
// `BadKid` and is not walked twice, so a looping tree ends. Missing, unreadable
// and non-dictionary nodes are skipped without an issue, except the root
// (depth 0), which gives `RootUnreadable` so that a tree without pages says
// why. Never fails.
void walk_page_tree(raw::RawDocument const& raw, raw::ObjRef node, InheritedAttributes const& inherited,
    std::uint64_t depth, std::set<raw::ObjRef>& visited, std::vector<RawPage>& pages,
    std::vector<PageTreeIssue>& issues);

// The number of pages of the tree at `node` as a reader that rebuilds the
// cross-reference table from the file body would count them: every node is
// read from the newest revision or, when no section locates it, from the
// body (`document::get_body_object`), and every leaf counts once. Nodes
// that neither has, and those met again, hold nothing, and the walk goes no
// deeper than `walk_page_tree`. Nothing when `node` itself is no dictionary
// in either.
[[nodiscard]] std::optional<std::uint64_t> count_pages_with_body(raw::RawDocument const& raw, raw::ObjRef node);

// The rectangle of the first entry `key` of a node's dictionary: an array
// (references followed) of exactly four numbers once every element that is
// not a number is skipped, normalised to x0 <= x1, y0 <= y1 (a NaN corner
// takes the other one). Anything else gives nothing.
[[nodiscard]] std::optional<Rect> read_page_box(
    raw::RawDocument const& raw, raw::Dict const& node, std::string_view key);

// The boxes of `boxes`, other than the MediaBox, that do not lie inside
// `media` (borders included; any comparison with a NaN fails). Boxes that
// are not set count with the rectangle they default to, so a CropBox that
// sticks out is reported for every box that takes it over.
[[nodiscard]] std::vector<BoxKind> boxes_outside_media_box(std::span<PageBox const> boxes, Rect media);

} // namespace quorven::core

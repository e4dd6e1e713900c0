#pragma once

// Overlay marks made from a page's capture: the X-ray outline of every
// painted item (coloured by kind, marked-content tag, role class or artifact
// status), heavier marks for items a reader cannot see, and tints for items
// that use transparency.

#include <quorven/core/capture.h>
#include <quorven/core/order.h>
#include <quorven/render/options.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace quorven::render::xray {

enum class XrayColouring : std::uint8_t {
    Kind,
    Tag,
    Role,
    Artifact,
};

// A byte as the colouring: 3 and above are `Artifact`.
[[nodiscard]] XrayColouring colouring_from_byte(std::uint8_t value);

struct XrayOptions {
    // Marks items a reader cannot see (instead of outlining them).
    bool invisible = false;
    XrayColouring colouring = XrayColouring::Kind;
};

enum class InvisibleReason : std::uint8_t {
    OffPage,
    InvisibleText,
    WhiteOnWhite,
};

// Why item `item` of the page cannot be seen, or nothing when it can (also
// for an index past the page's items). `page_rect` is x0, y0, x1, y1 in page
// space. White on white is a heuristic: only earlier fills count as what lies
// beneath, so white text over black glyphs or strokes counts as invisible.
[[nodiscard]] std::optional<InvisibleReason> invisibility(
    core::CapturedPage const& page, std::array<float, 4> const& page_rect, std::size_t item);

// The colours the marks are drawn in, for the legends that explain them.
using Rgb = std::array<std::uint8_t, 3>;
// An item's kind (every kind of path takes the fill's).
[[nodiscard]] Rgb kind_colour(core::capture::PaintKind kind);
// Why an item cannot be seen.
[[nodiscard]] Rgb reason_colour(InvisibleReason reason);
// Whether an item lies in an artifact, in tagged content or in neither.
enum class MarkedStatus : std::uint8_t { Artifact, Tagged, Untagged };
[[nodiscard]] Rgb status_colour(MarkedStatus status);
// The transparency tints: a soft mask, a blend mode, and an alpha in [0, 1)
// (from red at 0 towards orange-yellow).
[[nodiscard]] Rgb soft_mask_tint();
[[nodiscard]] Rgb blend_mode_tint();
[[nodiscard]] Rgb alpha_tint(double alpha);

// The role class of the element that owns an MCID of the page, if any.
using RoleLookup = std::function<std::optional<core::order::RoleClass>(std::int32_t mcid)>;
// The lookup of page `page` (an index) in a document's structure tree: the
// class of the first element that references each MCID. It reads `tags`,
// which must outlive it.
[[nodiscard]] RoleLookup page_roles(core::TagTree const& tags, std::uint32_t page);

// Receives the marks one by one, in paint order; returning false stops.
using MarkSink = std::function<bool(Mark const&)>;

// One mark per painted item (clips paint nothing): an outline coloured as
// the options say, or for an invisible item with the invisible option on, a
// heavier filled mark in the reason's colour; an invisible item gives no
// mark with the option off. `opacity` scales the marks' alpha (255: opaque).
void item_marks(core::CapturedPage const& page, std::array<float, 4> const& page_rect, XrayOptions options,
    RoleLookup const& roles, std::uint8_t opacity, MarkSink const& sink);

// A tinted mark per painted item that uses a soft mask, a blend mode other
// than Normal and Compatible, or an alpha below 1.
void transparency_items(std::vector<core::capture::PaintItem> const& items, MarkSink const& sink);

// The marks of either producer, collected.
[[nodiscard]] std::vector<Mark> collect(std::function<void(MarkSink const&)> const& producer);

} // namespace quorven::render::xray

#pragma once

// Page rectangles and the five page boxes of ISO 32000-1, 14.11.2, with where
// each box of a page came from.

#include <quorven/raw/object.h>

#include <cstdint>
#include <string_view>
#include <variant>

namespace quorven::core {

// A rectangle in points of the page's default user space, normalised so that
// x0 <= x1 and y0 <= y1.
struct Rect {
    double x0 = 0.0;
    double y0 = 0.0;
    double x1 = 0.0;
    double y1 = 0.0;
    friend bool operator==(Rect, Rect) = default;
};

// US Letter, the MediaBox of a page that sets none anywhere.
inline constexpr Rect us_letter {0.0, 0.0, 612.0, 792.0};

// The rectangle with corners (a, b) and (c, d) as ISO 32000-1, 7.9.5 reads
// it: any two diagonally opposite corners, put in order. A NaN corner
// coordinate takes the other one's.
[[nodiscard]] Rect normalised_rect(double a, double b, double c, double d);

// The smallest rectangle that holds both, normalised; a NaN coordinate of
// one takes the other's.
[[nodiscard]] Rect united_rect(Rect a, Rect b);

// The page rotation of a /Rotate value: ISO 32000-1, table 30 asks for a
// multiple of 90, and any other value is taken down to the quarter turn
// below it, so 450 gives 90, -90 gives 270, 45 gives 0 and -45 gives 270.
// Always 0, 90, 180 or 270.
[[nodiscard]] std::uint16_t page_rotation(std::int64_t rotate);

enum class BoxKind : std::uint8_t {
    MediaBox,
    CropBox,
    BleedBox,
    TrimBox,
    ArtBox,
};

// "MediaBox", "CropBox", "BleedBox", "TrimBox", "ArtBox".
[[nodiscard]] std::string_view box_kind_name(BoxKind kind);

// The page object itself sets the box.
struct BoxOwn {
    friend bool operator==(BoxOwn, BoxOwn) = default;
};
// An ancestor node of the page tree sets it.
struct BoxInherited {
    raw::ObjRef node;
    friend bool operator==(BoxInherited, BoxInherited) = default;
};
// Nobody sets it; the rectangle is the default taken from the box `from` (a
// MediaBox naming itself means the built-in US Letter default).
struct BoxNotSet {
    BoxKind from = BoxKind::MediaBox;
    friend bool operator==(BoxNotSet, BoxNotSet) = default;
};
using BoxSource = std::variant<BoxOwn, BoxInherited, BoxNotSet>;

struct PageBox {
    Rect rect;
    BoxSource source;
    BoxKind kind = BoxKind::MediaBox;
    friend bool operator==(PageBox const&, PageBox const&) = default;

    // True when the page or one of its ancestors sets the box.
    [[nodiscard]] bool is_set() const { return !std::holds_alternative<BoxNotSet>(source); }
};

} // namespace quorven::core

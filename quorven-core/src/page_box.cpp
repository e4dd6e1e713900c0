#include <quorven/core/page_box.h>

#include <cmath>

namespace quorven::core {

Rect normalised_rect(double a, double b, double c, double d)
{
    // fmin and fmax give the other operand when one is NaN.
    return Rect {std::fmin(a, c), std::fmin(b, d), std::fmax(a, c), std::fmax(b, d)};
}

Rect united_rect(Rect a, Rect b)
{
    return normalised_rect(std::fmin(a.x0, b.x0), std::fmin(a.y0, b.y0), std::fmax(a.x1, b.x1), std::fmax(a.y1, b.y1));
}

std::uint16_t page_rotation(std::int64_t rotate)
{
    // Floor division, so that negative values go down as well.
    std::int64_t turns = rotate / 90;
    if (rotate % 90 != 0 && rotate < 0) {
        turns -= 1;
    }
    std::int64_t const quarter = ((turns % 4) + 4) % 4;
    return static_cast<std::uint16_t>(quarter * 90);
}

std::string_view box_kind_name(BoxKind kind)
{
    switch (kind) {
    case BoxKind::MediaBox:
        return "MediaBox";
    case BoxKind::CropBox:
        return "CropBox";
    case BoxKind::BleedBox:
        return "BleedBox";
    case BoxKind::TrimBox:
        return "TrimBox";
    case BoxKind::ArtBox:
        return "ArtBox";
    }
    return "MediaBox";
}

} // namespace quorven::core

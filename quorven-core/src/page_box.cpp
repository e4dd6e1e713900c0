#include <quorven/core/page_box.h>

namespace quorven::core {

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

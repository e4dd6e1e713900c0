#pragma once

// Readable GoogleTest output for the core value types.

#include <quorven/core/page_box.h>

#include <ostream>

namespace quorven::core {

inline void PrintTo(Rect const& rect, std::ostream* out)
{
    *out << "[" << rect.x0 << " " << rect.y0 << " " << rect.x1 << " " << rect.y1 << "]";
}

} // namespace quorven::core

namespace quorven::raw {

inline void PrintTo(ObjRef const& reference, std::ostream* out)
{
    *out << reference.num << " " << reference.generation << " R";
}

} // namespace quorven::raw

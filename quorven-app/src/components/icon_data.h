#pragma once

// The Lucide drawings compiled into the program (generated at build time
// from lucide-static).

#include <cstddef>

namespace quorven::app::icons {

struct LucideEntry {
    char const* name;
    // The child elements of the icon's published SVG, on a 24 by 24 grid.
    char const* drawing;
};

extern LucideEntry const lucide_entries[];
extern std::size_t const lucide_entry_count;

} // namespace quorven::app::icons

#pragma once

// The system's fonts for the scripts the embedded faces lack, found through
// fontconfig and mapped into memory for the life of the process.

#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace quorven::app::platform {

struct SystemFont {
    std::span<std::byte const> bytes;
    // The face's index in a collection (.ttc).
    unsigned index = 0;
    // The file the bytes were mapped from.
    std::string path;
    // The letters of the scripts it was chosen for, one per script.
    std::vector<char32_t> samples;
};

// One font per script that the system has a sans-serif face for, best first,
// each file once. Empty without fontconfig's configuration or without such
// fonts. Looked up once per process; later calls return the same list.
std::vector<SystemFont> const& fallback_fonts();

} // namespace quorven::app::platform

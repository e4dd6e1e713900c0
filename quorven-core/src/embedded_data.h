#pragma once

// Data files compiled into the library; the build generates their definitions
// from the files in data/ (see data/embed.cmake).

#include <cstddef>
#include <cstdint>

namespace quorven::core::embedded {

// data/struct-rich.pdf
extern std::uint8_t const struct_rich_pdf[];
extern std::size_t const struct_rich_pdf_size;

} // namespace quorven::core::embedded

#pragma once

// The font files compiled into the program (Inter and JetBrains Mono, SIL
// Open Font License), generated at build time from Debian's font packages.

#include <cstddef>
#include <cstdint>

namespace quorven::app::theme::embedded {

extern std::uint8_t const inter_regular[];
extern std::size_t const inter_regular_size;
extern std::uint8_t const inter_medium[];
extern std::size_t const inter_medium_size;
extern std::uint8_t const inter_semibold[];
extern std::size_t const inter_semibold_size;
extern std::uint8_t const inter_bold[];
extern std::size_t const inter_bold_size;
extern std::uint8_t const mono_regular[];
extern std::size_t const mono_regular_size;
extern std::uint8_t const mono_medium[];
extern std::size_t const mono_medium_size;
extern std::uint8_t const mono_semibold[];
extern std::size_t const mono_semibold_size;
extern std::uint8_t const mono_bold[];
extern std::size_t const mono_bold_size;

} // namespace quorven::app::theme::embedded

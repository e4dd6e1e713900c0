#pragma once

// LZWDecode, ISO 32000-1, 7.4.4: 9- to 12-bit codes read most significant
// bit first, clear code 256, end-of-data code 257.

#include "filters/decode_status.h"

namespace quorven::raw::filters::lzw {

// Decodes `input`. With `early_change` the code width grows one code early,
// as /EarlyChange 1 (the default) asks.
[[nodiscard]] DecodeResult decode(ByteView input, bool early_change);

} // namespace quorven::raw::filters::lzw

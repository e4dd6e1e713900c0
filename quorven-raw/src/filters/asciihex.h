#pragma once

// ASCIIHexDecode, ISO 32000-1, 7.4.2.

#include "filters/decode_status.h"

namespace quorven::raw::filters::asciihex {

// Decodes hexadecimal text up to ">"; bad bytes are skipped and make the
// status Corrupt.
[[nodiscard]] DecodeResult decode(ByteView input);

} // namespace quorven::raw::filters::asciihex

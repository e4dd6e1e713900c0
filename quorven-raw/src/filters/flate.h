#pragma once

// FlateDecode: a zlib stream (two-byte header, DEFLATE data, Adler-32
// trailer), ISO 32000-1, 7.4.4.

#include "filters/decode_status.h"

namespace quorven::raw::filters::flate {

// Inflates `input`; keeps what was inflated when the data is cut short or
// damaged, and stops at the size cap.
[[nodiscard]] DecodeResult decode(ByteView input);

} // namespace quorven::raw::filters::flate

#pragma once

// ASCII85Decode, ISO 32000-1, 7.4.3.

#include "filters/decode_status.h"

namespace quorven::raw::filters::ascii85 {

// Decodes base-85 text; bad bytes are skipped and make the status Corrupt.
[[nodiscard]] DecodeResult decode(ByteView input);

} // namespace quorven::raw::filters::ascii85

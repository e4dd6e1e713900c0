#pragma once

// RunLengthDecode, ISO 32000-1, 7.4.5.

#include "filters/decode_status.h"

namespace quorven::raw::filters::runlength {

// Decodes length-byte runs up to the end-of-data byte 128 or the input's
// end.
[[nodiscard]] DecodeResult decode(ByteView input);

} // namespace quorven::raw::filters::runlength

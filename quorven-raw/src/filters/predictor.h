#pragma once

// The predictors that may follow FlateDecode and LZWDecode (ISO 32000-1,
// 7.4.4.4): TIFF predictor 2 and the PNG row filters (10 to 15).

#include "filters/decode_status.h"

#include <vector>

namespace quorven::raw::filters::predictor {

// Undoes the predictor that `params` names on a filter's output. The status
// is handed through unchanged; unusable parameters and a short last row only
// add notes (with `filter` as the filter's name) and never stop the chain.
[[nodiscard]] DecodeResult apply(Bytes data, DecodeStatus status, Dict const& params, ParamResolver const& resolve,
    ByteView filter, std::vector<DecodeNote>& notes);

} // namespace quorven::raw::filters::predictor

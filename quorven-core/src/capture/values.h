#pragma once

// Small readers of converted engine values for the capture.

#include "capture/engine_capture.h"

#include <quorven/raw/object.h>

#include <optional>

namespace quorven::core::capture {

// The value itself, or what its reference points at (one step, through the
// engine).
[[nodiscard]] raw::Object follow(CaptureEngine& engine, raw::Object const& value);

// A number (integer or real) as a double.
[[nodiscard]] std::optional<double> number_of(raw::Object const& value);

// The dictionary of a dictionary or stream value.
[[nodiscard]] raw::Dict const* dict_of(raw::Object const& value);

} // namespace quorven::core::capture

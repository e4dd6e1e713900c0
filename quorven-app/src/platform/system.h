#pragma once

// Services of the operating system that the desktop program asks for, in
// their Linux form.

#include <optional>
#include <string>
#include <string_view>

namespace quorven::app::platform {

// The system's reduce-motion answer ("1" for on), or none. On Linux the
// desktop's setting is not consulted: QUORVEN_REDUCE_MOTION alone decides,
// so there is never an answer.
std::optional<std::string> system_reduce_motion_answer();

// Whether `text` is well-formed UTF-8.
bool is_valid_utf8(std::string_view text);

} // namespace quorven::app::platform

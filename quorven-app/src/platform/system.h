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

// Names the calling thread for debuggers and `ps`; Linux keeps the first 15
// bytes, so every name the program gives fits in them.
void name_this_thread(char const* name);

// Lowers the calling thread's scheduling priority, so that background work
// (and the worker threads it starts, which inherit the priority) gives way
// to the frame thread when the cores are busy. Failure changes nothing.
void yield_to_the_frame_thread();

// Whether `text` is well-formed UTF-8.
bool is_valid_utf8(std::string_view text);

} // namespace quorven::app::platform

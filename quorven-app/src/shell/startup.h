#pragma once

// The start-up path's check: until the opening job exists, a path that
// cannot be read gives the opening's error at once.

#include "state/app_state.h"

#include <optional>
#include <string>

namespace quorven::app::shell {

// The message for a start-up path that cannot be opened because it cannot be
// read ("Cannot open {name}: cannot read {path}: {reason}"), or none when the
// file is there. Opening the file itself comes with the opening job.
std::optional<std::string> startup_path_error(std::string const& path);

// Puts the start-up path's error, if any, into the state's status and open
// error.
void note_startup_path(state::AppState& state, std::optional<std::string> const& path);

} // namespace quorven::app::shell

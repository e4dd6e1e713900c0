#pragma once

// Reads a node id ("page:0", "struct:12:0", "op:0:5"...) back into a
// target, so that tests can name the node they select as the command line
// names it.

#include <quorven/core/target.h>

#include <optional>
#include <string_view>

namespace quorven::app::inspector {

// The target a key text names, or none when the text is no key text.
// Numbers are plain decimal digits that must fit their width; the MCID may
// be negative; a resource name is the rest of the text.
[[nodiscard]] std::optional<core::SelectionTarget> parse_target_key(std::string_view text);

} // namespace quorven::app::inspector

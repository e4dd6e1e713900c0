#pragma once

// Readable GoogleTest output for targets: their node id.

#include <quorven/core/target.h>

#include <ostream>

namespace quorven::core {

inline void PrintTo(SelectionTarget const& target, std::ostream* out)
{
    *out << target_key(target);
}

} // namespace quorven::core

#pragma once

// Pieces of the tagged files that the tests of the tags analysis and of the
// speech build in code: a structure object to add to a file, and the codes
// of a loaded tree's findings.

#include <quorven/core/tags.h>

#include <cstdint>
#include <string>
#include <vector>

namespace quorven::core::testing {

// A structure object: its number and its dictionary text.
struct Obj {
    std::uint32_t number = 0;
    std::string body = {};
};

// The code of every finding of the tree, in order.
inline std::vector<std::string> codes_of(TagTree const& tree)
{
    std::vector<std::string> codes;
    for (auto const& finding : tree.findings) {
        codes.emplace_back(finding.code());
    }
    return codes;
}

} // namespace quorven::core::testing

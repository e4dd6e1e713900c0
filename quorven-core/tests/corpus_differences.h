#pragma once

// Comparing the facts of corpus files with another reader's: each
// difference is either explained in a table kept beside its test, with its
// reason, or a failure.

#include <gtest/gtest.h>

#include <cstdint>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace quorven::core::testing {

// A difference that has a reason: the file, the object and the column.
using DifferenceKey = std::tuple<std::string, std::uint32_t, std::string>;

// Compares what was found with the table of explained differences: an
// unexplained difference and a table entry that no longer occurs both fail.
// Every difference is printed with its reason.
inline void check_differences(std::vector<std::pair<DifferenceKey, std::string>> const& found,
    std::map<DifferenceKey, std::string_view> const& explained)
{
    std::set<DifferenceKey> seen;
    for (auto const& [key, text] : found) {
        auto const& [file, object, column] = key;
        seen.insert(key);
        auto const reason = explained.find(key);
        if (reason == explained.end()) {
            ADD_FAILURE() << file << " object " << object << " " << column << ": " << text;
            continue;
        }
        std::cout << file << " object " << object << " " << column << ": " << text << " (" << reason->second << ")\n";
    }
    for (auto const& [key, reason] : explained) {
        if (!seen.contains(key)) {
            ADD_FAILURE() << "explained difference no longer occurs: " << std::get<0>(key) << " object "
                          << std::get<1>(key) << " " << std::get<2>(key);
        }
    }
}

} // namespace quorven::core::testing

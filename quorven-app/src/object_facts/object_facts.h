#pragma once

// The facts the object view shows for the selected object or trailer,
// built once per selection and shared by the frames that draw them.

#include <quorven/core/document.h>

#include <cstdint>
#include <string>
#include <vector>

namespace quorven::app::object_facts {

struct ObjectFacts {
    std::string title;
    // "dictionary · trailer"
    std::string kind_line;
    // "The newest trailer · 4 keys"
    std::string key_count_line;
    std::vector<std::string> value_lines;
    std::uint32_t revision = 0;
};

// The newest trailer's facts: the rows of its "Value" group as "/Key value"
// lines inside the dictionary's brackets.
[[nodiscard]] ObjectFacts trailer_facts(core::Document const& document);

// How many times facts were built in this process; the shell builds them
// only when the selection changes.
[[nodiscard]] std::uint64_t facts_built();

} // namespace quorven::app::object_facts

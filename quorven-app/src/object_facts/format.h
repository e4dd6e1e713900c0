#pragma once

// The value of an inspected object as the lines the object view draws: a
// PDF-like layout of the dictionary, array or scalar in which every
// indirect reference ("12 0 R") inside a value text becomes a link run.
// Pure text processing; nothing here fails.

#include "state/object_facts.h"

#include <quorven/raw/object.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace quorven::app::object_facts::format {

// The ASCII digits at `position` read as an unsigned 32-bit number, with the
// position after them: none for no digit, more than 10 digits or a value
// past 4294967295.
[[nodiscard]] std::optional<std::pair<std::uint32_t, std::size_t>> parse_number(
    std::string_view text, std::size_t position);

// `text` as text and link runs: "number space generation space R", not
// glued to a word, a sign, a point or a slash before it nor to a letter or
// digit after it, with a generation below 65536, is a link. Adjacent text
// stays one run and no run is empty.
[[nodiscard]] std::vector<FactRun> split_refs(std::string_view text);

// The lines of a value given as the (key, value) rows of its "Value" group:
// an array in "[" and "]", a dictionary or stream in "<<" and ">>" (a stream
// followed by "stream"), anything else one line per row.
[[nodiscard]] std::vector<FactLine> value_lines(
    std::vector<std::pair<std::string, std::string>> const& rows, std::string_view value_kind);

} // namespace quorven::app::object_facts::format

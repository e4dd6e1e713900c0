#pragma once

// The facts the object view shows for the selected object or trailer,
// built once per selection and shared by the frames that draw them.

#include "object_facts/format.h"

#include <quorven/core/document.h>
#include <quorven/core/props.h>
#include <quorven/core/refs.h>
#include <quorven/core/visual.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorven::app::object_facts {

// The facts of object `number` `generation` as revision `revision` (the
// newest when none) defines it; none when it does not exist there.
[[nodiscard]] std::optional<ObjectFacts> describe_object(core::Document const& document, std::uint32_t number,
    std::uint16_t generation, std::optional<std::uint32_t> revision = std::nullopt);

// The rows of the group "Value", in order; empty without one.
[[nodiscard]] std::vector<std::pair<std::string, std::string>> value_rows(core::NodeProps const& props);

// The decoded text of a stream, when it reads as text: at most
// max_text_lines lines and the number it has in all. None for binary data
// (fewer than nine in ten of its first 1024 bytes printable) and for no
// data.
[[nodiscard]] std::optional<std::pair<std::vector<std::string>, std::uint64_t>> text_of(raw::ByteView data);

// The newest trailer's facts: the rows of its "Value" group as "/Key value"
// lines inside the dictionary's brackets.
[[nodiscard]] ObjectFacts trailer_facts(core::Document const& document);

// The keys of the newest trailer ("/Root", "/Info") whose values refer to
// `object`, in the trailer's order: the trailer counts among its referrers.
[[nodiscard]] std::vector<std::string> trailer_keys_of(core::Document const& document, raw::ObjRef object);

// How many times facts were built in this process; the shell builds them
// only when the selection changes.
[[nodiscard]] std::uint64_t facts_built();

} // namespace quorven::app::object_facts

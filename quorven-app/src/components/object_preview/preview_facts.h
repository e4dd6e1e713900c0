#pragma once

// The short texts around a preview: a headline, fact chips and a status
// chip, from the object's visual alone.

#include "object_facts/object_facts.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorven::app::components::object_preview {

struct PreviewChip {
    std::string text;
    bool warning = false;
    friend bool operator==(PreviewChip const&, PreviewChip const&) = default;
};

struct PreviewFacts {
    std::string headline;
    std::vector<PreviewChip> chips;
    PreviewChip status;
};

[[nodiscard]] PreviewFacts preview_facts(object_facts::PreviewVisual const& visual);

// "1 colour", "3 colours" for an Indexed space, else "1 swatch", "9 swatches".
[[nodiscard]] std::string swatch_count_text(core::visual::ColorSpaceVisual const& space);
// "none on the pages", "1 distinct code", "12 distinct codes".
[[nodiscard]] std::string code_count_text(std::uint64_t count);
// One of the fourteen standard font names, byte for byte.
[[nodiscard]] bool is_standard14(std::string_view name);
// A stop value or colour component: a whole number by the number
// formatter, anything else with two decimals and no leading zero (".50").
[[nodiscard]] std::string short_number(double value);
// A shading's /ShadingType and a function's /FunctionType in words
// ("axial", "stitching"); "unknown" for a type the format does not define.
[[nodiscard]] std::string_view shading_type_name(std::int64_t type);
[[nodiscard]] std::string_view function_type_name(std::int64_t type);

} // namespace quorven::app::components::object_preview

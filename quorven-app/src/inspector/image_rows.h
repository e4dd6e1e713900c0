#pragma once

// The "Image" section of an operator that paints an image: its size in
// pixels, whether it was inline, and for an image XObject its colour
// space, filters, stored length and object.

#include "inspector/object_sections.h"

#include <quorven/core/document.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorven::app::inspector {

struct ImageFacts {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool inline_image = false;
    std::optional<std::string> colour_space;
    std::optional<SelectionTarget> colour_space_link;
    std::optional<std::string> filters;
    std::optional<std::string> encoded_length;
    std::optional<SelectionTarget> object;
    friend bool operator==(ImageFacts const&, ImageFacts const&) = default;
};

// The facts of an operator target whose first painting item is an image;
// none for anything else. What the core's rows cannot tell (an operator
// outside the capture, no resources to look the name up in) is left out.
[[nodiscard]] std::optional<ImageFacts> image_facts(core::Document const& document, SelectionTarget const& target);

[[nodiscard]] std::vector<RowSpec> image_rows(ImageFacts const& facts);

} // namespace quorven::app::inspector

#pragma once

// Which operators of a page a selection target paints, for the paint
// filters that isolate or hide it.

#include <quorven/core/document.h>
#include <quorven/core/target.h>
#include <quorven/render/options.h>

#include <cstdint>
#include <optional>

namespace quorven::render {

// The page a target is drawn on: the page that page, box, marked-content,
// artifact, operator and glyph targets carry, the page of the bounds for
// other targets; nothing when it has none.
[[nodiscard]] std::optional<std::uint32_t> target_page(
    core::Document const& document, core::SelectionTarget const& target);

// The execution indices of the operators of the target's page that paint
// it; empty when the target paints nothing or its page was not captured.
[[nodiscard]] OperatorSet target_operators(core::Document const& document, core::SelectionTarget const& target);

} // namespace quorven::render

#pragma once

// The `render` subcommand: one page to a PNG file, with overlay marks and an
// optional paint filter, and its size printed as JSON.

#include <quorven/cli/commands.h>
#include <quorven/cli/error.h>
#include <quorven/cli/output.h>
#include <quorven/core/document.h>
#include <quorven/core/target.h>
#include <quorven/render/options.h>

#include <cstdint>
#include <expected>
#include <span>

namespace quorven::cli {

// The marks of a page box outline: media, crop, bleed, trim and art in
// that order; bleed, trim and art only when the page or an ancestor sets
// them.
[[nodiscard]] std::vector<render::Mark> page_box_marks(core::PageInfo const& page);

// The operators of page `page` that the nodes paint, united. Fails with
// "`{}` is on page {}, not {}" for a node drawn on another page and with
// "`{}` paints nothing that can be isolated or hidden" for a node that
// paints nothing there.
[[nodiscard]] std::expected<render::OperatorSet, Error> resolve_isolation(
    core::Document const& document, std::uint32_t page, std::span<core::SelectionTarget const> nodes);

// Runs `render` and prints {"height","output","width"}.
[[nodiscard]] std::expected<void, Error> run_render(command::Render const& render, Output& out, bool pretty);

} // namespace quorven::cli

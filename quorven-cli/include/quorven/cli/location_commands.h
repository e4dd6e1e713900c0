#pragma once

// The subcommands that tell where things are: `breadcrumb` (the path from
// the document down to a node), `hit` (everything under a point of a page)
// and `tag-boxes` (every structure element that draws on a page, with its
// box).

#include <quorven/cli/commands.h>
#include <quorven/cli/error.h>
#include <quorven/cli/output.h>
#include <quorven/core/view.h>

#include <expected>
#include <span>

namespace quorven::cli {

// The tag boxes as a JSON array of objects with id, role, standard, class,
// rect (x0, y0, x1, y1) and depth in that order, a newline, flushed.
[[nodiscard]] std::expected<void, Error> write_tag_boxes(
    Output& out, std::span<core::view::TagBox const> boxes, bool pretty);

// Prints the node id array of the path from "doc" down to the node; the node
// need not exist.
[[nodiscard]] std::expected<void, Error> run_breadcrumb(
    command::Breadcrumb const& breadcrumb, Output& out, bool pretty);

// Prints the node id array of what lies under the point, the page last.
// Fails with "page {} out of range (document has {})".
[[nodiscard]] std::expected<void, Error> run_hit(command::Hit const& hit, Output& out, bool pretty);

// Prints the page's tag boxes. Fails with "page {} out of range (document
// has {})".
[[nodiscard]] std::expected<void, Error> run_tag_boxes(command::TagBoxes const& tag_boxes, Output& out, bool pretty);

} // namespace quorven::cli

#pragma once

// The path from the document's root to a target and the short labels the
// breadcrumb shows for it.

#include <quorven/core/target.h>

#include <span>
#include <string>
#include <vector>

namespace quorven::core {
struct Document;
}

namespace quorven::app::state {

struct AppState;

// One label per entry of a path, page entries left out.
[[nodiscard]] std::vector<std::string> path_labels(
    core::Document const& document, std::span<core::SelectionTarget const> path);

// "MCID 3", "Do Im1", "Tj #12", "glyph 2", or the inspector's title of the
// target (its key text when it has none).
[[nodiscard]] std::string target_label(core::Document const& document, core::SelectionTarget const& target);

} // namespace quorven::app::state

namespace quorven::app::state::path {

// From the document's root down to `target`; for content (marked content,
// artifacts, operators, glyphs) the structure element that owns its marked
// content stands before it. The target alone when no document is open.
// Never waits for a page: while the target's page is being captured, the
// path goes from the page to the target (with the owner when known).
[[nodiscard]] std::vector<core::SelectionTarget> tag_path(AppState const& state, core::SelectionTarget const& target);

} // namespace quorven::app::state::path

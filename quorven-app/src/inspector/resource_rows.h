#pragma once

// The "Preview" section of a resource object of the file (an image, a
// font, a form, a colour space, a shading, a pattern) or of a page: its
// compact preview and a few rows that say in plain words what it is.

#include "inspector/object_sections.h"
#include "object_facts/object_facts.h"

#include <vector>

namespace quorven::app::inspector {

[[nodiscard]] std::vector<RowSpec> resource_fact_rows(object_facts::PreviewVisual const& visual);

// The preview and the rows.
void resource_facts(state::AppState& state, object_facts::PreviewVisual const& visual);

} // namespace quorven::app::inspector

#pragma once

#include "tags/marks.h"

#include <quorven/core/tags.h>

namespace quorven::core::tags {

// `analyze_tags`, with the captured pages read through their marks, one for
// each page of the document.
[[nodiscard]] std::pair<TagTree, std::vector<Diagnostic>> analyze_tags(
    Document const& document, std::map<ObjRef, std::uint32_t> const& page_index_by_object, DocumentMarks const& marks);

} // namespace quorven::core::tags

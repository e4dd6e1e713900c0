#pragma once

#include "tags/marks.h"

#include <quorven/core/tags.h>

namespace quorven::core::tags {

// What the analysis builds.
enum class Analysis : std::uint8_t {
    // The tree and the findings of every check.
    Checked,
    // The elements with their roles, kids, attributes and pages, and the
    // owners of the marked content they reference: no ID tree, no parent
    // tree and none of the checks. Only the findings met while reading the
    // elements are kept, and the marks are not read.
    Elements,
};

// `analyze_tags`, with the captured pages read through their marks, one for
// each page of the document.
[[nodiscard]] std::pair<TagTree, std::vector<Diagnostic>> analyze_tags(Document const& document,
    std::map<ObjRef, std::uint32_t> const& page_index_by_object, DocumentMarks const& marks,
    Analysis analysis = Analysis::Checked);

} // namespace quorven::core::tags

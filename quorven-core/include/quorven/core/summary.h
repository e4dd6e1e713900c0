#pragma once

// Small read-only views over a loaded document: its summary, one summary per
// revision, the print geometry of a page, and the lookup of an inspector row.

#include <quorven/core/document.h>
#include <quorven/core/props.h>
#include <quorven/core/target.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorven::core {

struct DocumentSummary {
    std::string name;
    std::uint64_t byte_len = 0;
    std::string header_version;
    std::uint64_t header_offset = 0;
    std::uint64_t page_count = 0;
    std::uint64_t object_count = 0;
    std::uint64_t revision_count = 0;
    bool encrypted = false;
    std::optional<EngineError> engine_error;
    std::vector<Diagnostic> diagnostics;
};

struct RevisionSummary {
    // What this revision's own section lists as in use or compressed, sorted,
    // each once.
    std::vector<ObjRef> objects;
    std::uint64_t offset = 0;
    raw::SectionKind kind;
    // 4294967295 when the index does not fit.
    std::uint32_t index = 0;
    bool newest = false;
};

struct PageGeometry {
    bool has_bleed = false;
    // How far the BleedBox reaches beyond the trim box on each side.
    double bleed_left = 0;
    double bleed_bottom = 0;
    double bleed_right = 0;
    double bleed_top = 0;
    bool bleed_uniform = false;
    double bleed_margin = 0;
    bool art_uniform = false;
    double art_margin = 0;
    double trim_width = 0;
    double trim_height = 0;
    // The paper size the CropBox matches, e.g. "A4".
    std::optional<std::string> paper;
};

namespace summary {
[[nodiscard]] DocumentSummary document_summary(Document const& document);
} // namespace summary

namespace revisions {
[[nodiscard]] std::vector<RevisionSummary> revision_summaries(std::vector<raw::Revision> const& revisions);
} // namespace revisions

namespace pages {
[[nodiscard]] PageGeometry page_geometry(PageInfo const& page);
} // namespace pages

namespace props {
// The value of row `key` in the first group named `group`; a later group of
// the same name is not searched.
[[nodiscard]] std::optional<std::string> row_value(
    std::vector<PropGroup> const& groups, std::string_view group, std::string_view key);
} // namespace props

} // namespace quorven::core

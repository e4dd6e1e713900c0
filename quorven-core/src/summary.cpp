/*
 * Condenses parsed document data into small result values: counts for the whole document, one
 * record per revision, the box margins and paper name of a page, and one value looked up in
 * grouped rows. The public functions do not call each other; each reads its arguments unchanged
 * and returns a new value. Something absent shows as a field left at its default or an empty
 * optional, not as an error.
 */
#include <quorven/core/summary.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace quorven::core {
namespace {

struct PaperSize {
    std::string_view name;
    double width;
    double height;
};

// Portrait sizes in points, 72 to the inch: US Letter is 8.5 x 72 = 612 by 11 x 72 = 792. The
// first match wins.
constexpr std::array<PaperSize, 14> paper_sizes {{
    {"US Letter", 612, 792},
    {"US Legal", 612, 1008},
    {"Tabloid", 792, 1224},
    {"Executive", 522, 756},
    {"Statement", 396, 612},
    {"A0", 2383.94, 3370.39},
    {"A1", 1683.78, 2383.94},
    {"A2", 1190.55, 1683.78},
    {"A3", 841.89, 1190.55},
    {"A4", 595.28, 841.89},
    {"A5", 419.53, 595.28},
    {"A6", 297.64, 419.53},
    {"B4", 708.66, 1000.63},
    {"B5", 498.9, 708.66},
}};

// The result points into page.boxes, so it is valid only while that list is unchanged. It is null
// when no entry has the kind.
PageBox const* first_box(PageInfo const& page, BoxKind kind)
{
    auto const found = std::ranges::find(page.boxes, kind, &PageBox::kind);
    return found == page.boxes.end() ? nullptr : &*found;
}

// The limit itself counts as near. A NaN on either side gives false.
bool near(double a, double b, double tolerance)
{
    return std::fabs(a - b) <= tolerance;
}

} // namespace

namespace summary {

DocumentSummary document_summary(Document const& document)
{
    DocumentSummary summary;
    summary.name = document.name;
    summary.byte_len = document.bytes ? document.bytes->size() : 0;
    summary.header_version = raw::version_text(document.raw.header);
    summary.header_offset = document.raw.header.offset;
    summary.page_count = document.pages.size();
    summary.object_count = document.objects.objects.size();
    summary.revision_count = document.raw.revisions.size();
    summary.encrypted = document.raw.encrypt.has_value();
    if (auto const* error = document.engine_error()) {
        summary.engine_error = *error;
    }
    summary.diagnostics = document.diagnostics;
    return summary;
}

} // namespace summary

namespace revisions {

std::vector<RevisionSummary> revision_summaries(std::vector<raw::Revision> const& list)
{
    std::vector<RevisionSummary> summaries;
    summaries.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        raw::Revision const& revision = list[i];
        RevisionSummary summary;
        for (auto const& entry : revision.entries) {
            if (!entry.is_free()) {
                summary.objects.push_back({entry.number, entry.generation});
            }
        }
        // unique drops only adjacent repeats, so the sort must come first: 5, 3, 5 becomes 3, 5, 5
        // and then 3, 5.
        std::ranges::sort(summary.objects);
        auto const repeated = std::ranges::unique(summary.objects);
        summary.objects.erase(repeated.begin(), repeated.end());
        summary.offset = revision.start;
        summary.kind = revision.kind;
        summary.index = raw::saturate_u32(revision.index);
        // Position in the list decides this, not revision.index: the last entry is the newest.
        summary.newest = i + 1 == list.size();
        summaries.push_back(std::move(summary));
    }
    return summaries;
}

} // namespace revisions

namespace pages {

PageGeometry page_geometry(PageInfo const& page)
{
    PageGeometry geometry;
    PageBox const* trim_box = first_box(page, BoxKind::TrimBox);
    // The crop box stands in only when the list has no TrimBox entry. All margins below are
    // measured from this rectangle.
    Rect const trim = trim_box ? trim_box->rect : page.crop_box;

    PageBox const* bleed_box = first_box(page, BoxKind::BleedBox);
    if (bleed_box && bleed_box->is_set()) {
        Rect const& bleed = bleed_box->rect;
        geometry.has_bleed = true;
        // Each difference is positive where the bleed reaches outside the trim: a trim edge at 10
        // and a bleed edge at 1.5 give 8.5.
        geometry.bleed_left = trim.x0 - bleed.x0;
        geometry.bleed_bottom = trim.y0 - bleed.y0;
        geometry.bleed_right = bleed.x1 - trim.x1;
        geometry.bleed_top = bleed.y1 - trim.y1;
        // The left margin speaks for all four sides only when bleed_uniform is true.
        geometry.bleed_margin = geometry.bleed_left;
        geometry.bleed_uniform = near(geometry.bleed_bottom, geometry.bleed_left, 0.01)
            && near(geometry.bleed_right, geometry.bleed_left, 0.01)
            && near(geometry.bleed_top, geometry.bleed_left, 0.01);
    }

    PageBox const* art_box = first_box(page, BoxKind::ArtBox);
    if (art_box && art_box->is_set()) {
        Rect const& art = art_box->rect;
        // Shared edges count as inside. An art box that crosses the trim leaves the art fields at
        // their defaults.
        if (trim.x0 <= art.x0 && trim.y0 <= art.y0 && art.x1 <= trim.x1 && art.y1 <= trim.y1) {
            double const margin = art.x0 - trim.x0;
            geometry.art_margin = margin;
            geometry.art_uniform = std::isfinite(margin) && near(art.y0 - trim.y0, margin, 0.01)
                && near(trim.x1 - art.x1, margin, 0.01) && near(trim.y1 - art.y1, margin, 0.01);
        }
    }

    geometry.trim_width = trim.x1 - trim.x0;
    geometry.trim_height = trim.y1 - trim.y0;

    // Only the paper match is scaled by the user unit; the margins and trim size stay unscaled. A
    // 306 x 396 crop box with a unit of 2 is matched as 612 x 792.
    double const width = (page.crop_box.x1 - page.crop_box.x0) * page.user_unit;
    double const height = (page.crop_box.y1 - page.crop_box.y0) * page.user_unit;
    for (auto const& size : paper_sizes) {
        // Both orientations are tried within one point, so 595 x 842 and 842 x 595 are both A4.
        if ((near(width, size.width, 1) && near(height, size.height, 1))
            || (near(width, size.height, 1) && near(height, size.width, 1))) {
            geometry.paper = std::string(size.name);
            break;
        }
    }
    return geometry;
}

} // namespace pages

namespace props {

// Only the first group of that name is searched, even if a later one of the same name holds the
// key.
std::optional<std::string> row_value(std::vector<PropGroup> const& groups, std::string_view group, std::string_view key)
{
    auto const found = std::ranges::find(groups, group, &PropGroup::name);
    if (found == groups.end()) {
        return std::nullopt;
    }
    auto const row = std::ranges::find(found->rows, key, &PropRow::key);
    if (row == found->rows.end()) {
        return std::nullopt;
    }
    return row->value;
}

} // namespace props
} // namespace quorven::core

/*
 * Answers three questions of place: the path that leads to a node, what lies at a point on a page,
 * and the tag boxes of a page. The run_ functions share one course: open the document no wider or
 * deeper than needed, fill a vector, release the document, then write the vector. The vectors are
 * declared outside the loading block because they outlive the document, so their entries must not
 * point into it.
 */
#include <quorven/cli/location_commands.h>

#include <quorven/cli/dispatch.h>
#include <quorven/core/hit.h>
#include <quorven/core/json.h>
#include <quorven/core/order.h>
#include <quorven/core/props.h>

#include <utility>
#include <vector>

namespace quorven::cli {

// Writes one array with an object per box, in the order given; no boxes give an empty array and
// not an error. The result is that of the final flush.
std::expected<void, Error> write_tag_boxes(Output& out, std::span<core::view::TagBox const> boxes, bool pretty)
{
    core::json::Writer writer(out, layout_for(pretty));
    writer.begin_array();
    for (auto const& box : boxes) {
        writer.begin_object();
        writer.key("id");
        writer.string(core::target_key(box.id));
        writer.key("role");
        writer.string(box.role);
        writer.key("standard");
        writer.string(box.standard);
        writer.key("class");
        writer.string(core::order::role_class_name(box.role_class));
        writer.key("rect");
        writer.begin_object();
        writer.key("x0");
        writer.number(box.rect.x0);
        writer.key("y0");
        writer.number(box.rect.y0);
        writer.key("x1");
        writer.number(box.rect.x1);
        writer.key("y1");
        writer.number(box.rect.y1);
        writer.end_object();
        writer.key("depth");
        writer.integer(box.depth);
        writer.end_object();
    }
    writer.end_array();
    // The writer ends with the array, so the closing newline goes straight to the sink, after
    // end_array and before the flush.
    out.write("\n");
    return out.flush();
}

// Uses inspector_rows purely as a test that the node exists and throws its rows away. The check
// has to come before target_path, which does not report a missing node here.
std::expected<void, Error> run_breadcrumb(command::Breadcrumb const& breadcrumb, Output& out, bool pretty)
{
    std::vector<core::SelectionTarget> path;
    {
        auto document = open_document(breadcrumb.file, node_scope(breadcrumb.id));
        if (!document) {
            return std::unexpected(std::move(document.error()));
        }
        // The path of a node the file does not have would be made up, so it
        // fails as `node` does. A grouping node has no facts to look for and
        // is taken as it is.
        if (!breadcrumb.id.get_if<core::SelectionTarget::Group>() && !core::inspector_rows(*document, breadcrumb.id)) {
            return std::unexpected(no_node(breadcrumb.id, breadcrumb.file));
        }
        path = core::view::target_path(*document, breadcrumb.id);
        release_document(std::move(*document));
    }
    return write_targets(out, path, pretty);
}

// A page out of range fails in open_page, before the point is looked at.
std::expected<void, Error> run_hit(command::Hit const& hit, Output& out, bool pretty)
{
    std::vector<core::SelectionTarget> hits;
    {
        // A hit names elements and never a finding.
        auto document = open_page(hit.file, hit.page, core::LoadDepth::Elements);
        if (!document) {
            return std::unexpected(std::move(document.error()));
        }
        // Finding nothing at the point is not an error: the empty list is written like any other.
        hits = core::view::hits_at(*document, hit.page, hit.layer, hit.x, hit.y);
        release_document(std::move(*document));
    }
    return write_targets(out, hits, pretty);
}

// Loads the single page at the same depth as run_hit, with the same range check.
std::expected<void, Error> run_tag_boxes(command::TagBoxes const& tag_boxes, Output& out, bool pretty)
{
    std::vector<core::view::TagBox> boxes;
    {
        auto document = open_page(tag_boxes.file, tag_boxes.page, core::LoadDepth::Elements);
        if (!document) {
            return std::unexpected(std::move(document.error()));
        }
        boxes = core::view::tag_boxes(document->tags, *document, tag_boxes.page);
        release_document(std::move(*document));
    }
    return write_tag_boxes(out, boxes, pretty);
}

} // namespace quorven::cli

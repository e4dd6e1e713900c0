/*
 * Renders one page of a document to a PNG and reports the written path and size as JSON. The
 * request is turned into two independent things: marks drawn over the page, gathered in one
 * vector, and a filter that limits which operators paint. Nodes named by the user are checked
 * against the page first, and one that does not fit stops the run before rendering. The pixels
 * outlive the document, which is released before they are encoded.
 */
#include <quorven/cli/render_command.h>

#include <quorven/cli/dispatch.h>
#include <quorven/cli/png.h>
#include <quorven/core/view.h>
#include <quorven/render/render.h>
#include <quorven/render/targets.h>
#include <quorven/render/xray.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace quorven::cli {
namespace {

using render::Mark;
using render::Rgba;

// The coordinates pass through unchanged, so the rectangle must already be in the space that marks
// use.
Mark outline(core::Rect rect, Rgba stroke)
{
    return Mark {{rect.x0, rect.y0, rect.x1, rect.y1}, stroke, 2.0F, std::nullopt};
}

// Gives each kind its own colour so that several outlines on one page can be told apart. An
// unknown kind shares the red of the MediaBox.
Rgba box_colour(core::BoxKind kind)
{
    switch (kind) {
    case core::BoxKind::MediaBox:
        return {220, 40, 40, 255};
    case core::BoxKind::CropBox:
        return {40, 160, 40, 255};
    case core::BoxKind::BleedBox:
        return {40, 90, 220, 255};
    case core::BoxKind::TrimBox:
        return {200, 60, 200, 255};
    case core::BoxKind::ArtBox:
        return {230, 150, 0, 255};
    }
    return {220, 40, 40, 255};
}

constexpr Rgba highlight_colour {255, 0, 160, 255};

// Maps the command line's choice to the renderer's separate enumeration. A value outside the
// enumerators colours by kind.
render::xray::XrayColouring colouring_of(XrayMode mode)
{
    switch (mode) {
    case XrayMode::Kind:
        return render::xray::XrayColouring::Kind;
    case XrayMode::Tag:
        return render::xray::XrayColouring::Tag;
    case XrayMode::Artifact:
        return render::xray::XrayColouring::Artifact;
    }
    return render::xray::XrayColouring::Kind;
}

// The X-ray, clip and transparency marks of a captured page, in that order.
void add_capture_marks(
    core::PageInfo const& info, core::CapturedPage const& page, command::Render const& render, std::vector<Mark>& marks)
{
    // Serves as the sink for both X-ray passes below: it copies each mark it is given to the end
    // of the vector and returns true every time.
    auto const keep = [&marks](Mark const& mark) {
        marks.push_back(mark);
        return true;
    };
    if (render.xray) {
        // The crop box is narrowed to float because the mark functions work with float arrays.
        std::array<float, 4> const rect {static_cast<float>(info.crop_box.x0), static_cast<float>(info.crop_box.y0),
            static_cast<float>(info.crop_box.x1), static_cast<float>(info.crop_box.y1)};
        render::xray::item_marks(
            page, rect, {render.invisible, colouring_of(*render.xray)}, render::xray::RoleLookup {}, 255, keep);
    }
    if (render.clip) {
        // The number given is matched against exec_index, not the position in the list. If no
        // operator has it, or the one found has no clip, nothing is drawn and no error is raised.
        auto const op = std::find_if(page.ops.begin(), page.ops.end(),
            [&render](core::capture::CapturedOp const& captured) { return captured.exec_index == *render.clip; });
        if (op != page.ops.end() && op->state && op->state->clip) {
            auto const& box = *op->state->clip;
            marks.push_back(render::clip_mark({box.x0, box.y0, box.x1, box.y1}));
        }
    }
    if (render.alpha) {
        render::xray::transparency_items(page.items, keep);
    }
}

// Stops at the first node that has no bounds or lies elsewhere. Marks added before that stay in
// the vector, so after an error the caller must give the vector up, as run_render does by
// returning.
std::expected<void, Error> add_highlights(
    core::Document const& document, command::Render const& render, std::vector<Mark>& marks)
{
    for (auto const& node : render.highlight) {
        auto const bounds = core::view::node_bounds(document, node);
        if (!bounds) {
            return std::unexpected(Error(fmt::format("`{}` has no geometry", core::target_key(node))));
        }
        // Bounds from another page would outline an unrelated spot here. A node on page 4 in a
        // render of page 2 is refused with `is on page 4, not 2`.
        if (bounds->page != render.page) {
            return std::unexpected(
                Error(fmt::format("`{}` is on page {}, not {}", core::target_key(node), bounds->page, render.page)));
        }
        marks.push_back(outline(bounds->rect, highlight_colour));
    }
    return {};
}

} // namespace

// MediaBox and CropBox are outlined even when not set; the others only when is_set() holds. If the
// list has all five kinds and only TrimBox is set, three outlines result.
std::vector<Mark> page_box_marks(core::PageInfo const& page)
{
    std::vector<Mark> marks;
    for (auto const& box : page.boxes) {
        bool const always = box.kind == core::BoxKind::MediaBox || box.kind == core::BoxKind::CropBox;
        if (always || box.is_set()) {
            marks.push_back(outline(box.rect, box_colour(box.kind)));
        }
    }
    return marks;
}

// Gathers the operators of all the nodes into one result, which serves both for isolating and for
// hiding. An empty span gives an empty result; run_render therefore calls this only when nodes
// were named.
std::expected<render::OperatorSet, Error> resolve_isolation(
    core::Document const& document, std::uint32_t page, std::span<core::SelectionTarget const> nodes)
{
    render::OperatorSet result;
    for (auto const& node : nodes) {
        // Operators are numbered per page, so a node drawn on another page
        // must not select the operators of this one that share its numbers.
        if (auto const node_page = render::target_page(document, node); node_page && *node_page != page) {
            return std::unexpected(
                Error(fmt::format("`{}` is on page {}, not {}", core::target_key(node), *node_page, page)));
        }
        auto const operators = render::target_operators(document, node);
        // Refused because the request would otherwise have no visible meaning: isolating such a
        // node adds nothing to the picture, and hiding it changes nothing.
        if (operators.empty()) {
            return std::unexpected(
                Error(fmt::format("`{}` paints nothing that can be isolated or hidden", core::target_key(node))));
        }
        result.insert(operators.begin(), operators.end());
    }
    return result;
}

std::expected<void, Error> run_render(command::Render const& render, Output& out, bool pretty)
{
    // The path is printed once the image is written; one that cannot be
    // printed is refused before anything is rendered or written.
    auto output_text = path_text(render.output);
    if (!output_text) {
        auto error = std::move(output_text.error());
        error.context(fmt::format("writing {}", displayed(render.output)));
        return std::unexpected(std::move(error));
    }
    // Drawing nodes of the file (highlighting, isolating or hiding them)
    // reads the whole document; otherwise the page tree and the page's
    // capture are all the render reads.
    bool const draws_nodes = !render.highlight.empty() || !render.isolate.empty() || !render.hide.empty();
    auto document
        = open_page(render.file, render.page, draws_nodes ? core::LoadDepth::Whole : core::LoadDepth::PageTree);
    if (!document) {
        return std::unexpected(std::move(document.error()));
    }
    // Refers into the document, so it must not be used after the document is replaced below. The
    // page number indexes pages and captures directly and must be in range by now.
    core::PageInfo const& page = document->pages[render.page];
    render::RenderOptions options;
    options.scale = render.scale;
    if (render.boxes) {
        // Assigned, not appended, so this has to come before the highlights and capture marks,
        // which add to the same vector.
        options.marks = page_box_marks(page);
    }
    if (auto added = add_highlights(*document, render, options.marks); !added) {
        return std::unexpected(about_file(std::move(added.error()), render.file));
    }
    // Without a capture for the page, the X-ray, clip and transparency requests add no marks and
    // the render goes on.
    if (auto const captured = document->captured[render.page]) {
        add_capture_marks(page, *captured, render, options.marks);
    }
    // Only one filter applies: isolate wins over hide, and hide over step. With nodes to hide and
    // a step of 12, the step is ignored.
    if (!render.isolate.empty()) {
        auto set = resolve_isolation(*document, render.page, render.isolate);
        if (!set) {
            return std::unexpected(about_file(std::move(set.error()), render.file));
        }
        options.filter = render::PaintOnly {std::move(*set)};
    } else if (!render.hide.empty()) {
        auto set = resolve_isolation(*document, render.page, render.hide);
        if (!set) {
            return std::unexpected(about_file(std::move(set.error()), render.file));
        }
        options.filter = render::PaintExcept {std::move(*set)};
    } else if (render.step) {
        options.filter = render::PaintUpTo {*render.step};
    }

    auto pixmap = render::render_page(*document, render.page, options);
    if (!pixmap) {
        auto error = Error::from_chain(render::render_error_chain(pixmap.error()));
        error.context(fmt::format("rendering page {}", render.page));
        return std::unexpected(about_file(std::move(error), render.file));
    }
    // The document's memory goes before the image is encoded.
    document = std::unexpected(Error(""));
    // The input path goes along so that the writer can refuse to replace the file just read.
    if (auto written = png::write_rgba(render.output, pixmap->pixels, pixmap->width, pixmap->height, render.file);
        !written) {
        auto error = std::move(written.error());
        error.context(fmt::format("writing {}", displayed(render.output)));
        return std::unexpected(std::move(error));
    }
    auto result = core::json::Value::object();
    result.set("height", pixmap->height);
    // The text was checked at the start and is moved out here, its last use.
    result.set("output", std::move(*output_text));
    result.set("width", pixmap->width);
    return write_value(out, result, pretty);
}

} // namespace quorven::cli

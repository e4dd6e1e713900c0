/*
 * Describes the image an operator paints in two stages: image_facts collects what is known and
 * image_rows turns that into label and value rows. Size and the inline flag come straight from the
 * captured paint item. For an image XObject, the operator's name is resolved through the resources
 * in force where it runs, and the rest is read by label from the core's inspector rows. A lookup
 * that fails leaves its optional fields empty, and image_rows then leaves those rows out.
 */
#include "inspector/image_rows.h"

#include "inspector/geometry.h"

#include <quorven/core/props.h>
#include <quorven/core/resources.h>
#include <quorven/core/summary.h>

#include <fmt/format.h>

#include <algorithm>

namespace quorven::app::inspector {

namespace {

using T = SelectionTarget;

// Group and key must match the core's labels exactly, and the first match wins. The pointer refers
// into `props`, so `props` has to outlive its use.
core::PropRow const* find_row(core::NodeProps const& props, std::string_view group, std::string_view key)
{
    auto const found = std::ranges::find(props.groups, group, &core::PropGroup::name);
    if (found == props.groups.end()) {
        return nullptr;
    }
    auto const row = std::ranges::find(found->rows, key, &core::PropRow::key);
    return row == found->rows.end() ? nullptr : &*row;
}

// The object whose resources the operator's names are looked up in: the
// innermost enclosing form with a resources dictionary of its own, else the
// page (whose resources may be inherited).
std::optional<core::ObjRef> names_owner(
    core::Document const& document, core::CapturedPage const& page, core::capture::CapturedOp const& op)
{
    std::optional<std::uint32_t> form = op.form;
    // The step count bounds the walk, so a chain of parents that loops still ends after at most as
    // many steps as there are forms. An index out of range ends it too, and the page is used
    // instead.
    for (std::size_t steps = 0; form && *form < page.forms.size() && steps < page.forms.size(); ++steps) {
        core::capture::CapturedForm const& candidate = page.forms[*form];
        if (candidate.object && core::resources::resources_dict_of(document, *candidate.object)) {
            return candidate.object;
        }
        form = candidate.parent;
    }
    if (page.page < document.pages.size()) {
        core::PageInfo const& info = document.pages[page.page];
        return info.object ? info.object : info.resources_owner;
    }
    return std::nullopt;
}

} // namespace

std::optional<ImageFacts> image_facts(core::Document const& document, SelectionTarget const& target)
{
    auto const* op_target = target.get_if<T::Operator>();
    if (!op_target) {
        return std::nullopt;
    }
    auto const item = target_paint_item(document, target);
    if (!item || item->kind != core::capture::PaintKind::Image) {
        return std::nullopt;
    }
    ImageFacts facts;
    facts.width = item->image().width;
    facts.height = item->image().height;
    facts.inline_image = item->image().inline_image;
    if (facts.inline_image) {
        return facts;
    }
    // The paint item was found, so the page is captured and holds the
    // operator at its own index.
    auto const page_ref = document.captured.ready(op_target->page);
    core::CapturedPage const& page = *page_ref;
    core::capture::CapturedOp const& op = page.ops[op_target->exec_index];
    std::string name = op.operands.empty() ? std::string {} : std::string(op.operands.front());
    // Resource names are looked up without their slash: "/Im0" gives start 1 and becomes "Im0". A
    // name that is empty or only slashes becomes empty.
    std::size_t const start = name.find_first_not_of('/');
    name.erase(0, start == std::string::npos ? name.size() : start);
    std::optional<core::ObjRef> const owner = names_owner(document, page, op);
    if (!owner) {
        return facts;
    }
    // Kept in a local because the row pointers found below point into it.
    std::optional<core::NodeProps> const resource
        = core::inspector_rows(document, T::Resource {*owner, core::ResourceKind::XObject, name});
    if (!resource) {
        return facts;
    }
    if (core::PropRow const* object = find_row(*resource, "Resource", "Object"); object && object->link) {
        facts.object = object->link;
    }
    if (core::PropRow const* space = find_row(*resource, "Image", "ColorSpace")) {
        facts.colour_space = space->value;
        facts.colour_space_link = space->link;
    }
    // Filters and stored length belong to the stream, not to the resource entry, so they need a
    // second query on the linked object and stay empty without a link.
    if (facts.object) {
        if (std::optional<core::NodeProps> const rows = core::inspector_rows(document, *facts.object)) {
            facts.filters = core::props::row_value(rows->groups, "Stream", "Filters");
            facts.encoded_length = core::props::row_value(rows->groups, "Stream", "Encoded bytes");
        }
    }
    return facts;
}

std::vector<RowSpec> image_rows(ImageFacts const& facts)
{
    std::vector<RowSpec> rows;
    rows.emplace_back("Dimensions", fmt::format("{} \u00D7 {} px", facts.width, facts.height));
    // image_facts returns early for an inline image, so none of the optional fields below would be
    // set.
    if (facts.inline_image) {
        rows.emplace_back("Kind", "inline image");
        return rows;
    }
    if (facts.colour_space) {
        // The nullopt is the copy text and the last argument the link; without a link the row is
        // plain text.
        rows.emplace_back("ColorSpace", *facts.colour_space, false, false, std::nullopt, facts.colour_space_link);
    }
    if (facts.filters) {
        rows.emplace_back("Filter", *facts.filters);
    }
    if (facts.encoded_length) {
        rows.emplace_back("Length", fmt::format("{} bytes", *facts.encoded_length));
    }
    if (facts.object) {
        rows.emplace_back("Object", core::target_key(*facts.object), false, false, std::nullopt, facts.object);
    }
    return rows;
}

} // namespace quorven::app::inspector

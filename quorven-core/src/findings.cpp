/*
 * Links the failed checks of a veraPDF report to things that can be selected in the open document.
 * `attach_validation` stores the report's summary along with the list from
 * `resolve_finding_location`, which drops passed checks and asks `finding_target` about each of
 * the rest. That visits the location with `TargetOf`, whose overloads look up operators, fonts and
 * annotations through the helpers. If such a lookup fails the target falls back to the page, while
 * a page number out of range gives no target.
 */
#include <quorven/core/findings.h>

#include <quorven/core/document.h>
#include <quorven/raw/document.h>
#include <quorven/raw/text.h>

#include <fmt/format.h>

namespace quorven::core {
namespace {

// Returns a view into `text`, so the string behind it must outlive the result.
std::string_view without_slashes(std::string_view text)
{
    while (text.starts_with('/')) {
        text.remove_prefix(1);
    }
    return text;
}

// The dictionary of a resolved dictionary or stream value.
raw::Dict const* dictionary_of(raw::ObjectValue const& value)
{
    // The pointer leads into `value`, so callers keep the resolved object in a local for as long
    // as they use the dictionary.
    if (auto const* dict = std::get_if<raw::Dict>(&value)) {
        return dict;
    }
    if (auto const* stream = raw::stream_of(value)) {
        return &stream->dict;
    }
    return nullptr;
}

// Has to hold before `operator_target`, `font_target` or `annotation_ref` is called, because they
// index by page without a check of their own.
bool is_page(Document const& document, std::uint32_t page)
{
    return page < document.pages.size();
}

// The operator of the page's own content streams (never one inside a form)
// whose position in its stream is `index`, the first in execution order.
std::optional<SelectionTarget> operator_target(Document const& document, std::uint32_t page, std::uint32_t index)
{
    auto const captured = document.captured[page];
    // Without captured operators there is nothing to match, and the caller selects the page
    // instead.
    if (!captured) {
        return std::nullopt;
    }
    for (auto const& op : captured->ops) {
        if (std::holds_alternative<capture::PageStream>(op.source) && op.index_in_stream == index) {
            // The location counts operators within a stream, but the selection wants the position
            // in execution order, so the target carries `exec_index` and not `index`.
            return SelectionTarget::Operator {page, op.exec_index};
        }
    }
    return std::nullopt;
}

// Walks from the object that owns the page's resources through /Resources and /Font, then finds
// the font by its base name. Any missing or mistyped step ends the walk with no target.
std::optional<SelectionTarget> font_target(Document const& document, std::uint32_t page, std::string_view name)
{
    auto const& info = document.pages[page];
    if (!info.resources_owner || !info.object) {
        return std::nullopt;
    }
    auto const owner = document.objects.objects.find(*info.resources_owner);
    if (owner == document.objects.objects.end()) {
        return std::nullopt;
    }
    auto const* owner_dict = dictionary_of(owner->second.object.value);
    if (owner_dict == nullptr) {
        return std::nullopt;
    }
    auto const* resources_entry = owner_dict->get("Resources");
    if (resources_entry == nullptr) {
        return std::nullopt;
    }
    auto const resources = raw::document::resolve(document.raw, resources_entry->value);
    auto const* resources_dict = dictionary_of(resources);
    if (resources_dict == nullptr) {
        return std::nullopt;
    }
    auto const* fonts_entry = resources_dict->get("Font");
    if (fonts_entry == nullptr) {
        return std::nullopt;
    }
    auto const fonts = raw::document::resolve(document.raw, fonts_entry->value);
    auto const* fonts_dict = dictionary_of(fonts);
    if (fonts_dict == nullptr) {
        return std::nullopt;
    }
    auto key = font_resource_key(*fonts_dict, document, name);
    if (!key) {
        return std::nullopt;
    }
    // The owner was needed only to find the resources; the target names the page's own object
    // together with the resource key.
    return SelectionTarget::Resource {*info.object, ResourceKind::Font, std::move(*key)};
}

// The reference at `index` of the page's /Annots (an array, or a
// reference to one).
std::optional<ObjRef> annotation_ref(Document const& document, std::uint32_t page, std::uint32_t index)
{
    auto const& info = document.pages[page];
    if (!info.object) {
        return std::nullopt;
    }
    auto const found = document.objects.objects.find(*info.object);
    if (found == document.objects.objects.end()) {
        return std::nullopt;
    }
    auto const* page_dict = dictionary_of(found->second.object.value);
    auto const* annots = page_dict ? page_dict->get("Annots") : nullptr;
    if (annots == nullptr) {
        return std::nullopt;
    }
    auto const list = raw::document::resolve(document.raw, annots->value);
    auto const* items = std::get_if<raw::Array>(&list);
    // Covers an /Annots that does not resolve to an array as well as an index past its end.
    if (items == nullptr || index >= items->size()) {
        return std::nullopt;
    }
    // An annotation written directly in the array has no object number, so there is no reference
    // to return.
    auto const* reference = (*items)[index].as_reference();
    return reference ? std::optional<ObjRef> {*reference} : std::nullopt;
}

// Has one overload for each kind of location. `std::visit` needs a call that works for every
// alternative, so a new kind does not compile until it is handled here. It holds the document by
// reference and lives only for the length of the visit.
struct TargetOf {
    Document const& document;

    std::optional<SelectionTarget> operator()(verapdf::location::Document) const
    {
        return SelectionTarget::Document {};
    }
    std::optional<SelectionTarget> operator()(verapdf::location::Page const& location) const
    {
        if (!is_page(document, location.page)) {
            return std::nullopt;
        }
        return SelectionTarget::Page {location.page};
    }
    std::optional<SelectionTarget> operator()(verapdf::location::Object const& location) const
    {
        return SelectionTarget::Object {{location.ref.num, location.ref.generation}};
    }
    std::optional<SelectionTarget> operator()(verapdf::location::StructElement const& location) const
    {
        // Without an object reference nothing identifies the element, so the finding has no
        // target.
        if (!location.ref) {
            return std::nullopt;
        }
        return SelectionTarget::StructElem {{location.ref->num, location.ref->generation}};
    }
    std::optional<SelectionTarget> operator()(verapdf::location::MarkedContent const& location) const
    {
        if (!is_page(document, location.page)) {
            return std::nullopt;
        }
        return SelectionTarget::MarkedContent {location.page, location.mcid};
    }
    std::optional<SelectionTarget> operator()(verapdf::location::Operator const& location) const
    {
        if (!is_page(document, location.page)) {
            return std::nullopt;
        }
        if (auto target = operator_target(document, location.page, location.index)) {
            return target;
        }
        return SelectionTarget::Page {location.page};
    }
    std::optional<SelectionTarget> operator()(verapdf::location::Annotation const& location) const
    {
        if (!is_page(document, location.page)) {
            return std::nullopt;
        }
        // The annotation object, as the path names it or as the page's
        // /Annots holds it; the page for an annotation written inline.
        std::optional<ObjRef> annotation;
        // A reference given in the path is used as it is; the index is looked up in /Annots only
        // when there is none.
        if (location.ref) {
            annotation = ObjRef {location.ref->num, location.ref->generation};
        } else {
            annotation = annotation_ref(document, location.page, location.index);
        }
        if (annotation) {
            return SelectionTarget::Object {*annotation};
        }
        return SelectionTarget::Page {location.page};
    }
    std::optional<SelectionTarget> operator()(verapdf::location::Font const& location) const
    {
        // A font location without a page cannot be tied to any page's resources, so it selects the
        // whole document.
        if (!location.page) {
            return SelectionTarget::Document {};
        }
        if (!is_page(document, *location.page)) {
            return std::nullopt;
        }
        if (auto target = font_target(document, *location.page, location.name)) {
            return target;
        }
        return SelectionTarget::Page {*location.page};
    }
    std::optional<SelectionTarget> operator()(verapdf::location::Unknown) const { return std::nullopt; }
};

} // namespace

// Goes from a font's base name back to its key in the resource dictionary: with /F1 pointing at a
// font whose BaseFont is /Body, "Body" gives "F1". Entries without a name as BaseFont are skipped,
// and the first match wins if several fonts share a name.
std::optional<std::string> font_resource_key(raw::Dict const& fonts, Document const& document, std::string_view name)
{
    for (auto const& entry : fonts.entries) {
        auto const font = raw::document::resolve(document.raw, entry.value.value);
        auto const* font_dict = dictionary_of(font);
        if (font_dict == nullptr) {
            continue;
        }
        auto const* base_font = font_dict->get("BaseFont");
        if (base_font == nullptr || base_font->as_name() == nullptr) {
            continue;
        }
        auto const written = raw::object::write_name(base_font->as_name()->bytes);
        // Both sides are compared in written form and in full. The slashes are gone from the left
        // side, so `name` must be passed without one.
        if (without_slashes(written) == name) {
            // `write_name` returns a temporary that the view points into, so the key is copied to
            // a string before the statement ends.
            return std::string(without_slashes(raw::object::write_name(entry.key)));
        }
    }
    return std::nullopt;
}

std::optional<SelectionTarget> finding_target(Document const& document, verapdf::FindingLocation const& location)
{
    return std::visit(TargetOf {document}, location);
}

// Keeps the report's order and leaves out only passed checks. A failed check with no target still
// gets an entry, so no failure disappears from the list.
std::vector<LocatedFinding> resolve_finding_location(
    Document const& document, std::span<verapdf::ValidationFinding const> findings)
{
    std::vector<LocatedFinding> located;
    for (auto const& finding : findings) {
        if (finding.passed) {
            continue;
        }
        // Clause 7.1 and test 3 make the rule end in "7.1-3", after the specification.
        located.push_back(LocatedFinding {
            .rule = fmt::format("{} {}-{}", finding.specification, finding.clause, finding.test_number),
            .description = finding.description,
            .context = finding.context,
            .tags = finding.tags,
            .message = finding.message,
            .target = finding_target(document, finding.location),
        });
    }
    return located;
}

void attach_validation(Document& document, verapdf::ValidationReport const& report)
{
    // Replaces any validation stored before as a whole. The findings are resolved before the
    // assignment, from the document as it is at this moment, so their targets do not follow later
    // changes to it.
    document.validation = StoredValidation {
        .profile_name = report.profile_name,
        .compliant = report.compliant,
        .verapdf_version = report.verapdf_version,
        .passed_checks = report.passed_checks,
        .failed_checks = report.failed_checks,
        .findings = resolve_finding_location(document, report.findings),
    };
}

} // namespace quorven::core

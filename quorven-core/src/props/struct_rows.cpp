/*
 * Builds the property sheet for one element of a PDF's structure tree. struct_elem_rows resolves
 * an object reference to a position in the tag tree, then has helper functions append groups to
 * one shared NodeProps, so the order of the calls is the order on screen. Elements refer to
 * parents and children by position in tags.elements, and these positions are compared with the
 * list's size before use. Walks up the parents are also limited by the number of elements. Groups
 * with nothing to say are left out, and references become links where a target can be formed.
 */
#include <quorven/core/props.h>
#include <quorven/core/view.h>
#include <quorven/raw/text.h>

#include <algorithm>
#include <span>

#include <fmt/format.h>

namespace quorven::core::props {

namespace {

constexpr std::size_t listed_children = 50;
// Used twice in content_group: as the limit passed on when the text is gathered, and again when it
// is cut for display.
constexpr std::size_t text_limit = 300;

// Page indexes count from zero and the text from one, so 0 gives "Page 1". The sum is done in 64
// bits so that the largest index does not wrap.
std::string page_text(std::uint32_t page)
{
    return fmt::format("Page {}", std::uint64_t {page} + 1);
}

std::string count_text(std::size_t count, std::string_view one, std::string_view many)
{
    return fmt::format("{} {}", count, count == 1 ? one : many);
}

std::string join_arrow(std::span<std::string const> names)
{
    return fmt::format("{}", fmt::join(names, " → "));
}

// Adds the element's own properties. Optional ones get a row only when set, while the type and
// standard type always get one, with a text in brackets standing in for a missing value.
void element_group(Document const& document, StructElem const& element, NodeProps& props)
{
    TagTree const& tags = document.tags;
    PropGroup group = PropGroup::make("Element");
    group.row("Type", element.role.empty() ? "(none)" : element.role);
    // A missing standard type has two explanations. If the role map led back to itself, the names
    // on the loop are shown; otherwise the role simply reached no standard type.
    if (element.standard_type) {
        group.row("Standard type", *element.standard_type);
    } else if (element.role_cycle) {
        group.row("Standard type", fmt::format("none (role map cycle: {})", join_arrow(*element.role_cycle)));
    } else {
        group.row("Standard type", "none (not mapped to a standard type)");
    }
    // A chain of one name has no mapping step to show.
    if (element.role_chain.size() > 1) {
        group.row("Role chain", join_arrow(element.role_chain));
    }
    // Kept outside the block because the next test compares with it. The standard namespace is
    // shown only if it differs from the element's own; an element with no resolved namespace
    // compares as different, so the row appears then too.
    std::optional<std::string> namespace_uri;
    if (element.namespace_index && *element.namespace_index < tags.namespaces.size()) {
        namespace_uri = tags.namespaces[*element.namespace_index].uri;
        group.row("Namespace", *namespace_uri);
    }
    if (element.standard_namespace && element.standard_namespace != namespace_uri) {
        group.row("Standard namespace", *element.standard_namespace);
    }
    if (element.id) {
        group.row("ID", *element.id);
    }
    if (element.title) {
        group.row("Title", *element.title);
    }
    if (element.lang) {
        group.row("Lang", *element.lang);
    } else {
        // The nearest ancestor with a language, bounded by the element count
        // although the tree's parent links form no cycle.
        std::optional<std::size_t> parent = element.parent;
        bool found = false;
        // The first ancestor with a language wins, which is why the loop stops there. The language
        // of the catalog is used only after the whole walk has found none.
        for (std::size_t steps = 0; parent && *parent < tags.elements.size() && steps < tags.elements.size(); ++steps) {
            StructElem const& ancestor = tags.elements[*parent];
            if (ancestor.lang) {
                group.link_row("Effective lang", fmt::format("{} (from {})", *ancestor.lang, element_label(ancestor)),
                    SelectionTarget::StructElem {ancestor.object});
                found = true;
                break;
            }
            parent = ancestor.parent;
        }
        if (!found && tags.lang) {
            group.row("Effective lang", fmt::format("{} (from the catalog)", *tags.lang));
        }
    }
    if (element.alt) {
        group.row("Alt", *element.alt);
    }
    if (element.actual_text) {
        group.row("ActualText", *element.actual_text);
    }
    if (element.expansion) {
        group.row("Expansion", *element.expansion);
    }
    if (element.phoneme) {
        group.row("Phoneme", *element.phoneme);
    }
    if (element.phonetic_alphabet) {
        group.row("Phonetic alphabet", *element.phonetic_alphabet);
    }
    if (element.revision) {
        group.row("Revision", std::to_string(*element.revision));
    }
    // A reference that resolves to a known element links to that element under its label. One that
    // does not still gets a row, with the bare reference and a link to the object.
    for (ObjRef const reference : element.refs) {
        if (auto const found = tags.element_index.find(reference);
            found != tags.element_index.end() && found->second < tags.elements.size()) {
            group.link_row("Ref", element_label(tags.elements[found->second]), SelectionTarget::StructElem {reference});
        } else {
            group.link_row("Ref", raw::object::write_reference(reference), SelectionTarget::Object {reference});
        }
    }
    for (ObjRef const reference : element.associated_files) {
        group.link_row("Associated file", raw::object::write_reference(reference), SelectionTarget::Object {reference});
    }
    props.groups.push_back(std::move(group));
}

// Lists class names, then each attribute object's entries. Rows that came through a class carry
// its name at the end, to tell them from attributes set on the element itself.
void attribute_group(StructElem const& element, NodeProps& props)
{
    if (element.attributes.empty() && element.classes.empty()) {
        return;
    }
    PropGroup group = PropGroup::make("Attributes");
    if (!element.classes.empty()) {
        group.row("Classes", fmt::format("{}", fmt::join(element.classes, ", ")));
    }
    for (auto const& attribute : element.attributes) {
        std::string const owner = attribute.owner.empty() ? "(no owner)" : attribute.owner;
        std::string const suffix
            = attribute.class_name ? fmt::format(" (from class {})", *attribute.class_name) : std::string();
        // Without this row an attribute object that has an owner but no entries would leave no
        // trace.
        if (attribute.entries.empty()) {
            group.row(owner, "(no entries)" + suffix);
        }
        for (auto const& [key, value] : attribute.entries) {
            group.row(fmt::format("{}: {}", owner, key), value + suffix);
        }
        if (attribute.revision) {
            group.row(owner + ": revision", std::to_string(*attribute.revision) + suffix);
        }
    }
    props.groups.push_back(std::move(group));
}

// Shows the page, the marked content and object kids, and a shortened text. Kids that are elements
// get no row here; structure_group lists them. The group is dropped when there is no page, no kid
// of any sort and no text.
void content_group(Document const& document, std::size_t index, StructElem const& element, NodeProps& props)
{
    std::string text;
    std::uint64_t count = 0;
    view::element_text(document.tags, document, index, text, count, text_limit);
    std::string cut;
    text::push_truncated(cut, text, text_limit);
    if (!element.effective_page && element.kids.empty() && cut.empty()) {
        return;
    }
    PropGroup group = PropGroup::make("Content");
    if (element.effective_page) {
        group.link_row("Page", page_text(*element.effective_page), SelectionTarget::Page {*element.effective_page});
    }
    for (auto const& kid : element.kids) {
        if (auto const* mc = std::get_if<StructKidMarkedContent>(&kid)) {
            // A marked content number does not identify content without its page, so a link can be
            // made only when the page is known. Otherwise the number is shown as plain text.
            if (mc->page) {
                std::string value = fmt::format("{} · {}", mc->mcid, page_text(*mc->page));
                if (mc->stream) {
                    value += " · in form " + raw::object::write_reference(*mc->stream);
                }
                group.link_row("MCID", std::move(value), SelectionTarget::MarkedContent {*mc->page, mc->mcid});
            } else {
                group.row("MCID", fmt::format("{} · page unknown", mc->mcid));
            }
        } else if (auto const* object = std::get_if<StructKidObject>(&kid)) {
            std::string value = fmt::format(
                "{} · {}", raw::object::write_reference(object->object), view::objr_subtype(document, object->object));
            if (object->page) {
                value += " · " + page_text(*object->page);
            }
            group.link_row("OBJR", std::move(value), SelectionTarget::Object {object->object});
        }
    }
    if (!cut.empty()) {
        group.row("Text", std::move(cut));
    }
    props.groups.push_back(std::move(group));
}

// The places of the parent tree that name the element, by key and then by
// slot: those the analysis recorded, else found by walking the tree.
std::vector<ParentTreeSlot> parent_tree_slots(TagTree const& tags, std::size_t index)
{
    std::vector<ParentTreeSlot> slots = tags::recorded_parent_tree_slots(tags, index);
    if (!slots.empty()) {
        return slots;
    }
    // The fallback compares object references, since the parent tree names elements by reference
    // and not by position. The index must be valid here; the caller takes it from a checked
    // lookup.
    ObjRef const object = tags.elements[index].object;
    for (auto const& [key, entry] : tags.parent_tree) {
        if (auto const* single = std::get_if<ParentTreeObject>(&entry)) {
            if (single->object == object) {
                slots.push_back({key, std::nullopt});
            }
            continue;
        }
        // In this kind of entry the position in the array is the marked content number. An element
        // can fill several slots and each one is kept: under key 3, slots A, B, A give A the
        // results 3/0 and 3/2. The object entries above have no number, which nullopt records.
        auto const& mcids = std::get<ParentTreeMcids>(entry).slots;
        for (std::size_t mcid = 0; mcid < mcids.size(); ++mcid) {
            if (mcids[mcid] == object) {
                slots.push_back({key, mcid});
            }
        }
    }
    return slots;
}

// Places the element in the tree: its parent, depth, children, and the parent tree entries that
// lead back to it.
void structure_group(Document const& document, std::size_t index, StructElem const& element, NodeProps& props)
{
    TagTree const& tags = document.tags;
    PropGroup group = PropGroup::make("Structure");
    if (element.parent && *element.parent < tags.elements.size()) {
        StructElem const& parent = tags.elements[*element.parent];
        group.link_row("Parent", element_label(parent), SelectionTarget::StructElem {parent.object});
    } else {
        group.row("Parent", "StructTreeRoot");
    }
    std::size_t depth = 0;
    // Counts the ancestors, so an element directly under the root has depth 0 and its child has
    // depth 1. The size limit ends the walk even if the parent links were to loop.
    for (auto parent = element.parent; parent && *parent < tags.elements.size() && depth < tags.elements.size();
        parent = tags.elements[*parent].parent) {
        ++depth;
    }
    group.row("Depth", std::to_string(depth));
    std::size_t elements = 0;
    std::size_t mcids = 0;
    std::size_t objects = 0;
    // All kids are counted by sort before any is listed, so the totals are not affected by the
    // limit on listed children.
    for (auto const& kid : element.kids) {
        elements += std::holds_alternative<StructKidElement>(kid) ? 1U : 0U;
        mcids += std::holds_alternative<StructKidMarkedContent>(kid) ? 1U : 0U;
        objects += std::holds_alternative<StructKidObject>(kid) ? 1U : 0U;
    }
    std::vector<std::string> counts;
    if (elements > 0) {
        counts.push_back(count_text(elements, "element", "elements"));
    }
    if (mcids > 0) {
        counts.push_back(count_text(mcids, "MCID", "MCIDs"));
    }
    if (objects > 0) {
        counts.push_back(count_text(objects, "OBJR", "OBJRs"));
    }
    group.row("Children", counts.empty() ? "none" : fmt::format("{}", fmt::join(counts, ", ")));
    std::size_t position = 0;
    for (auto const& kid : element.kids) {
        auto const* child = std::get_if<StructKidElement>(&kid);
        if (!child) {
            continue;
        }
        // Only element kids advance the number, so content between them leaves no gaps. A child
        // with an index outside the list is numbered but gets no row. With 60 element children the
        // rows stop at "Child 50" and the next one says "10 not listed".
        ++position;
        if (position > listed_children) {
            break;
        }
        if (child->index < tags.elements.size()) {
            StructElem const& kid_element = tags.elements[child->index];
            group.link_row(fmt::format("Child {}", position), element_label(kid_element),
                SelectionTarget::StructElem {kid_element.object});
        }
    }
    if (elements > listed_children) {
        group.row("More children", fmt::format("{} not listed", elements - listed_children));
    }
    {
        for (auto const& slot : parent_tree_slots(tags, index)) {
            if (!slot.mcid) {
                group.row("ParentTree", fmt::format("key {} · object entry", slot.key));
                continue;
            }
            // The parent tree key does not hold a page, so it is looked up in reverse: the first
            // page that uses the key is taken. If no page does, the row has no link, as a marked
            // content target needs one.
            std::optional<std::uint32_t> page;
            for (auto const& [page_index, key] : tags.page_struct_parents) {
                if (key == slot.key) {
                    page = page_index;
                    break;
                }
            }
            // The slot is a size_t but the target holds a signed 32-bit number, so larger values
            // are capped instead of turning negative.
            auto const mcid = static_cast<std::int32_t>(std::min<std::size_t>(*slot.mcid, INT32_MAX));
            if (page) {
                group.link_row("ParentTree", fmt::format("key {} · MCID {} · {}", slot.key, mcid, page_text(*page)),
                    SelectionTarget::MarkedContent {*page, mcid});
            } else {
                group.row("ParentTree", fmt::format("key {} · MCID {}", slot.key, mcid));
            }
        }
    }
    props.groups.push_back(std::move(group));
}

} // namespace

// Adds the standard type only when it says something new: role "Heading" mapped to "H1" gives
// "Heading → H1", while "P" mapped to "P" stays "P".
std::string element_label(StructElem const& element)
{
    std::string label = element.role.empty() ? "(no type)" : element.role;
    if (element.standard_type && *element.standard_type != element.role) {
        label += " → " + *element.standard_type;
    }
    return label;
}

// Gives nullopt when the reference is not in the index or its position is past the end of the
// elements. After this check the helpers can rely on index being valid.
std::optional<NodeProps> struct_elem_rows(Document const& document, ObjRef reference)
{
    TagTree const& tags = document.tags;
    auto const found = tags.element_index.find(reference);
    if (found == tags.element_index.end() || found->second >= tags.elements.size()) {
        return std::nullopt;
    }
    std::size_t const index = found->second;
    StructElem const& element = tags.elements[index];
    NodeProps props {element_label(element), {}, SelectionTarget::StructElem {reference}, "struct-elem"};
    element_group(document, element, props);
    attribute_group(element, props);
    content_group(document, index, element, props);
    structure_group(document, index, element, props);

    PropGroup object = PropGroup::make("Object");
    object.link_row(
        "Reference", raw::object::write_reference(element.object), SelectionTarget::Object {element.object});
    // This is the page set on the element itself, unlike the effective page shown in the content
    // group, so the two rows can differ or only one may appear.
    if (element.page) {
        object.link_row("Pg", page_text(*element.page), SelectionTarget::Page {*element.page});
    }
    props.groups.push_back(std::move(object));

    if (!element.finding_indices.empty()) {
        // Sorted in a copy, since the document is const; the rows then follow the order of
        // tags.findings.
        auto positions = element.finding_indices;
        std::sort(positions.begin(), positions.end());
        // Treats the tag findings as the tail of document.diagnostics, to turn a finding's
        // position into a diagnostic's. With 10 diagnostics and 4 findings the base is 6, so
        // finding 1 links to diagnostic 7. The size test keeps the unsigned subtraction from
        // wrapping. Diagnostics appended after the findings would shift these links.
        std::size_t const base = document.diagnostics.size() >= tags.findings.size()
            ? document.diagnostics.size() - tags.findings.size()
            : 0;
        PropGroup group = PropGroup::make("Diagnostics");
        for (std::size_t const position : positions) {
            if (position >= tags.findings.size()) {
                continue;
            }
            auto const diagnostic = static_cast<std::uint32_t>(std::min<std::size_t>(base + position, UINT32_MAX));
            group.link_row(std::string(tags.findings[position].code()), tags.findings[position].message,
                SelectionTarget::Diagnostic {diagnostic});
        }
        props.groups.push_back(std::move(group));
    }
    return props;
}

} // namespace quorven::core::props

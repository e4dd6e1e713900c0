#pragma once

// The facts of a selectable thing as the inspector shows them: a title, a
// kind word and titled groups of label and value rows, some of which lead to
// another target. `inspector_rows` describes any target; the builders below
// describe one kind each and are shared by the desktop program's views.
// Nothing here fails: a target that names nothing gives no facts, and a fact
// that is missing leaves its row out.

#include <quorven/core/capture.h>
#include <quorven/core/document.h>
#include <quorven/core/json.h>
#include <quorven/core/resources.h>
#include <quorven/core/target.h>
#include <quorven/raw/object.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quorven::core {

struct PropRow {
    std::string key;
    std::string value;
    std::optional<SelectionTarget> link;
    friend bool operator==(PropRow const&, PropRow const&) = default;
};

struct PropGroup {
    std::string name;
    std::vector<PropRow> rows;

    // A group with no rows.
    [[nodiscard]] static PropGroup make(std::string name);
    PropGroup& row(std::string key, std::string value);
    PropGroup& link_row(std::string key, std::string value, SelectionTarget target);
    friend bool operator==(PropGroup const&, PropGroup const&) = default;
};

struct NodeProps {
    std::string title;
    std::vector<PropGroup> groups;
    SelectionTarget id;
    // "document", "object", "struct-elem", "operator" ...
    std::string kind;
    friend bool operator==(NodeProps const&, NodeProps const&) = default;
};

// The facts of any target; nothing when it names nothing in the document
// (and always for a grouping node).
[[nodiscard]] std::optional<NodeProps> inspector_rows(Document const& document, SelectionTarget const& target);

// The JSON object of the facts: id (the target's key text), title, kind and
// groups, each with its name and rows; a row's link is left out when it has
// none.
void write_node_props(json::Writer& writer, NodeProps const& props);

namespace props {

// One indirect object: where it is, its value entry by entry, its stream
// sizes and preview, who refers to it (when asked) and its diagnostics.
[[nodiscard]] NodeProps object_rows(ObjectTable const& objects, raw::RawDocument const& raw,
    raw::IndirectObject const& object, bool with_referrers, std::span<SelectionTarget const> diagnostics);

// The group "Value": one row per dictionary entry or array element, or one
// "Value" row for anything else; references link to their object.
[[nodiscard]] PropGroup value_group(raw::Object const& value);

// The label of an element: its role ("(no type)" without one), followed by
// " → " and its standard type when that differs.
[[nodiscard]] std::string element_label(StructElem const& element);

[[nodiscard]] std::optional<NodeProps> struct_elem_rows(Document const& document, ObjRef element);

// Marked content and artifacts of a captured page; nothing for other
// targets.
[[nodiscard]] std::optional<NodeProps> content_rows(Document const& document, SelectionTarget const& target);

[[nodiscard]] std::optional<NodeProps> glyph_rows(
    Document const& document, std::uint32_t page, std::uint32_t op, std::uint32_t glyph);

[[nodiscard]] std::optional<NodeProps> operator_rows(Document const& document, std::uint32_t page, std::uint32_t op);

// The groups of a font dictionary: "Font", then "Descendant font" and "Font
// descriptor" when the font has them.
[[nodiscard]] std::vector<PropGroup> font_dict_rows(ObjectTable const& objects, raw::Dict const& font);

// The groups that describe a resource's object by its kind.
[[nodiscard]] std::vector<PropGroup> resource_object_groups(
    Document const& document, ResourceKind kind, resources::ResourceEntry const& entry);

// One row per entry, references linked.
[[nodiscard]] PropGroup dict_group(std::string name, ObjectTable const& objects, raw::Dict const& dict);

// The object whose resources an operator's names refer to: the nearest
// form around it (from `form` outwards) with a known reference, else the
// page object, also when the page inherits its resources.
[[nodiscard]] std::optional<ObjRef> resources_owner(
    Document const& document, std::uint32_t page, CapturedPage const& captured, std::optional<std::uint32_t> form);

// "[a b c d e f]".
[[nodiscard]] std::string format_number_array(capture::Matrix const& matrix);
// The components, then "/{pattern}" when there is one, space separated.
[[nodiscard]] std::string join_numbers(capture::Colour const& colour);

// The sequence indices from `start` outwards, innermost first; bounded by
// the page's sequence count.
[[nodiscard]] std::vector<std::uint32_t> marked_content_chain(
    CapturedPage const& page, std::optional<std::uint32_t> start);

// The glyph items of a sequence, ascending, without repeats.
[[nodiscard]] std::vector<std::uint32_t> sequence_glyph_set(CapturedPage const& page, std::uint32_t sequence);
// The Unicode text of the glyphs painted inside a sequence.
[[nodiscard]] std::string mc_painted_text(CapturedPage const& page, std::uint32_t sequence);

} // namespace props
} // namespace quorven::core

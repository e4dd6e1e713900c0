#pragma once

// The parsed logical structure of a document (ISO 32000-2, 14.7): the
// structure tree root, every structure element with its kids, attributes and
// texts, the maps the root declares (role map, class map, namespaces, parent
// tree, ID tree) and the findings of the tags analysis. Built once during the
// load, read-only afterwards.

#include <quorven/core/diagnostic.h>
#include <quorven/core/flat_map.h>
#include <quorven/core/shared_value.h>
#include <quorven/raw/diagnostic.h>
#include <quorven/raw/object.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace quorven::core {

using raw::ObjRef;
using raw::Severity;

struct Document;
class ObjectTable;

// The catalog's /MarkInfo; each flag is absent when its entry is missing or
// not a boolean.
struct MarkInfo {
    std::optional<bool> marked;
    std::optional<bool> user_properties;
    std::optional<bool> suspects;
    friend bool operator==(MarkInfo const&, MarkInfo const&) = default;
};

// The index of a kid element in `TagTree::elements`; 32 bits keep a kid
// list of MCIDs at 40 bytes an entry instead of 48.
struct StructKidElement {
    std::uint32_t index = 0;
    friend bool operator==(StructKidElement const&, StructKidElement const&) = default;
};
// An MCID, directly in /K or through a marked-content reference.
struct StructKidMarkedContent {
    std::int32_t mcid = 0;
    std::optional<std::uint32_t> page;
    // /Stm and /StmOwn of a marked-content reference.
    std::optional<ObjRef> stream;
    std::optional<ObjRef> stream_owner;
    friend bool operator==(StructKidMarkedContent const&, StructKidMarkedContent const&) = default;
};
// An object reference (/Type /OBJR).
struct StructKidObject {
    ObjRef object;
    std::optional<std::uint32_t> page;
    friend bool operator==(StructKidObject const&, StructKidObject const&) = default;
};
using StructKid = std::variant<StructKidElement, StructKidMarkedContent, StructKidObject>;

struct TagRoot {
    std::vector<StructKid> kids;
    // Indices into `TagTree::findings` that concern the document as a whole.
    std::vector<std::size_t> findings;
    // Absent when /StructTreeRoot is a direct dictionary.
    std::optional<ObjRef> object;
};

enum class CellScope : std::uint8_t { Row, Column, Both };

struct AttributeBox {
    double x0 = 0;
    double y0 = 0;
    double x1 = 0;
    double y1 = 0;
    friend bool operator==(AttributeBox const&, AttributeBox const&) = default;
};

// One attribute object of /A or of the class map.
struct StructAttribute {
    // /O; empty when missing or not a name.
    std::string owner;
    // Every entry but /O: the key, and the value in PDF syntax (at most 200
    // characters).
    std::vector<std::pair<std::string, std::string>> entries;
    // The revision number that followed the object in its array.
    std::optional<std::int64_t> revision;
    // Table attributes (owner "Table" only).
    std::optional<std::int64_t> row_span;
    std::optional<std::int64_t> col_span;
    std::optional<CellScope> scope;
    std::optional<std::vector<std::string>> headers;
    // /BBox, normalised, for any owner.
    std::optional<AttributeBox> bbox;
    // The class name when the object came from the class map through /C.
    std::optional<std::string> class_name;
    friend bool operator==(StructAttribute const&, StructAttribute const&) = default;
};

struct RoleMapNsEntry {
    std::string name;
    std::string target_name;
    std::optional<std::size_t> target_namespace;
    friend bool operator==(RoleMapNsEntry const&, RoleMapNsEntry const&) = default;
};

// A namespace dictionary (ISO 32000-2, 14.7.4).
struct StructNamespace {
    // /NS; empty when missing.
    std::string uri;
    std::vector<RoleMapNsEntry> role_map_ns;
    ObjRef object;
};

struct StructElem {
    // Indices into `TagTree::namespaces` and `TagTree::elements`, 32 bits
    // wide as the kids' are.
    std::optional<std::uint32_t> namespace_index;
    std::optional<std::uint32_t> parent;
    // /R, which few elements have.
    capture::SharedOptional<std::int64_t> revision;
    // /S; empty when missing or not a name. Elements of one role share its
    // text.
    capture::Text role;
    // Role resolution: the names met from `role` on, the standard type
    // reached and the namespace it was recognised in, or the cycle met.
    // Elements of the same role share one resolution rather than a copy
    // each.
    capture::SharedList<std::string> role_chain;
    capture::OptionalText standard_type;
    capture::OptionalText standard_namespace;
    capture::SharedOptional<std::vector<std::string>> role_cycle;
    std::vector<StructKid> kids;
    // The lists most elements lack, one pointer each.
    capture::SharedList<ObjRef> refs;
    capture::SharedList<ObjRef> associated_files;
    // /A, then the attribute objects of the classes of /C.
    capture::SharedList<StructAttribute> attributes;
    capture::SharedList<std::string> classes;
    // Indices into `TagTree::findings`, in attachment order, no repeats.
    std::vector<std::size_t> finding_indices;
    // The texts most elements lack, one pointer each.
    capture::OptionalText id;
    capture::OptionalText title;
    capture::OptionalText lang;
    capture::OptionalText alt;
    capture::OptionalText actual_text;
    capture::OptionalText expansion;
    capture::OptionalText phoneme;
    capture::OptionalText phonetic_alphabet;
    // The element's own /Pg, and the page it or an ancestor names.
    std::optional<std::uint32_t> page;
    std::optional<std::uint32_t> effective_page;
    ObjRef object;
};

// Whether the element's role resolves to the standard structure type `type`.
[[nodiscard]] inline bool has_standard_type(StructElem const& element, std::string_view type)
{
    return element.standard_type && *element.standard_type == type;
}

struct ParentTreeObject {
    ObjRef object;
    friend bool operator==(ParentTreeObject const&, ParentTreeObject const&) = default;
};
// One slot per MCID of a page or form; a slot that is not a reference is
// empty.
struct ParentTreeMcids {
    std::vector<std::optional<ObjRef>> slots;
    friend bool operator==(ParentTreeMcids const&, ParentTreeMcids const&) = default;
};
using ParentTreeEntry = std::variant<ParentTreeObject, ParentTreeMcids>;

// A place of the parent tree that names an element: a /StructParent key, or
// a slot of an MCID array.
struct ParentTreeSlot {
    std::int32_t key = 0;
    std::optional<std::size_t> mcid;
    friend bool operator==(ParentTreeSlot const&, ParentTreeSlot const&) = default;
};

// A place of the parent tree and the element it names.
struct ParentTreeRef {
    std::uint32_t element = 0;
    ParentTreeSlot slot;
    friend bool operator==(ParentTreeRef const&, ParentTreeRef const&) = default;
};

// A problem of the tagging.
struct TagFinding {
    std::string message;
    TagFindingKind kind = TagFindingKind::MarkedFalseButTagged;
    std::optional<ObjRef> object;
    Severity severity = Severity::Warning;
    [[nodiscard]] std::string_view code() const { return finding_code(kind); }
    friend bool operator==(TagFinding const&, TagFinding const&) = default;
};

struct TagTree {
    std::optional<MarkInfo> mark_info;
    std::optional<std::string> lang;
    std::optional<TagRoot> root;
    // Document order (pre-order): an element's position is its index, its
    // descendants follow it as one contiguous run.
    std::vector<StructElem> elements;
    std::vector<TagFinding> findings;
    std::vector<StructNamespace> namespaces;
    std::map<std::string, std::string> role_map;
    std::map<std::string, std::vector<StructAttribute>> class_map;
    FlatMap<ObjRef, std::size_t> element_index;
    // The first element that references each (page index, MCID).
    FlatMap<std::pair<std::uint32_t, std::int32_t>, std::size_t> mcid_owners;
    // The findings about a (page index, MCID) that elements reference: that
    // the page's content has no such sequence.
    std::map<std::pair<std::uint32_t, std::int32_t>, std::vector<std::size_t>> mcid_findings;
    std::map<std::int32_t, ParentTreeEntry> parent_tree;
    std::optional<std::int64_t> parent_tree_next_key;
    bool has_parent_tree = false;
    std::map<std::uint32_t, std::int32_t> page_struct_parents;
    std::map<std::string, ObjRef> id_tree;
    // The places of the parent tree that name elements, by element, then by
    // key and slot; filled by the checks. One flat list rather than a map
    // of lists: most elements have one place.
    std::vector<ParentTreeRef> parent_tree_refs;
    // The file is PDF 2.0 or later and declares namespaces: tables follow
    // the PDF 2.0 header rules.
    bool pdf2_rules = false;
};

namespace tags {

// Decodes a PDF text string (ISO 32000-2, 7.9.2.2): UTF-16BE after FE FF,
// UTF-16LE after FF FE, UTF-8 after EF BB BF, PDFDocEncoding otherwise.
// Unpaired surrogates and invalid sequences become U+FFFD; an odd last byte
// of UTF-16 is dropped.
[[nodiscard]] std::string text_string(raw::ByteView bytes);

// The text of `key` in `dict`: a string, after following references through
// the object table, decoded as a text string; nothing for any other value.
[[nodiscard]] std::optional<std::string> dict_text(
    ObjectTable const& objects, raw::Dict const& dict, std::string_view key);

// The MCIDs that the captured content of the page declares (in its own
// streams and in the forms it draws), ascending; nothing when the page index
// is out of range or the page was not captured.
[[nodiscard]] std::optional<std::vector<std::int32_t>> page_content_mcids(Document const& document, std::uint32_t page);

// The places of the parent tree that name element `element`, by key and
// then by slot, as the checks recorded them in `tree.parent_tree_refs`;
// none when the checks did not run.
[[nodiscard]] std::vector<ParentTreeSlot> recorded_parent_tree_slots(TagTree const& tree, std::size_t element);

// The namespace names of ISO 32000-2 (14.8.6) and of MathML 3.0.
inline constexpr std::string_view pdf17_namespace = "http://iso.org/pdf/ssn";
inline constexpr std::string_view pdf2_namespace = "http://iso.org/pdf2/ssn";
inline constexpr std::string_view mathml_namespace = "http://www.w3.org/1998/Math/MathML";

} // namespace tags

// Builds the tag tree of a document whose pages are listed: parses the
// structure tree, resolves roles and runs the checks. Returns the tree and
// one diagnostic per finding, in order. Never fails; reads `document` only.
[[nodiscard]] std::pair<TagTree, std::vector<Diagnostic>> analyze_tags(
    Document const& document, std::map<ObjRef, std::uint32_t> const& page_index_by_object);

} // namespace quorven::core

#pragma once

// The parsers of the structure tree. Each only adds to the tree under
// construction; none fails: what cannot be read is left out, and problems of
// the tree's shape become findings.

#include <quorven/core/document.h>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace quorven::core::parse {

// Elements nest at most this many levels below the root.
inline constexpr std::size_t max_element_depth = 200;
// Name and number trees are read to this depth (the root node is depth 0).
inline constexpr std::size_t max_tree_depth = 32;

// A marked-content reference of the tree: page, content stream, MCID.
using McidKey = std::tuple<std::uint32_t, std::optional<ObjRef>, std::int32_t>;

// A marked-content reference and the first element that makes it.
struct McidRef {
    McidKey key;
    std::uint32_t owner = 0;
};

// The marked-content references of the element walk, each once with its
// first owner. An open-addressing table of the references themselves: a
// tree map took 80 bytes a reference, this takes 24 at its fullest and 64
// just after it grew.
class McidRefTable {
public:
    // Adds the reference unless the table has its key; the owner of the key
    // and whether it was added.
    std::pair<std::uint32_t, bool> try_emplace(McidKey const& key, std::uint32_t owner);
    // The references ascending by key; leaves the table empty.
    [[nodiscard]] std::vector<McidRef> take_sorted();

private:
    // An empty slot's owner: no element has this index.
    static constexpr std::uint32_t m_empty = UINT32_MAX;
    void grow();

    std::vector<McidRef> m_slots;
    std::size_t m_count = 0;
};

// What the element walk reads of each element.
enum class ElementReading : std::uint8_t {
    // Every field, and the marked-content references the checks compare.
    Whole,
    // What places an element: its role, namespace, classes, attributes,
    // page, parent and kids; not its texts, /R, /Ref or /AF, and no
    // marked-content reference is kept for the checks (nor found twice).
    Placement,
};

struct ObjRefHash {
    std::size_t operator()(ObjRef reference) const noexcept
    {
        return std::hash<std::uint64_t> {}((std::uint64_t {reference.num} << 16) | reference.generation);
    }
};

// What one run of the analysis keeps beside the tree.
struct ParseState {
    TagTree& tree;
    ObjectTable const& objects;
    // Page object reference to page index.
    std::map<ObjRef, std::uint32_t> const& page_lookup;
    // The structure tree root's own reference.
    std::optional<ObjRef> root_object;
    // The elements from the top of the tree down to the one being read.
    std::vector<ObjRef> ancestors;
    McidRefTable mcid_refs;
    // The elements read so far, by object: `tree.element_index` is made
    // from the elements once the walk is done.
    std::unordered_map<ObjRef, std::uint32_t, ObjRefHash> element_lookup;
    // The text of each role met so far.
    std::map<std::string, capture::Text, std::less<>> roles;
    // Namespace dictionary to its index in `tree.namespaces`.
    std::map<ObjRef, std::size_t> namespace_lookup;
    ElementReading reading = ElementReading::Whole;
};

// Where the element walk is.
struct ParseContext {
    std::optional<std::size_t> parent;
    // The enclosing element's object, or the root's directly under the root.
    std::optional<ObjRef> parent_object;
    std::optional<std::uint32_t> page;
    std::size_t depth = 0;
};

// Catalog maps.
void role_map(TagTree& tree, ObjectTable const& objects, raw::Dict const& root);
void class_map(TagTree& tree, ObjectTable const& objects, raw::Dict const& root);
void namespaces(ParseState& state, raw::Dict const& root);
// The index of the namespace behind `reference`, parsed on first use.
std::size_t namespace_index(ParseState& state, ObjRef reference);
// The references among the items of `key`'s value (none followed).
[[nodiscard]] std::vector<ObjRef> key_refs(ObjectTable const& objects, raw::Dict const& dict, std::string_view key);
void report_marked_without_tree(TagTree& tree, std::string message, std::optional<ObjRef> object);
// Makes `tree.element_index` and `tree.mcid_owners` from what the element
// walk collected, and lets go of the walk's own lookups.
void finish_elements(ParseState& state);

// Attribute objects of an /A or class-map value.
[[nodiscard]] std::vector<StructAttribute> attributes(ObjectTable const& objects, raw::Object const* value);

// The kids of a /K value.
[[nodiscard]] std::vector<StructKid> elements(ParseState& state, raw::Object const* kids, ParseContext const& context);

// The page /Pg names: its index, the reference when it is not a page of the
// document, or nothing when /Pg is missing or not a reference.
using PageOf = std::variant<std::monostate, std::uint32_t, ObjRef>;
[[nodiscard]] PageOf page_of(ParseState const& state, raw::Dict const& dict);

// Name and number trees, flattened to (key, value as written) pairs.
using NamePairs = std::vector<std::pair<std::string, raw::Object const*>>;
using NumberPairs = std::vector<std::pair<std::int64_t, raw::Object const*>>;
void walk_name_tree(
    ObjectTable const& objects, raw::Object const* node, NamePairs& out, std::set<ObjRef>& visited, std::size_t depth);
void walk_number_tree(ObjectTable const& objects, raw::Object const* node, NumberPairs& out, std::set<ObjRef>& visited,
    std::size_t depth);

void id_tree(TagTree& tree, ObjectTable const& objects, raw::Dict const& root);
void parent_tree(TagTree& tree, ObjectTable const& objects, raw::Dict const& root);
void page_struct_parents(TagTree& tree, ObjectTable const& objects, std::vector<PageInfo> const& pages);

} // namespace quorven::core::parse

// The ID tree and the parent tree of the structure tree root (ISO 32000-2,
// 14.7.4.4 and 14.7.5.4), flattened from their name and number trees
// (7.9.6, 7.9.7), and the pages' /StructParents.

#include "tags/parse/parse.h"
#include "tags/read.h"

namespace quorven::core::parse {
namespace {

// The node's dictionary, or nothing when the walk has to stop at it.
raw::Dict const* enter_node(
    ObjectTable const& objects, raw::Object const* node, std::set<ObjRef>& visited, std::size_t depth)
{
    // The root is depth 0, so nodes at depths 0 to 32 are read and a node at depth 33 ends its
    // branch. This also bounds nodes written directly inside their parent, which have no reference
    // to remember.
    if (!node || depth > max_tree_depth) {
        return nullptr;
    }
    // One `visited` set serves the whole walk, so a loop in the tree ends here, and a node listed
    // under two parents yields its pairs just once, at the first place reached. The reference goes
    // in before it is followed.
    if (auto const* reference = node->as_reference()) {
        if (!visited.insert(*reference).second) {
            return nullptr;
        }
    }
    return tags::dict_of(tags::follow(objects, node));
}

// Appends a node's own pairs first, then descends into its kids in order, so `out` keeps the order
// of the file and nothing is sorted. A node with both leaves and /Kids gives both. The values in
// `out` point into the parsed objects and are never null, so `out` must not outlive those objects.
template<class Pairs, class KeyOf>
void walk_tree(ObjectTable const& objects, raw::Object const* node, std::string_view leaf_key, Pairs& out,
    std::set<ObjRef>& visited, std::size_t depth, KeyOf key_of)
{
    raw::Dict const* dict = enter_node(objects, node, visited, depth);
    if (!dict) {
        return;
    }
    raw::Object const* leaves = tags::followed_entry(objects, *dict, leaf_key);
    if (leaves && leaves->as_array() && leaves->as_array()->size() >= 2) {
        raw::Array const& items = *leaves->as_array();
        // Keys and values alternate. An odd item at the end has no partner and is dropped: five
        // items give the pairs 0/1 and 2/3.
        for (std::size_t i = 0; i + 1 < items.size(); i += 2) {
            // The key is followed, but the value is kept as written, because the callers need to
            // see whether it is a reference. A key of the wrong kind drops just its own pair.
            if (auto key = key_of(tags::follow(objects, &items[i]))) {
                out.emplace_back(std::move(*key), &items[i + 1]);
            }
        }
    }
    // `as_list` hands the kids over unfollowed, which `enter_node` relies on to recognise a node
    // it has already seen.
    for (raw::Object const* kid : tags::as_list(objects, tags::entry(*dict, "Kids"))) {
        walk_tree(objects, kid, leaf_key, out, visited, depth + 1, key_of);
    }
}

} // namespace

void walk_name_tree(
    ObjectTable const& objects, raw::Object const* node, NamePairs& out, std::set<ObjRef>& visited, std::size_t depth)
{
    walk_tree(objects, node, "Names", out, visited, depth, [](raw::Object const* key) -> std::optional<std::string> {
        if (!key || !key->as_string()) {
            return std::nullopt;
        }
        return tags::text_string(key->as_string()->bytes);
    });
}

void walk_number_tree(
    ObjectTable const& objects, raw::Object const* node, NumberPairs& out, std::set<ObjRef>& visited, std::size_t depth)
{
    walk_tree(objects, node, "Nums", out, visited, depth, [](raw::Object const* key) -> std::optional<std::int64_t> {
        if (!key || !key->as_integer()) {
            return std::nullopt;
        }
        return *key->as_integer();
    });
}

void id_tree(TagTree& tree, ObjectTable const& objects, raw::Dict const& root)
{
    NamePairs pairs;
    std::set<ObjRef> visited;
    walk_name_tree(objects, tags::entry(root, "IDTree"), pairs, visited, 0);
    for (auto& [key, value] : pairs) {
        // A value written directly has no object reference to record and is left out. If a key
        // comes twice, `try_emplace` keeps the first.
        if (auto const* reference = value->as_reference()) {
            tree.id_tree.try_emplace(std::move(key), *reference);
        }
    }
}

namespace {

// A slot's position carries meaning, so an item that is no reference becomes an empty slot instead
// of being skipped: [5 0 R null 7 0 R] gives three slots, the middle one empty.
ParentTreeMcids mcid_slots(raw::Array const& items)
{
    ParentTreeMcids array;
    array.slots.reserve(items.size());
    for (auto const& item : items) {
        array.slots.push_back(item.as_reference() ? std::optional<ObjRef>(*item.as_reference()) : std::nullopt);
    }
    return array;
}

} // namespace

void parent_tree(TagTree& tree, ObjectTable const& objects, raw::Dict const& root)
{
    tree.parent_tree_next_key = tags::dict_integer(objects, root, "ParentTreeNextKey");
    raw::Object const* node = tags::entry(root, "ParentTree");
    if (!node) {
        return;
    }
    // Set before the walk, so a tree that is present but yields no entries can still be told from
    // a missing one.
    tree.has_parent_tree = true;
    NumberPairs pairs;
    std::set<ObjRef> visited;
    walk_number_tree(objects, node, pairs, visited, 0);
    for (auto const& [key, value] : pairs) {
        // The tree stores 32-bit keys; without this test the cast below could turn a large key
        // into another, valid-looking one.
        if (!tags::fits_i32(key)) {
            continue;
        }
        std::optional<ParentTreeEntry> entry;
        // A referenced dictionary is recorded by its reference, a referenced array by its
        // contents, like an array written in place. `lookup` takes a single step, so a reference
        // to a further reference gives no entry.
        if (auto const* reference = value->as_reference()) {
            raw::Object const* target = tags::lookup(objects, *reference);
            if (target && target->as_dict()) {
                entry = ParentTreeObject {*reference};
            } else if (target && target->as_array()) {
                entry = mcid_slots(*target->as_array());
            }
        } else if (auto const* array = value->as_array()) {
            entry = mcid_slots(*array);
        }
        // A value of another kind claims no key, so a later pair with the same key can still
        // supply it. Among usable duplicates the first stays.
        if (entry) {
            // Keys mostly come in ascending order: the hint makes those
            // inserts constant time.
            tree.parent_tree.try_emplace(tree.parent_tree.end(), static_cast<std::int32_t>(key), std::move(*entry));
        }
    }
}

void page_struct_parents(TagTree& tree, ObjectTable const& objects, std::vector<PageInfo> const& pages)
{
    for (PageInfo const& page : pages) {
        if (!page.object) {
            continue;
        }
        raw::Dict const* dict = tags::dict_of(tags::lookup(objects, *page.object));
        if (!dict) {
            continue;
        }
        auto const key = tags::dict_integer(objects, *dict, "StructParents");
        // Pages whose key is missing, not an integer or outside 32 bits get no entry, so a reader
        // of the map has to expect gaps.
        if (key && tags::fits_i32(*key)) {
            tree.page_struct_parents.emplace(page.index, static_cast<std::int32_t>(*key));
        }
    }
}

} // namespace quorven::core::parse

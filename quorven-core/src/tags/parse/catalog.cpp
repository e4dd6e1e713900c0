// The maps the structure tree root declares for the whole tree: role map,
// class map and namespaces (ISO 32000-2, 14.7.4 and 14.8.6).

#include "tags/checks.h"
#include "tags/parse/parse.h"
#include "tags/read.h"

#include <quorven/raw/text.h>

namespace quorven::core::parse {

using tags::dict_of;
using tags::follow;
using tags::followed_entry;

void role_map(TagTree& tree, ObjectTable const& objects, raw::Dict const& root)
{
    raw::Dict const* map = dict_of(followed_entry(objects, root, "RoleMap"));
    if (!map) {
        return;
    }
    for (auto const& entry : map->entries) {
        raw::Object const* value = follow(objects, &entry.value);
        if (value && value->as_name()) {
            // Where two keys come out as the same text, the first one stands. Values that are not
            // names are left out.
            tree.role_map.try_emplace(raw::object::text_lossy(entry.key), tags::name_text(*value->as_name()));
        }
    }
}

// Has to run before the elements are read: `read_element` looks classes up in `tree.class_map` and
// reports a name it does not find.
void class_map(TagTree& tree, ObjectTable const& objects, raw::Dict const& root)
{
    raw::Dict const* map = dict_of(followed_entry(objects, root, "ClassMap"));
    if (!map) {
        return;
    }
    for (auto const& entry : map->entries) {
        std::string key = raw::object::text_lossy(entry.key);
        // Tested before the attributes are read, so a repeated class costs no parsing and the
        // first definition stands.
        if (!tree.class_map.contains(key)) {
            tree.class_map.emplace(std::move(key), attributes(objects, &entry.value));
        }
    }
}

// The returned indices are not needed here, as each namespace is listed in the tree as a side
// effect. One that only an element's /NS names is added later through the same function.
void namespaces(ParseState& state, raw::Dict const& root)
{
    for (ObjRef const reference : key_refs(state.objects, root, "Namespaces")) {
        (void)namespace_index(state, reference);
    }
}

// Returns the position in `tree.namespaces`, adding the namespace on first use. The same reference
// gets the same index each time, and one that leads to no dictionary still gets an entry, with an
// empty URI.
std::size_t namespace_index(ParseState& state, ObjRef reference)
{
    TagTree& tree = state.tree;
    ObjectTable const& objects = state.objects;
    // A namespace's /RoleMapNS may name further namespaces, which are read
    // depth first, each on first use. The walk keeps its own stack so that a
    // long chain of namespaces cannot exhaust the thread's.
    struct Frame {
        std::size_t index = 0;
        raw::Dict const* role_map_ns = nullptr;
        std::size_t next = 0;
    };
    std::vector<Frame> stack;
    auto open = [&](ObjRef target) {
        // The current size is the index the new entry will have, which holds because the entry is
        // appended before anything else can be.
        auto const [known, added] = state.namespace_lookup.try_emplace(target, tree.namespaces.size());
        if (!added) {
            return known->second;
        }
        // Listed before it is read, so that a namespace that names itself
        // resolves to the entry being built.
        std::size_t const index = known->second;
        tree.namespaces.push_back({"", {}, target});
        raw::Dict const* dict = dict_of(tags::lookup(objects, target));
        if (!dict) {
            return index;
        }
        tree.namespaces[index].uri = tags::dict_text(objects, *dict, "NS").value_or("");
        if (raw::Dict const* map = dict_of(followed_entry(objects, *dict, "RoleMapNS"))) {
            stack.push_back({index, map, 0});
        }
        return index;
    };
    std::size_t const result = open(reference);
    // If A maps to B and B to C, A gets index 0. Its entry opens B as 1, whose frame goes on top
    // and is worked through first, opening C as 2; then A goes on. `result` was fixed before the
    // loop and stays 0.
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next == frame.role_map_ns->entries.size()) {
            stack.pop_back();
            continue;
        }
        // The position moves on before `open` can push a frame, so that this namespace later
        // resumes at the entry after this one.
        raw::DictEntry const& entry = frame.role_map_ns->entries[frame.next++];
        // Copied out because a push in `open` can move the frames in memory and leave `frame`
        // dangling. `entry` lies in the dictionary and not on the stack, so it stays valid.
        std::size_t const owner = frame.index;
        raw::Object const* value = follow(objects, &entry.value);
        if (!value) {
            continue;
        }
        RoleMapNsEntry mapped {raw::object::text_lossy(entry.key), "", std::nullopt};
        if (auto const* name = value->as_name()) {
            // A bare name is a target without a namespace. The array form adds one by reference;
            // if its second item is missing or is not a reference, the name is kept alone.
            mapped.target_name = tags::name_text(*name);
        } else if (auto const* array = value->as_array(); array && !array->empty()) {
            raw::Object const* first = follow(objects, &array->front());
            if (!first || !first->as_name()) {
                continue;
            }
            mapped.target_name = tags::name_text(*first->as_name());
            if (array->size() >= 2 && (*array)[1].as_reference()) {
                // May push the target's frame: `frame` is not used after this.
                mapped.target_namespace = open(*(*array)[1].as_reference());
            }
        } else {
            continue;
        }
        // The owner is found by index again, since `open` may have grown `tree.namespaces`. The
        // target is listed by now, but its own entries may not have been read yet.
        tree.namespaces[owner].role_map_ns.push_back(std::move(mapped));
    }
    return result;
}

// Collects the references as written, without following them, so a target that does not exist is
// included. Items written directly are skipped; order and repeats are kept.
std::vector<ObjRef> key_refs(ObjectTable const& objects, raw::Dict const& dict, std::string_view key)
{
    std::vector<ObjRef> references;
    for (raw::Object const* item : tags::as_list(objects, tags::entry(dict, key))) {
        if (auto const* reference = item->as_reference()) {
            references.push_back(*reference);
        }
    }
    return references;
}

void report_marked_without_tree(TagTree& tree, std::string message, std::optional<ObjRef> object)
{
    // The message comes ready-made from the caller, so `push_finding` is called directly instead
    // of `record`, which would build it from the catalogue.
    checks::push_finding(tree, TagFindingKind::MarkedTrueNoStructTree, Severity::Warning, std::move(message), object,
        checks::FindingTarget::detached());
}

} // namespace quorven::core::parse

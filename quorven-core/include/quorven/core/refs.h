#pragma once

// What refers to an object of the newest revision, and where in each
// referrer the reference stands; and which resources the content of a page,
// a page content stream or a form XObject uses.

#include <quorven/core/document.h>
#include <quorven/core/target.h>
#include <quorven/raw/object.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace quorven::core::refs {

// References nested deeper than this many steps inside their referrer are
// not reported: a file controls the nesting, and no real structure nests
// references this deep.
inline constexpr std::size_t max_reference_depth = 24;

struct Referrer {
    ObjRef from;
    // Steps from the referrer's value to the reference: "/Key" or "[i]", or
    // "(value)" when the value is the reference itself.
    std::string path;
    friend bool operator==(Referrer const&, Referrer const&) = default;
};

struct ObjectUse {
    ResourceKind kind = ResourceKind::Font;
    std::string name;
    std::string description;
    std::optional<ObjRef> reference;
    friend bool operator==(ObjectUse const&, ObjectUse const&) = default;
};

struct ObjectReferences {
    // By referrer, then in the order met inside it.
    std::vector<Referrer> used_by;
    // By kind, then by name.
    std::vector<ObjectUse> uses;
};

// Both lists for one object; two empty lists for an object that nothing
// refers to and that uses nothing. Never fails.
[[nodiscard]] ObjectReferences object_references(Document const& document, ObjRef object);

// Appends the path of every occurrence of `target` inside `value` (not
// following references), up to max_reference_depth steps deep. `path` is the
// path of `value` itself and comes back unchanged.
void reference_paths(
    raw::Object const& value, ObjRef target, std::string& path, std::size_t depth, std::vector<std::string>& result);

// The resources that the object's content names, described.
[[nodiscard]] std::vector<ObjectUse> object_uses(Document const& document, ObjRef object);

} // namespace quorven::core::refs

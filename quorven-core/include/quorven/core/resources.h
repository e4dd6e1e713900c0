#pragma once

// Resources: which objects own a resources dictionary (ISO 32000-1, 7.8.3),
// what each owner's dictionary holds kind by kind, which resource a content
// operator names, which operators use each resource, and the resources tree
// of the navigator.

#include <quorven/core/capture.h>
#include <quorven/core/document.h>
#include <quorven/core/target.h>
#include <quorven/core/tree_node.h>
#include <quorven/raw/object.h>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

namespace quorven::core::resources {

// What owns a resources dictionary. Only pages carry their index.
struct PageOwner {
    std::uint32_t page = 0;
    friend bool operator==(PageOwner, PageOwner) = default;
};
struct FormOwner {
    friend bool operator==(FormOwner, FormOwner) = default;
};
// A tiling pattern.
struct PatternOwner {
    friend bool operator==(PatternOwner, PatternOwner) = default;
};
struct Type3FontOwner {
    friend bool operator==(Type3FontOwner, Type3FontOwner) = default;
};
using OwnerKind = std::variant<PageOwner, FormOwner, PatternOwner, Type3FontOwner>;

// "Form", "Pattern", "Type 3 font"; "Page" for a page.
[[nodiscard]] std::string_view owner_label(OwnerKind const& kind);

// An object other than a page that owns resources.
struct ResourceOwner {
    ObjRef object;
    OwnerKind kind;
    friend bool operator==(ResourceOwner const&, ResourceOwner const&) = default;
};

struct ResourceEntry {
    // The key without its slash, as UTF-8 (invalid sequences replaced).
    std::string name;
    // The stored value, unresolved.
    raw::Object value;
    // Set exactly when the value is a reference.
    std::optional<ObjRef> reference;
};

struct ResourceSet {
    // Only kinds with entries, in ResourceKind order; entries in the
    // subdictionary's order, the first of repeated keys only.
    std::vector<std::pair<ResourceKind, std::vector<ResourceEntry>>> kinds;
    OwnerKind owner;
    // The page object or the owner object.
    ObjRef object;
    // The object whose /Resources was read: for a page the page itself or
    // the ancestor it inherits from, none when neither has them.
    std::optional<ObjRef> resources_from;
};

// The kind of owner an object value is: a stream with /Subtype /Form, a
// stream with /PatternType 1 (a tiling pattern), or a dictionary with
// /Subtype /Type3.
[[nodiscard]] std::optional<OwnerKind> owner_kind(raw::Object const& value);

// The /Resources dictionary of one object of the table, followed through a
// reference; null when there is none.
[[nodiscard]] raw::Dict const* resources_dict_of(Document const& document, ObjRef object);

// Every form, tiling pattern and Type 3 font that has a resources
// dictionary, by reference.
[[nodiscard]] std::vector<ResourceOwner> resource_dicts(Document const& document);

[[nodiscard]] ResourceSet collect_resources(
    Document const& document, ObjRef object, std::optional<ObjRef> resources_from, OwnerKind owner);

// The resource set of a page object (through its page) or of another owner.
[[nodiscard]] std::optional<ResourceSet> owner_resources(Document const& document, ObjRef object);

// The resource a content operator names: Tf, Do, cs/CS, scn/SCN (last
// operand), sh, gs, BDC/DP (second operand), when that operand is a name;
// the name without its slash, #xx escapes decoded.
[[nodiscard]] std::optional<std::pair<ResourceKind, std::string>> operator_resource_names(
    capture::CapturedOp const& op);

// Which pages a usage scan reads: all, or one.
struct AllPages {
    friend bool operator==(AllPages, AllPages) = default;
};
struct OnePage {
    std::uint32_t page = 0;
    friend bool operator==(OnePage, OnePage) = default;
};
using PageFilter = std::variant<AllPages, OnePage>;

// (owner, kind, name).
using UsageKey = std::tuple<ObjRef, ResourceKind, std::string>;

struct ResourceUsage {
    // Owners whose content was read completely: an unused resource of one of
    // them is really unused.
    std::set<ObjRef> scanned;
    // The operators that use each resource, in the order found.
    std::map<UsageKey, std::vector<SelectionTarget>> uses;
};

// The forms among resource_dicts.
[[nodiscard]] std::set<ObjRef> form_owners(Document const& document);

// The owner whose resources an operator's names are looked up in: the
// nearest enclosing form that owns resources, else the page object.
[[nodiscard]] ObjRef operator_owner(capture::CapturedOp const& op, ObjRef page_object, std::set<ObjRef> const& forms);

// Walks the captured operators of the filtered pages and records every
// distinct use of a resource once, under its owner. A form enters
// `scanned` only in an all-pages scan of a document whose every page was
// captured, and only when some page's capture drew it.
[[nodiscard]] ResourceUsage resource_usage(
    Document const& document, PageFilter const& filter, std::set<ObjRef> const& forms);

// One line describing a resource of a kind: "TrueType Arial, embedded",
// "800×600, 8 bpc, DeviceRGB, DCTDecode", "Form, BBox [0 0 612 792]" ...
[[nodiscard]] std::string resource_detail(Document const& document, ResourceKind kind, raw::Object const& value);
[[nodiscard]] std::string pattern_detail(Document const& document, raw::Dict const& pattern);

// The resources tree: one node per page and per other owner with its
// resources by kind, then a "Shared" node for objects several owners list.
[[nodiscard]] std::vector<TreeNode> resources_tree(Document const& document);

} // namespace quorven::core::resources

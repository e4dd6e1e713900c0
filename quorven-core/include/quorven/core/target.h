#pragma once

// What can be selected or inspected: one value type shared by every panel of
// the desktop program and by the command-line program, and its key text (the
// node id), which is how a target appears in output and in messages.

#include <quorven/core/page_box.h>
#include <quorven/raw/object.h>

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace quorven::core {

// The categories of a resource dictionary (ISO 32000-1, 7.8.3) that resource
// targets name.
enum class ResourceKind : std::uint8_t { Font, XObject, ColorSpace, Pattern, Shading, ExtGState, Properties };

// The word of a box kind in node ids: "media", "crop", "bleed", "trim", "art".
[[nodiscard]] std::string_view box_kind_word(BoxKind kind);
// The resource dictionary key: "Font", "XObject", ... "Properties".
[[nodiscard]] std::string_view resource_kind_word(ResourceKind kind);
// The inverses of the two above: exact, case-sensitive matches only.
[[nodiscard]] std::optional<BoxKind> box_kind_from_word(std::string_view word);
[[nodiscard]] std::optional<ResourceKind> resource_kind_from_word(std::string_view word);

// One selectable thing. Two targets are equal when they are the same kind with
// equal payloads; nothing here checks that the thing exists in a document.
struct SelectionTarget {
    struct Document {
        friend bool operator==(Document, Document) = default;
    };
    struct Trailer {
        friend bool operator==(Trailer, Trailer) = default;
    };
    // A grouping node of a navigation tree; it has no facts of its own.
    struct Group {
        std::uint32_t index = 0;
        friend bool operator==(Group, Group) = default;
    };
    struct Object {
        raw::ObjRef ref;
        friend bool operator==(Object, Object) = default;
    };
    // A cross-reference section, counted from the oldest.
    struct Revision {
        std::uint32_t index = 0;
        friend bool operator==(Revision, Revision) = default;
    };
    // Pages are counted from 0.
    struct Page {
        std::uint32_t page = 0;
        friend bool operator==(Page, Page) = default;
    };
    struct PageBox {
        std::uint32_t page = 0;
        BoxKind kind = BoxKind::MediaBox;
        friend bool operator==(PageBox, PageBox) = default;
    };
    // A structure element, named by the object that holds its dictionary.
    struct StructElem {
        raw::ObjRef ref;
        friend bool operator==(StructElem, StructElem) = default;
    };
    // Marked content of a page, named by its MCID; a file may carry a
    // negative one, which is kept so that it can be reported.
    struct MarkedContent {
        std::uint32_t page = 0;
        std::int32_t mcid = 0;
        friend bool operator==(MarkedContent, MarkedContent) = default;
    };
    // The index-th artifact sequence in the page's list of artifacts.
    struct Artifact {
        std::uint32_t page = 0;
        std::uint32_t index = 0;
        friend bool operator==(Artifact, Artifact) = default;
    };
    // An operator by its execution index in the page's capture.
    struct Operator {
        std::uint32_t page = 0;
        std::uint32_t exec_index = 0;
        friend bool operator==(Operator, Operator) = default;
    };
    // The glyph_index-th glyph shown by one operator.
    struct Glyph {
        std::uint32_t page = 0;
        std::uint32_t exec_index = 0;
        std::uint32_t glyph_index = 0;
        friend bool operator==(Glyph, Glyph) = default;
    };
    // A named entry of the resource dictionary that object `owner` holds.
    struct Resource {
        raw::ObjRef owner;
        ResourceKind kind = ResourceKind::Font;
        std::string name;
        friend bool operator==(Resource const&, Resource const&) = default;
    };
    // An index into the loaded document's diagnostics.
    struct Diagnostic {
        std::uint32_t index = 0;
        friend bool operator==(Diagnostic, Diagnostic) = default;
    };
    // An index into the findings of the document's last validation report.
    struct Finding {
        std::uint32_t index = 0;
        friend bool operator==(Finding, Finding) = default;
    };

    using Value = std::variant<Document, Trailer, Group, Object, Revision, Page, PageBox, StructElem, MarkedContent,
        Artifact, Operator, Glyph, Resource, Diagnostic, Finding>;

    Value value;

    SelectionTarget() = default;
    // Any kind converts to a target, so that SelectionTarget::Page {0} can be
    // passed wherever a target is expected.
    template<class Kind>
        requires(!std::same_as<std::remove_cvref_t<Kind>, SelectionTarget> && std::is_constructible_v<Value, Kind &&>)
    SelectionTarget(Kind&& kind)
        : value(std::forward<Kind>(kind))
    {
    }

    template<class Kind>
    [[nodiscard]] bool is() const
    {
        return std::holds_alternative<Kind>(value);
    }
    template<class Kind>
    [[nodiscard]] Kind const* get_if() const
    {
        return std::get_if<Kind>(&value);
    }

    friend bool operator==(SelectionTarget const&, SelectionTarget const&) = default;
};

// The node id text of a target: "doc", "trailer", "group:{}", "obj:{}:{}",
// "rev:{}", "page:{}", "box:{}:{}", "struct:{}:{}", "mc:{}:{}",
// "artifact:{}:{}", "op:{}:{}", "glyph:{}:{}:{}", "res:{}:{}:{}:{}",
// "diag:{}", "val:{}", numbers in plain decimal and the resource name
// unchanged. Never fails.
[[nodiscard]] std::string target_key(SelectionTarget const& target);

} // namespace quorven::core

#pragma once

// veraPDF names the object of every check by a context path from the root
// of its object model, such as
// root/document[0]/pages[0](11 0 obj PDPage)/contentStream[0](21 0 obj
// PDSemanticContentStream)/content[10]{mcid:22}. This module reads such a
// path and decides what in the PDF it points at.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quorven::verapdf {

// An indirect object reference as veraPDF writes it ("12 0 obj").
struct ObjectRef {
    std::uint32_t num = 0;
    std::uint16_t generation = 0;
    friend bool operator==(ObjectRef, ObjectRef) = default;
};

namespace location {

struct Document {
    friend bool operator==(Document, Document) = default;
};
// Pages are counted from 0.
struct Page {
    std::uint32_t page = 0;
    friend bool operator==(Page, Page) = default;
};
struct Object {
    ObjectRef ref;
    friend bool operator==(Object, Object) = default;
};
// A structure element reached from the structure tree root through the
// kids at `kids`; `ref` is the element's object when the path names it.
struct StructElement {
    std::vector<std::uint32_t> kids;
    std::optional<ObjectRef> ref;
    friend bool operator==(StructElement const&, StructElement const&) = default;
};
struct MarkedContent {
    std::uint32_t page = 0;
    std::int32_t mcid = 0;
    friend bool operator==(MarkedContent, MarkedContent) = default;
};
// An operator of the page's own content, by veraPDF's operator index.
struct Operator {
    std::uint32_t page = 0;
    std::uint32_t index = 0;
    friend bool operator==(Operator, Operator) = default;
};
// An entry of the page's /Annots, with the annotation's object when the
// path names it.
struct Annotation {
    std::uint32_t page = 0;
    std::uint32_t index = 0;
    std::optional<ObjectRef> ref;
    friend bool operator==(Annotation, Annotation) = default;
};
// A font by the text veraPDF writes for it (usually its base-font name).
struct Font {
    std::string name;
    std::optional<std::uint32_t> page;
    friend bool operator==(Font const&, Font const&) = default;
};
struct Unknown {
    friend bool operator==(Unknown, Unknown) = default;
};

} // namespace location

using FindingLocation = std::variant<location::Document, location::Page, location::Object, location::StructElement,
    location::MarkedContent, location::Operator, location::Annotation, location::Font, location::Unknown>;

namespace context {

// One step of a path: a name with optional "[N]", "{mcid:N}" and "(...)"
// suffixes. Views into the path text.
struct ContextStep {
    std::string_view name;
    std::optional<std::uint32_t> index;
    std::optional<std::int32_t> mcid;
    std::optional<std::string_view> parenthesised;
    friend bool operator==(ContextStep const&, ContextStep const&) = default;
};

// What the context of a check points at; Unknown for a text that cannot be
// read or names nothing usable. Never fails.
[[nodiscard]] FindingLocation finding_location(std::string_view context);

// The steps of a slash-separated path; a "/" inside parentheses belongs to
// its step. Nothing when the parentheses do not balance or a step cannot be
// read (an empty step included).
[[nodiscard]] std::optional<std::vector<ContextStep>> parse_context(std::string_view path);

// One step: a non-empty name up to the first "(", "[" or "{", then suffixes
// in any order, a later one replacing an earlier one of its kind.
[[nodiscard]] std::optional<ContextStep> parse_step(std::string_view step);

// The location named by the steps that follow "root" and "document".
[[nodiscard]] FindingLocation location_from_path(std::vector<ContextStep> const& steps);

// The reference in a parenthesised text "N G obj ..." or "outline N G ...".
[[nodiscard]] std::optional<ObjectRef> object_ref(std::optional<std::string_view> text);

} // namespace context
} // namespace quorven::verapdf

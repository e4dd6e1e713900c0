#pragma once

// What a loaded document was found to have wrong, by kind: the raw reader's
// file-structure findings, the tag checks' findings and the load's own. A
// finding keeps its kind and payload from where it is made to whoever shows
// it; its code and message are derived from them there, so that a panel
// switches on the kind and reads the payload, and never the message.

#include <quorven/core/page_box.h>
#include <quorven/raw/diagnostic.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

namespace quorven::core {

using raw::ObjRef;
using raw::Severity;

// The tag checks' findings.
enum class TagFindingKind : std::uint8_t {
    MarkedFalseButTagged,
    MarkedTrueNoStructTree,
    StructKidInvalid,
    StructTreeTooDeep,
    PgNotAPage,
    StructElemCycle,
    StructElemMultipleParents,
    StructElemDirect,
    ClassNotFound,
    StructElemNoType,
    StructElemParentMismatch,
    PgMissing,
    McidReferencedTwice,
    RolemapCycle,
    NonStandardType,
    RolemapMultiHop,
    DuplicateElementId,
    IdTreeMismatch,
    ParentTreeMissing,
    StructParentMissing,
    ParentTreeMismatch,
    ObjrTargetMissing,
    McidNotInContent,
    McidNotInStructure,
    McidDuplicateInContent,
    MarkedContentInArtifact,
    UntaggedContent,
    ReadingOrderBacktrack,
    AltHidesContent,
    AltAndActualtext,
    ActualtextOnStructure,
    FigureAltMissing,
    PrivateHidesContent,
    TableHeaderMissing,
    TableHeadersIdMissing,
    TableHeaderUnresolved,
    TableIrregular,
    TableTooLarge,
    RolemapTooLong,
};

// The last kind above: a kind added after it must take its place here.
inline constexpr std::size_t tag_finding_kind_count = static_cast<std::size_t>(TagFindingKind::RolemapTooLong) + 1;

// The load's own findings: about the page tree, the page count the engine
// found, the page boxes, and what the pages' captures met in their content.
enum class LoadFindingKind : std::uint8_t {
    PageTreeMissing,
    PageTreeBadKid,
    PageTreeTooDeep,
    PageCountMismatch,
    BoxOutsideMediabox,
    StreamDecodeCapped,
    ContentStreamDamaged,
    BmcWithProperties,
};

inline constexpr std::size_t load_finding_kind_count = static_cast<std::size_t>(LoadFindingKind::BmcWithProperties) + 1;

// What a navigation tree marks on a node besides findings: a resource that
// no operator selects, and a node a validation finding concerns.
enum class NodeMark : std::uint8_t { UnusedResource, Validation };

// A kind of finding, of whichever part of the reading raised it. A
// diagnostic's kind is never a node mark; a badge's may be.
using FindingKind = std::variant<raw::RawDiagnosticKind, TagFindingKind, LoadFindingKind, NodeMark>;

// Whether `held` is `kind`.
template<class Kind>
[[nodiscard]] constexpr bool holds(FindingKind const& held, Kind kind)
{
    auto const* value = std::get_if<Kind>(&held);
    return value && *value == kind;
}

// The kebab-case code of a kind ("xref-offset-wrong", "figure-alt-missing",
// "page-tree-missing", "validation"...), the one the command-line program
// prints.
[[nodiscard]] std::string_view finding_code(FindingKind const& kind);

// Every kind a diagnostic or badge can have, raw kinds first, then the tag
// checks', the load's and the node marks.
[[nodiscard]] std::span<FindingKind const> finding_kinds();

// box-outside-mediabox: the box of the page (0-based) that extends outside
// its MediaBox.
struct BoxOutsideMediaBox {
    std::uint32_t page = 0;
    BoxKind box = BoxKind::CropBox;
    friend bool operator==(BoxOutsideMediaBox, BoxOutsideMediaBox) = default;
};

// What a diagnostic carries besides its message: the raw reader's payload
// for its findings, a page box for box-outside-mediabox; raw's None for the
// rest.
using DiagnosticPayload = std::variant<raw::RawPayload, BoxOutsideMediaBox>;

// One problem of the loaded document.
struct Diagnostic {
    FindingKind kind;
    DiagnosticPayload payload;
    Severity severity = Severity::Info;
    // Made from the kind and payload by whoever raised the finding.
    std::string message;
    // File offsets the problem concerns; (0, 0) when it concerns no bytes.
    raw::Span span;
    std::optional<ObjRef> object;

    [[nodiscard]] std::string_view code() const { return finding_code(kind); }
    template<class Kind>
    [[nodiscard]] bool is(Kind value) const
    {
        return holds(kind, value);
    }
    // The payload when it has the shape `Payload` (a raw payload or
    // BoxOutsideMediaBox); none otherwise.
    template<class Payload>
    [[nodiscard]] Payload const* payload_as() const
    {
        if constexpr (std::is_same_v<Payload, BoxOutsideMediaBox>) {
            return std::get_if<BoxOutsideMediaBox>(&payload);
        } else {
            auto const* raw = std::get_if<raw::RawPayload>(&payload);
            return raw ? std::get_if<Payload>(raw) : nullptr;
        }
    }
    friend bool operator==(Diagnostic const&, Diagnostic const&) = default;
};

// The diagnostic of a raw reader's finding, with its code, severity, message
// and the object it names (none here when it names none).
[[nodiscard]] Diagnostic diagnostic_of(raw::RawDiagnostic const& finding);

// Whether a finding of the raw reader is about the cross-reference data:
// the startxref pointer, the xref sections, tables, streams and entries.
[[nodiscard]] bool is_xref_damage(raw::RawDiagnosticKind kind);

// Whether a finding of the raw reader is about the trailer or the startxref
// pointer at the end of the file.
[[nodiscard]] bool is_trailer_damage(raw::RawDiagnosticKind kind);

} // namespace quorven::core

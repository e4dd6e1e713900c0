/*
 * Gives findings from the raw parser, the tag checks, the loader and the node marks one common set
 * of text codes, and turns raw findings into Diagnostic records. A FindingKind holds one of four
 * enums, and finding_code picks the lookup by the one it holds. The list of kinds is built on
 * first use and then shared. Two further functions sort raw kinds into cross-reference and trailer
 * damage.
 */
#include <quorven/core/diagnostic.h>

#include "tags/checks.h"

#include <array>
#include <vector>

namespace quorven::core {
namespace {

std::string_view load_finding_code(LoadFindingKind kind)
{
    switch (kind) {
    case LoadFindingKind::PageTreeMissing:
        return "page-tree-missing";
    case LoadFindingKind::PageTreeBadKid:
        return "page-tree-bad-kid";
    case LoadFindingKind::PageTreeTooDeep:
        return "page-tree-too-deep";
    case LoadFindingKind::PageCountMismatch:
        return "page-count-mismatch";
    case LoadFindingKind::BoxOutsideMediabox:
        return "box-outside-mediabox";
    case LoadFindingKind::StreamDecodeCapped:
        return "stream-decode-capped";
    case LoadFindingKind::ContentStreamDamaged:
        return "content-stream-damaged";
    case LoadFindingKind::BmcWithProperties:
        return "bmc-with-properties";
    }
    return "page-tree-missing";
}

std::string_view node_mark_code(NodeMark mark)
{
    return mark == NodeMark::Validation ? "validation" : "unused-resource";
}

std::vector<FindingKind> every_kind()
{
    std::vector<FindingKind> kinds;
    // The casts need each enum to run from 0 without gaps up to its count.
    for (std::size_t i = 0; i < raw::raw_diagnostic_kind_count; ++i) {
        kinds.emplace_back(static_cast<raw::RawDiagnosticKind>(i));
    }
    for (std::size_t i = 0; i < tag_finding_kind_count; ++i) {
        kinds.emplace_back(static_cast<TagFindingKind>(i));
    }
    for (std::size_t i = 0; i < load_finding_kind_count; ++i) {
        kinds.emplace_back(static_cast<LoadFindingKind>(i));
    }
    // The marks are added by hand, so a new one has to be added here and in node_mark_code, which
    // gives anything but Validation the code "unused-resource".
    kinds.emplace_back(NodeMark::UnusedResource);
    kinds.emplace_back(NodeMark::Validation);
    return kinds;
}

// Joins the lambdas into one visitor, so that std::visit chooses by the type held. An alternative
// that no lambda accepts fails to compile.
template<class... Visitors>
struct Overloaded : Visitors... {
    using Visitors::operator()...;
};

} // namespace

std::string_view finding_code(FindingKind const& kind)
{
    return std::visit(Overloaded {[](raw::RawDiagnosticKind raw) { return raw::diagnostic_code(raw); },
                          [](TagFindingKind tag) { return checks::finding_spec(tag).code; },
                          [](LoadFindingKind load) { return load_finding_code(load); },
                          [](NodeMark mark) { return node_mark_code(mark); }},
        kind);
}

std::span<FindingKind const> finding_kinds()
{
    // The vector is static, so the returned span stays valid after the call.
    static std::vector<FindingKind> const kinds = every_kind();
    return kinds;
}

Diagnostic diagnostic_of(raw::RawDiagnostic const& finding)
{
    Diagnostic diagnostic;
    diagnostic.kind = finding.kind;
    diagnostic.payload = finding.payload;
    // Severity, message and object are worked out from the whole finding, not from its kind alone.
    diagnostic.severity = raw::diagnostic_severity(finding);
    diagnostic.message = raw::diagnostic_message(finding);
    diagnostic.span = finding.span;
    diagnostic.object = raw::diagnostic_object(finding);
    return diagnostic;
}

// A kind not listed falls to the default, so a new cross-reference kind counts only once it is
// added here.
bool is_xref_damage(raw::RawDiagnosticKind kind)
{
    using enum raw::RawDiagnosticKind;
    switch (kind) {
    case StartxrefMissing:
    case StartxrefWrong:
    case XrefRebuilt:
    case XrefSectionOffsetWrong:
    case XrefSectionInvalid:
    case XrefTableMalformed:
    case XrefEntryMalformed:
    case XrefSubsectionShort:
    case XrefDuplicateEntry:
    case XrefStreamMalformed:
    case XrefStreamBadEntryType:
    case XrefOffsetWrong:
        return true;
    default:
        return false;
    }
}

// The two startxref kinds are also in is_xref_damage, so one finding can belong to both groups.
bool is_trailer_damage(raw::RawDiagnosticKind kind)
{
    using enum raw::RawDiagnosticKind;
    switch (kind) {
    case StartxrefMissing:
    case StartxrefWrong:
    case TrailerMissing:
    case TrailerKeyMissing:
    case TrailerKeyInvalid:
    case TrailerSizeInconsistent:
        return true;
    default:
        return false;
    }
}

} // namespace quorven::core

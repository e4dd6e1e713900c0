#pragma once

// The simulated screen-reader speech of a document: one item per
// announcement, in the order a listener hears them, under one of four reader
// models. `structure` reads the structure tree as ISO 32000 describes it;
// the other three approximate real readers (Acrobat on Windows as NVDA and
// JAWS consume it, the pdf.js viewer of Firefox, and the default viewer of
// Chrome and Edge) and carry the rules by which they depart from it.

#include <quorven/core/document.h>
#include <quorven/core/order.h>
#include <quorven/core/table.h>
#include <quorven/core/target.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

namespace quorven::core {

enum class SpeechPreset : std::uint8_t { Structure, AcrobatWindows, FirefoxPdfJs, ChromiumDefault };

inline constexpr std::array<SpeechPreset, 4> speech_presets {
    SpeechPreset::Structure, SpeechPreset::AcrobatWindows, SpeechPreset::FirefoxPdfJs, SpeechPreset::ChromiumDefault};

// One way a reader model departs from the structure: what it concerns, what
// the reader does, and the sources with a confidence letter (H high, M
// medium).
struct SpeechRule {
    std::string_view topic;
    std::string_view behaviour;
    std::string_view evidence;
};

// What replaced the painted content of an item.
enum class Substitution : std::uint8_t { Alt, ActualText, Expansion };

// Why an item is not spoken.
struct SkipArtifact {
    friend bool operator==(SkipArtifact, SkipArtifact) = default;
};
// The content lies in a Private element.
struct SkipPrivate {
    friend bool operator==(SkipPrivate, SkipPrivate) = default;
};
// The content lies under an element whose replacement text is spoken
// instead.
struct SkipCoveredBy {
    SelectionTarget element;
    friend bool operator==(SkipCoveredBy const&, SkipCoveredBy const&) = default;
};
// An element with nothing to say.
struct SkipEmpty {
    friend bool operator==(SkipEmpty, SkipEmpty) = default;
};
using SkipReason = std::variant<SkipArtifact, SkipPrivate, SkipCoveredBy, SkipEmpty>;

// The table context of an item.
struct SpeechCell {
    SelectionTarget table;
    std::uint32_t row = 0;
    std::uint32_t col = 0;
    std::uint32_t row_span = 1;
    std::uint32_t col_span = 1;
    bool header = false;
    std::vector<HeaderRef> headers;
    friend bool operator==(SpeechCell const&, SpeechCell const&) = default;
};

enum class NoteRole : std::uint8_t { Reference, Note };
enum class NoteVia : std::uint8_t { Ref, LabelMatch };

// The footnote relation of an item.
struct NoteLink {
    NoteRole role = NoteRole::Reference;
    // The structure element at the other end.
    SelectionTarget other;
    NoteVia via = NoteVia::Ref;
    // Spoken items strictly between the two.
    std::uint64_t items_apart = 0;
    friend bool operator==(NoteLink const&, NoteLink const&) = default;
};

struct LinkToUri {
    std::string uri;
    friend bool operator==(LinkToUri const&, LinkToUri const&) = default;
};
struct LinkToPage {
    std::uint32_t page = 0;
    friend bool operator==(LinkToPage, LinkToPage) = default;
};
// "named destination {}", "{} action".
struct LinkToOther {
    std::string text;
    friend bool operator==(LinkToOther const&, LinkToOther const&) = default;
};
using LinkTarget = std::variant<LinkToUri, LinkToPage, LinkToOther>;

// The annotation an item reads.
struct LinkInfo {
    // /Subtype, or "object" when it cannot be read.
    std::string subtype;
    std::optional<LinkTarget> target;
    // /Contents, trimmed; absent when empty.
    std::optional<std::string> contents;
    friend bool operator==(LinkInfo const&, LinkInfo const&) = default;
};

struct LangChange {
    std::optional<std::string> from;
    std::optional<std::string> to;
    friend bool operator==(LangChange const&, LangChange const&) = default;
};

struct SpeechItem {
    // From 1 over the whole list, skipped items included.
    std::uint64_t index = 0;
    // A structure element, marked content, an annotation object, an artifact
    // or an operator.
    SelectionTarget node;
    std::vector<SelectionTarget> marked_content;
    std::optional<std::uint32_t> page;
    // /S as written; "Artifact" for artifacts, empty without an element.
    std::string declared_role;
    // The role the reader announces.
    std::optional<std::string> role;
    order::RoleClass role_class = order::RoleClass::Other;
    std::optional<std::uint8_t> level;
    std::string text;
    // The painted text when it differs from what is said.
    std::optional<std::string> painted;
    std::optional<Substitution> substituted_by;
    std::optional<std::string> also_actual_text;
    std::optional<std::string> lang;
    std::optional<LangChange> lang_change;
    std::optional<SpeechCell> cell;
    std::optional<NoteLink> note;
    std::optional<LinkInfo> link;
    // Every glyph of the item's content is painted with text render mode 3.
    bool invisible = false;
    std::optional<SkipReason> skipped;
    friend bool operator==(SpeechItem const&, SpeechItem const&) = default;
};

struct Speech {
    SpeechPreset preset = SpeechPreset::Structure;
    // True for every preset but `structure`.
    bool approximation = false;
    std::vector<SpeechItem> items;
};

namespace speech {

// "structure", "acrobat_windows", "firefox_pdf_js", "chromium_default".
[[nodiscard]] std::string_view preset_name(SpeechPreset preset);
// "Structure (spec)", "Acrobat on Windows (NVDA, JAWS)", "Firefox (pdf.js)",
// "Chrome and Edge (default)".
[[nodiscard]] std::string_view preset_label(SpeechPreset preset);
// The eight rules of all presets in their fixed order.
[[nodiscard]] std::span<SpeechRule const> rules_table();
// The preset's slice of the table: row 0 for acrobat_windows, rows 1 to 3
// for firefox_pdf_js, rows 4 to 7 for chromium_default, none for structure.
[[nodiscard]] std::span<SpeechRule const> preset_rules(SpeechPreset preset);

// "alt", "actual_text", "expansion"; "reference", "note"; "ref",
// "label_match"; "artifact", "private", "covered_by", "empty".
[[nodiscard]] std::string_view substitution_name(Substitution substitution);
[[nodiscard]] std::string_view note_role_name(NoteRole role);
[[nodiscard]] std::string_view note_via_name(NoteVia via);
[[nodiscard]] std::string_view skip_reason_name(SkipReason const& reason);

} // namespace speech

// The speech of the whole document under `preset`. Never fails: under the
// tagged presets a document without a structure tree gives only the
// skipped items of its artifacts.
[[nodiscard]] Speech build_speech(Document const& document, SpeechPreset preset);

namespace walk {

// Where an annotation's destination leads: a named destination (string or
// name), the page whose page object an explicit destination names first,
// or nothing.
[[nodiscard]] std::optional<LinkTarget> resolve_destination(Document const& document, raw::Object const& value);

} // namespace walk

namespace notes {

// The text of the first Lbl element in the note and its descendants (depth
// first, elements only); nothing without one.
[[nodiscard]] std::optional<std::string> note_label(Document const& document, std::size_t element);

} // namespace notes

namespace passes {

struct ArtifactRun {
    std::string text;
    // The artifact's position in the page's list of artifacts.
    std::uint32_t artifact = 0;
    // The exec index of the operator that opened it.
    std::uint32_t begin = 0;
    friend bool operator==(ArtifactRun const&, ArtifactRun const&) = default;
};

// The page's top-level artifacts that paint text, in the page's artifact
// order, with that text (white space collapsed).
[[nodiscard]] std::vector<ArtifactRun> artifact_runs(CapturedPage const& page);

// The pieces concatenated without separator, white space then collapsed.
[[nodiscard]] std::string join_run_text(std::span<std::string const> pieces);

} // namespace passes

namespace tags {

// The (page, MCID) pairs of the marked content, with a known page, of the
// element named by `object` and of all its descendants, in document order,
// each pair once; empty when no element has that object.
[[nodiscard]] std::vector<std::pair<std::uint32_t, std::int32_t>> element_content(TagTree const& tags, ObjRef object);

} // namespace tags

} // namespace quorven::core

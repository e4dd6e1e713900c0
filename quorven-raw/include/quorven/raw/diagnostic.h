#pragma once

// File-structure findings: the kinds of damage the raw reader reports,
// with their codes, severities and messages in one table.

#include <quorven/raw/object.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quorven::raw {

enum class Severity : std::uint8_t { Info, Warning, Error };

// The renderer (MuPDF 1.21) keeps a dictionary's keys in a sorted array and
// puts each key it parses in its place, so a dictionary whose keys come in
// descending order takes time quadratic in its size to read: measured with
// `mutool show`, 0.6 s for 50,000 keys, 1.7 s for 100,000, 6.6 s for
// 200,000, and 20 s for a page-tree node of a million keys in no particular
// order. Every capture worker reads the page tree again, so ten such nodes
// of 65,535 keys kept a load in the renderer for 20 s. Dictionaries of more
// than `large_dictionary_keys` keys (a few milliseconds each at worst, and
// rare in real files) therefore share a budget of keys; a file whose large
// dictionaries pass it, far beyond any real one, is not handed to the
// renderer (too-many-dict-keys), so that it costs at most about 2 s there.
inline constexpr std::uint64_t large_dictionary_keys = 4096;
inline constexpr std::uint64_t max_large_dictionary_keys = 100000;

enum class RawDiagnosticKind : std::uint8_t {
    HeaderNotAtStart,
    StartxrefMissing,
    StartxrefWrong,
    XrefRebuilt,
    XrefSectionOffsetWrong,
    XrefSectionInvalid,
    XrefTableMalformed,
    XrefEntryMalformed,
    XrefSubsectionShort,
    XrefDuplicateEntry,
    XrefStreamMalformed,
    XrefStreamBadEntryType,
    PrevCycle,
    TrailerMissing,
    TrailerKeyMissing,
    TrailerKeyInvalid,
    TrailerSizeInconsistent,
    XrefOffsetWrong,
    ObjectNumberMismatch,
    StreamLengthWrong,
    StreamKeywordEol,
    MissingEndstream,
    MissingEndobj,
    EmptyObjectBody,
    DuplicateDictKey,
    DictKeyNotName,
    DictValueMissing,
    UnterminatedContainer,
    NestingTooDeep,
    UnexpectedKeyword,
    UnterminatedString,
    HexStringOddDigits,
    HexStringInvalidChar,
    InvalidNameEscape,
    IntegerOverflow,
    TrailingData,
    MissingEof,
    UnreferencedObject,
    FreeListBroken,
    ObjstmMalformed,
    ObjstmEncrypted,
    ObjstmEntryMismatch,
    ObjstmMemberMalformed,
    ObjstmContainerMissing,
    EncryptedContentUnreadable,
    TooManyDictKeys,
};

// The last kind above: a kind added after it must take its place here.
inline constexpr std::size_t raw_diagnostic_kind_count
    = static_cast<std::size_t>(RawDiagnosticKind::TooManyDictKeys) + 1;

// GCC's -Wshadow flags the scoped enumerator Array against the Array type,
// although the two can never be confused: enumerators are always qualified.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
enum class ContainerKind : std::uint8_t { Array, Dictionary };
#pragma GCC diagnostic pop

// Why a classic cross-reference entry is malformed.
enum class EntryLayout : std::uint8_t { FieldWidths, Separators, EndOfLine };

// Why a free list is broken.
enum class FreeListFault : std::uint8_t { HeadNotFree, Loop, LinksToInUse };

// Payloads, one shape per family of kinds. Which kind carries which is fixed
// by the raising code; the message builder reads them by kind.
namespace payload {
struct None {
    friend bool operator==(None, None) = default;
};
// header-not-at-start, xref-section-invalid, prev-cycle, trailing-data.
struct Number {
    std::uint64_t value = 0;
    friend bool operator==(Number const&, Number const&) = default;
};
struct StartxrefWrong {
    std::uint64_t recorded = 0;
    bool found = false;
    std::uint64_t actual = 0;
    friend bool operator==(StartxrefWrong const&, StartxrefWrong const&) = default;
};
struct XrefRebuilt {
    std::uint64_t sections = 0;
    std::uint64_t objects = 0;
    // Older sections found but not kept, because the rebuild keeps at most
    // a fixed number of the newest.
    std::uint64_t left_out = 0;
    friend bool operator==(XrefRebuilt const&, XrefRebuilt const&) = default;
};
struct SectionOffsetWrong {
    std::uint64_t recorded = 0;
    std::uint64_t actual = 0;
    friend bool operator==(SectionOffsetWrong const&, SectionOffsetWrong const&) = default;
};
// xref-table-malformed, xref-stream-malformed: a fixed reason text.
// trailer-key-missing, trailer-key-invalid: the key ("Size", "Root").
// unexpected-keyword: up to 32 bytes of the keyword, as UTF-8.
// encrypted-content-unreadable: why the file cannot be decrypted.
struct Text {
    std::string text;
    friend bool operator==(Text const&, Text const&) = default;
};
struct EntryMalformed {
    EntryLayout reason = EntryLayout::FieldWidths;
    std::uint32_t number = 0;
    friend bool operator==(EntryMalformed const&, EntryMalformed const&) = default;
};
struct SubsectionShort {
    std::uint32_t first = 0;
    std::uint32_t declared = 0;
    std::uint32_t read = 0;
    friend bool operator==(SubsectionShort const&, SubsectionShort const&) = default;
};
// xref-duplicate-entry.
struct ObjectNumber {
    std::uint32_t number = 0;
    friend bool operator==(ObjectNumber const&, ObjectNumber const&) = default;
};
struct BadEntryType {
    std::uint32_t number = 0;
    std::uint64_t type = 0;
    friend bool operator==(BadEntryType const&, BadEntryType const&) = default;
};
struct SizeInconsistent {
    std::int64_t value = 0;
    std::uint64_t required = 0;
    friend bool operator==(SizeInconsistent const&, SizeInconsistent const&) = default;
};
struct XrefOffsetWrong {
    ObjRef object;
    std::uint64_t recorded = 0;
    bool found = false;
    std::uint64_t actual = 0;
    friend bool operator==(XrefOffsetWrong const&, XrefOffsetWrong const&) = default;
};
struct NumberMismatch {
    ObjRef expected;
    ObjRef found;
    friend bool operator==(NumberMismatch const&, NumberMismatch const&) = default;
};
struct StreamLengthWrong {
    ObjRef object;
    std::uint64_t actual = 0;
    bool declared = false;
    std::int64_t declared_value = 0;
    friend bool operator==(StreamLengthWrong const&, StreamLengthWrong const&) = default;
};
// duplicate-dict-key, dict-value-missing.
struct Key {
    Bytes key;
    friend bool operator==(Key const&, Key const&) = default;
};
struct Container {
    ContainerKind kind = ContainerKind::Array;
    friend bool operator==(Container const&, Container const&) = default;
};
struct Byte {
    std::uint8_t value = 0;
    friend bool operator==(Byte const&, Byte const&) = default;
};
// unreferenced-object, objstm-encrypted.
struct Reference {
    ObjRef object;
    friend bool operator==(Reference const&, Reference const&) = default;
};
struct FreeListBroken {
    FreeListFault reason = FreeListFault::HeadNotFree;
    std::uint32_t number = 0;
    friend bool operator==(FreeListBroken const&, FreeListBroken const&) = default;
};
struct ObjstmMalformed {
    ObjRef container;
    std::string reason;
    friend bool operator==(ObjstmMalformed const&, ObjstmMalformed const&) = default;
};
struct ObjstmEntryMismatch {
    ObjRef container;
    std::uint32_t index = 0;
    std::uint32_t number = 0;
    bool found = false;
    std::uint32_t found_number = 0;
    friend bool operator==(ObjstmEntryMismatch const&, ObjstmEntryMismatch const&) = default;
};
struct ObjstmMemberMalformed {
    std::uint32_t index = 0;
    ObjRef container;
    friend bool operator==(ObjstmMemberMalformed const&, ObjstmMemberMalformed const&) = default;
};
struct ObjstmContainerMissing {
    std::uint32_t container = 0;
    ObjRef object;
    friend bool operator==(ObjstmContainerMissing const&, ObjstmContainerMissing const&) = default;
};
struct DictKeys {
    // How many large dictionaries there are and the keys they hold in all.
    std::uint64_t dictionaries = 0;
    std::uint64_t keys = 0;
    // The keys of the largest one, and the object holding it; nothing when
    // it is a trailer.
    std::uint64_t largest = 0;
    std::optional<ObjRef> object;
    friend bool operator==(DictKeys const&, DictKeys const&) = default;
};
} // namespace payload

using RawPayload = std::variant<payload::None, payload::Number, payload::StartxrefWrong, payload::XrefRebuilt,
    payload::SectionOffsetWrong, payload::Text, payload::EntryMalformed, payload::SubsectionShort,
    payload::ObjectNumber, payload::BadEntryType, payload::SizeInconsistent, payload::XrefOffsetWrong,
    payload::NumberMismatch, payload::StreamLengthWrong, payload::Key, payload::Container, payload::Byte,
    payload::Reference, payload::FreeListBroken, payload::ObjstmMalformed, payload::ObjstmEntryMismatch,
    payload::ObjstmMemberMalformed, payload::ObjstmContainerMissing, payload::DictKeys>;

struct RawDiagnostic {
    RawDiagnosticKind kind = RawDiagnosticKind::HeaderNotAtStart;
    RawPayload payload;
    Span span;
};

using RawDiagnostics = std::vector<RawDiagnostic>;

// The kebab-case code of a kind, from "header-not-at-start" to
// "too-many-dict-keys".
std::string_view diagnostic_code(RawDiagnosticKind kind);

// The severity of a finding; startxref-wrong and xref-offset-wrong choose
// theirs by payload (an error when nothing was found).
Severity diagnostic_severity(RawDiagnostic const& diagnostic);

// The message with every placeholder filled from the payload. A payload of
// the wrong shape for its kind (a programming error) fills with zeros.
std::string diagnostic_message(RawDiagnostic const& diagnostic);

// The object reference a finding names in its payload, for the kinds that
// carry one (stream-length-wrong, xref-offset-wrong, the objstm kinds,
// too-many-dict-keys...); nothing for the others.
std::optional<ObjRef> diagnostic_object(RawDiagnostic const& diagnostic);

// Texts of the reason codes, shared with the object text module.
std::string_view entry_layout_text(EntryLayout reason);
std::string_view free_list_fault_text(FreeListFault reason);
std::string_view container_kind_text(ContainerKind kind);

} // namespace quorven::raw

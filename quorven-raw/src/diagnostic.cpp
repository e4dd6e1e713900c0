/*
 * Turns a raw diagnostic into what a reader sees: a stable text code, a severity, an English
 * message and the object it concerns. A table with one row per kind supplies the code and the
 * usual severity, so its row order has to follow the enum. Messages, the two severities that vary
 * and the object come from switches over the kind, which read the diagnostic's payload through one
 * helper that tolerates a payload of the wrong shape. Nothing here keeps state between calls, so
 * the functions can be called in any order. A new kind needs a row in the table, and a case
 * wherever its payload matters.
 */
#include <quorven/raw/diagnostic.h>

#include <quorven/raw/text.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace quorven::raw {
namespace {

// The part of a kind that needs no payload. A row left out in the middle moves every later row up
// by one, giving those kinds their neighbour's code; the assertion below the table catches the
// missing row only by the empty code left at the end, and two swapped rows not at all.
struct KindInfo {
    // Views a string literal, so the view that `diagnostic_code` returns stays valid for the whole
    // run.
    std::string_view code;
    // The usual severity; `diagnostic_severity` passes over it for the two kinds whose payload
    // decides.
    Severity severity;
};

using enum Severity;

// One row per kind, in the order of RawDiagnosticKind.
constexpr std::array<KindInfo, raw_diagnostic_kind_count> kinds {{
    {"header-not-at-start", Warning},
    {"startxref-missing", Warning},
    {"startxref-wrong", Warning},
    {"xref-rebuilt", Warning},
    {"xref-section-offset-wrong", Warning},
    {"xref-section-invalid", Error},
    {"xref-table-malformed", Error},
    {"xref-entry-malformed", Info},
    {"xref-subsection-short", Warning},
    {"xref-duplicate-entry", Info},
    {"xref-stream-malformed", Error},
    {"xref-stream-bad-entry-type", Warning},
    {"prev-cycle", Error},
    {"trailer-missing", Warning},
    {"trailer-key-missing", Warning},
    {"trailer-key-invalid", Warning},
    {"trailer-size-inconsistent", Warning},
    {"xref-offset-wrong", Warning},
    {"object-number-mismatch", Warning},
    {"stream-length-wrong", Warning},
    {"stream-keyword-eol", Info},
    {"missing-endstream", Warning},
    {"missing-endobj", Warning},
    {"empty-object-body", Info},
    {"duplicate-dict-key", Info},
    {"dict-key-not-name", Error},
    {"dict-value-missing", Error},
    {"unterminated-container", Error},
    {"nesting-too-deep", Error},
    {"unexpected-keyword", Error},
    {"unterminated-string", Error},
    {"hex-string-odd-digits", Info},
    {"hex-string-invalid-char", Warning},
    {"invalid-name-escape", Warning},
    {"integer-overflow", Warning},
    {"trailing-data", Info},
    {"missing-eof", Warning},
    {"unreferenced-object", Info},
    {"free-list-broken", Warning},
    {"objstm-malformed", Error},
    {"objstm-encrypted", Info},
    {"objstm-entry-mismatch", Warning},
    {"objstm-member-malformed", Error},
    {"objstm-container-missing", Error},
    {"encrypted-content-unreadable", Warning},
    {"too-many-dict-keys", Error},
}};
// A row left out would leave a zero row at the end of the table.
static_assert(std::ranges::none_of(kinds, [](KindInfo const& info) { return info.code.empty(); }),
    "every diagnostic kind has a row");

// The payload of the shape a kind carries; a default one when the raising
// code attached another shape, so that a message never reads garbage.
template<typename T>
T payload_as(RawDiagnostic const& diagnostic)
{
    // `get_if` answers null for another shape, where `std::get` would throw.
    if (auto const* value = std::get_if<T>(&diagnostic.payload)) {
        return *value;
    }
    // The braces value-initialise the payload, so members without an initialiser of their own
    // become zero or empty rather than indeterminate.
    return T {};
}

// Gives the "12 0 R" form, so that every message writes a full reference the same way.
std::string ref(ObjRef reference)
{
    return object::write_reference(reference);
}

} // namespace

// The enum value is the row index, which holds only while the enum counts up from 0 without gaps.
// A value beyond the table makes `at` throw `std::out_of_range` instead of reading past the end.
std::string_view diagnostic_code(RawDiagnosticKind kind)
{
    return kinds.at(static_cast<std::size_t>(kind)).code;
}

// Takes the whole diagnostic rather than its kind, because for two kinds the same fault is milder
// when the right place was found than when it was not.
Severity diagnostic_severity(RawDiagnostic const& diagnostic)
{
    switch (diagnostic.kind) {
    case RawDiagnosticKind::StartxrefWrong:
        // With `found` set the real section is known and the wrong number costs little; without it
        // there is no section to fall back on. The Warning in this kind's table row is therefore
        // not consulted.
        return payload_as<payload::StartxrefWrong>(diagnostic).found ? Warning : Error;
    case RawDiagnosticKind::XrefOffsetWrong:
        return payload_as<payload::XrefOffsetWrong>(diagnostic).found ? Warning : Error;
    default:
        return kinds.at(static_cast<std::size_t>(diagnostic.kind)).severity;
    }
}

// The phrase completes the message of `XrefEntryMalformed` after its colon. The switch has no
// default, so that a compiler warning about unhandled enumerators can point out a new reason; a
// value outside the enumerators gives an empty phrase.
std::string_view entry_layout_text(EntryLayout reason)
{
    switch (reason) {
    case EntryLayout::FieldWidths:
        return "offset is not 10 digits or generation is not 5 digits";
    case EntryLayout::Separators:
        return "fields are not separated by a single space";
    case EntryLayout::EndOfLine:
        return "entry does not end with a two byte end-of-line marker";
    }
    return "";
}

// Completes the `FreeListBroken` message in the same way, after the number of the object where the
// list breaks.
std::string_view free_list_fault_text(FreeListFault reason)
{
    switch (reason) {
    case FreeListFault::HeadNotFree:
        return "the head of the free list is not a free entry";
    case FreeListFault::Loop:
        return "the free list contains a loop";
    case FreeListFault::LinksToInUse:
        return "a free entry links to an object that is in use";
    }
    return "";
}

std::string_view container_kind_text(ContainerKind kind)
{
    // Any kind other than `Array` reads as a dictionary, so a third container kind would need its
    // own branch here.
    return kind == ContainerKind::Array ? "array" : "dictionary";
}

// Each case names the payload shape it expects, and that has to be the shape the raising code
// attaches: a mismatch compiles and yields a message built from default values. Temporary payloads
// passed straight to `fmt::format` live until the call has returned its own string, so no message
// refers back to the diagnostic.
std::string diagnostic_message(RawDiagnostic const& d)
{
    using K = RawDiagnosticKind;
    switch (d.kind) {
    case K::HeaderNotAtStart:
        return fmt::format(
            "the %PDF- header starts at byte {} instead of byte 0", payload_as<payload::Number>(d).value);
    case K::StartxrefMissing:
        return "no usable startxref; xref sections were found by scanning";
    case K::StartxrefWrong: {
        auto const p = payload_as<payload::StartxrefWrong>(d);
        // `actual` is meaningful only when `found` is set, so the other text leaves it out.
        if (p.found) {
            return fmt::format("startxref records {} but the newest xref section starts at {}", p.recorded, p.actual);
        }
        return fmt::format("startxref records {} but the file has no xref section", p.recorded);
    }
    case K::XrefRebuilt: {
        auto const p = payload_as<payload::XrefRebuilt>(d);
        // `sections` is passed twice, as the number recovered and as the limit, since sections are
        // left out only once the limit is reached. With 3 sections, 40 objects and 2 left out it
        // reads "3 section(s), 40 object(s); 2 older section(s) were left out, since at most 3 are
        // kept".
        if (p.left_out > 0) {
            return fmt::format("xref data recovered by scanning the file: {} section(s), {} object(s); {} older "
                               "section(s) were left out, since at most {} are kept",
                p.sections, p.objects, p.left_out, p.sections);
        }
        return fmt::format(
            "xref data recovered by scanning the file: {} section(s), {} object(s)", p.sections, p.objects);
    }
    case K::XrefSectionOffsetWrong: {
        auto const p = payload_as<payload::SectionOffsetWrong>(d);
        return fmt::format("xref section recorded at {} actually starts at {}", p.recorded, p.actual);
    }
    case K::XrefSectionInvalid:
        return fmt::format(
            "offset {} does not point at an xref section; the chain stops here", payload_as<payload::Number>(d).value);
    case K::XrefTableMalformed:
        return fmt::format("malformed xref table: {}", payload_as<payload::Text>(d).text);
    case K::XrefEntryMalformed: {
        auto const p = payload_as<payload::EntryMalformed>(d);
        return fmt::format("xref entry for object {} is malformed: {}", p.number, entry_layout_text(p.reason));
    }
    case K::XrefSubsectionShort: {
        auto const p = payload_as<payload::SubsectionShort>(d);
        return fmt::format(
            "xref subsection starting at {} declares {} entries but has {}", p.first, p.declared, p.read);
    }
    case K::XrefDuplicateEntry:
        return fmt::format(
            "object {} has more than one entry in the same xref section", payload_as<payload::ObjectNumber>(d).number);
    case K::XrefStreamMalformed:
        return fmt::format("malformed xref stream: {}", payload_as<payload::Text>(d).text);
    case K::XrefStreamBadEntryType: {
        auto const p = payload_as<payload::BadEntryType>(d);
        return fmt::format("xref stream entry for object {} has unknown type {}", p.number, p.type);
    }
    case K::PrevCycle:
        return fmt::format("the /Prev chain returns to the section at {}", payload_as<payload::Number>(d).value);
    case K::TrailerMissing:
        return "no readable trailer dictionary";
    case K::TrailerKeyMissing:
        // The slash is part of the format, so the payload holds the bare key: "Size" gives
        // "trailer has no /Size".
        return fmt::format("trailer has no /{}", payload_as<payload::Text>(d).text);
    case K::TrailerKeyInvalid:
        return fmt::format("trailer /{} has the wrong type", payload_as<payload::Text>(d).text);
    case K::TrailerSizeInconsistent: {
        auto const p = payload_as<payload::SizeInconsistent>(d);
        return fmt::format("trailer /Size is {} but at least {} is required", p.value, p.required);
    }
    case K::XrefOffsetWrong: {
        auto const p = payload_as<payload::XrefOffsetWrong>(d);
        if (p.found) {
            return fmt::format(
                "xref records object {} at offset {} but it starts at {}", ref(p.object), p.recorded, p.actual);
        }
        return fmt::format(
            "xref records object {} at offset {} but it is nowhere in the file", ref(p.object), p.recorded);
    }
    case K::ObjectNumberMismatch: {
        auto const p = payload_as<payload::NumberMismatch>(d);
        return fmt::format("xref entry for {} points at the header of {}", ref(p.expected), ref(p.found));
    }
    case K::StreamLengthWrong: {
        auto const p = payload_as<payload::StreamLengthWrong>(d);
        // A missing or unusable /Length has no number to show, so `declared_value` is read only
        // when `declared` is set.
        if (p.declared) {
            return fmt::format("stream {} declares /Length {} but has {} data bytes before endstream", ref(p.object),
                p.declared_value, p.actual);
        }
        return fmt::format("stream {} has no usable /Length; {} data bytes before endstream", ref(p.object), p.actual);
    }
    case K::StreamKeywordEol:
        return "the stream keyword is not followed by CRLF or LF";
    case K::MissingEndstream:
        return "stream has no endstream keyword";
    case K::MissingEndobj:
        return "object has no endobj keyword";
    case K::EmptyObjectBody:
        return "object has no value";
    case K::DuplicateDictKey:
        // `write_name` adds the slash and escapes unusual bytes, so a key taken from a damaged
        // file cannot put raw control bytes into the message: the key "A B" appears as /A#20B.
        return fmt::format("dictionary has more than one {} key", object::write_name(payload_as<payload::Key>(d).key));
    case K::DictKeyNotName:
        return "dictionary has a non-name where a key is expected";
    case K::DictValueMissing:
        return fmt::format("dictionary key {} has no value", object::write_name(payload_as<payload::Key>(d).key));
    case K::UnterminatedContainer:
        return fmt::format("{} is not closed", container_kind_text(payload_as<payload::Container>(d).kind));
    case K::NestingTooDeep:
        return "arrays and dictionaries are nested too deeply";
    case K::UnexpectedKeyword:
        return fmt::format("unexpected keyword `{}`", payload_as<payload::Text>(d).text);
    case K::UnterminatedString:
        return "string is not closed";
    case K::HexStringOddDigits:
        return "hexadecimal string has an odd number of digits; a trailing 0 is assumed";
    case K::HexStringInvalidChar:
        // Two digits with a leading zero: the value 7 is shown as 0x07.
        return fmt::format("hexadecimal string contains byte 0x{:02X}", payload_as<payload::Byte>(d).value);
    case K::InvalidNameEscape:
        return "name has # not followed by two hexadecimal digits";
    case K::IntegerOverflow:
        return "integer does not fit in 64 bits; read as a real";
    case K::TrailingData:
        // In fmt only braces are special, so both percent signs are printed as they stand.
        return fmt::format("{} byte(s) of data after the last %%EOF", payload_as<payload::Number>(d).value);
    case K::MissingEof:
        return "startxref is not followed by %%EOF";
    case K::UnreferencedObject:
        return fmt::format(
            "object {} is in the file body but in no xref section", ref(payload_as<payload::Reference>(d).object));
    case K::FreeListBroken: {
        auto const p = payload_as<payload::FreeListBroken>(d);
        return fmt::format("free list at object {}: {}", p.number, free_list_fault_text(p.reason));
    }
    case K::ObjstmMalformed: {
        auto const p = payload_as<payload::ObjstmMalformed>(d);
        return fmt::format("object stream {} is malformed: {}", ref(p.container), p.reason);
    }
    case K::ObjstmEncrypted:
        return fmt::format(
            "object stream {} is encrypted; its members cannot be read", ref(payload_as<payload::Reference>(d).object));
    case K::ObjstmEntryMismatch: {
        auto const p = payload_as<payload::ObjstmEntryMismatch>(d);
        // When the index lies beyond the container's header there is no number to compare with,
        // and `found_number` is left out.
        if (p.found) {
            return fmt::format("xref expects object {} at index {} of object stream {} but the header has {}", p.number,
                p.index, ref(p.container), p.found_number);
        }
        return fmt::format("xref expects object {} at index {} of object stream {} but the header has no such index",
            p.number, p.index, ref(p.container));
    }
    case K::ObjstmMemberMalformed: {
        auto const p = payload_as<payload::ObjstmMemberMalformed>(d);
        return fmt::format("member {} of object stream {} is not a valid object", p.index, ref(p.container));
    }
    case K::ObjstmContainerMissing: {
        auto const p = payload_as<payload::ObjstmContainerMissing>(d);
        // The container is printed as a bare number, because a compressed entry names its object
        // stream without a generation.
        return fmt::format("object {} should be in object stream {}, which is missing", ref(p.object), p.container);
    }
    case K::EncryptedContentUnreadable:
        return fmt::format(
            "the file is encrypted and its strings and streams cannot be read: {}", payload_as<payload::Text>(d).text);
    case K::TooManyDictKeys: {
        // The two limits are spelled out as digits in the texts below; changing either constant
        // stops the build here until the texts are changed too.
        static_assert(
            large_dictionary_keys == 4096 && max_large_dictionary_keys == 100000, "the texts name the budget");
        auto const p = payload_as<payload::DictKeys>(d);
        constexpr std::string_view outcome
            = "more than the 100000 that a file's large dictionaries may hold; the file is not handed to the renderer";
        // A single dictionary is described directly, with `keys` as its own count. Any other count
        // takes the summary further down, where `keys` is the total.
        if (p.dictionaries == 1) {
            // A trailer belongs to no indirect object, so an empty `object` stands for one.
            if (!p.object) {
                return fmt::format("a trailer has {} keys, {}", p.keys, outcome);
            }
            return fmt::format("object {} holds a dictionary of {} keys, {}", ref(*p.object), p.keys, outcome);
        }
        // Here `object` locates only the largest dictionary. For 3 dictionaries with 120000 keys
        // in all, the largest of 70000 in object 12 0, the message ends "(the largest, of 70000
        // keys, is in object 12 0 R)".
        std::string const largest = p.object ? fmt::format("is in object {}", ref(*p.object)) : "is a trailer";
        return fmt::format("{} dictionaries of more than 4096 keys hold {} keys, {} (the largest, of {} keys, {})",
            p.dictionaries, p.keys, outcome, p.largest, largest);
    }
    }
    // Reached when no case matched the kind; the code is then the message.
    return std::string(diagnostic_code(d.kind));
}

// Picks one object where a message names two. A payload of the wrong shape gives the reference of
// a default payload, not `nullopt`.
std::optional<ObjRef> diagnostic_object(RawDiagnostic const& d)
{
    using K = RawDiagnosticKind;
    switch (d.kind) {
    case K::XrefOffsetWrong:
        return payload_as<payload::XrefOffsetWrong>(d).object;
    case K::ObjectNumberMismatch:
        // The object the entry was meant for, not the one whose header was found there.
        return payload_as<payload::NumberMismatch>(d).expected;
    case K::StreamLengthWrong:
        return payload_as<payload::StreamLengthWrong>(d).object;
    case K::UnreferencedObject:
    case K::ObjstmEncrypted:
        return payload_as<payload::Reference>(d).object;
    case K::ObjstmMalformed:
        return payload_as<payload::ObjstmMalformed>(d).container;
    case K::ObjstmEntryMismatch:
        // The container is chosen, as the entry's own object is known here only by its number.
        return payload_as<payload::ObjstmEntryMismatch>(d).container;
    case K::ObjstmMemberMalformed:
        return payload_as<payload::ObjstmMemberMalformed>(d).container;
    case K::ObjstmContainerMissing:
        // The container is the thing that is missing, so the member that should be in it is
        // reported.
        return payload_as<payload::ObjstmContainerMissing>(d).object;
    case K::TooManyDictKeys:
        // Already optional: it stays empty when the dictionary is a trailer.
        return payload_as<payload::DictKeys>(d).object;
    default:
        // Also covers kinds whose message gives a bare object number, such as
        // `XrefDuplicateEntry`: without a generation there is no full reference to return.
        return std::nullopt;
    }
}

} // namespace quorven::raw

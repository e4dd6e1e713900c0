/*
 * Turns findings about a damaged or badly tagged PDF into sentences a non-specialist can follow. A
 * constant table holds one general explanation per finding kind, and a few common kinds are retold
 * with the actual numbers from the diagnostic's payload. diagnostic_text ties these together,
 * trying the retold sentence first, then the table, then the diagnostic's own message. damage_help
 * stands apart from that chain and offers background on two PDF terms. Nothing here changes at run
 * time, so the results depend only on the arguments.
 */
#include "inspector/damage.h"

#include "units.h"

#include <quorven/core/format.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <limits>

namespace quorven::app::inspector {

namespace {

using RawKind = raw::RawDiagnosticKind;
using TagKind = core::TagFindingKind;
using LoadKind = core::LoadFindingKind;
using Mark = core::NodeMark;

// clang-format off
constexpr std::array<DamageExplanation, 92> table {{
    {RawKind::HeaderNotAtStart,
        "The file has extra bytes before the %PDF- header. Most readers skip them, but stricter tools may refuse the file."},
    {RawKind::StartxrefMissing,
        "The end of the file does not say where the object index starts, so readers must search for it. Most do; some give up."},
    {RawKind::StartxrefWrong,
        "The file's final pointer (startxref) does not lead to the object index. Readers that trust it fail; many silently search for the index instead."},
    {RawKind::XrefRebuilt,
        "The object index was damaged, so quorven rebuilt it by scanning the whole file. Readers that do not repair files cannot open it."},
    {RawKind::XrefSectionOffsetWrong,
        "An index section sits a few bytes away from where the file says. Tolerant readers skip the gap and find it."},
    {RawKind::XrefSectionInvalid,
        "A pointer to an earlier index section leads nowhere, so older revisions of the file cannot be followed."},
    {RawKind::XrefTableMalformed,
        "The table that lists where each object lives is cut short or garbled. Objects after the damage may not be found."},
    {RawKind::XrefEntryMalformed,
        "One line of the object table is not in the strict 20-byte layout. Readers usually understand it anyway."},
    {RawKind::XrefSubsectionShort,
        "A block of the object table promises more entries than it holds, so some objects have no recorded location."},
    {RawKind::XrefDuplicateEntry,
        "The same object is listed twice in one table. Readers use the first live entry."},
    {RawKind::XrefStreamMalformed,
        "The compressed object index (an xref stream) is damaged, so object locations cannot be read from it."},
    {RawKind::XrefStreamBadEntryType,
        "An entry in the compressed object index has a type the format does not define. Readers ignore it."},
    {RawKind::PrevCycle,
        "The chain of earlier revisions loops back on itself. quorven stops at the loop; other readers may hang or give up."},
    {RawKind::TrailerMissing,
        "There is no trailer dictionary, the place that points at the document root. Readers have to guess the root."},
    {RawKind::TrailerKeyMissing,
        "The trailer lacks a required entry such as /Root or /Size. Readers may have to guess it or refuse the file."},
    {RawKind::TrailerKeyInvalid,
        "A trailer entry holds the wrong kind of value, so readers cannot use it."},
    {RawKind::TrailerSizeInconsistent,
        "The trailer's /Size is smaller than the highest object number in use. Strict readers may ignore the objects above it."},
    {RawKind::XrefOffsetWrong,
        "The index points at the wrong byte for an object. Acrobat and most viewers search for it; a strict reader cannot find the object."},
    {RawKind::ObjectNumberMismatch,
        "The index points at an object that carries a different number than the index lists. Readers may show the wrong object or ignore it."},
    {RawKind::StreamLengthWrong,
        "The stream's declared length does not match its real length. Acrobat silently fixes this; other readers may drop the last command. quorven shows it as-is."},
    {RawKind::StreamKeywordEol,
        "The word 'stream' is not followed by CRLF or LF as required. Almost every reader copes; a strict one may read one byte too many."},
    {RawKind::MissingEndstream,
        "A stream never ends with 'endstream', so where its data stops is a guess. Readers may drop data or keep extra bytes."},
    {RawKind::MissingEndobj,
        "An object has no 'endobj' marker. Readers normally carry on, but the objects after it can be misread."},
    {RawKind::EmptyObjectBody,
        "An object is defined but holds nothing. Readers treat it as null."},
    {RawKind::DuplicateDictKey,
        "A dictionary repeats a key. Readers disagree on whether the first or the last value wins, so the page can differ between viewers."},
    {RawKind::DictKeyNotName,
        "A dictionary has something other than a name where a key belongs, so the entries after it may be misread."},
    {RawKind::DictValueMissing,
        "A dictionary key has no value. The entry is dropped and the entries after it may shift."},
    {RawKind::UnterminatedContainer,
        "An array or dictionary is never closed, so everything after it may be swallowed into it."},
    {RawKind::NestingTooDeep,
        "Arrays or dictionaries are nested far deeper than any real file. quorven stops there; other readers set their own limits."},
    {RawKind::UnexpectedKeyword,
        "A word that cannot appear here was found inside an object. It usually means data is corrupt or misplaced."},
    {RawKind::UnterminatedString,
        "A text string is never closed with a ')', so it swallows what follows."},
    {RawKind::HexStringOddDigits,
        "A hex string has an odd number of digits. The standard says to add a trailing 0, which every reader does."},
    {RawKind::HexStringInvalidChar,
        "A hex string contains a character that is not a hex digit. Readers drop it or reject the string."},
    {RawKind::InvalidNameEscape,
        "A name has a '#' that is not followed by two hex digits, so it cannot be decoded exactly."},
    {RawKind::IntegerOverflow,
        "A whole number is too large for 64 bits and was read as a decimal, so some precision is lost."},
    {RawKind::TrailingData,
        "Bytes follow the final %%EOF marker. Readers ignore them; they sometimes hide leftover data or a signature."},
    {RawKind::MissingEof,
        "The final %%EOF marker is missing. Most readers do not mind, but strict checks and some appenders do."},
    {RawKind::UnreferencedObject,
        "An object is in the file but no index lists it, so readers never see it. It is often leftover data from an earlier edit."},
    {RawKind::FreeListBroken,
        "The list of deleted objects is inconsistent. It does not change what you see, but an editor may reuse object numbers wrongly."},
    {RawKind::ObjstmMalformed,
        "A container of compressed objects is damaged, so the objects inside cannot be read."},
    {RawKind::ObjstmEncrypted,
        "An object container is encrypted and quorven does not decrypt, so the objects inside are not listed."},
    {RawKind::ObjstmEntryMismatch,
        "The index and a compressed-object container disagree about which object sits at a position, so the wrong object may be read."},
    {RawKind::ObjstmMemberMalformed,
        "One object inside a compressed container cannot be parsed and is skipped."},
    {RawKind::ObjstmContainerMissing,
        "The index says an object lives inside a container that does not exist, so the object is lost."},
    {LoadKind::PageTreeMissing,
        "The document has no page tree, so there are no pages to show."},
    {LoadKind::PageTreeBadKid,
        "A page-tree node lists a child that is not a page or that loops back up the tree. That branch is skipped."},
    {LoadKind::PageTreeTooDeep,
        "Page nodes are nested so deeply that quorven stopped following them. Pages beyond that point are not shown."},
    {LoadKind::PageCountMismatch,
        "The page tree lists a different number of pages than the renderer found, so viewers may disagree on the page count."},
    {LoadKind::BoxOutsideMediabox,
        "A print box (crop, bleed, trim or art) sticks out of the page's paper (MediaBox). Viewers clip it to the paper, so the intended edges may be cut off."},
    {TagKind::DuplicateElementId,
        "Two structure elements share the same ID, so a link to either of them by ID is ambiguous."},
    {TagKind::IdTreeMismatch,
        "The ID lookup table does not match the IDs the elements really carry, so a tool following an ID can land on the wrong element."},
    {TagKind::ParentTreeMissing,
        "Pages have tagged content but the structure tree has no ParentTree, so tools cannot go from content back to its element."},
    {TagKind::StructParentMissing,
        "Content or an annotation points at a ParentTree entry that does not exist, so tools cannot tell which element owns it."},
    {TagKind::ParentTreeMismatch,
        "The ParentTree says a piece of content belongs to one element while the structure tree says another."},
    {TagKind::ObjrTargetMissing,
        "A structure element points at an annotation or object that is missing, so a screen reader cannot reach it."},
    {TagKind::McidNotInContent,
        "A structure element refers to marked content that is not on the page, so the element reads as empty."},
    {TagKind::McidNotInStructure,
        "Some page content is tagged but no structure element claims it, so a screen reader skips it."},
    {TagKind::McidDuplicateInContent,
        "Two marked-content sequences on one page use the same ID, so the structure cannot tell them apart."},
    {TagKind::MarkedContentInArtifact,
        "Tagged content is nested inside an artifact (decoration). Assistive technology ignores artifacts, so that content is lost to it."},
    {TagKind::UntaggedContent,
        "Some content is neither tagged nor marked as an artifact, so a screen reader may skip it or read it out of order."},
    {TagKind::MarkedTrueNoStructTree,
        "The file says it is tagged but has no structure tree, so there is nothing for assistive technology to read."},
    {TagKind::MarkedFalseButTagged,
        "The file has a structure tree but does not declare itself tagged (/Marked true). Some readers ignore the tags."},
    {TagKind::PgMissing,
        "A structure element with page content does not say which page it is on, so its content cannot be found."},
    {TagKind::McidReferencedTwice,
        "The same piece of content is claimed by two structure elements, so it would be read twice."},
    {TagKind::StructKidInvalid,
        "A structure element lists a child that is not an element, a content ID or an object reference. It is ignored."},
    {TagKind::PgNotAPage,
        "A structure element's /Pg does not point at a page, so its content cannot be placed."},
    {TagKind::StructElemDirect,
        "A structure element is written inline instead of as its own object, so nothing else can refer to it."},
    {TagKind::StructTreeTooDeep,
        "The structure tree is nested so deeply that quorven stopped. Elements below that point are not shown."},
    {TagKind::StructElemCycle,
        "A structure element is its own ancestor. Readers that follow the tree can loop forever."},
    {TagKind::StructElemMultipleParents,
        "An element is listed under more than one parent, so its place in the reading order is ambiguous."},
    {TagKind::ClassNotFound,
        "An element uses an attribute class that the ClassMap does not define. Those attributes are ignored."},
    {TagKind::StructElemNoType,
        "A structure element has no type (/S), so a reader does not know whether it is a heading, a paragraph or something else."},
    {TagKind::StructElemParentMismatch,
        "An element's /P parent link disagrees with the element that lists it as a child, so walking upward leads somewhere else."},
    {TagKind::NonStandardType,
        "A custom element type is not mapped to a standard one, so assistive technology does not know how to treat it."},
    {TagKind::RolemapCycle,
        "The role map sends a type around in a circle, so it never resolves to a standard type."},
    {TagKind::ReadingOrderBacktrack,
        "The structure tree makes a screen reader jump back up the page, for example reading a caption before the figure above it. Listeners hear the content out of order."},
    {TagKind::AltHidesContent,
        "An element with alternate text (/Alt) or actual text (/ActualText) still has content below it. Acrobat, and so NVDA and JAWS in it, say only that text and skip everything below, so a section described this way goes silent. A figure's description belongs on the figure. Related: Matterhorn 13-004 context, PDF/UA-1 section 7.3, PDF/UA-2 section 8.2.5.28, WCAG 1.3.1 and 1.1.1."},
    {TagKind::FigureAltMissing,
        "A figure has no alternate text (/Alt) or actual text (/ActualText) of its own or from an ancestor, so a screen reader says only \"graphic\". Decorative images should be artifacts instead. Matterhorn 13-004, PDF/UA-1 section 7.3, PDF/UA-2 section 8.2.5.28, WCAG technique PDF1 (success criterion 1.1.1)."},
    {TagKind::AltAndActualtext,
        "An element has both alternate text (/Alt) and actual text (/ActualText). Acrobat-based readers say only the /Alt and drop the /ActualText, while other tools expect both to be available. Keep the one that fits: /Alt describes, /ActualText replaces text. Tagged PDF Best Practice Guide section 5.5.2, PDF/UA-1 section 7.3, WCAG 1.1.1."},
    {TagKind::ActualtextOnStructure,
        "Actual text (/ActualText) sits on a heading, table cell, list, figure or grouping element. It replaces the whole element with plain text, so a heading stops being a heading and a cell stops being a cell. Put /ActualText on a Span around the characters it replaces. Tagged PDF Best Practice Guide section 5.5.3, Matterhorn 13-005 for figures, WCAG 1.3.1."},
    {TagKind::RolemapMultiHop,
        "A custom structure type reaches a standard one only through two or more role map steps. Acrobat follows the whole chain, but pdf.js and PDFium follow one step, so those viewers see a generic element with no heading or list meaning. Map each custom type straight to a standard type. Matterhorn 02-001 context, PDF/UA-1 section 7.1, WCAG 1.3.1."},
    {TagKind::PrivateHidesContent,
        "A Private element holds content. Readers that follow the standard do not interpret a Private element or anything below it, so that content is never read. Private is for application data, not for page content. ISO 32000-1 Table 333, PDF/UA-1 section 7.1, WCAG 1.3.2."},
    {TagKind::TableHeaderMissing,
        "A table with several rows and columns has no header cells (TH). A screen reader user hears every cell without knowing which column or row it belongs to. Matterhorn 15-001 and 15-002, PDF/UA-1 section 7.5, WCAG technique PDF6 (success criterion 1.3.1)."},
    {TagKind::TableHeaderUnresolved,
        "A data cell has no header cell: no /Headers entry applies and no header cell is found by scope or position, so it is read without context. Matterhorn 15-005, PDF/UA-1 section 7.5, PDF/UA-2 section 8.2.5.26, WCAG 1.3.1."},
    {TagKind::TableHeadersIdMissing,
        "A cell's /Headers list names an ID that no cell of its table has, so that header is silently dropped. Give the header cell the /ID, or correct the list. Matterhorn 15-005, PDF/UA-2 section 8.2.5.26, WCAG 1.3.1."},
    {TagKind::TableIrregular,
        "The rows of a table are not all as wide as the widest one once row and column spans are counted, so cells do not line up in a grid. Screen readers navigate such tables unreliably. Matterhorn 09-004 context, PDF/UA-2 section 8.2.5.26, WCAG 1.3.1."},
    {Mark::UnusedResource,
        "A named resource is defined but no operator selects it. It only adds weight to the file."},
    {RawKind::EncryptedContentUnreadable,
        "The file is encrypted in a way quorven cannot open, so its strings and streams stay unreadable. The structure is shown, but text and pictures are not."},
    {LoadKind::StreamDecodeCapped,
        "A stream decodes to more data than quorven unpacks, so only its beginning is shown. Other readers may run out of memory on it."},
    {RawKind::TooManyDictKeys,
        "The file's large dictionaries hold more than a hundred thousand keys between them, far more than any real file. The rendering engine would take minutes to read them, so the pages are not drawn; the structure is still shown. Other readers may hang on it."},
    {TagKind::TableTooLarge,
        "A table is too large to lay out or search in full, so only part of it is checked for header cells. Screen readers may struggle with it too."},
    {TagKind::RolemapTooLong,
        "A custom structure type passes through so many role map steps that quorven stopped following them. Whether it reaches a standard type is not known, and many readers give up sooner."},
}};
// clang-format on

constexpr std::string_view length_text
    = "Every stream starts with a dictionary, and its /Length says how many bytes of data follow. Readers use it to "
      "know where the data stops. When it is wrong they have to guess the end. quorven measured the data up to the "
      "word endstream and shows both numbers.";
// Background prose that carries no numbers, since it is chosen by kind alone; the byte offsets
// appear in the retold sentence. Adjacent literals are joined without a separator, so each piece
// has to end in its own space. The view refers to a string literal and therefore stays valid for
// the whole run.
constexpr std::string_view xref_text
    = "The xref table is the file's index: it says at which byte each object starts. When an entry points at the "
      "wrong byte, a reader has to search the file for the object. quorven found it and shows where it really is.";

// The two overloads let call sites pass payload fields without casts, with the field's type
// choosing the signed or unsigned form. An argument of plain int would convert equally well to
// both and not compile, so small constants need a 64-bit type.
std::string count(std::uint64_t value)
{
    return units::format_count(value);
}

// A number the file declares, which may be negative.
std::string count(std::int64_t value)
{
    // Negation happens in unsigned arithmetic, because the smallest 64-bit integer has no positive
    // counterpart and negating it as signed would overflow. For -5 the cast gives 2^64 - 5, and
    // subtracting that from 0 wraps round to 5. For -2^63 the result is 2^63, which fits.
    auto const magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    // The sign is put in front separately because format_count is given the magnitude alone. Zero
    // takes the non-negative branch and gets no sign.
    return (value < 0 ? "-" : "") + units::format_count(magnitude);
}

// The retold explanation of the common kinds of damage, with the numbers of
// their payloads.
std::optional<std::string> retold(core::Diagnostic const& diagnostic)
{
    // Only damage to the raw file syntax is retold. For a finding about loading, tagging or a node
    // mark the variant holds another type, get_if gives null, and the caller goes on to the
    // general table.
    auto const* kind = std::get_if<RawKind>(&diagnostic.kind);
    if (!kind) {
        return std::nullopt;
    }
    // Every case follows one pattern: ask for the payload type that belongs to the kind, and build
    // the sentence only if it is there. A diagnostic without that payload leaves the switch
    // through break and ends at the empty result, so a missing number never shows up as a made-up
    // zero.
    switch (*kind) {
    case RawKind::HeaderNotAtStart:
        if (auto const* at = diagnostic.payload_as<raw::payload::Number>()) {
            // Only braces are special to fmt, so the percent sign of the PDF marker is written as
            // it is and must not be doubled as it would be for printf.
            return fmt::format("The %PDF- header starts at byte {} instead of byte 0. Most readers skip the extra "
                               "bytes; stricter tools may refuse the file.",
                count(at->value));
        }
        break;
    case RawKind::StartxrefWrong:
        // The sentence names two positions, so it needs the index to have been located. If the
        // search failed, the actual position has no meaning, and the table's wording, which
        // mentions no offsets, is used instead.
        if (auto const* wrong = diagnostic.payload_as<raw::payload::StartxrefWrong>(); wrong && wrong->found) {
            return fmt::format("The file's final pointer (startxref) says the index is at byte {} but it starts at "
                               "byte {}. Readers that trust the pointer fail; many silently search for the index "
                               "instead.",
                count(wrong->recorded), count(wrong->actual));
        }
        break;
    case RawKind::XrefOffsetWrong:
        if (auto const* wrong = diagnostic.payload_as<raw::payload::XrefOffsetWrong>()) {
            // Checked before the actual offset is used, which is meaningful only for an object
            // that was found. This case gets a sentence of its own because the outcome differs: no
            // amount of searching recovers the object, whereas a misplaced one can still be found
            // by a tolerant reader.
            if (!wrong->found) {
                return fmt::format("The index says an object is at byte {}, but it is not in the file at all. Every "
                                   "reader loses that object.",
                    count(wrong->recorded));
            }
            // With 1200 recorded and 1215 actual, the reader sees both offsets in that order,
            // first the claim of the file and then the measured place. Swapping the arguments
            // would still compile and reverse the meaning.
            return fmt::format("The index says an object is at byte {} but it really starts at byte {}. Acrobat and "
                               "most viewers search for it; a strict reader cannot find the object.",
                count(wrong->recorded), count(wrong->actual));
        }
        break;
    case RawKind::TrailerSizeInconsistent:
        if (auto const* size = diagnostic.payload_as<raw::payload::SizeInconsistent>()) {
            // /Size is one more than the highest object number, so the required size is turned
            // back into that number by taking one off. A trailer with /Size 10 where 13 is
            // required reads as objects going up to number 12. A required size of 0 stays 0
            // instead of dropping below it.
            return fmt::format("The trailer says /Size is {} but objects go up to number {}. Strict readers may "
                               "ignore the objects above it.",
                count(size->value), count(size->required == 0 ? 0 : size->required - 1));
        }
        break;
    case RawKind::TrailingData:
        if (auto const* bytes = diagnostic.payload_as<raw::payload::Number>()) {
            // Both percent signs are meant to appear, since the PDF marker itself is %%EOF and fmt
            // does not collapse them. The suffix after "byte" is worked out from the raw value,
            // not from the formatted text, which may contain grouping.
            return fmt::format("{} byte{} follow the final %%EOF marker. Readers ignore them; they sometimes hide "
                               "leftover data or a signature.",
                count(bytes->value), core::plural(bytes->value));
        }
        break;
    case RawKind::StreamLengthWrong:
        if (auto const* length = diagnostic.payload_as<raw::payload::StreamLengthWrong>()) {
            // Shared by both sentences below so that the advice stays the same whether or not a
            // length was declared. It is passed as an argument rather than joined to the format
            // string, so its text is not parsed for placeholders.
            constexpr std::string_view tail
                = "Acrobat silently fixes this; other readers may drop the last command. quorven shows it as-is.";
            // Without a usable declared length there is nothing to compare, so declared_value is
            // left unread and only the measured size is given. Quoting it here would present a
            // number the file never stated.
            if (!length->declared) {
                return fmt::format(
                    "The stream has no usable length but really is {} bytes long. {}", count(length->actual), tail);
            }
            // The declared length comes first and the measured one second. A stream that declares
            // 100 bytes but holds 120 is described with exactly these two figures, followed by the
            // shared advice.
            return fmt::format("The stream says it is {} bytes long but really is {}. {}",
                count(length->declared_value), count(length->actual), tail);
        }
        break;
    // Other raw kinds have no retold form and rely on the table. To retell another one, add a case
    // here; its table entry is still needed for diagnostics that arrive without the payload.
    default:
        break;
    }
    return std::nullopt;
}

} // namespace

// Hands out a view of the constant table in its source order, without copying. The table lives for
// the whole run, so the span can be kept. Its array size is written out and fully used, so adding
// an entry means raising that number too, or the extra initializer does not compile.
std::span<DamageExplanation const> damage_explanations()
{
    return table;
}

// Looks up the general text for a kind, with no numbers filled in. An empty result means the table
// has no entry, which diagnostic_text treats as a reason to fall back further and not as an error.
std::optional<std::string_view> damage_explanation(core::FindingKind const& kind)
{
    // A linear search is enough for a table of this size and leaves the entries free to stand in
    // any order. The comparison covers the whole variant, so enumerators of different kinds that
    // share an underlying value do not match each other. If a kind were listed twice, the first
    // entry would win.
    auto const found = std::ranges::find(table, kind, &DamageExplanation::kind);
    if (found == table.end()) {
        return std::nullopt;
    }
    return found->text;
}

std::string diagnostic_text(core::Diagnostic const& diagnostic)
{
    // The order matters: nearly everything that can be retold also has a general entry in the
    // table, so asking the table first would hide the sentences with real numbers.
    if (std::optional<std::string> text = retold(diagnostic)) {
        // The dereferenced optional is not a plain local name, so without the move the string
        // would be copied on return. The optional is local to this statement and not used again.
        return std::move(*text);
    }
    if (auto const text = damage_explanation(diagnostic.kind)) {
        // The table holds views of constant text while this function returns an owned string, so
        // the characters are copied here.
        return std::string(*text);
    }
    // The last resort for a kind that has neither a retold sentence nor a table entry. The
    // diagnostic's own message keeps such a finding from being shown without any text.
    return diagnostic.message;
}

// Offers a question as heading with a longer answer, for the two kinds whose explanations lean on
// a PDF term. It looks at the kind alone, so the help is the same for every diagnostic of that
// kind, with or without a payload. Both strings are literals, so nothing has to outlive the call.
std::optional<DamageHelp> damage_help(core::FindingKind const& kind)
{
    if (core::holds(kind, RawKind::StreamLengthWrong)) {
        return DamageHelp {"What is /Length?", length_text};
    }
    // A kind holds one value at a time, so at most one of these tests succeeds and their order
    // does not affect the result.
    if (core::holds(kind, RawKind::XrefOffsetWrong)) {
        return DamageHelp {"What is the xref?", xref_text};
    }
    // The usual outcome, not a failure: a caller has to check for it before showing any help.
    return std::nullopt;
}

} // namespace quorven::app::inspector

/*
 * Checks how a raw diagnostic is turned into text, a severity, a stable code and the object it
 * concerns. A table pairs kinds and payloads with the exact message and severity expected, and the
 * first test renders each row and then uses the set of kinds seen to prove that the table is
 * complete. The second test walks the enum by number rather than through the table, so the codes
 * are checked independently of the examples. The last test covers payloads where more than one
 * number could be mistaken for the object concerned. The tests share nothing but the constant
 * table, so their order does not matter.
 */
#include <quorven/raw/diagnostic.h>

#include <gtest/gtest.h>

#include <set>

namespace quorven::raw {
namespace {

using K = RawDiagnosticKind;

// One row of the table below. A kind may have several rows when its payload selects different
// wording: StartxrefWrong with {1000, true, 1004} names the real offset 1004, while {1000, false,
// 0} says that the file has no xref section.
struct KindExample {
    RawDiagnosticKind kind;
    // Has to hold the alternative that belongs to the kind, since the message takes its values
    // from here. For TooManyDictKeys, {3, 150000, 60000, ObjRef {7, 1}} gives 3 large
    // dictionaries, 150000 keys in all, 60000 in the largest, and object 7 1 R as its holder. A
    // first number of 1 selects the shorter wording about a single dictionary.
    RawPayload payload;
    // The whole text, compared exactly, so escaping and padding count too: the key "A B" appears
    // as /A#20B and byte 1 as 0x01. The view does not own its text; the rows point at string
    // literals, which live as long as the program.
    std::string_view message;
    // Stored per row, not per kind, because the payload can change it. XrefOffsetWrong is a
    // Warning when the object was found elsewhere, at 520 in the example, and an Error when it is
    // nowhere in the file.
    Severity severity;
};

// One example of every kind, with every placeholder filled.
std::vector<KindExample> const kind_examples {
    {K::HeaderNotAtStart, payload::Number {5}, "the %PDF- header starts at byte 5 instead of byte 0",
        Severity::Warning},
    {K::StartxrefMissing, payload::None {}, "no usable startxref; xref sections were found by scanning",
        Severity::Warning},
    {K::StartxrefWrong, payload::StartxrefWrong {1000, true, 1004},
        "startxref records 1000 but the newest xref section starts at 1004", Severity::Warning},
    {K::StartxrefWrong, payload::StartxrefWrong {1000, false, 0},
        "startxref records 1000 but the file has no xref section", Severity::Error},
    {K::XrefRebuilt, payload::XrefRebuilt {2, 17},
        "xref data recovered by scanning the file: 2 section(s), 17 object(s)", Severity::Warning},
    {K::XrefSectionOffsetWrong, payload::SectionOffsetWrong {100, 103},
        "xref section recorded at 100 actually starts at 103", Severity::Warning},
    {K::XrefSectionInvalid, payload::Number {77}, "offset 77 does not point at an xref section; the chain stops here",
        Severity::Error},
    {K::XrefTableMalformed, payload::Text {"subsection header is not two integers"},
        "malformed xref table: subsection header is not two integers", Severity::Error},
    {K::XrefEntryMalformed, payload::EntryMalformed {EntryLayout::Separators, 3},
        "xref entry for object 3 is malformed: fields are not separated by a single space", Severity::Info},
    {K::XrefSubsectionShort, payload::SubsectionShort {0, 3, 2},
        "xref subsection starting at 0 declares 3 entries but has 2", Severity::Warning},
    {K::XrefDuplicateEntry, payload::ObjectNumber {5}, "object 5 has more than one entry in the same xref section",
        Severity::Info},
    {K::XrefStreamMalformed, payload::Text {"all /W widths are 0"}, "malformed xref stream: all /W widths are 0",
        Severity::Error},
    {K::XrefStreamBadEntryType, payload::BadEntryType {9, 3}, "xref stream entry for object 9 has unknown type 3",
        Severity::Warning},
    {K::PrevCycle, payload::Number {400}, "the /Prev chain returns to the section at 400", Severity::Error},
    {K::TrailerMissing, payload::None {}, "no readable trailer dictionary", Severity::Warning},
    {K::TrailerKeyMissing, payload::Text {"Root"}, "trailer has no /Root", Severity::Warning},
    {K::TrailerKeyInvalid, payload::Text {"Size"}, "trailer /Size has the wrong type", Severity::Warning},
    {K::TrailerSizeInconsistent, payload::SizeInconsistent {10, 11}, "trailer /Size is 10 but at least 11 is required",
        Severity::Warning},
    {K::XrefOffsetWrong, payload::XrefOffsetWrong {{7, 0}, 500, true, 520},
        "xref records object 7 0 R at offset 500 but it starts at 520", Severity::Warning},
    {K::XrefOffsetWrong, payload::XrefOffsetWrong {{7, 0}, 500, false, 0},
        "xref records object 7 0 R at offset 500 but it is nowhere in the file", Severity::Error},
    {K::ObjectNumberMismatch, payload::NumberMismatch {{4, 0}, {5, 1}},
        "xref entry for 4 0 R points at the header of 5 1 R", Severity::Warning},
    {K::StreamLengthWrong, payload::StreamLengthWrong {{4, 0}, 12, true, 10},
        "stream 4 0 R declares /Length 10 but has 12 data bytes before endstream", Severity::Warning},
    {K::StreamLengthWrong, payload::StreamLengthWrong {{4, 0}, 12, false, 0},
        "stream 4 0 R has no usable /Length; 12 data bytes before endstream", Severity::Warning},
    {K::StreamKeywordEol, payload::None {}, "the stream keyword is not followed by CRLF or LF", Severity::Info},
    {K::MissingEndstream, payload::None {}, "stream has no endstream keyword", Severity::Warning},
    {K::MissingEndobj, payload::None {}, "object has no endobj keyword", Severity::Warning},
    {K::EmptyObjectBody, payload::None {}, "object has no value", Severity::Info},
    {K::DuplicateDictKey, payload::Key {to_bytes("A B")}, "dictionary has more than one /A#20B key", Severity::Info},
    {K::DictKeyNotName, payload::None {}, "dictionary has a non-name where a key is expected", Severity::Error},
    {K::DictValueMissing, payload::Key {to_bytes("B")}, "dictionary key /B has no value", Severity::Error},
    {K::UnterminatedContainer, payload::Container {ContainerKind::Dictionary}, "dictionary is not closed",
        Severity::Error},
    {K::UnterminatedContainer, payload::Container {ContainerKind::Array}, "array is not closed", Severity::Error},
    {K::NestingTooDeep, payload::None {}, "arrays and dictionaries are nested too deeply", Severity::Error},
    {K::UnexpectedKeyword, payload::Text {"foo"}, "unexpected keyword `foo`", Severity::Error},
    {K::UnterminatedString, payload::None {}, "string is not closed", Severity::Error},
    {K::HexStringOddDigits, payload::None {}, "hexadecimal string has an odd number of digits; a trailing 0 is assumed",
        Severity::Info},
    {K::HexStringInvalidChar, payload::Byte {'G'}, "hexadecimal string contains byte 0x47", Severity::Warning},
    {K::HexStringInvalidChar, payload::Byte {1}, "hexadecimal string contains byte 0x01", Severity::Warning},
    {K::InvalidNameEscape, payload::None {}, "name has # not followed by two hexadecimal digits", Severity::Warning},
    {K::IntegerOverflow, payload::None {}, "integer does not fit in 64 bits; read as a real", Severity::Warning},
    {K::TrailingData, payload::Number {3}, "3 byte(s) of data after the last %%EOF", Severity::Info},
    {K::MissingEof, payload::None {}, "startxref is not followed by %%EOF", Severity::Warning},
    {K::UnreferencedObject, payload::Reference {{8, 0}}, "object 8 0 R is in the file body but in no xref section",
        Severity::Info},
    {K::FreeListBroken, payload::FreeListBroken {FreeListFault::Loop, 3},
        "free list at object 3: the free list contains a loop", Severity::Warning},
    {K::ObjstmMalformed, payload::ObjstmMalformed {{12, 0}, "/N or /First is missing or invalid"},
        "object stream 12 0 R is malformed: /N or /First is missing or invalid", Severity::Error},
    {K::ObjstmEncrypted, payload::Reference {{12, 0}}, "object stream 12 0 R is encrypted; its members cannot be read",
        Severity::Info},
    {K::ObjstmEntryMismatch, payload::ObjstmEntryMismatch {{12, 0}, 2, 30, true, 31},
        "xref expects object 30 at index 2 of object stream 12 0 R but the header has 31", Severity::Warning},
    {K::ObjstmEntryMismatch, payload::ObjstmEntryMismatch {{12, 0}, 9, 30, false, 0},
        "xref expects object 30 at index 9 of object stream 12 0 R but the header has no such index",
        Severity::Warning},
    {K::ObjstmMemberMalformed, payload::ObjstmMemberMalformed {4, {12, 0}},
        "member 4 of object stream 12 0 R is not a valid object", Severity::Error},
    {K::ObjstmContainerMissing, payload::ObjstmContainerMissing {12, {30, 0}},
        "object 30 0 R should be in object stream 12, which is missing", Severity::Error},
    {K::EncryptedContentUnreadable, payload::Text {"the empty user password does not open it"},
        "the file is encrypted and its strings and streams cannot be read: the empty user password does not open it",
        Severity::Warning},
    {K::TooManyDictKeys, payload::DictKeys {1, 100001, 100001, ObjRef {2, 0}},
        "object 2 0 R holds a dictionary of 100001 keys, more than the 100000 that a file's large dictionaries may "
        "hold; the file is not handed to the renderer",
        Severity::Error},
    {K::TooManyDictKeys, payload::DictKeys {1, 100001, 100001, std::nullopt},
        "a trailer has 100001 keys, more than the 100000 that a file's large dictionaries may hold; the file is not "
        "handed to the renderer",
        Severity::Error},
    {K::TooManyDictKeys, payload::DictKeys {3, 150000, 60000, ObjRef {7, 1}},
        "3 dictionaries of more than 4096 keys hold 150000 keys, more than the 100000 that a file's large "
        "dictionaries may hold; the file is not handed to the renderer (the largest, of 60000 keys, is in object 7 1 "
        "R)",
        Severity::Error},
    {K::TooManyDictKeys, payload::DictKeys {2, 120000, 60000, std::nullopt},
        "2 dictionaries of more than 4096 keys hold 120000 keys, more than the 100000 that a file's large "
        "dictionaries may hold; the file is not handed to the renderer (the largest, of 60000 keys, is a trailer)",
        Severity::Error},
};

// Adding a diagnostic kind means adding a row to the table as well: once raw_diagnostic_kind_count
// grows, the final check fails until the new kind has an example.
TEST(DiagnosticTest, EveryKindRendersItsMessage)
{
    std::set<RawDiagnosticKind> covered;
    for (auto const& c : kind_examples) {
        // The span stays empty because the expected texts depend on the kind and payload alone.
        RawDiagnostic const diagnostic {c.kind, c.payload, {}};
        // Names the kind in a failure. Rows of the same kind share this trace, so the message text
        // is what tells them apart.
        SCOPED_TRACE(diagnostic_code(c.kind));
        EXPECT_EQ(diagnostic_message(diagnostic), c.message);
        EXPECT_EQ(diagnostic_severity(diagnostic), c.severity);
        covered.insert(c.kind);
    }
    // Compares distinct kinds, not rows. The two StartxrefWrong rows count once, so extra examples
    // of one kind cannot hide another that has none.
    EXPECT_EQ(covered.size(), raw_diagnostic_kind_count);
}

// The codes also end up in the golden file of the corpus load test, so changing a spelling changes
// that file too.
TEST(DiagnosticTest, CodesAreDistinctKebabCase)
{
    // Holds views, so the text behind a code must outlive the call that returned it.
    std::set<std::string_view> codes;
    // Relies on the enumerators running from 0 to the count minus 1 without gaps, which is what
    // makes the cast below name a real kind.
    for (std::size_t i = 0; i < raw_diagnostic_kind_count; ++i) {
        auto const code = diagnostic_code(static_cast<RawDiagnosticKind>(i));
        // npos means that no character falls outside the list, so a capital, digit, underscore or
        // space fails here and the code is printed.
        EXPECT_EQ(code.find_first_not_of("abcdefghijklmnopqrstuvwxyz-"), std::string_view::npos) << code;
        codes.insert(code);
    }
    // A code shared by two kinds is stored once, which leaves the set one short of the count.
    EXPECT_EQ(codes.size(), raw_diagnostic_kind_count);
    // Two exact spellings are pinned, because the loop above would accept a different lower-case
    // wording.
    EXPECT_EQ(diagnostic_code(K::HeaderNotAtStart), "header-not-at-start");
    EXPECT_EQ(diagnostic_code(K::ObjstmContainerMissing), "objstm-container-missing");
}

// Where a payload carries two numbers or references, the expected object is the one the finding is
// about, which is not always the first field.
TEST(DiagnosticTest, ObjectOfTheKindsThatNameOne)
{
    // The result is 4 0, the object the xref entry was for, not 5 1, whose header was found there.
    // The parentheses around ObjRef keep the macro from splitting its arguments at the comma
    // inside the braces.
    EXPECT_EQ(
        diagnostic_object({K::ObjectNumberMismatch, payload::NumberMismatch {{4, 0}, {5, 1}}, {}}), (ObjRef {4, 0}));
    // The container, 12, is what is missing, so the finding belongs to the object that should have
    // been in it, 30 0.
    EXPECT_EQ(diagnostic_object({K::ObjstmContainerMissing, payload::ObjstmContainerMissing {12, {30, 0}}, {}}),
        (ObjRef {30, 0}));
    // Here the 4 is the member's position in the stream, not an object number, so the container 12
    // 0 is reported.
    EXPECT_EQ(diagnostic_object({K::ObjstmMemberMalformed, payload::ObjstmMemberMalformed {4, {12, 0}}, {}}),
        (ObjRef {12, 0}));
    EXPECT_EQ(diagnostic_object({K::TooManyDictKeys, payload::DictKeys {1, 100001, 100001, ObjRef {2, 0}}, {}}),
        (ObjRef {2, 0}));
    // Without a reference the large dictionary is a trailer, which belongs to no numbered object,
    // so the result is empty.
    EXPECT_FALSE(diagnostic_object({K::TooManyDictKeys, payload::DictKeys {1, 100001, 100001, std::nullopt}, {}}));
    // The 3 counts trailing bytes and must not be taken for object 3.
    EXPECT_FALSE(diagnostic_object({K::TrailingData, payload::Number {3}, {}}));
}

} // namespace
} // namespace quorven::raw

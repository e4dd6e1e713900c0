/*
 * Exercises the walk from the newest cross-reference section to the oldest, and the repairs it
 * makes when pointers are wrong or absent. Most cases build a file in memory, pass it to read(),
 * and compare the revisions and the exact list of findings. Files come from PdfBuilder, which can
 * damage chosen parts and report where it wrote them, or from FileText, where the bytes are put
 * together by hand. The last two tests address the candidate list used for repairs directly,
 * without a full load.
 */
#include "xref/chain.h"

#include "scan.h"
#include "xref/startxref.h"
#include "xref_fixtures.h"

#include <quorven/testing/pdf_builder.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorven::raw {
namespace {

using testkit::PdfBuilder;
using testkit::PrevTarget;
using testkit::XrefForm;
using xref_fixtures::count_kind;
using xref_fixtures::FileText;
using xref_fixtures::find_kind;
using xref_fixtures::kinds;
using xref_fixtures::table_text;
using Kind = RawDiagnosticKind;

// Keeps the findings next to the chain they belong to, so one call to read() gives a test both.
struct Loaded {
    chain::ChainResult chain;
    RawDiagnostics diagnostics;
};

// Step 3 of the load, as the loader runs it.
Loaded read(ByteView bytes)
{
    Loaded loaded;
    ScannedHeaders const scanned = scan::scan_object_headers(bytes);
    // The variable hides the namespace of the same name from here on. The initializer still
    // compiles, because a name in front of `::` is looked up among namespaces and types.
    auto const startxref = startxref::find_startxref(bytes);
    loaded.chain = chain::read_revisions(bytes, scanned, startxref, loaded.diagnostics);
    return loaded;
}

std::vector<std::uint64_t> starts(std::vector<Revision> const& revisions)
{
    std::vector<std::uint64_t> result;
    for (Revision const& revision : revisions) {
        result.push_back(revision.start);
    }
    return result;
}

// A builder file with `count` revisions of the given form, each adding one
// object.
PdfBuilder updates(XrefForm form, std::size_t count)
{
    // The minimal file already is the first revision, so the loop adds count - 1 more. With a
    // count of 3 the updates add objects 11 and 12, clear of the low numbers the minimal file
    // uses.
    PdfBuilder builder = PdfBuilder::minimal();
    builder.set_xref_form(form);
    for (std::size_t i = 1; i < count; ++i) {
        builder.begin_revision();
        builder.set_xref_form(form);
        builder.add_object(static_cast<std::uint32_t>(10 + i), "(update)");
    }
    return builder;
}

TEST(ChainTest, SoundFilesGiveEveryRevisionOldestFirst)
{
    struct Case {
        char const* name;
        XrefForm form;
    };
    Case const cases[] = {{"tables", XrefForm::Table}, {"streams", XrefForm::Stream}, {"hybrid", XrefForm::Hybrid}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        PdfBuilder builder = updates(c.form, 3);
        Bytes const bytes = builder.build();
        Loaded const loaded = read(bytes);
        // A sound file must give no findings at all, whichever form its sections have.
        EXPECT_TRUE(loaded.diagnostics.empty()) << loaded.diagnostics.size();
        std::vector<Revision> const& revisions = loaded.chain.revisions;
        ASSERT_EQ(revisions.size(), 3u);
        for (std::size_t i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(revisions[i].index, i);
            // The builder numbers its revisions in writing order, so equal indexes on both sides
            // prove that the chain, although walked from the newest end, is returned oldest first.
            EXPECT_EQ(revisions[i].start, builder.xref_offset(i));
            EXPECT_EQ(revisions[i].end, builder.revision_layout(i).section.end);
            EXPECT_TRUE(revisions[i].trailer.has_value());
            // A hybrid revision counts as a table: its stream is a companion of the table and does
            // not change the kind of the section.
            EXPECT_EQ(std::holds_alternative<SectionStream>(revisions[i].kind), c.form == XrefForm::Stream);
            EXPECT_FALSE(revisions[i].entries.empty());
        }
        if (c.form == XrefForm::Hybrid) {
            // In merge order: the chain is walked from the newest section.
            std::vector<std::uint64_t> expected;
            // Counts down 2, 1, 0. The test is made before the decrement, so the unsigned index is
            // not used after it wraps.
            for (std::size_t i = 3; i-- > 0;) {
                expected.push_back(builder.revision_layout(i).xref_stream->start);
            }
            EXPECT_EQ(loaded.chain.xref_stream_offsets, expected);
        } else {
            EXPECT_TRUE(loaded.chain.xref_stream_offsets.empty());
        }
    }
}

TEST(ChainTest, StartxrefRepairs)
{
    // "startxref" one byte early points at the line feed before "xref".
    {
        PdfBuilder builder = PdfBuilder::minimal();
        // Reading a section skips leading white-space, so the section is found all the same. The
        // recorded value must still be reported, as it is not the section's own offset.
        builder.shift_startxref(-1);
        Bytes const bytes = builder.build();
        Loaded const loaded = read(bytes);
        ASSERT_EQ(kinds(loaded.diagnostics), std::vector {Kind::StartxrefWrong});
        auto const& wrong = std::get<payload::StartxrefWrong>(loaded.diagnostics[0].payload);
        EXPECT_EQ(wrong.recorded, builder.xref_offset(0) - 1);
        EXPECT_TRUE(wrong.found);
        EXPECT_EQ(wrong.actual, builder.xref_offset(0));
        // The finding covers the keyword through the last digit, so both ends are compared with
        // the builder's layout.
        EXPECT_EQ(loaded.diagnostics[0].span.start, builder.revision_layout(0).startxref->keyword);
        EXPECT_EQ(loaded.diagnostics[0].span.end, builder.revision_layout(0).startxref->value_span.end);
        EXPECT_EQ(loaded.chain.revisions.size(), 1u);
    }
    // "startxref" names the "%%EOF" line: the last candidate is used.
    {
        FileText file;
        file.add("%PDF-1.4\n");
        std::uint64_t const object = file.add_object(1, "<< /Type /Catalog >>");
        std::uint64_t const table = file.add(table_text(0, {object}, "/Size 2 /Root 1 0 R"));
        std::uint64_t const eof = file.add("startxref\n");
        // `startxref` and its line feed take ten bytes, the number three and its line feed one,
        // which puts `%%EOF` 14 bytes after `eof`. This holds as long as the offset has three
        // digits.
        file.add(std::to_string(eof + 14) + "\n%%EOF\n");
        Loaded const loaded = read(file.bytes());
        ASSERT_EQ(kinds(loaded.diagnostics), std::vector {Kind::StartxrefWrong});
        auto const& wrong = std::get<payload::StartxrefWrong>(loaded.diagnostics[0].payload);
        EXPECT_TRUE(wrong.found);
        // The table is the one place in this file where a section can start, so the repair has to
        // choose it.
        EXPECT_EQ(wrong.actual, table);
        ASSERT_EQ(loaded.chain.revisions.size(), 1u);
        // The entries are the one for object 0 and the one for object 1, matching /Size 2.
        EXPECT_EQ(loaded.chain.revisions[0].entries.size(), 2u);
    }
}

TEST(ChainTest, NoUsableStartxrefRebuildsFromEverySection)
{
    // Breaks apply to the revision being written, so each one loses its own.
    PdfBuilder builder = PdfBuilder::minimal();
    builder.omit_startxref();
    builder.begin_revision();
    builder.add_object(11, "(one)");
    builder.omit_startxref();
    builder.begin_revision();
    // The last revision is a stream so that the rebuild has to collect both forms of section.
    builder.set_xref_form(XrefForm::Stream);
    builder.add_object(12, "(two)");
    builder.omit_startxref();
    Bytes const bytes = builder.build();
    Loaded const loaded = read(bytes);
    // The order matters here: the missing pointer is reported first, and the summary of the
    // rebuild comes after it.
    ASSERT_EQ(kinds(loaded.diagnostics), (std::vector {Kind::StartxrefMissing, Kind::XrefRebuilt}));
    // There is no keyword to point at, so the finding has an empty span at the end of the file.
    EXPECT_EQ(loaded.diagnostics[0].span, (Span {bytes.size(), bytes.size()}));
    auto const& rebuilt = std::get<payload::XrefRebuilt>(loaded.diagnostics[1].payload);
    EXPECT_EQ(rebuilt.sections, 3u);
    // Objects 0 to 3, 11, 12 and the stream's own number.
    EXPECT_EQ(rebuilt.objects, 7u);
    // The sections are put in file order, which makes the one written last the newest revision.
    EXPECT_EQ(starts(loaded.chain.revisions),
        (std::vector {builder.xref_offset(0), builder.xref_offset(1), builder.xref_offset(2)}));
    EXPECT_EQ(loaded.chain.revisions[2].index, 2u);
}

TEST(ChainTest, SyntheticSectionFromObjectHeaders)
{
    struct Case {
        char const* name;
        std::string tail;
        bool trailer;
    };
    // Both tails point at offset 3, inside the header line, and the file has no cross-reference
    // section at all. The entries can thus come from the object headers alone; the cases differ in
    // whether a trailer dictionary can still be found.
    Case const cases[] = {
        {"no trailer keyword", "startxref\n3\n%%EOF\n", false},
        {"a trailer keyword", "trailer\n<< /Root 1 0 R >>\nstartxref\n3\n%%EOF\n", true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        FileText file;
        file.add("%PDF-1.4\n");
        std::uint64_t const first_two = file.add_object(2, "(old)");
        std::uint64_t const one = file.add_object(1, "(one)");
        // Written by hand to give the second copy of object 2 a generation of 5, which shows below
        // which of the two headers was used.
        std::uint64_t const second_two = file.add("2 5 obj\n(new)\nendobj\n");
        file.add(c.tail);
        Loaded const loaded = read(file.bytes());
        std::vector<Kind> expected = {Kind::StartxrefWrong};
        if (!c.trailer) {
            expected.push_back(Kind::TrailerMissing);
        }
        expected.push_back(Kind::XrefRebuilt);
        ASSERT_EQ(kinds(loaded.diagnostics), expected);
        // There is no section to put in place of the recorded offset, so the finding must say that
        // none was found.
        EXPECT_FALSE(std::get<payload::StartxrefWrong>(loaded.diagnostics[0].payload).found);
        auto const& rebuilt = std::get<payload::XrefRebuilt>(loaded.diagnostics.back().payload);
        // The synthetic section is not counted, as this number covers sections that exist in the
        // file. Two objects are counted although there are three headers, because object 2 appears
        // twice.
        EXPECT_EQ(rebuilt.sections, 0u);
        EXPECT_EQ(rebuilt.objects, 2u);

        ASSERT_EQ(loaded.chain.revisions.size(), 1u);
        Revision const& revision = loaded.chain.revisions[0];
        // A section made up from headers has no place in the file, so both of its offsets stay 0.
        EXPECT_EQ(revision.start, 0u);
        EXPECT_EQ(revision.end, 0u);
        EXPECT_EQ(revision.trailer.has_value(), c.trailer);
        // The last header of each number, in file order.
        ASSERT_EQ(revision.entries.size(), 2u);
        // Object 1 comes first although the old copy of object 2 precedes it: the order follows
        // the headers that were kept.
        EXPECT_EQ(revision.entries[0].number, 1u);
        EXPECT_EQ(revision.entries[0].in_use()->offset, one);
        EXPECT_EQ(revision.entries[1].number, 2u);
        EXPECT_EQ(revision.entries[1].generation, 5);
        EXPECT_EQ(revision.entries[1].in_use()->offset, second_two);
        // The span covers the header `2 5 obj`, which is seven bytes long.
        EXPECT_EQ(*revision.entries[1].span, (Span {second_two, second_two + 7}));
        // Makes sure the two copies lie at different offsets; otherwise the offset check above
        // could not tell them apart.
        EXPECT_NE(first_two, second_two);
    }
}

TEST(ChainTest, EmptyFileGivesOneEmptySyntheticRevision)
{
    std::string const text = "%PDF-1.4\n";
    Loaded const loaded = read(as_bytes(text));
    // Even a file with no objects gives one revision rather than an empty list.
    ASSERT_EQ(loaded.chain.revisions.size(), 1u);
    EXPECT_TRUE(loaded.chain.revisions[0].entries.empty());
    EXPECT_EQ(
        kinds(loaded.diagnostics), (std::vector {Kind::StartxrefMissing, Kind::TrailerMissing, Kind::XrefRebuilt}));
}

// A file of sections, each "xref 0 0 trailer << /Prev P >>"; `prev` gives
// each section's /Prev text from the offsets of the sections before it.
struct Sections {
    FileText file;
    // The offset of each section's `xref` keyword, in writing order.
    std::vector<std::uint64_t> offsets;
    // Holds a position for those sections that have a /Prev. When the first section has none,
    // index 0 belongs to the second section.
    std::vector<std::uint64_t> prev_value_starts;
};

enum class Startxref : std::uint8_t { Newest, None };

// Every section is an empty table, so a file of thousands stays small and its findings concern the
// links between sections alone. `count` must be at least 1 when a `startxref` is written, since it
// names the last section.
template<typename PrevText>
Sections sections(std::size_t count, PrevText prev, Startxref startxref = Startxref::Newest)
{
    Sections result;
    result.file.add("%PDF-1.4\n");
    for (std::size_t i = 0; i < count; ++i) {
        result.offsets.push_back(result.file.add("xref\n0 0\ntrailer\n<< /Size 1 "));
        // The section's own offset is already in the list when `prev` is called: offsets[i] is the
        // section being written and offsets[i - 1] the one before it. An empty text leaves /Prev
        // out.
        std::string const value = prev(result.offsets, i);
        if (!value.empty()) {
            result.file.add("/Prev ");
            result.prev_value_starts.push_back(result.file.add(value));
        }
        result.file.add(" >>\n");
    }
    if (startxref == Startxref::Newest) {
        result.file.add("startxref\n" + std::to_string(result.offsets.back()) + "\n%%EOF\n");
    }
    return result;
}

TEST(ChainTest, PrevRepairs)
{
    // Two linked sections are built for each case and just the /Prev of the newer one varies.
    // `revisions` is the length of chain expected after any repair.
    struct Case {
        char const* name;
        // /Prev of the second section, from the first section's offset.
        std::string (*prev)(std::uint64_t first);
        std::size_t revisions;
        std::vector<Kind> diagnostics;
        std::uint64_t recorded = 0;
        bool actual_is_first = true;
    };
    // The header line is 9 bytes, so the first section starts at 9; without a /Prev it is 32 bytes
    // long, so the second starts at 41. Thus first - 1 is the line feed at 8, first + 6 is the
    // space inside `0 0` at 15, and first + 32 is the second section itself. For the values past
    // the end, the nearer section at 41 is already visited, so the repair has to go to 9.
    Case const cases[] = {
        {"exact", [](std::uint64_t first) { return std::to_string(first); }, 2, {}},
        {"into the white-space before xref", [](std::uint64_t first) { return std::to_string(first - 1); }, 2,
            {Kind::XrefSectionOffsetWrong}},
        {"into the middle of the section", [](std::uint64_t first) { return std::to_string(first + 6); }, 2,
            {Kind::XrefSectionOffsetWrong}},
        {"negative", [](std::uint64_t) { return std::string("-1"); }, 2, {Kind::XrefSectionOffsetWrong}},
        {"past the end", [](std::uint64_t) { return std::string("99999999"); }, 2, {Kind::XrefSectionOffsetWrong}},
        {"huge", [](std::uint64_t) { return std::string("9223372036854775807"); }, 2, {Kind::XrefSectionOffsetWrong}},
        {"itself", [](std::uint64_t first) { return std::to_string(first + 32); }, 1, {Kind::PrevCycle}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Sections const s = sections(2, [&](std::vector<std::uint64_t> const& offsets, std::size_t i) {
            return i == 0 ? std::string() : c.prev(offsets[0]);
        });
        Loaded const loaded = read(s.file.bytes());
        EXPECT_EQ(kinds(loaded.diagnostics), c.diagnostics);
        ASSERT_EQ(loaded.chain.revisions.size(), c.revisions);
        // The newest revision is the section that `startxref` names, whatever happens to its link.
        EXPECT_EQ(loaded.chain.revisions.back().start, s.offsets[1]);
        if (c.revisions == 2) {
            EXPECT_EQ(loaded.chain.revisions[0].start, s.offsets[0]);
        }
        // Whether this finding must be there was settled by the comparison of kinds above; here
        // its details are checked when it is.
        if (RawDiagnostic const* wrong = find_kind(loaded.diagnostics, Kind::XrefSectionOffsetWrong)) {
            EXPECT_EQ(std::get<payload::SectionOffsetWrong>(wrong->payload).actual, s.offsets[0]);
            // The span is that of the /Prev number. Index 0 is the second section's value, because
            // the first section wrote none.
            EXPECT_EQ(wrong->span.start, s.prev_value_starts[0]);
        }
    }
}

TEST(ChainTest, PrevPayloads)
{
    // /Prev -1 with a candidate at offset 9: repaired as (0, 9).
    {
        Sections const s = sections(2, [](std::vector<std::uint64_t> const&, std::size_t i) {
            return i == 0 ? std::string() : std::string("-1");
        });
        // The length of `%PDF-1.4` with its line feed. It is asserted because the expected payload
        // below spells the number out.
        ASSERT_EQ(s.offsets[0], 9u);
        Loaded const loaded = read(s.file.bytes());
        ASSERT_EQ(loaded.diagnostics.size(), 1u);
        auto const& wrong = std::get<payload::SectionOffsetWrong>(loaded.diagnostics[0].payload);
        // The payload holds an unsigned offset, so a negative /Prev is recorded as 0.
        EXPECT_EQ(wrong.recorded, 0u);
        EXPECT_EQ(wrong.actual, 9u);
    }
    // /Prev past the end with no candidate below the only section.
    {
        PdfBuilder builder = PdfBuilder::minimal();
        // The one section in the file has been visited by then, so it cannot serve as a
        // replacement. The link is reported as invalid instead of repaired, and the chain ends
        // with one revision.
        builder.set_prev(PrevTarget::Value, 99999999);
        Bytes const bytes = builder.build();
        Loaded const loaded = read(bytes);
        ASSERT_EQ(kinds(loaded.diagnostics), std::vector {Kind::XrefSectionInvalid});
        EXPECT_EQ(std::get<payload::Number>(loaded.diagnostics[0].payload).value, 99999999u);
        EXPECT_EQ(loaded.diagnostics[0].span, *builder.trailer_value_span(0, "Prev"));
        EXPECT_EQ(loaded.chain.revisions.size(), 1u);
    }
    // Two sections whose /Prev point at each other.
    {
        PdfBuilder builder = PdfBuilder::minimal();
        // Names a revision that does not exist yet at this point; it is added just below. The
        // newer revision links to the older one by default, which closes the loop.
        builder.set_prev(PrevTarget::Revision, 1);
        builder.begin_revision();
        builder.add_object(11, "(one)");
        Bytes const bytes = builder.build();
        Loaded const loaded = read(bytes);
        ASSERT_EQ(kinds(loaded.diagnostics), std::vector {Kind::PrevCycle});
        // The payload is the offset that came up a second time: the walk goes from revision 1 to
        // revision 0, whose /Prev leads back to 1.
        EXPECT_EQ(std::get<payload::Number>(loaded.diagnostics[0].payload).value, builder.xref_offset(1));
        // The cycle stops the walk but drops neither of the sections already read.
        EXPECT_EQ(loaded.chain.revisions.size(), 2u);
    }
    // /Prev into an object of the older revision: the nearest candidate.
    {
        PdfBuilder builder = PdfBuilder::minimal();
        builder.begin_revision();
        builder.add_object(11, "(one)");
        builder.set_prev(PrevTarget::Garbage);
        Bytes const bytes = builder.build();
        Loaded const loaded = read(bytes);
        ASSERT_EQ(kinds(loaded.diagnostics), std::vector {Kind::XrefSectionOffsetWrong});
        EXPECT_EQ(std::get<payload::SectionOffsetWrong>(loaded.diagnostics[0].payload).actual, builder.xref_offset(0));
        EXPECT_EQ(starts(loaded.chain.revisions), (std::vector {builder.xref_offset(0), builder.xref_offset(1)}));
    }
}

TEST(ChainTest, HybridMergeFaults)
{
    struct Case {
        char const* name;
        std::string xref_stm;
        std::uint64_t payload;
    };
    FileText file;
    file.add("%PDF-1.4\n");
    // This table is not linked by any /Prev, so /XRefStm is the one way it could be reached.
    std::uint64_t const other_table = file.add(table_text(0, {}, "/Size 1"));
    std::string const other = std::to_string(other_table);
    Case const cases[] = {
        {"negative", "-5", 0},
        {"another table", other, other_table},
        {"nothing there", "3", 3},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case extends its own copy, so the offsets taken from the shared part stay valid.
        FileText copy = file;
        std::uint64_t const table = copy.add("xref\n0 0\ntrailer\n<< /Size 1 /XRefStm ");
        std::uint64_t const value = copy.add(c.xref_stm);
        copy.add(" >>\nstartxref\n" + std::to_string(table) + "\n%%EOF\n");
        Loaded const loaded = read(copy.bytes());
        // A bad /XRefStm is reported and dropped. Unlike a bad /Prev, it is not moved to the
        // nearest candidate, and a sound table at that offset is refused because a stream is
        // required there.
        ASSERT_EQ(kinds(loaded.diagnostics), std::vector {Kind::XrefSectionInvalid});
        // The value -5 is reported as 0, since the payload is unsigned.
        EXPECT_EQ(std::get<payload::Number>(loaded.diagnostics[0].payload).value, c.payload);
        EXPECT_EQ(loaded.diagnostics[0].span, (Span {value, value + c.xref_stm.size()}));
        EXPECT_TRUE(loaded.chain.xref_stream_offsets.empty());
    }
}

TEST(ChainTest, HybridEntriesFollowTheTables)
{
    PdfBuilder builder = PdfBuilder::minimal();
    builder.set_xref_form(XrefForm::Hybrid);
    // Objects 6 and 7 exist just inside object stream 5. A table entry cannot describe that, so
    // they must come from the companion stream.
    builder.add_object_stream(5, {{6, "(six)"}, {7, "(seven)"}});
    Bytes const bytes = builder.build();
    Loaded const loaded = read(bytes);
    EXPECT_TRUE(loaded.diagnostics.empty());
    ASSERT_EQ(loaded.chain.revisions.size(), 1u);
    std::vector<XrefEntry> const& entries = loaded.chain.revisions[0].entries;
    // The table's entries keep spans; the stream's rows come after, without.
    ASSERT_FALSE(entries.empty());
    EXPECT_TRUE(entries.front().span.has_value());
    EXPECT_FALSE(entries.back().span.has_value());
    std::size_t compressed = 0;
    for (XrefEntry const& entry : entries) {
        compressed += entry.compressed() ? 1u : 0u;
    }
    // The two compressed entries are those of objects 6 and 7.
    EXPECT_EQ(compressed, 2u);
    ASSERT_EQ(loaded.chain.xref_stream_offsets.size(), 1u);
    EXPECT_EQ(loaded.chain.xref_stream_offsets[0], builder.revision_layout(0).xref_stream->start);
}

TEST(ChainTest, LongChainsAreCapped)
{
    // How long the chain and the repair take is measured in bench/.
    // 12000 sections, each pointing at the one before: 10000 are kept.
    auto const link_before = [](std::vector<std::uint64_t> const& offsets, std::size_t i) {
        return i == 0 ? std::string() : std::to_string(offsets[i - 1]);
    };
    // The walk starts at the newest section, so the 2000 sections cut off are the oldest, and the
    // first revision kept is the section at index 2000. Reaching the cap along sound links gives
    // no finding.
    Sections const sound = sections(12000, link_before);
    Loaded const loaded = read(sound.file.bytes());
    EXPECT_TRUE(loaded.diagnostics.empty());
    ASSERT_EQ(loaded.chain.revisions.size(), chain::max_sections);
    EXPECT_EQ(loaded.chain.revisions.back().start, sound.offsets.back());
    EXPECT_EQ(loaded.chain.revisions.front().start, sound.offsets[12000 - chain::max_sections]);

    // 5000 sections whose /Prev all point one byte into the section before:
    // every link is repaired by the nearest candidate.
    Sections const broken = sections(5000, [](std::vector<std::uint64_t> const& offsets, std::size_t i) {
        return i == 0 ? std::string() : std::to_string(offsets[i - 1] + 1);
    });
    Loaded const repaired = read(broken.file.bytes());
    EXPECT_EQ(repaired.chain.revisions.size(), 5000u);
    // One less than the number of sections, because the oldest has no /Prev to repair.
    EXPECT_EQ(count_kind(repaired.diagnostics, Kind::XrefSectionOffsetWrong), 4999u);
    EXPECT_EQ(repaired.chain.revisions.front().start, broken.offsets.front());

    // Without "startxref" the rebuild keeps the newest 10000 sections and
    // says how many older ones it left out.
    Sections const unpointed = sections(12000, link_before, Startxref::None);
    // The links are sound here but have no starting point, so the sections are collected by
    // scanning. The same cap applies, again in favour of the newest.
    Loaded const rebuilt = read(unpointed.file.bytes());
    ASSERT_EQ(rebuilt.chain.revisions.size(), chain::max_sections);
    EXPECT_EQ(rebuilt.chain.revisions.front().start, unpointed.offsets[12000 - chain::max_sections]);
    RawDiagnostic const* summary = find_kind(rebuilt.diagnostics, Kind::XrefRebuilt);
    ASSERT_NE(summary, nullptr);
    auto const& counts = std::get<payload::XrefRebuilt>(summary->payload);
    EXPECT_EQ(counts.sections, chain::max_sections);
    EXPECT_EQ(counts.left_out, 12000 - chain::max_sections);
    // The sections are empty subsections, hence 0 objects. The full text is compared because the
    // part about older sections depends on the left-out count.
    EXPECT_EQ(diagnostic_message(*summary),
        "xref data recovered by scanning the file: 10000 section(s), 0 object(s); 2000 older section(s) were left "
        "out, since at most 10000 are kept");
}

TEST(ChainTest, NearestUnvisitedCandidate)
{
    // Candidates at 10, 20, 30 and 40 ("xref" with white-space around).
    std::string text(50, ' ');
    for (std::size_t at : {10u, 20u, 30u, 40u}) {
        // Replaces four spaces with four letters, so the length stays 50 and the later offsets do
        // not move.
        text.replace(at, 4, "xref");
    }
    // Left empty: no object headers are offered, so the list comes from the `xref` keywords alone.
    ScannedHeaders const scanned;
    struct Case {
        char const* name;
        std::vector<std::uint64_t> visited;
        std::uint64_t target;
        std::optional<std::uint64_t> expected;
    };
    // For target 22 the distances are 2 to 20 and 8 to 30, so 20 is taken; 25 is five away from
    // both, and the lower wins. With 20 and 30 visited, target 24 compares 14 to 10 with 16 to 40
    // and takes 10.
    Case const cases[] = {
        {"exact", {}, 30, 30},
        {"nearest above", {}, 28, 30},
        {"nearest below", {}, 22, 20},
        {"tie takes the lower", {}, 25, 20},
        {"above the pointing section", {30}, 36, 40},
        {"visited skipped", {20, 30}, 24, 10},
        {"visited run skipped upwards", {10, 20, 30}, 12, 40},
        {"visited run skipped downwards", {20, 30, 40}, 45, 10},
        {"all visited", {10, 20, 30, 40}, 25, std::nullopt},
        {"target before everything", {}, 0, 10},
        {"target past everything", {}, ~std::uint64_t {0}, 40},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // A new object for each case, since a visit mark would otherwise carry over to the next.
        chain::Candidates candidates(as_bytes(text), scanned);
        // Visits recorded before the list exists count as well.
        for (std::uint64_t start : c.visited) {
            candidates.mark_visited(start);
        }
        // Visited offsets stay in the list; the marks affect the search alone.
        EXPECT_EQ(candidates.offsets(), (std::vector<std::uint64_t> {10, 20, 30, 40}));
        EXPECT_EQ(candidates.nearest_unvisited(c.target), c.expected);
        // Asking twice gives the same answer (path compression is invisible).
        EXPECT_EQ(candidates.nearest_unvisited(c.target), c.expected);
    }
}

TEST(ChainTest, CandidateOffsets)
{
    struct Case {
        char const* name;
        std::string text;
        std::vector<std::uint64_t> expected;
    };
    // The header and `<<` take ten bytes and the spaces 1020, so the name starts 1030 bytes after
    // the header, beyond the distance within which it counts.
    std::string const far = "1 0 obj\n<<" + std::string(1020, ' ') + "/XRef >>";
    // A bare keyword needs white-space on both sides, which rules out the start and end of the
    // file, `startxref`, and a following `<<`. An object header counts when /XRef comes soon after
    // it and before `stream`; the match is by prefix, so /XRefStm passes. In the last text the
    // header is at 0 and the keyword at 15, found in separate passes and returned in one sorted
    // list.
    Case const cases[] = {
        {"xref between white-space", " xref\n", {1}},
        {"xref at offset 0", "xref\n", {}},
        {"xref at the end", " xref", {}},
        {"startxref", "startxref\n", {}},
        {"xref before a delimiter", " xref<<", {}},
        {"stream header", "x\n4 0 obj\n<< /Type /XRef >>\nstream\n", {2}},
        {"XRef after stream", "4 0 obj\n<< /Length 5 >>\nstream\n/XRef\n", {}},
        {"XRefStm counts too", "4 0 obj << /XRefStm 5 >>", {0}},
        {"XRef too far", far, {}},
        {"sorted across both passes", "4 0 obj /XRef\n xref \n", {0, 15}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        ScannedHeaders const scanned = scan::scan_object_headers(as_bytes(c.text));
        // A candidate is a place where a section may start, not a section that was read, so these
        // fragments need not be complete.
        EXPECT_EQ(chain::xref_candidates(as_bytes(c.text), scanned), c.expected);
    }
}

} // namespace
} // namespace quorven::raw

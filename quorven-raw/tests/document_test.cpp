/*
 * Loads PDF files built in memory, sound or damaged in a chosen way, and checks what
 * document::load reports and which objects can be read afterwards. Most tests follow one path: a
 * PdfBuilder or a hand-written string yields bytes, load_ok turns them into a RawDocument, and its
 * findings, live objects or single objects are compared with the expected outcome. Where qpdf is
 * installed, its object list serves as a second opinion on what is in use. The later tests feed
 * inputs sized around fixed caps, so those sizes and the reader's limits have to change together.
 * The tests hold no shared state and do not depend on their order.
 */
#include <quorven/raw/document.h>

#include <quorven/raw/text.h>
#include <quorven/testing/corpus.h>
#include <quorven/testing/pdf_builder.h>
#include <quorven/testing/process.h>
#include <quorven/testing/qpdf.h>
#include <quorven/testing/scratch_dir.h>

#include "xref_fixtures.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <zlib.h>

namespace quorven::raw {

// Readable failures for the capped-stream records.
void PrintTo(CappedStream const& capped, std::ostream* out)
{
    *out << (capped.kind == StructureStream::XrefStream ? "cross-reference stream " : "object stream ")
         << object::write_reference(capped.object)
         << (capped.limit == StreamLimit::DecodedSize ? " (decoded size)" : " (kept object streams)");
}

namespace {

using testkit::PdfBuilder;
using testkit::PrevTarget;
using testkit::XrefForm;
using xref_fixtures::count_kind;
using xref_fixtures::find_kind;

// Loads bytes that are expected to load. A failed load is recorded as a test failure, but the
// caller still gets an empty RawDocument, because a function that returns a value cannot use the
// fatal ASSERT macros. Callers therefore check sizes, or use at(), before they index into
// revisions or diagnostics.
RawDocument load_ok(Bytes bytes, document::BodyReading bodies = document::BodyReading::Parsed)
{
    auto loaded = document::load(share_bytes(std::move(bytes)), bodies);
    EXPECT_TRUE(loaded.has_value());
    return loaded ? std::move(*loaded) : RawDocument {};
}

// Keeps the order and the repeats of raw.diagnostics, so a test that compares the whole vector
// also checks the order of the findings and that there are no others.
std::vector<std::string_view> codes_of(RawDocument const& raw)
{
    std::vector<std::string_view> codes;
    for (auto const& diagnostic : raw.diagnostics) {
        codes.push_back(diagnostic_code(diagnostic.kind));
    }
    return codes;
}

// One line per finding with its code, byte range and message. It is mostly failure output, but
// expect_kept_objects_as_read also compares two of these texts to show that two loads reported the
// same findings.
std::string codes_text(RawDocument const& raw)
{
    std::string text;
    for (auto const& diagnostic : raw.diagnostics) {
        text += fmt::format("{} [{}..{}]: {}\n", diagnostic_code(diagnostic.kind), diagnostic.span.start,
            diagnostic.span.end, diagnostic_message(diagnostic));
    }
    return text;
}

// The objects qpdf finds in use (plain or compressed), with its own repair.
std::optional<std::set<ObjRef>> qpdf_objects(Bytes const& bytes)
{
    // Every way of getting no answer from qpdf, be it a missing tool, a failed write or a failed
    // listing, returns nullopt. Callers then skip the comparison, so the suite still passes on a
    // machine without qpdf, with fewer checks.
    if (!testkit::has_tool("qpdf")) {
        return std::nullopt;
    }
    // The directory object has to outlive the qpdf run below, which reads the fixture from it by
    // path.
    testkit::ScratchDir const dir("quorven-doc");
    auto const path = dir.file("fixture.pdf");
    if (!testkit::write_file(path, bytes)) {
        return std::nullopt;
    }
    auto const listed = testkit::qpdf_show_xref(path);
    if (!listed) {
        return std::nullopt;
    }
    std::set<ObjRef> objects;
    for (auto const& entry : *listed) {
        // The cast is needed because braces do not allow a narrowing conversion to the 16-bit
        // generation.
        objects.insert({entry.number, static_cast<std::uint16_t>(entry.generation)});
    }
    return objects;
}

// A set makes the comparison with qpdf's list independent of the order in which either side names
// the objects.
std::set<ObjRef> live_set(RawDocument const& raw)
{
    auto const live = document::live_object_refs(raw);
    return {live.begin(), live.end()};
}

// The baseline for the damage tests: the same minimal file, with its cross-reference data written
// in three forms, must load without a single finding. If this fails, an unexpected code in another
// test may come from the builder or the loader and not from the damage.
TEST(DocumentLoadTest, SoundFilesLoadClean)
{
    struct Case {
        std::string_view name;
        XrefForm form;
    };
    Case const cases[] = {{"table", XrefForm::Table}, {"stream", XrefForm::Stream}, {"hybrid", XrefForm::Hybrid}};
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto builder = PdfBuilder::minimal();
        builder.add_object_stream(10, {{11, "<< /Kind /Member >>"}, {12, "42"}});
        builder.set_xref_form(c.form);
        // A classic table has no entry type for an object inside an object stream, so this form
        // starts again from the plain minimal file. That is also why the member check further down
        // leaves the table case out.
        if (c.form == XrefForm::Table) {
            builder = PdfBuilder::minimal();
        }
        auto const bytes = builder.build();
        auto const raw = load_ok(bytes);
        EXPECT_TRUE(raw.diagnostics.empty()) << codes_text(raw);
        ASSERT_EQ(raw.revisions.size(), 1u);
        EXPECT_EQ(version_text(raw.header), "1.7");
        if (auto const expected = qpdf_objects(bytes)) {
            EXPECT_EQ(live_set(raw), *expected);
        }
        if (c.form != XrefForm::Table) {
            // The arguments after the document are object number, generation and revision index.
            // Member 12 has generation 0, as compressed objects do, and revision 0 is the only one
            // in this file.
            auto const member = document::get_object(raw, 12, 0, 0);
            ASSERT_TRUE(member);
            EXPECT_EQ(object::write_syntax(member->object.value), "42");
            EXPECT_TRUE(std::holds_alternative<InObjectStream>(member->location));
        }
    }
}

// Each case breaks one thing; the load reports it and recovers the objects
// that qpdf recovers.
TEST(DocumentLoadTest, CorruptionSuite)
{
    struct Case {
        std::string_view name;
        std::function<void(PdfBuilder&)> damage;
        std::vector<std::string_view> expected_codes;
    };
    // Each damage function runs on a fresh minimal file before it is built. The codes listed are
    // those that must appear; the check below allows further findings, since one broken part can
    // lead to several reports.
    std::vector<Case> const cases {
        {"startxref shifted", [](PdfBuilder& b) { b.shift_startxref(3); }, {"startxref-wrong"}},
        {"broken /Prev",
            [](PdfBuilder& b) { b.begin_revision().add_object(4, "(update)").set_prev(PrevTarget::Garbage); },
            {"xref-section-offset-wrong"}},
        {"table deleted", [](PdfBuilder& b) { b.omit_xref(); }, {"startxref-wrong", "xref-rebuilt"}},
        {"%%EOF dropped", [](PdfBuilder& b) { b.omit_eof(); }, {"missing-eof"}},
        {"/Prev loop",
            [](PdfBuilder& b) {
                // This applies to the first revision and points its /Prev at revision 1, which
                // begins on the next line. The second revision's own /Prev leads back to the
                // first, so following the links goes 1, 0, 1 and must stop with a finding.
                b.set_prev(PrevTarget::Revision, 1);
                b.begin_revision().add_object(4, "(update)");
            },
            {"prev-cycle"}},
        {"object stream containing itself",
            [](PdfBuilder& b) {
                // The stream form is needed here because a table could not list the members of the
                // object stream.
                b.set_xref_form(XrefForm::Stream);
                b.add_object_stream(10, {{10, "<< /Self true >>"}, {11, "1"}});
            },
            {"xref-duplicate-entry"}},
        {"truncated file", [](PdfBuilder& b) { b.truncate_at(b.build().size() * 2 / 3); },
            {"startxref-missing", "xref-rebuilt"}},
        {"offset moved", [](PdfBuilder& b) { b.shift_xref_offset(2, -2); }, {"xref-offset-wrong"}},
        {"trailing junk", [](PdfBuilder& b) { b.append_trailing("\nabc"); }, {"trailing-data"}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto builder = PdfBuilder::minimal();
        c.damage(builder);
        auto const bytes = builder.build();
        auto const raw = load_ok(bytes);
        auto const codes = codes_of(raw);
        for (auto code : c.expected_codes) {
            EXPECT_NE(std::ranges::find(codes, code), codes.end()) << "missing " << code << "\n" << codes_text(raw);
        }
        // Even when the cross-reference data is gone and the table is rebuilt from the body, the
        // document must have a revision, because lookups take a revision index.
        EXPECT_FALSE(raw.revisions.empty());
        auto const expected = qpdf_objects(bytes);
        // Compares the recovered objects and not just the codes, so a load that reports the damage
        // but loses or invents an object fails here.
        if (expected) {
            EXPECT_EQ(live_set(raw), *expected) << codes_text(raw);
        }
    }
}

// Looks closer at one case of the corruption suite, which checks codes and the live set but not
// what a lookup of the container or of its member returns.
TEST(DocumentLoadTest, ObjectStreamListingItselfKeepsItsOwnEntryAndItsMembers)
{
    // Container 10 names itself as its first member: the stream lists 10 as
    // in use and as compressed, the first entry counts and the second is a
    // duplicate, so 10 stays the container and member 11 is readable.
    auto builder = PdfBuilder::minimal();
    builder.set_xref_form(XrefForm::Stream);
    builder.add_object_stream(10, {{10, "<< /Self true >>"}, {11, "1"}});
    auto const raw = load_ok(builder.build());
    auto const member = document::get_object(raw, 11, 0, 0);
    ASSERT_TRUE(member.has_value());
    EXPECT_EQ(object::write_syntax(member->object.value), "1");
    auto const container = document::get_object(raw, 10, 0, 0);
    ASSERT_TRUE(container.has_value());
    ASSERT_NE(container->object.as_stream(), nullptr);
    // The member numbered 10 is a plain dictionary with /Self and no /Type. Finding a stream of
    // type ObjStm shows that the lookup returned the container and not that member.
    EXPECT_TRUE(container->object.as_stream()->dict.get("Type")->is_name("ObjStm"));
    // This has to be fatal, because the next line reads diagnostics[0].
    ASSERT_EQ(codes_of(raw), std::vector<std::string_view> {"xref-duplicate-entry"}) << codes_text(raw);
    EXPECT_EQ(diagnostic_message(raw.diagnostics[0]), "object 10 has more than one entry in the same xref section");
}

TEST(DocumentLoadTest, LinearizedFileWithShiftedPrevKeepsItsMainSection)
{
    // Here qpdf makes the input and not just the comparison, so without it there is nothing to
    // test and the whole test is skipped.
    if (!testkit::has_tool("qpdf")) {
        GTEST_SKIP() << "qpdf is not installed";
    }
    // Twenty pages, so that most objects are listed by the main section at
    // the end of the file, which the first-page section at the start points
    // forward to with /Prev.
    PdfBuilder builder;
    std::string kids;
    // The pages are objects 3 to 22, since 1 and 2 are the catalog and the page tree root. The
    // same loop collects the /Kids references, which keeps the two in step.
    for (std::uint32_t i = 0; i < 20; ++i) {
        kids += fmt::format("{} 0 R ", 3 + i);
        builder.add_object(3 + i, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
    }
    builder.add_object(1, "<< /Type /Catalog /Pages 2 0 R >>")
        .add_object(2, fmt::format("<< /Type /Pages /Kids [{}] /Count 20 >>", kids))
        .set_root(ObjRef {1, 0});
    testkit::ScratchDir const dir("quorven-linearized");
    auto const path = testkit::qpdf_linearize(dir, builder.build(), "linearized");
    ASSERT_TRUE(path.has_value());
    auto const linearized = testkit::read_file(*path);
    ASSERT_TRUE(linearized.has_value());
    RawDocument const sound = load_ok(*linearized);
    // The first-page section and the main section count as two revisions, although the file was
    // never updated. If the loader lost the main section after the damage, this count would drop
    // along with most of the pages.
    ASSERT_EQ(sound.revisions.size(), 2u);

    // The first /Prev of the file is the first-page trailer's.
    std::string text(as_text(*linearized));
    auto const key = text.find("/Prev ");
    ASSERT_NE(key, std::string::npos);
    // Skips the six characters of "/Prev " to reach the first digit; the search that follows finds
    // the end of the number.
    std::size_t const value_start = key + 6;
    std::size_t const value_end = text.find_first_not_of("0123456789", value_start);
    std::uint64_t const main_section = std::stoull(text.substr(value_start, value_end - value_start));
    std::string const shifted = std::to_string(main_section + 12);
    // The new number must have as many digits as the old one. A change from 995 to 1007, for
    // instance, would insert a byte and move everything after it, which would break every later
    // offset as well and no longer test /Prev alone.
    ASSERT_EQ(shifted.size(), value_end - value_start);
    text.replace(value_start, shifted.size(), shifted);

    RawDocument const repaired = load_ok(to_bytes(text));
    ASSERT_EQ(repaired.revisions.size(), 2u) << codes_text(repaired);
    // The sound load of the same file is the reference here, so the repair must bring back exactly
    // the objects that were live before the number was changed.
    EXPECT_EQ(live_set(repaired), live_set(sound));
    EXPECT_EQ(codes_of(repaired), std::vector<std::string_view> {"xref-section-offset-wrong"}) << codes_text(repaired);
    auto const* moved = find_kind(repaired.diagnostics, RawDiagnosticKind::XrefSectionOffsetWrong);
    ASSERT_NE(moved, nullptr);
    auto const& offsets = std::get<payload::SectionOffsetWrong>(moved->payload);
    // The finding has to carry both numbers: the one written in the file, 12 too high, and the
    // place where the section was really found, which is the value read before the change.
    EXPECT_EQ(offsets.recorded, main_section + 12);
    EXPECT_EQ(offsets.actual, main_section);
}

TEST(DocumentLoadTest, MissingHeader)
{
    struct Case {
        std::string_view name;
        std::string bytes;
        bool loads;
    };
    // These two mark the edge of the search window. The five bytes of "%PDF-" starting at 1019 end
    // exactly at byte 1024, while from 1020 they would end at 1025. The padding after the header
    // brings both strings to 2000 bytes, so the position is all that differs.
    std::string const at_1019 = std::string(1019, ' ') + "%PDF-1.4" + std::string(973, ' ');
    std::string const at_1020 = std::string(1020, ' ') + "%PDF-1.4" + std::string(972, ' ');
    Case const cases[] = {
        {"empty", "", false},
        {"four bytes", "%PDF", false},
        {"text", "hello world", false},
        {"header at 1019", at_1019, true},
        {"header at 1020", at_1020, false},
        {"bare header", "%PDF-2.0", true},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Calls load directly, since load_ok would record the expected refusals as failures.
        auto const loaded = document::load(share_bytes(to_bytes(c.bytes)));
        EXPECT_EQ(loaded.has_value(), c.loads);
        if (!loaded) {
            EXPECT_EQ(loaded.error(), RawLoadError::MissingHeader);
            EXPECT_EQ(raw_load_error_text(loaded.error()), "no %PDF-x.y header in the first 1024 bytes");
        } else {
            // Holds even for the bare header, which has no object, no cross-reference section and
            // no trailer. Code that computes revisions.size() - 1 depends on this, as an empty
            // list would wrap around to a huge index.
            EXPECT_GE(loaded->revisions.size(), 1u) << "a loaded document always has a revision";
        }
    }
    // A null buffer is refused through the same result type as bad bytes, without a crash.
    EXPECT_FALSE(document::load(nullptr).has_value());
}

// An update appends new copies and leaves the old bytes in place, so a lookup depends on the
// revision it is made for. Revision 0 is the oldest, and a higher index sees the later changes.
TEST(DocumentLoadTest, RevisionsSeeTheirOwnObjects)
{
    auto builder = PdfBuilder::minimal();
    builder.add_object(5, "(old)");
    // The second revision replaces object 5 and frees object 3, one change of each kind that the
    // checks below look for.
    builder.begin_revision().add_object(5, "(new)").add_free(3);
    auto const raw = load_ok(builder.build());
    ASSERT_EQ(raw.revisions.size(), 2u);

    auto const old_view = document::get_object(raw, 5, 0, 0);
    auto const new_view = document::get_object(raw, 5, 0, 1);
    ASSERT_TRUE(old_view && new_view);
    EXPECT_EQ(object::write_syntax(old_view->object.value), "(old)");
    // The revision field names the revision that supplied the object, which lets a caller tell a
    // replaced object from an inherited one.
    EXPECT_EQ(old_view->revision, 0u);
    EXPECT_EQ(object::write_syntax(new_view->object.value), "(new)");
    EXPECT_EQ(new_view->revision, 1u);
    EXPECT_FALSE(document::get_object(raw, 5, 1, 1)) << "another generation";
    EXPECT_FALSE(document::get_object(raw, 5, 0, 2)) << "no such revision";

    // Object 3 is freed in the newest revision.
    auto const live = live_set(raw);
    EXPECT_FALSE(live.contains(ObjRef {3, 0}));
    EXPECT_TRUE(live.contains(ObjRef {5, 0}));
    // Freeing an object affects the later revision; revision 0 still reads object 3.
    EXPECT_TRUE(document::get_object(raw, 3, 0, 0));
}

// The objects the load hands over are those get_object reads for the newest
// revision, field by field, and no others; the load itself is the same.
// Returns the objects get_object reads that the load left to it.
std::set<ObjRef> expect_kept_objects_as_read(SharedBytes const& bytes)
{
    // Objects that get_object can read but the keeping load did not hand over. They are returned
    // and not treated as failures, because leaving some out is allowed; each caller decides which
    // set it expects.
    std::set<ObjRef> missing;
    auto const kept = document::load_keeping_objects(bytes);
    auto const plain = document::load(bytes);
    EXPECT_EQ(kept.has_value(), plain.has_value());
    if (!kept || !plain) {
        return missing;
    }
    RawDocument const& raw = kept->raw;
    // Keeping the objects must not change what the load reports, so the findings of both loads are
    // compared as text, with their spans and messages.
    EXPECT_EQ(codes_text(raw), codes_text(*plain));
    // Cannot wrap around, as a loaded document has at least one revision.
    std::uint64_t const newest = raw.revisions.size() - 1;
    std::size_t found_count = 0;
    for (ObjRef const reference : document::live_object_refs(raw)) {
        SCOPED_TRACE(object::write_reference(reference));
        auto const read = document::get_object(raw, reference.num, reference.generation, newest);
        auto const found = kept->objects.find(reference);
        if (found == kept->objects.end()) {
            // An object missing from both sides is in agreement: it is live by its entry but
            // cannot be read. It counts as left out when get_object does return it.
            if (read) {
                missing.insert(reference);
            }
            continue;
        }
        ++found_count;
        EXPECT_TRUE(read);
        // The expectation above does not end the function, so this guards the reads through an
        // empty result that follow.
        if (!read) {
            continue;
        }
        IndirectObject const& object = found->second;
        EXPECT_EQ(object.object, read->object);
        EXPECT_EQ(object.location, read->location);
        EXPECT_EQ(object.reference, read->reference);
        EXPECT_EQ(object.span, read->span);
        EXPECT_EQ(object.revision, read->revision);
    }
    // The loop runs over live objects, so it cannot meet a kept object that is not live. Counting
    // the matches closes that gap: a surplus object in the map makes the map larger than the
    // count.
    EXPECT_EQ(found_count, kept->objects.size()) << "objects that are not live";
    return missing;
}

// A stream that the newest revision sees through an older one is left to
// get_object: its indirect /Length is another object in the older one.
TEST(DocumentLoadTest, KeptObjectsAreThoseTheNewestRevisionReads)
{
    // With a single revision nothing is seen through an older one, so the members of the object
    // stream and the ordinary stream 13 must all be handed over and the returned set is empty.
    auto members = PdfBuilder::minimal();
    members.add_object_stream(10, {{11, "<< /Kind /Member >>"}, {12, "42"}});
    members.add_stream(13, "/Kind /Data", "abcde");
    members.set_xref_form(XrefForm::Stream);
    EXPECT_EQ(expect_kept_objects_as_read(share_bytes(members.build())), std::set<ObjRef> {});

    auto revisions = PdfBuilder::minimal();
    // Stream 4 takes its length from object 9, which is 5 in this revision and 3 in the next one.
    // Stream 4 itself is not rewritten, so the length depends on which revision is asked, and the
    // load is expected to leave this one object to get_object.
    revisions.add_object(9, "5").add_object(4, "<< /Length 9 0 R >> stream\nabcde\nendstream").add_object(5, "(old)");
    revisions.begin_revision().add_object(9, "3").add_object(5, "(new)").add_object(6, "<< /Kind /New >>");
    EXPECT_EQ(expect_kept_objects_as_read(share_bytes(revisions.build())), (std::set<ObjRef> {{4, 0}}));
}

TEST(DocumentLoadTest, KeptObjectsOfEveryCorpusFile)
{
    // Leaves the test as skipped when the corpus is not there, so the loop below never passes
    // merely because it had no files.
    QUORVEN_SKIP_WITHOUT_CORPUS();
    for (auto const& entry : testkit::corpus_entries()) {
        if (!entry.is_pdf()) {
            continue;
        }
        SCOPED_TRACE(entry.file);
        auto const bytes = testkit::read_file(entry.path);
        ASSERT_TRUE(bytes);
        (void)expect_kept_objects_as_read(share_bytes(*bytes));
    }
}

// Following references must end for every input: cycles, long chains and missing objects all give
// null, and a value that is no reference comes back as it is.
TEST(DocumentLoadTest, ReferenceResolution)
{
    auto builder = PdfBuilder::minimal();
    // Two objects that refer to each other, so a resolver without a limit would never return.
    builder.add_object(4, "5 0 R").add_object(5, "4 0 R");
    // A chain 10 -> 11 -> ... -> 41 (32 lookups) ends in an integer at 42.
    for (std::uint32_t n = 10; n < 42; ++n) {
        builder.add_object(n, fmt::format("{} 0 R", n + 1));
    }
    builder.add_object(42, "7");
    auto const raw = load_ok(builder.build());
    EXPECT_TRUE(std::holds_alternative<Null>(document::resolve(raw, ObjRef {4, 0}))) << "a cycle";
    // Starting at 10 reads objects 10 to 42, which is 33 lookups and one more than allowed.
    // Starting at 11 saves one and reaches the integer. The two checks together pin the limit at
    // exactly 32.
    EXPECT_TRUE(std::holds_alternative<Null>(document::resolve(raw, ObjRef {10, 0}))) << "33 lookups";
    auto const within = document::resolve(raw, ObjRef {11, 0});
    // The type is asserted first because std::get throws when the variant holds another type.
    ASSERT_TRUE(std::holds_alternative<std::int64_t>(within)) << "32 lookups";
    EXPECT_EQ(std::get<std::int64_t>(within), 7);
    EXPECT_TRUE(std::holds_alternative<Null>(document::resolve(raw, ObjRef {99, 0})));
    EXPECT_EQ(std::get<std::int64_t>(document::resolve(raw, std::int64_t {3})), 3);
}

// The stream asks for its length with generation 1, while object 9 exists with generation 0. The
// length must still be found, so that the stream's data is bounded by the 5 that the object holds.
TEST(DocumentLoadTest, IndirectLengthIgnoresGeneration)
{
    auto builder = PdfBuilder::minimal();
    builder.add_object(9, "5");
    builder.add_raw("4 0 obj << /Length 9 1 R >> stream\nabcde\nendstream\nendobj\n");
    auto const bytes = builder.build();
    // The raw object above is in no section; list it by moving an entry.
    auto const raw = load_ok(bytes);
    // Finds the object by its text and parses it at that place, because get_object could not reach
    // an object that no section lists.
    auto const offset = std::string_view(reinterpret_cast<char const*>(bytes.data()), bytes.size()).find("4 0 obj");
    RawDiagnostics diagnostics;
    auto const parsed
        = document::parse_indirect_object(raw.data(), offset, document::length_resolver(raw, 0), diagnostics);
    ASSERT_TRUE(parsed);
    // The value 5 matches the five bytes of "abcde" and comes from object 9, so the resolver did
    // accept the differing generation.
    EXPECT_EQ(parsed->object.as_stream()->length, 5);
    EXPECT_TRUE(diagnostics.empty());
    EXPECT_TRUE(find_kind(raw.diagnostics, RawDiagnosticKind::UnreferencedObject));
}

TEST(DocumentLoadTest, IndexAndOffsetChecks)
{
    {
        SCOPED_TRACE("duplicate entry");
        auto builder = PdfBuilder::minimal();
        builder.duplicate_xref_entry(2);
        auto const raw = load_ok(builder.build());
        EXPECT_EQ(count_kind(raw.diagnostics, RawDiagnosticKind::XrefDuplicateEntry), 1u) << codes_text(raw);
    }
    {
        SCOPED_TRACE("offset two bytes early");
        auto builder = PdfBuilder::minimal();
        builder.shift_xref_offset(3, -2);
        // The builder is asked for the real offset of object 3 further down, so the file is built
        // first.
        auto const bytes = builder.build();
        auto const raw = load_ok(bytes);
        auto const* wrong = find_kind(raw.diagnostics, RawDiagnosticKind::XrefOffsetWrong);
        ASSERT_TRUE(wrong) << codes_text(raw);
        auto const payload = std::get<payload::XrefOffsetWrong>(wrong->payload);
        EXPECT_TRUE(payload.found);
        EXPECT_EQ(payload.actual, *builder.offset_of(3));
        // A wrong offset is a warning when the object is found near by or elsewhere, since nothing
        // is lost. The last block of this test has the other outcome, an error, where the object
        // does not exist.
        EXPECT_EQ(diagnostic_severity(*wrong), Severity::Warning);
        EXPECT_TRUE(document::get_object(raw, 3, 0, 0));
    }
    {
        SCOPED_TRACE("offset at another object");
        auto builder = PdfBuilder::minimal();
        (void)builder.build();
        // The offsets are known after the first build. Adding the distance from object 2 to object
        // 3 makes the entry of 2 point exactly at the header of 3, so the loader meets a valid
        // header with the wrong number.
        builder.shift_xref_offset(
            2, static_cast<std::int64_t>(*builder.offset_of(3)) - static_cast<std::int64_t>(*builder.offset_of(2)));
        auto const raw = load_ok(builder.build());
        EXPECT_EQ(codes_of(raw), (std::vector<std::string_view> {"object-number-mismatch", "xref-offset-wrong"}))
            << codes_text(raw);
        EXPECT_TRUE(document::get_object(raw, 2, 0, 0));
    }
    {
        SCOPED_TRACE("object nowhere");
        // The first line takes 9 bytes and object 1 takes 36, so the table starts at 45, as
        // startxref says. Entries 1 and 2 both give offset 9; the header there reads 1, and no
        // object 2 exists anywhere, so the search for it must come up empty.
        std::string const body = "%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\nxref\n0 3\n"
                                 "0000000000 65535 f \n0000000009 00000 n \n0000000009 00000 n \n"
                                 "trailer << /Size 3 /Root 1 0 R >>\nstartxref\n45\n%%EOF\n";
        auto const raw = load_ok(to_bytes(body));
        auto const* wrong = find_kind(raw.diagnostics, RawDiagnosticKind::XrefOffsetWrong);
        ASSERT_TRUE(wrong);
        EXPECT_EQ(diagnostic_severity(*wrong), Severity::Error);
        EXPECT_FALSE(document::get_object(raw, 2, 0, 0));
    }
}

TEST(DocumentLoadTest, TrailerChecks)
{
    struct Case {
        std::string_view name;
        std::function<void(PdfBuilder&)> change;
        std::vector<std::string_view> codes;
    };
    // Unlike the corruption suite, these cases list the exact findings. The case with an older
    // trailer lacking /Root expects none, because the newest trailer supplies the key.
    std::vector<Case> const cases {
        {"size too small", [](PdfBuilder& b) { b.set_size(3); }, {"trailer-size-inconsistent"}},
        {"size missing", [](PdfBuilder& b) { b.omit_size(); }, {"trailer-key-missing"}},
        {"size not an integer", [](PdfBuilder& b) { b.omit_size().add_trailer_entry("Size", "(4)"); },
            {"trailer-key-invalid"}},
        {"root missing in the newest", [](PdfBuilder& b) { b.omit_root(); }, {"trailer-key-missing"}},
        {"root missing in an older one",
            [](PdfBuilder& b) { b.omit_root().begin_revision().set_root({1, 0}).add_object(4, "1"); }, {}},
        {"root not a reference", [](PdfBuilder& b) { b.omit_root().add_trailer_entry("Root", "1"); },
            {"trailer-key-invalid"}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto builder = PdfBuilder::minimal();
        c.change(builder);
        auto const raw = load_ok(builder.build());
        EXPECT_EQ(codes_of(raw), c.codes) << codes_text(raw);
    }
    // Repeats the first case to look at the payload. The minimal file has objects 1 to 3, and
    // /Size must be one more than the highest number, so 3 is recorded where 4 is required.
    auto builder = PdfBuilder::minimal();
    builder.set_size(3);
    auto const raw = load_ok(builder.build());
    auto const payload = std::get<payload::SizeInconsistent>(raw.diagnostics.at(0).payload);
    EXPECT_EQ(payload.value, 3);
    EXPECT_EQ(payload.required, 4u);
    auto const rootless = load_ok(PdfBuilder::minimal().omit_root().build());
    auto const* key = find_kind(rootless.diagnostics, RawDiagnosticKind::TrailerKeyMissing);
    ASSERT_TRUE(key);
    EXPECT_EQ(diagnostic_message(*key), "trailer has no /Root");
}

TEST(DocumentLoadTest, FreeLists)
{
    // The entries of free objects form a linked list: the first field of a free entry is the
    // number of the next free object, and 0 closes the list. Entry 0 is the head, and entry 3 is
    // the other free object in these tables.
    struct Case {
        std::string_view name;
        std::string table;
        std::vector<std::string_view> codes;
    };
    // Offsets are filled in below; entries point at real headers.
    Case const cases[] = {
        {"sound 0 -> 3 -> 0", "0000000003 65535 f \n{1} 00000 n \n{2} 00000 n \n0000000000 00001 f \n", {}},
        {"loop 0 -> 3 -> 3", "0000000003 65535 f \n{1} 00000 n \n{2} 00000 n \n0000000003 00001 f \n",
            {"free-list-broken"}},
        {"links to in-use", "0000000001 65535 f \n{1} 00000 n \n{2} 00000 n \n0000000000 00001 f \n",
            {"free-list-broken"}},
        {"head not free", "{1} 00000 n \n{1} 00000 n \n{2} 00000 n \n0000000000 00001 f \n",
            {"free-list-broken", "object-number-mismatch", "xref-offset-wrong"}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        std::string body = "%PDF-1.4\n";
        auto const first = body.size();
        body += "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n";
        auto const second = body.size();
        body += "2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n";
        auto const xref = body.size();
        std::string table = c.table;
        // Replaces each occurrence of a placeholder with a ten-digit offset. Table entries have a
        // fixed width, so the padding is required: offset 9 becomes 0000000009. The loop ends
        // because the digits put in never contain the placeholder.
        auto replace = [&](std::string_view key, std::size_t value) {
            for (std::size_t at; (at = table.find(key)) != std::string::npos;) {
                table.replace(at, key.size(), fmt::format("{:010}", value));
            }
        };
        replace("{1}", first);
        replace("{2}", second);
        body += "xref\n0 4\n" + table + "trailer\n<< /Size 4 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref)
            + "\n%%EOF\n";
        auto const raw = load_ok(to_bytes(body));
        auto codes = codes_of(raw);
        // Both sides are sorted because this test is about which findings appear, not about their
        // order. Sorting keeps repeats, so a finding reported twice still fails.
        std::ranges::sort(codes);
        auto expected = c.codes;
        std::ranges::sort(expected);
        EXPECT_EQ(codes, expected) << codes_text(raw);
    }
}

TEST(DocumentLoadTest, UnreferencedObjects)
{
    // Object 8 is written into the body without a cross-reference entry, whereas the text that
    // looks like object 9 lies inside stream 4. Exactly one finding is expected, which shows that
    // the scan of the body steps over the data of known streams.
    auto builder = PdfBuilder::minimal();
    builder.add_raw("8 0 obj (stray) endobj\n");
    // A header inside a located stream's data is no object of the file.
    builder.add_stream(4, "", "9 0 obj (inside) endobj");
    auto const raw = load_ok(builder.build());
    EXPECT_EQ(codes_of(raw), std::vector<std::string_view> {"unreferenced-object"}) << codes_text(raw);
    EXPECT_EQ(std::get<payload::Reference>(raw.diagnostics.at(0).payload).object, (ObjRef {8, 0}));
}

// What a reader that rebuilds the table from the body would find: the last
// copy the body holds outside every section, never one that a section
// locates or one inside stream data.
TEST(DocumentLoadTest, BodyObjectsOutsideEverySection)
{
    auto builder = PdfBuilder::minimal();
    // Object 8 appears twice so that the test can tell the last copy from the first. Object 5 is
    // built normally and then dropped from the table, so it differs from 8 in how it got lost, not
    // in how it is found.
    builder.add_raw("8 0 obj (first) endobj\n")
        .add_raw("8 0 obj (second) endobj\n")
        .add_stream(4, "", "9 0 obj (inside) endobj")
        .add_object(5, "(listed)")
        .omit_xref_entry(5);
    auto const raw = load_ok(builder.build());
    // Reduces a lookup to the text of a string object. It gives nullopt when nothing is found and
    // also when the object is no string, so the fixtures that must be found are all strings.
    auto const text_of = [&raw](ObjRef reference) -> std::optional<std::string> {
        auto const found = document::get_body_object(raw, reference);
        if (!found) {
            return std::nullopt;
        }
        EXPECT_EQ(found->reference, reference);
        // A body object lies directly in the file, so its location must be of the InFile kind, and
        // std::get throws if it is not. The offset there and the start of the span must agree.
        EXPECT_EQ(found->span.start, std::get<InFile>(found->location).offset);
        auto const* string = std::get_if<String>(&found->object.value);
        return string ? std::optional<std::string>(as_text(string->bytes)) : std::nullopt;
    };
    EXPECT_EQ(text_of({8, 0}), "second");
    EXPECT_EQ(text_of({5, 0}), "listed");
    EXPECT_FALSE(document::get_object(raw, 5, 0, 0)) << "no section lists it";
    EXPECT_EQ(text_of({8, 1}), std::nullopt) << "another generation";
    EXPECT_EQ(text_of({9, 0}), std::nullopt) << "inside stream data";
    EXPECT_EQ(text_of({3, 0}), std::nullopt) << "a section locates it";
}

TEST(DocumentLoadTest, DiagnosticsAreOrderedBySpan)
{
    auto builder = PdfBuilder::minimal();
    // Three problems at different places: bytes before the header, a repeated key in an object and
    // a missing end marker. They belong to different parts of the load, so the sorted order has to
    // hold across all of the findings.
    builder.set_leading_junk("junk\n").omit_eof().add_object(6, "<< /A 1 /A 2 >>");
    auto const raw = load_ok(builder.build());
    ASSERT_GE(raw.diagnostics.size(), 3u) << codes_text(raw);
    EXPECT_EQ(raw.diagnostics.front().kind, RawDiagnosticKind::HeaderNotAtStart);
    // Orders by start and, when two findings start at the same byte, by end. Findings with equal
    // spans may stand in either order.
    EXPECT_TRUE(std::ranges::is_sorted(raw.diagnostics, [](RawDiagnostic const& a, RawDiagnostic const& b) {
        return a.span.start != b.span.start ? a.span.start < b.span.start : a.span.end < b.span.end;
    }));
}

TEST(ObjectStreamTest, MembersAndMismatches)
{
    // Container 10 holds 11 at index 0, 12 at index 1 and 12 again at index
    // 2; the xref stream names index 1 for object 11 (where the header has
    // 12) and index 3 for object 12 (past the header). Both are then found
    // by searching the header.
    auto builder = PdfBuilder::minimal();
    builder.set_xref_form(XrefForm::Stream);
    builder.add_object_stream(10, {{11, "<< /A 1 >> stream"}, {12, "(twelve)"}, {12, "(duplicate)"}});
    // Changes the index in the xref stream and leaves the container's header as it was, so the two
    // disagree while the members themselves stay intact.
    builder.set_compressed_index(11, 1).set_compressed_index(12, 3);
    auto const raw = load_ok(builder.build());
    std::vector<std::string> messages;
    for (auto const& diagnostic : raw.diagnostics) {
        // Picks out the one kind under test, so other findings from the odd member syntax do not
        // disturb the comparison.
        if (diagnostic.kind == RawDiagnosticKind::ObjstmEntryMismatch) {
            messages.push_back(diagnostic_message(diagnostic));
        }
    }
    EXPECT_EQ(messages,
        (std::vector<std::string> {
            "xref expects object 11 at index 1 of object stream 10 0 R but the header has 12",
            "xref expects object 12 at index 3 of object stream 10 0 R but the header has no such index",
        }));
    auto const member = document::get_object(raw, 11, 0, 0);
    ASSERT_TRUE(member);
    EXPECT_EQ(object::write_syntax(member->object.value), "<< /A 1 >>") << "a member is never a stream";
    auto const twelve = document::get_object(raw, 12, 0, 0);
    ASSERT_TRUE(twelve);
    EXPECT_EQ(object::write_syntax(twelve->object.value), "(twelve)") << "the first member of a number";
    // Member spans count in the container's decoded data.
    auto const layout = builder.object_layout(11);
    ASSERT_TRUE(layout);
    // A position in the decoded data must not be used to slice the file's bytes, where the
    // container is stored in its own form.
    EXPECT_EQ(member->span.start, layout->span.start);
}

TEST(ObjectStreamTest, SetUpFindings)
{
    struct Case {
        std::string_view name;
        std::string container_dict;
        std::string data;
        std::vector<std::string_view> codes;
    };
    // In the sound case the header "11 0 12 4" is 9 bytes long, hence /First 9. Member 11 starts
    // at offset 0 after it, at "(a)", and member 12 at offset 4, at "(b)". The other cases change
    // one value of this and list the findings in order.
    Case const cases[] = {
        {"sound", "/Type /ObjStm /N 2 /First 9", "11 0 12 4(a) (b)", {}},
        {"fewer pairs than /N", "/Type /ObjStm /N 3 /First 9", "11 0 12 4(a) (b)", {"objstm-malformed"}},
        // Member 12 is then missing from the header.
        {"negative number", "/Type /ObjStm /N 2 /First 9", "11 0 -1 4(a) (b)",
            {"objstm-malformed", "objstm-entry-mismatch"}},
        {"missing /First", "/Type /ObjStm /N 2", "11 0 12 4(a) (b)", {"objstm-malformed"}},
        {"/N of 2^31", "/Type /ObjStm /N 2147483648 /First 9", "11 0 12 4(a) (b)", {"objstm-malformed"}},
        {"/First past the data", "/Type /ObjStm /N 2 /First 100", "11 0 12 4(a) (b)",
            {"objstm-member-malformed", "objstm-member-malformed"}},
        {"not an object stream", "/Type /XRef /N 2 /First 8", "11 0 12 4(a) (b)", {"objstm-container-missing"}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Hand-written: the xref stream lists 11 and 12 in container 10.
        std::string body = "%PDF-1.5\n";
        auto const one = body.size();
        body += "1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n";
        auto const two = body.size();
        body += "2 0 obj << /Type /Pages /Kids [] /Count 0 >> endobj\n";
        auto const ten = body.size();
        body += fmt::format(
            "10 0 obj << {} /Length {} >> stream\n{}\nendstream endobj\n", c.container_dict, c.data.size(), c.data);
        auto const xref = body.size();
        std::string rows;
        // Appends one row of 7 bytes as /W [1 4 2] describes: the type, a four-byte field and a
        // two-byte field, with the high byte first. Type 1 gives a file offset and a generation;
        // type 2 gives a container number and an index within it.
        auto row = [&](int type, std::uint64_t a, std::uint64_t b) {
            rows += static_cast<char>(type);
            for (int shift = 24; shift >= 0; shift -= 8) {
                rows += static_cast<char>((a >> shift) & 0xFF);
            }
            rows += static_cast<char>((b >> 8) & 0xFF);
            rows += static_cast<char>(b & 0xFF);
        };
        // The row order must follow the /Index below: 1 and 2, then 10, 11 and 12, then 20. With
        // six rows of 7 bytes the stream holds 42 bytes, and a row added here needs a matching
        // change there.
        row(1, one, 0);
        row(1, two, 0);
        row(1, ten, 0);
        row(2, 10, 0);
        row(2, 10, 1);
        row(1, xref, 0);
        body += fmt::format("20 0 obj << /Type /XRef /Size 21 /Root 1 0 R /W [1 4 2] /Index [1 2 10 3 20 1] "
                            "/Length {} >> stream\n",
            rows.size());
        body += rows + "\nendstream endobj\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
        auto const raw = load_ok(to_bytes(body));
        EXPECT_EQ(codes_of(raw), c.codes) << codes_text(raw);
    }
}

TEST(ObjectStreamTest, EncryptedContainersAreNotCorrupt)
{
    auto builder = PdfBuilder::minimal();
    builder.set_xref_form(XrefForm::Stream);
    builder.add_object_stream(10, {{11, "1"}, {12, "2"}});
    // The /Encrypt entry in the trailer refers to this dictionary, which stays outside the object
    // stream so that it can be read before anything is decrypted.
    builder.add_object(13, "<< /Filter /Standard /V 1 /R 2 /O <00> /U <00> /P -4 >>");
    builder.add_trailer_entry("Encrypt", "13 0 R");
    auto const raw = load_ok(builder.build());
    EXPECT_TRUE(raw.encrypt.has_value());
    // The empty password cannot open the file (its /O and /U are too short),
    // so the container stays encrypted; the finding that says why comes at
    // the trailer, after it.
    EXPECT_EQ(codes_of(raw), (std::vector<std::string_view> {"objstm-encrypted", "encrypted-content-unreadable"}))
        << codes_text(raw);
    // Content that cannot be read for lack of a key is no damage to the file, so the container's
    // finding is informational, and the member is simply absent.
    EXPECT_EQ(diagnostic_severity(raw.diagnostics.at(0)), Severity::Info);
    EXPECT_FALSE(document::get_object(raw, 11, 0, 0));
}

// Inputs built to make a careless reader quadratic or unbounded; each must
// load, and the test timeout catches a blow-up.
TEST(HostileInputTest, ThousandsOfPrevSections)
{
    {
        auto builder = PdfBuilder::minimal();
        // Each of the 3000 updates rewrites one of the objects 4 to 8 in turn, so the chain of
        // /Prev links grows long while the set of live objects stays small. With the first
        // revision this makes 3001.
        for (std::uint32_t i = 0; i < 3000; ++i) {
            builder.begin_revision().add_object(4 + i % 5, fmt::format("{}", i));
        }
        auto const raw = load_ok(builder.build());
        EXPECT_EQ(raw.revisions.size(), 3001u);
        EXPECT_TRUE(raw.diagnostics.empty()) << codes_text(raw);
    }
}

TEST(HostileInputTest, AMillionTinyObjects)
{
    {
        std::string body = "%PDF-1.4\n";
        std::string table = "xref\n0 1000001\n0000000000 65535 f \n";
        constexpr std::uint32_t count = 1000000;
        body.reserve(count * 24);
        table.reserve(count * 20 + 64);
        for (std::uint32_t n = 1; n <= count; ++n) {
            // The entry is written before its object, so body.size() is at that moment the offset
            // where the object is about to start. Swapping the two lines would make each entry
            // point at the next object.
            table += fmt::format("{:010} 00000 n \n", body.size());
            body += fmt::format("{} 0 obj {} endobj\n", n, n);
        }
        auto const xref = body.size();
        body += table + fmt::format("trailer << /Size {} /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n", count + 1, xref);
        auto const raw = load_ok(to_bytes(body));
        EXPECT_EQ(document::live_object_refs(raw).size(), count);
        EXPECT_TRUE(raw.diagnostics.empty()) << raw.diagnostics.size();
    }
}

TEST(HostileInputTest, XrefStreamOfABillionRows)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // Eight million entries take minutes under the sanitizers; the plain
    // build runs this case.
    GTEST_SKIP() << "too slow under sanitizers";
#endif
    {
        // 256 MiB of zero rows compress to a few hundred KB; reading stops at
        // the row cap instead of building hundreds of millions of entries.
        Bytes const zeros(std::size_t {64} << 20, 0);
        z_stream stream {};
        deflateInit(&stream, 9);
        Bytes compressed(std::size_t {1} << 20);
        stream.next_out = compressed.data();
        stream.avail_out = static_cast<uInt>(compressed.size());
        // Feeds the same 64 MiB block four times to reach 256 MiB without holding that much at
        // once. The last round passes Z_FINISH, which writes out the end of the stream; earlier it
        // would close the stream too soon.
        for (int round = 0; round < 4; ++round) {
            // The cast is there because next_in is not declared const by default; deflate only
            // reads from it.
            stream.next_in = const_cast<Bytef*>(zeros.data());
            stream.avail_in = static_cast<uInt>(zeros.size());
            deflate(&stream, round == 3 ? Z_FINISH : Z_NO_FLUSH);
        }
        compressed.resize(stream.total_out);
        deflateEnd(&stream);
        std::string body = "%PDF-1.5\n";
        auto const xref = body.size();
        // With /W [1 0 0] a row is a single byte, so 256 MiB of data stand for 268435456 rows.
        // /Size claims even more, and without an /Index it is /Size that sets the range.
        body += fmt::format("1 0 obj << /Type /XRef /Size 1000000000 /W [1 0 0] /Filter /FlateDecode /Length {} >> "
                            "stream\n",
            compressed.size());
        body.append(compressed.begin(), compressed.end());
        body += fmt::format("\nendstream endobj\nstartxref\n{}\n%%EOF\n", xref);
        auto const raw = load_ok(to_bytes(body));
        ASSERT_EQ(raw.revisions.size(), 1u);
        // The cap is 2^23 rows, and the entries read up to it are kept. The load succeeds with a
        // shortened section and does not reject the stream.
        EXPECT_EQ(raw.revisions[0].entries.size(), 8388608u);
        RawDiagnostic const* capped = find_kind(raw.diagnostics, RawDiagnosticKind::XrefStreamMalformed);
        ASSERT_NE(capped, nullptr);
        // The /Index (here from /Size) is well formed; the cap has a reason of its own.
        EXPECT_EQ(diagnostic_message(*capped), "malformed xref stream: more than 8388608 rows; the rest are not read");
    }
}

// Object streams 10, 20, 30... each holding one member (11, 21, 31...) and
// then `mebibytes` MiB of zeros, listed by an unfiltered cross-reference
// stream.
Bytes padded_object_streams(std::vector<std::size_t> const& mebibytes)
{
    std::string body = "%PDF-1.5\n";
    std::vector<std::pair<std::uint32_t, std::uint64_t>> offsets;
    offsets.emplace_back(1, body.size());
    body += "1 0 obj << /Type /Catalog >> endobj\n";
    for (std::size_t i = 0; i < mebibytes.size(); ++i) {
        auto const number = static_cast<std::uint32_t>(10 * (i + 1));
        // For number 10 the decoded data starts with "11 0 42": the header pair says that member
        // 11 is at offset 0, and /First is the length of "11 0 ", which is 5. The zeros that
        // follow count as white space in PDF and leave the member's value unchanged.
        Bytes const data = testkit::zero_padded_flate(fmt::format("{} 0 42", number + 1), mebibytes[i]);
        offsets.emplace_back(number, body.size());
        body += fmt::format("{} 0 obj << /Type /ObjStm /N 1 /First {} /Filter /FlateDecode /Length {} >> stream\n",
            number, fmt::format("{} 0 ", number + 1).size(), data.size());
        body.append(data.begin(), data.end());
        body += "\nendstream endobj\n";
    }
    // The cross-reference stream takes the next free multiple of ten. With three containers it is
    // object 40, and its /Size is 41.
    auto const size = static_cast<std::uint32_t>(10 * (mebibytes.size() + 1));
    std::string rows;
    auto row = [&](std::uint8_t type, std::uint64_t second, std::uint16_t third) {
        rows.push_back(static_cast<char>(type));
        for (int shift = 24; shift >= 0; shift -= 8) {
            rows.push_back(static_cast<char>((second >> shift) & 0xFF));
        }
        rows.push_back(static_cast<char>(third >> 8));
        rows.push_back(static_cast<char>(third & 0xFF));
    };
    // Writes a row for every number from 0 up, since there is no /Index and the rows must cover
    // the whole range. Numbers that are neither a container, a member nor the catalog become free
    // entries.
    for (std::uint32_t n = 0; n <= size; ++n) {
        auto const found = std::ranges::find(offsets, n, &std::pair<std::uint32_t, std::uint64_t>::first);
        if (n == size) {
            // The body does not grow inside this loop, so its size is already the offset at which
            // the cross-reference stream itself is written afterwards.
            row(1, body.size(), 0);
        } else if (found != offsets.end()) {
            row(1, found->second, 0);
        } else if (n % 10 == 1 && n > 10) {
            row(2, n - 1, 0);
        } else {
            row(0, 0, n == 0 ? 65535 : 0);
        }
    }
    std::uint64_t const xref = body.size();
    body += fmt::format(
        "{} 0 obj << /Type /XRef /Size {} /W [1 4 2] /Root 1 0 R /Length {} >> stream\n", size, size + 1, rows.size());
    body += rows;
    body += fmt::format("\nendstream endobj\nstartxref\n{}\n%%EOF\n", xref);
    return to_bytes(body);
}

TEST(HostileInputTest, ObjectStreamBombsAreNotKept)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // Inflating about a gigabyte is slow under the sanitizers; the plain
    // build runs this case.
    GTEST_SKIP() << "too slow under sanitizers";
#endif
    // Collects the messages of malformed object streams, so that the two blocks can compare the
    // full reason given and not just a count.
    auto const reasons = [](RawDocument const& raw) {
        std::vector<std::string> found;
        for (auto const& diagnostic : raw.diagnostics) {
            if (diagnostic.kind == RawDiagnosticKind::ObjstmMalformed) {
                found.push_back(diagnostic_message(diagnostic));
            }
        }
        return found;
    };
    {
        // Decoding reaches the cap: what it produced is released, and the
        // member is absent.
        auto const raw = load_ok(padded_object_streams({257}));
        EXPECT_TRUE(raw.object_streams.empty());
        EXPECT_FALSE(document::get_object(raw, 11, 0, 0).has_value());
        EXPECT_EQ(reasons(raw),
            std::vector<std::string> {
                "object stream 10 0 R is malformed: decoded data reached the 268435456-byte cap; it is not kept"});
        EXPECT_EQ(raw.capped_streams,
            (std::vector<CappedStream> {{StructureStream::ObjectStream, {10, 0}, StreamLimit::DecodedSize}}));
    }
    {
        // Three complete streams of 172 MiB: two fit in what one load keeps.
        auto const raw = load_ok(padded_object_streams({172, 172, 172}));
        EXPECT_EQ(raw.object_streams.size(), 2u);
        EXPECT_TRUE(document::get_object(raw, 11, 0, 0).has_value());
        EXPECT_TRUE(document::get_object(raw, 21, 0, 0).has_value());
        EXPECT_FALSE(document::get_object(raw, 31, 0, 0).has_value());
        EXPECT_EQ(reasons(raw),
            std::vector<std::string> {"object stream 30 0 R is malformed: the file's decoded object "
                                      "streams pass 536870912 bytes; this one is not kept"});
        EXPECT_EQ(raw.capped_streams,
            (std::vector<CappedStream> {{StructureStream::ObjectStream, {30, 0}, StreamLimit::KeptObjectStreams}}));
    }
}

// Each structure stream that the load decodes past the cap is recorded as
// such, whatever filters come before the one that inflates; the rest of the
// file is read as usual, and the same file under the cap records nothing.
TEST(HostileInputTest, StructureStreamsPastTheCapAreRecorded)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "too slow under sanitizers";
#endif
    using testkit::BombEncoding;
    using testkit::BombStream;
    struct Case {
        char const* name;
        BombStream padded;
        BombEncoding encoding;
        std::size_t mebibytes;
        std::vector<CappedStream> capped;
    };
    // In every file of this test the padded stream is object 5, so one expected record per kind is
    // enough for all the cases.
    CappedStream const object_stream {StructureStream::ObjectStream, {5, 0}, StreamLimit::DecodedSize};
    CappedStream const xref_stream {StructureStream::XrefStream, {5, 0}, StreamLimit::DecodedSize};
    std::vector<Case> const cases {
        {"object stream, Flate", BombStream::ObjectStream, BombEncoding::Flate, 257, {object_stream}},
        {"object stream, ASCII85 then Flate", BombStream::ObjectStream, BombEncoding::Ascii85Flate, 257,
            {object_stream}},
        {"cross-reference stream, Flate", BombStream::XrefStream, BombEncoding::Flate, 257, {xref_stream}},
        {"cross-reference stream, ASCII85 then Flate", BombStream::XrefStream, BombEncoding::Ascii85Flate, 257,
            {xref_stream}},
        {"the /XRefStm stream of a table", BombStream::XrefStmStream, BombEncoding::Ascii85Flate, 257, {xref_stream}},
        // Under the cap, each stream decodes whole.
        {"object stream of 1 MiB", BombStream::ObjectStream, BombEncoding::Ascii85Flate, 1, {}},
        {"cross-reference stream of 1 MiB", BombStream::XrefStream, BombEncoding::Ascii85Flate, 1, {}},
        {"/XRefStm stream of 1 MiB", BombStream::XrefStmStream, BombEncoding::Flate, 1, {}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const raw = load_ok(testkit::structure_bomb(c.padded, c.encoding, c.mebibytes));
        EXPECT_EQ(raw.capped_streams, c.capped);
        if (c.capped.empty()) {
            EXPECT_TRUE(raw.diagnostics.empty()) << codes_text(raw);
        }
        if (c.padded == BombStream::ObjectStream) {
            // The catalog, object 1, is read from the object stream, so it is available exactly
            // when that stream was decoded whole. The checks after this one concern
            // cross-reference streams.
            EXPECT_EQ(document::get_object(raw, 1, 0, 0).has_value(), c.capped.empty());
            continue;
        }
        // The rows before the zeros still locate every object.
        EXPECT_EQ(document::live_object_refs(raw).size(), 5u);
        // A case expects either one capped stream or none, and its size doubles as the expected
        // number of findings.
        EXPECT_EQ(count_kind(raw.diagnostics, RawDiagnosticKind::XrefStreamMalformed), c.capped.size())
            << codes_text(raw);
    }
}

// " /K0 0 /K1 0 ..." with `count` distinct keys.
std::string dictionary_keys(std::size_t count)
{
    std::string text;
    text.reserve(count * 10);
    for (std::size_t i = 0; i < count; ++i) {
        text += fmt::format(" /K{} 0", i);
    }
    return text;
}

// The large dictionaries that a reader of the newest revision parses share
// one budget of keys: the finding counts them and names the largest, and
// smaller dictionaries, older revisions' objects and the budget itself do
// not raise it. A load that parses only what may hold a large dictionary
// finds the same.
TEST(HostileInputTest, LargeDictionariesShareAKeyBudget)
{
    // The key counts below are chosen around these two limits. If either changes, the build stops
    // here and does not leave cases that no longer test a boundary.
    static_assert(large_dictionary_keys == 4096 && max_large_dictionary_keys == 100000, "the cases are sized to them");
    auto const dict = [](std::size_t count) { return "<<" + dictionary_keys(count) + " >>"; };
    // The default values suit a dictionary that stands directly in the file. Cases where another
    // part of the file stands for it set starts and ends themselves.
    struct Expected {
        std::uint64_t dictionaries = 0;
        std::uint64_t keys = 0;
        std::uint64_t largest = 0;
        std::optional<ObjRef> object;
        // How the finding's span begins and ends: the largest dictionary's,
        // or what stands for it.
        std::string_view starts = "<<";
        std::string_view ends = ">>";
    };
    struct Case {
        char const* name;
        Bytes file;
        std::optional<Expected> expected;
    };
    std::vector<Case> cases;
    // Builds the file at once, so each builder can go out of scope at the end of its block while
    // the case keeps the bytes.
    auto add = [&](char const* name, PdfBuilder& builder, std::optional<Expected> expected) {
        cases.push_back({name, builder.build(), expected});
    };
    {
        auto builder = PdfBuilder::minimal();
        builder.add_object(4, dict(100000));
        add("one dictionary at the budget", builder, std::nullopt);
    }
    {
        auto builder = PdfBuilder::minimal();
        builder.add_object(4, dict(100001));
        add("one dictionary past the budget", builder, Expected {1, 100001, 100001, ObjRef {4, 0}});
    }
    {
        auto builder = PdfBuilder::minimal();
        // Objects 4 to 29 are 26 dictionaries with 106496 keys in all, more than the budget. None
        // has more than 4096 keys, so none is counted and there is no finding.
        for (std::uint32_t number = 4; number < 30; ++number) {
            builder.add_object(number, dict(4096));
        }
        add("dictionaries of 4096 keys are not large", builder, std::nullopt);
    }
    {
        // Entries as short as they can be, an empty name for a key and one
        // for a value: the densest dictionaries past the size are found.
        auto builder = PdfBuilder::minimal();
        std::string dense = "<<";
        // Each "//" is a complete entry, an empty name as key and another as value. All keys are
        // the same name, and they still count one by one, which gives 25 * 4097 = 102425. Where
        // several are equally large, the first one, object 4, is named.
        for (std::size_t i = 0; i < 4097; ++i) {
            dense += "//";
        }
        dense += ">>";
        for (std::uint32_t number = 4; number < 29; ++number) {
            builder.add_object(number, dense);
        }
        add("dense dictionaries", builder, Expected {25, 25 * 4097, 4097, ObjRef {4, 0}});
    }
    {
        // The second one sits in an array inside a stream's dictionary.
        auto builder = PdfBuilder::minimal();
        // 50000 and 50001 keys stay below the budget on their own and pass it together by one. The
        // larger of them decides which object is named, here the stream.
        builder.add_object(4, dict(50000)).add_stream(5, "/Nested [" + dict(50001) + "]", "data");
        add("two large dictionaries share the budget", builder, Expected {2, 100001, 50001, ObjRef {5, 0}});
    }
    {
        auto builder = PdfBuilder::minimal();
        for (std::size_t i = 0; i < 100001; ++i) {
            builder.add_trailer_entry(fmt::format("K{}", i), "0");
        }
        // /Size and /Root come on top.
        // The section stands for its trailer.
        add("a trailer past the budget", builder, Expected {1, 100003, 100003, std::nullopt, "xref", ">>"});
    }
    {
        auto builder = PdfBuilder::minimal();
        builder.set_xref_form(XrefForm::Stream).add_object_stream(10, {{4, dict(100001)}});
        // The container stands for its member.
        add("a member of an object stream", builder, Expected {1, 100001, 100001, ObjRef {4, 0}, "10 0 obj", "endobj"});
    }
    {
        // Words that end objects, inside strings and comments, and a stray
        // "]" do not end the dictionary.
        auto builder = PdfBuilder::minimal();
        builder.add_object(4, "<< /A (endobj stream) /B <656e646f626a> ] % endobj\n" + dictionary_keys(100001) + " >>");
        add("a dictionary past decoys", builder, Expected {1, 100003, 100003, ObjRef {4, 0}});
    }
    {
        // Members of an object stream with few names each, but many in all.
        std::vector<testkit::CompressedObject> members;
        // These 26 members hold 104000 names between them, yet 4000 each is too few to be large.
        // The total must therefore come from object 30 alone, however many names its container
        // has.
        for (std::uint32_t number = 4; number < 30; ++number) {
            members.push_back({number, dict(4000)});
        }
        members.push_back({30, dict(100001)});
        auto builder = PdfBuilder::minimal();
        builder.set_xref_form(XrefForm::Stream).add_object_stream(40, members);
        add("a large member among small ones", builder,
            Expected {1, 100001, 100001, ObjRef {30, 0}, "40 0 obj", "endobj"});
    }
    {
        auto builder = PdfBuilder::minimal();
        // The first revision still holds the large dictionary, but a reader of the newest revision
        // gets the small one, so it must not count.
        builder.add_object(4, dict(100001)).begin_revision().add_object(4, "<< /Small 1 >>");
        add("a dictionary that the newest revision replaced", builder, std::nullopt);
    }
    {
        // A second table lists object 4 at the same place again.
        std::string body = "%PDF-1.4\n";
        std::vector<std::uint64_t> offsets;
        for (std::string const& object : {std::string("<< /Type /Catalog /Pages 2 0 R >>"),
                 std::string("<< /Type /Pages /Kids [] /Count 0 >>"), std::string("null"), dict(100001)}) {
            offsets.push_back(body.size());
            body += fmt::format("{} 0 obj {} endobj\n", offsets.size(), object);
        }
        std::uint64_t const first = body.size();
        body += "xref\n0 5\n0000000000 65535 f \n";
        for (std::uint64_t const offset : offsets) {
            body += fmt::format("{:010} 00000 n \n", offset);
        }
        body += "trailer << /Size 5 /Root 1 0 R >>\n";
        std::uint64_t const second = body.size();
        // This section lists object 4 alone, at the offset that the first table already gives. The
        // dictionary must be counted once per object and not once per section, or the total would
        // be 200002.
        body += fmt::format(
            "xref\n4 1\n{:010} 00000 n \ntrailer << /Size 5 /Root 1 0 R /Prev {} >>\n", offsets[3], first);
        body += fmt::format("startxref\n{}\n%%EOF\n", second);
        cases.push_back({"a newer revision listing the same object again", to_bytes(body),
            Expected {1, 100001, 100001, ObjRef {4, 0}}});
    }
    // Holds pointers into cases, which is complete by now; adding a case after this point could
    // move the elements and leave the pointers dangling.
    std::vector<std::pair<Case const*, document::BodyReading>> runs;
    // Runs each file with both ways of reading the bodies against the same expectations, so the
    // quicker one cannot drift from the full parse unnoticed.
    for (auto const bodies : {document::BodyReading::Parsed, document::BodyReading::LargeDictionaries}) {
        for (auto const& c : cases) {
            runs.emplace_back(&c, bodies);
        }
    }
    for (auto const& [run, bodies] : runs) {
        Case const& c = *run;
        SCOPED_TRACE(c.name);
        SCOPED_TRACE(bodies == document::BodyReading::Parsed ? "every body parsed" : "large dictionaries only");
        auto const raw = load_ok(c.file, bodies);
        RawDiagnostic const* found = find_kind(raw.diagnostics, RawDiagnosticKind::TooManyDictKeys);
        // Fatal in both directions, because the code after it reads through found and through
        // c.expected.
        ASSERT_EQ(found != nullptr, c.expected.has_value()) << codes_text(raw);
        EXPECT_EQ(count_kind(raw.diagnostics, RawDiagnosticKind::TooManyDictKeys), c.expected ? 1u : 0u);
        if (!found) {
            continue;
        }
        auto const& keys = std::get<payload::DictKeys>(found->payload);
        EXPECT_EQ(keys.dictionaries, c.expected->dictionaries);
        EXPECT_EQ(keys.keys, c.expected->keys);
        EXPECT_EQ(keys.largest, c.expected->largest);
        EXPECT_EQ(keys.object, c.expected->object);
        // Cuts the reported span out of the file's bytes and looks at both ends, which shows where
        // the finding points without fixing any offsets in the test.
        std::string_view const spanned
            = as_text(raw.data().subspan(found->span.start, found->span.end - found->span.start));
        EXPECT_TRUE(spanned.starts_with(c.expected->starts)) << spanned.substr(0, 20);
        EXPECT_TRUE(spanned.ends_with(c.expected->ends))
            << spanned.substr(spanned.size() - std::min<std::size_t>(spanned.size(), 20));
    }
}

TEST(HostileInputTest, DeepNesting)
{
    {
        // The arrays are opened 200000 deep and never closed, and there is no cross-reference data
        // to start from. The load must neither exhaust the stack nor report each level: one
        // finding is expected for the whole run.
        std::string body = "%PDF-1.4\n1 0 obj " + std::string(200000, '[') + " endobj\n";
        auto const raw = load_ok(to_bytes(body));
        EXPECT_EQ(count_kind(raw.diagnostics, RawDiagnosticKind::NestingTooDeep), 1u);
    }
}

} // namespace
} // namespace quorven::raw

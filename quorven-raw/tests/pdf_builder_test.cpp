// The fixture builder must write files that a reference reader accepts, and
// each break must damage what it says. qpdf is the judge: `qpdf --check`
// exits 0 for a sound file and 2 or 3 when it finds errors or warnings.

#include <quorven/testing/pdf_builder.h>

#include <quorven/testing/process.h>
#include <quorven/testing/scratch_dir.h>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>
#include <string>

namespace {

using quorven::raw::Bytes;
using quorven::raw::Span;
using namespace quorven::testkit;

// Turns a recorded span, given as start and end offsets, into the start and count that `subspan`
// takes. The result is a view into `bytes`, so the built file must outlive it; the callers keep it
// in a local variable.
std::string_view text_of(Bytes const& bytes, Span span)
{
    return quorven::raw::as_text(quorven::raw::ByteView(bytes).subspan(span.start, span.end - span.start));
}

// Exit code of `qpdf --check` on the bytes, or -1 when qpdf could not run.
int qpdf_check(Bytes const& bytes, std::string_view name)
{
    // Declared before the run so that it stays in scope until qpdf has finished with the file.
    ScratchDir const dir("quorven-builder");
    auto const path = dir.file(std::string(name) + ".pdf");
    // A failed write gives -1, which neither the sound nor the broken cases accept, so a setup
    // problem cannot pass as a verdict from qpdf.
    if (!write_file(path, bytes)) {
        return -1;
    }
    auto const result = run_tool({"qpdf", "--check", path.string()});
    return result ? result->exit_code : -1;
}

// A catalog, a page and a content stream: what most cases start from.
PdfBuilder base()
{
    auto builder = PdfBuilder::minimal();
    // The page's content stream takes number 4, so cases that add objects of their own begin at 5.
    builder.add_stream(4, "", "BT ET");
    return builder;
}

// `setup` changes a builder fresh from `base()`, which keeps one case's settings out of the next.
// The name labels the trace and also becomes the file name.
struct BuilderCase {
    char const* name;
    std::function<void(PdfBuilder&)> setup;
};

TEST(PdfBuilderTest, SoundFilesPassQpdfCheck)
{
    // Without this check every case would get -1 and fail on machines that lack the tool.
    if (!has_tool("qpdf")) {
        GTEST_SKIP() << "qpdf is not installed";
    }
    BuilderCase const cases[] = {
        {"table", [](PdfBuilder&) {}},
        {"encodings",
            [](PdfBuilder& b) {
                // Each stream varies one thing: the filter, where the length is stored, or the
                // line end after `stream`.
                b.add_stream(5, "", "flate data flate data", {.encoding = StreamEncoding::Flate})
                    .add_stream(6, "", "hex data", {.encoding = StreamEncoding::AsciiHex})
                    .add_stream(7, "", "indirect", {.length = LengthMode::Indirect})
                    .add_stream(8, "", "crlf", {.eol_after_keyword = "\r\n"});
            }},
        {"xref-stream-predictor",
            [](PdfBuilder& b) {
                // The middle field gets three bytes, enough for offsets up to 16777215, and the
                // predictor adds a second layer that a reader must undo before it can use the
                // entries.
                b.set_xref_form(XrefForm::Stream).set_xref_stream_options({.widths = {1, 3, 1}, .predictor = true});
            }},
        {"object-stream",
            [](PdfBuilder& b) {
                // Object 6 exists only inside object stream 5. Pointing `Info` at it gives the
                // trailer a reference that can be resolved only by way of the container. A plain
                // table cannot index such objects, hence the stream form.
                b.set_xref_form(XrefForm::Stream)
                    .add_object_stream(
                        5, {{6, "<< /Producer (builder) >>"}, {7, "[1 2 3]"}}, {.encoding = StreamEncoding::Flate})
                    .add_trailer_entry("Info", "6 0 R");
            }},
        {"hybrid",
            [](PdfBuilder& b) {
                b.set_xref_form(XrefForm::Hybrid)
                    .add_object_stream(5, {{6, "<< /Producer (builder) >>"}})
                    .add_trailer_entry("Info", "6 0 R");
            }},
        {"three-revisions",
            [](PdfBuilder& b) {
                // Calls apply to the revision begun last, so their order matters. The second
                // revision replaces page 3 and frees object 4, and the third switches to a
                // cross-reference stream, which mixes both forms in one chain.
                b.begin_revision()
                    .add_object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>")
                    .add_free(4)
                    .begin_revision()
                    .set_xref_form(XrefForm::Stream)
                    .add_object(5, "<< /Producer (update) >>")
                    .add_trailer_entry("Info", "5 0 R");
            }},
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.name);
        auto builder = base();
        row.setup(builder);
        EXPECT_EQ(qpdf_check(builder.build(), row.name), 0);
    }
}

TEST(PdfBuilderTest, BreaksAreReportedByQpdf)
{
    if (!has_tool("qpdf")) {
        GTEST_SKIP() << "qpdf is not installed";
    }
    // The place of `set_prev` decides which revision is damaged. `prev-newer` calls it before
    // `begin_revision`, so revision 0 points forward to revision 1; `prev-garbage` calls it
    // afterwards, so the newer revision holds the bad value.
    BuilderCase const cases[] = {
        {"shifted-offset", [](PdfBuilder& b) { b.shift_xref_offset(3, 2); }},
        {"startxref-shifted", [](PdfBuilder& b) { b.shift_startxref(5); }},
        {"startxref-wrong", [](PdfBuilder& b) { b.set_startxref(99999); }},
        {"startxref-missing", [](PdfBuilder& b) { b.omit_startxref(); }},
        {"prev-itself", [](PdfBuilder& b) { b.set_prev(PrevTarget::Itself); }},
        {"prev-newer",
            [](PdfBuilder& b) { b.set_prev(PrevTarget::Revision, 1).begin_revision().add_object(5, "null"); }},
        {"prev-garbage", [](PdfBuilder& b) { b.begin_revision().add_object(5, "null").set_prev(PrevTarget::Garbage); }},
        {"table-omitted", [](PdfBuilder& b) { b.omit_xref(); }},
        {"xref-stream-omitted", [](PdfBuilder& b) { b.set_xref_form(XrefForm::Stream).omit_xref(); }},
        {"truncated", [](PdfBuilder& b) { b.truncate_at(300); }},
        {"stream-cut", [](PdfBuilder& b) { b.cut_stream(4, 2); }},
        {"length-wrong",
            [](PdfBuilder& b) {
                // Declares 3 bytes for data that is six bytes long.
                b.add_stream(5, "", "abcdef", {.length = LengthMode::Declared, .declared_length = 3});
            }},
        {"length-omitted", [](PdfBuilder& b) { b.add_stream(5, "", "abcdef", {.length = LengthMode::Omitted}); }},
        {"entry-omitted", [](PdfBuilder& b) { b.omit_xref_entry(3); }},
        {"leading-junk", [](PdfBuilder& b) { b.set_leading_junk("junk\n"); }},
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.name);
        auto builder = base();
        row.setup(builder);
        auto const status = qpdf_check(builder.build(), row.name);
        // Both codes are accepted, as qpdf may repair a break and only warn. An exit of 0 would
        // mean that the break left no trace.
        EXPECT_TRUE(status == 2 || status == 3) << "qpdf --check exited " << status;
    }
}

// qpdf does not report these, so the bytes are checked instead.
TEST(PdfBuilderTest, BreaksQpdfIgnoresShowInTheBytes)
{
    auto builder = base();
    auto const sound = builder.build();
    // The layout describes the latest build, so it is read after `build()` and copied here before
    // the builder is changed and built again.
    auto const eof = builder.revision_layout(0).eof;
    ASSERT_TRUE(eof);
    EXPECT_EQ(text_of(sound, *eof), "%%EOF");

    builder.omit_eof();
    auto const without_eof = builder.build();
    EXPECT_EQ(quorven::raw::as_text(without_eof).find("%%EOF"), std::string_view::npos);
    // Building again refreshes the layout too: the marker's place is gone along with its bytes.
    EXPECT_FALSE(builder.revision_layout(0).eof);

    auto trailing = base();
    trailing.append_trailing("abc");
    auto const with_trailing = trailing.build();
    EXPECT_TRUE(quorven::raw::as_text(with_trailing).ends_with("%%EOF\nabc"));

    auto duplicated = base();
    duplicated.duplicate_xref_entry(2);
    auto const with_duplicate = duplicated.build();
    auto const& entries = duplicated.revision_layout(0).entries;
    // Entry 0 and objects 1 to 4 make five, in order of number, and the duplicate is appended as
    // the sixth. That is why index 2 is object 2 and index 5 repeats it.
    ASSERT_EQ(entries.size(), 6U);
    EXPECT_EQ(entries[5].number, 2U);
    EXPECT_EQ(text_of(with_duplicate, entries[5].span), text_of(with_duplicate, entries[2].span));

    auto looped = base();
    // Frees object 5 and then makes it its own successor in the free list.
    looped.add_free(5).link_free_entry(5, 5);
    auto const with_loop = looped.build();
    auto const& free_entries = looped.revision_layout(0).entries;
    ASSERT_EQ(free_entries.size(), 6U);
    // In a free entry the first field is the number of the next free object: entry 0 leads to 5,
    // and 5 leads back to 5, so a reader that follows the list without a check would never finish.
    EXPECT_EQ(text_of(with_loop, free_entries[0].span), "0000000005 65535 f");
    EXPECT_EQ(text_of(with_loop, free_entries[5].span), "0000000005 00001 f");
}

// Every recorded place holds what it names, in each form of cross-reference.
TEST(PdfBuilderTest, LayoutPointsAtWhatWasWritten)
{
    // One revision for each form: a table first, then a cross-reference stream, then a hybrid of
    // both.
    auto builder = base();
    builder.add_stream(5, "", "hex", {.encoding = StreamEncoding::AsciiHex})
        .begin_revision()
        .set_xref_form(XrefForm::Stream)
        .add_object_stream(6, {{7, "(seven)"}})
        .begin_revision()
        .set_xref_form(XrefForm::Hybrid)
        .add_object(3, "<< /Type /Page /Parent 2 0 R >>");
    // The offsets used below exist only once the file has been built.
    auto const bytes = builder.build();
    auto const& layout = builder.layout();
    EXPECT_EQ(layout.file_size, bytes.size());

    for (auto const& object : layout.objects) {
        SCOPED_TRACE(fmt::format("object {} of revision {}", object.number, object.revision));
        // An object held in an object stream has no `obj` and `endobj` around it, so the checks
        // below do not apply to it.
        if (object.container) {
            continue;
        }
        auto const text = text_of(bytes, object.span);
        EXPECT_TRUE(text.starts_with(fmt::format("{} {} obj", object.number, object.generation)));
        EXPECT_TRUE(text.ends_with("endobj"));
    }
    // `hex` is 68 65 78 in ASCII, and the `>` is the filter's end marker, which counts as part of
    // the stream data.
    EXPECT_EQ(text_of(bytes, builder.object_layout(5)->stream_data.value()), "686578>");
    auto const* member = builder.object_layout(7);
    ASSERT_NE(member, nullptr);
    EXPECT_EQ(member->container, 6U);
    // Object 7 lies inside container 6 and has no file offset of its own.
    EXPECT_FALSE(builder.offset_of(7));

    ASSERT_EQ(builder.revision_count(), 3U);
    EXPECT_TRUE(text_of(bytes, builder.revision_layout(0).section).starts_with("xref"));
    // Here the section is itself an indirect object, the cross-reference stream. In the hybrid
    // revision the section is the table, and its stream is recorded apart.
    EXPECT_TRUE(text_of(bytes, builder.revision_layout(1).section).ends_with("endobj"));
    EXPECT_TRUE(text_of(bytes, builder.revision_layout(2).section).starts_with("xref"));
    for (std::uint64_t revision = 0; revision < 3; ++revision) {
        SCOPED_TRACE(fmt::format("revision {}", revision));
        auto const& startxref = builder.revision_layout(revision).startxref;
        ASSERT_TRUE(startxref);
        EXPECT_EQ(startxref->value, builder.xref_offset(revision));
        EXPECT_EQ(text_of(bytes, startxref->value_span), fmt::format("{}", startxref->value));
        // Revision 0 is the oldest and has no predecessor to point to.
        if (revision > 0) {
            auto const prev = builder.trailer_value_span(revision, "Prev");
            ASSERT_TRUE(prev);
            EXPECT_EQ(text_of(bytes, *prev), fmt::format("{}", builder.xref_offset(revision - 1)));
        }
    }
    auto const xref_stm = builder.trailer_value_span(2, "XRefStm");
    ASSERT_TRUE(xref_stm);
    EXPECT_EQ(text_of(bytes, *xref_stm), fmt::format("{}", builder.revision_layout(2).xref_stream->start));
    // Object 3 is written in revisions 0 and 2. Without a revision argument the newest copy is
    // meant, which has to differ from the one in revision 0.
    EXPECT_EQ(*builder.offset_of(3), builder.object_layout(3, 2)->span.start);
    EXPECT_NE(*builder.offset_of(3, 0), *builder.offset_of(3));
}

} // namespace

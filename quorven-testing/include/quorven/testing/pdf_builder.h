#pragma once

// Writes small PDF files in code, as readable text, for tests. The builder
// records where it put every object, cross-reference section, "startxref"
// and "%%EOF", so that a test can assert the spans a reader reports. Each
// break option damages exactly one thing and leaves the rest of the file
// sound, so that a test shows one fault at a time.
//
// A typical use:
//
//     auto builder = PdfBuilder::minimal();
//     builder.add_stream(4, "", "BT ET");
//     builder.shift_xref_offset(4, 2);
//     auto bytes = builder.build();
//     auto real = builder.offset_of(4);

#include <quorven/raw/object.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorven::testkit {

// How a stream's data is written.
enum class StreamEncoding : std::uint8_t {
    None,
    // zlib data and /Filter /FlateDecode.
    Flate,
    // Two hex digits a byte and ">", with /Filter /ASCIIHexDecode; readable.
    AsciiHex,
};

// What the stream dictionary says about the data's length.
enum class LengthMode : std::uint8_t {
    // /Length with the number of bytes written.
    Exact,
    // /Length with `StreamOptions::declared_length` instead.
    Declared,
    // /Length N 0 R, with N an integer object the builder adds right after
    // the stream.
    Indirect,
    // No /Length at all.
    Omitted,
};

struct StreamOptions {
    StreamEncoding encoding = StreamEncoding::None;
    LengthMode length = LengthMode::Exact;
    // The value written for `LengthMode::Declared`.
    std::int64_t declared_length = 0;
    // The bytes between "stream" and the data; ISO 32000-1, 7.3.8.1 allows
    // LF or CR LF only.
    std::string eol_after_keyword = "\n";
};

// How one revision's cross-reference section is written.
enum class XrefForm : std::uint8_t {
    // "xref", subsections of 20-byte entries, "trailer" and its dictionary.
    Table,
    // A /Type /XRef stream object that carries the trailer keys.
    Stream,
    // A table whose trailer names, with /XRefStm, a stream listing the
    // objects held in object streams (ISO 32000-1, 7.5.8.4).
    Hybrid,
};

struct XrefStreamOptions {
    // Byte widths of the type, second and third fields; a value too wide for
    // its field keeps only its low bytes.
    std::array<std::uint8_t, 3> widths {1, 4, 2};
    // Flate compression of the rows.
    bool flate = false;
    // PNG Up prediction (/Predictor 12) of the rows; implies `flate`.
    bool predictor = false;
    // Write /Index even when the rows cover 0 to /Size - 1 without a gap.
    bool always_index = false;
    // Text written as the value of /W or /Index instead of the computed one
    // (the rows stay as computed), for damaged stream dictionaries.
    std::optional<std::string> w_text {};
    std::optional<std::string> index_text {};
};

// Where a revision's /Prev points.
enum class PrevTarget : std::uint8_t {
    // The previous revision's section (no /Prev in the first revision).
    Previous,
    // The revision's own section: a loop of one.
    Itself,
    // The section of revision `prev_revision`, which may be newer.
    Revision,
    // Into the middle of an object of the previous revision (or of the
    // header line when it has none): no section starts there.
    Garbage,
    // The number `prev_value`, whatever lies there (may be negative or past
    // the end of the file).
    Value,
    // No /Prev key, even when there is a previous revision.
    Omitted,
};

// Where one indirect object ended up.
struct ObjectLayout {
    std::uint32_t number = 0;
    std::uint16_t generation = 0;
    std::uint64_t revision = 0;
    // For an object written in the file: from its header to just past
    // "endobj". For an object-stream member: its value's span in the
    // container's unencoded data.
    raw::Span span;
    // The data of a stream object as written (encoded) in the file.
    std::optional<raw::Span> stream_data;
    // For an object-stream member: the container's number and the member's
    // position in it.
    std::optional<std::uint32_t> container;
    std::uint32_t index = 0;
};

// One entry of a classic table as written.
struct EntryLayout {
    std::uint32_t number = 0;
    // From the first byte of the offset field to the end of "n" or "f".
    raw::Span span;
};

struct StartxrefLayout {
    // The "startxref" keyword.
    std::uint64_t keyword = 0;
    // The number after it.
    raw::Span value_span;
    std::uint64_t value = 0;
};

struct TrailerValueLayout {
    std::string key;
    raw::Span value_span;
};

struct RevisionLayout {
    // From "xref" to just past the trailer dictionary, or from the stream
    // object's header to just past its "endobj". Empty at the place the
    // section would be when the section was omitted.
    raw::Span section;
    // The /XRefStm stream of a hybrid revision, header to "endobj".
    std::optional<raw::Span> xref_stream;
    // Number of the cross-reference stream object (stream and hybrid forms).
    std::optional<std::uint32_t> xref_stream_number;
    std::vector<EntryLayout> entries;
    // Every key the builder wrote into the trailer (or stream dictionary),
    // with the span of its value, in writing order.
    std::vector<TrailerValueLayout> trailer_values;
    std::optional<StartxrefLayout> startxref;
    std::optional<raw::Span> eof;
};

struct PdfLayout {
    // Where "%PDF-" starts.
    std::uint64_t header_offset = 0;
    std::vector<ObjectLayout> objects;
    std::vector<RevisionLayout> revisions;
    std::uint64_t file_size = 0;
};

// One member of an object stream.
struct CompressedObject {
    std::uint32_t number = 0;
    std::string body;
};

// Builds a file revision by revision. Objects, trailer keys and breaks apply
// to the revision being written (the first one until `begin_revision`);
// header, leading junk, trailing bytes and truncation apply to the file.
class PdfBuilder {
public:
    PdfBuilder();

    // A catalog (1), a page tree (2) and one empty page (3), with /Root 1 0 R.
    [[nodiscard]] static PdfBuilder minimal();

    // File-wide settings.
    // The header line is "%PDF-" and `version`; "1.7" unless set.
    PdfBuilder& set_version(std::string_view version);
    // Bytes written before the header.
    PdfBuilder& set_leading_junk(std::string_view junk);

    // Body of the current revision, written in the order of the calls.
    // An indirect object "N G obj", the body, "endobj".
    PdfBuilder& add_object(std::uint32_t number, std::string_view body, std::uint16_t generation = 0);
    // A stream object. `dict_entries` is the text between "<<" and ">>"
    // without /Length and /Filter, which the builder adds.
    PdfBuilder& add_stream(std::uint32_t number, std::string_view dict_entries, std::string_view data,
        StreamOptions const& options = {}, std::uint16_t generation = 0);
    // An /ObjStm container holding `members` in that order; /N and /First are
    // computed. The members are listed as compressed entries by the
    // revision's cross-reference stream (stream or hybrid form); a table alone
    // cannot list them.
    PdfBuilder& add_object_stream(
        std::uint32_t number, std::vector<CompressedObject> const& members, StreamOptions const& options = {});
    // An entry "f" for `number` (deleted with that generation); the free list
    // is linked in ascending order of number.
    PdfBuilder& add_free(std::uint32_t number, std::uint16_t generation = 1);
    // Verbatim bytes at this place of the body (comments, junk, a hand-made
    // object that no section lists).
    PdfBuilder& add_raw(std::string_view bytes);

    // Cross-reference and trailer of the current revision.
    PdfBuilder& set_xref_form(XrefForm form);
    PdfBuilder& set_xref_stream_options(XrefStreamOptions const& options);
    // The object number of the cross-reference stream; the next unused one
    // unless set.
    PdfBuilder& set_xref_stream_number(std::uint32_t number);
    // /Root; a new revision inherits the previous one's.
    PdfBuilder& set_root(raw::ObjRef root);
    PdfBuilder& omit_root();
    // /Size is one more than the highest object number so far unless set.
    PdfBuilder& set_size(std::int64_t size);
    PdfBuilder& omit_size();
    // Any further trailer key, value as text: ("Info", "5 0 R").
    PdfBuilder& add_trailer_entry(std::string_view key, std::string_view value);

    // Closes the current revision and starts an incremental update whose
    // /Prev points at the current one.
    PdfBuilder& begin_revision();

    // Breaks, each damaging one thing.
    // The entry of `number` records its offset moved by `delta` bytes.
    PdfBuilder& shift_xref_offset(std::uint32_t number, std::int64_t delta);
    // The compressed entry of `number` names `index` as its place in the
    // object stream, instead of where the member really is.
    PdfBuilder& set_compressed_index(std::uint32_t number, std::uint64_t index);
    // The object is written, but no entry lists it.
    PdfBuilder& omit_xref_entry(std::uint32_t number);
    // The entry of `number` is listed a second time at the end of the
    // section (a subsection of its own, or one more /Index pair).
    PdfBuilder& duplicate_xref_entry(std::uint32_t number);
    // The free entry of `number` (or object 0) names `next` as the next free
    // object, instead of the next free number in ascending order.
    PdfBuilder& link_free_entry(std::uint32_t number, std::uint32_t next);
    // Only the first `keep` bytes of the stream's data are written; /Length
    // still states the full length and "endstream" follows the cut.
    PdfBuilder& cut_stream(std::uint32_t number, std::uint64_t keep);
    // "startxref" followed by `value` instead of the section's offset.
    PdfBuilder& set_startxref(std::uint64_t value);
    // "startxref" followed by the section's offset plus `delta`.
    PdfBuilder& shift_startxref(std::int64_t delta);
    // No "startxref" and no number (the "%%EOF" stays).
    PdfBuilder& omit_startxref();
    // No "%%EOF" after this revision's "startxref".
    PdfBuilder& omit_eof();
    // Where /Prev points; `value` is the revision index for
    // `PrevTarget::Revision` and the number for `PrevTarget::Value`.
    PdfBuilder& set_prev(PrevTarget target, std::int64_t value = 0);
    // No section for this revision: for a table, "xref" and its entries are
    // left out but "trailer" and its dictionary stay; for a stream the whole
    // stream object is left out. "startxref" names the place where the
    // section would have started.
    PdfBuilder& omit_xref();

    // File-wide breaks.
    // Bytes written after the last "%%EOF".
    PdfBuilder& append_trailing(std::string_view bytes);
    // The file is cut after `size` bytes (no effect when it is shorter).
    PdfBuilder& truncate_at(std::uint64_t size);

    // Writes the file. The layout queries below describe the latest build;
    // the builder may be changed and built again.
    [[nodiscard]] raw::Bytes build();
    [[nodiscard]] raw::SharedBytes build_shared();

    [[nodiscard]] PdfLayout const& layout() const { return m_layout; }
    // Header offset of the newest written instance of object `number` (in
    // `revision`, when given); nothing for a compressed or unknown object.
    [[nodiscard]] std::optional<std::uint64_t> offset_of(
        std::uint32_t number, std::optional<std::uint64_t> revision = {}) const;
    // The newest instance of object `number` (in `revision`, when given).
    [[nodiscard]] ObjectLayout const* object_layout(
        std::uint32_t number, std::optional<std::uint64_t> revision = {}) const;
    // Start of the section of `revision` ("xref" or the stream's header).
    [[nodiscard]] std::uint64_t xref_offset(std::uint64_t revision) const;
    [[nodiscard]] RevisionLayout const& revision_layout(std::uint64_t revision) const;
    // The span of the value of trailer key `key` as written in `revision`.
    [[nodiscard]] std::optional<raw::Span> trailer_value_span(std::uint64_t revision, std::string_view key) const;
    [[nodiscard]] std::uint64_t revision_count() const { return m_revisions.size(); }

private:
    enum class ItemKind : std::uint8_t { Object, Stream, ObjectStream, Raw };

    struct Item {
        ItemKind kind = ItemKind::Object;
        std::uint32_t number = 0;
        std::uint16_t generation = 0;
        // Object body, stream dictionary entries, or raw bytes.
        std::string text;
        std::string data;
        StreamOptions stream;
        std::vector<CompressedObject> members;
    };

    struct Revision {
        std::vector<Item> items;
        std::vector<std::pair<std::uint32_t, std::uint16_t>> free;
        XrefForm form = XrefForm::Table;
        XrefStreamOptions stream_options;
        std::optional<std::uint32_t> xref_stream_number;
        std::optional<raw::ObjRef> root;
        std::optional<std::int64_t> size;
        bool omit_size = false;
        std::vector<std::pair<std::string, std::string>> trailer_extra;
        std::vector<std::pair<std::uint32_t, std::int64_t>> offset_shifts;
        std::vector<std::pair<std::uint32_t, std::uint64_t>> compressed_indexes;
        std::vector<std::uint32_t> omitted_entries;
        std::vector<std::uint32_t> duplicated_entries;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> free_links;
        std::vector<std::pair<std::uint32_t, std::uint64_t>> stream_cuts;
        std::optional<std::uint64_t> startxref_value;
        std::int64_t startxref_shift = 0;
        bool omit_startxref = false;
        bool omit_eof = false;
        PrevTarget prev = PrevTarget::Previous;
        std::int64_t prev_value = 0;
        bool omit_xref = false;
    };

    class Writer;

    Revision& current() { return m_revisions.back(); }

    std::string m_header_line = "%PDF-1.7";
    bool m_binary_comment = true;
    std::string m_leading_junk;
    std::string m_trailing;
    std::optional<std::uint64_t> m_truncate;
    std::vector<Revision> m_revisions;
    PdfLayout m_layout;
};

// The data encoded as `encoding` writes it (for tests that check decoders).
[[nodiscard]] raw::Bytes encode_stream_data(std::string_view data, StreamEncoding encoding);

// A zlib stream of `head` followed by `mebibytes` MiB of zeros, in about a
// kilobyte per MiB, for data that decodes past a size cap: the first MiB is
// deflated after the head, a second one (which refers only to zeros) is
// repeated, and an empty final block and the Adler-32 end the stream.
[[nodiscard]] raw::Bytes zero_padded_flate(std::string_view head, std::size_t mebibytes);

// The structure stream of `structure_bomb` whose data is padded with zeros.
enum class BombStream : std::uint8_t {
    // Object stream 5, holding the catalog, the page tree and the page.
    ObjectStream,
    // Object streams 5, 6 and 7, holding the catalog, the page tree and the
    // page one each, each padded.
    ObjectStreams,
    // Cross-reference stream 5, the file's only section.
    XrefStream,
    // Cross-reference stream 5, named by /XRefStm of the file's table
    // (ISO 32000-1, 7.5.8.4); it lists only itself.
    XrefStmStream,
};

// How the padded stream's data is written.
enum class BombEncoding : std::uint8_t {
    // /Filter /FlateDecode.
    Flate,
    // /Filter [/ASCII85Decode /FlateDecode]: the zlib data written as ASCII
    // base-85 text.
    Ascii85Flate,
};

// A sound one-page file (catalog 1, page tree 2, page 3 whose content 4
// fills a blue square) in which the stream `padded` carries its real data
// followed by zeros, `mebibytes` MiB decoded in all but about a kilobyte per
// MiB as written: a small file that decodes past a reader's size cap while
// it loads.
[[nodiscard]] raw::Bytes structure_bomb(BombStream padded, BombEncoding encoding, std::size_t mebibytes);

} // namespace quorven::testkit

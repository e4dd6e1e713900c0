#pragma once

// The raw document: what `document::load` makes of a file's bytes without any
// outside PDF library. Built once, read-only afterwards, and safe to read
// from any number of threads.

#include <quorven/raw/diagnostic.h>
#include <quorven/raw/filters.h>
#include <quorven/raw/object.h>
#include <quorven/raw/parser.h>
#include <quorven/raw/revision.h>
#include <quorven/raw/security.h>

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

namespace quorven::raw {

struct FileHeader {
    // Where "%PDF-" starts, and offset + 8.
    std::uint64_t offset = 0;
    std::uint64_t end = 0;
    std::uint8_t major = 0;
    std::uint8_t minor = 0;
};

// "1.7".
std::string version_text(FileHeader const& header);

struct RevisionIndex {
    // Object number -> position in the revision's entries of the entry that
    // counts for it.
    std::unordered_map<std::uint32_t, std::uint64_t> by_number;
    // Object number -> where its header really is, for every counting in-use
    // entry; nothing when no header of that object exists in the file.
    std::unordered_map<std::uint32_t, std::optional<std::uint64_t>> offsets;
    // Entry i of the revision is the one that counts for its number, as
    // `by_number` says, without a lookup.
    std::vector<bool> counting;

    [[nodiscard]] bool counts(std::uint64_t position) const
    {
        return position < counting.size() && counting[static_cast<std::size_t>(position)];
    }
};

struct ObjectStreamMember {
    std::uint32_t number = 0;
    // Where the member's value starts in the decoded data.
    std::uint64_t position = 0;
};

struct ObjectStreamData {
    Bytes data;
    std::vector<ObjectStreamMember> members;
    std::uint32_t number = 0;
    std::uint16_t generation = 0;
    // The container object's span in the file.
    Span span;
};

// Decoded object streams stay in memory for the document's life, and the
// data kept for all containers of one load is bounded by this, so that many
// streams just under `max_decoded_size` cannot add up to gigabytes.
inline constexpr std::uint64_t max_kept_object_stream_bytes = std::uint64_t {512} << 20;

// The streams that the load decodes itself to read the file's structure.
enum class StructureStream : std::uint8_t { XrefStream, ObjectStream };

// Which bound stopped the load from reading a structure stream whole.
enum class StreamLimit : std::uint8_t {
    // Its decoded data reached `max_decoded_size` and was cut there (an
    // object stream's was not kept at all).
    DecodedSize,
    // An object stream whose data would have taken the file's kept object
    // streams past `max_kept_object_stream_bytes`; it was not kept.
    KeptObjectStreams,
};

// A structure stream that the load did not read whole because of a bound.
struct CappedStream {
    StructureStream kind = StructureStream::XrefStream;
    ObjRef object;
    StreamLimit limit = StreamLimit::DecodedSize;
    friend bool operator==(CappedStream, CappedStream) = default;
};

enum class RawLoadError : std::uint8_t {
    // No "%PDF-x.y" in the first 1024 bytes.
    MissingHeader,
};

// "no %PDF-x.y header in the first 1024 bytes".
std::string raw_load_error_text(RawLoadError error);

struct RawDocument {
    SharedBytes bytes;
    FileHeader header;
    // Oldest first; a revision's position is its index. Never empty.
    std::vector<Revision> revisions;
    std::vector<RevisionIndex> index;
    // Keyed by the container object's resolved byte offset.
    std::map<std::uint64_t, ObjectStreamData> object_streams;
    std::optional<Dict> encrypt;
    // How strings and streams are decrypted, for an encrypted file that the
    // empty user password opens; absent otherwise (an encrypted file without
    // it carries an encrypted-content-unreadable finding saying why).
    std::optional<security::Decryption> decryption;
    // The revisions' cross-reference streams that reached the cap, oldest
    // revision first, then the object streams that a bound kept out, in the
    // order the load read them. The findings say the same in words
    // (xref-stream-malformed, objstm-malformed); this keeps it for callers
    // that hand the file to a reader without such bounds.
    std::vector<CappedStream> capped_streams;
    // Ordered by span start, then span end.
    RawDiagnostics diagnostics;

    [[nodiscard]] ByteView data() const { return bytes ? ByteView {*bytes} : ByteView {}; }
};

namespace document {

// How much of the objects' bodies a load reads.
enum class BodyReading : std::uint8_t {
    // Every located object is parsed, with the findings of its body, and the
    // data of every stream is known to the unreferenced-object check.
    Parsed,
    // An object is parsed only when it may hold a dictionary of more than
    // `large_dictionary_keys` keys: one whose value has fewer names, read as
    // tokens, holds none, and neither do the members of an object stream
    // whose data has fewer. too-many-dict-keys is found as when every object
    // is parsed; the findings of object bodies (stream lengths, duplicate
    // keys...) and unreferenced objects are left out. For a caller that
    // reports no finding of the file.
    LargeDictionaries,
};

// Reads the file structure. Fails only when there is no header; every other
// problem becomes a diagnostic. The result depends on the bytes alone.
[[nodiscard]] std::expected<RawDocument, RawLoadError> load(
    SharedBytes bytes, BodyReading bodies = BodyReading::Parsed);

// What `load_keeping_objects` reads: the raw document, and the objects of
// the newest revision that its pass over every object parsed.
struct LoadedDocument {
    RawDocument raw;
    // By reference, each as get_object(raw, number, generation, newest)
    // gives it. An object the pass did not read so is missing: a stream found
    // through an older revision (whose /Length may be another object there)
    // or a second entry at an offset already read.
    std::map<ObjRef, IndirectObject> objects;
};

// `load`, handing over the objects its pass read rather than dropping
// them, for a caller that reads every object anyway.
[[nodiscard]] std::expected<LoadedDocument, RawLoadError> load_keeping_objects(SharedBytes bytes);

// The entry that counts for `number` in revision `revision`, if it lists one.
[[nodiscard]] std::optional<XrefEntry> find_entry(RawDocument const& raw, std::uint32_t number, std::uint64_t revision);

// The object as revision `revision` sees it, parsed afresh from the bytes.
// In a file the empty user password opens, its strings come back decrypted
// and a stream carries its object's reference for `decode_stream`.
[[nodiscard]] std::optional<IndirectObject> get_object(
    RawDocument const& raw, std::uint32_t number, std::uint16_t generation, std::uint64_t revision);

// The object as the file body holds it when no cross-reference section
// locates it: the last header "N G obj" of `reference` outside every section
// and outside stream data (each one an unreferenced-object finding), read as
// the newest revision would read it. Nothing when the body has no such
// header; an object that a section does locate is `get_object`'s. This is
// where a reader that rebuilds the table from the body would find it.
[[nodiscard]] std::optional<IndirectObject> get_body_object(RawDocument const& raw, ObjRef reference);

// Follows references (at most 32 lookups, cycles give null) in the newest
// revision. A value that is not a reference is returned as a copy.
[[nodiscard]] ObjectValue resolve(RawDocument const& raw, ObjectValue const& value);

// The objects alive in the newest revision, sorted.
[[nodiscard]] std::vector<ObjRef> live_object_refs(RawDocument const& raw);

// The length resolver that revision `revision` hands to the parser.
[[nodiscard]] LengthResolver length_resolver(RawDocument const& raw, std::uint64_t revision);

// A parameter resolver that follows references in the newest revision.
[[nodiscard]] ParamResolver reference_resolver(RawDocument const& raw);

// Applies the stream's /Filter chain. In an encrypted file the data is
// first decrypted with the key of the stream's object (`Stream::owner`,
// which `get_object` sets); cross-reference streams are never encrypted.
// When the file cannot be decrypted, or the stream's object is not known,
// the data comes back raw with an Encrypted note.
[[nodiscard]] std::expected<DecodedStream, StreamError> decode_stream(RawDocument const& raw, Stream const& stream);

// Whether decoding the stream object `reference` (as the newest revision
// sees it) reaches `max_decoded_size`, so that its output is cut there. A
// stream whose data could not grow that far through its filters is answered
// without decoding; one that is missing, no stream or undecodable does not
// reach the cap.
[[nodiscard]] bool decode_reaches_cap(RawDocument const& raw, ObjRef reference);

} // namespace document
} // namespace quorven::raw

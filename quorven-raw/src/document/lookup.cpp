// Object lookup over a loaded raw document. Objects are not kept parsed:
// each lookup parses afresh from the file bytes or from a container's
// decoded data, which keeps the document small and lookups independent.

#include "document/lookup.h"
#include "document/object_stream.h"

#include <quorven/raw/document.h>
#include <quorven/raw/text.h>

#include <algorithm>
#include <unordered_set>

namespace quorven::raw::document {
namespace {

// Reference chains are followed for at most this many lookups, so that a
// long or circular chain of references costs bounded time.
constexpr int max_reference_lookups = 32;

// The pointer goes straight into the document's revisions, so it holds only while they stay
// unchanged. A null entry means no revision in the range lists the number; a non-null one may
// still be a free entry.
struct Found {
    XrefEntry const* entry = nullptr;
    std::uint64_t revision = 0;
};

// The newest revision at or below `revision` that lists `number`.
Found find_counting(RawDocument const& raw, std::uint32_t number, std::uint64_t revision)
{
    // Without revisions, size() - 1 would wrap to the largest value and the first index below
    // would be out of range.
    if (raw.revisions.empty()) {
        return {};
    }
    // The loop has no condition because r is unsigned and r >= 0 would hold forever; the test for
    // zero at the end of the body stops it before the decrement wraps. With three revisions, a
    // request for revision 7 is clamped to 2 and tries 2, 1, 0.
    for (std::uint64_t r = std::min<std::uint64_t>(revision, raw.revisions.size() - 1);; --r) {
        auto const& by_number = raw.index[static_cast<std::size_t>(r)].by_number;
        if (auto const found = by_number.find(number); found != by_number.end()) {
            // A free entry ends the search as well, so a deletion hides older copies of the
            // object. Callers have to check the entry's state themselves.
            return {&raw.revisions[static_cast<std::size_t>(r)].entries[static_cast<std::size_t>(found->second)], r};
        }
        if (r == 0) {
            return {};
        }
    }
}

// The offset comes from the revision's index, not from the entry. There is no range check here, so
// pass a revision that find_counting has returned.
std::optional<std::uint64_t> resolved_offset(RawDocument const& raw, std::uint32_t number, std::uint64_t revision)
{
    auto const& offsets = raw.index[static_cast<std::size_t>(revision)].offsets;
    auto const found = offsets.find(number);
    if (found == offsets.end()) {
        return std::nullopt;
    }
    return found->second;
}

// The object whose header starts at `offset`, read as revision `revision`
// sees the file and marked as found through `entry_revision`.
std::optional<IndirectObject> read_in_file(
    RawDocument const& raw, std::uint64_t offset, std::uint64_t revision, std::uint64_t entry_revision)
{
    RawDiagnostics discarded;
    // Lengths are looked up as `revision` sees them, not as `entry_revision` does. An object
    // listed in revision 1 but read as of revision 3 takes an indirect /Length from the newest
    // copy at or below revision 3.
    auto parsed = parse_indirect_object(raw.data(), offset, length_resolver(raw, revision), discarded);
    if (!parsed) {
        return std::nullopt;
    }
    return in_file_object(raw, std::move(*parsed), offset, entry_revision);
}

} // namespace

IndirectObject in_file_object(
    RawDocument const& raw, ParsedObject parsed, std::uint64_t offset, std::uint64_t entry_revision)
{
    // The reference is built from the number and generation in the parsed header, not from those a
    // caller asked for. A header generation above 65535 is held at 65535 instead of wrapping to a
    // small one.
    IndirectObject object {std::move(parsed.object), InFile {offset}, {parsed.number, saturate_u16(parsed.generation)},
        parsed.span, entry_revision};
    auto* stream = stream_of(object.object.value);
    if (stream) {
        // decode_stream needs the owner to decrypt the data; in an encrypted file a stream without
        // one comes back undecrypted.
        stream->owner = object.reference;
    }
    // ISO 32000-1, 7.6.1 and 7.5.8.4: the strings of the encryption
    // dictionary and of cross-reference streams are never encrypted.
    if (raw.decryption && raw.decryption->encrypt_object != object.reference
        && !(stream && stream->dict.get("Type") && stream->dict.get("Type")->is_name("XRef"))) {
        // Only strings are decrypted at this point. Stream data stays in the file bytes and is
        // decrypted in decode_stream, each time it is asked for.
        security::decrypt_strings(*raw.decryption, object.reference, object.object.value);
    }
    return object;
}

// Looks in exactly one revision and returns a copy of its entry. Unlike find_counting, it neither
// clamps the revision nor falls back to older ones.
std::optional<XrefEntry> find_entry(RawDocument const& raw, std::uint32_t number, std::uint64_t revision)
{
    if (revision >= raw.index.size()) {
        return std::nullopt;
    }
    auto const& by_number = raw.index[static_cast<std::size_t>(revision)].by_number;
    auto const found = by_number.find(number);
    if (found == by_number.end()) {
        return std::nullopt;
    }
    return raw.revisions[static_cast<std::size_t>(revision)].entries[static_cast<std::size_t>(found->second)];
}

// Gives the object as a reader of `revision` would see it. If object 5 is in use in revision 0 and
// freed in revision 1, asking at revision 0 finds it and asking at revision 1 gives nothing.
std::optional<IndirectObject> get_object(
    RawDocument const& raw, std::uint32_t number, std::uint16_t generation, std::uint64_t revision)
{
    if (revision >= raw.revisions.size()) {
        return std::nullopt;
    }
    Found const found = find_counting(raw, number, revision);
    // A generation that differs ends the lookup; older revisions are not searched for one that
    // matches.
    if (!found.entry || found.entry->generation != generation || found.entry->is_free()) {
        return std::nullopt;
    }
    if (auto const* compressed = found.entry->compressed()) {
        // The container is searched from the entry's own revision, so a later revision that reuses
        // the container's number does not change what this entry means.
        return object_stream::get_compressed(raw, number, generation, *compressed, found.revision);
    }

    auto const offset = resolved_offset(raw, number, found.revision);
    if (!offset) {
        return std::nullopt;
    }
    return read_in_file(raw, *offset, revision, found.revision);
}

// Reaches objects through the UnreferencedObject findings in raw.diagnostics instead of the
// cross-reference entries, so it finds nothing until those findings are stored there.
std::optional<IndirectObject> get_body_object(RawDocument const& raw, ObjRef reference)
{
    if (raw.revisions.empty()) {
        return std::nullopt;
    }
    // The findings are in file order: the last one is the newest copy, as an
    // incremental update would have written it.
    for (auto finding = raw.diagnostics.rbegin(); finding != raw.diagnostics.rend(); ++finding) {
        if (finding->kind != RawDiagnosticKind::UnreferencedObject) {
            continue;
        }
        auto const* named = std::get_if<payload::Reference>(&finding->payload);
        if (!named || named->object != reference) {
            continue;
        }
        std::uint64_t const newest = raw.revisions.size() - 1;
        // The start of the finding's span is used as the header offset. No entry led to this
        // object, so the newest revision stands in as its entry revision.
        return read_in_file(raw, finding->span.start, newest, newest);
    }
    return std::nullopt;
}

// The returned function holds the document by reference and must not outlive it. It ignores the
// generation it is given and uses the newest entry for the number.
LengthResolver length_resolver(RawDocument const& raw, std::uint64_t revision)
{
    return [&raw, revision](std::uint32_t number, std::uint16_t) -> std::optional<std::int64_t> {
        Found const found = find_counting(raw, number, revision);
        if (!found.entry) {
            return std::nullopt;
        }
        std::optional<Object> value;
        if (auto const* compressed = found.entry->compressed()) {
            auto object
                = object_stream::get_compressed(raw, number, found.entry->generation, *compressed, found.revision);
            if (object) {
                value = std::move(object->object);
            }
        } else if (found.entry->in_use()) {
            // A /Length that is itself a stream with an indirect /Length is
            // not followed further.
            if (auto const offset = resolved_offset(raw, number, found.revision)) {
                RawDiagnostics discarded;
                if (auto parsed = parse_indirect_object(raw.data(), *offset, no_length_resolver(), discarded)) {
                    value = std::move(parsed->object);
                }
            }
        }
        if (!value) {
            return std::nullopt;
        }
        if (auto const* integer = value->as_integer()) {
            return *integer;
        }
        return std::nullopt;
    };
}

// Only the value itself is followed; references inside an array or dictionary stay as they are. A
// failed lookup gives Null, so callers cannot tell a missing object from a null one.
ObjectValue resolve(RawDocument const& raw, ObjectValue const& value)
{
    auto const* reference = std::get_if<ObjRef>(&value);
    if (!reference) {
        return value;
    }
    if (raw.revisions.empty()) {
        return Null {};
    }
    std::uint64_t const newest = raw.revisions.size() - 1;
    std::vector<ObjRef> visited;
    ObjRef current = *reference;
    for (int lookup = 0; lookup < max_reference_lookups; ++lookup) {
        // Catches a circle before the lookup limit does. For 4 -> 7 -> 4, the third turn finds 4
        // already visited and gives Null.
        if (std::ranges::find(visited, current) != visited.end()) {
            return Null {};
        }
        visited.push_back(current);
        auto object = get_object(raw, current.num, current.generation, newest);
        if (!object) {
            return Null {};
        }
        if (auto const* next = object->object.as_reference()) {
            current = *next;
            continue;
        }
        return std::move(object->object.value);
    }
    return Null {};
}

// Goes from the newest revision to the oldest, and the first counting entry for a number decides
// whether it is live.
std::vector<ObjRef> live_object_refs(RawDocument const& raw)
{
    std::vector<ObjRef> live;
    std::unordered_set<std::uint32_t> seen;
    for (std::uint64_t r = raw.revisions.size(); r-- > 0;) {
        auto const& revision = raw.revisions[static_cast<std::size_t>(r)];
        RevisionIndex const& index = raw.index[static_cast<std::size_t>(r)];
        for (std::uint64_t position = 0; position < revision.entries.size(); ++position) {
            XrefEntry const& entry = revision.entries[static_cast<std::size_t>(position)];
            // This test must come before the insert into `seen`; otherwise an entry that does not
            // count would hide the one that does.
            if (!index.counts(position)) {
                continue;
            }
            // Free entries are recorded too. An object freed in revision 2 and in use in revision
            // 1 is therefore left out.
            if (!seen.insert(entry.number).second) {
                continue;
            }
            if (!entry.is_free()) {
                live.push_back({entry.number, entry.generation});
            }
        }
    }
    std::ranges::sort(live);
    return live;
}

ParamResolver reference_resolver(RawDocument const& raw)
{
    return [&raw](ObjectValue const& value) { return resolve(raw, value); };
}

std::expected<DecodedStream, StreamError> decode_stream(RawDocument const& raw, Stream const& stream)
{
    ByteView const bytes = raw.data();
    // The first comparison keeps the subtraction below from wrapping, the second keeps the view
    // within the file.
    if (stream.data_start > stream.data_end || stream.data_end > bytes.size()) {
        return std::unexpected(StreamError {StreamOutsideFile {stream.data_start, stream.data_end}});
    }
    ByteView const data = bytes.subspan(
        static_cast<std::size_t>(stream.data_start), static_cast<std::size_t>(stream.data_end - stream.data_start));
    auto const resolver = reference_resolver(raw);
    Object const* type = stream.dict.get("Type");
    // ISO 32000-1, 7.5.8.4: cross-reference streams are never encrypted.
    if (!raw.encrypt || (type && type->is_name("XRef"))) {
        return filters::decode_chain(data, stream.dict, resolver);
    }
    if (raw.decryption && stream.owner && raw.decryption->encrypt_object != stream.owner) {
        if (auto const method = security::stream_method(*raw.decryption, stream.dict, resolver)) {
            // Decryption comes before the filters, because a PDF writer encrypts the data after
            // filtering it.
            Bytes const plain = security::decrypt(*raw.decryption, *method, *stream.owner, data);
            return filters::decode_chain(plain, stream.dict, resolver);
        }
    }
    // Reached when there is no usable key, owner or method. The caller gets the bytes still
    // encrypted, with no filter applied and a single Encrypted note, which load_object_streams
    // tests for.
    DecodedStream raw_data;
    raw_data.data.assign(data.begin(), data.end());
    if (auto names = filters::filter_names(stream.dict, resolver)) {
        raw_data.filters = std::move(*names);
    }
    raw_data.notes.push_back({DecodeNoteKind::Encrypted, {}});
    raw_data.applied = 0;
    raw_data.complete = false;
    return raw_data;
}

namespace {

// How many times larger than its input a filter's output can be at most:
// DEFLATE expands at most 1032-fold, an LZW code of 9 bits or more stands for
// at most 4096 bytes, a run-length pair for 128 bytes, an ASCII base-85 "z"
// for four. Filters the chain does not apply stop it, so they do not grow it.
double growth_bound(ByteView name)
{
    std::string_view const text = as_text(name);
    if (text == "FlateDecode" || text == "Fl") {
        return 1032;
    }
    if (text == "LZWDecode" || text == "LZW") {
        return 4096;
    }
    if (text == "RunLengthDecode" || text == "RL") {
        // A pair is two input bytes, so 128 bytes out of a pair make 64 for each byte in.
        return 64;
    }
    if (text == "ASCII85Decode" || text == "A85") {
        return 4;
    }
    if (text == "ASCIIHexDecode" || text == "AHx") {
        return 1;
    }
    // Zero is a signal, not a factor: decode_reaches_cap stops multiplying when it sees it.
    return 0;
}

} // namespace

bool decode_reaches_cap(RawDocument const& raw, ObjRef reference)
{
    if (raw.revisions.empty()) {
        return false;
    }
    auto const object = get_object(raw, reference.num, reference.generation, raw.revisions.size() - 1);
    Stream const* stream = object ? object->object.as_stream() : nullptr;
    if (!stream || stream->data_start > stream->data_end) {
        return false;
    }
    auto const names = filters::filter_names(stream->dict, reference_resolver(raw));
    if (!names) {
        return false;
    }
    // A double keeps a long filter chain from overflowing, as an integer product could.
    double bound = static_cast<double>(stream->data_end - stream->data_start);
    for (Bytes const& name : *names) {
        double const growth = growth_bound(name);
        if (growth == 0) {
            break;
        }
        bound *= growth;
    }
    // Avoids decoding when the cap is out of reach. With one Flate filter, 100000 bytes give at
    // most 103200000, below the cap of 268435456, while 300000 bytes could give 309600000 and have
    // to be decoded to know.
    if (bound < static_cast<double>(max_decoded_size)) {
        return false;
    }
    auto const decoded = decode_stream(raw, *stream);
    return decoded && std::ranges::any_of(decoded->notes, [](DecodeNote const& note) {
        return note.kind == DecodeNoteKind::TooLarge;
    });
}

} // namespace quorven::raw::document

/*
 * Decodes a document's object streams once, at load, and then reads single objects out of the kept
 * data. load_object_streams goes through the compressed entries, decodes each container they lead
 * to and stores its data and header table in raw.object_streams under the container's file offset.
 * The later reads only consult that cache: they find the container's offset for a revision, choose
 * a member and parse it afresh. They therefore depend on the load having run, and members of a
 * container it refused read as absent. While loading, lengths and parameters are resolved through
 * the same cache, still partly filled.
 */
#include "document/object_stream.h"

#include <quorven/raw/filters.h>
#include <quorven/raw/lexer.h>
#include <quorven/raw/parser.h>
#include <quorven/raw/text.h>

#include <algorithm>
#include <set>
#include <string>
#include <string_view>

namespace quorven::raw::object_stream {
namespace {

// Decoded object streams stay in memory for the document's life. A stream
// whose decoding reached the size cap is a decompression bomb in all
// likelihood (real object streams hold dictionaries, not hundreds of
// megabytes), so what it produced is released rather than kept; and a
// container past the bound on the data kept for all of them is reported and
// gets no cache entry, as an undecodable one.
constexpr std::string_view reason_capped = "decoded data reached the 268435456-byte cap; it is not kept";
constexpr std::string_view reason_over_budget
    = "the file's decoded object streams pass 536870912 bytes; this one is not kept";
// The texts spell the limits out in digits, so changing a limit stops the build until the texts
// are changed with it.
static_assert(
    max_decoded_size == 268435456 && max_kept_object_stream_bytes == 536870912, "the reason texts name the limits");

// An entry without a span of its own is reported at its whole section.
Span entry_span(XrefEntry const& entry, Span section)
{
    return entry.span.value_or(section);
}

// Follows a reference before checking the type. A missing key, another type and a negative number
// all give nullopt, so callers can cast the result to unsigned.
std::optional<std::int64_t> non_negative_integer(RawDocument const& raw, Dict const& dict, std::string_view key)
{
    Object const* value = dict.get(key);
    if (!value) {
        return std::nullopt;
    }
    ObjectValue const resolved = document::resolve(raw, value->value);
    auto const* integer = std::get_if<std::int64_t>(&resolved);
    if (!integer || *integer < 0) {
        return std::nullopt;
    }
    return *integer;
}

// Reads the container's header of (object number, offset) pairs.
void read_header(
    ObjectStreamData& container, std::uint64_t count, std::uint64_t first, Span span, RawDiagnostics& diagnostics)
{
    auto malformed = [&](std::string reason) {
        diagnostics.push_back({RawDiagnosticKind::ObjstmMalformed,
            payload::ObjstmMalformed {{container.number, container.generation}, std::move(reason)}, span});
    };
    std::uint64_t const size = container.data.size();
    // The lexer sees only the bytes before /First, so member data is never taken for header
    // numbers. A /First beyond the data leaves the whole data as header.
    Lexer lexer {ByteView {container.data}.first(static_cast<std::size_t>(std::min(size, first)))};
    auto next_integer = [&]() -> std::optional<std::int64_t> {
        for (;;) {
            Token const token = lexer::next_token(lexer);
            if (token.kind == TokenKind::Comment) {
                continue;
            }
            if (token.kind != TokenKind::Integer) {
                return std::nullopt;
            }
            return token.integer;
        }
    };
    // Bounds the reservation by the data actually present, since a pair needs more than two bytes.
    // A 100-byte container claiming a million members reserves 50 slots.
    std::uint64_t const pairs = std::min(count, size / 2);
    container.members.reserve(static_cast<std::size_t>(pairs));
    for (std::uint64_t i = 0; i < pairs; ++i) {
        auto const number = next_integer();
        auto const offset = number ? next_integer() : std::nullopt;
        // The pairs read so far stay in the container, so a damaged header loses only the members
        // after the damage.
        if (!number || !offset) {
            malformed("header has fewer number pairs than /N");
            return;
        }
        if (*number < 0 || *number > 0xFFFFFFFFll || *offset < 0) {
            malformed("header has a negative number");
            return;
        }
        // Saturates: a position past the data simply fails to parse later.
        std::uint64_t const position = static_cast<std::uint64_t>(*offset) > UINT64_MAX - first
            ? UINT64_MAX
            : first + static_cast<std::uint64_t>(*offset);
        // Positions are stored from the start of the decoded data, not relative to /First: with
        // /First 100, an offset of 20 is stored as 120.
        container.members.push_back({static_cast<std::uint32_t>(*number), position});
    }
    // Reached only if the loop did not return early, so a header yields at most one finding.
    if (pairs < count) {
        malformed("header has fewer number pairs than /N");
    }
}

} // namespace

// Parses one value starting at the member's position; the next member's position is not used as an
// end. An index out of range gives nullopt without a finding.
std::optional<Object> parse_member(ObjectStreamData const& container, std::uint64_t index, RawDiagnostics& diagnostics)
{
    if (index >= container.members.size()) {
        return std::nullopt;
    }
    ByteView const data {container.data};
    // The position comes from the file and may lie past the data, or be the saturated maximum, so
    // it is clamped to the end, where there is nothing left to parse.
    Lexer lexer {
        data, std::min<std::uint64_t>(container.members[static_cast<std::size_t>(index)].position, data.size())};
    auto value = document::parse_value(lexer, 0);
    for (auto& diagnostic : lexer.diagnostics) {
        // The lexer's positions count within the decoded data and mean nothing in the file, so
        // each finding is moved to the container's span.
        diagnostic.span = container.span;
        diagnostics.push_back(std::move(diagnostic));
    }
    if (!value) {
        return std::nullopt;
    }
    return std::move(*value);
}

// Finds where the container lies as `revision` sees it, taking the newest revision at or below it
// that lists the number.
std::optional<std::uint64_t> container_offset(RawDocument const& raw, std::uint32_t container, std::uint64_t revision)
{
    if (raw.revisions.empty()) {
        return std::nullopt;
    }
    std::uint64_t r = std::min<std::uint64_t>(revision, raw.revisions.size() - 1);
    for (;; --r) {
        auto const& index = raw.index[static_cast<std::size_t>(r)];
        if (auto const found = index.by_number.find(container); found != index.by_number.end()) {
            auto const& entry
                = raw.revisions[static_cast<std::size_t>(r)].entries[static_cast<std::size_t>(found->second)];
            // The newest listing decides: if it is not in use, older revisions are not tried.
            if (!entry.in_use()) {
                return std::nullopt;
            }
            auto const offset = index.offsets.find(container);
            if (offset == index.offsets.end()) {
                return std::nullopt;
            }
            return offset->second;
        }
        if (r == 0) {
            return std::nullopt;
        }
    }
}

// The entry's index is only a hint, kept when the header has the wanted number there. If the
// header lists 12, 14, 15 and the entry says index 2 for object 14, the search gives 1. Where a
// number occurs twice, a matching index picks its copy and otherwise the first one wins.
std::optional<std::uint64_t> choose_member(ObjectStreamData const& container, std::uint32_t number, std::uint32_t index)
{
    if (index < container.members.size() && container.members[index].number == number) {
        return index;
    }
    auto const found = std::ranges::find(container.members, number, &ObjectStreamMember::number);
    if (found == container.members.end()) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(found - container.members.begin());
}

// Never decodes a container: one that is not in the cache means no object. Strings need no
// decryption here, because the container's data was decrypted as a whole.
std::optional<IndirectObject> get_compressed(RawDocument const& raw, std::uint32_t number, std::uint16_t generation,
    EntryCompressed entry, std::uint64_t revision)
{
    auto const offset = container_offset(raw, entry.stream, revision);
    if (!offset) {
        return std::nullopt;
    }
    auto const cached = raw.object_streams.find(*offset);
    if (cached == raw.object_streams.end()) {
        return std::nullopt;
    }
    ObjectStreamData const& container = cached->second;
    auto const member = choose_member(container, number, entry.index);
    if (!member) {
        return std::nullopt;
    }
    RawDiagnostics discarded;
    auto object = parse_member(container, *member, discarded);
    if (!object) {
        return std::nullopt;
    }
    // Copied first, because the braces below are evaluated in order and the object would already
    // have been moved from.
    Span const span = object->span;
    return IndirectObject {std::move(*object),
        InObjectStream {{container.number, container.generation}, saturate_u32(*member)}, {number, generation}, span,
        revision};
}

void load_object_streams(RawDocument& raw, RawDiagnostics& diagnostics)
{
    // Keyed by file offset, not by object number: a container number that a later revision
    // redefines lies at another offset and gets its own cache entry.
    std::set<std::uint64_t> handled;
    std::uint64_t kept_bytes = 0;
    ByteView const bytes = raw.data();
    std::uint64_t const newest = raw.revisions.size() - 1;
    // This resolver reads the cache being filled below, so a /Length held in a container not
    // cached yet is not found.
    auto const resolver = document::length_resolver(raw, newest);
    for (std::uint64_t r = 0; r < raw.revisions.size(); ++r) {
        Revision const& revision = raw.revisions[static_cast<std::size_t>(r)];
        RevisionIndex const& index = raw.index[static_cast<std::size_t>(r)];
        for (std::uint64_t position = 0; position < revision.entries.size(); ++position) {
            XrefEntry const& entry = revision.entries[static_cast<std::size_t>(position)];
            auto const* compressed = entry.compressed();
            if (!compressed) {
                continue;
            }
            if (!index.counts(position)) {
                continue;
            }
            auto container_missing = [&] {
                diagnostics.push_back({RawDiagnosticKind::ObjstmContainerMissing,
                    payload::ObjstmContainerMissing {compressed->stream, {entry.number, 0}},
                    entry_span(entry, revision.section_span())});
            };
            auto const offset = container_offset(raw, compressed->stream, r);
            if (!offset) {
                container_missing();
                continue;
            }
            // The offset is recorded before the container is examined, so one that fails is
            // neither decoded nor reported again for its other members.
            if (!handled.insert(*offset).second) {
                continue;
            }

            RawDiagnostics parse_findings;
            auto parsed = document::parse_indirect_object(bytes, *offset, resolver, parse_findings);
            auto* stream = parsed ? stream_of(parsed->object.value) : nullptr;
            Object const* type = stream ? stream->dict.get("Type") : nullptr;
            // `type` is null when parsing failed, when the object is no stream and when /Type is
            // absent, so this one test also guards the uses of `parsed` and `stream` below.
            if (!type || !type->is_name("ObjStm")) {
                container_missing();
                continue;
            }
            ObjRef const container_ref {parsed->number, saturate_u16(parsed->generation)};
            Span const span = parsed->span;
            // The container is parsed directly, not through in_file_object, so the owner has to be
            // set here before decode_stream needs it for decryption.
            stream->owner = container_ref;
            auto decoded = document::decode_stream(raw, *stream);
            if (!decoded) {
                diagnostics.push_back({RawDiagnosticKind::ObjstmMalformed,
                    payload::ObjstmMalformed {container_ref, "stream cannot be decoded"}, span});
                continue;
            }
            // This is the result decode_stream gives when it cannot decrypt; the data is still
            // ciphertext and must not be read as a header.
            if (decoded->notes.size() == 1 && decoded->notes[0].kind == DecodeNoteKind::Encrypted) {
                diagnostics.push_back({RawDiagnosticKind::ObjstmEncrypted, payload::Reference {container_ref}, span});
                continue;
            }
            auto const malformed = [&](std::string_view reason) {
                diagnostics.push_back({RawDiagnosticKind::ObjstmMalformed,
                    payload::ObjstmMalformed {container_ref, std::string(reason)}, span});
            };
            if (std::ranges::any_of(
                    decoded->notes, [](DecodeNote const& note) { return note.kind == DecodeNoteKind::TooLarge; })) {
                malformed(reason_capped);
                raw.capped_streams.push_back({StructureStream::ObjectStream, container_ref, StreamLimit::DecodedSize});
                continue;
            }
            // kept_bytes grows only after this test and so never passes the limit, which keeps the
            // subtraction from wrapping. With 400000000 bytes kept, 136870912 remain: a container
            // of 150000000 is refused, but a later one of 10000000 still fits.
            if (decoded->data.size() > max_kept_object_stream_bytes - kept_bytes) {
                malformed(reason_over_budget);
                raw.capped_streams.push_back(
                    {StructureStream::ObjectStream, container_ref, StreamLimit::KeptObjectStreams});
                continue;
            }
            // Reported but not refused: members within the part that was decoded can still be
            // read.
            if (!decoded->complete) {
                malformed("stream data could not be decoded completely");
            }
            auto const count = non_negative_integer(raw, stream->dict, "N");
            auto const first = non_negative_integer(raw, stream->dict, "First");
            if (!count || !first) {
                diagnostics.push_back({RawDiagnosticKind::ObjstmMalformed,
                    payload::ObjstmMalformed {container_ref, "/N or /First is missing or invalid"}, span});
                continue;
            }
            // The size must be added before the data is moved out on the lines below. Containers
            // refused above do not use up the budget.
            kept_bytes += decoded->data.size();
            ObjectStreamData container;
            container.data = std::move(decoded->data);
            container.number = container_ref.num;
            container.generation = container_ref.generation;
            container.span = span;
            read_header(
                container, static_cast<std::uint64_t>(*count), static_cast<std::uint64_t>(*first), span, diagnostics);
            raw.object_streams.emplace(*offset, std::move(container));
        }
    }
}

// Reads an entry's member as get_compressed does, but reports what disagrees. A container that is
// not cached gives nullopt without a finding here, as load_object_streams reports on containers
// itself.
std::optional<MemberRead> check_member(
    RawDocument const& raw, XrefEntry const& entry, std::uint64_t revision, Span section, RawDiagnostics& diagnostics)
{
    auto const* compressed = entry.compressed();
    if (!compressed) {
        return std::nullopt;
    }
    auto const offset = container_offset(raw, compressed->stream, revision);
    if (!offset) {
        return std::nullopt;
    }
    auto const cached = raw.object_streams.find(*offset);
    if (cached == raw.object_streams.end()) {
        return std::nullopt;
    }
    ObjectStreamData const& container = cached->second;
    ObjRef const container_ref {container.number, container.generation};

    std::optional<std::uint64_t> member;
    // The index lies past the header's table, so there is no number to show and the payload
    // carries false and 0. With three members, index 3 is the first to end up here.
    if (compressed->index >= container.members.size()) {
        diagnostics.push_back({RawDiagnosticKind::ObjstmEntryMismatch,
            payload::ObjstmEntryMismatch {container_ref, compressed->index, entry.number, false, 0},
            entry_span(entry, section)});
    } else if (std::uint32_t const found = container.members[compressed->index].number; found != entry.number) {
        diagnostics.push_back({RawDiagnosticKind::ObjstmEntryMismatch,
            payload::ObjstmEntryMismatch {container_ref, compressed->index, entry.number, true, found},
            entry_span(entry, section)});
    } else {
        member = compressed->index;
    }
    // After a mismatch the member is still looked for by number, so an entry with a wrong index
    // yields its object along with the finding.
    if (!member) {
        member = choose_member(container, entry.number, compressed->index);
    }
    if (!member) {
        return std::nullopt;
    }
    // Findings from the parse itself go to the caller too, ahead of the one that marks the member
    // as malformed.
    auto parsed = parse_member(container, *member, diagnostics);
    if (!parsed) {
        diagnostics.push_back({RawDiagnosticKind::ObjstmMemberMalformed,
            payload::ObjstmMemberMalformed {saturate_u32(*member), container_ref}, container.span});
        return std::nullopt;
    }
    return MemberRead {std::move(*parsed), container.span, InObjectStream {container_ref, saturate_u32(*member)}};
}

} // namespace quorven::raw::object_stream

#pragma once

// Object streams (ISO 32000-1, 7.5.7): the one-time set-up of the cache
// during the load, and the reads of members from it.

#include <quorven/raw/document.h>

#include <cstdint>
#include <optional>

namespace quorven::raw::object_stream {

// Parses member `index` of a container from its decoded data. Findings are
// appended with the container's span in place of their own, since a
// position in the decoded data is no file offset.
[[nodiscard]] std::optional<Object> parse_member(
    ObjectStreamData const& container, std::uint64_t index, RawDiagnostics& diagnostics);

// The container's file offset for a compressed entry of revision
// `revision`: the newest revision at or below it that lists the container,
// which must be in use there and found in the file.
[[nodiscard]] std::optional<std::uint64_t> container_offset(
    RawDocument const& raw, std::uint32_t container, std::uint64_t revision);

// The member to read for object `number` at `index`: `index` itself when it
// holds that number, else the first member that does.
[[nodiscard]] std::optional<std::uint64_t> choose_member(
    ObjectStreamData const& container, std::uint32_t number, std::uint32_t index);

// The object (number, generation) of compressed entry `entry`, found in
// revision `revision`.
[[nodiscard]] std::optional<IndirectObject> get_compressed(RawDocument const& raw, std::uint32_t number,
    std::uint16_t generation, EntryCompressed entry, std::uint64_t revision);

// Decodes and indexes every container that a counting compressed entry
// names, once each, reporting containers that are missing, encrypted or
// malformed.
void load_object_streams(RawDocument& raw, RawDiagnostics& diagnostics);

// A member as `check_member` read it. Its spans are positions in the
// container's decoded data, so findings about it take the container's span.
struct MemberRead {
    Object object;
    Span container;
    // Where the member was read, as `get_compressed` gives it.
    InObjectStream location;
};

// Checks one counting compressed entry against its container's header and
// parses the member, raising objstm-entry-mismatch and
// objstm-member-malformed. Returns the member read, if any.
std::optional<MemberRead> check_member(
    RawDocument const& raw, XrefEntry const& entry, std::uint64_t revision, Span section, RawDiagnostics& diagnostics);

} // namespace quorven::raw::object_stream

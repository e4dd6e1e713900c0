#pragma once

// Runs the object parser over every object header of a buffer and checks the
// invariants every parse result must keep, whatever the input: each span
// lies inside the buffer and starts no later than it ends. Shared by the
// corpus test and the fuzz target.

#include <quorven/raw/diagnostic.h>
#include <quorven/raw/object.h>
#include <quorven/raw/parser.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace quorven::testkit {

// Why a span breaks the invariants, as readable lines ("stream data 10..4
// ends before it starts"); empty when every span is sound. `size` is the
// length of the buffer that was parsed.
[[nodiscard]] std::vector<std::string> span_faults(raw::Object const& object, std::uint64_t size);
[[nodiscard]] std::vector<std::string> span_faults(raw::ParsedObject const& parsed, std::uint64_t size);
[[nodiscard]] std::vector<std::string> span_faults(raw::RawDiagnostics const& diagnostics, std::uint64_t size);

// Offsets where an object header may start: 0 and every offset after a
// boundary byte that holds a digit and where `parse_object_header` matches.
[[nodiscard]] std::vector<std::uint64_t> object_header_offsets(raw::ByteView bytes);

// One parse of the walk: where it started, what the parser returned and the
// diagnostics that parse alone recorded.
struct WalkedObject {
    std::uint64_t offset = 0;
    raw::ParsedObject const& parsed;
    raw::RawDiagnostics const& diagnostics;
};

struct WalkSummary {
    std::uint64_t headers = 0;
    std::uint64_t parsed = 0;
    std::uint64_t diagnostics = 0;
    // Span faults of every parse, each line prefixed with the offset.
    std::vector<std::string> faults;
};

// Parses the indirect object at every header offset with a resolver that
// never answers, checks its spans and those of its diagnostics, and calls
// `visit` (when given) for each result, so that callers can add checks.
WalkSummary walk_indirect_objects(raw::ByteView bytes, std::function<void(WalkedObject const&)> const& visit = {});

} // namespace quorven::testkit

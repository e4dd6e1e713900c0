#pragma once

// Reads one cross-reference section: a classic "xref" table with its
// trailer, or a cross-reference stream object (ISO 32000-1, 7.5.4, 7.5.8).

#include <quorven/raw/diagnostic.h>
#include <quorven/raw/object.h>
#include <quorven/raw/revision.h>

#include <cstdint>
#include <optional>

namespace quorven::raw::xref {

// Reads the section that starts at `offset`, after any white-space there.
// Nothing when no section starts there: neither "xref" followed by a boundary
// byte (or the end) nor an indirect stream object whose /Type is /XRef. A
// section that is there but damaged comes back with every entry that could be
// understood; each deviation from the prescribed layout is appended to
// `diagnostics` (together with the lexer's and parser's findings). When the
// answer is nothing, nothing is appended.
[[nodiscard]] std::optional<XrefSection> parse_section(
    ByteView bytes, std::uint64_t offset, RawDiagnostics& diagnostics);

} // namespace quorven::raw::xref

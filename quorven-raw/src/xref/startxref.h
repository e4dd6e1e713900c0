#pragma once

// The "startxref" pointer at the end of the file, and the "startxref" and
// "%%EOF" facts of every revision once the revisions are known.

#include <quorven/raw/diagnostic.h>
#include <quorven/raw/object.h>
#include <quorven/raw/revision.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace quorven::raw::startxref {

struct StartxrefValue {
    // Just past the number's last byte.
    std::uint64_t end = 0;
    std::uint64_t value = 0;
};

// The last "startxref" of the file that starts a token, with the number
// after it. Nothing when there is no such keyword or the last one is not
// followed by a non-negative integer; an earlier keyword is never tried then.
// The caller raises startxref-missing (chain::read_revisions does).
[[nodiscard]] std::optional<StartxrefInfo> find_startxref(ByteView bytes);

// Lexes from just past the keyword at `keyword` (comments skipped, lexer
// findings discarded) and takes the next token when it is an integer >= 0.
[[nodiscard]] std::optional<StartxrefValue> read_startxref_value(ByteView bytes, std::uint64_t keyword);

// Fills `startxref` and `eof` of every revision (oldest first). The newest
// revision takes `file_startxref` when there is one; every other revision
// takes the first "startxref" at or after its end. A value that is neither 0
// nor the start of some revision raises startxref-wrong; a number not
// followed (after white-space) by "%%EOF" raises missing-eof.
void check_revision_ends(ByteView bytes, std::vector<Revision>& revisions,
    std::optional<StartxrefInfo> const& file_startxref, RawDiagnostics& diagnostics);

} // namespace quorven::raw::startxref

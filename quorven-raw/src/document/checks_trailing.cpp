/*
 * Searches backward for the marker, skips the white-space after it, and reports everything from
 * the first other byte to the end as one finding.
 */
#include "document/checks.h"

#include "scan.h"
#include "search.h"

#include <quorven/raw/lexer.h>

namespace quorven::raw::checks {

void check_trailing_data(ByteView bytes, RawDiagnostics& diagnostics)
{
    auto const marker = find_backward(bytes, bytes.size(), "%%EOF");
    if (!marker) {
        return;
    }
    // Steps over the marker's five characters.
    std::uint64_t pos = *marker + 5;
    while (pos < bytes.size() && lexer::is_whitespace(bytes[pos])) {
        ++pos;
    }
    if (pos < bytes.size()) {
        diagnostics.push_back(
            {RawDiagnosticKind::TrailingData, payload::Number {bytes.size() - pos}, {pos, bytes.size()}});
    }
}

} // namespace quorven::raw::checks

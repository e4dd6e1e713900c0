#pragma once

// The "%PDF-x.y" header: the one thing whose absence fails a load.

#include <quorven/raw/diagnostic.h>
#include <quorven/raw/document.h>
#include <quorven/raw/object.h>

#include <cstdint>
#include <expected>

namespace quorven::raw::header {

// Header lookup is confined to the first kilobyte, as readers have done
// since Acrobat 4 (ISO 32000-1, Annex H, note 13).
inline constexpr std::uint64_t header_window = 1024;

// Finds the first "%PDF-d.d" whose five "%PDF-" bytes lie in the first 1024
// bytes. A "%PDF-" without a digit, a full stop and a digit after it does not
// stop the search. A header after byte 0 raises header-not-at-start into
// `diagnostics`. Fails with MissingHeader when there is none.
[[nodiscard]] std::expected<FileHeader, RawLoadError> find_header(ByteView bytes, RawDiagnostics& diagnostics);

} // namespace quorven::raw::header

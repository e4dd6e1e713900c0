#pragma once

// File-structure checks of the load: where each in-use object really is,
// trailers, free lists, trailing data and objects no section lists.

#include "scan.h"

#include <quorven/raw/diagnostic.h>
#include <quorven/raw/document.h>
#include <quorven/raw/object.h>

#include <vector>

namespace quorven::raw::checks {

// Fills every revision's `offsets`: each counting in-use entry is checked
// for its object header at the recorded offset; a missing or mismatched
// header is searched for among the scanned headers of that number.
void check_object_offsets(RawDocument& raw, ScannedHeaders const& scanned, RawDiagnostics& diagnostics);

// /Size and /Root of every revision's trailer.
void check_trailers(RawDocument const& raw, RawDiagnostics& diagnostics);

// Walks every revision's free list from object 0.
void check_free_lists(RawDocument const& raw, RawDiagnostics& diagnostics);

// Raises trailing-data when anything but white-space follows the last
// "%%EOF" of the file (wherever it is, token start or not). A file without
// "%%EOF" raises nothing here; missing-eof covers it.
void check_trailing_data(ByteView bytes, RawDiagnostics& diagnostics);

// Raises unreferenced-object for each scanned header that no entry locates,
// that is not a cross-reference stream and that does not lie inside the data
// of a located stream. `stream_spans` are the data spans of the located
// streams (in any order).
void check_unreferenced_objects(RawDocument const& raw, ScannedHeaders const& scanned,
    std::vector<std::uint64_t> const& xref_stream_offsets, std::vector<Span> stream_spans, RawDiagnostics& diagnostics);

} // namespace quorven::raw::checks

#pragma once

// From the "startxref" pointer to the file's list of revisions: the /Prev
// chain with its repairs, the hybrid /XRefStm merge, and the rebuild by
// scanning when no pointer is usable.

#include "scan.h"

#include <quorven/raw/diagnostic.h>
#include <quorven/raw/object.h>
#include <quorven/raw/revision.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

namespace quorven::raw::chain {

// A /Prev chain longer than this is cut silently: no real file has that many
// incremental updates, and the cap bounds the work a hostile chain can cause.
// The rebuild by scanning keeps at most as many sections (the newest ones).
inline constexpr std::size_t max_sections = 10000;

// Every offset where a section may start, sorted and distinct: each "xref"
// with white-space on both sides, and the start of each scanned object header
// whose next 1024 bytes (cut before the first "stream") contain "/XRef".
// Linear in the file's length.
[[nodiscard]] std::vector<std::uint64_t> xref_candidates(ByteView bytes, ScannedHeaders const& scanned);

// The candidate list of one load: computed on first use only, then shared by
// every repair. It also answers which candidate is nearest to a broken
// pointer among those not yet taken into the chain. `bytes` and `scanned`
// must outlive it.
class Candidates {
public:
    Candidates(ByteView bytes, ScannedHeaders const& scanned);

    // The sorted offsets (computed now if not yet).
    [[nodiscard]] std::vector<std::uint64_t> const& offsets();

    // Records that a section starting at `start` joined the chain.
    void mark_visited(std::uint64_t start);

    // Among the candidates that are not visited, the one nearest to `target`
    // (on a tie the lower one), on either side of the section that pointed
    // there: a linearized file's first section sits at the start of the file
    // and its /Prev points forward. A binary search and an amortised
    // near-constant skip over visited runs, so repairs along a long broken
    // chain never go quadratic.
    [[nodiscard]] std::optional<std::uint64_t> nearest_unvisited(std::uint64_t target);

private:
    void compute();
    [[nodiscard]] std::size_t find_left(std::size_t slot);
    [[nodiscard]] std::size_t find_right(std::size_t slot);

    ByteView m_bytes;
    ScannedHeaders const* m_scanned = nullptr;
    bool m_computed = false;
    std::vector<std::uint64_t> m_offsets;
    // Visited starts seen before the list existed.
    std::vector<std::uint64_t> m_pending_visits;
    // Disjoint-set links over the sorted candidates: slot i + 1 stands for
    // candidate i (slot 0 for "none" on the left, in m_left; slot n + 1 on
    // the right, in m_right). An unvisited slot links to itself; a visited
    // one to its neighbour, so finding the nearest unvisited one skips whole
    // visited runs with path compression.
    std::vector<std::size_t> m_left;
    std::vector<std::size_t> m_right;
};

// Parsed /XRefStm streams of one load by offset, with the findings of their
// parse. Several tables may name the same stream; it is then decoded once
// (and its findings raised again for each table), so that a hostile file
// cannot make the load decode one large stream thousands of times.
struct XrefStmCache {
    struct Parsed {
        std::optional<XrefSection> section;
        RawDiagnostics diagnostics;
    };
    std::unordered_map<std::uint64_t, Parsed> parsed;
};

// The revision a section becomes, with a table's /XRefStm stream merged in
// (its entries appended after the table's own, its start added to
// `xref_stream_offsets`). A negative /XRefStm, or one that does not lead to a
// cross-reference stream, raises xref-section-invalid. Index, startxref and
// eof are left for the caller.
// `cache`, when given, avoids parsing the same stream twice.
[[nodiscard]] Revision merge_xref_stm(ByteView bytes, XrefSection section, RawDiagnostics& diagnostics,
    std::vector<std::uint64_t>& xref_stream_offsets, XrefStmCache* cache = nullptr);

// Follows /Prev from `first` (already read; its findings already in
// `diagnostics`), repairing a pointer that leads nowhere by the nearest
// unvisited candidate, stopping at a cycle, at a
// dead end or after max_sections sections. Revisions come back oldest first,
// their indexes set.
[[nodiscard]] std::vector<Revision> follow_chain(ByteView bytes, XrefSection first, RawDiagnostics& diagnostics,
    Candidates& candidates, std::vector<std::uint64_t>& xref_stream_offsets, XrefStmCache* cache = nullptr);

// Every section found at a candidate becomes a revision, in file order; with
// none, one synthetic section is built from the scanned headers (and the last
// "trailer" of the file). Raises xref-rebuilt. Never returns an empty list.
[[nodiscard]] std::vector<Revision> rebuild_by_scanning(ByteView bytes, ScannedHeaders const& scanned,
    Candidates& candidates, RawDiagnostics& diagnostics, std::vector<std::uint64_t>& xref_stream_offsets,
    XrefStmCache* cache = nullptr);

struct ChainResult {
    // Oldest first, indexes set, never empty; startxref and eof not yet set
    // (startxref::check_revision_ends does that).
    std::vector<Revision> revisions;
    // The start of every cross-reference stream named by a table's /XRefStm,
    // in the order they were merged. The starts of Stream revisions are not
    // included.
    std::vector<std::uint64_t> xref_stream_offsets;
};

// Step 3 of the load. Without `file_startxref` raises startxref-missing and
// rebuilds by scanning. Otherwise reads the section at its value: when none
// is there, at the largest candidate (startxref-wrong, found) or, failing
// that, rebuilds by scanning (startxref-wrong, not found); a section found
// somewhere other than the value raises startxref-wrong too. From that first
// section the /Prev chain is followed. Pass `find_startxref`'s answer here
// and again to check_revision_ends.
[[nodiscard]] ChainResult read_revisions(ByteView bytes, ScannedHeaders const& scanned,
    std::optional<StartxrefInfo> const& file_startxref, RawDiagnostics& diagnostics);

} // namespace quorven::raw::chain

/*
 * Builds the list of revisions of a PDF from its cross-reference sections. read_revisions tries
 * the recorded startxref offset, then the last candidate offset; a section found there starts
 * follow_chain, otherwise rebuild_by_scanning parses every candidate. Both routes pass each
 * section through merge_xref_stm and set the indexes last, once the order is final. One Candidates
 * object and one stream cache serve the whole load, so scanning happens at most once and only when
 * a repair needs it. Findings are gathered in a local list for each attempt and reach the caller's
 * diagnostics only if that attempt is kept.
 */
#include "xref/chain.h"

#include "search.h"
#include "xref/xref.h"

#include <quorven/raw/lexer.h>
#include <quorven/raw/parser.h>

#include <algorithm>
#include <iterator>
#include <unordered_set>
#include <utility>

namespace quorven::raw::chain {

namespace {

// How far after an object header "/XRef" is looked for.
constexpr std::uint64_t stream_look_ahead = 1024;

// Moves the elements out, so `from` must not be read afterwards.
void append(RawDiagnostics& to, RawDiagnostics&& from)
{
    to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

// The first hit at or after `from` that lies wholly before `limit`.
bool hit_within(std::vector<std::uint64_t> const& hits, std::uint64_t from, std::uint64_t length, std::uint64_t limit,
    std::uint64_t* where)
{
    // `hits` must be sorted. Testing the first hit is enough, since later ones end even further
    // on. With limit 200 and length 5, a hit at 195 fits and one at 196 does not. The `*it >
    // limit` test comes first so that the unsigned subtraction cannot wrap.
    auto const it = std::lower_bound(hits.begin(), hits.end(), from);
    if (it == hits.end() || *it > limit || limit - *it < length) {
        return false;
    }
    if (where) {
        *where = *it;
    }
    return true;
}

// An index is just the position in the list, so this has to run after any reordering.
void set_indexes(std::vector<Revision>& revisions)
{
    for (std::size_t i = 0; i < revisions.size(); ++i) {
        revisions[i].index = i;
    }
}

// Counts a number once however many revisions list it, and whatever the kind of its entries: {1,
// 2} and {2, 3} give 3.
std::uint64_t distinct_numbers(std::vector<Revision> const& revisions)
{
    std::unordered_set<std::uint32_t> numbers;
    for (Revision const& revision : revisions) {
        for (XrefEntry const& entry : revision.entries) {
            numbers.insert(entry.number);
        }
    }
    return numbers.size();
}

// Stands in when no section could be parsed: one table revision with an in-use entry for each
// object number among the scanned headers.
Revision synthetic_revision(ByteView bytes, ScannedHeaders const& scanned, RawDiagnostics& diagnostics)
{
    // The last header of each number.
    std::vector<std::uint64_t> kept;
    // by_number holds positions in scanned.headers, with equal numbers side by side, so an element
    // is the last of its number when its successor has another number or does not exist. For
    // headers numbered 3, 1, 3 and by_number {1, 0, 2}, the positions kept are 1 and 2.
    for (std::size_t i = 0; i < scanned.by_number.size(); ++i) {
        std::uint64_t const position = scanned.by_number[i];
        bool const last_of_number = i + 1 == scanned.by_number.size()
            || scanned.headers[static_cast<std::size_t>(scanned.by_number[i + 1])].number
                != scanned.headers[static_cast<std::size_t>(position)].number;
        if (last_of_number) {
            kept.push_back(position);
        }
    }
    // Puts the entries back in the order of scanned.headers instead of by object number.
    std::sort(kept.begin(), kept.end());

    Revision revision;
    revision.kind = SectionTable {};
    revision.entries.reserve(kept.size());
    for (std::uint64_t position : kept) {
        ScannedHeader const& header = scanned.headers[position];
        XrefEntry entry;
        entry.span = Span {header.start, header.end};
        entry.kind = EntryInUse {header.start};
        entry.number = header.number;
        entry.generation = saturate_u16(header.generation);
        revision.entries.push_back(std::move(entry));
    }

    std::uint64_t const length = bytes.size();
    if (auto const keyword = find_backward(bytes, length, "trailer")) {
        Lexer lexer;
        lexer.data = bytes;
        // 7 is the length of "trailer"; parsing starts right behind the keyword and never beyond
        // the end of the data.
        lexer.pos = length - *keyword < 7 ? length : *keyword + 7;
        // The parse's own findings are dropped: this is a guess at a
        // trailer, not a reading of one the file points at.
        auto value = document::parse_value(lexer, 0);
        // The type is checked before std::get, which would throw for anything but a dictionary.
        if (value && value->as_dict()) {
            revision.trailer = std::move(std::get<Dict>(value->value));
        }
    }
    if (!revision.trailer) {
        diagnostics.push_back({RawDiagnosticKind::TrailerMissing, payload::None {}, {length, length}});
    }
    // The leading 0 tells that no real section was found, in contrast to the count of revisions
    // given by rebuild_by_scanning.
    diagnostics.push_back({RawDiagnosticKind::XrefRebuilt, payload::XrefRebuilt {0, kept.size()}, {length, length}});
    return revision;
}

} // namespace

std::vector<std::uint64_t> xref_candidates(ByteView bytes, ScannedHeaders const& scanned)
{
    std::uint64_t const length = bytes.size();
    std::vector<std::uint64_t> candidates;
    for (std::uint64_t hit : scan::find_all(bytes, "xref")) {
        // The white-space test in front rejects the "xref" inside "startxref". It needs a byte on
        // either side, so a keyword at offset 0 or at the very end is not listed.
        if (hit > 0 && lexer::is_whitespace(bytes[hit - 1]) && hit + 4 < length
            && lexer::is_whitespace(bytes[hit + 4])) {
            candidates.push_back(hit);
        }
    }

    // One pass each for "stream" and "/XRef" instead of a search after every
    // header, which a file dense with headers would make quadratic.
    std::vector<std::uint64_t> const streams = scan::find_all(bytes, "stream");
    std::vector<std::uint64_t> const markers = scan::find_all(bytes, "/XRef");
    for (ScannedHeader const& header : scanned.headers) {
        std::uint64_t const from = header.end;
        // Compares the distance left instead of adding first, so the sum cannot overflow; the
        // header must end within the data.
        std::uint64_t const window_end = length - from < stream_look_ahead ? length : from + stream_look_ahead;
        std::uint64_t cut = window_end;
        std::uint64_t stream_at = 0;
        // A marker behind the first "stream" would lie in stream data or a later object, so the
        // window ends there. 6 and 5 are the lengths of "stream" and "/XRef".
        if (hit_within(streams, from, 6, window_end, &stream_at)) {
            cut = stream_at;
        }
        if (hit_within(markers, from, 5, cut, nullptr)) {
            candidates.push_back(header.start);
        }
    }

    // Candidates runs binary searches on this list and gives each offset one slot, so it must be
    // sorted and free of duplicates.
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    return candidates;
}

Candidates::Candidates(ByteView bytes, ScannedHeaders const& scanned)
    : m_bytes(bytes)
    , m_scanned(&scanned)
{
}

// The list is filled once and not changed afterwards, so the returned reference stays good while
// sections are being marked.
std::vector<std::uint64_t> const& Candidates::offsets()
{
    if (!m_computed) {
        compute();
    }
    return m_offsets;
}

void Candidates::compute()
{
    // Set before the pending visits are replayed: otherwise mark_visited would push them back onto
    // the list being looped over.
    m_computed = true;
    m_offsets = xref_candidates(m_bytes, *m_scanned);
    std::size_t const count = m_offsets.size();
    // One slot more than there are candidates, for the "none" end on each side: slot 0 in m_left,
    // slot `count` in m_right.
    m_left.resize(count + 1);
    m_right.resize(count + 1);
    for (std::size_t i = 0; i <= count; ++i) {
        m_left[i] = i;
        m_right[i] = i;
    }
    for (std::uint64_t start : m_pending_visits) {
        mark_visited(start);
    }
    m_pending_visits.clear();
}

// Before the list exists the start is only noted, so a file whose pointers all work never pays for
// the scan.
void Candidates::mark_visited(std::uint64_t start)
{
    if (!m_computed) {
        m_pending_visits.push_back(start);
        return;
    }
    auto const it = std::lower_bound(m_offsets.begin(), m_offsets.end(), start);
    // A section may start at an offset that is not a candidate; it has no slot and needs none, as
    // nearest_unvisited could not return it.
    if (it == m_offsets.end() || *it != start) {
        return;
    }
    auto const i = static_cast<std::size_t>(it - m_offsets.begin());
    // Candidate i is slot i + 1 in m_left but slot i in m_right. Each link now leads one step
    // outwards, past this candidate. Marking it twice does no harm.
    m_left[i + 1] = i;
    m_right[i] = i + 1;
}

// The first loop walks to the slot that links to itself, the second points every slot on the way
// straight at it, so the next search over the same run is short. Result r means candidate r - 1,
// and 0 means none is left below.
std::size_t Candidates::find_left(std::size_t slot)
{
    std::size_t root = slot;
    while (m_left[root] != root) {
        root = m_left[root];
    }
    while (m_left[slot] != root) {
        std::size_t const next = m_left[slot];
        m_left[slot] = root;
        slot = next;
    }
    return root;
}

// Same two passes as find_left, but the result is the candidate's own index, or the number of
// candidates when none is left above.
std::size_t Candidates::find_right(std::size_t slot)
{
    std::size_t root = slot;
    while (m_right[root] != root) {
        root = m_right[root];
    }
    while (m_right[slot] != root) {
        std::size_t const next = m_right[slot];
        m_right[slot] = root;
        slot = next;
    }
    return root;
}

std::optional<std::uint64_t> Candidates::nearest_unvisited(std::uint64_t target)
{
    std::vector<std::uint64_t> const& all = offsets();
    std::size_t const limit = all.size();
    // Example: for candidates 100, 500 and 900 and target 600, split is 2. If 500 is visited,
    // find_left(2) gives 1 and so 100, while find_right(2) gives 2 and so 900. The distances are
    // 500 and 300, and 900 is returned.
    auto const split = static_cast<std::size_t>(std::lower_bound(all.begin(), all.end(), target) - all.begin());
    // Candidates [0, split) lie below the target, [split, limit) at or
    // above it.
    std::optional<std::uint64_t> lower;
    std::optional<std::uint64_t> upper;
    if (std::size_t const left = find_left(split); left > 0) {
        lower = all[left - 1];
    }
    if (std::size_t const right = find_right(split); right < limit) {
        upper = all[right];
    }
    if (lower && upper) {
        return target - *lower <= *upper - target ? lower : upper;
    }
    // At most one side is set here; with both empty the result is empty and the repair has nothing
    // to offer.
    return lower ? lower : upper;
}

Revision merge_xref_stm(ByteView bytes, XrefSection section, RawDiagnostics& diagnostics,
    std::vector<std::uint64_t>& xref_stream_offsets, XrefStmCache* cache)
{
    Revision revision;
    // The kind is copied, not moved, because it is examined again below; entries and trailer are
    // not used again.
    revision.kind = section.kind;
    revision.start = section.start;
    revision.end = section.end;
    revision.entries = std::move(section.entries);
    revision.trailer = std::move(section.trailer);
    if (auto const* own = std::get_if<SectionStream>(&section.kind); own && section.decode_capped) {
        revision.capped_xref_stream = own->object;
    }
    // Only a classic table can name an extra stream, so a stream section or a plain table is
    // finished here.
    if (!std::holds_alternative<SectionTable>(section.kind) || !section.xref_stm) {
        return revision;
    }

    TrailerNumber const& stm = *section.xref_stm;
    // A negative offset is reported as 0, since the payload is built from an unsigned number
    // elsewhere in this function and has no file position to name.
    if (stm.value < 0) {
        diagnostics.push_back({RawDiagnosticKind::XrefSectionInvalid, payload::Number {0}, stm.span});
        return revision;
    }
    auto const offset = static_cast<std::uint64_t>(stm.value);
    std::optional<XrefSection> parsed_here;
    std::optional<XrefSection> const* stream = nullptr;
    if (cache) {
        // A failed parse is stored too, as an empty section, so a bad offset named by many tables
        // is also tried only once.
        auto [it, inserted] = cache->parsed.try_emplace(offset);
        if (inserted) {
            it->second.section = xref::parse_section(bytes, offset, it->second.diagnostics);
        }
        diagnostics.insert(diagnostics.end(), it->second.diagnostics.begin(), it->second.diagnostics.end());
        stream = &it->second.section;
    } else {
        parsed_here = xref::parse_section(bytes, offset, diagnostics);
        stream = &parsed_here;
    }
    if (*stream && std::holds_alternative<SectionStream>((*stream)->kind)) {
        xref_stream_offsets.push_back((*stream)->start);
        // Entries are copied because the cached section may be merged again for another table.
        revision.entries.insert(revision.entries.end(), (*stream)->entries.begin(), (*stream)->entries.end());
        if ((*stream)->decode_capped) {
            revision.capped_xref_stream = std::get<SectionStream>((*stream)->kind).object;
        }
    } else {
        // Reached both when nothing could be parsed and when the offset leads to a table instead
        // of a stream.
        diagnostics.push_back({RawDiagnosticKind::XrefSectionInvalid, payload::Number {offset}, stm.span});
    }
    return revision;
}

std::vector<Revision> follow_chain(ByteView bytes, XrefSection first, RawDiagnostics& diagnostics,
    Candidates& candidates, std::vector<std::uint64_t>& xref_stream_offsets, XrefStmCache* cache)
{
    std::vector<Revision> newest_first;
    // Starts of the sections taken; a hash set keeps a long chain linear.
    std::unordered_set<std::uint64_t> visited;
    XrefSection current = std::move(first);
    for (;;) {
        // Recorded before /Prev is followed, so a section pointing at itself counts as a cycle and
        // the repair does not offer it again.
        visited.insert(current.start);
        candidates.mark_visited(current.start);
        // Copied out first, as `current` is moved from on the next line.
        std::optional<TrailerNumber> const prev = current.prev;
        newest_first.push_back(merge_xref_stm(bytes, std::move(current), diagnostics, xref_stream_offsets, cache));
        if (newest_first.size() >= max_sections || !prev) {
            break;
        }

        // A negative /Prev cannot be read; it still steers the repair, as 0.
        std::uint64_t const target = prev->value < 0 ? 0 : static_cast<std::uint64_t>(prev->value);
        RawDiagnostics found;
        std::optional<XrefSection> next;
        if (prev->value >= 0) {
            next = xref::parse_section(bytes, target, found);
        }
        if (!next) {
            // Findings from the failed attempt are dropped; only those of the section finally used
            // are reported.
            found.clear();
            if (auto const candidate = candidates.nearest_unvisited(target)) {
                next = xref::parse_section(bytes, *candidate, found);
            }
            if (!next) {
                diagnostics.push_back({RawDiagnosticKind::XrefSectionInvalid, payload::Number {target}, prev->span});
                break;
            }
        }
        // Compares the start the parser reports, not the pointer, so two different pointers to one
        // section still count as a cycle. Each pass adds a new start, which together with the cap
        // ends the loop.
        if (visited.contains(next->start)) {
            diagnostics.push_back({RawDiagnosticKind::PrevCycle, payload::Number {next->start}, prev->span});
            break;
        }
        if (next->start != target) {
            diagnostics.push_back({RawDiagnosticKind::XrefSectionOffsetWrong,
                payload::SectionOffsetWrong {target, next->start}, prev->span});
        }
        // Comes after the cycle test, so a section that is refused does not have its findings
        // reported twice.
        append(diagnostics, std::move(found));
        current = std::move(*next);
    }
    // The chain was walked from the newest section to the oldest, while callers get the oldest
    // first.
    std::reverse(newest_first.begin(), newest_first.end());
    set_indexes(newest_first);
    return newest_first;
}

std::vector<Revision> rebuild_by_scanning(ByteView bytes, ScannedHeaders const& scanned, Candidates& candidates,
    RawDiagnostics& diagnostics, std::vector<std::uint64_t>& xref_stream_offsets, XrefStmCache* cache)
{
    struct Found {
        XrefSection section;
        RawDiagnostics diagnostics;
    };
    // Read from the end so that a file with more sections than the cap keeps
    // its newest ones; the findings are then raised in file order.
    std::vector<Found> found;
    std::uint64_t left_out = 0;
    std::vector<std::uint64_t> const& offsets = candidates.offsets();
    for (auto it = offsets.rbegin(); it != offsets.rend(); ++it) {
        RawDiagnostics section_found;
        if (auto section = xref::parse_section(bytes, *it, section_found)) {
            // Tested after parsing, so left_out counts real sections beyond the cap and not
            // candidates that turned out to be nothing.
            if (found.size() == max_sections) {
                ++left_out;
                continue;
            }
            found.push_back({std::move(*section), std::move(section_found)});
        }
    }

    std::vector<Revision> revisions;
    std::uint64_t const length = bytes.size();
    if (found.empty()) {
        revisions.push_back(synthetic_revision(bytes, scanned, diagnostics));
        set_indexes(revisions);
        return revisions;
    }
    revisions.reserve(found.size());
    // `found` runs from the end of the file, so walking it backwards gives file order for both
    // findings and revisions.
    for (auto it = found.rbegin(); it != found.rend(); ++it) {
        append(diagnostics, std::move(it->diagnostics));
        revisions.push_back(merge_xref_stm(bytes, std::move(it->section), diagnostics, xref_stream_offsets, cache));
    }
    diagnostics.push_back({RawDiagnosticKind::XrefRebuilt,
        payload::XrefRebuilt {revisions.size(), distinct_numbers(revisions), left_out}, {length, length}});
    set_indexes(revisions);
    return revisions;
}

ChainResult read_revisions(ByteView bytes, ScannedHeaders const& scanned,
    std::optional<StartxrefInfo> const& file_startxref, RawDiagnostics& diagnostics)
{
    ChainResult result;
    // Creating it does no scanning; a file with a good startxref and good /Prev pointers never
    // triggers any.
    Candidates candidates(bytes, scanned);
    XrefStmCache cache;
    std::uint64_t const length = bytes.size();
    if (!file_startxref) {
        diagnostics.push_back({RawDiagnosticKind::StartxrefMissing, payload::None {}, {length, length}});
        result.revisions
            = rebuild_by_scanning(bytes, scanned, candidates, diagnostics, result.xref_stream_offsets, &cache);
        return result;
    }

    std::uint64_t const recorded = file_startxref->value;
    RawDiagnostics found;
    std::optional<XrefSection> first = xref::parse_section(bytes, recorded, found);
    if (!first) {
        found.clear();
        // Only the last candidate is tried, being the closest to the end, where updates are
        // appended. If it does not parse, the rebuild goes through all of them.
        if (auto const& offsets = candidates.offsets(); !offsets.empty()) {
            first = xref::parse_section(bytes, offsets.back(), found);
        }
    }
    if (!first) {
        diagnostics.push_back(
            {RawDiagnosticKind::StartxrefWrong, payload::StartxrefWrong {recorded, false, 0}, file_startxref->span});
        result.revisions
            = rebuild_by_scanning(bytes, scanned, candidates, diagnostics, result.xref_stream_offsets, &cache);
        return result;
    }
    // Also true when the recorded offset did parse but the section reports a different start.
    if (first->start != recorded) {
        diagnostics.push_back({RawDiagnosticKind::StartxrefWrong,
            payload::StartxrefWrong {recorded, true, first->start}, file_startxref->span});
    }
    // The startxref finding is raised before the section's own, and both before those of the rest
    // of the chain.
    append(diagnostics, std::move(found));
    result.revisions
        = follow_chain(bytes, std::move(*first), diagnostics, candidates, result.xref_stream_offsets, &cache);
    return result;
}

} // namespace quorven::raw::chain

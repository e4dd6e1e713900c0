/*
 * Compares what each revision's entries and trailer record with what the file's bytes hold, and
 * appends a finding for each difference. The offset and free-list checks look entries up through
 * the revision's index, so its `by_number` and `counting` must be built before them.
 * check_object_offsets then fills `offsets`, the one thing written here besides findings, and
 * check_unreferenced_objects needs it to tell which scanned headers an entry accounts for. The
 * trailer check reads only the revisions themselves.
 */
#include "document/checks.h"

#include <quorven/raw/parser.h>
#include <quorven/raw/text.h>

#include <algorithm>
#include <unordered_set>

namespace quorven::raw::checks {
namespace {

// An entry without a span of its own is reported at its whole section, so a finding still has a
// place.
Span entry_span(XrefEntry const& entry, Revision const& revision)
{
    return entry.span.value_or(revision.section_span());
}

// Calls `visit(position, entry)` for every entry that counts for its number.
template<typename Visit>
void for_each_counting(Revision const& revision, RevisionIndex const& index, Visit&& visit)
{
    for (std::uint64_t position = 0; position < revision.entries.size(); ++position) {
        XrefEntry const& entry = revision.entries[static_cast<std::size_t>(position)];
        if (index.counts(position)) {
            visit(entry);
        }
    }
}

std::uint64_t distance(std::uint64_t a, std::uint64_t b)
{
    // Both sides are unsigned, so the smaller is taken from the larger: 10 and 30 give 20, where
    // 10 - 30 would wrap.
    return a > b ? a - b : b - a;
}

// The scanned header of `number` nearest to `offset`, preferring those with
// the entry's generation.
std::optional<std::uint64_t> nearest_header(
    ScannedHeaders const& scanned, std::uint32_t number, std::uint16_t generation, std::uint64_t offset)
{
    std::span<std::uint64_t const> const positions = scanned.positions_of(number);
    if (positions.empty()) {
        return std::nullopt;
    }
    // Decided before the search, because a matching generation outweighs any distance: for
    // generation 1 near offset 100, a header of generation 1 at 900 beats one of generation 0 at
    // 110.
    bool const any_with_generation = std::ranges::any_of(positions,
        [&](std::uint64_t p) { return scanned.headers[static_cast<std::size_t>(p)].generation == generation; });
    std::optional<std::uint64_t> best;
    for (std::uint64_t position : positions) {
        ScannedHeader const& header = scanned.headers[static_cast<std::size_t>(position)];
        if (any_with_generation && header.generation != generation) {
            continue;
        }
        // On a tie the lower start wins, so the result does not hang on the order of the
        // positions: for offset 100, headers at 90 and 110 give 90.
        if (!best || distance(header.start, offset) < distance(*best, offset)
            || (distance(header.start, offset) == distance(*best, offset) && header.start < *best)) {
            best = header.start;
        }
    }
    return best;
}

} // namespace

void check_object_offsets(RawDocument& raw, ScannedHeaders const& scanned, RawDiagnostics& diagnostics)
{
    ByteView const bytes = raw.data();
    for (std::size_t r = 0; r < raw.revisions.size(); ++r) {
        Revision const& revision = raw.revisions[r];
        RevisionIndex& index = raw.index[r];
        index.offsets.reserve(index.by_number.size());
        for_each_counting(revision, index, [&](XrefEntry const& entry) {
            auto const* in_use = entry.in_use();
            // Free and compressed entries have no file offset and get no key in `offsets`.
            if (!in_use) {
                return;
            }
            std::uint64_t const recorded = in_use->offset;
            ObjRef const expected {entry.number, entry.generation};
            Span const span = entry_span(entry, revision);
            if (auto const header = document::parse_object_header(bytes, recorded)) {
                if (header->number == entry.number) {
                    // A differing generation alone is reported, but the recorded offset is still
                    // kept, since the object number is right.
                    if (header->generation != entry.generation) {
                        diagnostics.push_back({RawDiagnosticKind::ObjectNumberMismatch,
                            payload::NumberMismatch {expected, {header->number, saturate_u16(header->generation)}},
                            span});
                    }
                    index.offsets[entry.number] = recorded;
                    return;
                }
                // A header of another number gives two findings: this one, then the wrong offset
                // below. Where no header parses at all, only the second is raised.
                diagnostics.push_back({RawDiagnosticKind::ObjectNumberMismatch,
                    payload::NumberMismatch {expected, {header->number, saturate_u16(header->generation)}}, span});
            }
            auto const found = nearest_header(scanned, entry.number, entry.generation, recorded);
            diagnostics.push_back({RawDiagnosticKind::XrefOffsetWrong,
                payload::XrefOffsetWrong {expected, recorded, found.has_value(), found.value_or(0)}, span});
            // When the search fails the key is still stored, with an empty value, so readers must
            // test the value as well as the key.
            index.offsets[entry.number] = found;
        });
    }
}

void check_trailers(RawDocument const& raw, RawDiagnostics& diagnostics)
{
    // Carried across revisions, so a trailer must also cover the numbers of earlier ones: if the
    // first lists 0 to 9 and the second only 4, both require 10.
    std::optional<std::uint32_t> highest;
    for (std::size_t r = 0; r < raw.revisions.size(); ++r) {
        Revision const& revision = raw.revisions[r];
        for (auto const& entry : revision.entries) {
            highest = std::max(highest.value_or(0), entry.number);
        }
        // A revision without a trailer has still raised `highest` for those after it.
        if (!revision.trailer) {
            continue;
        }
        Dict const& trailer = *revision.trailer;
        // Widened before adding, as 4294967295 + 1 would wrap to 0 in 32 bits.
        std::uint64_t const required = highest ? std::uint64_t {*highest} + 1 : 0;
        if (Object const* size = trailer.get("Size")) {
            if (auto const* value = size->as_integer()) {
                // The sign is tested first because the cast would turn -1 into a huge value that
                // passes. A size above `required` is accepted.
                if (*value < 0 || static_cast<std::uint64_t>(*value) < required) {
                    diagnostics.push_back({RawDiagnosticKind::TrailerSizeInconsistent,
                        payload::SizeInconsistent {*value, required}, size->span});
                }
            } else {
                diagnostics.push_back({RawDiagnosticKind::TrailerKeyInvalid, payload::Text {"Size"}, size->span});
            }
        } else {
            diagnostics.push_back(
                {RawDiagnosticKind::TrailerKeyMissing, payload::Text {"Size"}, revision.section_span()});
        }
        if (Object const* root = trailer.get("Root")) {
            if (!root->as_reference()) {
                diagnostics.push_back({RawDiagnosticKind::TrailerKeyInvalid, payload::Text {"Root"}, root->span});
            }
        } else if (r + 1 == raw.revisions.size()) {
            // Only the last revision must have the key; in an earlier one its absence passes,
            // though a value that is no reference is reported in any.
            diagnostics.push_back(
                {RawDiagnosticKind::TrailerKeyMissing, payload::Text {"Root"}, revision.section_span()});
        }
    }
}

void check_free_lists(RawDocument const& raw, RawDiagnostics& diagnostics)
{
    for (std::size_t r = 0; r < raw.revisions.size(); ++r) {
        Revision const& revision = raw.revisions[r];
        auto const& by_number = raw.index[r].by_number;
        auto counting = [&](std::uint32_t number) -> XrefEntry const* {
            auto const found = by_number.find(number);
            if (found == by_number.end()) {
                return nullptr;
            }
            return &revision.entries[static_cast<std::size_t>(found->second)];
        };
        XrefEntry const* current = counting(0);
        // A section that does not list object 0 has no list head to walk from.
        if (!current) {
            continue;
        }
        if (!current->is_free()) {
            diagnostics.push_back({RawDiagnosticKind::FreeListBroken,
                payload::FreeListBroken {FreeListFault::HeadNotFree, 0}, entry_span(*current, revision)});
            continue;
        }
        bool const hybrid = revision.trailer && revision.trailer->get("XRefStm");
        std::unordered_set<std::uint32_t> visited;
        for (;;) {
            // `current` is only ever set to an entry that passed is_free(), which this std::get
            // relies on.
            std::uint32_t const next = std::get<EntryFree>(current->kind).next;
            // Number 0 closes the list. It is never put in `visited`, so the link back to the head
            // is an end and not a loop.
            if (next == 0) {
                break;
            }
            XrefEntry const* linked = counting(next);
            if (!linked) {
                break;
            }
            // Bounds the walk. With 0 -> 3 -> 5 -> 3, the second 3 fails to insert and is reported
            // as the loop.
            if (!visited.insert(next).second) {
                diagnostics.push_back({RawDiagnosticKind::FreeListBroken,
                    payload::FreeListBroken {FreeListFault::Loop, next}, entry_span(*linked, revision)});
                break;
            }
            if (!linked->is_free()) {
                // In a hybrid file an object listed as free in the table may count through its
                // compressed entry, so such a link ends the walk without a finding. Otherwise the
                // finding names the linking entry, not its target.
                if (!hybrid) {
                    diagnostics.push_back({RawDiagnosticKind::FreeListBroken,
                        payload::FreeListBroken {FreeListFault::LinksToInUse, current->number},
                        entry_span(*current, revision)});
                }
                break;
            }
            current = linked;
        }
    }
}

void check_unreferenced_objects(RawDocument const& raw, ScannedHeaders const& scanned,
    std::vector<std::uint64_t> const& xref_stream_offsets, std::vector<Span> stream_spans, RawDiagnostics& diagnostics)
{
    std::size_t located = xref_stream_offsets.size();
    for (auto const& index : raw.index) {
        located += index.offsets.size();
    }
    std::unordered_set<std::uint64_t> referenced;
    referenced.reserve(located);
    referenced.insert(xref_stream_offsets.begin(), xref_stream_offsets.end());
    for (auto const& index : raw.index) {
        // Offsets of older revisions count too, so an object that a later revision replaced is not
        // reported.
        for (auto const& [number, offset] : index.offsets) {
            if (offset) {
                referenced.insert(*offset);
            }
        }
    }
    // The binary search below needs the order by start. Ordering equal starts by end puts the
    // longest last, where the search picks it: of 100-100 and 100-300, the second covers a header
    // at 150.
    std::ranges::sort(
        stream_spans, [](Span a, Span b) { return a.start != b.start ? a.start < b.start : a.end < b.end; });
    for (ScannedHeader const& header : scanned.headers) {
        if (referenced.contains(header.start)) {
            continue;
        }
        // The last stream whose data starts at or before the header: the
        // header lies inside stream data when that data runs past it.
        auto const after
            = std::ranges::upper_bound(stream_spans, header.start, std::less {}, [](Span span) { return span.start; });
        // The end is exclusive: for data from 100 to 200, a header at 199 is inside and one at 200
        // is not. The first test keeps std::prev from stepping before the beginning.
        if (after != stream_spans.begin() && std::prev(after)->end > header.start) {
            continue;
        }
        diagnostics.push_back({RawDiagnosticKind::UnreferencedObject,
            payload::Reference {{header.number, saturate_u16(header.generation)}}, {header.start, header.end}});
    }
}

} // namespace quorven::raw::checks

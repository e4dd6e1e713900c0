/*
 * Boils a captured page down to small tables that can be asked about an MCID without the capture.
 * `page_marks` walks the capture's MCID map to fill the MCID, offset and sequence vectors, then
 * adds the repeated MCIDs, the sequences inside artifacts and the runs of untagged painting. `has`
 * and `box` later search the MCID vector by bisection, so both need it to be ascending.
 * `document_marks` runs this over the captured pages and leaves the slots of the others empty.
 */
#include "tags/marks.h"

#include <algorithm>
#include <map>

namespace quorven::core::tags {
namespace {

using capture::MarkedSequence;

bool is_marked_content_operator(std::string_view name)
{
    return name == "BMC" || name == "BDC" || name == "EMC";
}

// Whether each sequence of the page lies inside an artifact (itself not
// counted). A sequence's parent opened before it, so one pass in order
// suffices; a parent that does not come first is followed up its chain.
std::vector<bool> inside_artifact(std::vector<MarkedSequence> const& marked)
{
    std::vector<bool> inside(marked.size(), false);
    for (std::size_t i = 0; i < marked.size(); ++i) {
        std::optional<std::uint32_t> parent = marked[i].parent;
        // The step limit ends the walk when later parents form a loop, such as sequence 0 under 1,
        // 1 under 2 and 2 under 1. A parent number past the end of the list ends it too, and the
        // sequence then counts as outside.
        for (std::size_t steps = 0; parent && *parent < marked.size() && steps <= marked.size(); ++steps) {
            if (marked[*parent].is_artifact()) {
                inside[i] = true;
                break;
            }
            // An earlier parent's answer is already final, so it is copied. The artifact test
            // above has to come first, because `inside` does not count the sequence itself: with
            // artifact 0 holding 1 and 1 holding 2, sequence 1 is set by that test and 2 by this
            // copy.
            if (*parent < i) {
                inside[i] = inside[*parent];
                break;
            }
            parent = marked[*parent].parent;
        }
    }
    return inside;
}

std::vector<std::pair<std::int32_t, std::uint64_t>> repeated_mcids(CapturedPage const& page)
{
    // The ordered map is what makes the result ascending by MCID.
    std::map<std::int32_t, std::uint64_t> counts;
    for (MarkedSequence const& sequence : page.marked) {
        // Sequences from forms are not counted: MCID 3 opened twice by the page and once in a form
        // is listed as (3, 2).
        if (sequence.properties.mcid && std::holds_alternative<capture::PageStream>(sequence.source)) {
            ++counts[*sequence.properties.mcid];
        }
    }
    std::vector<std::pair<std::int32_t, std::uint64_t>> repeated;
    for (auto const& [mcid, count] : counts) {
        if (count > 1) {
            repeated.emplace_back(mcid, count);
        }
    }
    return repeated;
}

std::vector<std::pair<std::uint32_t, std::uint32_t>> untagged_runs(CapturedPage const& page)
{
    // markers[i]: the BMC, BDC and EMC operators before position i.
    std::vector<std::uint32_t> markers(page.ops.size() + 1, 0);
    // Running totals let any stretch be counted with one subtraction. The operators BDC, Tj, EMC,
    // f give 0, 1, 1, 2, 2.
    for (std::size_t i = 0; i < page.ops.size(); ++i) {
        markers[i + 1] = markers[i] + (is_marked_content_operator(page.ops[i].name) ? 1 : 0);
    }
    auto const markers_between = [&](std::uint32_t first, std::uint32_t last) {
        // Strictly between: positions first + 1 .. last - 1.
        std::size_t const from = std::min<std::size_t>(std::size_t {first} + 1, page.ops.size());
        std::size_t const to = std::min<std::size_t>(last, page.ops.size());
        // For BDC, Tj, EMC, f, the count between positions 1 and 3 is markers[3] - markers[2] = 1,
        // the EMC. Neighbouring or equal positions have nothing between them, and the test keeps
        // the unsigned subtraction from wrapping.
        return to > from ? markers[to] - markers[from] : 0;
    };
    std::vector<std::pair<std::uint32_t, std::uint32_t>> runs;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> run;
    auto const close = [&] {
        if (run) {
            runs.push_back(*run);
            run.reset();
        }
    };
    for (capture::PaintItem const& item : page.items) {
        if (!item.paints()) {
            continue;
        }
        // One enclosing sequence with an MCID or of an artifact is enough. A sequence that has
        // neither leaves the item untagged.
        bool const covered = std::ranges::any_of(item.marked(), [&](std::uint32_t sequence) {
            return sequence < page.marked.size()
                && (page.marked[sequence].properties.mcid || page.marked[sequence].is_artifact());
        });
        if (covered) {
            // A covered item ends the run, so that untagged painting on both sides of it is not
            // joined.
            close();
            continue;
        }
        // One operator may yield several items, hence the test for equality. Untagged items at
        // operators 4, 4 and 6 give the run (4, 6), or (4, 4) and (6, 6) if operator 5 is a
        // marker. An item that steps back to an earlier operator starts a new run.
        if (run && (item.op == run->second || (item.op > run->second && markers_between(run->second, item.op) == 0))) {
            run->second = item.op;
            continue;
        }
        close();
        run = {item.op, item.op};
    }
    close();
    return runs;
}

} // namespace

bool PageMarks::has(std::int32_t mcid) const
{
    return std::ranges::binary_search(mcids, mcid);
}

std::optional<Rect> PageMarks::box(std::int32_t mcid, std::optional<ObjRef> stream) const
{
    auto const found = std::ranges::lower_bound(mcids, mcid);
    if (found == mcids.end() || *found != mcid) {
        return std::nullopt;
    }
    auto const i = static_cast<std::size_t>(found - mcids.begin());
    // The last MCID has no following offset and runs to the end of `sequences`. With `first` {0,
    // 2} and three sequences, the ranges are 0 to 2 and 2 to 3.
    std::uint32_t const end = i + 1 < first.size() ? first[i + 1] : static_cast<std::uint32_t>(sequences.size());
    std::optional<Rect> bounds;
    for (std::uint32_t s = first[i]; s < end; ++s) {
        Sequence const& sequence = sequences[s];
        bool const in_stream = sequence.form ? stream && *sequence.form == *stream : !stream;
        if (in_stream && sequence.box) {
            // A sequence without a box adds nothing. If none in the stream has one, the result is
            // empty, just as for an unknown MCID.
            bounds = bounds ? united_rect(*bounds, *sequence.box) : *sequence.box;
        }
    }
    return bounds;
}

PageMarks page_marks(CapturedPage const& page)
{
    PageMarks marks;
    marks.mcids.reserve(page.by_mcid.size());
    marks.first.reserve(page.by_mcid.size());
    std::size_t sequences = 0;
    for (auto const& entry : page.by_mcid) {
        sequences += entry.second.size();
    }
    marks.sequences.reserve(sequences);
    for (auto const& [mcid, indices] : page.by_mcid) {
        marks.mcids.push_back(mcid);
        // The offset is taken before the sequences are added. An MCID whose indices are all out of
        // range keeps an empty range, and `has` still finds it.
        marks.first.push_back(static_cast<std::uint32_t>(marks.sequences.size()));
        for (std::uint32_t const index : indices) {
            if (index >= page.marked.size()) {
                continue;
            }
            MarkedSequence const& sequence = page.marked[index];
            auto const* form = std::get_if<capture::FormContent>(&sequence.source);
            std::optional<Rect> box;
            if (sequence.box) {
                box = Rect {sequence.box->x0, sequence.box->y0, sequence.box->x1, sequence.box->y1};
            }
            marks.sequences.push_back({box, form ? form->object : std::nullopt});
        }
    }
    marks.repeated = repeated_mcids(page);
    std::vector<bool> const inside = inside_artifact(page.marked);
    for (std::size_t i = 0; i < page.marked.size(); ++i) {
        if (inside[i]) {
            marks.in_artifact.emplace_back(page.marked[i].begin, page.marked[i].properties.tag);
        }
    }
    marks.untagged = untagged_runs(page);
    return marks;
}

DocumentMarks document_marks(Document const& document)
{
    DocumentMarks marks(document.captured.size());
    for (std::size_t i = 0; i < marks.size(); ++i) {
        if (auto const page = document.captured[i]) {
            marks[i] = page_marks(*page);
        }
    }
    return marks;
}

} // namespace quorven::core::tags

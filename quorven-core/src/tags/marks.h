#pragma once

// What the structure checks read of one captured page: its MCIDs, where and
// how large each one's content is, and the page's own faults of marked
// content. A load keeps these few facts for every page of a tagged document
// while the pages are captured, so that the checks neither hold every
// capture until they run nor capture pages again.

#include <quorven/core/capture.h>
#include <quorven/core/document.h>
#include <quorven/core/page_box.h>
#include <quorven/core/tags.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorven::core::tags {

struct PageMarks {
    // One marked-content sequence with an MCID.
    struct Sequence {
        std::optional<Rect> box;
        // The form XObject the sequence lies in; none for the page's own
        // content and for a form without an object.
        std::optional<ObjRef> form;
    };

    // The page's MCIDs, ascending; the sequences of `mcids[i]`, in the
    // capture's order, are `sequences[first[i]]` up to `first[i + 1]`.
    std::vector<std::int32_t> mcids;
    std::vector<std::uint32_t> first;
    std::vector<Sequence> sequences;
    // MCIDs that more than one sequence of the page's own content opens,
    // ascending, with how many open each.
    std::vector<std::pair<std::int32_t, std::uint64_t>> repeated;
    // The sequences that open inside an artifact: the opening operator and
    // the tag.
    std::vector<std::pair<std::uint32_t, std::string>> in_artifact;
    // Runs of painting operators outside every tagged or artifact sequence,
    // with no marked-content operator between them: the first and the last
    // operator of each run.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> untagged;

    [[nodiscard]] bool has(std::int32_t mcid) const;
    // The union of the boxes of the MCID's sequences that lie in `stream`
    // (none: the page's own content or a form without an object), as
    // `view::mc_box` gives it from the capture.
    [[nodiscard]] std::optional<Rect> box(std::int32_t mcid, std::optional<ObjRef> stream) const;
};

// The marks of every page of a document, by page index; empty for a page
// that was not captured.
using DocumentMarks = std::vector<std::optional<PageMarks>>;

[[nodiscard]] PageMarks page_marks(CapturedPage const& page);

// The marks of the document's captured pages, read one page at a time.
[[nodiscard]] DocumentMarks document_marks(Document const& document);

} // namespace quorven::core::tags

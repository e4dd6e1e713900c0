#pragma once

// One content stream's capture: tokenize it with our own lexer (exact byte
// spans, f64 numbers), write a copy in which every operator is preceded by
// an empty `QuorvenOp` marked-content sequence carrying the operator's
// position as its MCID, run the engine over the copy with the capture
// device, and walk the operators with the walk's own graphics state.

#include "capture/state.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorven::core::capture {

inline constexpr std::uint32_t no_image = UINT32_MAX;

// Where one operator lies. Its operands are not kept, since a page of many
// operators would hold every one of them at once: `read_operands` parses
// them again from the bytes before `start`.
struct ScannedOp {
    // The operator's name, within the scanned bytes.
    std::string_view keyword;
    std::uint64_t previous_end = 0;
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    // For "BI", the image's place in `ScannedContent::images`; none when
    // the image's end was not found.
    std::uint32_t image = no_image;
};

struct ScannedContent {
    std::vector<ScannedOp> ops;
    // The inline images, read once: the only operands that the operator's
    // bytes alone do not give.
    std::vector<raw::Object> images;
    // False when an operator's end could not be found (an inline image
    // without its "EI"): then nothing is rewritten or run.
    bool boundaries_known = true;
    // Where bytes that form no operator begin, when some remain.
    std::optional<std::uint64_t> stopped_at;
    // Operators whose operands were cut to the newest ones.
    std::vector<std::size_t> cut_operands;
};

// An operator keeps at most this many operands: the last ones, which are
// those that count.
inline constexpr std::size_t max_operands = 65536;

// The operators of `content`, which must outlive the result.
[[nodiscard]] ScannedContent scan_content(raw::ByteView content);

// The operands of `scanned.ops[index]`, read into `operands` (cleared
// first) from the `content` that was scanned, as the scan read them.
void read_operands(
    ScannedContent const& scanned, std::size_t index, raw::ByteView content, std::vector<raw::Object>& operands);

// The marked copy of `content`; `prefix` is written first.
[[nodiscard]] std::string rewrite_content(
    ScannedContent const& scanned, raw::ByteView content, std::string_view prefix);

// What is walked: a page's joined content (no `source`, with the start of
// each of its streams), or one form's content.
struct WalkContent {
    raw::ByteView bytes;
    std::optional<ContentSource> source;
    std::vector<std::uint64_t> stream_starts {0};
};

// A page's content streams joined, one space after each stream of an array.
struct GatheredContent {
    raw::Bytes bytes;
    // Where each stream that was read begins.
    std::vector<std::uint64_t> starts;
    // Streams the page names, and how many of them could be read.
    std::uint64_t named = 0;
    std::uint64_t read = 0;
};

[[nodiscard]] GatheredContent gather_content(CaptureState& state, ObjHandle page);

void rewrite_and_walk_ops(
    CaptureState& state, WalkContent const& content, ObjHandle resources, Matrix const& ctm, std::uint32_t depth);

// `capture_page` with other limits than the defaults.
[[nodiscard]] std::optional<CapturedPage> capture_page_within(
    CaptureContext const& context, std::uint64_t page, WalkLimits const& limits);

} // namespace quorven::core::capture

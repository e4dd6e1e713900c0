#pragma once

// The built-in sample: a small tagged PDF stored in the program, so that a
// user without a tagged file at hand can try every view.

#include <cstdint>
#include <span>
#include <string_view>

namespace quorven::core::sample {

struct Sample {
    // The name the sample is always shown under: "struct-rich.pdf".
    std::string_view name;
    // The file's bytes, static for the life of the process; callers that need
    // to own them (a loader takes shared bytes) copy them.
    std::span<std::uint8_t const> bytes;
};

// A tagged PDF 1.7 file of two 400 by 400 point pages: structure tree of 15
// elements (Document, Sect, H1, P over both pages, Figure with /Alt, Table
// with TR, TH and Cell, L with LI, Lbl and LBody, Link with an object
// reference to its annotation, Callout with /ActualText), role map with a
// two-step chain, class map, ID tree, parent tree in two leaves, one link
// annotation, and a classic cross-reference table. Exactly 4250 bytes.
[[nodiscard]] Sample struct_rich();

} // namespace quorven::core::sample

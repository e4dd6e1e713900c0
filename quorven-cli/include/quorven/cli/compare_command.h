#pragma once

// The `compare` subcommand: one page drawn by the built-in renderer and by
// PDFium, and the pixel difference of the two written as a PNG image (grey
// where they agree, red where they differ) with its figures printed as
// JSON.

#include <quorven/cli/commands.h>
#include <quorven/cli/error.h>
#include <quorven/cli/output.h>

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

namespace quorven::cli {

namespace diff {

// An RGBA image, rows from the top.
struct ImageView {
    std::span<std::uint8_t const> rgba;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct PixelDiff {
    // RGBA, `width` by `height`: the larger width and height of the two.
    std::vector<std::uint8_t> pixels;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // Pixels painted red.
    std::uint64_t differing = 0;
    std::uint64_t delta_sum = 0;
    std::uint8_t max_delta = 0;
    // delta_sum / (width × height), 0 for an empty image.
    double mean_delta = 0.0;
};

// Compares `ours` with `theirs` pixel by pixel. A pixel's delta is the
// largest absolute difference of its four channels, or 255 where only one
// image has the pixel. It is red where the delta exceeds `tolerance`,
// otherwise the grey (299 R + 587 G + 114 B) / 1000 of our pixel; where only
// `theirs` has a pixel and the tolerance is 255 it is opaque white.
[[nodiscard]] PixelDiff pixel_diff(ImageView ours, ImageView theirs, std::uint8_t tolerance);

} // namespace diff

// The name of the built-in renderer in messages.
inline constexpr char const* builtin_engine_name = "MuPDF";

// Runs `compare` and prints {"differing_fraction", "differing_pixels",
// "height", "max_channel_delta", "mean_delta", "output", "pdfium_version",
// "width"}.
[[nodiscard]] std::expected<void, Error> run_compare(command::Compare const& compare, Output& out, bool pretty);

} // namespace quorven::cli

#pragma once

// What the capture knows of a font: how shown strings split into character
// codes, and how tall glyphs are, read from the font dictionary when the
// font is selected. Loading never fails: every unusable entry falls back to
// a default.

#include "capture/engine_capture.h"

#include <quorven/raw/object.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace quorven::core::capture::font {

struct CaptureFont {
    // Type 3 only: /Widths scaled to thousandths of text space.
    std::vector<double> widths;
    std::int64_t first_char = 0;
    // Type 0 only.
    std::optional<CmapInfo> cmap;
    // Type 3 only: the d1 box of each glyph procedure, thousandths.
    std::map<std::uint32_t, Box> glyph_boxes;
    double ascent = 800;
    double descent = -200;
};

using FontRef = std::shared_ptr<CaptureFont const>;

// Ascent and descent of the standard family a font name belongs to
// (Helvetica, Times, Courier, Symbol, ZapfDingbats; Arial counts as
// Helvetica), after any subset tag.
[[nodiscard]] std::optional<std::pair<double, double>> standard_family(std::string_view name);

// /Ascent and /Descent of the font's /FontDescriptor, else its /FontBBox.
[[nodiscard]] std::optional<std::pair<double, double>> descriptor_metrics(CaptureEngine& engine, raw::Dict const& font);

// Loads the font dictionary `font` (a handle of `engine`).
[[nodiscard]] FontRef load_font(CaptureEngine& engine, ObjHandle font);

// The stand-in for text shown without a usable font: Helvetica's metrics.
[[nodiscard]] FontRef fallback_font();

struct ShownCode {
    std::uint32_t code = 0;
    std::uint8_t length = 1;
};

// Appends the codes of one shown element (a string, or one element of a TJ
// array); a number n is subtracted from `adjustment`, and from
// `leading_adjustment` while no code has been collected.
void push_shown_element(std::vector<ShownCode>& codes, CaptureFont const& font, double& adjustment,
    double& leading_adjustment, raw::Object const& element);

// Splits `bytes` into codes by the codespace ranges (lengths 1 to 4; a
// position that matches none gives code 0 of length 1).
void split_codes(std::vector<ShownCode>& codes, CmapInfo const* cmap, raw::ByteView bytes);

} // namespace quorven::core::capture::font

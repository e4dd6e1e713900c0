#pragma once

// The object view: the selected object's header with Back and Forward and
// the Decoded / Raw bytes switch, then its value lines with reference
// links, its operators or decoded text, a preview, or its raw bytes.

#include "object_facts/object_facts.h"
#include "state/app_state.h"
#include "theme/color.h"
#include "theme/theme.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorven::app::center::object_view {

// Draws the object view over `rect` for one frame.
void show_object_view(state::AppState& state, ImRect const& rect);

// The header name: "12 0 obj", or the kind name without an object.
[[nodiscard]] std::string header_name(object_facts::ObjectFacts const& facts);
// The stream pill: "FlateDecode · 1.2 KB → 4.0 KB", "no filter · 12 B".
[[nodiscard]] std::string stream_pill_text(object_facts::StreamFacts const& stream);
// The binary-data card's paragraph.
[[nodiscard]] std::string binary_card_text(object_facts::StreamFacts const& stream);

// What the value panel asks for after drawing.
struct DecodedRequests {
    std::optional<raw::ObjRef> link;
    std::optional<raw::Span> raw_bytes;
};

// The value panel over `rect`.
void decoded_view(
    state::AppState& state, object_facts::ObjectFacts const& facts, ImRect const& rect, DecodedRequests& requests);

// The length note: "Declared 12 B, actual 1,024 B", "Declared missing, ...".
[[nodiscard]] std::string length_note(object_facts::ObjectFacts const& facts);

// The raw bytes strip and rows over `rect`.
void raw_bytes_view(state::AppState& state, object_facts::ObjectFacts const& facts, ImRect const& rect);

// One raw row's texts: the offset, the hex bytes (two spaces after the
// eighth) and the characters (32 to 126 as themselves, others ".").
struct RawRowText {
    std::string offset;
    std::string hex;
    std::string chars;
};
[[nodiscard]] RawRowText raw_row_text(std::uint64_t offset, raw::ByteView bytes);

// The byte range the raw view shows and whether it is the whole file.
struct RawRange {
    std::uint64_t first = 0;
    std::uint64_t end = 0;
    bool whole_file = false;
};
[[nodiscard]] RawRange raw_range(raw::Span span, std::optional<raw::Span> scope, std::uint64_t file_length);

// The operator rows over `rect`; picks report in `picked`.
void ops_view(state::AppState& state, object_facts::ObjectFacts const& facts, ImRect const& rect);
// The decoded text rows over `rect`.
void text_view(state::AppState& state, object_facts::ObjectFacts const& facts, ImRect const& rect);

// An operand text split into coloured tokens: names, strings, numbers and
// single other characters.
struct Token {
    std::string_view text;
    theme::Color32 colour;
};
[[nodiscard]] std::vector<Token> operand_tokens(std::string_view operands);

// "1 operator", "2,500 operators".
[[nodiscard]] std::string operator_count_text(std::uint64_t count);

} // namespace quorven::app::center::object_view

/*
 * Shows an object's bytes, or the whole file, as rows of offset, hex and characters under a strip
 * that names the range. raw_range settles which bytes are listed, and raw_bytes_view cuts that
 * range into rows and draws those begin_rows selects. raw_row_text supplies both the drawn and the
 * accessible text, and its spacing must agree with the column arithmetic in raw_row. An optional
 * scope, a byte range in file offsets, is highlighted and can be scrolled to.
 */
#include "center/object_view/object_view.h"

#include "center/object_view/rows.h"
#include "components/draw.h"
#include "components/response.h"
#include "platform/probe.h"
#include "units.h"

#include <fmt/format.h>

#include <algorithm>

namespace quorven::app::center::object_view {

namespace {

namespace palette = theme::palette;

// The column positions in raw_row are fixed for this width: a full row takes 48 hex columns, so a
// larger value needs those positions changed too.
constexpr std::uint64_t row_bytes = 16;
constexpr float byte_row_height = 18.0F;

// The end is exclusive: a scope of 10..12 holds offsets 10 and 11. Without a scope nothing
// matches.
bool in_scope(std::optional<raw::Span> const& scope, std::uint64_t offset)
{
    return scope && scope->start <= offset && offset < scope->end;
}

// Writes the range with its exclusive end and the byte count, then the scope beside it in the
// accent colour. The probe gets a highlight value either way, an empty one when there is no scope.
void raw_strip(ImRect const& rect, RawRange const& range, std::optional<raw::Span> const& scope)
{
    theme::FontRef const font = theme::font(theme::Face::MonoRegular, 11.0F);
    std::string const text = fmt::format("{} {}..{} · {} bytes", range.whole_file ? "Whole file" : "Bytes", range.first,
        range.end, units::format_count(range.end >= range.first ? range.end - range.first : 0));
    ImVec2 const size = components::text_size(font, text);
    float const y = rect.GetCenter().y - size.y / 2.0F;
    components::draw_text(ImGui::GetWindowDrawList(), font, {rect.Min.x + 14.0F, y}, palette::muted_text, text);
    platform::probe::record_value("object_view.raw.strip", text);
    if (scope) {
        std::string const highlighted = fmt::format("highlighted {}..{}", scope->start, scope->end);
        components::draw_text(
            ImGui::GetWindowDrawList(), font, {rect.Min.x + 14.0F + size.x + 6.0F, y}, palette::accent, highlighted);
        platform::probe::record_value("object_view.raw.highlighted", highlighted);
    } else {
        platform::probe::record_value("object_view.raw.highlighted", std::string());
    }
}

// One row: offset, hex and characters, the scope's bytes on a band.
void raw_row(ImRect const& rect, std::uint64_t offset, raw::ByteView bytes, std::optional<raw::Span> const& scope)
{
    ImDrawList* draw_list = ImGui::GetWindowDrawList();
    theme::FontRef const font = theme::font(theme::Face::MonoRegular, 11.0F);
    // One digit's width stands for every column, which holds because the font is monospaced.
    float const advance = components::text_size(font, "0").x;
    float const text_height = components::text_size(font, "0").y;
    float const y = rect.GetCenter().y - text_height / 2.0F;
    RawRowText const texts = raw_row_text(offset, bytes);
    components::draw_text(draw_list, font, {rect.Min.x + 14.0F, y}, palette::muted_text, texts.offset);
    float const hex_left = rect.Min.x + 100.0F;
    float const chars_left = rect.Min.x + 470.0F;
    // Where byte i starts in the hex text: three columns a byte, one more
    // after the eighth.
    auto hex_column = [](std::size_t i) { return static_cast<float>(i * 3 + (i >= 8 ? 1 : 0)); };
    // The bands are filled before any hex or characters are drawn, so the text stays on top of
    // them.
    if (scope) {
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            if (!in_scope(scope, offset + i)) {
                continue;
            }
            // A band runs on to the next byte's start when that byte is lit too, which closes the
            // gap between them. With bytes 7 and 8 lit, the first band covers columns 21 to 25 and
            // the second 25 to 27, just its two digits.
            bool const next = i + 1 < bytes.size() && in_scope(scope, offset + i + 1);
            float const start = hex_left + hex_column(i) * advance;
            float const end = next ? hex_left + hex_column(i + 1) * advance : start + 2.0F * advance;
            components::fill_rect(draw_list, {{start, rect.Min.y}, {end, rect.Max.y}}, palette::bytes_highlight, 0.0F);
            float const char_start = chars_left + static_cast<float>(i) * advance;
            components::fill_rect(draw_list, {{char_start, rect.Min.y}, {char_start + advance, rect.Max.y}},
                palette::bytes_highlight, 0.0F);
        }
    }
    // Hex is clipped 10 short of the character column, so a wide font cannot run into it.
    ImGui::PushClipRect({hex_left, rect.Min.y}, {std::min(rect.Min.x + 460.0F, rect.Max.x), rect.Max.y}, true);
    // Without a scope the row has one colour and goes out as a single string. With one, each byte
    // is drawn at its own column, because neighbours may differ in colour.
    if (!scope) {
        components::draw_text(draw_list, font, {hex_left, y}, palette::text, texts.hex);
    } else {
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            bool const lit = in_scope(scope, offset + i);
            // The substring start is the same sum as hex_column, and takes two digits without
            // their separator.
            components::draw_text(draw_list, font, {hex_left + hex_column(i) * advance, y},
                lit ? palette::strong_text : palette::text,
                std::string_view(texts.hex).substr(i * 3 + (i >= 8 ? 1 : 0), 2));
        }
    }
    ImGui::PopClipRect();
    ImGui::PushClipRect({chars_left, rect.Min.y}, rect.Max, true);
    if (!scope) {
        components::draw_text(draw_list, font, {chars_left, y}, palette::muted_text, texts.chars);
    } else {
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            bool const lit = in_scope(scope, offset + i);
            components::draw_text(draw_list, font, {chars_left + static_cast<float>(i) * advance, y},
                lit ? palette::strong_text : palette::muted_text, std::string_view(texts.chars).substr(i, 1));
        }
    }
    ImGui::PopClipRect();
}

} // namespace

// Builds the three texts without drawing. Offset 255 gives "000000ff", and an offset that needs
// more than eight digits is written in full. The bytes 0x41 and 0x0a give "41 0a" and "A.".
RawRowText raw_row_text(std::uint64_t offset, raw::ByteView bytes)
{
    constexpr char digits[] = "0123456789abcdef";
    RawRowText text;
    text.offset = fmt::format("{:08x}", offset);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // The separator goes before each byte except the first, so a short last row has no
        // trailing space.
        if (i > 0) {
            text.hex += i == 8 ? "  " : " ";
        }
        text.hex += digits[bytes[i] >> 4U];
        text.hex += digits[bytes[i] & 15U];
        // Exactly one character for each byte, which raw_row relies on when it picks out character
        // i.
        text.chars += bytes[i] >= 32 && bytes[i] <= 126 ? static_cast<char>(bytes[i]) : '.';
    }
    return text;
}

// A scope that reaches outside the object's span in either direction switches to the whole file:
// span 100..200 with scope 90..120 gives 0..file_length. Otherwise the span is cut to the file, so
// 100..200 in a file of 150 bytes gives 100..150.
RawRange raw_range(raw::Span span, std::optional<raw::Span> scope, std::uint64_t file_length)
{
    if (scope && !(scope->start >= span.start && scope->end <= span.end)) {
        return {0, file_length, true};
    }
    std::uint64_t const end = std::min(span.end, file_length);
    // A span that starts past the end of the file collapses to an empty range there, so first
    // never exceeds end and the length cannot wrap.
    return {std::min(span.start, end), end, false};
}

void raw_bytes_view(state::AppState& state, object_facts::ObjectFacts const& facts, ImRect const& rect)
{
    state::ObjectViewState& view = state.document->object_view;
    // The request is used up by one draw, so the view jumps once and the user can then scroll
    // away.
    bool const scroll = view.scroll_to_scope;
    view.scroll_to_scope = false;
    if (!state.document || !state.document->document.bytes) {
        return;
    }
    if (!facts.span) {
        std::string const text = "This object has no bytes of its own.";
        components::draw_text(ImGui::GetWindowDrawList(), theme::text_style(theme::TextStyle::Body),
            rect.Min + ImVec2(14.0F, 14.0F), palette::muted_text, text);
        platform::probe::record_value("object_view.raw.strip", text);
        return;
    }
    raw::FileBytes const& file = *state.document->document.bytes;
    RawRange const range = raw_range(*facts.span, view.raw_scope, file.size());
    float const strip_height = 28.0F;
    raw_strip({rect.Min, {rect.Max.x, rect.Min.y + strip_height}}, range, view.raw_scope);
    ImRect const area {{rect.Min.x, rect.Min.y + strip_height}, rect.Max};
    if (area.GetHeight() <= 0.0F) {
        return;
    }
    std::uint64_t const length = range.end - range.first;
    // Rounds up, so 33 bytes make 3 rows and an empty range makes none.
    std::uint64_t const count = (length + row_bytes - 1) / row_bytes;
    double const pitch = byte_row_height + ImGui::GetStyle().ItemSpacing.y;
    std::optional<double> jump;
    if (scroll && view.raw_scope) {
        // The comparison keeps the unsigned subtraction from wrapping.
        std::uint64_t const from = view.raw_scope->start > range.first ? view.raw_scope->start - range.first : 0;
        // Puts the scope's first row a third of the way down, leaving some context above it. For
        // row 100 with a pitch of 22 and an area 300 high, the jump is 2200 - 100 = 2100; near the
        // top it stops at 0.
        jump = std::max(pitch * static_cast<double>(from / row_bytes) - area.GetHeight() / 3.0, 0.0);
    }
    RowList const list = begin_rows(state.object_list_offsets, "object-raw", area, count, pitch, jump);
    platform::a11y::open_group(
        components::node_over(ImGui::GetID("raw-rows"), platform::a11y::Role::List, "Raw bytes", list.area));
    std::string last_shown;
    for (std::uint64_t row = list.first; row < list.last; ++row) {
        std::uint64_t const offset = range.first + row * row_bytes;
        // The last row may be short: with 33 bytes, row 2 holds a single byte.
        std::uint64_t const size = std::min(row_bytes, range.end - offset);
        raw::ByteView const bytes(file.data() + offset, size);
        float const top = list.top(row);
        ImRect const row_rect {{list.area.Min.x, top}, {list.area.Max.x, top + byte_row_height}};
        raw_row(row_rect, offset, bytes, view.raw_scope);
        RawRowText const text = raw_row_text(offset, bytes);
        // The id follows the row's place among the drawn rows, not its place in the file, so after
        // scrolling the same id can stand for other bytes.
        ImGui::PushID(static_cast<int>(row - list.first));
        platform::a11y::report(components::node_over(ImGui::GetID("raw-row"), platform::a11y::Role::ListItem,
            fmt::format("{}  {}  {}", text.offset, text.hex, text.chars), row_rect));
        ImGui::PopID();
        // Keeps the last row that fits fully in the area, with half a pixel of tolerance for
        // rounding. It stays empty when no row fits.
        if (row_rect.Max.y <= list.area.Max.y + 0.5F) {
            last_shown = fmt::format("{} {}", text.offset, static_cast<double>(row_rect.Max.y));
        }
        if (row == list.first) {
            platform::probe::record_value("object_view.raw.first_row", text.offset);
        }
    }
    platform::a11y::close_group();
    platform::probe::record_value("object_view.raw.last_row", last_shown);
    end_rows();
}

} // namespace quorven::app::center::object_view

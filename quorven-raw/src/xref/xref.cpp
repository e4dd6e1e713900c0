/*
 * Turns the bytes at one offset into an XrefSection: its entries, its trailer and the links to
 * other sections. parse_section picks the form. read_table lexes subsection headers and hands
 * their entries to read_subsection, which tries the fixed 20-byte layout before it falls back to
 * the lexer. read_stream parses an indirect object, decodes its data and lets read_rows cut it
 * into fixed-width rows. Damage is reported as diagnostics while reading goes on as far as it can,
 * and an empty result is kept for places where no section starts.
 */
#include "xref/xref.h"

#include <quorven/raw/filters.h>
#include <quorven/raw/lexer.h>
#include <quorven/raw/parser.h>

#include <algorithm>
#include <array>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorven::raw::xref {

namespace {

// Held as a signed 64-bit value so that the lexer's signed integers compare with it without
// conversion; negative numbers need their own test.
constexpr std::int64_t max_u32 = std::numeric_limits<std::uint32_t>::max();

// Reason texts of xref-table-malformed.
constexpr std::string_view table_expected_header = "expected a subsection header or `trailer`";
constexpr std::string_view table_header_not_integers = "subsection header is not two integers";
constexpr std::string_view table_bad_count = "subsection entry count is negative or too large";

// Reason texts of xref-stream-malformed.
constexpr std::string_view stream_outside_file = "stream data lies outside the file";
constexpr std::string_view stream_bad_filter = "/Filter is invalid";
constexpr std::string_view stream_incomplete = "stream data could not be decoded completely";
constexpr std::string_view stream_bad_w = "/W is missing or is not three integers from 0 to 8";
constexpr std::string_view stream_bad_index = "/Index is missing, odd or not integers";
constexpr std::string_view stream_zero_width = "all /W widths are 0";
constexpr std::string_view stream_bad_pair = "/Index has a negative or too large number";
constexpr std::string_view stream_short_data = "data is shorter than /Index describes";
constexpr std::string_view stream_too_many_rows = "more than 8388608 rows; the rest are not read";

// One stream section reads at most this many rows: ISO 32000-1 (Annex C)
// puts the practical limit of indirect objects at 8,388,607, and without a
// cap a decompression bomb of one-byte rows would become hundreds of
// millions of entries (and findings).
constexpr std::uint64_t max_stream_rows = 8388608;
static_assert(max_stream_rows == 8388608, "the reason text names the row cap");

// A cross-reference stream field is at most 8 bytes wide, so it fits u64.
constexpr std::int64_t max_field_width = 8;

// The span must lie within `bytes` with its end not before its start, as neither is checked here.
std::string_view span_text(ByteView bytes, Span span)
{
    return as_text(bytes.subspan(span.start, span.end - span.start));
}

Token next_significant(Lexer& lexer)
{
    Token token = lexer::next_token(lexer);
    while (token.kind == TokenKind::Comment) {
        token = lexer::next_token(lexer);
    }
    return token;
}

bool is_keyword(ByteView bytes, Token const& token, std::string_view text)
{
    return token.kind == TokenKind::Keyword && span_text(bytes, token.span) == text;
}

// A missing key and a value that is not an integer both give nothing. The number itself is not
// checked: a negative /Prev comes back as it stands, with its span, so that the caller can judge
// and report it.
std::optional<TrailerNumber> integer_key(Dict const& dict, std::string_view key)
{
    Object const* value = dict.get(key);
    if (!value || !value->as_integer()) {
        return std::nullopt;
    }
    return TrailerNumber {*value->as_integer(), value->span};
}

// The two bytes that end a 20-byte entry (ISO 32000-1, 7.5.4).
bool entry_end_ok(ByteView bytes, std::uint64_t pos)
{
    // The first test keeps the subtraction from wrapping when `pos` is past the end.
    if (pos > bytes.size() || bytes.size() - pos < 2) {
        return false;
    }
    std::uint8_t const first = bytes[pos];
    std::uint8_t const second = bytes[pos + 1];
    // A lone line feed directly after the letter does not pass: the pair must be CR LF, space CR
    // or space LF.
    return (first == '\r' && second == '\n') || (first == ' ' && (second == '\r' || second == '\n'));
}

// The entry for `number` at `pos` (after white-space) when it has the exact
// layout of ISO 32000-1, 7.5.4: ten digits, a space, five digits, a space,
// "n" or "f" and a two-byte end of line, with a generation that fits 16
// bits. Read without the lexer, as nearly every entry of a table is, it is
// the entry the lexer's reading gives, and leaves `pos` where that would,
// just past the "n" or "f"; nothing for any other bytes.
std::optional<XrefEntry> strict_entry(ByteView bytes, std::uint64_t& pos, std::uint32_t number)
{
    // Works on a copy, so `pos` is unchanged when nothing is returned and the lexer can read the
    // same bytes again.
    std::uint64_t start = pos;
    while (start < bytes.size() && lexer::is_whitespace(bytes[start])) {
        ++start;
    }
    // The letter's offset within an entry: ten digits, a space, five digits and a space make 17.
    // The letter and the two end bytes bring the entry to 20, and checking that length first keeps
    // the fixed-offset reads below in range.
    constexpr std::uint64_t keyword = 17;
    if (bytes.size() - start < keyword + 3 || !entry_end_ok(bytes, start + keyword + 1)) {
        return std::nullopt;
    }
    auto digits = [&](std::uint64_t from, std::uint64_t count) -> std::optional<std::uint64_t> {
        std::uint64_t value = 0;
        for (std::uint64_t i = from; i < from + count; ++i) {
            if (!lexer::is_digit(bytes[i])) {
                return std::nullopt;
            }
            // Ten digits give at most 9999999999, so the value cannot overflow 64 bits.
            value = value * 10 + static_cast<std::uint64_t>(bytes[i] - '0');
        }
        return value;
    };
    auto const offset = digits(start, 10);
    auto const generation = digits(start + 11, 5);
    std::uint8_t const kind = bytes[start + keyword];
    // Five digits can spell up to 99999, which a 16-bit generation cannot hold. Such an entry is
    // left to the lexer path, which reports it.
    if (!offset || !generation || *generation > 0xFFFF || bytes[start + 10] != ' ' || bytes[start + 16] != ' '
        || (kind != 'n' && kind != 'f')) {
        return std::nullopt;
    }
    XrefEntry entry;
    entry.span = {start, start + keyword + 1};
    entry.number = number;
    entry.generation = static_cast<std::uint16_t>(*generation);
    if (kind == 'n') {
        entry.kind = EntryInUse {*offset};
    } else {
        // For a free entry the first number names another object. One above 4294967295 cannot be
        // an object number here and becomes 0, as in the lexer path.
        entry.kind
            = EntryFree {*offset <= std::numeric_limits<std::uint32_t>::max() ? static_cast<std::uint32_t>(*offset)
                                                                              : std::uint32_t {0}};
    }
    // For `0000000017 00000 n` at `start`, the position becomes start + 18. The two end bytes
    // remain and are skipped as white-space before the next entry.
    pos = start + keyword + 1;
    return entry;
}

void add(RawDiagnostics& diagnostics, RawDiagnosticKind kind, RawPayload payload, Span span)
{
    diagnostics.push_back({kind, std::move(payload), span});
}

void add_text(RawDiagnostics& diagnostics, RawDiagnosticKind kind, std::string_view text, Span span)
{
    add(diagnostics, kind, payload::Text {std::string(text)}, span);
}

// Reads the entries of one subsection whose header (`first`, `count`) has
// been read; `header` spans the two numbers.
void read_subsection(ByteView bytes, Lexer& lexer, std::uint32_t first, std::uint64_t count, Span header,
    std::vector<XrefEntry>& entries)
{
    // Entries are numbered by position: the one read at step `read` belongs to object first +
    // read. Well-formed entries go through strict_entry; the rest are lexed as three tokens,
    // checked for layout and kept where their numbers can be used. The loop ends early at the
    // first tokens that do not form an entry, and the shortfall is then reported.
    RawDiagnostics& found = lexer.diagnostics;
    std::uint64_t read = 0;
    std::uint64_t last_end = header.end;
    for (; read < count; ++read) {
        std::uint64_t const number = std::uint64_t {first} + read;
        if (number > std::numeric_limits<std::uint32_t>::max()) {
            // With `first` 4294967295 and a count of 2, object 4294967295 is read, the next number
            // no longer fits, and the subsection is reported as short with one entry read.
            break;
        }
        if (auto strict = strict_entry(bytes, lexer.pos, static_cast<std::uint32_t>(number))) {
            last_end = lexer.pos;
            entries.push_back(std::move(*strict));
            continue;
        }
        // Both the position and the number of findings are saved, since lexing ahead changes both.
        // Restoring the position alone would record findings twice for tokens that are read again.
        std::uint64_t const saved_pos = lexer.pos;
        std::size_t const saved_found = found.size();
        Token const offset = next_significant(lexer);
        Token const generation = next_significant(lexer);
        Token const keyword = next_significant(lexer);
        // The length test comes before the look at the keyword's byte, so a longer keyword such as
        // `trailer` ends the subsection.
        bool const has_form = offset.kind == TokenKind::Integer && generation.kind == TokenKind::Integer
            && keyword.kind == TokenKind::Keyword && keyword.span.size() == 1
            && (bytes[keyword.span.start] == 'n' || bytes[keyword.span.start] == 'f');
        if (!has_form) {
            // Not an entry: the tokens are read again as the next
            // subsection header or the trailer keyword.
            lexer.pos = saved_pos;
            found.resize(saved_found);
            break;
        }
        last_end = keyword.span.end;
        auto const entry_number = static_cast<std::uint32_t>(number);
        Span const span {offset.span.start, keyword.span.end};

        // A generation outside 0..65535 cannot be stored; it counts as a
        // badly sized field.
        bool const generation_wide = generation.integer < 0 || generation.integer > 0xFFFF;
        std::optional<EntryLayout> fault;
        // The first fault that applies is the one reported. A nine-digit offset is a width fault
        // even when the separators are wrong as well.
        if (offset.span.size() != 10 || generation.span.size() != 5) {
            fault = EntryLayout::FieldWidths;
        } else if (generation.span.start != offset.span.end + 1 || keyword.span.start != generation.span.end + 1
            || bytes[offset.span.end] != ' ' || bytes[generation.span.end] != ' ') {
            // Two spaces between the numbers put the generation at offset end + 2 and fail the
            // position test. A single tab passes that test and is caught by the byte comparison.
            fault = EntryLayout::Separators;
        } else if (!entry_end_ok(bytes, keyword.span.end)) {
            fault = EntryLayout::EndOfLine;
        } else if (generation_wide) {
            fault = EntryLayout::FieldWidths;
        }

        bool const in_use = bytes[keyword.span.start] == 'n';
        if (in_use && offset.integer < 0) {
            // Dropped, but it still counts as read; one finding per entry.
            add(found, RawDiagnosticKind::XrefEntryMalformed,
                payload::EntryMalformed {fault.value_or(EntryLayout::FieldWidths), entry_number}, span);
            // The loop still advances, so later entries keep their numbers: if the entry for
            // object 3 is dropped here, the next one is still object 4.
            continue;
        }
        if (fault) {
            // A layout fault does not cost the entry: its three tokens were readable, so it is
            // reported and then stored.
            add(found, RawDiagnosticKind::XrefEntryMalformed, payload::EntryMalformed {*fault, entry_number}, span);
        }

        XrefEntry entry;
        entry.span = span;
        entry.number = entry_number;
        entry.generation
            = generation.integer < 0 ? std::uint16_t {0} : saturate_u16(static_cast<std::uint64_t>(generation.integer));
        if (in_use) {
            entry.kind = EntryInUse {static_cast<std::uint64_t>(offset.integer)};
        } else {
            entry.kind = EntryFree {offset.integer >= 0 && offset.integer <= max_u32
                    ? static_cast<std::uint32_t>(offset.integer)
                    : std::uint32_t {0}};
        }
        entries.push_back(std::move(entry));
    }
    // `count` was checked against max_u32 by read_table and `read` is below it, so neither cast
    // loses anything. The span runs from the header to the last entry read, or covers just the
    // header when there was none.
    if (read < count) {
        add(found, RawDiagnosticKind::XrefSubsectionShort,
            payload::SubsectionShort {first, static_cast<std::uint32_t>(count), static_cast<std::uint32_t>(read)},
            {header.start, last_end});
    }
}

// `start` must be the offset of the `xref` keyword. The loop takes one subsection header per turn
// and leaves at `trailer` or at the first tokens that cannot be a header. Each way out sets the
// section's end, and those without a trailer dictionary raise trailer-missing. Entries gathered
// before such a stop are kept.
XrefSection read_table(ByteView bytes, std::uint64_t start, RawDiagnostics& diagnostics)
{
    XrefSection section;
    section.kind = SectionTable {};
    section.start = start;
    section.end = start + 4;

    Lexer lexer;
    lexer.data = bytes;
    lexer.pos = start + 4;
    // Findings go into the lexer's list so that a rewind can drop what was
    // recorded for tokens that are then read again.
    RawDiagnostics& found = lexer.diagnostics;
    for (;;) {
        // Taken before white-space and comments are skipped, so a section that breaks off ends
        // right after the last thing that was read, and the unexpected token stays outside it.
        std::uint64_t const read_from = lexer.pos;
        Token const token = next_significant(lexer);
        if (is_keyword(bytes, token, "trailer")) {
            auto value = document::parse_value(lexer, 0);
            if (value && value->as_dict()) {
                // The span is read before the dictionary is moved out of the parsed value.
                section.end = value->span.end;
                section.trailer = std::move(std::get<Dict>(value->value));
            } else {
                add(found, RawDiagnosticKind::TrailerMissing, payload::None {}, token.span);
                section.end = token.span.end;
            }
            break;
        }
        if (token.kind != TokenKind::Integer) {
            add_text(found, RawDiagnosticKind::XrefTableMalformed, table_expected_header, token.span);
            add(found, RawDiagnosticKind::TrailerMissing, payload::None {}, {read_from, read_from});
            section.end = read_from;
            break;
        }
        Token const count = next_significant(lexer);
        // The maximum keeps the span from ending before it starts, whatever the second token is.
        Span const header {token.span.start, std::max(token.span.start, count.span.end)};
        if (token.integer < 0 || token.integer > max_u32 || count.kind != TokenKind::Integer) {
            add_text(found, RawDiagnosticKind::XrefTableMalformed, table_header_not_integers, header);
            add(found, RawDiagnosticKind::TrailerMissing, payload::None {}, {token.span.start, token.span.start});
            section.end = token.span.start;
            break;
        }
        if (count.integer < 0 || count.integer > max_u32) {
            add_text(found, RawDiagnosticKind::XrefTableMalformed, table_bad_count, header);
            // Both tokens are consumed, so reading goes on with what follows: after `0 -1` a
            // following `5 2` is taken as the next header.
            continue;
        }
        // When the subsection is short, the lexer is back at the tokens that were not an entry,
        // and the next turn tries them as a header or as `trailer`.
        read_subsection(bytes, lexer, static_cast<std::uint32_t>(token.integer),
            static_cast<std::uint64_t>(count.integer), header, section.entries);
    }

    if (section.trailer) {
        // Both links come from the trailer, so a table without one has no link to an older section
        // or to a companion stream.
        section.prev = integer_key(*section.trailer, "Prev");
        section.xref_stm = integer_key(*section.trailer, "XRefStm");
    }
    diagnostics.insert(diagnostics.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
    return section;
}

std::optional<std::array<std::uint64_t, 3>> field_widths(Dict const& dict)
{
    Object const* w = dict.get("W");
    if (!w || !w->as_array() || w->as_array()->size() != 3) {
        return std::nullopt;
    }
    // Checking each width against 8 here is what lets read_field shift bytes into 64 bits without
    // losing the high ones.
    std::array<std::uint64_t, 3> widths {};
    for (std::size_t i = 0; i < 3; ++i) {
        std::int64_t const* width = (*w->as_array())[i].as_integer();
        if (!width || *width < 0 || *width > max_field_width) {
            return std::nullopt;
        }
        widths[i] = static_cast<std::uint64_t>(*width);
    }
    return widths;
}

// The (first object number, count) pairs, unchecked.
std::optional<std::vector<std::pair<std::int64_t, std::int64_t>>> index_pairs(Dict const& dict)
{
    std::vector<std::pair<std::int64_t, std::int64_t>> pairs;
    // Without /Index the section describes one run from object 0, as long as /Size says: /Size 12
    // gives the pair (0, 12). An empty /Index is valid and yields no rows.
    if (Object const* index = dict.get("Index")) {
        Array const* items = index->as_array();
        if (!items || items->size() % 2 != 0) {
            return std::nullopt;
        }
        for (std::size_t i = 0; i < items->size(); i += 2) {
            std::int64_t const* first = (*items)[i].as_integer();
            std::int64_t const* count = (*items)[i + 1].as_integer();
            if (!first || !count) {
                return std::nullopt;
            }
            pairs.emplace_back(*first, *count);
        }
        return pairs;
    }
    Object const* size = dict.get("Size");
    if (!size || !size->as_integer()) {
        return std::nullopt;
    }
    pairs.emplace_back(0, *size->as_integer());
    return pairs;
}

// Reads a big-endian number: the bytes 01 2C with a width of 2 give 1 * 256 + 44 = 300. A width of
// 0 gives 0. The caller must make sure that from + width stays within `row`.
std::uint64_t read_field(ByteView row, std::uint64_t from, std::uint64_t width)
{
    std::uint64_t value = 0;
    for (std::uint64_t i = 0; i < width; ++i) {
        value = (value << 8) | row[from + i];
    }
    return value;
}

void read_rows(ByteView data, Dict const& dict, Span object_span, Span data_span, std::vector<XrefEntry>& entries,
    RawDiagnostics& diagnostics)
{
    // The dictionary is checked before any data is touched. Missing widths, an unusable index or a
    // row of no bytes leave no way to find row boundaries or object numbers, so each ends the
    // reading with one finding and no entries.
    auto const widths = field_widths(dict);
    if (!widths) {
        add_text(diagnostics, RawDiagnosticKind::XrefStreamMalformed, stream_bad_w, object_span);
        return;
    }
    auto const pairs = index_pairs(dict);
    if (!pairs) {
        add_text(diagnostics, RawDiagnosticKind::XrefStreamMalformed, stream_bad_index, object_span);
        return;
    }
    std::uint64_t const row_width = (*widths)[0] + (*widths)[1] + (*widths)[2];
    if (row_width == 0) {
        add_text(diagnostics, RawDiagnosticKind::XrefStreamMalformed, stream_zero_width, object_span);
        return;
    }

    // Both counters run on across the pairs, because the rows of all pairs lie one after another
    // in the same data and share one cap.
    std::uint64_t pos = 0;
    std::uint64_t rows = 0;
    for (auto const& [first, count] : *pairs) {
        // A bad pair is skipped without consuming data. The sum below cannot wrap, since `first`
        // is at most 4294967295 and `count` at most the largest signed 64-bit value.
        if (first < 0 || first > max_u32 || count < 0) {
            add_text(diagnostics, RawDiagnosticKind::XrefStreamMalformed, stream_bad_pair, object_span);
            continue;
        }
        // Every row consumes at least one byte, so even a huge count stops
        // at the end of the decoded data.
        for (std::uint64_t i = 0; i < static_cast<std::uint64_t>(count); ++i) {
            std::uint64_t const number = static_cast<std::uint64_t>(first) + i;
            if (number > std::numeric_limits<std::uint32_t>::max()) {
                break;
            }
            // `pos` moves on by row_width only after this test has passed, so it does not exceed
            // the size and the subtraction does not wrap. It also covers the three field reads
            // below.
            if (data.size() - pos < row_width) {
                add_text(diagnostics, RawDiagnosticKind::XrefStreamMalformed, stream_short_data, data_span);
                return;
            }
            // Counted before the type is looked at, so rows of an unknown type use up the cap as
            // well.
            if (++rows > max_stream_rows) {
                add_text(diagnostics, RawDiagnosticKind::XrefStreamMalformed, stream_too_many_rows, object_span);
                return;
            }
            // A type field of width 0 means type 1. With widths 0, 2, 1 the row 01 2C 00 is thus
            // an object in use at offset 300 with generation 0.
            std::uint64_t const type = (*widths)[0] == 0 ? 1 : read_field(data, pos, (*widths)[0]);
            std::uint64_t const second = read_field(data, pos + (*widths)[0], (*widths)[1]);
            std::uint64_t const third = read_field(data, pos + (*widths)[0] + (*widths)[1], (*widths)[2]);
            // Moved on before the switch, so the `continue` for an unknown type does not read the
            // same row again.
            pos += row_width;

            XrefEntry entry;
            entry.number = static_cast<std::uint32_t>(number);
            switch (type) {
            case 0:
                entry.kind = EntryFree {saturate_u32(second)};
                entry.generation = saturate_u16(third);
                break;
            case 1:
                entry.kind = EntryInUse {second};
                entry.generation = saturate_u16(third);
                break;
            // The two fields name the object stream that holds the object and the place within it.
            // There is no generation field in this row type, so the entry keeps its default.
            case 2:
                entry.kind = EntryCompressed {saturate_u32(second), saturate_u32(third)};
                break;
            default:
                add(diagnostics, RawDiagnosticKind::XrefStreamBadEntryType, payload::BadEntryType {entry.number, type},
                    data_span);
                // The row yields no entry but still takes up its number, so the rows after it are
                // not shifted.
                continue;
            }
            // The entry has no span, because positions in the decoded data do not correspond to
            // positions in the file.
            entries.push_back(std::move(entry));
        }
    }
}

std::optional<XrefSection> read_stream(ByteView bytes, std::uint64_t offset, RawDiagnostics& diagnostics)
{
    // The parse's findings only count when the object turns out to be a
    // cross-reference stream.
    RawDiagnostics parse_found;
    auto parsed = document::parse_indirect_object(bytes, offset, no_length_resolver(), parse_found);
    if (!parsed) {
        return std::nullopt;
    }
    Stream const* stream = parsed->object.as_stream();
    if (!stream) {
        return std::nullopt;
    }
    Object const* type = stream->dict.get("Type");
    if (!type || !type->is_name("XRef")) {
        return std::nullopt;
    }
    diagnostics.insert(
        diagnostics.end(), std::make_move_iterator(parse_found.begin()), std::make_move_iterator(parse_found.end()));

    XrefSection section;
    section.kind = SectionStream {{parsed->number, saturate_u16(parsed->generation)}};
    section.start = parsed->span.start;
    section.end = parsed->span.end;
    // A cross-reference stream has no separate trailer; its own dictionary serves as one. It is
    // set before the data is examined, so a section with unreadable data still offers /Prev and
    // the chain can go on.
    section.trailer = stream->dict;
    section.prev = integer_key(stream->dict, "Prev");

    Span const object_span = parsed->span;
    // Guards the subspan below against a range that is reversed or runs past the file.
    if (stream->data_start > stream->data_end || stream->data_end > bytes.size()) {
        add_text(diagnostics, RawDiagnosticKind::XrefStreamMalformed, stream_outside_file, object_span);
        return section;
    }
    Span const data_span {stream->data_start, stream->data_end};
    // No document exists yet, so parameters that are references stay
    // references; a cross-reference stream must not need them anyway.
    auto const decoded = filters::decode_chain(
        bytes.subspan(data_span.start, data_span.size()), stream->dict, filters::copy_resolver());
    if (!decoded) {
        add_text(diagnostics, RawDiagnosticKind::XrefStreamMalformed, stream_bad_filter, object_span);
        return section;
    }
    // Unlike a chain that cannot be decoded at all, partial output is still used: read_rows takes
    // the complete rows in it and reports the data as short if the index asks for more.
    if (!decoded->complete) {
        add_text(diagnostics, RawDiagnosticKind::XrefStreamMalformed, stream_incomplete, data_span);
    }
    section.decode_capped = std::ranges::any_of(
        decoded->notes, [](DecodeNote const& note) { return note.kind == DecodeNoteKind::TooLarge; });
    read_rows(decoded->data, stream->dict, object_span, data_span, section.entries, diagnostics);
    return section;
}

} // namespace

std::optional<XrefSection> parse_section(ByteView bytes, std::uint64_t offset, RawDiagnostics& diagnostics)
{
    // White-space is skipped first, so the section's start is that of its keyword or object
    // header, not `offset`. Comparing the two tells a caller that a pointer was slightly off.
    std::uint64_t pos = offset;
    while (pos < bytes.size() && lexer::is_whitespace(bytes[pos])) {
        ++pos;
    }
    if (pos >= bytes.size()) {
        return std::nullopt;
    }
    constexpr std::string_view keyword = "xref";
    // The byte after the keyword must end the token: `xrefs` is not a table and goes on to
    // read_stream, which finds no object there. A keyword that ends the file is accepted.
    if (bytes.size() - pos >= keyword.size() && as_text(bytes.subspan(pos, keyword.size())) == keyword
        && (pos + keyword.size() == bytes.size() || lexer::is_boundary(bytes[pos + keyword.size()]))) {
        return read_table(bytes, pos, diagnostics);
    }
    return read_stream(bytes, pos, diagnostics);
}

} // namespace quorven::raw::xref

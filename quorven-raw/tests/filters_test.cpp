/*
 * Exercises the stream filters at two levels: the individual decoders called directly on bytes,
 * and the chain that reads /Filter and its parameters from a dictionary and runs decoders in
 * sequence. Most tests are tables of labelled cases that go through one loop, so a new case is
 * usually one more row. Valid input comes from zlib, from a small LZW encoder or from hand-written
 * bytes, and damage is made by cutting or altering it. Large inputs check that output stops at the
 * size cap. Results are compared as data plus a status, or as data plus notes for the chain.
 */
#include <quorven/raw/filters.h>

#include "filter_values.h"
#include "filters/ascii85.h"
#include "filters/asciihex.h"
#include "filters/flate.h"
#include "filters/lzw.h"
#include "filters/runlength.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace quorven::raw {
namespace {

using filters::DecodeStatus;
using namespace test_values;

// The filter name is kept as the dictionary spells it, so a problem in a filter listed as /Fl is
// expected under "Fl", not under "FlateDecode".
DecodeNote note(DecodeNoteKind kind, std::string_view filter)
{
    return DecodeNote {kind, to_bytes(filter)};
}

// A writer of codes most significant bit first, for building LZW data.
class BitWriter {
public:
    // Appends the low `width` bits. `code` must fit in `width` bits, because it is OR-ed in and
    // any higher bit would alter the codes before it. Fewer than 8 bits are left pending between
    // calls, so a 12-bit code needs at most 19 live bits. Example: 256 at 9 bits emits 0x80 and
    // leaves one 0 bit; 45 at 9 bits then emits 0x0B and leaves two bits.
    void put(std::uint32_t code, std::uint32_t width)
    {
        m_bits = (m_bits << width) | code;
        m_count += width;
        while (m_count >= 8) {
            m_count -= 8;
            // Bits already written stay in `m_bits` above the pending ones. The cast drops them
            // here, and later shifts push them out of the top.
            m_out.push_back(static_cast<std::uint8_t>(m_bits >> m_count));
        }
    }
    // Pads the last partial byte with zero bits on the right. The padding is at most 7 bits, too
    // short to be read as another 9-bit code. Clearing the count keeps a second call from adding
    // the same bits again.
    Bytes finish()
    {
        if (m_count > 0) {
            m_out.push_back(static_cast<std::uint8_t>(m_bits << (8 - m_count)));
            m_count = 0;
        }
        return m_out;
    }

private:
    Bytes m_out;
    std::uint64_t m_bits = 0;
    // Number of low bits in `m_bits` not yet written out; below 8 whenever put() has returned.
    std::uint32_t m_count = 0;
};

// A plain LZW encoder. The decoder's table lags one entry behind the
// encoder's, so the width for the next code follows the entries the decoder
// will have when it reads it. Without `clear_when_full` it keeps coding at
// 12 bits with a frozen table, as some writers do.
Bytes lzw_encode(ByteView input, bool early_change, bool clear_when_full, bool write_end = true)
{
    BitWriter writer;
    // Maps a string to its code, the string being given as the code of its prefix times 256 plus
    // its last byte. Prefix codes stay below 4096, so the key fits easily in 32 bits.
    std::map<std::uint32_t, std::uint32_t> table;
    // The next free code. 0 to 255 are the single bytes, 256 is the clear code and 257 the end
    // code, so the first table entry is 258.
    std::uint32_t next = 258;
    std::uint32_t const early = early_change ? 1 : 0;
    auto width = [&] {
        // The -1 is the decoder's lag; early change cancels it. The step to 10 bits therefore
        // comes at `next` 512 with early change and at 513 without, and likewise for 11 and 12
        // bits.
        std::uint32_t const decoder_next = next - 1 + early;
        if (decoder_next >= 2048) {
            return 12U;
        }
        if (decoder_next >= 1024) {
            return 11U;
        }
        return decoder_next >= 512 ? 10U : 9U;
    };
    writer.put(256, 9);
    // Code of the longest match so far; -1 means that no byte has been read yet, which is how
    // empty input reaches the end without writing a data code.
    std::int64_t current = -1;
    for (std::uint8_t const byte : input) {
        if (current < 0) {
            current = byte;
            continue;
        }
        std::uint32_t const key = static_cast<std::uint32_t>(current) * 256 + byte;
        if (auto found = table.find(key); found != table.end()) {
            current = found->second;
            continue;
        }
        // After the clear code the decoder has no previous code, so the
        // first code is read at 9 bits; `next` is 258 then and width() says 9.
        writer.put(static_cast<std::uint32_t>(current), next == 258 ? 9U : width());
        // The code is written before the table grows, so `width()` above sees the entry count from
        // before this step. Codes stop at 4095, the largest that 12 bits can hold.
        if (next < 4096) {
            table[key] = next++;
        } else if (clear_when_full) {
            // The table is full here, so the decoder reads at 12 bits and the clear code must have
            // that width. The string just missed is not entered; coding restarts from the current
            // byte with an empty table.
            writer.put(256, 12);
            table.clear();
            next = 258;
        }
        current = byte;
    }
    if (current >= 0) {
        writer.put(static_cast<std::uint32_t>(current), next == 258 ? 9U : width());
        // Reading the last data code makes the decoder add one more entry, although nothing
        // follows to define one here. Counting it keeps the width of the end code right when that
        // entry is the one that crosses a width limit.
        if (next < 4096) {
            ++next;
        }
    }
    if (write_end) {
        writer.put(257, next == 258 ? 9U : width());
    }
    return writer.finish();
}

// Text with enough repetition to fill the LZW table several times.
Bytes sample_text(std::size_t size)
{
    Bytes out;
    // A fixed seed and wrapping unsigned arithmetic give the same text on each run, and a shorter
    // text is a prefix of a longer one. The letters run from 'a' to 'g'.
    std::uint32_t state = 12345;
    while (out.size() < size) {
        state = state * 1103515245U + 12345U;
        out.push_back(static_cast<std::uint8_t>('a' + (state >> 16) % 7));
    }
    return out;
}

TEST(FiltersTest, ChainAppliesFiltersAndStopsAtTheFirstProblem)
{
    Bytes const hello = to_bytes("Hello, world! Hello, world!");
    Bytes const zlib_hello = zlib_compress(hello);
    Bytes bad_adler = zlib_hello;
    // Changes only the checksum at the end of the stream: the deflate data stays whole, so the
    // full text is expected along with the Corrupt note.
    bad_adler.back() ^= 0xFF;
    // Two rows of three columns, each led by the PNG tag 2 (Up), which adds the byte above. The
    // first row has nothing above it and stays 1 1 1; the second becomes 1+1, that is 2 2 2.
    Bytes const flate_rows = zlib_compress(bytes({2, 1, 1, 1, 2, 1, 1, 1}));

    struct Case {
        char const* label;
        Dict dict;
        Bytes data;
        Bytes expected;
        std::vector<DecodeNote> notes;
        // Counts the filters that were run, including one that reported a problem. A filter that
        // is not supported is not run and not counted, so /AHx followed by /DCTDecode gives 1.
        std::uint64_t applied;
    };
    std::vector<Case> const cases = {
        {"no /Filter: the raw data", {}, to_bytes("raw"), to_bytes("raw"), {}, 0},
        {"/Filter null is no filter", dict({{"Filter", value(Null {})}}), to_bytes("raw"), to_bytes("raw"), {}, 0},
        {"an image filter after /AHx stops the chain", dict({{"Filter", array({name("AHx"), name("DCTDecode")})}}),
            to_bytes("414243>"), to_bytes("ABC"), {note(DecodeNoteKind::UnsupportedFilter, "DCTDecode")}, 1},
        {"names are case-sensitive", dict({{"Filter", name("flatedecode")}}), zlib_hello, zlib_hello,
            {note(DecodeNoteKind::UnsupportedFilter, "flatedecode")}, 0},
        {"FlateDecode", dict({{"Filter", name("FlateDecode")}}), zlib_hello, hello, {}, 1},
        {"a wrong Adler-32 is Corrupt", dict({{"Filter", name("Fl")}}), bad_adler, hello,
            {note(DecodeNoteKind::Corrupt, "Fl")}, 1},
        {"not a zlib stream", dict({{"Filter", name("Fl")}}), to_bytes("plain text"), {},
            {note(DecodeNoteKind::Corrupt, "Fl")}, 1},
        {"A85 then Flate, both abbreviated", dict({{"Filter", array({name("AHx"), name("Fl")})}}),
            [&] {
                // The hex text is made at run time because the compressed bytes are zlib's choice.
                // It carries no '>' since the hex decoder treats the end of input as the end of
                // data.
                std::string hex;
                for (std::uint8_t const b : zlib_hello) {
                    static constexpr char digits[] = "0123456789abcdef";
                    hex += digits[b >> 4];
                    hex += digits[b & 15];
                }
                return to_bytes(hex);
            }(),
            hello, {}, 2},
        {"A85 one full group", dict({{"Filter", name("A85")}}), to_bytes("<~9jqo^~>"), to_bytes("Man "), {}, 1},
        {"A85 final group of four digits", dict({{"Filter", name("ASCII85Decode")}}), to_bytes(":ddb~>"),
            to_bytes("PDF"), {}, 1},
        {"RunLength copy, repeat and end", dict({{"Filter", name("RL")}}), bytes({2, 'a', 'b', 'c', 254, 'x', 128}),
            to_bytes("abcxxx"), {}, 1},
        {"a failing first filter stops before the second",
            dict({{"Filter", array({name("AHx"), name("RunLengthDecode")})}}), to_bytes("0g>"), bytes({0x00}),
            {note(DecodeNoteKind::Corrupt, "AHx")}, 1},
        {"the predictor follows Flate",
            dict({{"Filter", name("FlateDecode")},
                {"DecodeParms", dict_value({{"Predictor", integer(12)}, {"Columns", integer(3)}})}}),
            flate_rows, bytes({1, 1, 1, 2, 2, 2}), {}, 1},
        {"/DP stands in for /DecodeParms",
            dict({{"Filter", name("FlateDecode")},
                {"DP", dict_value({{"Predictor", integer(12)}, {"Columns", integer(3)}})}}),
            flate_rows, bytes({1, 1, 1, 2, 2, 2}), {}, 1},
        {"a single parameter dictionary belongs to the first filter",
            dict({{"Filter", array({name("AHx"), name("Fl")})},
                {"DecodeParms", dict_value({{"Predictor", integer(12)}, {"Columns", integer(4)}})}}),
            [&] {
                // Here /Columns is 4 rather than 3, and the expected bytes still hold their row
                // tags: the dictionary went to /AHx, and Flate ran without a predictor.
                std::string hex;
                for (std::uint8_t const b : flate_rows) {
                    static constexpr char digits[] = "0123456789ABCDEF";
                    hex += digits[b >> 4];
                    hex += digits[b & 15];
                }
                return to_bytes(hex);
            }(),
            bytes({2, 1, 1, 1, 2, 1, 1, 1}), {}, 2},
        {"a parameter array is matched by position; null items are empty",
            dict({{"Filter", array({name("AHx"), name("Fl")})},
                {"DecodeParms",
                    array({value(Null {}), dict_value({{"Predictor", integer(12)}, {"Columns", integer(3)}})})}}),
            [&] {
                // The same hex step as above, but now the second array item gives Flate its
                // predictor, so the tags are gone and the rows are added up.
                std::string hex;
                for (std::uint8_t const b : flate_rows) {
                    static constexpr char digits[] = "0123456789abcdef";
                    hex += digits[b >> 4];
                    hex += digits[b & 15];
                }
                return to_bytes(hex);
            }(),
            bytes({1, 1, 1, 2, 2, 2}), {}, 2},
        {"an unusable predictor passes the output on and the chain goes on",
            dict({{"Filter", array({name("Fl"), name("AHx")})},
                {"DecodeParms", array({dict_value({{"Predictor", integer(7)}})})}}),
            zlib_compress(as_bytes("4142")), to_bytes("AB"), {note(DecodeNoteKind::PredictorUnusable, "Fl")}, 2},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.label);
        auto const result = filters::decode_chain(c.data, c.dict, filters::copy_resolver());
        // A damaged stream is still a value, with its problem in the notes. The error side is for
        // a /Filter that cannot be read at all.
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(result->data, c.expected);
        EXPECT_EQ(result->notes, c.notes);
        EXPECT_EQ(result->applied, c.applied);
        // Ties the flag to the notes in each case: any note, even for an unusable predictor after
        // which the chain went on, makes the result incomplete.
        EXPECT_EQ(result->complete, c.notes.empty());
    }
}

TEST(FiltersTest, FilterNamesRejectsAnythingButNames)
{
    struct Case {
        char const* label;
        Dict dict;
        // An absent /Filter is valid and gives an empty list; only a value of the wrong kind is an
        // error. An unsupported name such as /JBIG2Decode is still listed, since support is
        // decided later by the chain.
        bool ok;
        std::vector<Bytes> names;
    };
    std::vector<Case> const cases = {
        {"absent", {}, true, {}},
        {"one name", dict({{"Filter", name("LZW")}}), true, {to_bytes("LZW")}},
        {"array of names, all listed", dict({{"Filter", array({name("A85"), name("JBIG2Decode")})}}), true,
            {to_bytes("A85"), to_bytes("JBIG2Decode")}},
        {"an integer", dict({{"Filter", integer(5)}}), false, {}},
        {"an array with a non-name", dict({{"Filter", array({name("AHx"), integer(5)})}}), false, {}},
        {"only the first /Filter counts", dict({{"Filter", name("AHx")}, {"Filter", integer(5)}}), true,
            {to_bytes("AHx")}},
        {"no abbreviation for /Filter itself", dict({{"F", name("AHx")}}), true, {}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.label);
        auto const names = filters::filter_names(c.dict, filters::copy_resolver());
        ASSERT_EQ(names.has_value(), c.ok);
        if (c.ok) {
            EXPECT_EQ(*names, c.names);
        } else {
            EXPECT_EQ(names.error(), StreamError {StreamBadFilter {}});
            // The chain must report the same error as the name list rather than pass the raw data
            // through.
            auto const chain = filters::decode_chain(as_bytes("x"), c.dict, filters::copy_resolver());
            ASSERT_FALSE(chain.has_value());
            EXPECT_EQ(chain.error(), StreamError {StreamBadFilter {}});
        }
    }
}

TEST(FiltersTest, ResolverIsUsedForFilterAndParameters)
{
    // References stand for /FlateDecode, the parameter dictionary and the
    // /Columns value inside it.
    std::map<std::uint32_t, ObjectValue> objects;
    objects[1] = Name {to_bytes("FlateDecode")};
    objects[2] = dict({{"Predictor", integer(12)}, {"Columns", value(ObjRef {3, 0})}});
    objects[3] = std::int64_t {3};
    // Follows one reference by object number and ignores the generation. A missing object becomes
    // null, and any other value is returned as it is. It does not look inside containers, so the
    // reference under /Columns is met only when that entry is itself resolved.
    ParamResolver const resolve = [&](ObjectValue const& v) -> ObjectValue {
        if (auto const* ref = std::get_if<ObjRef>(&v)) {
            auto const found = objects.find(ref->num);
            return found == objects.end() ? ObjectValue {Null {}} : found->second;
        }
        return v;
    };
    // References sit at three depths: inside the /Filter array, as the whole of /DecodeParms, and
    // within that dictionary. The expected rows come out only if all three are resolved.
    Dict const stream_dict = dict({{"Filter", array({value(ObjRef {1, 0})})}, {"DecodeParms", value(ObjRef {2, 0})}});
    Bytes const data = zlib_compress(bytes({2, 1, 1, 1, 2, 1, 1, 1}));

    auto const resolved = filters::decode_chain(data, stream_dict, resolve);
    ASSERT_TRUE(resolved.has_value());
    EXPECT_EQ(resolved->data, bytes({1, 1, 1, 2, 2, 2}));
    EXPECT_TRUE(resolved->complete);

    // The copying resolver leaves the reference a reference: not a name.
    auto const copied = filters::decode_chain(data, stream_dict, filters::copy_resolver());
    ASSERT_FALSE(copied.has_value());
}

// Pins the exact wording, so a change to either message has to be made here as well.
TEST(FiltersTest, StreamErrorTexts)
{
    EXPECT_EQ(stream_error_text(StreamOutsideFile {10, 20}), "stream data span 10..20 is outside the file");
    EXPECT_EQ(stream_error_text(StreamBadFilter {}), "/Filter is neither a name nor an array of names");
}

struct DecoderCase {
    char const* label;
    Bytes input;
    Bytes expected;
    DecodeStatus status;
};

// Runs a table through a decoder that takes nothing but the bytes. The LZW decoder also needs its
// early-change flag, so its tests have their own loops.
void check_cases(std::vector<DecoderCase> const& cases, filters::DecodeResult (*decode)(ByteView))
{
    for (DecoderCase const& c : cases) {
        SCOPED_TRACE(c.label);
        filters::DecodeResult const result = decode(c.input);
        EXPECT_EQ(result.data, c.expected);
        EXPECT_EQ(result.status, c.status);
    }
}

TEST(FiltersTest, Ascii85)
{
    // Five digits form a base-85 number of four bytes, and a final group of n digits gives n-1
    // bytes after padding with 'u'. "9j" becomes "9juuu", whose top byte is 0x4D, 'M'. The group
    // s8W-! is exactly 2^32 - 1, and s8W-" is one more, so it is dropped while the group after it
    // still decodes. Ignored bytes leave the open group intact: "9jzqo^" is still "Man ", only
    // marked Corrupt.
    check_cases(
        {
            {"empty", {}, {}, DecodeStatus::Complete},
            {"leading whitespace and <~", to_bytes(" \n<~9jqo^~>"), to_bytes("Man "), DecodeStatus::Complete},
            {"whitespace inside groups", to_bytes("9j q\ro^"), to_bytes("Man "), DecodeStatus::Complete},
            {"no end marker is complete", to_bytes("9jqo^"), to_bytes("Man "), DecodeStatus::Complete},
            {"nothing after ~ is read", to_bytes("9jqo^~ 9jqo^"), to_bytes("Man "), DecodeStatus::Complete},
            {"z outside a group", to_bytes("z9jqo^"), to_bytes(std::string_view("\0\0\0\0Man ", 8)),
                DecodeStatus::Complete},
            {"z inside a group is ignored", to_bytes("9jzqo^"), to_bytes("Man "), DecodeStatus::Corrupt},
            {"a byte outside ! to u is ignored", to_bytes("9j{qo^"), to_bytes("Man "), DecodeStatus::Corrupt},
            {"a final group of two digits", to_bytes("9j~>"), to_bytes("M"), DecodeStatus::Complete},
            {"a final group of one digit", to_bytes("9jqo^9~>"), to_bytes("Man "), DecodeStatus::Corrupt},
            {"a full group above 2^32 gives nothing", to_bytes("s8W-\"9jqo^"), to_bytes("Man "), DecodeStatus::Corrupt},
            {"the largest full group", to_bytes("s8W-!"), bytes({0xFF, 0xFF, 0xFF, 0xFF}), DecodeStatus::Complete},
            {"a final group above 2^32 gives 0xFF bytes", to_bytes("uuu"), bytes({0xFF, 0xFF}), DecodeStatus::Complete},
        },
        &filters::ascii85::decode);
}

TEST(FiltersTest, AsciiHex)
{
    // An odd last digit counts as the high half of a byte: "414" is 0x41 and 0x40, or "A@". A bad
    // byte does not disturb a waiting digit, so in "4x1" the 4 and the 1 still pair up as 0x41.
    check_cases(
        {
            {"pairs of either case", to_bytes("48656c6C6F>"), to_bytes("Hello"), DecodeStatus::Complete},
            {"whitespace skipped, no > needed", to_bytes(" 4 1\n42\t"), to_bytes("AB"), DecodeStatus::Complete},
            {"an odd last digit is padded with 0", to_bytes("414>"), to_bytes("A@"), DecodeStatus::Complete},
            {"nothing after > is read", to_bytes("41>zz"), to_bytes("A"), DecodeStatus::Complete},
            {"a bad byte is ignored", to_bytes("4x1>"), to_bytes("A"), DecodeStatus::Corrupt},
        },
        &filters::asciihex::decode);
}

TEST(FiltersTest, RunLength)
{
    // A length byte n below 128 copies the next n+1 bytes, and one above 128 repeats the next byte
    // 257-n times: 2 copies three, 254 repeats three times, 129 repeats 128 times. Running out of
    // input between runs is a normal end; running out inside a run is Incomplete.
    check_cases(
        {
            {"copy, repeat, end", bytes({2, 'a', 'b', 'c', 254, 'x', 128}), to_bytes("abcxxx"), DecodeStatus::Complete},
            {"nothing after 128 is read", bytes({0, 'a', 128, 0, 'b'}), to_bytes("a"), DecodeStatus::Complete},
            {"no end byte is complete", bytes({0, 'a', 255, 'b'}), to_bytes("abb"), DecodeStatus::Complete},
            {"a short copy keeps what remains", bytes({3, 'a', 'b'}), to_bytes("ab"), DecodeStatus::Incomplete},
            {"a repeat without its byte", bytes({0, 'a', 200}), to_bytes("a"), DecodeStatus::Incomplete},
            {"the longest repeat", bytes({129, 'q'}), Bytes(128, 'q'), DecodeStatus::Complete},
        },
        &filters::runlength::decode);
}

TEST(FiltersTest, RunLengthStopsAtTheCap)
{
    // Each pair of bytes repeats 128 bytes; 2^21 pairs give exactly 256 MiB
    // and a few more pairs pass the cap.
    Bytes input;
    // The four extra pairs add 512 bytes beyond the cap, so the decoder has to cut the output and
    // cannot merely finish there.
    for (std::size_t i = 0; i < (std::size_t {1} << 21) + 4; ++i) {
        input.push_back(129);
        input.push_back(7);
    }
    filters::DecodeResult const result = filters::runlength::decode(input);
    EXPECT_EQ(result.status, DecodeStatus::TooLarge);
    EXPECT_EQ(result.data.size(), max_decoded_size);
    // Bounds the memory as well as the size: a buffer that simply doubled could hold far more than
    // the cap allows.
    EXPECT_LE(result.data.capacity(), max_decoded_size + filters::max_decode_step);
}

TEST(FiltersTest, LzwExampleOfTheStandard)
{
    // ISO 32000-1, 7.4.4.2, example 2: "-----A---B" with early change.
    Bytes const encoded = bytes({0x80, 0x0B, 0x60, 0x50, 0x22, 0x0C, 0x0C, 0x85, 0x01});
    // The stream is eight codes, 256 45 258 258 65 259 66 257, at 9 bits each. The table never
    // comes near 512 entries, so both settings read the same widths.
    for (bool const early : {true, false}) {
        SCOPED_TRACE(early ? "early change" : "no early change");
        filters::DecodeResult const result = filters::lzw::decode(encoded, early);
        EXPECT_EQ(result.data, to_bytes("-----A---B"));
        EXPECT_EQ(result.status, DecodeStatus::Complete);
    }
    EXPECT_EQ(lzw_encode(as_bytes("-----A---B"), true, true), encoded);
}

TEST(FiltersTest, LzwRoundTripsThroughFullTables)
{
    // 300 KB fills the 4096-entry table many times over: both with a clear
    // code at each fill and with a frozen table coded at 12 bits.
    Bytes const text = sample_text(300000);
    for (bool const early : {true, false}) {
        for (bool const clear_when_full : {true, false}) {
            SCOPED_TRACE(std::string(early ? "early" : "late") + (clear_when_full ? ", clear" : ", frozen"));
            Bytes const encoded = lzw_encode(text, early, clear_when_full);
            filters::DecodeResult const result = filters::lzw::decode(encoded, early);
            EXPECT_EQ(result.status, DecodeStatus::Complete);
            // A plain comparison, so that a failure does not print both 300 KB buffers.
            EXPECT_TRUE(result.data == text);
            // The other width rule reads the codes misaligned.
            EXPECT_FALSE(filters::lzw::decode(encoded, !early).data == text);
        }
    }
}

TEST(FiltersTest, LzwDamage)
{
    Bytes const text = sample_text(5000);
    Bytes const no_end = lzw_encode(text, true, true, false);
    Bytes const full = lzw_encode(text, true, true);
    // After the clear and 'A' the only table code that may come next is 258, so 300 cannot be
    // resolved. The "A" already decoded is kept.
    BitWriter invalid_after_clear;
    invalid_after_clear.put(256, 9);
    invalid_after_clear.put('A', 9);
    invalid_after_clear.put(300, 9);
    // Straight after a clear there is no previous string to build an entry from, so only a single
    // byte, another clear or the end code makes sense; 259 gives no output.
    BitWriter invalid_first;
    invalid_first.put(256, 9);
    invalid_first.put(259, 9);
    // Code 258 is used before it is complete: it stands for the previous string plus that string's
    // own first byte, "A" + "A". With the first "A" this makes "AAA".
    BitWriter no_clear;
    no_clear.put('A', 9);
    no_clear.put(258, 9);
    no_clear.put(257, 9);

    struct Case {
        char const* label;
        Bytes input;
        Bytes expected;
        DecodeStatus status;
    };
    std::vector<Case> const cases = {
        {"no end code is complete", no_end, text, DecodeStatus::Complete},
        {"a code past the next one is Corrupt", invalid_after_clear.finish(), to_bytes("A"), DecodeStatus::Corrupt},
        {"a table code right after a clear is Corrupt", invalid_first.finish(), {}, DecodeStatus::Corrupt},
        {"a leading clear code is optional; KwKwK", no_clear.finish(), to_bytes("AAA"), DecodeStatus::Complete},
        {"empty input", {}, {}, DecodeStatus::Complete},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.label);
        filters::DecodeResult const result = filters::lzw::decode(c.input, true);
        EXPECT_TRUE(result.data == c.expected);
        EXPECT_EQ(result.status, c.status);
    }
    // A stream cut in the middle counts as complete, like one without its
    // end code, and decodes to a prefix of the text.
    filters::DecodeResult const cut = filters::lzw::decode(Bytes(full.begin(), full.begin() + 1000), true);
    EXPECT_EQ(cut.status, DecodeStatus::Complete);
    // Must stay an ASSERT: the std::equal below takes no end for the second range and would read
    // past `text` if the output were longer.
    ASSERT_LE(cut.data.size(), text.size());
    EXPECT_GT(cut.data.size(), 1000U);
    EXPECT_TRUE(std::equal(cut.data.begin(), cut.data.end(), text.begin()));
}

TEST(FiltersTest, LzwEarlyChangeParameter)
{
    // Long enough for the table to pass 512 entries. Before that point the two encodings have the
    // same code widths, and a wrong setting would go unnoticed.
    Bytes const text = sample_text(20000);
    Bytes const late = lzw_encode(text, false, true);
    Bytes const early = lzw_encode(text, true, true);
    struct Case {
        char const* label;
        // Null stands for a missing key: the loop then passes an empty parameter dictionary
        // instead of one holding a null.
        Object early_change;
        Bytes const* data;
    };
    std::vector<Case> const cases = {
        {"0 turns it off", integer(0), &late},
        {"1 keeps it on", integer(1), &early},
        {"any other integer is on", integer(2), &early},
        {"a real 0 is not an integer: on", value(0.0), &early},
        {"absent is on", value(Null {}), &early},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.label);
        Dict const params = c.early_change.is_null() ? Dict {} : dict({{"EarlyChange", c.early_change}});
        Dict const stream_dict = dict({{"Filter", name("LZWDecode")}, {"DecodeParms", value(params)}});
        auto const result = filters::decode_chain(*c.data, stream_dict, filters::copy_resolver());
        ASSERT_TRUE(result.has_value());
        EXPECT_TRUE(result->complete);
        EXPECT_TRUE(result->data == text);
    }
}

// A zlib stream of `mebibytes` MiB of zeros that takes about a kilobyte
// per MiB: one MiB is deflated after a first MiB (so that it refers only to
// zeros already written) and that block is repeated, then an empty final
// block and the Adler-32 of the zeros end the stream. Building it costs only
// the compressed size.
Bytes zero_bomb(std::size_t mebibytes)
{
    z_stream stream {};
    // EXPECT rather than ASSERT, since ASSERT returns without a value and cannot be used in a
    // function that returns one.
    EXPECT_EQ(deflateInit(&stream, 9), Z_OK);
    Bytes zeros(std::size_t {1} << 20, 0);
    auto deflate_mebibyte = [&] {
        Bytes out;
        Bytes chunk(std::size_t {1} << 16);
        stream.next_in = zeros.data();
        stream.avail_in = static_cast<uInt>(zeros.size());
        do {
            stream.next_out = chunk.data();
            stream.avail_out = static_cast<uInt>(chunk.size());
            // The sync flush ends the output on a byte boundary without closing the stream. That
            // is what lets the block be copied byte for byte, any number of times.
            EXPECT_EQ(deflate(&stream, Z_SYNC_FLUSH), Z_OK);
            out.insert(out.end(), chunk.data(), chunk.data() + (chunk.size() - stream.avail_out));
        } while (stream.avail_out == 0);
        return out;
    };
    Bytes out = deflate_mebibyte();
    // Taken from the second call, because the first output begins with the zlib header, which may
    // appear only once.
    Bytes const repeated = deflate_mebibyte();
    // Only frees the state. The stream was never finished through zlib, so the final block and the
    // checksum are added by hand below.
    deflateEnd(&stream);
    // Starts at 1 because the first MiB is already in `out`.
    for (std::size_t i = 1; i < mebibytes; ++i) {
        out.insert(out.end(), repeated.begin(), repeated.end());
    }
    // A final fixed-Huffman block holding only its end code.
    out.push_back(0x03);
    out.push_back(0x00);
    // Adler-32 of n zeros: the low sum stays 1, the high one is n mod 65521.
    std::uint64_t const high = (std::uint64_t {mebibytes} << 20) % 65521;
    std::uint32_t const adler = static_cast<std::uint32_t>(high << 16) | 1U;
    // The zlib trailer stores the checksum with its highest byte first.
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(adler >> shift));
    }
    return out;
}

// Checks the builder itself before larger bombs rely on it. Three MiB takes the first block and
// two copies, and a Complete status also needs a correct checksum.
TEST(FiltersTest, ZeroBombIsAValidStream)
{
    Bytes const small = zero_bomb(3);
    filters::DecodeResult const result = filters::flate::decode(small);
    EXPECT_EQ(result.status, DecodeStatus::Complete);
    EXPECT_EQ(result.data, Bytes(std::size_t {3} << 20, 0));
}

TEST(FiltersTest, FlateBombStopsAtTheCap)
{
    // 4 GiB of zeros in a few megabytes of input, and 260 MiB, which ends in
    // the step that crosses the cap and so must be cut all the same.
    for (std::size_t const mebibytes : {std::size_t {4096}, std::size_t {260}}) {
        SCOPED_TRACE(mebibytes);
        Bytes const bomb = zero_bomb(mebibytes);
        // Guards the premise of the test: the input itself has to be small.
        ASSERT_LT(bomb.size(), std::size_t {8} << 20);
        auto const result
            = filters::decode_chain(bomb, dict({{"Filter", name("FlateDecode")}}), filters::copy_resolver());
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(result->data.size(), max_decoded_size);
        // The comparison covers the whole list, so the cut must be reported once and with no
        // second note.
        EXPECT_EQ(result->notes, std::vector<DecodeNote> {note(DecodeNoteKind::TooLarge, "FlateDecode")});
        EXPECT_EQ(result->applied, 1U);
        EXPECT_FALSE(result->complete);
        EXPECT_EQ(
            std::count(result->data.begin(), result->data.end(), 0), static_cast<std::ptrdiff_t>(max_decoded_size));
    }
}

TEST(FiltersTest, FlateOutputOfExactlyTheCapIsComplete)
{
    // The end of the stream is seen in the step that reaches the cap, so the
    // stream is whole.
    Bytes const exact = zero_bomb(256);
    filters::DecodeResult const result = filters::flate::decode(exact);
    EXPECT_EQ(result.data.size(), max_decoded_size);
    EXPECT_EQ(result.status, DecodeStatus::Complete);
}

TEST(FiltersTest, FlateCutShortKeepsWhatWasInflated)
{
    Bytes const text = sample_text(100000);
    Bytes const whole = zlib_compress(text);
    Bytes const cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 2));
    auto const result = filters::decode_chain(cut, dict({{"Filter", name("FlateDecode")}}), filters::copy_resolver());
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->notes, std::vector<DecodeNote> {note(DecodeNoteKind::Incomplete, "FlateDecode")});
    EXPECT_EQ(result->applied, 1U);
    EXPECT_GT(result->data.size(), text.size() / 4);
    // The size must be checked first, for the same reason as in the LZW test: std::equal trusts
    // that `text` is at least as long.
    ASSERT_LT(result->data.size(), text.size());
    EXPECT_TRUE(std::equal(result->data.begin(), result->data.end(), text.begin()));

    // The predictor still runs on a cut stream, but a short row is not noted
    // on top of the filter's own problem.
    Bytes const rows = zlib_compress(bytes({2, 1, 1, 1, 2, 1, 1, 1, 2, 1}));
    Dict const predicted = dict({{"Filter", name("FlateDecode")},
        {"DecodeParms", dict_value({{"Predictor", integer(12)}, {"Columns", integer(3)}})}});
    auto const cut_rows
        = filters::decode_chain(Bytes(rows.begin(), rows.end() - 4), predicted, filters::copy_resolver());
    ASSERT_TRUE(cut_rows.has_value());
    EXPECT_EQ(cut_rows->data, bytes({1, 1, 1, 2, 2, 2, 3}));
    EXPECT_EQ(cut_rows->notes, std::vector<DecodeNote> {note(DecodeNoteKind::Incomplete, "FlateDecode")});
    auto const whole_rows = filters::decode_chain(rows, predicted, filters::copy_resolver());
    ASSERT_TRUE(whole_rows.has_value());
    EXPECT_EQ(whole_rows->notes, std::vector<DecodeNote> {note(DecodeNoteKind::ShortRow, "FlateDecode")});
}

TEST(FiltersTest, FlateLargeOutputGrowsThroughManySteps)
{
    // A ratio far above the initial three times the input exercises the
    // growth rule; the data must come out whole.
    Bytes const text = sample_text(3000000);
    // Three million bytes is far below the cap, so growing the buffer must not end in TooLarge.
    // Complete also means that the checksum over the whole output matched.
    filters::DecodeResult const result = filters::flate::decode(zlib_compress(text));
    EXPECT_EQ(result.status, DecodeStatus::Complete);
    EXPECT_TRUE(result.data == text);
}

} // namespace
} // namespace quorven::raw

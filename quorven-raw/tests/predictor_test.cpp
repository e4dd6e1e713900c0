/*
 * Runs filters::predictor::apply over small hand-made rows and checks what comes back: the decoded
 * bytes, the status and the notes left in the caller's vector. The first test walks a table of
 * parameter dictionaries, with the preceding filter reported as complete throughout. The second
 * feeds one truncated PNG input under three other statuses, where the note must stay away.
 * Together they hold two rules: unusable parameters hand the input back unchanged with a note,
 * while a short last row is still decoded as far as its bytes go.
 */
#include "filters/predictor.h"

#include "filter_values.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace quorven::raw {
namespace {

using filters::DecodeStatus;
using namespace test_values;

TEST(PredictorTest, UndoesTiffAndPngPredictors)
{
    // The second field is the filter name handed to apply, so it has to match the name in the call
    // below or the comparison of notes fails.
    DecodeNote const unusable {DecodeNoteKind::PredictorUnusable, to_bytes("FlateDecode")};
    DecodeNote const short_row {DecodeNoteKind::ShortRow, to_bytes("FlateDecode")};
    struct Case {
        char const* label;
        Dict params;
        Bytes input;
        // Equal to the input wherever the parameters are unusable or no predictor applies.
        Bytes expected;
        // Unusable parameters are noted before any data matters, which is why /Predictor 9 leaves
        // a note on empty input. Empty data with usable parameters is not a short row and leaves
        // none. With /Predictor 1 the other entries are not judged, so /Colors 99 passes there
        // although 65 is refused with /Predictor 12.
        std::vector<DecodeNote> notes;
    };
    // A PNG row is one type byte plus the packed samples, so three 8-bit columns take four input
    // bytes and give three. TIFF rows have no type byte. Sums wrap at the width of a sample: with
    // 16 bits 0x00FF + 0x0002 carries into the high byte and gives 0x0101, with 4 bits 1 + 15
    // gives 0 without touching its neighbour. The size case has 16777216 columns, exactly 16 MiB
    // for one 8-bit colour, which the second colour doubles.
    std::vector<Case> const cases = {
        {"no /Predictor", {}, bytes({2, 1, 1, 1}), bytes({2, 1, 1, 1}), {}},
        {"/Predictor 1", dict({{"Predictor", integer(1)}, {"Colors", integer(99)}}), bytes({2, 1}), bytes({2, 1}), {}},
        {"a /Predictor that is not an integer counts as absent",
            dict({{"Predictor", value(String {to_bytes("12"), false})}}), bytes({2, 1}), bytes({2, 1}), {}},
        {"PNG Up", dict({{"Predictor", integer(12)}, {"Columns", integer(3)}}), bytes({2, 1, 1, 1, 2, 1, 1, 1}),
            bytes({1, 1, 1, 2, 2, 2}), {}},
        {"PNG Sub", dict({{"Predictor", integer(11)}, {"Columns", integer(3)}}), bytes({1, 5, 1, 1}), bytes({5, 6, 7}),
            {}},
        {"PNG Sub with two bytes per pixel",
            dict({{"Predictor", integer(10)}, {"Colors", integer(2)}, {"Columns", integer(2)}}), bytes({1, 5, 6, 1, 1}),
            bytes({5, 6, 6, 7}), {}},
        {"PNG Average, the sum without overflow", dict({{"Predictor", integer(13)}, {"Columns", integer(2)}}),
            bytes({0, 200, 250, 3, 100, 100}), bytes({200, 250, 200, 100 + (200 + 250) / 2}), {}},
        {"PNG Paeth picks b, c and a", dict({{"Predictor", integer(14)}, {"Columns", integer(3)}}),
            // Byte 1: a 0, b 100, c 0 picks b. Byte 2: a 10, b 200, c 100
            // picks c (p 110, pc 10). Byte 3: a 105, b 200, c 200 picks a.
            bytes({0, 100, 200, 200, 4, 166, 5, 1}), bytes({100, 200, 200, 10, 105, 106}), {}},
        {"PNG type wraps modulo 256", dict({{"Predictor", integer(12)}, {"Columns", integer(1)}}),
            bytes({0, 200, 2, 100}), bytes({200, 44}), {}},
        {"an unknown PNG row type copies the row", dict({{"Predictor", integer(15)}, {"Columns", integer(2)}}),
            bytes({9, 7, 8, 9, 1, 2}), bytes({7, 8, 1, 2}), {}},
        {"PNG short last row", dict({{"Predictor", integer(12)}, {"Columns", integer(4)}}),
            bytes({0, 1, 2, 3, 4, 2, 5}), bytes({1, 2, 3, 4, 6}), {short_row}},
        {"PNG last row of only its type byte", dict({{"Predictor", integer(12)}, {"Columns", integer(1)}}),
            bytes({0, 1, 2}), bytes({1}), {short_row}},
        {"TIFF, three colours", dict({{"Predictor", integer(2)}, {"Colors", integer(3)}, {"Columns", integer(2)}}),
            bytes({10, 20, 30, 1, 2, 3}), bytes({10, 20, 30, 11, 22, 33}), {}},
        {"TIFF, 16 bits", dict({{"Predictor", integer(2)}, {"BitsPerComponent", integer(16)}, {"Columns", integer(2)}}),
            bytes({0x00, 0xFF, 0x00, 0x02}), bytes({0x00, 0xFF, 0x01, 0x01}), {}},
        {"TIFF restarts at each row", dict({{"Predictor", integer(2)}, {"Columns", integer(2)}}), bytes({1, 1, 5, 5}),
            bytes({1, 2, 5, 10}), {}},
        {"TIFF, 1 bit: padding bits stay",
            dict({{"Predictor", integer(2)}, {"BitsPerComponent", integer(1)}, {"Columns", integer(5)}}),
            // Samples 1 0 0 1 0 give running sums 1 1 1 0 0; the last three
            // bits are padding and keep their value 101.
            bytes({0b10010101}), bytes({0b11100101}), {}},
        {"TIFF, 4 bits", dict({{"Predictor", integer(2)}, {"BitsPerComponent", integer(4)}, {"Columns", integer(3)}}),
            bytes({0x1F, 0x20}), bytes({0x10, 0x20}), {}},
        {"TIFF short last row", dict({{"Predictor", integer(2)}, {"Columns", integer(3)}}), bytes({1, 1, 1, 4, 4}),
            bytes({1, 2, 3, 4, 8}), {short_row}},
        {"/Predictor 7 is unusable", dict({{"Predictor", integer(7)}}), bytes({2, 1}), bytes({2, 1}), {unusable}},
        {"/Predictor 16 is unusable", dict({{"Predictor", integer(16)}}), bytes({2, 1}), bytes({2, 1}), {unusable}},
        {"/Colors 65 is unusable", dict({{"Predictor", integer(12)}, {"Colors", integer(65)}}), bytes({2, 1}),
            bytes({2, 1}), {unusable}},
        {"/Colors 0 is unusable", dict({{"Predictor", integer(2)}, {"Colors", integer(0)}}), bytes({2, 1}),
            bytes({2, 1}), {unusable}},
        {"/BitsPerComponent 3 is unusable", dict({{"Predictor", integer(12)}, {"BitsPerComponent", integer(3)}}),
            bytes({2, 1}), bytes({2, 1}), {unusable}},
        {"/Columns 0 is unusable", dict({{"Predictor", integer(12)}, {"Columns", integer(0)}}), bytes({2, 1}),
            bytes({2, 1}), {unusable}},
        {"a row above 16 MiB is unusable",
            dict({{"Predictor", integer(12)}, {"Columns", integer(16777216)}, {"Colors", integer(2)}}), bytes({2, 1}),
            bytes({2, 1}), {unusable}},
        {"unusable parameters are noted even on empty data", dict({{"Predictor", integer(9)}}), {}, {}, {unusable}},
        {"empty data", dict({{"Predictor", integer(12)}, {"Columns", integer(4)}}), {}, {}, {}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.label);
        // A new vector for each case keeps the notes of one case out of the comparison for the
        // next.
        std::vector<DecodeNote> notes;
        filters::DecodeResult const result = filters::predictor::apply(
            c.input, DecodeStatus::Complete, c.params, filters::copy_resolver(), as_bytes("FlateDecode"), notes);
        EXPECT_EQ(result.data, c.expected);
        // Neither a short row nor unusable parameters lower the status; the note alone tells the
        // caller.
        EXPECT_EQ(result.status, DecodeStatus::Complete);
        EXPECT_EQ(notes, c.notes);
    }
}

// When the filter before the predictor has already stopped early, its status accounts for the
// missing bytes, so the short row gets no note of its own.
TEST(PredictorTest, ShortRowIsNotedOnlyAfterACompleteFilter)
{
    // Four columns make five input bytes a row. The seven bytes below are one whole row and the
    // start of a second, type 2 and the value 5, which adds to the 1 above it and gives 6.
    Dict const params = dict({{"Predictor", integer(12)}, {"Columns", integer(4)}});
    for (DecodeStatus const status : {DecodeStatus::Incomplete, DecodeStatus::Corrupt, DecodeStatus::TooLarge}) {
        std::vector<DecodeNote> notes;
        filters::DecodeResult const result = filters::predictor::apply(
            bytes({0, 1, 2, 3, 4, 2, 5}), status, params, filters::copy_resolver(), as_bytes("LZW"), notes);
        EXPECT_EQ(result.data, bytes({1, 2, 3, 4, 6}));
        // The incoming status passes through unchanged.
        EXPECT_EQ(result.status, status);
        EXPECT_TRUE(notes.empty());
    }
}

} // namespace
} // namespace quorven::raw

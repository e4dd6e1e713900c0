// Throughput of the stream decoders on generated data: a content-stream-like
// text inflated in one piece, the same behind a PNG predictor, and the
// decompression-bomb path that stops at the size cap.

#include <quorven/raw/document.h>
#include <quorven/raw/filters.h>
#include <quorven/testing/corpus.h>

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using quorven::raw::Bytes;
using quorven::raw::Dict;
using quorven::raw::DictEntry;
using quorven::raw::Name;
using quorven::raw::Object;

// Text shaped like page content: operators and numbers with repetition.
Bytes content_text(std::size_t size)
{
    Bytes out;
    // The loop ends on a whole line, and the longest line is 23 bytes, so the text runs at most 22
    // bytes past size; the extra 64 keep the buffer from growing.
    out.reserve(size + 64);
    std::uint32_t state = 1;
    while (out.size() < size) {
        // The fixed seed and wrapping 32-bit arithmetic give the same text on every run. The first
        // state is 1103527590, which makes the line "254 74 Td (Word9) Tj".
        state = state * 1103515245U + 12345U;
        std::string const line = std::to_string((state >> 8) % 600) + " " + std::to_string((state >> 4) % 800)
            + " Td (Word" + std::to_string(state % 97) + ") Tj\n";
        out.insert(out.end(), line.begin(), line.end());
    }
    return out;
}

Bytes compress(Bytes const& data, int level)
{
    // size goes in as the room in out, the worst case for this input, and compress2 sets it to the
    // bytes written; the resize then cuts out to that length.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    Bytes out(size);
    compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), level);
    out.resize(size);
    return out;
}

Object name(std::string_view text)
{
    return Object {Name {quorven::raw::to_bytes(text)}, {}};
}

Dict flate_dict(bool png_rows)
{
    Dict dict;
    dict.entries.push_back(DictEntry {quorven::raw::to_bytes("Filter"), {}, name("FlateDecode")});
    if (png_rows) {
        Dict params;
        params.entries.push_back(DictEntry {quorven::raw::to_bytes("Predictor"), {}, Object {std::int64_t {12}, {}}});
        // Must equal the data bytes per row that BM_InflatePngRows writes: with one 8-bit
        // component a column, the defaults, a row is 1023 bytes after its type byte.
        params.entries.push_back(DictEntry {quorven::raw::to_bytes("Columns"), {}, Object {std::int64_t {1023}, {}}});
        dict.entries.push_back(DictEntry {quorven::raw::to_bytes("DecodeParms"), {}, Object {params, {}}});
    }
    return dict;
}

void run(benchmark::State& state, Bytes const& input, Dict const& dict, std::size_t output_size)
{
    auto const resolve = quorven::raw::filters::copy_resolver();
    for (auto _ : state) {
        auto result = quorven::raw::filters::decode_chain(input, dict, resolve);
        benchmark::DoNotOptimize(result);
    }
    // The rate is in decoded bytes: output_size is the caller's figure for one pass, not the
    // length of the compressed input.
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(output_size));
}

void BM_InflateContent(benchmark::State& state)
{
    Bytes const text = content_text(static_cast<std::size_t>(state.range(0)));
    run(state, compress(text, Z_DEFAULT_COMPRESSION), flate_dict(false), text.size());
}
BENCHMARK(BM_InflateContent)->Arg(64 << 10)->Arg(4 << 20)->Arg(32 << 20)->Unit(benchmark::kMillisecond);

void BM_InflatePngRows(benchmark::State& state)
{
    // Rows of 1 type byte and 1023 data bytes, all of type Up.
    Bytes rows;
    Bytes const text = content_text(static_cast<std::size_t>(state.range(0)));
    for (std::size_t i = 0; i + 1023 <= text.size(); i += 1023) {
        // At 4 MiB this makes 4100 rows and drops the few bytes left over. The text goes in as it
        // is, not as differences from the row above, so decoding does not give it back.
        rows.push_back(2);
        rows.insert(rows.end(), text.begin() + static_cast<std::ptrdiff_t>(i),
            text.begin() + static_cast<std::ptrdiff_t>(i + 1023));
    }
    run(state, compress(rows, Z_DEFAULT_COMPRESSION), flate_dict(true), rows.size());
}
BENCHMARK(BM_InflatePngRows)->Arg(4 << 20)->Unit(benchmark::kMillisecond);

void BM_InflateToTheCap(benchmark::State& state)
{
    // 512 MiB of zeros, cut at 256 MiB.
    Bytes const zeros(std::size_t {512} << 20, 0);
    Bytes const bomb = compress(zeros, 9);
    // The rate counts bytes up to the cap, where decoding stops, not the full size of the zeros.
    run(state, bomb, flate_dict(false), static_cast<std::size_t>(quorven::raw::max_decoded_size));
}
BENCHMARK(BM_InflateToTheCap)->Unit(benchmark::kMillisecond)->Iterations(3);

// Every stream of the largest corpus file, decoded through its own filter
// chain, as the object views do.
void BM_DecodeLargestCorpusFile(benchmark::State& state)
{
    auto const largest = quorven::testkit::largest_corpus_pdfs(1);
    // An empty list becomes a null pointer, so the one check below also guards the later use of
    // largest.front() for the label.
    auto const bytes = largest.empty() ? nullptr : quorven::testkit::read_shared(largest.front().path);
    if (!bytes) {
        state.SkipWithError("corpus not found");
        return;
    }
    auto const raw = quorven::raw::document::load(bytes);
    if (!raw) {
        state.SkipWithError("not a PDF");
        return;
    }
    std::vector<quorven::raw::Stream> streams;
    for (auto const reference : quorven::raw::document::live_object_refs(*raw)) {
        // Parsing and lookup come before the timed loop, so only decoding is measured. Objects
        // that cannot be fetched or are not streams are left out.
        auto object
            = quorven::raw::document::get_object(*raw, reference.num, reference.generation, raw->revisions.size() - 1);
        if (object && object->object.as_stream()) {
            streams.push_back(*object->object.as_stream());
        }
    }
    std::int64_t decoded = 0;
    for (auto _ : state) {
        // Reset each pass, so after the loop it holds one pass's bytes, which the rate multiplies
        // by the iterations. A stream that fails to decode adds time but no bytes.
        decoded = 0;
        for (auto const& stream : streams) {
            if (auto result = quorven::raw::document::decode_stream(*raw, stream)) {
                decoded += static_cast<std::int64_t>(result->data.size());
            }
        }
        benchmark::DoNotOptimize(decoded);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * decoded);
    state.counters["streams"] = static_cast<double>(streams.size());
    state.SetLabel(largest.front().path.filename().string());
}
BENCHMARK(BM_DecodeLargestCorpusFile)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

// Cost of a whole raw load: header, object-header scan, "startxref", the
// cross-reference chain, the object index, offset checks, object streams, one
// parse of every object and the closing checks.
//
// Run on the three largest PDF files of the corpus (skipped when the corpus
// is absent) and on generated files of 125k to 1M objects, about 200 bytes
// an object, with one classic table. The generated sizes also show that the
// load grows linearly with the file. Setting QUORVEN_BENCH_WRITE=/some/path
// writes the 1M-object file there, so that other tools can be timed on the
// very same bytes.

#include <quorven/raw/document.h>
#include <quorven/testing/corpus.h>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace raw = quorven::raw;

// A file of `objects` objects (including the catalog) with one classic table.
// Every fourth object is a stream of 400 bytes; the others are small
// dictionaries with a reference to the next object, so that the average
// object, its table row included, takes about 200 bytes.
raw::Bytes generate(std::size_t objects)
{
    std::string text;
    text.reserve(objects * 220 + 1024);
    auto out = std::back_inserter(text);
    text += "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";

    std::string const stream_data = [] {
        std::string data;
        while (data.size() < 400) {
            data += "0 0 612 792 re f 1 0 0 1 72 720 cm BT /F1 12 Tf (Hello) Tj ET\n";
        }
        data.resize(399);
        data += '\n';
        return data;
    }();

    std::vector<std::uint64_t> offsets(objects + 1, 0);
    for (std::size_t number = 1; number <= objects; ++number) {
        offsets[number] = text.size();
        if (number == 1) {
            fmt::format_to(out, "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n");
        } else if (number % 4 == 0) {
            fmt::format_to(out, "{} 0 obj\n<< /Length {} /Kind /Data >>\nstream\n", number, stream_data.size());
            text += stream_data;
            text += "endstream\nendobj\n";
        } else {
            std::size_t const next = number < objects ? number + 1 : 1;
            fmt::format_to(out,
                "{} 0 obj\n<< /Type /Item /Index {} /Next {} 0 R /Name (item {}) /Box [0 0 612 792] >>\nendobj\n",
                number, number, next, number);
        }
    }

    std::uint64_t const xref = text.size();
    fmt::format_to(out, "xref\n0 {}\n0000000000 65535 f\r\n", objects + 1);
    for (std::size_t number = 1; number <= objects; ++number) {
        fmt::format_to(out, "{:010} 00000 n\r\n", offsets[number]);
    }
    fmt::format_to(out, "trailer\n<< /Size {} /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n", objects + 1, xref);
    return {text.begin(), text.end()};
}

// Each size is generated once per process; the 1M-object file is also
// written out when QUORVEN_BENCH_WRITE names a path.
raw::SharedBytes generated(std::size_t objects)
{
    static std::map<std::size_t, raw::SharedBytes> cache;
    auto& slot = cache[objects];
    if (slot) {
        return slot;
    }
    slot = raw::share_bytes(generate(objects));
    if (objects == 1'000'000) {
        if (char const* path = std::getenv("QUORVEN_BENCH_WRITE"); path && *path) {
            std::ofstream file(path, std::ios::binary);
            file.write(reinterpret_cast<char const*>(slot->data()), static_cast<std::streamsize>(slot->size()));
        }
    }
    return slot;
}

// One load per iteration; diagnostics are reported as a counter so that a
// generated file which is not clean shows up at once.
void run_loads(benchmark::State& state, raw::SharedBytes const& bytes)
{
    std::size_t diagnostics = 0;
    for (auto _ : state) {
        auto document = raw::document::load(bytes);
        if (!document) {
            state.SkipWithError("load failed");
            return;
        }
        diagnostics = document->diagnostics.size();
        benchmark::DoNotOptimize(document->revisions.size());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes->size()));
    state.counters["diagnostics"] = static_cast<double>(diagnostics);
    state.counters["MB"] = static_cast<double>(bytes->size()) / 1e6;
}

// Argument: rank of the file by size, 0 being the largest.
void BM_LoadCorpus(benchmark::State& state)
{
    static std::vector<quorven::testkit::CorpusEntry> const files = quorven::testkit::largest_corpus_pdfs(3);
    auto const rank = static_cast<std::size_t>(state.range(0));
    if (rank >= files.size()) {
        state.SkipWithError("corpus not found");
        return;
    }
    auto const bytes = quorven::testkit::read_shared(files[rank].path);
    if (!bytes) {
        state.SkipWithError("corpus file not readable");
        return;
    }
    state.SetLabel(files[rank].path.filename().string());
    run_loads(state, bytes);
}
BENCHMARK(BM_LoadCorpus)->DenseRange(0, 2)->ArgName("rank")->Unit(benchmark::kMillisecond);

void BM_LoadGenerated(benchmark::State& state)
{
    run_loads(state, generated(1'000'000));
}
BENCHMARK(BM_LoadGenerated)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// Argument: object count. The complexity fit uses the file size.
void BM_LoadScaling(benchmark::State& state)
{
    auto const bytes = generated(static_cast<std::size_t>(state.range(0)));
    run_loads(state, bytes);
    state.SetComplexityN(static_cast<benchmark::IterationCount>(bytes->size()));
}
BENCHMARK(BM_LoadScaling)
    ->Arg(125'000)
    ->Arg(250'000)
    ->Arg(500'000)
    ->Arg(1'000'000)
    ->ArgName("objects")
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

} // namespace

BENCHMARK_MAIN();

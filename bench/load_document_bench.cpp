// Cost of the whole document load as it stands: the raw model, the object
// table with its referrers, MuPDF's document and page list, the page tree
// walk, the page list and the diagnostics. Run on the three largest PDF
// files of the corpus (nothing is run when the corpus is absent). Copying
// the bytes that the load takes over is left out of the timing.

#include <quorven/core/document.h>

#include <quorven/testing/corpus.h>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <utility>
#include <vector>

namespace {

namespace core = quorven::core;
namespace raw = quorven::raw;

void load(benchmark::State& state, raw::Bytes const& bytes)
{
    std::size_t pages = 0;
    for (auto _ : state) {
        state.PauseTiming();
        raw::Bytes copy = bytes;
        state.ResumeTiming();
        auto document = core::load_document("bench.pdf", std::move(copy));
        if (!document) {
            state.SkipWithError(core::load_error_chain(document.error()).c_str());
            return;
        }
        pages = document->pages.size();
        benchmark::DoNotOptimize(document->diagnostics.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
    state.counters["pages"] = static_cast<double>(pages);
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }

    auto const entries = quorven::testkit::largest_corpus_pdfs(3);
    if (entries.empty()) {
        std::fprintf(stderr, "corpus not found: set QUORVEN_CORPUS_DIR to the folder that holds MANIFEST.tsv\n");
    }

    // The files are read once, before any timing, and live until the end.
    std::vector<raw::Bytes> files;
    files.reserve(entries.size());
    for (auto const& entry : entries) {
        auto bytes = quorven::testkit::read_file(entry.path);
        if (!bytes) {
            std::fprintf(stderr, "cannot read %s\n", entry.path.c_str());
            return 1;
        }
        files.push_back(std::move(*bytes));
        benchmark::RegisterBenchmark(fmt::format("BM_LoadDocument/{}", entry.path.filename().string()).c_str(),
            [&bytes = files.back()](benchmark::State& state) { load(state, bytes); })
            ->Unit(benchmark::kMillisecond);
    }

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// Cost of the first steps of a load, before any object is parsed: header,
// object-header scan, "startxref", the first section and the /Prev chain.
// Run on the largest PDF of the corpus (skipped when the corpus is absent)
// and on a generated file whose 10000-section /Prev chain is broken at every
// link, the worst case of the repair by nearest candidate.

#include "header.h"
#include "scan.h"
#include "xref/chain.h"
#include "xref/startxref.h"

#include <quorven/testing/corpus.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace raw = quorven::raw;

std::optional<std::filesystem::path> largest_corpus_pdf()
{
    auto const largest = quorven::testkit::largest_corpus_pdfs(1);
    if (largest.empty()) {
        return std::nullopt;
    }
    return largest.front().path;
}

raw::Bytes read_all(std::filesystem::path const& path)
{
    return quorven::testkit::read_file(path).value_or(raw::Bytes {});
}

// Steps 1 to 3 of the load.
std::size_t read_structure(raw::ByteView bytes)
{
    raw::RawDiagnostics diagnostics;
    auto const header = raw::header::find_header(bytes, diagnostics);
    if (!header) {
        return 0;
    }
    raw::ScannedHeaders const scanned = raw::scan::scan_object_headers(bytes);
    auto const startxref = raw::startxref::find_startxref(bytes);
    raw::chain::ChainResult result = raw::chain::read_revisions(bytes, scanned, startxref, diagnostics);
    raw::startxref::check_revision_ends(bytes, result.revisions, startxref, diagnostics);
    return result.revisions.size() + diagnostics.size();
}

void BM_CorpusLargest(benchmark::State& state)
{
    auto const path = largest_corpus_pdf();
    if (!path) {
        state.SkipWithError("corpus not found");
        return;
    }
    raw::Bytes const bytes = read_all(*path);
    for (auto _ : state) {
        benchmark::DoNotOptimize(read_structure(bytes));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes.size()));
    state.SetLabel(path->filename().string());
}
BENCHMARK(BM_CorpusLargest)->Unit(benchmark::kMillisecond);

void BM_ScanLargest(benchmark::State& state)
{
    auto const path = largest_corpus_pdf();
    if (!path) {
        state.SkipWithError("corpus not found");
        return;
    }
    raw::Bytes const bytes = read_all(*path);
    for (auto _ : state) {
        benchmark::DoNotOptimize(raw::scan::scan_object_headers(bytes).headers.size());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_ScanLargest)->Unit(benchmark::kMillisecond);

// `sections` tables, each /Prev pointing one byte into the one before (or at
// it exactly when `broken` is false).
raw::Bytes chain_file(std::size_t sections, bool broken)
{
    std::string text = "%PDF-1.4\n";
    std::vector<std::uint64_t> offsets;
    for (std::size_t i = 0; i < sections; ++i) {
        offsets.push_back(text.size());
        text += "xref\n0 0\ntrailer\n<< /Size 1 ";
        if (i > 0) {
            text += "/Prev " + std::to_string(offsets[i - 1] + (broken ? 1 : 0)) + " ";
        }
        text += ">>\n";
    }
    text += "startxref\n" + std::to_string(offsets.back()) + "\n%%EOF\n";
    return {text.begin(), text.end()};
}

void BM_Chain(benchmark::State& state)
{
    raw::Bytes const bytes = chain_file(static_cast<std::size_t>(state.range(0)), state.range(1) != 0);
    for (auto _ : state) {
        benchmark::DoNotOptimize(read_structure(bytes));
    }
}
BENCHMARK(BM_Chain)
    ->ArgsProduct({{1000, 10000}, {0, 1}})
    ->ArgNames({"sections", "broken"})
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

// The tag coverage of the densest corpus page (the most paint items), which
// the desktop program computes in the frame on the first look at a page,
// beside the capture of the same page and beside one plain pass over its
// items, the least any count of them costs.

#include "center/canvas/coverage.h"

#include <quorven/core/document.h>

#include <quorven/testing/corpus.h>

#include "bench_support.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace {

namespace core = quorven::core;

struct Densest {
    std::unique_ptr<core::Document> document;
    std::uint32_t page = 0;
    std::string name;
};

Densest& densest()
{
    static Densest found;
    return found;
}

core::CapturedPage const& page_of(Densest const& found)
{
    return *found.document->captured[found.page];
}

void capture_page(benchmark::State& state)
{
    auto& found = densest();
    auto* engine = std::get_if<core::EngineDocument>(&found.document->engine);
    if (!engine) {
        state.SkipWithError("the file has no engine model");
        return;
    }
    core::CaptureContext const context {nullptr, engine};
    for (auto _ : state) {
        auto page = core::capture_page(context, found.page);
        benchmark::DoNotOptimize(page);
    }
}

void compute_coverage(benchmark::State& state)
{
    auto const& page = page_of(densest());
    for (auto _ : state) {
        auto coverage = quorven::app::canvas::compute_coverage(page);
        benchmark::DoNotOptimize(coverage);
    }
    state.counters["items"] = static_cast<double>(page.items.size());
    state.counters["operators"] = static_cast<double>(page.ops.size());
}

void scan_items(benchmark::State& state)
{
    auto const& page = page_of(densest());
    for (auto _ : state) {
        std::uint64_t painting = 0;
        for (auto const& item : page.items) {
            painting += item.paints() ? 1U : 0U;
        }
        benchmark::DoNotOptimize(painting);
    }
}

bool find_densest()
{
    auto& found = densest();
    std::size_t most = 0;
    for (auto const& entry : quorven::testkit::corpus_entries()) {
        if (!entry.is_pdf()) {
            continue;
        }
        auto bytes = quorven::testkit::read_file(entry.path);
        if (!bytes) {
            continue;
        }
        auto document = core::load_document(entry.file, std::move(*bytes));
        if (!document) {
            continue;
        }
        std::optional<std::uint32_t> best;
        for (std::uint32_t page = 0; page < document->captured.size() && page < document->pages.size(); ++page) {
            auto const& captured = document->captured[page];
            if (captured && captured->items.size() > most) {
                most = captured->items.size();
                best = page;
            }
        }
        if (best) {
            found.document = std::make_unique<core::Document>(std::move(*document));
            found.page = *best;
            found.name = entry.file + "#" + std::to_string(*best);
        }
    }
    if (!found.document) {
        return false;
    }
    std::fprintf(stderr, "densest page: %s, %zu paint items\n", found.name.c_str(), most);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    if (!find_densest()) {
        quorven::bench::note_corpus_missing();
        return 0;
    }
    std::string const name = densest().name;
    benchmark::RegisterBenchmark(("capture_page/" + name).c_str(), capture_page)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("compute_coverage/" + name).c_str(), compute_coverage)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("scan_items/" + name).c_str(), scan_items)->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

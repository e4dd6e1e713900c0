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

quorven::bench::DensestPage& densest()
{
    static quorven::bench::DensestPage found;
    return found;
}

void capture_page(benchmark::State& state)
{
    quorven::bench::time_page_capture(state, densest());
}

void compute_coverage(benchmark::State& state)
{
    auto const& page = densest().captured();
    for (auto _ : state) {
        auto coverage = quorven::app::canvas::compute_coverage(page);
        benchmark::DoNotOptimize(coverage);
    }
    state.counters["items"] = static_cast<double>(page.items.size());
    state.counters["operators"] = static_cast<double>(page.ops.size());
}

void scan_items(benchmark::State& state)
{
    auto const& page = densest().captured();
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
    std::optional<quorven::bench::DensestPage> found = quorven::bench::find_densest_page();
    if (!found) {
        return false;
    }
    densest() = std::move(*found);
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

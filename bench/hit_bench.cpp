// The hit test on the densest corpus page (the most paint items): building
// its index, 100,000 point queries of the index alone and of the whole hit
// test (every layer), beside the capture of the same page, which the index
// build should stay well under, and beside a scan of every item for the
// same points, which the index replaces. The points are spread at random
// (fixed seed) over the page's media box.

#include <quorven/core/document.h>
#include <quorven/core/hit.h>

#include <quorven/testing/corpus.h>

#include "bench_support.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace core = quorven::core;
namespace view = quorven::core::view;

constexpr std::size_t query_count = 100'000;

struct Densest : quorven::bench::DensestPage {
    std::vector<std::pair<double, double>> points;
};

Densest& densest()
{
    static Densest found;
    return found;
}

void capture_page(benchmark::State& state)
{
    quorven::bench::time_page_capture(state, densest());
}

void build_index(benchmark::State& state)
{
    auto const& page = densest().captured();
    std::size_t entries = 0;
    for (auto _ : state) {
        auto index = view::build_hit_index(page.items);
        entries = view::hit_index_size(*index);
        benchmark::DoNotOptimize(index);
    }
    state.counters["items"] = static_cast<double>(page.items.size());
    state.counters["entries"] = static_cast<double>(entries);
}

void query_index(benchmark::State& state)
{
    auto const& found = densest();
    auto const index = view::hit_index_init(found.captured());
    std::size_t candidates = 0;
    for (auto _ : state) {
        candidates = 0;
        for (auto const& [x, y] : found.points) {
            candidates += view::hit_candidates(*index, x, y).size();
        }
        benchmark::DoNotOptimize(candidates);
    }
    state.counters["candidates"] = static_cast<double>(candidates);
    state.counters["per_query"] = benchmark::Counter(static_cast<double>(found.points.size()),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void hits_at(benchmark::State& state)
{
    auto const& found = densest();
    std::size_t hits = 0;
    for (auto _ : state) {
        hits = 0;
        for (auto const& [x, y] : found.points) {
            hits += view::hits_at(*found.document, found.page, core::PickMode::All, x, y).size();
        }
        benchmark::DoNotOptimize(hits);
    }
    state.counters["hits"] = static_cast<double>(hits);
    state.counters["per_query"] = benchmark::Counter(static_cast<double>(found.points.size()),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Every item tested against each point: what a query would cost without the
// index. Run on the first thousandth of the points.
void scan_items(benchmark::State& state)
{
    auto const& found = densest();
    auto const& page = found.captured();
    std::size_t const points = found.points.size() / 1000;
    std::size_t candidates = 0;
    for (auto _ : state) {
        candidates = 0;
        for (std::size_t i = 0; i < points; ++i) {
            auto const [x, y] = found.points[i];
            for (auto const& item : page.items) {
                if (item.paints() && item.box.x0 <= x && x <= item.box.x1 && item.box.y0 <= y && y <= item.box.y1) {
                    ++candidates;
                }
            }
        }
        benchmark::DoNotOptimize(candidates);
    }
    state.counters["per_query"] = benchmark::Counter(
        static_cast<double>(points), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The densest corpus page and random points over its media box.
bool find_densest()
{
    std::optional<quorven::bench::DensestPage> page = quorven::bench::find_densest_page();
    if (!page) {
        return false;
    }
    auto& found = densest();
    static_cast<quorven::bench::DensestPage&>(found) = std::move(*page);
    auto const media = found.document->pages[found.page].media_box;
    std::mt19937_64 random(20261215);
    std::uniform_real_distribution<double> across(media.x0, media.x1);
    std::uniform_real_distribution<double> up(media.y0, media.y1);
    found.points.reserve(query_count);
    for (std::size_t i = 0; i < query_count; ++i) {
        double const x = across(random);
        found.points.emplace_back(x, up(random));
    }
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
    benchmark::RegisterBenchmark(("build_hit_index/" + name).c_str(), build_index)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("hit_candidates_1e5/" + name).c_str(), query_index)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("hits_at_all_1e5/" + name).c_str(), hits_at)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("scan_items_1e2/" + name).c_str(), scan_items)->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// Cost of the structure stage of the load (`analyze_tags`: the parse of the
// structure tree, role resolution and the checks) beside the whole load of
// the same file: the largest tagged file of the corpus, and a generated
// tree of 100,000 elements, without content on 100 pages and painted on
// 1,000. The document is loaded once for the structure
// stage, which then runs on it again and again.

#include <quorven/core/document.h>

#include <quorven/testing/corpus.h>
#include <quorven/testing/tag_trees.h>

#include "bench_support.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace core = quorven::core;
namespace raw = quorven::raw;

void whole_load(benchmark::State& state, raw::Bytes const& bytes)
{
    std::size_t elements = 0;
    quorven::bench::timed_loads(state, bytes, [&](core::Document const& document) {
        elements = document.tags.elements.size();
        benchmark::DoNotOptimize(document.diagnostics.data());
    });
    state.counters["elements"] = static_cast<double>(elements);
}

void structure_stage(benchmark::State& state, raw::Bytes const& bytes)
{
    auto document = core::load_document("bench.pdf", raw::Bytes(bytes));
    if (!document) {
        state.SkipWithError(core::load_error_chain(document.error()).c_str());
        return;
    }
    std::map<core::ObjRef, std::uint32_t> pages;
    for (auto const& page : document->pages) {
        if (page.object) {
            pages.insert_or_assign(*page.object, page.index);
        }
    }
    std::size_t elements = 0;
    for (auto _ : state) {
        auto [tree, diagnostics] = core::analyze_tags(*document, pages);
        elements = tree.elements.size();
        benchmark::DoNotOptimize(diagnostics.data());
    }
    state.counters["elements"] = static_cast<double>(elements);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(elements));
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }

    // The files are made or read once, before any timing, and live until
    // the end.
    std::vector<std::pair<std::string, raw::Bytes>> files;
    files.emplace_back("generated-100000-elements", quorven::testkit::generated_tag_tree(100'000));
    // 1,000 pages whose content paints every MCID, so that the checks
    // against the content have pages to compare with.
    files.emplace_back("generated-1000-pages-100000-elements",
        quorven::testkit::generated_tag_tree(100'000, 1000, quorven::testkit::TreeContent::Painted));
    auto const largest = quorven::testkit::largest_tagged_corpus_pdf();
    if (!largest) {
        quorven::bench::note_corpus_missing();
    } else if (auto bytes = quorven::testkit::read_file(largest->path)) {
        files.emplace_back(largest->file, std::move(*bytes));
    }
    for (auto const& [name, bytes] : files) {
        benchmark::RegisterBenchmark(("structure_stage/" + name).c_str(), structure_stage, bytes)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("whole_load/" + name).c_str(), whole_load, bytes)->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

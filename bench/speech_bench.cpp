// Cost of the speech of the whole largest tagged corpus file under each
// reader model, beside the whole load of the same file. The document is
// loaded once for the speech, which then runs on it again and again.

#include <quorven/core/document.h>
#include <quorven/core/speech.h>

#include <quorven/testing/corpus.h>

#include "bench_support.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <utility>

namespace {

namespace core = quorven::core;
namespace raw = quorven::raw;

void whole_load(benchmark::State& state, raw::Bytes const& bytes)
{
    quorven::bench::timed_loads(
        state, bytes, [](core::Document const& document) { benchmark::DoNotOptimize(document.diagnostics.data()); });
}

void speech(benchmark::State& state, raw::Bytes const& bytes, core::SpeechPreset preset)
{
    auto document = core::load_document("bench.pdf", raw::Bytes(bytes));
    if (!document) {
        state.SkipWithError(core::load_error_chain(document.error()).c_str());
        return;
    }
    std::size_t items = 0;
    for (auto _ : state) {
        auto const result = core::build_speech(*document, preset);
        items = result.items.size();
        benchmark::DoNotOptimize(result.items.data());
    }
    state.counters["elements"] = static_cast<double>(document->tags.elements.size());
    state.counters["pages"] = static_cast<double>(document->pages.size());
    state.counters["items"] = static_cast<double>(items);
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    auto const largest = quorven::testkit::largest_tagged_corpus_pdf();
    if (!largest) {
        quorven::bench::note_corpus_missing();
        return 0;
    }
    auto bytes = quorven::testkit::read_file(largest->path);
    if (!bytes) {
        std::fprintf(stderr, "cannot read %s\n", largest->file.c_str());
        return 1;
    }
    // The file is read once, before any timing, and lives until the end.
    static raw::Bytes const file = std::move(*bytes);
    std::string const name = largest->file;
    for (core::SpeechPreset const preset : core::speech_presets) {
        std::string const label = "speech_" + std::string(core::speech::preset_name(preset)) + "/" + name;
        benchmark::RegisterBenchmark(label.c_str(), speech, file, preset)->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark(("whole_load/" + name).c_str(), whole_load, file)->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

#pragma once

// What the benchmark programs share: the timed load loop, the densest page
// of the corpus and the note that the corpus is missing.

#include <quorven/core/capture.h>
#include <quorven/core/document.h>
#include <quorven/testing/corpus.h>
#include <quorven/testing/process.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace quorven::bench {

// Prints why nothing from the corpus runs; the programs go on with their
// generated files.
inline void note_corpus_missing()
{
    std::fprintf(stderr, "corpus not found: set QUORVEN_CORPUS_DIR to the folder that holds MANIFEST.tsv\n");
}

// Loads `bytes` once an iteration, leaving the copy of the bytes that the
// load takes over out of the timing, and hands each document to `each`
// (timed too). A load that fails skips the benchmark with its error.
template<typename Each>
void timed_loads(benchmark::State& state, raw::Bytes const& bytes, Each&& each)
{
    for (auto _ : state) {
        state.PauseTiming();
        raw::Bytes copy = bytes;
        state.ResumeTiming();
        auto document = core::load_document("bench.pdf", std::move(copy));
        if (!document) {
            state.SkipWithError(core::load_error_chain(document.error()).c_str());
            return;
        }
        each(*document);
    }
}

// Times a whole program run, such as a peer's or the command-line
// program's; a run that fails skips the benchmark.
inline void time_command(benchmark::State& state, std::vector<std::string> const& argv)
{
    for (auto _ : state) {
        auto const result = testkit::run_tool(argv);
        if (!result || result->exit_code != 0) {
            state.SkipWithError((argv.front() + " failed").c_str());
            return;
        }
    }
}

// The corpus page with the most paint items, in its loaded document.
struct DensestPage {
    std::unique_ptr<core::Document> document;
    std::uint32_t page = 0;
    // "file.pdf#page".
    std::string name;
    std::size_t items = 0;

    // Kept in memory for the benchmark's life.
    [[nodiscard]] core::CapturedPage const& captured() const { return *document->captured.edit(page); }
};

// Loads every corpus file and keeps the one with the densest page; none
// without a corpus.
inline std::optional<DensestPage> find_densest_page()
{
    DensestPage found;
    for (auto const& entry : testkit::corpus_entries()) {
        if (!entry.is_pdf()) {
            continue;
        }
        auto bytes = testkit::read_file(entry.path);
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
            if (captured && captured->items.size() > found.items) {
                found.items = captured->items.size();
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
        return std::nullopt;
    }
    std::fprintf(stderr, "densest page: %s, %zu paint items\n", found.name.c_str(), found.items);
    return found;
}

// Times the capture of that page on its document's engine model.
inline void time_page_capture(benchmark::State& state, DensestPage const& found)
{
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

} // namespace quorven::bench

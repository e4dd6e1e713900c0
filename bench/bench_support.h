#pragma once

// What the benchmark programs share: the timed load loop and the note that
// the corpus is missing.

#include <quorven/core/document.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <utility>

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

} // namespace quorven::bench

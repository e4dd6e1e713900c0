// Cost of the structure views over every page of the largest tagged corpus
// file (the element text of every element, the tag boxes and the reading
// order of every page) beside the whole load of the same file. The document
// is loaded once for the views, which then run on it again and again.

#include <quorven/core/document.h>
#include <quorven/core/order.h>
#include <quorven/core/view.h>

#include <quorven/testing/corpus.h>

#include "bench_support.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <utility>

namespace {

namespace core = quorven::core;
namespace raw = quorven::raw;

// The callback only hands a pointer to the optimizer barrier, so it adds next to nothing to the
// load being measured.
void whole_load(benchmark::State& state, raw::Bytes const& bytes)
{
    quorven::bench::timed_loads(
        state, bytes, [](core::Document const& document) { benchmark::DoNotOptimize(document.diagnostics.data()); });
}

// A new value needs its own case in the switch of `views` and its own registration in `main`;
// without the case, the loop would time an empty pass and report 0 produced.
enum class View : std::uint8_t { ElementText, TagBoxes, ReadingOrder };

// The library may call this several times while it settles the iteration count. Each call loads
// the document again, but before the loop, so the load stays out of the measured time.
void views(benchmark::State& state, raw::Bytes const& bytes, View view)
{
    auto document = core::load_document("bench.pdf", raw::Bytes(bytes));
    if (!document) {
        state.SkipWithError(core::load_error_chain(document.error()).c_str());
        return;
    }
    core::TagTree const& tags = document->tags;
    auto const pages = static_cast<std::uint32_t>(document->pages.size());
    std::size_t produced = 0;
    for (auto _ : state) {
        // Reset on each pass so that the counter describes one pass: three iterations yielding 500
        // each report 500, not 1500.
        produced = 0;
        switch (view) {
        case View::ElementText:
            for (std::size_t element = 0; element < tags.elements.size(); ++element) {
                // Both start fresh for each element, so the size added below never includes text
                // left from the one before.
                std::string text;
                std::uint64_t count = 0;
                core::view::element_text(
                    tags, *document, element, text, count, std::numeric_limits<std::uint64_t>::max());
                produced += text.size();
            }
            break;
        case View::TagBoxes:
            for (std::uint32_t page = 0; page < pages; ++page) {
                produced += core::view::tag_boxes(tags, *document, page).size();
            }
            break;
        case View::ReadingOrder:
            for (std::uint32_t page = 0; page < pages; ++page) {
                produced += core::order::reading_order(tags, *document, page, core::order::OrderSource::Structure)
                                .steps.size();
            }
            break;
        }
        // The sum depends on the result of each view call, so keeping it alive stops the compiler
        // from dropping that work.
        benchmark::DoNotOptimize(produced);
    }
    state.counters["elements"] = static_cast<double>(tags.elements.size());
    state.counters["pages"] = static_cast<double>(pages);
    // The unit follows the view: bytes of text, boxes, or reading steps. Compare it between runs
    // of one view, not across views.
    state.counters["produced"] = static_cast<double>(produced);
}

} // namespace

int main(int argc, char** argv)
{
    // This takes the library's own flags out of argv, so it must come before the check for
    // leftover arguments.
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
    // Registering runs nothing yet; the arguments after the function are stored and passed to it
    // behind the state.
    benchmark::RegisterBenchmark(("element_text/" + name).c_str(), views, file, View::ElementText)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("tag_boxes/" + name).c_str(), views, file, View::TagBoxes)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("reading_order/" + name).c_str(), views, file, View::ReadingOrder)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("whole_load/" + name).c_str(), whole_load, file)->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

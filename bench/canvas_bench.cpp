// The desktop canvas's first page: from a new page cache (the installation
// of a document, loaded beforehand) to the page image filed and ready to
// show, as the render worker makes it from the loaded document with an
// engine document of its own, beside
// `quorven-cli render` of the same page at the same scale (1 pixel per
// point) in a process of its own, which loads the whole document first.
// Textures are fake handles: the upload is the window's business.

#include "page_cache.h"
#include "textures.h"

#include <quorven/testing/corpus.h>
#include <quorven/testing/process.h>
#include <quorven/testing/scratch_dir.h>

#include "bench_support.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace app = quorven::app;
namespace raw = quorven::raw;

void canvas(benchmark::State& state, std::shared_ptr<quorven::core::Document const> const& document)
{
    app::page_cache::RenderRequest request;
    request.page = 0;
    request.scale16 = 16;
    for (auto _ : state) {
        app::page_cache::PageCache cache;
        auto maker = [&document] { return app::page_cache::document_renderer(document); };
        app::page_cache::Lookup lookup = app::page_cache::look_up(cache, request, maker);
        while (lookup.shown == nullptr && !lookup.error) {
            std::this_thread::sleep_for(std::chrono::microseconds {200});
            app::page_cache::poll_results(cache);
            lookup = app::page_cache::look_up(cache, request, maker);
        }
        if (lookup.error) {
            state.SkipWithError(lookup.error->display().c_str());
            return;
        }
    }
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
        quorven::bench::note_corpus_missing();
    }
    app::textures::set_service(
        {[](std::uint8_t const*, int, int) { return static_cast<ImTextureID>(1); }, [](ImTextureID) {}});
    quorven::testkit::ScratchDir const scratch("quorven-bench-canvas");
    std::vector<std::shared_ptr<quorven::core::Document const>> files;
    files.reserve(entries.size());
    for (auto const& entry : entries) {
        auto bytes = quorven::testkit::read_file(entry.path);
        if (!bytes) {
            std::fprintf(stderr, "cannot read %s\n", entry.path.c_str());
            return 1;
        }
        std::string const name = entry.path.filename().string();
        auto loaded = quorven::core::load_document(name, raw::share_bytes(std::move(*bytes)));
        if (!loaded) {
            std::fprintf(stderr, "cannot load %s\n", entry.path.c_str());
            return 1;
        }
        files.push_back(std::make_shared<quorven::core::Document const>(std::move(*loaded)));
        benchmark::RegisterBenchmark(fmt::format("BM_FirstPage/canvas/{}", name).c_str(),
            [&document = files.back()](benchmark::State& state) { canvas(state, document); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        std::vector<std::string> const args {QUORVEN_CLI_PROGRAM, "render", entry.path.string(), "0", "--scale", "1",
            "-o", scratch.file("page.png").string()};
        benchmark::RegisterBenchmark(fmt::format("BM_FirstPage/quorven-cli/{}", name).c_str(),
            [args](benchmark::State& state) { quorven::bench::time_command(state, args); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

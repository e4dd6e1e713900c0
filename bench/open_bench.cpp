// What opening a large file costs the window: the opening job on its own
// thread (read, load, summary, Tags tree, element summary and encryption
// facts) against the installation on the frame thread, which must stay far
// below a frame's budget. The installation replaces a document already
// shown, so dropping the old one counts too. Beside them, the core load
// alone. Run on the largest corpus file and the largest tagged one; nothing
// runs without the corpus.

#include "open.h"
#include "state/app_state.h"

#include <quorven/testing/corpus.h>

#include "bench_support.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdio>
#include <optional>
#include <utility>
#include <vector>

namespace {

namespace app = quorven::app;
namespace fs = std::filesystem;

// A window with the file's opening finished and its Loaded event waiting.
app::open::Opening finished_opening(fs::path const& path)
{
    auto [sender, receiver] = app::open::make_event_channel();
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    app::open::open_job(app::open::OpenJob {std::move(sender), path, cancel});
    return app::open::Opening {
        std::nullopt, {}, std::move(receiver), path, std::chrono::steady_clock::now(), std::move(cancel)};
}

void open_job(benchmark::State& state, fs::path const& path)
{
    for (auto _ : state) {
        app::open::Opening opening = finished_opening(path);
        benchmark::DoNotOptimize(opening.events);
    }
}

void install(benchmark::State& state, fs::path const& path, bool replace)
{
    app::state::AppState window = app::state::AppState::defaults();
    window.opening = finished_opening(path);
    app::open::poll_opening(window);
    if (!window.document) {
        state.SkipWithError(window.status.c_str());
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        window.opening = finished_opening(path);
        if (!replace) {
            window.document.reset();
        }
        state.ResumeTiming();
        app::open::poll_opening(window);
        benchmark::DoNotOptimize(window.document);
    }
}

// Every installation needs a fresh opening outside the timing, which costs
// far more than the installation itself; a fixed count keeps the run short.
constexpr benchmark::IterationCount install_iterations = 10;

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    std::vector<fs::path> paths;
    for (auto const& entry : quorven::testkit::largest_corpus_pdfs(1)) {
        paths.push_back(entry.path);
    }
    if (auto const tagged = quorven::testkit::largest_tagged_corpus_pdf()) {
        paths.push_back(tagged->path);
    }
    if (paths.empty()) {
        quorven::bench::note_corpus_missing();
    }
    std::vector<quorven::raw::Bytes> files;
    files.reserve(paths.size());
    for (fs::path const& path : paths) {
        auto bytes = quorven::testkit::read_file(path);
        if (!bytes) {
            std::fprintf(stderr, "cannot read %s\n", path.c_str());
            return 1;
        }
        files.push_back(std::move(*bytes));
        std::string const name = path.filename().string();
        benchmark::RegisterBenchmark(fmt::format("BM_LoadDocument/{}", name).c_str(),
            [&bytes = files.back()](benchmark::State& state) {
                quorven::bench::timed_loads(state, bytes,
                    [](quorven::core::Document const& document) { benchmark::DoNotOptimize(document.pages.data()); });
            })
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(fmt::format("BM_OpenJob/{}", name).c_str(), [path](benchmark::State& state) {
            open_job(state, path);
        })->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(fmt::format("BM_Install/{}", name).c_str(),
            [path](benchmark::State& state) { install(state, path, false); })
            ->Unit(benchmark::kMillisecond)
            ->Iterations(install_iterations);
        benchmark::RegisterBenchmark(fmt::format("BM_InstallReplacing/{}", name).c_str(),
            [path](benchmark::State& state) { install(state, path, true); })
            ->Unit(benchmark::kMillisecond)
            ->Iterations(install_iterations);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

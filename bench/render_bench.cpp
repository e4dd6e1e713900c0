// Rendering the first ten pages of the three largest corpus files at 150 dpi
// beside the two peers doing the same: `pdftoppm -r 150` and
// `mutool draw -r 150`, each writing uncompressed PNM images (our pixels
// stay in memory). Every run of ours loads the document from its bytes,
// as each peer's process parses the file. Nothing is run when the corpus
// is absent; a peer that is not installed is left out.

#include <quorven/core/document.h>
#include <quorven/render/render.h>

#include <quorven/testing/corpus.h>
#include <quorven/testing/process.h>
#include <quorven/testing/scratch_dir.h>

#include "bench_support.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

namespace core = quorven::core;
namespace raw = quorven::raw;
namespace render = quorven::render;

constexpr std::uint32_t page_count = 10;
constexpr float scale = 150.0F / 72.0F;

void ours(benchmark::State& state, raw::Bytes const& bytes)
{
    quorven::bench::timed_loads(state, bytes, [&](core::Document const& document) {
        std::uint32_t const pages
            = std::min<std::uint32_t>(page_count, static_cast<std::uint32_t>(document.pages.size()));
        render::RenderOptions options;
        options.scale = scale;
        for (std::uint32_t page = 0; page < pages; ++page) {
            auto pixmap = render::render_page(document, page, options);
            if (!pixmap) {
                state.SkipWithError(render::render_error_text(pixmap.error()).c_str());
                return;
            }
            benchmark::DoNotOptimize(pixmap->pixels.data());
        }
    });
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
    quorven::testkit::ScratchDir const scratch("quorven-bench-render");
    bool const has_pdftoppm = quorven::testkit::has_tool("pdftoppm");
    bool const has_mutool = quorven::testkit::has_tool("mutool");
    std::vector<raw::Bytes> files;
    files.reserve(entries.size());
    std::string const last = std::to_string(page_count);
    for (auto const& entry : entries) {
        auto bytes = quorven::testkit::read_file(entry.path);
        if (!bytes) {
            std::fprintf(stderr, "cannot read %s\n", entry.path.c_str());
            return 1;
        }
        files.push_back(std::move(*bytes));
        std::string const name = entry.path.filename().string();
        benchmark::RegisterBenchmark(fmt::format("BM_Render150/quorven/{}", name).c_str(),
            [&bytes = files.back()](benchmark::State& state) { ours(state, bytes); })
            ->Unit(benchmark::kMillisecond);
        if (has_pdftoppm) {
            std::vector<std::string> const args {
                "pdftoppm", "-r", "150", "-f", "1", "-l", last, entry.path.string(), scratch.file("poppler").string()};
            benchmark::RegisterBenchmark(fmt::format("BM_Render150/pdftoppm/{}", name).c_str(),
                [args](benchmark::State& state) { quorven::bench::time_command(state, args); })
                ->Unit(benchmark::kMillisecond);
        }
        if (has_mutool) {
            std::vector<std::string> const args {"mutool", "draw", "-q", "-r", "150", "-o",
                scratch.file("mupdf-%d.pnm").string(), entry.path.string(), "1-" + last};
            benchmark::RegisterBenchmark(fmt::format("BM_Render150/mutool/{}", name).c_str(),
                [args](benchmark::State& state) { quorven::bench::time_command(state, args); })
                ->Unit(benchmark::kMillisecond);
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

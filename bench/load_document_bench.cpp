// Cost of the whole document load as it stands: the raw model, the object
// table with its referrers, MuPDF's document and page list, the page tree
// walk, the page list and the diagnostics. Run on the three largest PDF
// files of the corpus (nothing is run when the corpus is absent), and on
// generated files of 1,000, 10,000 and 100,000 pages in one /Kids array,
// where a load that looks pages up one by one goes quadratic; beside those,
// `qpdf --show-npages` on the same files (it builds qpdf's page list), when
// qpdf is installed. Copying the bytes that the load takes over is left out
// of the timing.

#include <quorven/core/document.h>

#include <quorven/testing/corpus.h>
#include <quorven/testing/pdf_builder.h>
#include <quorven/testing/process.h>
#include <quorven/testing/scratch_dir.h>

#include "bench_support.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace core = quorven::core;
namespace raw = quorven::raw;

void load(benchmark::State& state, raw::Bytes const& bytes)
{
    std::size_t pages = 0;
    quorven::bench::timed_loads(state, bytes, [&](core::Document const& document) {
        pages = document.pages.size();
        benchmark::DoNotOptimize(document.diagnostics.data());
    });
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
    state.counters["pages"] = static_cast<double>(pages);
}

// A catalog, one /Pages node listing every page in one /Kids array, and
// `count` empty pages that inherit the root's MediaBox.
raw::Bytes flat_page_tree(std::uint32_t count)
{
    quorven::testkit::PdfBuilder builder;
    std::string kids;
    kids.reserve(std::size_t {count} * 10);
    for (std::uint32_t i = 0; i < count; ++i) {
        kids += fmt::format("{} 0 R ", 3 + i);
        builder.add_object(3 + i, "<< /Type /Page /Parent 2 0 R >>");
    }
    builder.add_object(1, "<< /Type /Catalog /Pages 2 0 R >>")
        .add_object(2, fmt::format("<< /Type /Pages /Kids [{}] /Count {} /MediaBox [0 0 612 792] >>", kids, count))
        .set_root(raw::ObjRef {1, 0});
    return builder.build();
}

// The peer: qpdf reading the file and its whole page list.
void qpdf_pages(benchmark::State& state, std::string const& path)
{
    for (auto _ : state) {
        auto const result = quorven::testkit::run_tool({"qpdf", "--show-npages", path});
        if (!result || result->exit_code != 0) {
            state.SkipWithError("qpdf failed");
            return;
        }
        benchmark::DoNotOptimize(result->out.data());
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

    // The files are read once, before any timing, and live until the end.
    std::vector<raw::Bytes> files;
    files.reserve(entries.size() + 3);
    for (auto const& entry : entries) {
        auto bytes = quorven::testkit::read_file(entry.path);
        if (!bytes) {
            std::fprintf(stderr, "cannot read %s\n", entry.path.c_str());
            return 1;
        }
        files.push_back(std::move(*bytes));
        benchmark::RegisterBenchmark(fmt::format("BM_LoadDocument/{}", entry.path.filename().string()).c_str(),
            [&bytes = files.back()](benchmark::State& state) { load(state, bytes); })
            ->Unit(benchmark::kMillisecond);
    }

    quorven::testkit::ScratchDir const scratch("quorven-bench-pages");
    bool const has_qpdf = quorven::testkit::has_tool("qpdf");
    std::vector<std::string> paths;
    paths.reserve(3);
    for (std::uint32_t const count : {1000U, 10000U, 100000U}) {
        files.push_back(flat_page_tree(count));
        benchmark::RegisterBenchmark(fmt::format("BM_LoadDocument/flat_pages_{}", count).c_str(),
            [&bytes = files.back()](benchmark::State& state) { load(state, bytes); })
            ->Unit(benchmark::kMillisecond);
        if (!has_qpdf) {
            continue;
        }
        paths.push_back(scratch.file(fmt::format("pages-{}.pdf", count)).string());
        if (!quorven::testkit::write_file(paths.back(), files.back())) {
            std::fprintf(stderr, "cannot write %s\n", paths.back().c_str());
            return 1;
        }
        benchmark::RegisterBenchmark(fmt::format("BM_QpdfShowNpages/flat_pages_{}", count).c_str(),
            [&path = paths.back()](benchmark::State& state) { qpdf_pages(state, path); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

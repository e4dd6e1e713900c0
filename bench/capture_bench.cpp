// The whole document load with every page captured, beside MuPDF's own text
// extraction of the same file (`mutool draw -F stext -o /dev/null`), which
// interprets every page's content once as the capture does. Run on the three
// largest PDF files of the corpus (left out when the corpus is absent) and
// on generated text pages (250 to 2,000 pages of forty lines each), whose
// times show whether the capture grows linearly with the page count.
//
// The capture pool takes its thread count from QUORVEN_CAPTURE_THREADS
// (the processors by default); bench/capture_vs_mutool.sh runs this program
// with one thread and with eight, and records peak memory of each side.
// Copying the bytes that the load takes over is left out of the timing.

#include <quorven/core/document.h>

#include <quorven/testing/corpus.h>
#include <quorven/testing/pdf_builder.h>
#include <quorven/testing/process.h>
#include <quorven/testing/scratch_dir.h>

#include "bench_support.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdint>
#include <cstdio>
#include <list>
#include <string>
#include <utility>

namespace {

namespace core = quorven::core;
namespace raw = quorven::raw;

void load(benchmark::State& state, raw::Bytes const& bytes)
{
    std::size_t pages = 0;
    std::size_t ops = 0;
    quorven::bench::timed_loads(state, bytes, [&](core::Document const& document) {
        pages = document.pages.size();
        ops = 0;
        for (auto const& page : document.captured) {
            ops += page ? page->ops.size() : 0;
        }
        benchmark::DoNotOptimize(ops);
    });
    state.counters["pages"] = static_cast<double>(pages);
    state.counters["ops"] = static_cast<double>(ops);
    state.counters["pages_per_s"] = benchmark::Counter(
        static_cast<double>(pages) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void mutool_stext(benchmark::State& state, std::string const& path)
{
    for (auto _ : state) {
        auto const result
            = quorven::testkit::run_tool({"mutool", "draw", "-q", "-F", "stext", "-o", "/dev/null", path});
        if (!result || result->exit_code != 0) {
            state.SkipWithError("mutool failed");
            return;
        }
    }
}

// `count` pages of forty lines of text and a frame each, in one font.
raw::Bytes text_pages(std::uint32_t count)
{
    std::string content = "0.5 w 40 40 532 712 re S BT /F1 10 Tf 14 TL 50 740 Td\n";
    for (int line = 0; line < 40; ++line) {
        content += fmt::format("(Line {} of the page: the quick brown fox jumps over the lazy dog.) '\n", line);
    }
    content += "ET\n";
    quorven::testkit::PdfBuilder builder;
    std::string kids;
    for (std::uint32_t i = 0; i < count; ++i) {
        kids += fmt::format("{} 0 R ", 10 + 2 * i);
        builder.add_object(10 + 2 * i, fmt::format("<< /Type /Page /Parent 2 0 R /Contents {} 0 R >>", 11 + 2 * i));
        builder.add_stream(11 + 2 * i, "", content);
    }
    builder.add_object(1, "<< /Type /Catalog /Pages 2 0 R >>")
        .add_object(2,
            fmt::format("<< /Type /Pages /Kids [{}] /Count {} /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 "
                        "R >> >> >>",
                kids, count))
        .add_object(3, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>")
        .set_root(raw::ObjRef {1, 0});
    return builder.build();
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    bool const has_mutool = quorven::testkit::has_tool("mutool");
    quorven::testkit::ScratchDir const scratch("quorven-bench-capture");

    // The files live until the end; a list keeps their addresses.
    std::list<raw::Bytes> files;
    std::list<std::string> paths;
    auto add = [&](std::string const& name, raw::Bytes bytes, std::string path) {
        files.push_back(std::move(bytes));
        benchmark::RegisterBenchmark(fmt::format("BM_LoadWithCapture/{}", name).c_str(),
            [&bytes = files.back()](benchmark::State& state) { load(state, bytes); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        if (has_mutool) {
            paths.push_back(std::move(path));
            benchmark::RegisterBenchmark(fmt::format("BM_MutoolStext/{}", name).c_str(),
                [&path = paths.back()](benchmark::State& state) { mutool_stext(state, path); })
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    };

    auto const entries = quorven::testkit::largest_corpus_pdfs(3);
    if (entries.empty()) {
        quorven::bench::note_corpus_missing();
    }
    for (auto const& entry : entries) {
        auto bytes = quorven::testkit::read_file(entry.path);
        if (!bytes) {
            std::fprintf(stderr, "cannot read %s\n", entry.path.c_str());
            return 1;
        }
        add(entry.path.filename().string(), std::move(*bytes), entry.path.string());
    }
    for (std::uint32_t const count : {250U, 500U, 1000U, 2000U}) {
        std::string const path = scratch.file(fmt::format("text-{}.pdf", count)).string();
        raw::Bytes bytes = text_pages(count);
        if (!quorven::testkit::write_file(path, bytes)) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
        add(fmt::format("text_pages_{}", count), std::move(bytes), path);
    }

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
